// Processes killed at any moment of saving the users, of queuing a large file and of making the
// first user: users.dat is always one whole file, an install directory only ever holds whole
// files, and the next call clears what the killed one left behind.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "api/core_fixture.h"
#include "platform/store.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace porter_test {
void RemoveProcessDir();
}  // namespace porter_test

namespace {

using porter_test::CoreTest;
using porter_test::kSep;
using porter_test::ReadFileBytes;
using porter_test::WriteFileBytes;

const char kStagingPrefix[] = "~porter-copy-";
constexpr long kBigSize = 100L * 1024 * 1024;

// Under Wine every child is a new process of this program, which costs far more than a fork.
#if defined(_WIN32)
constexpr int kSaveKills = 30, kQueueKills = 20, kFirstUserKills = 15;
#else
constexpr int kSaveKills = 150, kQueueKills = 80, kFirstUserKills = 60;
#endif

// The seed of the kill delays: PORTER_CRASH_SEED repeats a run, otherwise a fresh one, printed.
uint32_t KillSeed(const char* test) {
  const char* given = std::getenv("PORTER_CRASH_SEED");
  uint32_t seed = given ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10))
                        : static_cast<uint32_t>(std::random_device{}());
  std::printf("%s: kill delays seeded with PORTER_CRASH_SEED=%u\n", test, seed);
  return seed;
}

using Clock = std::chrono::steady_clock;
using ReadySignal = std::function<void()>;

std::string UsersFileIn(const std::string& dir) { return dir + kSep + "users.dat"; }
std::string OlderUsersFileIn(const std::string& dir) { return dir + kSep + "older.dat"; }
std::string WorkFile(const std::string& dir, const char* name) {
  return dir + kSep + "work" + kSep + name;
}

// What the children do in the data directory `dir`; `ready` starts the parent's kill delay.
// Saves the older and the newer list in turn without end, so that each kill falls inside a
// save: while the new file is written, flushed or renamed.
int SaveInTurn(const std::string& dir, const ReadySignal& ready) {
  CUserManager newer, older;
  newer.LoadUsers(CStr((dir + kSep).c_str()));
  if (!WriteFileBytes(UsersFileIn(dir), ReadFileBytes(OlderUsersFileIn(dir)))) return 1;
  older.LoadUsers(CStr((dir + kSep).c_str()));
  ready();
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < end) {
    if (older.SaveUsers() != kUserOk || newer.SaveUsers() != kUserOk) return 2;
  }
  return 0;
}
int Queue(const std::string& dir, const char* name, const ReadySignal& ready) {
  if (ProcessAttach(plat::OwnModule()) == 0) return 100;
  ready();
  return -TrnInstallFile("Smith", WorkFile(dir, name).c_str());
}
int QueueBig(const std::string& dir, const ReadySignal& ready) {
  return Queue(dir, "Big.oap", ready);
}
int QueueSong(const std::string& dir, const ReadySignal& ready) {
  return Queue(dir, "Song.oap", ready);
}
int MakeFirstUser(const std::string&, const ReadySignal& ready) {
  ready();
  return ProcessAttach(plat::OwnModule()) != 0 && TheCore()->RefreshStatus() == 0 ? 0 : 1;
}

struct Role {
  const char* name;
  int (*run)(const std::string& dir, const ReadySignal& ready);
};
const Role kRoles[] = {
    {"save", SaveInTurn}, {"queue", QueueBig}, {"song", QueueSong}, {"first", MakeFirstUser}};

const Role& RoleNamed(const char* name) {
  for (const Role& r : kRoles) {
    if (std::strcmp(r.name, name) == 0) return r;
  }
  return kRoles[0];
}

