// The core's state refresh (users.dat, the current-directory fallback and the first user made
// from the Setup request) and the conduit, filter and mask exports over it.
#include <cstring>
#include <filesystem>
#include <string>

#include "api/CInstallCore.h"
#include "api/Frame.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "porter.h"
#include "settings/SuiteReg.h"
#include "support/test_env.h"
#include "users/CUserManager.h"

namespace fs = std::filesystem;

namespace {

const std::string kSep(1, plat::kPathSeparator);

class CoreTest : public porter_test::PorterTest {
 protected:
  void TearDown() override {
    while (AttachCount() > 0) ProcessDetach();
    PorterTest::TearDown();
  }

  void Attach() { ProcessAttach(plat::OwnModule()); }
  CInstallCore& Core() { return *TheCore(); }

  std::string UsersFile() const { return DataDir() + kSep + "users.dat"; }

  static bool KeyExists(const char* key) {
    char name[300];
    uint32_t size = sizeof name;
    int r = SuiteRegEnumValue(key, 0, name, &size);
    return r == kRegOk || r == kRegNoSuchItem;
  }

  // Writes users.dat in `dir` with the given names, as another program of the suite would.
  static void WriteUsers(const std::string& dir, std::initializer_list<const char*> names) {
    CUserManager other;
    other.LoadUsers(CStr((dir + kSep).c_str()));
    for (const char* n : names) {
      CUser* u = plat::New<CUser>();
      u->userName = n;
      ASSERT_EQ(other.AddUser(u), 0);
    }
    ASSERT_EQ(other.SaveUsers(), 0);
  }
};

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

// The conduit exports over the built-in conduits and one user, Smith.
class ConduitExportsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
    ASSERT_EQ(SuiteRegWriteString("Setup", "NewUser", "Smith"), kRegOk);
    Attach();
    CUser* user = nullptr;
    ASSERT_EQ(Core().FindUserWithRetry("Smith", &user), 0);
    smithId_ = user->userId;
    for (unsigned id : {61235u, 61236u, 61237u}) {
      CStr part;
      ASSERT_TRUE(part.LoadResourceText(id));
      filters_[id - 61235] = part.Text();
    }
  }
  std::string MaskName() const { return "Install" + std::to_string(smithId_); }

  uint32_t smithId_ = 0;
  std::string filters_[3];
};

TEST_F(ConduitExportsTest, TheFilterUnderRuleB) {
  std::string expected = filters_[0] + "|" + filters_[1] + "|" + filters_[2] + "||";
  char buffer[1024];
  int32_t size = sizeof buffer;
  EXPECT_EQ(TrnGetInstallFileFilter(buffer, &size), 0);
  EXPECT_EQ(size, static_cast<int32_t>(expected.size()));
  EXPECT_EQ(std::string(buffer), expected);

  std::memset(buffer, 'x', sizeof buffer);
  size = 0;
  EXPECT_EQ(TrnGetInstallFileFilter(buffer, &size), kStatusBufferTooSmall);
  EXPECT_EQ(size, static_cast<int32_t>(expected.size() + 1));
  EXPECT_EQ(buffer[0], 'x');
  size = 1;
  EXPECT_EQ(TrnGetInstallFileFilter(buffer, &size), kStatusBufferTooSmall);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], 'x');
  size = static_cast<int32_t>(expected.size());
  EXPECT_EQ(TrnGetInstallFileFilter(nullptr, &size), kStatusBufferTooSmall);
  size = sizeof buffer;
  EXPECT_EQ(TrnGetInstallFileFilter(nullptr, &size), kStatusNoOutput);
  EXPECT_EQ(TrnGetInstallFileFilter(buffer, nullptr), kStatusNoOutput);
}

TEST_F(ConduitExportsTest, AUserWithoutSlotsIsNotOfferedTheCardConduit) {
  char buffer[1024];
  int32_t size = sizeof buffer;
  EXPECT_EQ(TrnGetInstallFileFilterForUser("Nobody", buffer, &size), kStatusNoSuchUser);
  EXPECT_EQ(TrnGetInstallFileFilterForUser("Smith", buffer, &size), 0);
  EXPECT_EQ(std::string(buffer), filters_[0] + "|" + filters_[1] + "||");
  // The card conduit's only pattern is every file, so the file types are the same.
  EXPECT_EQ(TrnGetFileTypesCount(), 5);
}

