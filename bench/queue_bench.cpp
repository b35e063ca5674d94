// What the install queue costs beside what the machine does for the same work in the same run:
// queuing a large file and many small ones beside plain copies of the same bytes into the same
// directory (and the steps a queuing cannot leave out, each alone beside the same copies),
// queuing into a directory that already holds many files beside queuing into an
// empty one, counting and listing many waiting files beside one listing of their directory, and
// a save of users.dat among many user directories beside a plain write of its bytes.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/Frame.h"
#include "plain_files.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/store.h"
#include "porter.h"
#include "ratio_reporter.h"
#include "settings/SuiteReg.h"
#include "users/CUser.h"
#include "users/CUserManager.h"

namespace {

constexpr int kWaiting = 10000;    // files already waiting in the full install directory
constexpr int kSmallFiles = 1000;  // small files queued in one iteration
constexpr int kSmallBytes = 4096;  // size of each small file
constexpr long kBigBytes = 100L << 20;
constexpr int kUserDirectories = 10000;

std::string root;  // ends with '/'
std::string Desk() { return root + "desk/"; }
std::string Work() { return root + "work/"; }
std::string InstallDir(const char* userDir) { return Desk() + userDir + "/Install/"; }
std::string SmallSource(int i) { return Work() + "s" + std::to_string(i) + ".oap"; }
std::string SaveDir() { return root + "save/"; }

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_queue: %s (%s)\n", what.c_str(), std::strerror(errno));
  std::abort();
}

void WriteFile(const std::string& path, long bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Fail("cannot make " + path);
  std::vector<char> chunk(1 << 20, 'q');
  for (long done = 0; done < bytes;) {
    long n = std::min<long>(static_cast<long>(chunk.size()), bytes - done);
    if (write(fd, chunk.data(), static_cast<size_t>(n)) != n) Fail("cannot write " + path);
    done += n;
  }
  if (close(fd) != 0) Fail("cannot close " + path);
}

void MakeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) Fail("cannot make " + path);
}

// The plain copy every queuing row is measured against: the kernel's copy of the bytes into a
// new file, read and write where the kernel will not copy between the two.
bool PlainCopy(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  for (;;) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) break;
    char buf[65536];
    for (ssize_t r; ok && (r = read(in, buf, sizeof buf)) != 0;) {
      ok = r > 0 && write(out, buf, static_cast<size_t>(r)) == r;
    }
    break;
  }
  close(in);
  return close(out) == 0 && ok;
}

// One listing of the directory, every entry read: what any count of its files must do at least.
int ScanDirectory(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  int n = 0;
  while (dirent* e = readdir(d)) {
    benchmark::DoNotOptimize(e->d_name);
    ++n;
  }
  closedir(d);
  return n;
}

void Setup() {
  setenv("PORTER_REGISTRY", (root + "registry.db").c_str(), 1);
  plat::StoreReset();
  MakeDir(Desk());
  MakeDir(Work());
  MakeDir(SaveDir());
  if (SuiteRegWriteString("Core", "Path", Desk().c_str()) != kRegOk) Fail("no store");
  {
    CUserManager m;
    m.LoadUsers(CStr(Desk().c_str()));
    const char* names[][2] = {{"Full", "FullDir"}, {"Empty", "EmptyDir"}, {"Copier", "CopyDir"}};
    uint32_t id = 4000;
    for (const auto& n : names) {
      CUser* u = plat::New<CUser>();
      u->userId = id++;
      u->userName = n[0];
      u->directoryName = n[1];
      if (m.AddUser(u) != 0) Fail("user");
    }
    if (m.SaveUsers() != 0) Fail("users.dat");
  }
  WriteFile(Work() + "big.oap", kBigBytes);
  WriteFile(Work() + "one.oap", kSmallBytes);
  for (int i = 0; i < kSmallFiles; ++i) WriteFile(SmallSource(i), kSmallBytes);
  ProcessAttach(plat::OwnModule());
  if (TrnGetUserCount() != 3) Fail("users not loaded");
  // The full directory is filled through the queue itself, so its files wait with their bit set.
  for (int i = 0; i < kWaiting; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "w%05d.oap", i);
    const std::string source = Work() + name;
    WriteFile(source, 100);
    if (TrnInstallFile("Full", source.c_str()) != 0) Fail("queuing the full directory");
    unlink(source.c_str());
  }
  // The empty user's directory exists, with nothing in it.
  if (TrnInstallFile("Empty", (Work() + "one.oap").c_str()) != 0 ||
      TrnRemoveInstallFile("Empty", "one.oap") != 0) {
    Fail("queuing for the empty directory");
  }
  // A data directory with a user directory for each of many users, for the save.
  {
    CUserManager m;
    m.LoadUsers(CStr(SaveDir().c_str()));
    for (int i = 0; i < kUserDirectories; ++i) {
      CUser* u = plat::New<CUser>();
      u->userId = 10000 + static_cast<uint32_t>(i);
      u->userName = ("User Number " + std::to_string(i)).c_str();
      u->directoryName = ("U" + std::to_string(i)).c_str();
      if (m.AddUser(u) != 0) Fail("save user");
      MakeDir(SaveDir() + "U" + std::to_string(i));
    }
    if (m.SaveUsers() != 0) Fail("save users.dat");
  }
}

