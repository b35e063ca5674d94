// The POSIX settings store under load and on file systems that take no change: eight processes
// that read and write one store at once see no failure and lose no write, a library loading its
// conduits while another process adds and removes conduit keys sees each conduit once, and a
// store on a read-only or full file system answers statuses and keeps what it had.
#if !defined(_WIN32)

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "api/Frame.h"
#include "platform/module.h"
#include "platform/store.h"
#include "porter.h"
#include "settings/SuiteReg.h"
#include "support/test_env.h"

namespace {

constexpr int kProcesses = 8;

// How long the processes work; PORTER_STORE_LOAD_SECONDS=60 gives the full minute.
double LoadSeconds() {
  const char* text = std::getenv("PORTER_STORE_LOAD_SECONDS");
  double s = text ? std::atof(text) : 0;
  return s > 0 ? s : 4;
}

int32_t ReadNumber(const std::string& key, const char* value, int32_t missing, int* r) {
  int32_t n = missing;
  *r = SuiteRegReadInt(key.c_str(), value, &n, missing);
  return n;
}

std::string ReadText(const std::string& key, const std::string& value, int* r) {
  char buffer[261] = {};
  uint32_t size = sizeof buffer;
  *r = SuiteRegReadString(key.c_str(), value.c_str(), buffer, &size, "");
  return buffer;
}

// SQLite's own check of the store's file: "ok" when it is whole.
std::string IntegrityOf(const std::string& file) {
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  std::string answer = "cannot open";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK) {
    const unsigned char* text =
        sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_text(st, 0) : nullptr;
    answer = text ? reinterpret_cast<const char*>(text) : "no answer";
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return answer;
}

std::string OwnKey(int process) { return "Load\\P" + std::to_string(process); }
std::string OwnText(int process, long round) {
  return "text of " + std::to_string(process) + " in round " + std::to_string(round);
}

// What one process reports back through its pipe.
struct Report {
  long rounds = 0;
  long calls = 0;
  long failed = 0;  // a call that answered a failure
  long lost = 0;    // a read that did not give what was written, or went back in time
  char first[200] = {};
};

void Note(Report& report, const std::string& what) {
  if (report.first[0] == '\0') std::snprintf(report.first, sizeof report.first, "%s", what.c_str());
}

// One process's work until the deadline (one round at least): its own counter, its own text beside
// the others', its own bit of one shared number, a key tree of its own made and deleted, the
// others' counters read (they only grow), and now and then a fresh connection.
Report Work(int me, std::chrono::steady_clock::time_point deadline) {
  Report report;
  const std::string own = OwnKey(me);
  const uint32_t bit = 1u << me;
  std::vector<int32_t> seen(kProcesses, 0);
  auto check = [&](int r, const char* what) {
    ++report.calls;
    if (r == kRegOk) return true;
    ++report.failed;
    Note(report, std::string(what) + " answered " + std::to_string(r) + " in round " +
                     std::to_string(report.rounds));
    return false;
  };
  auto expect = [&](bool held, const char* what) {
    if (held) return;
    ++report.lost;
    Note(report, std::string(what) + " in round " + std::to_string(report.rounds));
  };
  do {
    const long round = ++report.rounds;
    int r;
    if (check(SuiteRegWriteInt(own.c_str(), "counter", static_cast<int32_t>(round)), "counter")) {
      int32_t n = ReadNumber(own, "counter", -1, &r);
      if (check(r, "counter read")) expect(n == round, "own counter");
    }
    const std::string text = OwnText(me, round);
    const std::string name = "T" + std::to_string(me);
    if (check(SuiteRegWriteString("Load\\Shared", name.c_str(), text.c_str()), "text")) {
      std::string back = ReadText("Load\\Shared", name, &r);
      if (check(r, "text read")) expect(back == text, "own text");
    }
    if (check(SuiteRegChangeBits("Load\\Shared", "Bits", bit, 0), "set bit")) {
      int32_t n = ReadNumber("Load\\Shared", "Bits", 0, &r);
      if (check(r, "bits read")) expect((static_cast<uint32_t>(n) & bit) != 0, "bit set");
    }
    if (check(SuiteRegChangeBits("Load\\Shared", "Bits", 0, bit), "clear bit")) {
      int32_t n = ReadNumber("Load\\Shared", "Bits", 0, &r);
      if (check(r, "bits read")) expect((static_cast<uint32_t>(n) & bit) == 0, "bit cleared");
    }
    const int other = static_cast<int>(round % kProcesses);
    int32_t theirs = ReadNumber(OwnKey(other), "counter", 0, &r);
    if (check(r, "other counter read")) {
      expect(theirs >= seen[static_cast<size_t>(other)], "another's counter went back");
      seen[static_cast<size_t>(other)] = theirs;
    }
    if (round % 8 == 0) {
      // A tree delete is one update of the store, holding its write lock across many calls.
      const std::string deep = own + "\\Sub\\Deep";
      check(SuiteRegWriteInt(deep.c_str(), "v", static_cast<int32_t>(round)), "deep write");
      check(SuiteRegWriteInt((own + "\\Sub").c_str(), "w", 1), "sub write");
      if (check(SuiteRegDelete((own + "\\Sub").c_str(), nullptr), "tree delete")) {
        int32_t gone = ReadNumber(deep, "v", -1, &r);
        if (check(r, "deleted read")) expect(gone == -1, "deleted tree still there");
      }
    }
    // A fresh connection opens the file while the others work on it.
    if (round % 64 == 0) plat::StoreReset();
  } while (std::chrono::steady_clock::now() < deadline);
  return report;
}

// Forks the processes, lets them start on the store at one moment, and gathers their reports;
// a process that did not end normally fails the test.
std::vector<Report> RunTogether(const std::function<Report(int)>& body, unsigned seconds) {
  std::vector<Report> reports;
  int go[2];
  if (pipe(go) != 0) {
    ADD_FAILURE() << "no pipe";
    return reports;
  }
  std::vector<pid_t> children;
  std::vector<int> pipes;
  std::fflush(nullptr);
  for (int i = 0; i < kProcesses; ++i) {
    int out[2];
    if (pipe(out) != 0) break;
    pid_t child = fork();
    if (child == 0) {
      alarm(seconds + 120);
      close(go[1]);
      char c;
      // All start when the parent closes its end.
      if (read(go[0], &c, 1) != 0) _exit(3);
      Report report = body(i);
      _exit(write(out[1], &report, sizeof report) == sizeof report ? 0 : 4);
    }
    close(out[1]);
    if (child < 0) {
      close(out[0]);
      break;
    }
    children.push_back(child);
    pipes.push_back(out[0]);
  }
  close(go[0]);
  close(go[1]);
  for (size_t i = 0; i < children.size(); ++i) {
    Report report;
    ssize_t got = read(pipes[i], &report, sizeof report);
    close(pipes[i]);
    int status = 0;
    waitpid(children[i], &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got != sizeof report) {
      ADD_FAILURE() << "process " << i << " ended with status " << status;
      continue;
    }
    EXPECT_EQ(report.failed, 0) << "process " << i << ": " << report.first;
    EXPECT_EQ(report.lost, 0) << "process " << i << ": " << report.first;
    reports.push_back(report);
  }
  EXPECT_EQ(reports.size(), static_cast<size_t>(kProcesses));
  return reports;
}

// A store that no process has made yet, for each to make at once.
std::string FreshStore(const std::string& name) {
  const std::string file = porter_test::ProcessDir() + "/" + name + ".db";
  setenv("PORTER_REGISTRY", file.c_str(), 1);
  plat::StoreReset();
  return file;
}

std::chrono::steady_clock::time_point After(double seconds) {
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             std::chrono::duration<double>(seconds));
}