TEST_F(ConduitExportsTest, FileTypesUnderRuleC) {
  EXPECT_EQ(TrnGetFileTypesCount(), 5);
  struct Case {
    int32_t index;
    const char* type;
  } cases[] = {{0, "*.oap"}, {1, "*.odb"}, {2, "*.oqa"}, {3, "*.onc"}, {4, "*.scp"}};
  for (const Case& c : cases) {
    char buffer[16];
    int32_t size = sizeof buffer;
    EXPECT_EQ(TrnGetFileTypeExtension(c.index, buffer, &size), 0);
    EXPECT_STREQ(buffer, c.type);
    EXPECT_EQ(size, 5);
  }
  char buffer[16];
  int32_t size = sizeof buffer;
  EXPECT_EQ(TrnGetFileTypeExtension(5, buffer, &size), kStatusNoSuchEntry);
  EXPECT_EQ(TrnGetFileTypeExtension(-1, buffer, &size), kStatusNoSuchEntry);
  size = 5;
  EXPECT_EQ(TrnGetFileTypeExtension(0, buffer, &size), kStatusBufferTooSmall);
  EXPECT_EQ(size, 5);
  size = 6;
  EXPECT_EQ(TrnGetFileTypeExtension(0, buffer, &size), 0);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(TrnGetFileTypeExtension(0, buffer, nullptr), kStatusNoOutput);
  size = 6;
  EXPECT_EQ(TrnGetFileTypeExtension(0, nullptr, &size), kStatusNoOutput);
  EXPECT_EQ(size, 6);
}

TEST_F(ConduitExportsTest, ConduitAndCreatorRecordsUnderRuleE) {
  EXPECT_EQ(TrnGetInstallConduitCount(), 3);
  ConduitInfo info;
  std::memset(&info, 0xCC, sizeof info);
  uint32_t size = sizeof info;
  EXPECT_EQ(TrnGetInstallConduitInfo(0, &info, &size), 840);
  EXPECT_EQ(size, 840u);
  EXPECT_STREQ(info.directory, "Install");
  EXPECT_EQ(info.mask, 1u);
  EXPECT_STREQ(info.module, "qfiles.dll");
  EXPECT_EQ(info.creatorId, 0u);
  EXPECT_STREQ(info.name, "Install");
  EXPECT_EQ(std::string(info.filter), filters_[0]);
  // Bytes after a text's terminator are left as they were.
  EXPECT_EQ(static_cast<unsigned char>(info.directory[8]), 0xCCu);

  size = 839;
  EXPECT_EQ(TrnGetInstallConduitInfo(0, &info, &size), kStatusBufferTooSmall);
  EXPECT_EQ(size, 840u);
  size = 100;
  EXPECT_EQ(TrnGetInstallConduitInfo(9, &info, &size), kStatusBufferTooSmall);
  EXPECT_EQ(size, 840u);
  EXPECT_EQ(TrnGetInstallConduitInfo(3, &info, &size), kStatusNoSuchEntry);
  EXPECT_EQ(TrnGetInstallConduitInfo(-1, &info, &size), kStatusNoSuchEntry);
  EXPECT_EQ(TrnGetInstallConduitInfo(0, nullptr, &size), kStatusNoOutput);
  EXPECT_EQ(TrnGetInstallConduitInfo(0, &info, nullptr), kStatusNoOutput);

  EXPECT_EQ(TrnGetInstallCreatorInfo(2, &info, &size), 840);
  EXPECT_STREQ(info.directory, "SlotPut");
  EXPECT_EQ(info.mask, 4u);
  EXPECT_STREQ(info.module, "slotput.dll");
  EXPECT_STREQ(info.name, "Expansion Card Install");
  EXPECT_EQ(TrnGetInstallCreatorInfo(0, &info, &size), 840);
  EXPECT_STREQ(info.directory, "Install");
  EXPECT_EQ(TrnGetInstallCreatorInfo(7, &info, &size), kStatusNoSuchCreator);
  size = 10;
  EXPECT_EQ(TrnGetInstallCreatorInfo(7, &info, &size), kStatusBufferTooSmall);
}