void QueueBig(benchmark::State& state) {
  const std::string source = Work() + "big.oap";
  for (auto _ : state) {
    if (TrnInstallFile("Copier", source.c_str()) != 0) state.SkipWithError("queue");
    state.PauseTiming();
    if (TrnRemoveInstallFile("Copier", "big.oap") != 0) state.SkipWithError("remove");
    state.ResumeTiming();
  }
}

void PlainCopyBig(benchmark::State& state) {
  const std::string target = InstallDir("CopyDir") + "plain.oap";
  for (auto _ : state) {
    if (!PlainCopy(Work() + "big.oap", target)) state.SkipWithError("copy");
    state.PauseTiming();
    unlink(target.c_str());
    state.ResumeTiming();
  }
}

void QueueSmall(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kSmallFiles; ++i) {
      if (TrnInstallFile("Copier", SmallSource(i).c_str()) != 0) state.SkipWithError("queue");
    }
    state.PauseTiming();
    for (int i = 0; i < kSmallFiles; ++i) {
      const std::string name = "s" + std::to_string(i) + ".oap";
      if (TrnRemoveInstallFile("Copier", name.c_str()) != 0) state.SkipWithError("remove");
    }
    state.ResumeTiming();
  }
}

void PlainCopySmall(benchmark::State& state) {
  const std::string dir = InstallDir("CopyDir");
  for (auto _ : state) {
    for (int i = 0; i < kSmallFiles; ++i) {
      if (!PlainCopy(SmallSource(i), dir + "p" + std::to_string(i))) state.SkipWithError("copy");
    }
    state.PauseTiming();
    for (int i = 0; i < kSmallFiles; ++i) unlink((dir + "p" + std::to_string(i)).c_str());
    state.ResumeTiming();
  }
}

// The steps no queuing that keeps its guarantees can leave out, with plain calls: a new file
// beside the install directory, locked, given the source's bytes and times, then moved into
// place without replacing anything.
bool StagedCopy(const std::string& from, const std::string& staging, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = open(staging.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  struct stat st;
  bool ok =
      out >= 0 && flock(out, LOCK_EX) == 0 && fstat(in, &st) == 0 &&
      copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(st.st_size), 0) == st.st_size;
  if (ok) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = futimens(out, times) == 0 &&
         renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
  }
  close(in);
  if (out >= 0 && close(out) != 0) ok = false;
  return ok;
}

void StagedCopySmall(benchmark::State& state) {
  const std::string dir = InstallDir("CopyDir"), staging = Desk() + "CopyDir/staged.tmp";
  for (auto _ : state) {
    for (int i = 0; i < kSmallFiles; ++i) {
      if (!StagedCopy(SmallSource(i), staging, dir + "t" + std::to_string(i))) {
        state.SkipWithError("staged copy");
      }
    }
    state.PauseTiming();
    for (int i = 0; i < kSmallFiles; ++i) unlink((dir + "t" + std::to_string(i)).c_str());
    state.ResumeTiming();
  }
}

// The pending bit as every queuing but the first writes it: one step of the store that finds
// the bit set.
void PendingBitSmall(benchmark::State& state) {
  if (SuiteRegChangeBits("Tandem Manager", "Install4002", 1, 0) != kRegOk) {
    state.SkipWithError("bit");
  }
  for (auto _ : state) {
    for (int i = 0; i < kSmallFiles; ++i) {
      if (SuiteRegChangeBits("Tandem Manager", "Install4002", 1, 0) != kRegOk) {
        state.SkipWithError("bit");
      }
    }
  }
}

// A name that is not there in any letter case, in a directory of many files, as the test of a
// queuing's target and its move each ask for it.
void MissingNameSmall(benchmark::State& state) {
  const std::string dir = InstallDir("FullDir");
  for (auto _ : state) {
    for (int i = 0; i < kSmallFiles; ++i) {
      const std::string name = dir + "m" + std::to_string(i) + ".oap";
      if (plat::FileGetAttributes(name.c_str()) != plat::kAttrInvalid) state.SkipWithError("there");
    }
  }
}

// One file queued, and removed outside the timing, for a user whose directory holds nothing
// (argument 0) or the many waiting files.
void QueueOne(benchmark::State& state) {
  const char* user = state.range(0) == 0 ? "Empty" : "Full";
  const std::string source = Work() + "one.oap";
  for (auto _ : state) {
    if (TrnInstallFile(user, source.c_str()) != 0) state.SkipWithError("queue");
    state.PauseTiming();
    if (TrnRemoveInstallFile(user, "one.oap") != 0) state.SkipWithError("remove");
    state.ResumeTiming();
  }
}

// A listing is kept only while the directory's last change lies a few seconds back, and the
// rows before this one changed it.
void Settle() { sleep(4); }

