// Processes that work on one desktop at once: two queue files for the same user while a third
// resets and tests the masks, and two make the first user together. Each worker is a process of
// its own: forked on POSIX; on Windows this program started again to run only the worker's part.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/core_fixture.h"
#include "platform/fault.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

using porter_test::CoreTest;
using porter_test::kSep;
using porter_test::ReadFileBytes;
using porter_test::WriteFileBytes;

const char kRoleVariable[] = "PORTER_TWO_PROCESS_ROLE";
const char kDirVariable[] = "PORTER_TWO_PROCESS_DIR";

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(fs::u8path(path), ec));
}

// Every worker starts its work when this file appears, so that their calls overlap. A worker
// whose test gave up before the start goes on by itself after a while, so that none is left.
constexpr auto kWorkerPatience = std::chrono::seconds(120);

void WaitForGo(const std::string& dir) {
  const auto end = std::chrono::steady_clock::now() + kWorkerPatience;
  while (!Exists(dir + kSep + "go") && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// What each queuing process queues: its own files for two conduits (one of them shared with
// the other process), and names that both try to queue, of which only one may win.
constexpr int kOwnFiles = 490;
constexpr int kSharedNames = 20;

struct Queued {
  std::string name;
  std::string bytes;
};

std::vector<Queued> FilesOf(char writer) {
  std::vector<Queued> files;
  const char* other = writer == 'A' ? "onc" : "mp3";
  for (int i = 0; i < kOwnFiles; ++i) {
    for (const char* ext : {"oap", other}) {
      char name[32];
      std::snprintf(name, sizeof name, "%c%03d.%s", writer, i, ext);
      // Sizes differ, so that a file cut short or another's content shows.
      files.push_back({name, std::string(name) + std::string(static_cast<size_t>(i % 97), writer)});
    }
  }
  for (int i = 0; i < kSharedNames; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "s%02d.oap", i);
    files.push_back({name, std::string(1, writer) + std::string(static_cast<size_t>(50 + i), 's')});
  }
  return files;
}

std::string SourceDir(const std::string& dir, char writer) {
  return dir + kSep + "work" + std::string(1, writer);
}

bool Attached() { return ProcessAttach(plat::OwnModule()) != 0 && TheCore()->RefreshStatus() == 0; }

// On Windows the store may refuse a pending bit while another process clears the mask's last bit
// (the key that value leaves empty goes, and a write into it then fails); the install takes its
// copy back and says so, which loses nothing. On POSIX a refusal is a fault.
bool RefusedMark(int32_t r) {
#if defined(_WIN32)
  return r == kStatusSettingsWriteFailed;
#else
  (void)r;
  return false;
#endif
}

// Queues every file of the writer and writes "name status" lines; 0 when each call answered 0,
// or -512 for a name the other process may have queued first.
int QueueAll(const std::string& dir, char writer) {
  if (!Attached()) return 10;
  std::ofstream out(fs::u8path(dir + kSep + "result" + writer));
  WaitForGo(dir);
  int rc = 0;
  for (const Queued& q : FilesOf(writer)) {
    const std::string source = SourceDir(dir, writer) + kSep + q.name;
    int32_t r = TrnInstallFile("Smith", source.c_str());
    out << q.name << ' ' << r << '\n';
    if (r != 0 && !(r == kStatusAlreadyQueued && q.name[0] == 's') && !RefusedMark(r)) rc = 1;
  }
  return out.flush() ? rc : 11;
}

// Resets and tests each conduit's bit in turn until told to stop; 0 when no call failed.
int ResetMasks(const std::string& dir) {
  if (!Attached()) return 10;
  WaitForGo(dir);
  long rounds = 0;
  int rc = 0;
  const auto end = std::chrono::steady_clock::now() + kWorkerPatience;
  while (!Exists(dir + kSep + "stop") && std::chrono::steady_clock::now() < end) {
    const uint32_t bit = 1u << (rounds++ % 3);
    if (TrnResetInstallMask("Smith", bit) != 0 || TrnIsInstallMaskSet("Smith", bit) < 0) rc = 1;
  }
  std::ofstream(fs::u8path(dir + kSep + "resetRounds")) << rounds;
  return rc;
}

// Makes the first user as the library's start does; writes "status id count".
int MakeFirstUser(const std::string& dir, const std::string& role) {
  // Each process draws another ID for its user, so that one holding a user the file does not
  // hold shows.
  plat::fault::FreezeTickCount(role == "first1" ? 1000 : 2000);
  WaitForGo(dir);
  int attached = ProcessAttach(plat::OwnModule());
  CUser* user = nullptr;
  uint32_t id = 0;
  if (attached && TheCore()->Users().FindUserByName(CStr("Smith"), &user) == 0 && user) {
    id = user->userId;
  }
  std::ofstream out(fs::u8path(dir + kSep + "result" + role));
  out << (attached ? TheCore()->RefreshStatus() : 99) << ' ' << id << ' '
      << (attached ? TheCore()->Users().GetUserCount() : -1) << '\n';
  return out.flush() ? 0 : 11;
}

int RunRole(const std::string& role, const std::string& dir) {
  if (role == "A" || role == "B") return QueueAll(dir, role[0]);
  if (role == "masks") return ResetMasks(dir);
  if (role.rfind("first", 0) == 0) return MakeFirstUser(dir, role);
  return 12;
}

// One worker process; Wait answers its exit code (-1 when it did not end normally).
class Worker {
 public:
  Worker(const std::string& role, const std::string& dir) {
#if defined(_WIN32)
    char exe[MAX_PATH];
    if (GetModuleFileNameA(nullptr, exe, sizeof exe) == 0) return;
    SetEnvironmentVariableA(kRoleVariable, role.c_str());
    SetEnvironmentVariableA(kDirVariable, dir.c_str());
    std::string command = std::string("\"") + exe +
                          "\" --gtest_filter=TwoProcessWorker.DISABLED_Run"
                          " --gtest_also_run_disabled_tests";
    // The worker's own test report would only clutter this one's; its exit code tells.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = nul;
    PROCESS_INFORMATION pi = {};
    if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                       &pi)) {
      CloseHandle(pi.hThread);
      process_ = pi.hProcess;
    }
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    SetEnvironmentVariableA(kRoleVariable, nullptr);
#else
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) _exit(RunRole(role, dir));
#endif
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() { Wait(); }

  bool Started() const {
#if defined(_WIN32)
    return process_ != nullptr;
#else
    return pid_ > 0;
#endif
  }

  int Wait() {
#if defined(_WIN32)
    if (!process_) return code_;
    DWORD code = 0;
    WaitForSingleObject(process_, INFINITE);
    code_ = GetExitCodeProcess(process_, &code) ? static_cast<int>(code) : -1;
    CloseHandle(process_);
    process_ = nullptr;
#else
    if (pid_ <= 0) return code_;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
#endif
    return code_;
  }

 private:
