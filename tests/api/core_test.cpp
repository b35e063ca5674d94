// The core's state refresh: users.dat, the current-directory fallback and the first user made
// from the Setup request, and the lookup that refreshes once.
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "api/core_fixture.h"
#include "platform/fault.h"

namespace fs = std::filesystem;

namespace {

using porter_test::CoreTest;
using porter_test::kSep;

TEST_F(CoreTest, WithoutADataPathTheRefreshAnswersNoDataPath) {
  Attach();
  EXPECT_EQ(Core().RefreshStatus(), kStatusNoDataPath);
  EXPECT_EQ(Core().RefreshState(), kStatusNoDataPath);
}

TEST_F(CoreTest, TheSetupRequestMakesTheFirstUser) {
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", (DataDir() + kSep).c_str()), kRegOk);
  ASSERT_EQ(SuiteRegWriteString("Setup", "NewUser", "Smith"), kRegOk);
  Attach();
  EXPECT_EQ(Core().RefreshStatus(), 0);
  ASSERT_EQ(Core().Users().GetUserCount(), 1);
  CUser* user = nullptr;
  ASSERT_EQ(Core().FindUserWithRetry("Smith", &user), 0);
  EXPECT_GT(user->userId, 255u);
  EXPECT_EQ(plat::FileGetAttributes((DataDir() + kSep + user->directoryName.Text()).c_str()) &
                plat::kAttrDirectory,
            plat::kAttrDirectory);
  EXPECT_FALSE(KeyExists("Setup"));
  EXPECT_NE(plat::FileGetAttributes(UsersFile().c_str()), plat::kAttrInvalid);
  // The next refresh reads the file that was written.
  uint32_t id = user->userId;
  EXPECT_EQ(Core().RefreshState(), 0);
  ASSERT_EQ(Core().FindUserWithRetry("Smith", &user), 0);
  EXPECT_EQ(user->userId, id);
}

TEST_F(CoreTest, WithoutANewUserTheSetupKeyGoesAndTheRefreshAnswersNoUsers) {
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
  ASSERT_EQ(SuiteRegWriteString("Setup", "Other", "x"), kRegOk);
  Attach();
  EXPECT_EQ(Core().RefreshStatus(), kStatusNoUsers);
  EXPECT_FALSE(KeyExists("Setup"));
  EXPECT_EQ(plat::FileGetAttributes(UsersFile().c_str()), plat::kAttrInvalid);
}

TEST_F(CoreTest, AUsersFileThatCannotBeOpenedIsNeverReplaced) {
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
  ASSERT_EQ(SuiteRegWriteString("Setup", "NewUser", "Smith"), kRegOk);
  // A users.dat that exists but is no file cannot be opened.
  fs::create_directory(fs::u8path(UsersFile()));
  Attach();
  EXPECT_EQ(Core().RefreshStatus(), kStatusNoUsers);
  EXPECT_EQ(Core().Users().GetUserCount(), 0);
  // The request stays for a later refresh, and nothing was made or written.
  char name[64];
  uint32_t size = sizeof name;
  EXPECT_EQ(SuiteRegReadString("Setup", "NewUser", name, &size, ""), kRegOk);
  EXPECT_STREQ(name, "Smith");
  size_t entries = 0;
  for (auto& e : fs::directory_iterator(fs::u8path(DataDir()))) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

#if !defined(_WIN32)
// Whatever else stands at the name (a FIFO, a link to nothing) holds no users that could be read,
// but it is there: the first user's save must not replace it, and reading it must not wait.
TEST_F(CoreTest, AUsersFileOfAnotherKindIsNeverReplaced) {
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
  const std::string target = DataDir() + kSep + "elsewhere.dat";
  for (const char* kind : {"fifo", "dangling link"}) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(SuiteRegWriteString("Setup", "NewUser", "Smith"), kRegOk);
    fs::remove(fs::u8path(UsersFile()));
    if (std::string(kind) == "fifo") {
      ASSERT_EQ(mkfifo(UsersFile().c_str(), 0600), 0);
    } else {
      fs::create_symlink(fs::u8path(target), fs::u8path(UsersFile()));
    }
    Attach();
    EXPECT_EQ(Core().RefreshStatus(), kStatusNoUsers);
    EXPECT_EQ(Core().Users().GetUserCount(), 0);
    EXPECT_TRUE(KeyExists("Setup"));
    auto status = fs::symlink_status(fs::u8path(UsersFile()));
    EXPECT_EQ(status.type(),
              std::string(kind) == "fifo" ? fs::file_type::fifo : fs::file_type::symlink);
    EXPECT_FALSE(fs::exists(fs::u8path(target)));
    ProcessDetach();
  }
}
#endif

// A refresh that reads users.dat while memory runs out never counts fewer users than it holds:
// it answers the users or a status, at every allocation it makes.
TEST_F(CoreTest, ARefreshShortOfMemoryNeverCountsTooFewUsers) {
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
  Attach();
  long n = 1, failed = 0;
  for (;; ++n) {
    // Each round starts from a list of one user, read without a fault, so that the load of the
    // five takes new records and texts: a load that reused them all would never fail part way.
    fs::remove(fs::u8path(UsersFile()));
    WriteUsers(DataDir(), {"Smith"});
    ASSERT_EQ(TrnGetUserCount(), 1);
    fs::remove(fs::u8path(UsersFile()));
    WriteUsers(DataDir(), {"Smith", "Jones", "Lee", "Brown", "Wong"});
    plat::fault::FailAllocationAt(n);
    const int32_t count = TrnGetUserCount();
    const bool reached = plat::fault::AllocationCount() >= n;
    plat::fault::FailAllocationAt(0);
    EXPECT_TRUE(count == 5 || count < 0) << "allocation " << n << " answered " << count;
    if (count < 0) ++failed;
    if (!reached) break;
  }
  // Four new users' records and texts are allocations of the load; a walk that met fewer, or
  // failed no refresh, never cut a load short.
  EXPECT_GE(n, 20) << "allocations met";
  EXPECT_GE(failed, 4) << "refreshes that failed";
  EXPECT_EQ(TrnGetUserCount(), 5);
}

// A data directory and a request for the first user Smith, with what an attempt must leave.
class FirstUser : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
  }

  static void Request() { ASSERT_EQ(SuiteRegWriteString("Setup", "NewUser", "Smith"), kRegOk); }

  // An attempt that did not succeed leaves the request, no users.dat (nor its temporary file),
  // here or in the current directory, and no users.
  void ExpectRequestKept() {
    char name[64];
    uint32_t size = sizeof name;
    EXPECT_EQ(SuiteRegReadString("Setup", "NewUser", name, &size, ""), kRegOk);
    EXPECT_STREQ(name, "Smith");
    for (const std::string& dir : {DataDir(), fs::current_path().u8string()}) {
      // A save's temporary file carries a tag of its own after users.dat.tmp.
      EXPECT_EQ(porter_test::NamesStartingWith(dir, "users.dat"), std::vector<std::string>{})
          << dir;
    }
    EXPECT_EQ(Core().Users().GetUserCount(), 0);
  }

  // The request answered by a saved users.dat that holds Smith in `directory`; the request
  // itself gone, unless `requestMayStay` (its removal met the failure: with users.dat standing
  // it is never answered again).
  void ExpectFirstUserMade(const char* directory, bool requestMayStay = false) {
    if (!requestMayStay) {
      EXPECT_FALSE(KeyExists("Setup"));
    }
    CUserManager reader;
    ASSERT_EQ(reader.LoadUsers(CStr(DataDir().c_str())), 0);
    EXPECT_EQ(reader.GetUserCount(), 1);
    CUser* user = nullptr;
    ASSERT_EQ(reader.FindUserByName(CStr("Smith"), &user), 0);
    EXPECT_STREQ(user->directoryName.Text(), directory);
    EXPECT_EQ(Core().Users().GetUserCount(), 1);
  }

  struct Walk {
    long points = 0;    // failure points the refresh met
    long survived = 0;  // of those, the ones it made the user in spite of
  };
  // Refreshes with one failure at each point in turn (arm(n) makes the n-th fail, count() tells
  // how far the refresh came): each attempt fails whole or succeeds whole, and the refresh that
  // meets no failure makes the user. One that made it in spite of its failure is undone, so that
  // the next point meets a fresh attempt.
  Walk RefreshFailingOnceAtEach(void (*arm)(long), long (*count)()) {
    Walk walk;
    for (long n = 1;; ++n) {
      SCOPED_TRACE(n);
      arm(n);
      int32_t status = Core().RefreshState();
      bool reached = count() >= n;
      arm(0);
      if (!reached) {
        EXPECT_EQ(status, 0);
        ExpectFirstUserMade("Smith");
        return walk;
      }
      ++walk.points;
      if (status == 0) {
        ++walk.survived;
        ExpectFirstUserMade("Smith", true);
        EXPECT_TRUE(plat::FileDelete(UsersFile().c_str()));
        Request();
        continue;
      }
      EXPECT_TRUE(status == kStatusNoUsers || status == kStatusNoDataPath) << status;
      EXPECT_EQ(Core().RefreshStatus(), status);
      ExpectRequestKept();
    }
  }
};