TEST(StoreLoadTest, EightProcessesMakingTheStoreAtOnceAllGetThrough) {
  // One round of work each, on a file that none of them has made yet.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string file = FreshStore("made-" + std::to_string(round));
    std::vector<Report> reports = RunTogether([](int i) { return Work(i, After(0)); }, 0);
    if (::testing::Test::HasFailure()) break;
    int r;
    for (int i = 0; i < kProcesses; ++i) EXPECT_EQ(ReadNumber(OwnKey(i), "counter", -1, &r), 1);
    plat::StoreReset();
    std::remove(file.c_str());
  }
}

TEST(StoreLoadTest, EightProcessesLoseNoWriteAndNeverFindTheStoreBusy) {
  const std::string file = FreshStore("load");
  const double seconds = LoadSeconds();
  const std::vector<Report> reports = RunTogether(
      [seconds](int i) { return Work(i, After(seconds)); }, static_cast<unsigned>(seconds));
  ASSERT_EQ(reports.size(), static_cast<size_t>(kProcesses));
  long rounds = 0, calls = 0;
  for (const Report& report : reports) {
    rounds += report.rounds;
    calls += report.calls;
  }
  std::printf("%d processes for %.0f s (PORTER_STORE_LOAD_SECONDS): %ld rounds, %ld calls\n",
              kProcesses, seconds, rounds, calls);

  // What each wrote last is what the store holds.
  int r;
  for (int i = 0; i < kProcesses; ++i) {
    const long last = reports[static_cast<size_t>(i)].rounds;
    EXPECT_EQ(ReadNumber(OwnKey(i), "counter", -1, &r), last);
    EXPECT_EQ(ReadText("Load\\Shared", "T" + std::to_string(i), &r), OwnText(i, last));
  }
  EXPECT_EQ(ReadNumber("Load\\Shared", "Bits", -1, &r), -1);  // every bit cleared, value gone
  plat::StoreReset();
  EXPECT_EQ(IntegrityOf(file), "ok");
}