#if defined(_WIN32)
  HANDLE process_ = nullptr;
#else
  pid_t pid_ = -1;
#endif
  int code_ = -1;
};

// The worker's part when this program runs as one (see Worker); never run otherwise.
TEST(TwoProcessWorker, DISABLED_Run) {
  const char* role = std::getenv(kRoleVariable);
  const char* dir = std::getenv(kDirVariable);
  ASSERT_TRUE(role && dir);
  EXPECT_EQ(RunRole(role, dir), 0) << role;
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class TwoProcessTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
  }
  void Go() { ASSERT_TRUE(WriteFileBytes(DataDir() + kSep + "go", "")); }
};

TEST_F(TwoProcessTest, TwoQueuersAndAMaskResetterLoseAndOverwriteNothing) {
  WriteUserRecords(DataDir(), {{"Smith", 3000}});
  for (char writer : {'A', 'B'}) {
    fs::create_directories(fs::u8path(SourceDir(DataDir(), writer)));
    for (const Queued& q : FilesOf(writer)) {
      ASSERT_TRUE(WriteFileBytes(SourceDir(DataDir(), writer) + kSep + q.name, q.bytes));
    }
  }
  const auto start = Clock::now();
  {
    Worker a("A", DataDir()), b("B", DataDir()), masks("masks", DataDir());
    ASSERT_TRUE(a.Started() && b.Started() && masks.Started());
    Go();
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);
    ASSERT_TRUE(WriteFileBytes(DataDir() + kSep + "stop", ""));
    EXPECT_EQ(masks.Wait(), 0);
  }
  std::printf("two queuers of %d files and a mask resetter (%s rounds): %.1f s\n",
              kOwnFiles * 2 + kSharedNames, ReadFileBytes(DataDir() + kSep + "resetRounds").c_str(),
              SecondsSince(start));

  // Which content each name must hold: a writer's own, or for a shared name the one writer
  // whose call answered 0 (and exactly one did).
  std::map<std::string, std::string> expected;
  std::map<std::string, int> winners;
  std::map<std::string, int> refused;
  for (char writer : {'A', 'B'}) {
    std::map<std::string, int32_t> status;
    std::istringstream lines(ReadFileBytes(DataDir() + kSep + "result" + writer));
    std::string name;
    int32_t r;
    while (lines >> name >> r) status[name] = r;
    for (const Queued& q : FilesOf(writer)) {
      ASSERT_EQ(status.count(q.name), 1u) << writer << " " << q.name;
      if (RefusedMark(status[q.name])) {
        ++refused[q.name];
        continue;
      }
      if (status[q.name] != 0 && q.name[0] != 's') {
        ADD_FAILURE() << writer << " queued " << q.name << ": " << status[q.name];
      }
      if (status[q.name] == 0) {
        expected[q.name] = q.bytes;
        ++winners[q.name];
      }
    }
  }
  for (int i = 0; i < kSharedNames; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "s%02d.oap", i);
    // A name both tried is queued once, unless a refused mark took the one copy back.
    if (refused.count(name)) {
      EXPECT_LE(winners[name], 1) << name;
    } else {
      EXPECT_EQ(winners[name], 1) << name;
    }
  }
  if (!refused.empty()) std::printf("%zu pending bits refused by the store\n", refused.size());

  // The listing by index sees each file exactly once, whole, and nothing else.
  Attach();
  const std::string user = DataDir() + kSep + DirectoryNameOf("Smith");
  struct Listing {
    const char* pattern;
    const char* directory;
  } listings[] = {{"*.oap", "Install"}, {"*.onc", "TCP"}, {"*.mp3", "SlotPut"}};
  std::set<std::string> seen;
  const auto listed = Clock::now();
  for (const Listing& l : listings) {
    for (uint32_t index = 0;; ++index) {
      char buffer[300];
      int16_t size = sizeof buffer;
      int32_t r = TrnGetFileName("Smith", index, l.pattern, buffer, &size);
      if (r == kStatusNoSuchFile) break;
      ASSERT_GT(r, 0) << l.pattern << " " << index;
      EXPECT_TRUE(seen.insert(buffer).second) << buffer << " listed twice";
      auto want = expected.find(buffer);
      ASSERT_NE(want, expected.end()) << buffer << " was never queued";
      EXPECT_EQ(ReadFileBytes(user + kSep + l.directory + kSep + buffer), want->second) << buffer;
    }
  }
  std::printf("listing each file by index: %.1f s\n", SecondsSince(listed));
  EXPECT_EQ(seen.size(), expected.size());
  // Each of a writer's own files waits, but those whose mark the store refused.
  size_t own = 0, refusedOwn = 0;
  for (const auto& e : expected) own += e.first[0] != 's' ? 1 : 0;
  for (const auto& r : refused) refusedOwn += r.first[0] != 's' ? 1 : 0;
  EXPECT_EQ(own + refusedOwn, static_cast<size_t>(4 * kOwnFiles));
  // No copy was left half made in the user's directory.
  for (const auto& e : fs::directory_iterator(fs::u8path(user))) {
    EXPECT_TRUE(e.is_directory()) << e.path().filename().u8string();
  }
}