// Every write of the save fails once in turn, as on a full disk. The directory an attempt made
// is the one the user gets at last.
TEST_F(FirstUser, ASaveThatFailsKeepsTheRequestForALaterRefresh) {
  Attach();
  Request();
  Walk walk = RefreshFailingOnceAtEach(plat::fault::FailWriteAt, plat::fault::WriteCount);
  EXPECT_GT(walk.points, 0);
  EXPECT_EQ(walk.survived, 0);
  EXPECT_EQ(Core().RefreshStatus(), 0);
}

// Memory fails once at each allocation of the refresh in turn.
TEST_F(FirstUser, OutOfMemoryKeepsTheRequestForALaterRefresh) {
  Attach();
  Request();
  Walk walk = RefreshFailingOnceAtEach(plat::fault::FailAllocationAt, plat::fault::AllocationCount);
  EXPECT_GT(walk.points, 10);
}

// A file where the first user's directory would go only moves the directory on.
TEST_F(FirstUser, AFileInTheWayOfItsDirectoryIsPassedBy) {
  Request();
  ASSERT_TRUE(porter_test::WriteFileBytes(DataDir() + kSep + "Smith", "not a directory"));
  Attach();
  EXPECT_EQ(Core().RefreshStatus(), 0);
  ExpectFirstUserMade("Smith0");
  EXPECT_EQ(porter_test::ReadFileBytes(DataDir() + kSep + "Smith"), "not a directory");
}