// A conduit key whose values name it: a load that mixed one key's values with another's, or
// took a key half made, shows in its record.
void WriteConduit(int n, bool* ok) {
  char key[64];
  std::snprintf(key, sizeof key, "Tandem Manager\\InstallConduit%03d", n);
  const std::string name = "C" + std::to_string(n);
  const std::string filter = name + " files|*.c" + std::to_string(n);
  *ok = *ok && SuiteRegWriteString(key, "Directory", name.c_str()) == kRegOk &&
        SuiteRegWriteString(key, "Extensions", filter.c_str()) == kRegOk &&
        SuiteRegWriteString(key, "Name", name.c_str()) == kRegOk &&
        SuiteRegWriteString(key, "Module", "c.dll") == kRegOk &&
        SuiteRegWriteInt(key, "Mask", 1) == kRegOk;
}

// Value by value, since a tree delete is an update of its own and updates do not nest; the
// last value takes the key with it.
bool DeleteConduit(int n) {
  char key[64];
  std::snprintf(key, sizeof key, "Tandem Manager\\InstallConduit%03d", n);
  bool ok = true;
  for (const char* value : {"Directory", "Extensions", "Name", "Module", "Mask"}) {
    ok = ok && SuiteRegDelete(key, value) == kRegOk;
  }
  return ok;
}

TEST(StoreLoadTest, ALoadWhileAnotherProcessAddsAndRemovesConduitsSeesEachOnce) {
  const std::string file = FreshStore("conduits");
  // Keys 0, 2, 4 ... stay; among them the odd keys come and go, always 20 at a time, so that
  // every moment of the store holds 40 conduits, while the stable keys move up and down the
  // enumeration between one index and the next.
  constexpr int kStable = 20, kMoving = 20, kOddKeys = 40;
  bool ok = true;
  for (int n = 0; n < 2 * kStable; n += 2) WriteConduit(n, &ok);
  for (int k = 0; k < kMoving; ++k) WriteConduit(2 * k + 1, &ok);
  ASSERT_TRUE(ok);

  // The writer is forked while this process has the store open, as a program using the
  // library may fork: neither may take the other's locks for its own.
  std::fflush(nullptr);
  pid_t writer = fork();
  if (writer == 0) {
    alarm(120);
    // Takes the oldest moving key away and adds the next, in one update each time.
    for (long step = 0;; ++step) {
      const int gone = 2 * static_cast<int>(step % kOddKeys) + 1;
      const int added = 2 * static_cast<int>((step + kMoving) % kOddKeys) + 1;
      bool written = plat::StoreBeginUpdate() == plat::StoreResult::Ok && DeleteConduit(gone);
      WriteConduit(added, &written);
      if (plat::StoreEndUpdate(written) != plat::StoreResult::Ok || !written) _exit(2);
    }
  }
  ASSERT_GT(writer, 0);

  int loads = 0;
  std::string fault;
  const auto deadline = After(LoadSeconds() / 2);
  while (fault.empty() && (loads < 20 || std::chrono::steady_clock::now() < deadline)) {
    ++loads;
    ProcessAttach(plat::OwnModule());
    const int32_t count = TrnGetInstallConduitCount();
    std::set<std::string> names;
    for (int32_t i = 0; i < count && fault.empty(); ++i) {
      ConduitInfo info{};
      uint32_t size = sizeof info;
      const int32_t r = TrnGetInstallConduitInfo(i, &info, &size);
      if (r < 0) {
        fault = "record " + std::to_string(i) + " answered " + std::to_string(r);
        break;
      }
      const std::string name = info.name;
      if (name.size() < 2 || std::string(info.directory) != name ||
          std::string(info.filter) != name + " files|*.c" + name.substr(1)) {
        fault = "a record of mixed values: " + name;
      } else if (!names.insert(name).second) {
        fault = name + " twice";
      }
    }
    for (int n = 0; fault.empty() && n < 2 * kStable; n += 2) {
      if (!names.count("C" + std::to_string(n))) fault = "C" + std::to_string(n) + " missing";
    }
    if (fault.empty() && count != kStable + kMoving) {
      fault = std::to_string(count) + " conduits";
    }
    ProcessDetach();
  }
  kill(writer, SIGKILL);
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the writer stopped with status " << status;
  EXPECT_EQ(fault, "") << "in load " << loads;
  plat::StoreReset();
  EXPECT_EQ(IntegrityOf(file), "ok");
}

