// The built library end to end: loaded from a copy of its file, as a program of the suite loads
// it, and called through its export table (by ordinal on Windows, by name on Linux).
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/module.h"
#include "porter.h"
#include "settings/LanguageLibrary.h"
#include "settings/SuiteReg.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
const char kLibraryFile[] = "PORTER.dll";
#else
const char kLibraryFile[] = "libporter.so";
#endif

using GetPathFn = int32_t(PORTER_CALL*)(uint32_t, char*, int16_t*);
using SetPathFn = int32_t(PORTER_CALL*)(uint32_t, const char*);
using VersionFn = int32_t(PORTER_CALL*)(int32_t*, int32_t*);

struct Export {
  unsigned ordinal;
  const char* name;
};
const Export kExports[] = {{101, "TrnGetUserCount"},
                           {102, "TrnGetUser"},
                           {103, "TrnInstallFile"},
                           {104, "TrnGetFileCount"},
                           {105, "TrnGetFileName"},
                           {106, "TrnRemoveInstallFile"},
                           {108, "TrnGetPath"},
                           {109, "TrnSetPath"},
                           {110, "TrnGetFileInfo"},
                           {111, "TrnGetInstallFileFilter"},
                           {112, "TrnGetFileTypesCount"},
                           {113, "TrnGetFileTypeExtension"},
                           {114, "TrnGetInstallFileFilterForUser"},
                           {115, "TrnInstallFileToDest"},
                           {116, "OrbSlotGetFileCount"},
                           {117, "OrbSlotGetFileInfo"},
                           {118, "OrbSlotInstallFile"},
                           {119, "OrbSlotRemoveInstallFile"},
                           {120, "OrbSlotMoveInstallFile"},
                           {121, "OrbMoveInstallFileToSlot"},
                           {122, "OrbMoveInstallFileToHandheld"},
                           {200, "TrnGetInstallConduitCount"},
                           {201, "TrnGetInstallConduitInfo"},
                           {202, "TrnIsInstallMaskSet"},
                           {203, "TrnResetInstallMask"},
                           {204, "TrnGetInstallCreatorInfo"},
                           {205, "TrnSetInstallRegistry"},
                           {206, "TrnGetRegistryPath"},
                           {300, "TrnGetUserDirectory"},
                           {301, "TrnIsUserProfile"},
                           {310, "OrbGetUserNameFromID"},
                           {311, "OrbGetUserIDFromName"},
                           {312, "OrbGetLibVersion"}};
constexpr int kExportCount = sizeof kExports / sizeof kExports[0];

const Export& ByName(const char* name) {
  for (const Export& e : kExports) {
    if (std::string(e.name) == name) return e;
  }
  return kExports[0];
}

std::string ExeDir() {
  char dir[261];
  return plat::ExecutableDirectory(dir, sizeof dir) ? dir : "";
}

class ExportsTest : public porter_test::PorterTest {
 protected:
  void TearDown() override {
    if (lib_) plat::ModuleFree(lib_);
    PorterTest::TearDown();
  }

  // Copies the library, and the named test companion beside it when given, into a private
  // folder and loads it from there.
  void LoadCopy(const char* companion) {
    fs::path dir = fs::u8path(DataDir()) / "lib";
    fs::create_directories(dir);
    fs::path exe = fs::u8path(ExeDir());
    fs::copy_file(exe / kLibraryFile, dir / kLibraryFile);
    if (companion) {
      fs::copy_file(exe / "testlibs" / companion / kLanguageLibraryName,
                    dir / kLanguageLibraryName);
    }
    lib_ = plat::ModuleLoad((dir / kLibraryFile).string().c_str());
    ASSERT_NE(lib_, nullptr);
  }

  void* Find(const Export& e) {
#if defined(_WIN32)
    return plat::ModuleSymbolByOrdinal(lib_, e.ordinal);
#else
    return plat::ModuleSymbol(lib_, e.name);
#endif
  }

  SetPathFn SetPath() { return reinterpret_cast<SetPathFn>(Find(ByName("TrnSetPath"))); }
  GetPathFn GetPath() { return reinterpret_cast<GetPathFn>(Find(ByName("TrnGetPath"))); }

  plat::Module lib_ = nullptr;
};

TEST_F(ExportsTest, TheExportTableHoldsExactlyThePublishedExports) {
  LoadCopy(nullptr);
  for (const Export& e : kExports) {
    EXPECT_NE(plat::ModuleSymbol(lib_, e.name), nullptr) << e.name;
#if defined(_WIN32)
    EXPECT_EQ(plat::ModuleSymbolByOrdinal(lib_, e.ordinal), plat::ModuleSymbol(lib_, e.name))
        << e.ordinal;
#endif
  }
#if defined(_WIN32)
  int found = 0;
  for (unsigned ordinal = 1; ordinal <= 400; ++ordinal) {
    if (plat::ModuleSymbolByOrdinal(lib_, ordinal)) ++found;
  }
  EXPECT_EQ(found, kExportCount);
  EXPECT_EQ(plat::ModuleSymbolByOrdinal(lib_, 107), nullptr);
  EXPECT_EQ(plat::ModuleSymbol(lib_, "TrnGetPath@12"), nullptr);
  EXPECT_EQ(plat::ModuleSymbol(lib_, "DllMain@12"), nullptr);
#else
  EXPECT_EQ(plat::ModuleSymbol(lib_, "ProcessAttach"), nullptr);
  EXPECT_EQ(plat::ModuleSymbol(lib_, "_Z13ProcessAttachPv"), nullptr);
  EXPECT_EQ(plat::ModuleSymbol(lib_, "SuiteRegReadString"), nullptr);
#endif
}