// A copy that another process is making in the user's directory is no leftover of an interrupted
// one: an install beside it leaves it be, and that copy still takes its place.
TEST_F(CoreTest, ACopyInProgressIsNoLeftoverForAnotherInstall) {
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
  WriteUserRecords(DataDir(), {{"Smith", 3000}});
  Attach();
  const std::string user = DataDir() + kSep + DirectoryNameOf("Smith");
  const std::string work = DataDir() + kSep + "work";
  fs::create_directories(fs::u8path(work));
  ASSERT_TRUE(WriteFileBytes(work + kSep + "Busy.oap", "in progress"));
  ASSERT_TRUE(WriteFileBytes(work + kSep + "Next.oap", "next"));
  const std::string staging = user + kSep + "~porter-copy-0000000a0001.tmp";
  const std::string leftover = user + kSep + "~porter-copy-0000000b0001.tmp";
  ASSERT_TRUE(WriteFileBytes(leftover, "half"));
  plat::HeldFile held = plat::FileCopyHeld((work + kSep + "Busy.oap").c_str(), staging.c_str());
  ASSERT_NE(held, nullptr);

  EXPECT_EQ(TrnInstallFile("Smith", (work + kSep + "Next.oap").c_str()), 0);
  EXPECT_FALSE(Exists(leftover));
  EXPECT_TRUE(Exists(staging));
  const std::string target = user + kSep + "Install" + kSep + "Busy.oap";
  EXPECT_TRUE(plat::HeldFileMove(held, target.c_str()));
  plat::HeldFileEnd(held);
  EXPECT_EQ(ReadFileBytes(target), "in progress");
}