void FileCount(benchmark::State& state) {
  Settle();
  for (auto _ : state) {
    if (TrnGetFileCount("Full", "*.oap") != kWaiting) state.SkipWithError("count");
  }
}

// The same count right after another program changed the directory: nothing kept from an
// earlier call may serve.
void FileCountAfterChange(benchmark::State& state) {
  const std::string other = InstallDir("FullDir") + "other.txt";
  for (auto _ : state) {
    state.PauseTiming();
    WriteFile(other, 1);
    unlink(other.c_str());
    state.ResumeTiming();
    if (TrnGetFileCount("Full", "*.oap") != kWaiting) state.SkipWithError("count");
  }
}

// Every waiting file by index, with its size, as a client lists the queue.
void ListAll(benchmark::State& state) {
  char name[300];
  Settle();
  for (auto _ : state) {
    for (uint32_t i = 0; i < kWaiting; ++i) {
      int16_t size = sizeof name;
      uint32_t bytes = 0;
      if (TrnGetFileInfo("Full", i, "*.oap", name, &size, &bytes) != 10 || bytes != 100) {
        state.SkipWithError("list");
        break;
      }
    }
  }
}

void DirScan(benchmark::State& state) {
  const std::string dir = InstallDir("FullDir");
  for (auto _ : state) {
    if (ScanDirectory(dir) != kWaiting + 2) state.SkipWithError("scan");
  }
}

void SaveUsersAmongDirectories(benchmark::State& state) {
  CUserManager m;
  if (m.LoadUsers(CStr(SaveDir().c_str())) != 0) state.SkipWithError("load");
  for (auto _ : state) {
    if (m.SaveUsers() != 0) state.SkipWithError("save");
  }
}

// What a safe save of the same bytes costs at the least: a new file written, flushed and
// renamed over the old one, in the same directory.
void PlainSafeWrite(benchmark::State& state) {
  TimePlainSafeWrite(state, SaveDir(), ReadAllBytes(SaveDir() + "users.dat"));
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/porter-bench-XXXXXX";
  if (!mkdtemp(tmpl)) Fail("no scratch directory");
  root = std::string(tmpl) + "/";
  Setup();
  benchmark::RegisterBenchmark("QueueBig", QueueBig);
  benchmark::RegisterBenchmark("PlainCopyBig", PlainCopyBig);
  benchmark::RegisterBenchmark("QueueSmall", QueueSmall);
  benchmark::RegisterBenchmark("PlainCopySmall", PlainCopySmall);
  benchmark::RegisterBenchmark("StagedCopySmall", StagedCopySmall);
  benchmark::RegisterBenchmark("PendingBitSmall", PendingBitSmall);
  benchmark::RegisterBenchmark("MissingNameSmall", MissingNameSmall);
  benchmark::RegisterBenchmark("QueueOne", QueueOne)->Arg(0)->Arg(kWaiting);
  benchmark::RegisterBenchmark("DirScan", DirScan);
  benchmark::RegisterBenchmark("FileCount", FileCount);
  benchmark::RegisterBenchmark("FileCountAfterChange", FileCountAfterChange);
  benchmark::RegisterBenchmark("ListAll", ListAll);
  benchmark::RegisterBenchmark("SaveUsersAmongDirectories", SaveUsersAmongDirectories);
  benchmark::RegisterBenchmark("PlainSafeWrite", PlainSafeWrite);
  const std::vector<Ratio> ratios = {
      {"QueueBig", "PlainCopyBig", "100 MB", "≤ 1.05×", "TrnInstallFile"},
      {"QueueSmall", "PlainCopySmall", "1,000 files of 4 KB", "≤ 1.5×", "TrnInstallFile"},
      {"StagedCopySmall", "PlainCopySmall", "1,000 files of 4 KB", "-",
       "staged, locked and moved in without replacing"},
      {"PendingBitSmall", "PlainCopySmall", "1,000 calls", "-", "pending bit found set"},
      {"MissingNameSmall", "PlainCopySmall", "1,000 names among 10,000 files", "-",
       "a name missing in every letter case"},
      {"QueueSmall", "StagedCopySmall", "1,000 files of 4 KB", "-", "TrnInstallFile"},
      {"QueueOne/10000", "QueueOne/0", "into 10,000 waiting files", "≤ 2×", "TrnInstallFile"},
      {"FileCount", "DirScan", "10,000 waiting files", "≤ 1.2×", "TrnGetFileCount"},
      {"FileCountAfterChange", "DirScan", "10,000 waiting files, changed", "-", "TrnGetFileCount"},
      {"ListAll", "DirScan", "10,000 waiting files, index 0 to 9,999", "≤ 20×", "TrnGetFileInfo"},
      {"SaveUsersAmongDirectories", "PlainSafeWrite", "10,000 users and user directories", "≤ 2×",
       "SaveUsers"}};
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  while (AttachCount() > 0) ProcessDetach();
  const std::string cleanup = "rm -rf '" + root + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
