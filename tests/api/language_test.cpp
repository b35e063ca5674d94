// The companion language library: found by full path only, its strings win (already while the
// core is made), a string it lacks stays missing, and without it the library's own strings serve.
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/CStr.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/module.h"
#include "porter.h"
#include "settings/LanguageLibrary.h"
#include "settings/SuiteReg.h"
#include "support/fifo_guard.h"
#include "support/library_copy.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

std::string ExeDir() {
  char dir[261];
  return plat::ExecutableDirectory(dir, sizeof dir) ? dir : "";
}

std::string Companion(const char* variant) {
  std::string sep(1, plat::kPathSeparator);
  return ExeDir() + sep + "testlibs" + sep + variant + sep + kLanguageLibraryName;
}

std::string Load(plat::Module m, unsigned id) {
  char buffer[512];
  int n = plat::ModuleLoadString(m, id, buffer, sizeof buffer);
  return std::string(buffer, static_cast<size_t>(n > 0 ? n : 0));
}

class LanguageTest : public porter_test::PorterTest {
 protected:
  void TearDown() override {
    plat::SetResourceModule(nullptr);
    PorterTest::TearDown();
  }
};

TEST_F(LanguageTest, ACompanionWithAVersionExportServesItsStrings) {
  int32_t version = 0;
  plat::Module own = plat::OwnModule();
  plat::Module m = LoadLanguageLibrary(Companion("full").c_str(), own, &version);
  ASSERT_NE(m, own);
  EXPECT_EQ(version, 7);
  EXPECT_EQ(Load(m, 30077), "TandemPathX");
  EXPECT_EQ(Load(m, 30013), "SetupX");

  plat::SetResourceModule(m);
  CStr text;
  EXPECT_TRUE(text.LoadResourceText(30078));
  EXPECT_STREQ(text.Text(), "TutorialPathX");
  plat::SetResourceModule(nullptr);
  EXPECT_EQ(FreeLanguageLibrary(m, own), 1);
}

TEST_F(LanguageTest, ACompanionWithoutVersionIsUsedAndItsMissingStringsStayMissing) {
  int32_t version = 0;
  plat::Module own = plat::OwnModule();
  plat::Module m = LoadLanguageLibrary(Companion("partial").c_str(), own, &version);
  ASSERT_NE(m, own);
  EXPECT_EQ(version, kDefaultLanguageVersion);

  plat::SetResourceModule(m);
  CStr text("before");
  // No fallback to the library's own "TandemPath" for a single string.
  EXPECT_FALSE(text.LoadResourceText(30077));
  EXPECT_STREQ(text.Text(), "");
  CStr other;
  EXPECT_TRUE(other.LoadResourceText(30078));
  EXPECT_STREQ(other.Text(), "TutorialPathY");
  plat::SetResourceModule(nullptr);
  EXPECT_EQ(FreeLanguageLibrary(m, own), 1);
}

TEST_F(LanguageTest, WithoutACompanionTheOwnStringsServe) {
  plat::Module own = plat::OwnModule();
  int32_t version = 0;
  EXPECT_EQ(LoadLanguageLibrary(nullptr, own, &version), own);
  EXPECT_EQ(version, kDefaultLanguageVersion);
  EXPECT_EQ(LoadLanguageLibrary("", own, nullptr), own);
  EXPECT_EQ(LoadLanguageLibrary(Companion("absent").c_str(), own, &version), own);
  EXPECT_EQ(FreeLanguageLibrary(own, own), 0);

  plat::SetResourceModule(own);
  struct Case {
    unsigned id;
    const char* text;
  } cases[] = {
      {30013, "Setup"}, {30014, "NewUser"}, {30077, "TandemPath"}, {30078, "TutorialPath"}};
  for (const Case& c : cases) {
    CStr text;
    EXPECT_TRUE(text.LoadResourceText(c.id));
    EXPECT_STREQ(text.Text(), c.text);
  }
  CStr none("x");
  EXPECT_FALSE(none.LoadResourceText(12345));
}

TEST_F(LanguageTest, AFileInTheCurrentDirectoryIsNeverLoaded) {
  // The working directory of a test is its private directory, which is not a trusted place.
  std::error_code ec;
  fs::copy_file(fs::u8path(Companion("full")), fs::path(kLanguageLibraryName),
                fs::copy_options::overwrite_existing, ec);
  ASSERT_FALSE(ec) << ec.message();
  plat::Module own = plat::OwnModule();
  char path[261];
  EXPECT_FALSE(FindLanguageLibrary(kLanguageLibraryName, own, path, sizeof path));
  EXPECT_EQ(LoadLanguageLibrary(kLanguageLibraryName, own, nullptr), own);
  fs::remove(fs::path(kLanguageLibraryName), ec);
}

