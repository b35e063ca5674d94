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
// Each test copies the library into its own data directory, loads that copy and casts looked-up
// addresses to typed function pointers before calling them. The fixture keeps the module handle
// that the lookups share, so LoadCopy has to come before the first Find. Settings and companion
// files that should shape the loaded library are put in place before the load. The table kExports
// serves both as the list the export table is checked against and as the map from a name to its
// ordinal. Some tests read the settings store with the test program's own functions to see what
// the loaded copy wrote there.
const char kLibraryFile[] = "PORTER.dll";
#else
const char kLibraryFile[] = "libporter.so";
#endif

using GetPathFn = int32_t(PORTER_CALL*)(uint32_t, char*, int16_t*);
using SetPathFn = int32_t(PORTER_CALL*)(uint32_t, const char*);
using VersionFn = int32_t(PORTER_CALL*)(int32_t*, int32_t*);

// The ordinal is used on Windows alone; the name is looked up on both platforms.
struct Export {
  unsigned ordinal;
  const char* name;
};
// A new export needs a row here, or the count over the ordinals on Windows no longer agrees.
// Ordinal 107 has no row, and the first test checks that nothing answers to it.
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
// Taken from the array, so it follows the rows: 33 of them now.
constexpr int kExportCount = sizeof kExports / sizeof kExports[0];

// Compares text, not pointers. The name has to stand in kExports, since any other name gives the
// first row, TrnGetUserCount.
const Export& ByName(const char* name) {
  for (const Export& e : kExports) {
    if (std::string(e.name) == name) return e;
  }
  return kExports[0];
}

// Gives an empty string when the directory cannot be found, so the buffer is not read unless it
// was filled.
std::string ExeDir() {
  char dir[261];
  return plat::ExecutableDirectory(dir, sizeof dir) ? dir : "";
}

class ExportsTest : public porter_test::PorterTest {
 protected:
  // The module goes first: Windows does not delete the file of a loaded library, so whatever
  // clears the data directory has to come later. A test that frees the library itself must set
  // lib_ back to null, or it would be freed twice here.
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
    // Without an overwrite option copy_file throws when the target exists, so LoadCopy can be
    // called once in a test.
    fs::copy_file(exe / kLibraryFile, dir / kLibraryFile);
    // The companion has to lie there before the load. With null the folder holds the library
    // alone, and the built-in names apply.
    if (companion) {
      fs::copy_file(exe / "testlibs" / companion / kLanguageLibraryName,
                    dir / kLanguageLibraryName);
    }
    // Loading by the path of the copy keeps another library of the same name on the search path
    // from being taken.
    lib_ = plat::ModuleLoad((dir / kLibraryFile).string().c_str());
    // A failed ASSERT leaves this function, not the test that called it, which is why the tests
    // check the looked-up pointers again.
    ASSERT_NE(lib_, nullptr);
  }

  // On Windows the other tests go by ordinal, so they rely on the first test to show that an
  // ordinal and its name lead to the same address.
  void* Find(const Export& e) {
#if defined(_WIN32)
    return plat::ModuleSymbolByOrdinal(lib_, e.ordinal);
#else
    return plat::ModuleSymbol(lib_, e.name);
#endif
  }

  // The lookup is made anew at each use: in SetPath()(1, path) the first parentheses fetch the
  // pointer and the second call it. An absent export gives null, hence the assertions before the
  // calls.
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
  // The highest listed ordinal is 312, so the scan runs well past it. All listed ordinals were
  // found above, so a count of 33 means that no unlisted one answers up to 400.
  for (unsigned ordinal = 1; ordinal <= 400; ++ordinal) {
    if (plat::ModuleSymbolByOrdinal(lib_, ordinal)) ++found;
  }
  EXPECT_EQ(found, kExportCount);
  EXPECT_EQ(plat::ModuleSymbolByOrdinal(lib_, 107), nullptr);
  // The 32-bit stdcall convention decorates a name with the bytes of its parameters: three of 4
  // bytes make @12. Callers ask for the bare name, so the decorated one must not be exported.
  EXPECT_EQ(plat::ModuleSymbol(lib_, "TrnGetPath@12"), nullptr);
  EXPECT_EQ(plat::ModuleSymbol(lib_, "DllMain@12"), nullptr);