// A child process in one role; the parent learns when it is ready, so every delay counts from
// the same point of the child's work.
class Child {
 public:
  Child(const char* role, const std::string& dir);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (Running()) Kill(0);
  }

  bool Ready() const { return ready_; }

  // Kills the child `micros` after it said it was ready; true when the kill fell before the
  // child had ended by itself.
  bool Kill(long micros) {
    const auto at = started_ + std::chrono::microseconds(micros);
    while (Clock::now() < at) {
    }
    return KillNow();
  }

  // Waits for the child to end by itself; its exit code, or -1. `micros` gets how long it took
  // from its ready signal.
  int Wait(long* micros) {
    int code = WaitForEnd();
    *micros = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started_).count());
    return code;
  }

 private:
  bool Running() const;
  bool KillNow();
  int WaitForEnd();

  bool ready_ = false;
  Clock::time_point started_;
#if defined(_WIN32)
  HANDLE process_ = nullptr;
#else
  pid_t pid_ = -1;
#endif
};

#if defined(_WIN32)

// A process ends with this code only when the parent terminates it.
constexpr UINT kKilled = 0x4B494C4C;

// The child is this program again, running only the test below, told its role through the
// environment; it signals an event when it is ready.
Child::Child(const char* role, const std::string& dir) {
  static int serial = 0;
  const std::string event =
      "porter-crash-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
  char exe[MAX_PATH] = {};
  if (!ready || GetModuleFileNameA(nullptr, exe, sizeof exe) == 0) return;
  SetEnvironmentVariableA("PORTER_CRASH_ROLE", role);
  SetEnvironmentVariableA("PORTER_CRASH_DIR", dir.c_str());
  SetEnvironmentVariableA("PORTER_CRASH_EVENT", event.c_str());
  std::string command = std::string("\"") + exe + "\" --gtest_filter=CrashChild.Run";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE quiet =
      CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = quiet;
  PROCESS_INFORMATION info = {};
  if (CreateProcessA(exe, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &info)) {
    process_ = info.hProcess;
    CloseHandle(info.hThread);
    HANDLE either[2] = {ready, process_};
    ready_ = WaitForMultipleObjects(2, either, FALSE, 60000) == WAIT_OBJECT_0;
  }
  SetEnvironmentVariableA("PORTER_CRASH_ROLE", nullptr);
  if (quiet != INVALID_HANDLE_VALUE) CloseHandle(quiet);
  CloseHandle(ready);
  started_ = Clock::now();
}

bool Child::Running() const { return process_ != nullptr; }

bool Child::KillNow() {
  TerminateProcess(process_, kKilled);
  return WaitForEnd() == static_cast<int>(kKilled);
}

int Child::WaitForEnd() {
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process_, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process_, &code)) {
    code = static_cast<DWORD>(-1);
  }
  CloseHandle(process_);
  process_ = nullptr;
  return static_cast<int>(code);
}

TEST(CrashChild, Run) {
  const char* role = std::getenv("PORTER_CRASH_ROLE");
  const char* dir = std::getenv("PORTER_CRASH_DIR");
  const char* event = std::getenv("PORTER_CRASH_EVENT");
  if (!role || !dir || !event) GTEST_SKIP() << "the crash tests' child process; it runs as one";
  porter_test::RemoveProcessDir();
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, event);
  int code = RoleNamed(role).run(dir, [ready] { SetEvent(ready); });
  std::_Exit(code);
}

#else

Child::Child(const char* role, const std::string& dir) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    const ReadySignal ready = [fd = fds[1]] {
      char c = 1;
      (void)!write(fd, &c, 1);
      close(fd);
    };
    _exit(RoleNamed(role).run(dir, ready));
  }
  close(fds[1]);
  char c = 0;
  ready_ = pid_ > 0 && read(fds[0], &c, 1) == 1;
  close(fds[0]);
  started_ = Clock::now();
}

bool Child::Running() const { return pid_ > 0; }

bool Child::KillNow() {
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

int Child::WaitForEnd() {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(fs::u8path(path), ec));
}

// How many names in `dir` begin with `prefix`.
int NamesBeginningWith(const std::string& dir, const char* prefix) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::u8path(dir), ec)) {
    if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
  }
  return n;
}
int StagingFilesIn(const std::string& dir) { return NamesBeginningWith(dir, kStagingPrefix); }