TEST_F(ExportsTest, VersionAndPathsThroughTheExportTable) {
  LoadCopy(nullptr);
  auto version = reinterpret_cast<VersionFn>(Find(ByName("OrbGetLibVersion")));
  ASSERT_NE(version, nullptr);
  int32_t major = 0, minor = -1;
  EXPECT_EQ(version(&major, &minor), 0);
  EXPECT_EQ(major, 4);
  EXPECT_EQ(minor, 0);

  ASSERT_NE(SetPath(), nullptr);
  ASSERT_NE(GetPath(), nullptr);
  char buffer[64];
  int16_t size = sizeof buffer;
  EXPECT_EQ(GetPath()(1, buffer, &size), kStatusPathNotSet);
  EXPECT_EQ(SetPath()(1, "C:\\Desk\\"), 0);
  EXPECT_EQ(GetPath()(1, buffer, &size), 8);
  EXPECT_STREQ(buffer, "C:\\Desk\\");
  size = 8;
  EXPECT_EQ(GetPath()(1, buffer, &size), kStatusBufferTooSmall);
  EXPECT_EQ(size, 9);
  EXPECT_EQ(GetPath()(4, buffer, &size), kStatusBadPathKind);
  EXPECT_EQ(SetPath()(1, nullptr), kStatusNoPath);
}

TEST_F(ExportsTest, TheBuiltinConduitsThroughTheExportTable) {
  using CountFn = int32_t(PORTER_CALL*)();
  using InfoFn = int32_t(PORTER_CALL*)(int32_t, ConduitInfo*, uint32_t*);
  using PathFn = int32_t(PORTER_CALL*)(int32_t, char*, int32_t*);
  LoadCopy(nullptr);
  auto count = reinterpret_cast<CountFn>(Find(ByName("TrnGetInstallConduitCount")));
  auto info = reinterpret_cast<InfoFn>(Find(ByName("TrnGetInstallConduitInfo")));
  auto path = reinterpret_cast<PathFn>(Find(ByName("TrnGetRegistryPath")));
  auto types = reinterpret_cast<CountFn>(Find(ByName("TrnGetFileTypesCount")));
  ASSERT_TRUE(count && info && path && types);
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(types(), 5);
  ConduitInfo record;
  uint32_t size = sizeof record;
  EXPECT_EQ(info(2, &record, &size), 840);
  EXPECT_STREQ(record.directory, "SlotPut");
  EXPECT_EQ(record.creatorId, 2u);
  char buffer[128];
  int32_t capacity = sizeof buffer;
  EXPECT_EQ(path(1, buffer, &capacity), 61);
  EXPECT_STREQ(buffer, "Software\\Norvale\\Tern Desktop\\Tandem Manager\\InstallConduit2");
}

TEST_F(ExportsTest, ACompanionBesideTheLibraryRenamesTheRegistryEntries) {
  LoadCopy("full");
  ASSERT_NE(SetPath(), nullptr);
  EXPECT_EQ(SetPath()(2, "T:\\"), 0);
  char buffer[64];
  uint32_t size = sizeof buffer;
  EXPECT_EQ(SuiteRegReadString("Core", "TandemPathX", buffer, &size, ""), kRegOk);
  EXPECT_STREQ(buffer, "T:\\");
  size = sizeof buffer;
  EXPECT_EQ(SuiteRegReadString("Core", "TandemPath", buffer, &size, "none"), kRegOk);
  EXPECT_STREQ(buffer, "none");
}

TEST_F(ExportsTest, ACompanionLackingAStringLeavesThatPathUnnamed) {
  LoadCopy("partial");
  ASSERT_NE(SetPath(), nullptr);
  // 30077 is missing from this companion, so kind 2 has no value name to write or read.
  EXPECT_EQ(SetPath()(2, "T:\\"), 0);
  char buffer[64];
  int16_t size = sizeof buffer;
  EXPECT_EQ(GetPath()(2, buffer, &size), kStatusPathNotSet);
  EXPECT_EQ(SetPath()(3, "U:\\"), 0);
  uint32_t rsize = sizeof buffer;
  EXPECT_EQ(SuiteRegReadString("Core", "TutorialPathY", buffer, &rsize, ""), kRegOk);
  EXPECT_STREQ(buffer, "U:\\");
}

TEST_F(ExportsTest, ACompanionInTheCurrentDirectoryIsIgnored) {
  std::error_code ec;
  fs::copy_file(fs::u8path(ExeDir()) / "testlibs" / "full" / kLanguageLibraryName,
                fs::current_path() / kLanguageLibraryName, fs::copy_options::overwrite_existing,
                ec);
  ASSERT_FALSE(ec) << ec.message();
  LoadCopy(nullptr);
  EXPECT_EQ(SetPath()(2, "T:\\"), 0);
  char buffer[64];
  uint32_t size = sizeof buffer;
  EXPECT_EQ(SuiteRegReadString("Core", "TandemPath", buffer, &size, ""), kRegOk);
  EXPECT_STREQ(buffer, "T:\\");
  plat::ModuleFree(lib_);
  lib_ = nullptr;
  fs::remove(fs::current_path() / kLanguageLibraryName, ec);
}

}  // namespace