#else
  // ELF libraries export symbols by default, so internal functions have to be hidden explicitly.
  // Both the plain name and the C++ mangled one are tried, in which 13 is the length of
  // ProcessAttach.
  EXPECT_EQ(plat::ModuleSymbol(lib_, "ProcessAttach"), nullptr);
  EXPECT_EQ(plat::ModuleSymbol(lib_, "_Z13ProcessAttachPv"), nullptr);
  EXPECT_EQ(plat::ModuleSymbol(lib_, "SuiteRegReadString"), nullptr);
#endif
}

TEST_F(ExportsTest, VersionAndPathsThroughTheExportTable) {
  LoadCopy(nullptr);
  auto version = reinterpret_cast<VersionFn>(Find(ByName("OrbGetLibVersion")));
  ASSERT_NE(version, nullptr);
  // The starting values differ from the expected 4 and 0, so an output left unwritten shows.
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
  // Eight bytes hold the characters but not the terminating zero, so the call refuses and puts the
  // needed 9 into size.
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
  // The index counts from zero, so 2 is the last of the three conduits.
  EXPECT_EQ(info(2, &record, &size), 840);
  EXPECT_STREQ(record.directory, "SlotPut");
  EXPECT_EQ(record.creatorId, 2u);
  char buffer[128];
  int32_t capacity = sizeof buffer;
  // This length includes the terminating zero, unlike that of TrnGetPath: the path has 60
  // characters. Index 1 leads to InstallConduit2, as the keys count from one.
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
  // The call may have changed size, so the full capacity is given again.
  size = sizeof buffer;
  // Reading an absent value succeeds and gives the default, so "none" proves that nothing was
  // written under the built-in name.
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
  // The write above answered 0 although it stored nothing, so it takes this read to show that the
  // path is unset.
  EXPECT_EQ(GetPath()(2, buffer, &size), kStatusPathNotSet);
  // Kind 3 still gets its name from the companion, which shows that the companion was loaded and
  // that one absent string does not spoil the others.
  EXPECT_EQ(SetPath()(3, "U:\\"), 0);
  uint32_t rsize = sizeof buffer;
  EXPECT_EQ(SuiteRegReadString("Core", "TutorialPathY", buffer, &rsize, ""), kRegOk);
  EXPECT_STREQ(buffer, "U:\\");
}

TEST_F(ExportsTest, ACompanionInTheCurrentDirectoryIsIgnored) {
  std::error_code ec;
  // Overwriting copes with a file that a broken run left in the current directory.
  fs::copy_file(fs::u8path(ExeDir()) / "testlibs" / "full" / kLanguageLibraryName,
                fs::current_path() / kLanguageLibraryName, fs::copy_options::overwrite_existing,
                ec);
  ASSERT_FALSE(ec) << ec.message();
  LoadCopy(nullptr);
  EXPECT_EQ(SetPath()(2, "T:\\"), 0);
  char buffer[64];
  uint32_t size = sizeof buffer;
  EXPECT_EQ(SuiteRegReadString("Core", "TandemPath", buffer, &size, ""), kRegOk);
  // The value lies under the built-in name; the companion's names would have put it under
  // TandemPathX.
  EXPECT_STREQ(buffer, "T:\\");
  // Freed before the file is removed, because Windows would refuse to delete a companion that the
  // library had loaded.
  plat::ModuleFree(lib_);
  lib_ = nullptr;
  fs::remove(fs::current_path() / kLanguageLibraryName, ec);
}

