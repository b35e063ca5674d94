// Processes killed at any moment of saving the users, of queuing a large file and of making the
// first user: users.dat is always one whole file, an install directory only ever holds whole
// files, and the next call clears what the killed one left behind.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "api/core_fixture.h"
#include "platform/store.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

using porter_test::CoreTest;
using porter_test::kSep;
using porter_test::ReadFileBytes;
using porter_test::WriteFileBytes;

#if !defined(_WIN32)

const char kStagingPrefix[] = "~porter-copy-";

// The seed of the kill delays: PORTER_CRASH_SEED repeats a run, otherwise a fresh one, printed.
uint32_t KillSeed(const char* test) {
  const char* given = std::getenv("PORTER_CRASH_SEED");
  uint32_t seed = given ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10))
                        : static_cast<uint32_t>(std::random_device{}());
  std::printf("%s: kill delays seeded with PORTER_CRASH_SEED=%u\n", test, seed);
  return seed;
}

using Clock = std::chrono::steady_clock;

// A child process that runs `body` once the parent may kill it; the parent learns that moment
// through a pipe, so every delay counts from the same point of the child's work.
class Child {
 public:
  template <typename Body>
  explicit Child(Body body) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      auto ready = [fd = fds[1]] {
        char c = 1;
        (void)!write(fd, &c, 1);
        close(fd);
      };
      _exit(body(ready));
    }
    close(fds[1]);
    char c = 0;
    ready_ = pid_ > 0 && read(fds[0], &c, 1) == 1;
    close(fds[0]);
    started_ = Clock::now();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) Kill(0);
  }

  bool Ready() const { return ready_; }

  // Kills the child `micros` after it said it was ready; true when the kill fell before the
  // child had ended by itself.
  bool Kill(long micros) {
    const auto at = started_ + std::chrono::microseconds(micros);
    while (Clock::now() < at) {
    }
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // Waits for the child to end by itself; its exit code, or -1. `micros` gets how long it took
  // from its ready signal.
  int Wait(long* micros) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    *micros = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started_).count());
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
  Clock::time_point started_;
};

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

  std::mt19937 random(KillSeed("saves"));
  // The child saves the two lists in turn without end, so that each kill falls inside a save:
  // while the new file is written, flushed or renamed.
  std::uniform_int_distribution<long> delay(0, 4000);
  int tempsLeft = 0;
  for (int i = 0; i < 150; ++i) {
    ASSERT_TRUE(WriteFileBytes(UsersFile(), after));
    Child child([&](auto ready) {
      CUserManager newer, older;
      newer.LoadUsers(CStr(dir.c_str()));
      if (!WriteFileBytes(UsersFile(), before)) return 1;
      older.LoadUsers(CStr(dir.c_str()));
      ready();
      const auto end = Clock::now() + std::chrono::seconds(20);
      while (Clock::now() < end) {
        if (older.SaveUsers() != kUserOk || newer.SaveUsers() != kUserOk) return 2;
      }
      return 0;
    });
    ASSERT_TRUE(child.Ready()) << "iteration " << i;
    const long micros = delay(random);
    ASSERT_TRUE(child.Kill(micros)) << "the saving child ended by itself, iteration " << i;

    const std::string left = ReadFileBytes(UsersFile());
    ASSERT_TRUE(left == before || left == after)
        << "users.dat is neither file after a kill at " << micros << " us, iteration " << i;
    if (temps() > 0) ++tempsLeft;
    // The next save writes past whatever the killed one left and leaves no temporary file.
    CUserManager next;
    ASSERT_EQ(next.LoadUsers(CStr(dir.c_str())), kUserOk);
    ASSERT_EQ(next.GetUserCount(), left == before ? 1 : 2);
    ASSERT_EQ(next.SaveUsers(), kUserOk) << "iteration " << i;
    EXPECT_EQ(temps(), 0);
    EXPECT_EQ(ReadFileBytes(UsersFile()), left);
  }
  std::printf("saves: %d of 150 kills left a new file not yet in place\n", tempsLeft);
  // Kills that all fell between two saves would have shown nothing.
  EXPECT_GT(tempsLeft, 0);
}

// A user with a large file to queue for the handheld; the copy takes long enough for kills to
// fall all through it.
class QueueCrashTest : public CoreTest {
 protected:
  static constexpr long kBigSize = 100L * 1024 * 1024;

  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
    WriteUserRecords(DataDir(), {{"Smith", 3000}});
    fs::create_directories(fs::u8path(DataDir() + kSep + "work"));
    // Sparse but for a head and a tail, so that it is quick to make and a cut copy shows.
    big_ = Work("Big.oap");
    int fd = open(big_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
    ASSERT_EQ(pwrite(fd, "tail", 4, kBigSize - 4), 4);
    ASSERT_EQ(close(fd), 0);
    ASSERT_TRUE(WriteFileBytes(Work("Next.oap"), "next"));
  }