TEST_F(ConduitExportsTest, RegistryPathsUnderRuleD) {
  const std::string expected = "Software\\Norvale\\Tern Desktop\\Tandem Manager\\InstallConduit";
  for (int32_t index = 0; index < 3; ++index) {
    char buffer[128];
    int32_t size = sizeof buffer;
    std::string path = expected + std::to_string(index + 1);
    EXPECT_EQ(TrnGetRegistryPath(index, buffer, &size), static_cast<int32_t>(path.size() + 1));
    EXPECT_EQ(size, static_cast<int32_t>(sizeof buffer));
    EXPECT_EQ(std::string(buffer), path);
  }
  char buffer[16];
  int32_t size = sizeof buffer;
  EXPECT_EQ(TrnGetRegistryPath(0, buffer, &size), kStatusBufferTooSmall);
  EXPECT_EQ(size, static_cast<int32_t>(expected.size() + 2));
  EXPECT_EQ(TrnGetRegistryPath(3, buffer, &size), kStatusNoSuchEntry);
  EXPECT_EQ(TrnGetRegistryPath(0, buffer, nullptr), kStatusNoOutput);
}

TEST_F(ConduitExportsTest, TheBuiltinConduitsAreWrittenToTheStore) {
  EXPECT_EQ(TrnSetInstallRegistry(), 0);
  for (const char* key : {"Tandem Manager\\InstallConduit1", "Tandem Manager\\InstallConduit2",
                          "Tandem Manager\\InstallConduit3"}) {
    int32_t mask = 0;
    EXPECT_EQ(SuiteRegReadInt(key, "Mask", &mask, 0), kRegOk) << key;
    EXPECT_NE(mask, 0);
  }
  // The list in memory stays as it was built.
  EXPECT_EQ(TrnGetInstallConduitCount(), 3);
}

TEST_F(ConduitExportsTest, MasksAreReadAndClearedForAUser) {
  EXPECT_EQ(TrnIsInstallMaskSet(nullptr, 1), kStatusNoUserName);
  EXPECT_EQ(TrnResetInstallMask(nullptr, 1), kStatusNoUserName);
  EXPECT_EQ(TrnIsInstallMaskSet("Nobody", 1), kStatusNoSuchUser);
  EXPECT_EQ(TrnResetInstallMask("Nobody", 1), kStatusNoSuchUser);

  ASSERT_EQ(SuiteRegWriteInt("Tandem Manager", MaskName().c_str(), 1), kRegOk);
  EXPECT_EQ(TrnIsInstallMaskSet("Smith", 1), 1);
  EXPECT_EQ(TrnIsInstallMaskSet("Smith", 6), 0);
  EXPECT_EQ(TrnResetInstallMask("Smith", 2), 0);
  EXPECT_EQ(TrnIsInstallMaskSet("Smith", 0xFF), 1);  // a clear bit stays clear
  EXPECT_EQ(TrnResetInstallMask("Smith", 1), 0);
  EXPECT_EQ(TrnIsInstallMaskSet("Smith", 1), 0);
  int32_t v = -1;
  EXPECT_EQ(SuiteRegReadInt("Tandem Manager", MaskName().c_str(), &v, -1), kRegOk);
  EXPECT_EQ(v, -1);  // the value is gone

  ASSERT_EQ(
      SuiteRegWriteInt("Tandem Manager", MaskName().c_str(), static_cast<int32_t>(0x80000004u)),
      kRegOk);
  EXPECT_EQ(TrnIsInstallMaskSet("Smith", 0x80000000u), static_cast<int32_t>(0x80000000u));
  EXPECT_EQ(TrnIsInstallMaskSet("Smith", 0x7FFFFFFFu), 4);
}

}  // namespace