TEST_F(TwoProcessTest, TwoProcessesMakingTheFirstUserEndWithOneUser) {
  // Each round both processes find no users.dat and the request there, and start together.
#if defined(_WIN32)
  const int rounds = 8;
#else
  const int rounds = 40;
#endif
  int bothMadeOne = 0;
  const auto start = Clock::now();
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    std::error_code ec;
    for (const char* name : {"go", "users.dat", "resultfirst1", "resultfirst2"}) {
      fs::remove(fs::u8path(DataDir() + kSep + name), ec);
    }
    fs::remove_all(fs::u8path(DataDir() + kSep + "Smith"), ec);
    ASSERT_EQ(SuiteRegWriteString("Setup", "NewUser", "Smith"), kRegOk);
    {
      Worker one("first1", DataDir()), two("first2", DataDir());
      ASSERT_TRUE(one.Started() && two.Started());
      // Started processes under Wine take a while before they look for the go file.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      Go();
      ASSERT_EQ(one.Wait(), 0);
      ASSERT_EQ(two.Wait(), 0);
    }
    CUserManager reader;
    ASSERT_EQ(reader.LoadUsers(CStr((DataDir() + kSep).c_str())), 0);
    ASSERT_EQ(reader.GetUserCount(), 1);
    CUser* smith = nullptr;
    ASSERT_EQ(reader.FindUserByName(CStr("Smith"), &smith), 0);
    EXPECT_FALSE(KeyExists("Setup"));
    // Both processes hold the one user of the file, under its ID.
    for (const char* result : {"resultfirst1", "resultfirst2"}) {
      std::istringstream in(ReadFileBytes(DataDir() + kSep + result));
      int status = -1, count = -1;
      uint32_t id = 0;
      in >> status >> id >> count;
      EXPECT_EQ(status, 0) << result;
      EXPECT_EQ(id, smith->userId) << result;
      EXPECT_EQ(count, 1) << result;
    }
    // Only the users' directory and the file itself: no temporary file stays.
    int others = 0;
    for (const auto& e : fs::directory_iterator(fs::u8path(DataDir()))) {
      const std::string name = e.path().filename().u8string();
      if (name.rfind(CUserManager::kUsersTempFile, 0) == 0) ++others;
    }
    EXPECT_EQ(others, 0);
    ++bothMadeOne;
  }
  std::printf("%d rounds of two processes making the first user: %.1f s\n", bothMadeOne,
              SecondsSince(start));
}

}  // namespace