TEST_F(CoreTest, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewUsersFile) {
  const std::string dir = DataDir() + kSep;
  // The new file is written under this name, or one that begins with it.
  auto temps = [this] { return NamesBeginningWith(DataDir(), CUserManager::kUsersTempFile); };
  WriteUserRecords(DataDir(), {{"Smith", 3000}});
  const std::string before = ReadFileBytes(UsersFile());
  WriteUserRecords(DataDir(), {{"Jones", 3001}});
  const std::string after = ReadFileBytes(UsersFile());
  ASSERT_FALSE(before.empty());
  ASSERT_NE(before, after);

  ASSERT_TRUE(WriteFileBytes(OlderUsersFileIn(DataDir()), before));

  std::mt19937 random(KillSeed("saves"));
  std::uniform_int_distribution<long> delay(0, 4000);
  int tempsLeft = 0;
  for (int i = 0; i < kSaveKills; ++i) {
    ASSERT_TRUE(WriteFileBytes(UsersFile(), after));
    Child child("save", DataDir());
    ASSERT_TRUE(child.Ready()) << "iteration " << i;
    const long micros = delay(random);
    ASSERT_TRUE(child.Kill(micros)) << "the saving child ended by itself, iteration " << i;

    const std::string left = ReadFileBytes(UsersFile());
    ASSERT_TRUE(left == before || left == after)
        << "users.dat is neither file after a kill at " << micros << " us, iteration " << i << ": "
        << (Exists(UsersFile()) ? "" : "none, ") << left.size() << " bytes, " << before.size()
        << " or " << after.size() << " expected";
    if (temps() > 0) ++tempsLeft;
    // The next save writes past whatever the killed one left and leaves no temporary file.
    CUserManager next;
    ASSERT_EQ(next.LoadUsers(CStr(dir.c_str())), kUserOk);
    ASSERT_EQ(next.GetUserCount(), left == before ? 1 : 2);
    ASSERT_EQ(next.SaveUsers(), kUserOk) << "iteration " << i;
    EXPECT_EQ(temps(), 0);
    EXPECT_EQ(ReadFileBytes(UsersFile()), left);
  }
  std::printf("saves: %d of %d kills left a new file not yet in place\n", tempsLeft, kSaveKills);
  // Kills that all fell between two saves would have shown nothing.
  EXPECT_GT(tempsLeft, 0);
}