// Every export not driven above, through the table: the users, the queue, the remaining
// conduit and mask exports and the slot exports, over a desktop whose first user the loaded
// library makes itself.
TEST_F(ExportsTest, TheUserQueueAndSlotExportsThroughTheExportTable) {
  const std::string sep(1, plat::kPathSeparator);
  const std::string desk = DataDir() + sep + "desk";
  fs::create_directories(fs::u8path(desk));
  // Both settings have to be stored before the load, as the library makes its first user from
  // them.
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", desk.c_str()), kRegOk);
  ASSERT_EQ(SuiteRegWriteString("Setup", "NewUser", "Smith"), kRegOk);
  LoadCopy(nullptr);
  // Each name gets the export's own signature.
#define PORTER_EXPORT(name) reinterpret_cast<decltype(&::name)>(Find(ByName(#name)))
  // The macro takes just the type from the declaration, so the call goes to the loaded copy even
  // if the test program has a function of the same name linked in.
  auto getUserCount = PORTER_EXPORT(TrnGetUserCount);
  auto getUser = PORTER_EXPORT(TrnGetUser);
  auto idFromName = PORTER_EXPORT(OrbGetUserIDFromName);
  auto nameFromId = PORTER_EXPORT(OrbGetUserNameFromID);
  auto isProfile = PORTER_EXPORT(TrnIsUserProfile);
  auto userDirectory = PORTER_EXPORT(TrnGetUserDirectory);
  auto install = PORTER_EXPORT(TrnInstallFile);
  auto installToDest = PORTER_EXPORT(TrnInstallFileToDest);
  auto fileCount = PORTER_EXPORT(TrnGetFileCount);
  auto fileName = PORTER_EXPORT(TrnGetFileName);
  auto fileInfo = PORTER_EXPORT(TrnGetFileInfo);
  auto removeFile = PORTER_EXPORT(TrnRemoveInstallFile);
  auto maskSet = PORTER_EXPORT(TrnIsInstallMaskSet);
  auto resetMask = PORTER_EXPORT(TrnResetInstallMask);
  auto filter = PORTER_EXPORT(TrnGetInstallFileFilter);
  auto userFilter = PORTER_EXPORT(TrnGetInstallFileFilterForUser);
  auto typeExtension = PORTER_EXPORT(TrnGetFileTypeExtension);
  auto creatorInfo = PORTER_EXPORT(TrnGetInstallCreatorInfo);
  auto setRegistry = PORTER_EXPORT(TrnSetInstallRegistry);
  auto slotCount = PORTER_EXPORT(OrbSlotGetFileCount);
  auto slotInfo = PORTER_EXPORT(OrbSlotGetFileInfo);
  auto slotInstall = PORTER_EXPORT(OrbSlotInstallFile);
  auto slotRemove = PORTER_EXPORT(OrbSlotRemoveInstallFile);
  auto slotMove = PORTER_EXPORT(OrbSlotMoveInstallFile);
  auto toSlot = PORTER_EXPORT(OrbMoveInstallFileToSlot);
  auto toHandheld = PORTER_EXPORT(OrbMoveInstallFileToHandheld);
#undef PORTER_EXPORT
  ASSERT_TRUE(getUserCount && getUser && idFromName && nameFromId && isProfile && userDirectory &&
              install && installToDest && fileCount && fileName && fileInfo && removeFile &&
              maskSet && resetMask && filter && userFilter && typeExtension && creatorInfo &&
              setRegistry && slotCount && slotInfo && slotInstall && slotRemove && slotMove &&
              toSlot && toHandheld);

  // The users.
  EXPECT_EQ(getUserCount(), 1);
  char name[32];
  int16_t nameSize = sizeof name;
  EXPECT_EQ(getUser(0, name, &nameSize), 5);
  EXPECT_STREQ(name, "Smith");
  uint32_t id = 0;
  ASSERT_EQ(idFromName("Smith", &id), 0);
  EXPECT_GT(id, 255u);
  nameSize = sizeof name;
  EXPECT_EQ(nameFromId(id, name, &nameSize), 5);
  EXPECT_EQ(isProfile("Smith"), 0);
  char dir[512];
  int32_t dirSize = sizeof dir;
  ASSERT_GT(userDirectory("Smith", dir, &dirSize), 0);
  const std::string user = dir;
  // Searching backwards from position 0 can match at the start alone, which makes this a prefix
  // test. The added separator keeps a sibling such as desk2 from passing.
  EXPECT_EQ(user.rfind(desk + sep, 0), 0u) << user;
  EXPECT_TRUE(fs::is_directory(fs::u8path(user)));

  // The queue.
  const std::string game = DataDir() + sep + "Game.oap";
  const std::string song = DataDir() + sep + "Song.mp3";
  ASSERT_TRUE(porter_test::WriteFileBytes(game, "game"));
  ASSERT_TRUE(porter_test::WriteFileBytes(song, "song"));
  EXPECT_EQ(install("Smith", game.c_str()), 0);
  EXPECT_EQ(installToDest("Smith", song.c_str(), "1"), 0);
  EXPECT_EQ(
      porter_test::ReadFileBytes(user + sep + "SlotPut" + sep + "SlotPut1" + sep + "Song.mp3"),
      "song");
  EXPECT_EQ(fileCount("Smith", "*.oap"), 1);
  nameSize = sizeof name;
  EXPECT_EQ(fileName("Smith", 0, "*.oap", name, &nameSize), 8);
  EXPECT_STREQ(name, "Game.oap");
  uint32_t size = 0;
  nameSize = sizeof name;
  EXPECT_EQ(fileInfo("Smith", 0, "*.oap", name, &nameSize, &size), 8);
  EXPECT_EQ(size, 4u);
  // Game.oap set bit 1 and Song.mp3 bit 4, so asking for the low eight bits gives 5.
  EXPECT_EQ(maskSet("Smith", 0xFF), 1 | 4);

  // The remaining conduit exports.
  char text[1024];
  int32_t textSize = sizeof text;
  EXPECT_EQ(filter(text, &textSize), 0);
  EXPECT_NE(std::string(text).find("*.*"), std::string::npos);
  textSize = sizeof text;
  EXPECT_EQ(userFilter("Smith", text, &textSize), 0);
  // Smith's handheld has no slots yet, so the card conduit is not offered to him.
  EXPECT_EQ(std::string(text).find("*.*"), std::string::npos);
  textSize = sizeof text;
  EXPECT_EQ(typeExtension(0, text, &textSize), 0);
  EXPECT_STREQ(text, "*.oap");
  ConduitInfo record;
  uint32_t recordSize = sizeof record;
  EXPECT_EQ(creatorInfo(2, &record, &recordSize), 840);
  EXPECT_STREQ(record.directory, "SlotPut");

  // The slots: two cards, as the synchronisation would describe them in sync.ini.
  ASSERT_TRUE(porter_test::WriteFileBytes(user + sep + "sync.ini",
                                          "[ExpansionSlots]\r\nNumberOfSlots=2\r\n"
                                          "[Slot1]\r\nInstallDirName=CardA\r\n"
                                          "[Slot2]\r\nInstallDirName=CardB\r\n"));
  // InstallDirName names the card folder below SlotPut. Before sync.ini existed, destination "1"
  // led to SlotPut1; from here on slot 1 is CardA.
  const std::string cardA = user + sep + "SlotPut" + sep + "CardA";
  const std::string cardB = user + sep + "SlotPut" + sep + "CardB";
  EXPECT_EQ(slotInstall(id, 1, song.c_str()), 0);
  EXPECT_EQ(porter_test::ReadFileBytes(cardA + sep + "Song.mp3"), "song");
  uint32_t count = 0;
  EXPECT_EQ(slotCount(id, 1, &count), 0);
  EXPECT_EQ(count, 1u);
  int32_t slotNameSize = sizeof name;
  EXPECT_EQ(slotInfo(id, 1, 0, name, &slotNameSize, &size), 8);
  EXPECT_STREQ(name, "Song.mp3");
  // Game.oap makes a round trip, from Install to CardA, to CardB and back to Install. Each move
  // needs the one before it to have worked.
  EXPECT_EQ(toSlot(id, "Game.oap", 1), 0);
  EXPECT_EQ(porter_test::ReadFileBytes(cardA + sep + "Game.oap"), "game");
  EXPECT_EQ(slotMove(id, 1, "Game.oap", 2), 0);
  EXPECT_EQ(porter_test::ReadFileBytes(cardB + sep + "Game.oap"), "game");
  EXPECT_EQ(toHandheld(id, 2, "Game.oap"), 0);
  EXPECT_EQ(porter_test::ReadFileBytes(user + sep + "Install" + sep + "Game.oap"), "game");
  EXPECT_EQ(slotRemove(id, 1, "Song.mp3"), 0);
  EXPECT_FALSE(fs::exists(fs::u8path(cardA + sep + "Song.mp3")));

  EXPECT_EQ(removeFile("Smith", "Game.oap"), 0);
  EXPECT_EQ(fileCount("Smith", "*.oap"), 0);
  EXPECT_EQ(resetMask("Smith", 1), 0);
  EXPECT_EQ(maskSet("Smith", 1), 0);
  EXPECT_EQ(setRegistry(), 0);
  EXPECT_TRUE(fs::is_directory(fs::u8path(user)));
  int32_t number = 0;
  // TrnSetInstallRegistry has written the built-in conduits to the store, so the third one, index
  // 2 above, is now found under InstallConduit3.
  EXPECT_EQ(SuiteRegReadInt("Tandem Manager\\InstallConduit3", "CreatorID", &number, 0), kRegOk);
  EXPECT_EQ(number, 2);
}

}  // namespace