  std::string Work(const char* name) const { return DataDir() + kSep + "work" + kSep + name; }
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
      int fd = open(path.c_str(), O_RDONLY);
      bool whole = fd >= 0 && pread(fd, head, 4, 0) == 4 && pread(fd, tail, 4, kBigSize - 4) == 4;
      if (fd >= 0) close(fd);
      if (!whole || std::string(head, 4) != "head" || std::string(tail, 4) != "tail") {
        return ::testing::AssertionFailure() << "Big.oap waits with other content";
      }
    }
    return ::testing::AssertionSuccess();
  }

  std::string big_;
};

TEST_F(QueueCrashTest, AQueuingKilledAtAnyMomentLeavesAWholeFileOrNoneAndTheNextCallClears) {
  auto queue = [this](auto ready) {
    if (ProcessAttach(plat::OwnModule()) == 0) return 100;
    ready();
    return -TrnInstallFile("Smith", big_.c_str());
  };
  // How long a queuing takes here, from the moment the library is attached: the shortest of a
  // few, since the first copy into a fresh directory is the slowest.
  long copyMicros = 0;
  for (int i = 0; i < 3; ++i) {
    Child child(queue);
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
  int stagingLeft = 0, queuedWhole = 0, withoutBit = 0;
  for (int i = 0; i < 80; ++i) {
    ASSERT_EQ(SuiteRegWriteInt("Tandem Manager", "Install3000", 0), kRegOk);
    Child child(queue);
    ASSERT_TRUE(child.Ready()) << "iteration " << i;
    const long micros = i % 2 ? anywhere(random) : aboutTheEnd(random);
    child.Kill(micros);

    ASSERT_TRUE(OnlyWholeFilesWait()) << "after a kill at " << micros << " us, iteration " << i;
    if (StagingFilesIn(UserDir()) > 0) ++stagingLeft;
    if (Exists(InstallDir() + kSep + "Big.oap")) {
      ++queuedWhole;
      int32_t mask = 0;
      SuiteRegReadInt("Tandem Manager", "Install3000", &mask, 0);
      if ((mask & 1) == 0) ++withoutBit;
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
  std::printf(
      "queue: copy of %ld us; %d kills left a staging file, %d a whole queued file, %d without its "
      "bit\n",
      copyMicros, stagingLeft, queuedWhole, withoutBit);
  // Kills that all fell before or after the copy would have shown nothing.
  EXPECT_GT(stagingLeft, 0);
}

TEST_F(CoreTest, AFirstUserKilledAtAnyMomentIsMadeByTheNextRefresh) {
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
  auto request = [] { return SuiteRegWriteString("Setup", "NewUser", "Smith") == kRegOk; };
  auto makeFirstUser = [](auto ready) {
    ready();
    return ProcessAttach(plat::OwnModule()) != 0 && TheCore()->RefreshStatus() == 0 ? 0 : 1;
  };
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
    Child child(makeFirstUser);
    ASSERT_TRUE(child.Ready());
    ASSERT_EQ(child.Wait(&attachMicros), 0);
  }

  std::mt19937 random(KillSeed("first user"));
  std::uniform_int_distribution<long> delay(0, attachMicros * 12 / 10);
  int madeByTheKilled = 0;
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(startAfresh());
    Child child(makeFirstUser);
    ASSERT_TRUE(child.Ready());
    const long micros = delay(random);
    child.Kill(micros);
    if (Exists(UsersFile())) ++madeByTheKilled;

    Attach();
    ASSERT_EQ(Core().RefreshStatus(), 0) << "after a kill at " << micros << " us, iteration " << i;
    EXPECT_EQ(Core().Users().GetUserCount(), 1);
    // The directory a killed attempt made is the user's, not a reason to take another name.
    EXPECT_EQ(DirectoryNameOf("Smith"), "Smith");
    ProcessDetach();
  }
  std::printf("first user: attach of %ld us; %d kills fell after users.dat was saved\n",
              attachMicros, madeByTheKilled);
}

#else

TEST(Crash, KillsNeedAChildProcess) {
  GTEST_SKIP() << "a kill needs a second process that runs the library; this program makes "
                  "none under Wine, and the steps that must survive a kill are the same there";
}

#endif

}  // namespace