// A user with a large file to queue for the handheld; the copy takes long enough for kills to
// fall all through it.
class QueueCrashTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
    WriteUserRecords(DataDir(), {{"Smith", 3000}});
    fs::create_directories(fs::u8path(DataDir() + kSep + "work"));
    // Sparse but for a head and a tail, so that it is quick to make and a cut copy shows.
    std::ofstream big(fs::u8path(Work("Big.oap")), std::ios::binary);
    big << "head";
    big.seekp(kBigSize - 4);
    big << "tail";
    big.close();
    ASSERT_TRUE(big);
    ASSERT_TRUE(WriteFileBytes(Work("Next.oap"), "next"));
  }

  std::string Work(const char* name) const { return WorkFile(DataDir(), name); }
  std::string UserDir() const { return DataDir() + kSep + "Smith"; }
  std::string InstallDir() const { return UserDir() + kSep + "Install"; }

  // True when the install directory holds nothing but whole files: the big one with its head,
  // tail and size, and the small one.
  ::testing::AssertionResult OnlyWholeFilesWait() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::u8path(InstallDir()), ec)) {
      const std::string name = e.path().filename().string();
      const std::string path = e.path().string();
      if (name == "Next.oap" && ReadFileBytes(path) == "next") continue;
      if (name != "Big.oap") return ::testing::AssertionFailure() << name << " waits";
      if (fs::file_size(e.path(), ec) != static_cast<uintmax_t>(kBigSize)) {
        return ::testing::AssertionFailure() << "a cut Big.oap waits";
      }
      char head[4] = {}, tail[4] = {};
      std::ifstream in(e.path(), std::ios::binary);
      in.read(head, 4);
      in.seekg(kBigSize - 4);
      in.read(tail, 4);
      if (!in || std::string(head, 4) != "head" || std::string(tail, 4) != "tail") {
        return ::testing::AssertionFailure() << "Big.oap waits with other content";
      }
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(QueueCrashTest, AQueuingKilledAtAnyMomentLeavesAWholeFileOrNoneAndTheNextCallClears) {
  // How long a queuing takes here, from the moment the library is attached: the shortest of a
  // few, since the first copy into a fresh directory is the slowest.
  long copyMicros = 0;
  for (int i = 0; i < 3; ++i) {
    Child child("queue", DataDir());
    ASSERT_TRUE(child.Ready());
    long micros = 0;
    ASSERT_EQ(child.Wait(&micros), 0);
    if (i == 0 || micros < copyMicros) copyMicros = micros;
    ASSERT_TRUE(OnlyWholeFilesWait());
    ASSERT_TRUE(Exists(InstallDir() + kSep + "Big.oap"));
    fs::remove(fs::u8path(InstallDir() + kSep + "Big.oap"));
  }

  std::mt19937 random(KillSeed("queue"));
  // Half the kills anywhere in the copy, half about its end, where the file is moved into place.
  std::uniform_int_distribution<long> anywhere(0, copyMicros);
  std::uniform_int_distribution<long> aboutTheEnd(copyMicros * 8 / 10, copyMicros * 12 / 10);
  int stagingLeft = 0, queuedWhole = 0;
  for (int i = 0; i < kQueueKills; ++i) {
    ASSERT_EQ(SuiteRegWriteInt("Tandem Manager", "Install3000", 0), kRegOk);
    Child child("queue", DataDir());
    ASSERT_TRUE(child.Ready()) << "iteration " << i;
    const long micros = i % 2 ? anywhere(random) : aboutTheEnd(random);
    child.Kill(micros);

    ASSERT_TRUE(OnlyWholeFilesWait()) << "after a kill at " << micros << " us, iteration " << i;
    if (StagingFilesIn(UserDir()) > 0) ++stagingLeft;
    if (Exists(InstallDir() + kSep + "Big.oap")) {
      ++queuedWhole;
      // Nor does one wait without its pending bit.
      int32_t mask = 0;
      SuiteRegReadInt("Tandem Manager", "Install3000", &mask, 0);
      EXPECT_EQ(mask & 1, 1) << "after a kill at " << micros << " us, iteration " << i;
    }
    // The next install for the user clears the leftovers of the killed one.
    Attach();
    ASSERT_EQ(TrnInstallFile("Smith", Work("Next.oap").c_str()), 0) << "iteration " << i;
    ProcessDetach();
    ASSERT_TRUE(OnlyWholeFilesWait());
    ASSERT_EQ(StagingFilesIn(UserDir()), 0) << "iteration " << i;
    ASSERT_EQ(StagingFilesIn(InstallDir()), 0);
    std::error_code ec;
    fs::remove(fs::u8path(InstallDir() + kSep + "Big.oap"), ec);
    fs::remove(fs::u8path(InstallDir() + kSep + "Next.oap"), ec);
  }
  std::printf("queue: copy of %ld us; %d kills left a staging file, %d a whole queued file\n",
              copyMicros, stagingLeft, queuedWhole);
  // Kills that all fell before or after the copy would have shown nothing.
  EXPECT_GT(stagingLeft, 0);
}

#if !defined(_WIN32)
// The parent holds the store's write lock, so the child stops at the pending bit and is killed
// there: whatever order the steps take, no file may wait while its bit is not yet written. The
// Windows registry has no lock to hold.
TEST_F(QueueCrashTest, AKillWhileThePendingBitIsWrittenLeavesNoFileWaiting) {
  ASSERT_EQ(SuiteRegWriteInt("Tandem Manager", "Install3000", 0), kRegOk);
  const std::string song = Work("Song.oap");
  ASSERT_TRUE(WriteFileBytes(song, "song"));
  ASSERT_EQ(plat::StoreBeginUpdate(), plat::StoreResult::Ok);
  Child child("song", DataDir());
  ASSERT_TRUE(child.Ready());
  const std::string target = InstallDir() + kSep + "Song.oap";
  auto copied = [&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::u8path(UserDir()), ec)) {
      if (e.path().filename().string().rfind(kStagingPrefix, 0) == 0 &&
          fs::file_size(e.path(), ec) == 4) {
        return true;
      }
    }
    return Exists(target);
  };
  const auto end = Clock::now() + std::chrono::seconds(3);
  while (!copied() && Clock::now() < end) {
  }
  ASSERT_TRUE(copied());
  // Time for the child to pass every step before the store's.
  const auto settle = Clock::now() + std::chrono::milliseconds(200);
  while (Clock::now() < settle) {
  }
  EXPECT_FALSE(Exists(target)) << "the file waits before its pending bit is written";
  ASSERT_TRUE(child.Kill(0)) << "the child did not wait for the store";
  ASSERT_EQ(plat::StoreEndUpdate(false), plat::StoreResult::Ok);

  int32_t mask = -1;
  SuiteRegReadInt("Tandem Manager", "Install3000", &mask, 0);
  EXPECT_EQ(mask, 0);
  Attach();
  ASSERT_EQ(TrnInstallFile("Smith", Work("Next.oap").c_str()), 0);
  EXPECT_EQ(StagingFilesIn(UserDir()), 0);
  EXPECT_FALSE(Exists(target));
}
#endif