TEST_F(LanguageTest, TrustedPlacesComeInTheirOrder) {
  char places[kLanguageLibraryMaxPlaces][kLanguageLibraryPathSize];
  int n = LanguageLibraryPlaces(plat::OwnModule(), places);
  char own[261];
  ASSERT_TRUE(plat::ModuleDirectory(plat::OwnModule(), own, sizeof own));
#if defined(_WIN32)
  ASSERT_EQ(n, 4);
  EXPECT_EQ(std::string(places[0]), ExeDir());
  EXPECT_STREQ(places[1], own);
  char sys[261], win[261];
  ASSERT_TRUE(plat::SystemDirectory(sys, sizeof sys));
  ASSERT_TRUE(plat::WindowsDirectory(win, sizeof win));
  EXPECT_STREQ(places[2], sys);
  EXPECT_STREQ(places[3], win);
#else
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(places[0], own);
  EXPECT_EQ(std::string(places[1]), ExeDir());
#endif
}

TEST_F(LanguageTest, OwnJapaneseTextsUnderASingleByteCodePageBecomeQuestionMarks) {
  if (plat::CodePage() != 1252) GTEST_SKIP() << "needs code page 1252";
  EXPECT_EQ(Load(plat::OwnModule(), 61237), "???????? (*.*)|*.*");
  EXPECT_EQ(Load(plat::OwnModule(), 61236).substr(0, 20), "Orbis ???? ?????? ??");
}

TEST_F(LanguageTest, OwnJapaneseTextsArriveInTheCodePage) {
  if (plat::CodePage() != 932) GTEST_SKIP() << "needs code page 932";
  // すべてのファイル in code page 932.
  const std::string expected =
      "\x82\xB7\x82\xD7\x82\xC4\x82\xCC\x83\x74\x83\x40\x83\x43\x83\x8B (*.*)|*.*";
  EXPECT_EQ(Load(plat::OwnModule(), 61237), expected);
  std::string apps = Load(plat::OwnModule(), 61235);
  EXPECT_EQ(apps.substr(0, 6), "Orbis ");
  // デ is 0x83 0x66.
  EXPECT_EQ(apps.substr(6, 2), "\x83\x66");
  // A buffer too small for the text is cut between characters, never inside one.
  char buffer[8];
  EXPECT_EQ(plat::ModuleLoadString(plat::OwnModule(), 61237, buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer), expected.substr(0, 6));
}

// What the core reads while it is made (the first user's request, the built-in conduits'
// filters) already comes from the companion: the library start loads it first.
TEST_F(LanguageTest, TheCoreIsMadeWithTheCompanionsTexts) {
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
  ASSERT_EQ(SuiteRegWriteString("SetupX", "NewUserX", "Smith"), kRegOk);
  ASSERT_EQ(SuiteRegWriteString("Setup", "NewUser", "Jones"), kRegOk);
  plat::Module lib = porter_test::LoadLibraryCopy(DataDir() + "/lib", "full");
  ASSERT_NE(lib, nullptr);

  using FilterFn = int32_t(PORTER_CALL*)(char*, int32_t*);
  auto filter = reinterpret_cast<FilterFn>(plat::ModuleSymbol(lib, "TrnGetInstallFileFilter"));
  ASSERT_NE(filter, nullptr);
  char buffer[512] = {};
  int32_t size = sizeof buffer;
  EXPECT_EQ(filter(buffer, &size), 0);
  EXPECT_NE(std::string(buffer).find("Apps (*.oap)|*.oap"), std::string::npos) << buffer;
  EXPECT_EQ(std::string(buffer).find("Orbis"), std::string::npos) << buffer;
  plat::ModuleFree(lib);

  // The request under the companion's names made the first user.
  std::string users = porter_test::ReadFileBytes(DataDir() + plat::kPathSeparator + "users.dat");
  EXPECT_NE(users.find("Smith"), std::string::npos);
  EXPECT_EQ(users.find("Jones"), std::string::npos);
}

#if !defined(_WIN32)
// The system's loader would wait on a FIFO for a writer that never comes.
TEST_F(LanguageTest, AFifoWhereTheCompanionShouldBeIsPassedBy) {
  const std::string path = DataDir() + "/" + kLanguageLibraryName;
  porter_test::FifoGuard fifo(path);
  ASSERT_TRUE(fifo.Made());
  plat::Module own = plat::OwnModule();
  EXPECT_EQ(LoadLanguageLibrary(path.c_str(), own, nullptr), own);
  EXPECT_FALSE(fifo.ReleasedAWaiter()) << "the loader waited in the FIFO";
}
#endif

}  // namespace