// Runs `body` in a child process that has a small file system of its own (tmpfs with
// `options`) at `dir`, in a mount namespace of its own so that the mount goes with it. The
// child's failures are reported as the test's own; without the right to mount, the test is
// skipped.
constexpr int kNoMount = 77;

int OnOwnFileSystem(const char* options, const std::function<void(const std::string&)>& body) {
  const std::string dir = porter_test::ProcessDir() + "/fs-" + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    alarm(120);
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.c_str(), "tmpfs", 0, options) != 0) {
      _exit(kNoMount);
    }
    setenv("PORTER_REGISTRY", (dir + "/registry.db").c_str(), 1);
    plat::StoreReset();
    body(dir);
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  rmdir(dir.c_str());
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> AllKeys() {
  std::vector<std::string> out;
  for (int32_t i = 0;; ++i) {
    char buffer[261];
    uint32_t size = sizeof buffer;
    if (SuiteRegEnumKey(i, buffer, &size) != kRegOk) break;
    out.push_back(buffer);
  }
  return out;
}

TEST(StoreFileSystemTest, AReadOnlyFileSystemKeepsTheStoreAndRefusesEveryChange) {
  int rc = OnOwnFileSystem("size=4m", [](const std::string& dir) {
    ASSERT_EQ(SuiteRegWriteInt("Core", "n", 7), kRegOk);
    ASSERT_EQ(SuiteRegWriteString("Core", "Path", "C:\\Desk\\"), kRegOk);
    ASSERT_EQ(SuiteRegChangeBits("Tandem Manager", "Install5", 5, 0), kRegOk);
    ASSERT_EQ(SuiteRegWriteInt("T\\A", "v", 1), kRegOk);
    const std::vector<std::string> keys = AllKeys();
    ASSERT_EQ(keys.size(), 4u);
    // The library lets go of the file (as at its end), and the file system becomes read-only.
    plat::StoreReset();
    ASSERT_EQ(mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);

    auto unchanged = [&](const char* after) {
      int r;
      EXPECT_EQ(ReadNumber("Core", "n", -1, &r), 7) << after;
      EXPECT_EQ(r, kRegOk) << after;
      EXPECT_EQ(ReadText("Core", "Path", &r), "C:\\Desk\\") << after;
      EXPECT_EQ(ReadNumber("Tandem Manager", "Install5", -1, &r), 5) << after;
      EXPECT_EQ(ReadNumber("T\\A", "v", -1, &r), 1) << after;
      EXPECT_EQ(AllKeys(), keys) << after;
    };
    unchanged("the remount");
    struct Change {
      const char* what;
      std::function<int()> run;
    } changes[] = {
        {"number", [] { return SuiteRegWriteInt("Core", "n", 8); }},
        {"new value", [] { return SuiteRegWriteString("Core", "New", "x"); }},
        {"new key", [] { return SuiteRegWriteInt("New", "v", 1); }},
        {"set bits", [] { return SuiteRegChangeBits("Tandem Manager", "Install5", 2, 0); }},
        {"clear bits", [] { return SuiteRegChangeBits("Tandem Manager", "Install5", 0, 5); }},
        {"tree delete", [] { return SuiteRegDelete("T", nullptr); }},
    };
    for (const Change& c : changes) {
      EXPECT_EQ(c.run(), kRegSystemError) << c.what;
      unchanged(c.what);
    }
    // A delete of one value keeps quiet about a value it could not remove; the value stays.
    SuiteRegDelete("Core", "n");
    unchanged("the value delete");

    // Once the file system takes changes again, so does the store, as others make them.
    ASSERT_EQ(mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT, nullptr), 0) << std::strerror(errno);
    EXPECT_EQ(SuiteRegChangeBits("Tandem Manager", "Install5", 2, 0), kRegOk);
    int r;
    EXPECT_EQ(ReadNumber("Tandem Manager", "Install5", -1, &r), 7);

    // A store that has no file yet reads as empty and is not made.
    setenv("PORTER_REGISTRY", (dir + "/none.db").c_str(), 1);
    plat::StoreReset();
    ASSERT_EQ(mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    EXPECT_EQ(ReadText("Core", "Path", &r), "");
    EXPECT_EQ(r, kRegOk);
    EXPECT_EQ(SuiteRegWriteInt("Core", "n", 1), kRegSystemError);
    EXPECT_EQ(SuiteRegChangeBits("Tandem Manager", "Install5", 1, 0), kRegSystemError);
    EXPECT_EQ(SuiteRegChangeBits("Tandem Manager", "Install5", 0, 1), kRegOk);  // nothing to clear
    EXPECT_NE(access((dir + "/none.db").c_str(), F_OK), 0);
  });
  if (rc == kNoMount) GTEST_SKIP() << "no right to mount a file system here";
  EXPECT_EQ(rc, 0);
}