TEST_F(CoreTest, AFirstUserKilledAtAnyMomentIsMadeByTheNextRefresh) {
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
  auto request = [] { return SuiteRegWriteString("Setup", "NewUser", "Smith") == kRegOk; };
  auto startAfresh = [&] {
    std::error_code ec;
    fs::remove(fs::u8path(UsersFile()), ec);
    for (const auto& e : fs::directory_iterator(fs::u8path(DataDir()), ec)) {
      if (e.path().filename().string().rfind(CUserManager::kUsersTempFile, 0) == 0) {
        fs::remove(e.path(), ec);
      }
    }
    fs::remove_all(fs::u8path(DataDir() + kSep + "Smith"), ec);
    return request();
  };
  long attachMicros = 0;
  {
    ASSERT_TRUE(request());
    Child child("first", DataDir());
    ASSERT_TRUE(child.Ready());
    ASSERT_EQ(child.Wait(&attachMicros), 0);
  }

  std::mt19937 random(KillSeed("first user"));
  std::uniform_int_distribution<long> delay(0, attachMicros * 12 / 10);
  int madeByTheKilled = 0, killedBeforeTheSave = 0;
  for (int i = 0; i < kFirstUserKills; ++i) {
    ASSERT_TRUE(startAfresh());
    Child child("first", DataDir());
    ASSERT_TRUE(child.Ready());
    const long micros = delay(random);
    const bool landed = child.Kill(micros);
    if (Exists(UsersFile())) {
      ++madeByTheKilled;
    } else if (landed) {
      ++killedBeforeTheSave;
    }

    Attach();
    ASSERT_EQ(Core().RefreshStatus(), 0) << "after a kill at " << micros << " us, iteration " << i;
    EXPECT_EQ(Core().Users().GetUserCount(), 1);
    // The directory a killed attempt made is the user's, not a reason to take another name.
    EXPECT_EQ(DirectoryNameOf("Smith"), "Smith");
    ProcessDetach();
  }
  std::printf("first user: attach of %ld us; %d kills fell before users.dat was saved, %d after\n",
              attachMicros, killedBeforeTheSave, madeByTheKilled);
  // Kills that all fell after the child's work, or before it began, would have shown nothing:
  // some must have left the first user for the next refresh to make.
  EXPECT_GT(killedBeforeTheSave, 0);
}

}  // namespace
