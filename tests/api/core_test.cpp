// The core's state refresh: users.dat, the current-directory fallback and the first user made
// from the Setup request, and the lookup that refreshes once.
#include <filesystem>
#include <string>

#include "api/core_fixture.h"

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