TEST_F(CoreTest, UsersComeFromTheCurrentDirectoryWhenTheDataDirectoryIsMissing) {
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", (DataDir() + kSep + "absent").c_str()), kRegOk);
  std::string cwd = fs::current_path().string();
  WriteUsers(cwd, {"Jones"});
  Attach();
  EXPECT_EQ(Core().RefreshStatus(), 0);
  CUser* user = nullptr;
  EXPECT_EQ(Core().FindUserWithRetry("Jones", &user), 0);
  ProcessDetach();
  std::error_code ec;
  fs::remove(fs::path(cwd) / "users.dat", ec);
  fs::remove_all(fs::path(cwd) / "Jones", ec);
}

#if !defined(_WIN32)
// Only POSIX lets a process's current directory vanish under it.
TEST_F(CoreTest, ACurrentDirectoryThatCannotBeReadGivesNoFirstUser) {
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", (DataDir() + kSep + "absent").c_str()), kRegOk);
  ASSERT_EQ(SuiteRegWriteString("Setup", "NewUser", "Smith"), kRegOk);
  fs::path before = fs::current_path();
  fs::path gone = fs::u8path(DataDir()) / "gone";
  fs::create_directory(gone);
  fs::current_path(gone);
  fs::remove(gone);
  Attach();
  EXPECT_EQ(Core().RefreshStatus(), kStatusNoUsers);
  EXPECT_EQ(Core().Users().GetUserCount(), 0);
  fs::current_path(before);
  // Nothing was looked for or made in the root of the file system, and the request stays.
  EXPECT_TRUE(KeyExists("Setup"));
  EXPECT_FALSE(fs::exists("/Smith"));
}
#endif

TEST_F(CoreTest, ALookupRefreshesOnceOnAMiss) {
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
  WriteUsers(DataDir(), {"Smith"});
  Attach();
  ASSERT_EQ(Core().RefreshStatus(), 0);
  CUser* user = nullptr;
  EXPECT_EQ(Core().FindUserWithRetry("Lee", &user), kStatusNoSuchUser);
  EXPECT_EQ(user, nullptr);
  // Another program adds a user: the miss refreshes and finds it.
  WriteUsers(DataDir(), {"Smith", "Lee"});
  EXPECT_EQ(Core().FindUserWithRetry("Lee", &user), 0);
  ASSERT_NE(user, nullptr);
  EXPECT_STREQ(user->userName.Text(), "Lee");
  EXPECT_EQ(Core().FindUserWithRetry("lee", &user), kStatusNoSuchUser);
}

}  // namespace