TEST(StoreFileSystemTest, AFullFileSystemRefusesWhatDoesNotFitAndKeepsTheRest) {
  int rc = OnOwnFileSystem("size=1m", [](const std::string& dir) {
    for (int k = 0; k < 10; ++k) {
      ASSERT_EQ(SuiteRegWriteInt("Keep", ("n" + std::to_string(k)).c_str(), k), kRegOk);
    }
    // Ballast fills what the store does not use, less some room for the store to grow into.
    const std::string ballast = dir + "/ballast";
    {
      int fd = open(ballast.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      const std::string block(4096, 'b');
      off_t size = 0;
      while (write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
        size += static_cast<off_t>(block.size());
      }
      ASSERT_EQ(ftruncate(fd, size > 96 * 1024 ? size - 96 * 1024 : 0), 0);
      close(fd);
    }
    std::vector<std::string> stored;
    const std::string text(200, 'f');
    int refused = 0;
    for (int i = 0; i < 20000 && refused == 0; ++i) {
      const std::string name = "v" + std::to_string(i);
      int r = SuiteRegWriteString("Fill", name.c_str(), (text + name).c_str());
      if (r == kRegOk) {
        stored.push_back(name);
      } else {
        EXPECT_EQ(r, kRegSystemError) << name;
        refused = r;
      }
    }
    ASSERT_EQ(refused, kRegSystemError) << "the file system never filled";
    // Changes on the full file system: each answers 0 and is made, or fails and leaves the
    // store as it was.
    int r;
    for (int k = 0; k < 10; ++k) {
      const std::string name = "n" + std::to_string(k);
      int w = SuiteRegWriteInt("Keep", name.c_str(), 100 + k);
      EXPECT_TRUE(w == kRegOk || w == kRegSystemError) << w;
      EXPECT_EQ(ReadNumber("Keep", name.c_str(), -1, &r), w == kRegOk ? 100 + k : k) << name;
    }
    int bits = SuiteRegChangeBits("Keep", "bits", 0x30, 0);
    EXPECT_TRUE(bits == kRegOk || bits == kRegSystemError) << bits;
    EXPECT_EQ(ReadNumber("Keep", "bits", -1, &r), bits == kRegOk ? 0x30 : -1);
    const std::vector<std::string> keysBefore = AllKeys();
    int deleted = SuiteRegDelete("Fill", nullptr);
    EXPECT_TRUE(deleted == kRegOk || deleted == kRegSystemError) << deleted;
    auto everyFillValue = [&](const char* when) {
      if (deleted == kRegOk) return;
      for (const std::string& name : stored) {
        ASSERT_EQ(ReadText("Fill", name, &r), text + name) << name << " " << when;
      }
    };
    everyFillValue("when full");

    // A fresh connection finds the same store, whole.
    plat::StoreReset();
    everyFillValue("after reopening");
    for (int k = 0; k < 10; ++k) {
      int32_t n = ReadNumber("Keep", ("n" + std::to_string(k)).c_str(), -1, &r);
      EXPECT_TRUE(n == k || n == 100 + k) << n;
    }
    plat::StoreReset();
    EXPECT_EQ(IntegrityOf(dir + "/registry.db"), "ok");

    // With room again, the store takes changes again.
    ASSERT_EQ(unlink(ballast.c_str()), 0);
    EXPECT_EQ(SuiteRegWriteInt("Keep", "n0", 200), kRegOk);
    EXPECT_EQ(ReadNumber("Keep", "n0", -1, &r), 200);
    EXPECT_EQ(SuiteRegDelete("Fill", nullptr), kRegOk);
    EXPECT_EQ(ReadText("Fill", "v0", &r), "");
  });
  if (rc == kNoMount) GTEST_SKIP() << "no right to mount a file system here";
  EXPECT_EQ(rc, 0);
}

}  // namespace

#endif
