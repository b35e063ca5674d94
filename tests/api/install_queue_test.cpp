// The install queue exports: files queued into a user's install directories with their pending
// bits, counted, listed and removed, and what they do with names, patterns and sources that
// reach elsewhere or fail halfway.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/core_fixture.h"
#include "platform/fault.h"
#include "platform/store.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

using porter_test::CoreTest;
using porter_test::kSep;
using porter_test::ReadFileBytes;
using porter_test::WriteFileBytes;

// Files go in through the install exports, and the tests compare the returned status with the tree
// on disk and with the user's pending mask in the settings store. The fixture stores the data path
// and two users before it attaches, because the exports answer from the core made at that point.
// Other files are written straight into the directories, to stand for what other programs leave
// there. The fault switches outlast a single call, so a test that turns one on turns it off again.
// The last two tests use the plain CoreTest and build their own surroundings.
const char kStagingPrefix[] = "~porter-copy-";

// One user, Smith, over the built-in conduits (Install takes *.oap with bit 1, TCP *.onc with
// bit 2, SlotPut every other file with bit 4), and a work folder of source files.
class InstallQueueTest : public CoreTest {
 protected:
  // The order matters: without a stored data path the refresh status would be kStatusNoDataPath,
  // and every export would answer that instead of doing its work. Jones exists so that a test can
  // see that Smith's installs leave other users alone.
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
    WriteUserRecords(DataDir(), {{"Smith", 3000}, {"Jones", 3001}});
    Attach();
    ASSERT_EQ(Core().RefreshStatus(), 0);
    work_ = DataDir() + kSep + "work";
    fs::create_directories(fs::u8path(work_));
  }

  std::string Work(const std::string& name) const { return work_ + kSep + name; }
  std::string UserDir() { return DataDir() + kSep + DirectoryNameOf("Smith"); }
  // The relative part may hold separators of its own, such as Install, a separator and Game.oap.
  std::string Queued(const std::string& relative) { return UserDir() + kSep + relative; }

  // Uses EXPECT because a function that returns a value cannot contain an ASSERT. An existing
  // source of that name gets the new bytes.
  std::string Source(const std::string& name, const std::string& bytes) {
    std::string path = Work(name);
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    return path;
  }

  // Each user's pending bits are one integer named Install and the user's id. An absent value
  // reads as 0, so 0 means either no bits or no value yet.
  static int32_t Mask(uint32_t id = 3000) {
    int32_t mask = 0;
    SuiteRegReadInt("Tandem Manager", ("Install" + std::to_string(id)).c_str(), &mask, 0);
    return mask;
  }
  // Always Smith's mask; tests use it to separate what a call does to the bits from what it does
  // to the files.
  static void SetMask(int32_t mask) {
    ASSERT_EQ(SuiteRegWriteInt("Tandem Manager", "Install3000", mask), kRegOk);
  }

  static bool Exists(const std::string& path) {
    std::error_code ec;
    // Looks at the entry itself without following links, so a link that leads nowhere still counts
    // as existing.
    return fs::exists(fs::symlink_status(fs::u8path(path), ec));
  }
  // The names in a directory, sorted.
  static std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code a directory that is not there gives an empty list rather than an
    // exception, so an empty result alone does not prove that the directory exists.
    for (auto& e : fs::directory_iterator(fs::u8path(dir), ec)) {
      names.push_back(e.path().filename().u8string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The plain files below a directory.
  static std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    // Filters the full tree, so directories that an install made but left empty do not count.
    for (const std::string& name : Tree(dir)) {
      if (fs::is_regular_file(fs::u8path(dir) / fs::u8path(name))) names.push_back(name);
    }
    return names;
  }
  // Every entry below a directory, as paths relative to it.
  static std::vector<std::string> Tree(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // The iterator does not descend into linked directories by default, so a link that loops back
    // cannot make it run forever.
    for (auto& e : fs::recursive_directory_iterator(fs::u8path(dir), ec)) {
      names.push_back(fs::relative(e.path(), fs::u8path(dir)).u8string());
    }
    // Directory order is unspecified, so the names are sorted before they are compared with fixed
    // lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  // A negative status comes back in angle brackets, for example "<-507>", so that one string
  // comparison covers both a name and a failure.
  std::string Name(uint32_t index, const char* pattern) {
    char buffer[300];
    int16_t size = sizeof buffer;
    int32_t r = TrnGetFileName("Smith", index, pattern, buffer, &size);
    return r >= 0 ? std::string(buffer) : "<" + std::to_string(r) + ">";
  }

  std::string work_;
};

TEST_F(InstallQueueTest, AFileWaitsInItsConduitsDirectoryWithItsBitSet) {
  // The rows cover an extension in other letter case, a name without an extension, which falls to
  // the wildcard conduit, and a file of no bytes.
  struct Case {
    const char* name;
    const char* directory;
    int32_t bit;
  } cases[] = {{"Game.oap", "Install", 1},
               {"Net.ONC", "TCP", 2},
               {"Song.mp3", "SlotPut", 4},
               {"README", "SlotPut", 4},
               {"empty.odb", "Install", 1}};
  // Grows with the rows as 1, 3, 7, 7, 7: a bit that is already set stays set, and no install
  // clears another conduit's bit.
  int32_t expected = 0;
  for (const Case& c : cases) {
    std::string bytes =
        std::strcmp(c.name, "empty.odb") == 0 ? "" : std::string("data of ") + c.name;
    std::string source = Source(c.name, bytes);
    // The copy keeps the source's time; a read-only source gives a copy that the
    // synchronisation can delete once installed.
    fs::path onDisk = fs::u8path(source);
    // A thousand hours back, so that a copy stamped with the current time cannot match by chance.
    // The time is changed before the read-only attribute is set, since a read-only file may refuse
    // it.
    fs::last_write_time(onDisk, fs::last_write_time(onDisk) - std::chrono::hours(1000));
    ASSERT_TRUE(plat::FileSetAttributes(source.c_str(), plat::kAttrReadOnly));
    EXPECT_EQ(TrnInstallFile("Smith", source.c_str()), 0) << c.name;
    std::string queued = Queued(std::string(c.directory) + kSep + c.name);
    EXPECT_EQ(ReadFileBytes(queued), bytes) << c.name;
    EXPECT_EQ(plat::FileGetAttributes(queued.c_str()) & plat::kAttrReadOnly, 0u) << c.name;
    EXPECT_EQ(fs::last_write_time(fs::u8path(queued)), fs::last_write_time(fs::u8path(source)));
    expected |= c.bit;
    EXPECT_EQ(Mask(), expected) << c.name;
  }
  // Nothing else is left in the user's directory, and the other user's mask is untouched.
  std::vector<std::string> expectedEntries = {"Install", "SlotPut", "TCP"};
  // A temporary file left beside the conduit directories would show up in this list.
  EXPECT_EQ(Entries(UserDir()), expectedEntries);
  EXPECT_EQ(Mask(3001), 0);
}

TEST_F(InstallQueueTest, AWaitingFileIsNeverReplaced) {
  std::string source = Source("Game.oap", "new");
  ASSERT_EQ(TrnInstallFile("Smith", source.c_str()), 0);
  std::string queued = Queued("Install" + kSep + "Game.oap");
  // The waiting file gets bytes unlike the source's and the mask is cleared, so both a replaced
  // file and a bit set by the refused install would be noticed.
  ASSERT_TRUE(WriteFileBytes(queued, "waiting"));
  SetMask(0);
  EXPECT_EQ(TrnInstallFile("Smith", source.c_str()), kStatusAlreadyQueued);
  // The target is tested before the source.
  fs::remove(fs::u8path(source));
  EXPECT_EQ(TrnInstallFile("Smith", source.c_str()), kStatusAlreadyQueued);
  EXPECT_EQ(ReadFileBytes(queued), "waiting");
  EXPECT_EQ(Mask(), 0);
  std::vector<std::string> entries = {"Install"};
  EXPECT_EQ(Entries(UserDir()), entries);
}

TEST_F(InstallQueueTest, SourcesThatAreNoFile) {
  // A directory whose extension matches a conduit, so that the name alone does not decide.
  fs::create_directories(fs::u8path(Work("Folder.oap")));
  struct Case {
    std::string source;
    int32_t status;
  } cases[] = {
      {Work("Missing.oap"), kStatusSourceMissing},
      {Work("Folder.oap"), kStatusSourceMissing},
      {work_ + kSep, kStatusSourceMissing},
      {work_ + kSep + ".", kStatusSourceMissing},
      {work_ + kSep + "..", kStatusSourceMissing},
      {work_ + kSep + "...", kStatusSourceMissing},
      {"", kStatusSourceMissing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrnInstallFile("Smith", c.source.c_str()), c.status) << c.source;
  }
  // Directories may have been made on the way; what counts is that no file was.
  EXPECT_TRUE(Files(UserDir()).empty());
  EXPECT_EQ(Mask(), 0);

  // The source Work("a") does not exist either, so these answers show that the user is checked
  // before the source.
  EXPECT_EQ(TrnInstallFile(nullptr, Work("a").c_str()), kStatusNoUserName);
  EXPECT_EQ(TrnInstallFile("Nobody", Work("a").c_str()), kStatusNoSuchUser);
  // User names are compared with their letter case, unlike the file names in the queue.
  EXPECT_EQ(TrnInstallFile("smith", Work("a").c_str()), kStatusNoSuchUser);
  EXPECT_EQ(TrnInstallFile("Smith", nullptr), kStatusNoFilePath);
  EXPECT_EQ(TrnInstallFileToDest("Smith", nullptr, "1"), kStatusNoFilePath);
}

TEST_F(InstallQueueTest, ADirectoryInTheTargetsPlaceStaysAsItWas) {
  std::string source = Source("Game.oap", "new");
  std::string target = Queued("Install" + kSep + "Game.oap");
  fs::create_directories(fs::u8path(target));
  // Unlike a waiting file, a directory under the target's name is reported as a failed copy.
  EXPECT_EQ(TrnInstallFile("Smith", source.c_str()), kStatusCopyFailed);
  EXPECT_TRUE(fs::is_directory(fs::u8path(target)));
  EXPECT_TRUE(Entries(target).empty());
  std::vector<std::string> entries = {"Install"};
  // The bytes that were to be copied must not stay behind as a temporary file in the user's
  // directory.
  EXPECT_EQ(Entries(UserDir()), entries);
  EXPECT_EQ(Mask(), 0);
}

#if !defined(_WIN32)
// Pipes and links can only be made from the POSIX side. Whatever the file layer takes them for,
// none is read from, written through or replaced, and nothing is queued in their place.
TEST_F(InstallQueueTest, PipesAndLinksInTheWay) {
  const std::string stream = Work("Stream.oap");
  // Opening a pipe for reading blocks until someone writes to it, so an install that tried to read
  // this one would hang the test.
  ASSERT_EQ(mkfifo(stream.c_str(), 0600), 0);
  EXPECT_LT(TrnInstallFile("Smith", stream.c_str()), 0);
  EXPECT_FALSE(Exists(Queued("Install" + kSep + "Stream.oap")));

  const std::string outside = DataDir() + kSep + "outside";
  ASSERT_TRUE(WriteFileBytes(outside, "outside"));
  fs::create_directories(fs::u8path(Queued("Install")));
  ASSERT_EQ(mkfifo(Queued("Install" + kSep + "Pipe.oap").c_str(), 0600), 0);
  fs::create_symlink(outside, Queued("Install" + kSep + "Link.oap"));
  fs::create_symlink(DataDir() + kSep + "nowhere", Queued("Install" + kSep + "Dangling.oap"));
  for (const char* name : {"Pipe.oap", "Link.oap", "Dangling.oap"}) {
    // The exact status depends on what stands in the way, so just the failure is required here.
    EXPECT_LT(TrnInstallFile("Smith", Source(name, "new").c_str()), 0) << name;
  }
  // A link to an existing file counts as a waiting file, so its target keeps its bytes.
  EXPECT_EQ(TrnInstallFile("Smith", Source("Link.oap", "new").c_str()), kStatusAlreadyQueued);
  EXPECT_TRUE(fs::is_fifo(fs::u8path(Queued("Install" + kSep + "Pipe.oap"))));
  EXPECT_TRUE(fs::is_symlink(fs::u8path(Queued("Install" + kSep + "Dangling.oap"))));
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(Exists(DataDir() + kSep + "nowhere"));
  EXPECT_EQ(ReadFileBytes(outside), "outside");
  std::vector<std::string> entries = {"Install"};
  EXPECT_EQ(Entries(UserDir()), entries);
  EXPECT_EQ(Mask(), 0);
  // Removing a waiting link removes the link, not what it leads to.
  EXPECT_EQ(TrnRemoveInstallFile("Smith", "Link.oap"), 0);
  EXPECT_EQ(ReadFileBytes(outside), "outside");
}
#endif

TEST_F(InstallQueueTest, ADestinationIsOneCardDirectory) {
  std::string source = Source("Game.oap", "card");
  // The destination is appended to the card conduit's directory name, so "1" gives SlotPut1 below
  // SlotPut.
  EXPECT_EQ(TrnInstallFileToDest("Smith", source.c_str(), "1"), 0);
  EXPECT_EQ(ReadFileBytes(Queued("SlotPut" + kSep + "SlotPut1" + kSep + "Game.oap")), "card");
  // The bit is that of the conduit taking the file's type, whatever the destination.
  EXPECT_EQ(Mask(), 1);
  // An empty destination is still a destination and gives SlotPut below SlotPut. Null means none,
  // and the file goes to its own conduit's directory as with TrnInstallFile.
  EXPECT_EQ(TrnInstallFileToDest("Smith", source.c_str(), ""), 0);
  EXPECT_EQ(ReadFileBytes(Queued("SlotPut" + kSep + "SlotPut" + kSep + "Game.oap")), "card");
  EXPECT_EQ(TrnInstallFileToDest("Smith", source.c_str(), nullptr), 0);
  EXPECT_EQ(ReadFileBytes(Queued("Install" + kSep + "Game.oap")), "card");

  // The whole data directory is recorded, so that a refused destination which still made a folder,
  // inside or above the user's directory, would be seen.
  std::vector<std::string> before = Tree(DataDir());
  // Both kinds of slash and the colon are refused on every platform, as the destination has to be
  // one plain directory name.
  for (const char* destination : {"1\\x", "1/x", "..\\..\\..", "../x", "C:", "1:2", "\\", "/"}) {
    EXPECT_EQ(TrnInstallFileToDest("Smith", source.c_str(), destination), kStatusNoInstallDir)
        << destination;
  }
  EXPECT_EQ(Tree(DataDir()), before);
}

TEST_F(InstallQueueTest, ATrailByteOf0x5CIsNoSeparator) {
  porter_test::CodePage932 cp;
  if (!cp.Active()) GTEST_SKIP() << "code page 932 is not available";
  // "\x83\x5C" is one character in code page 932 (the katakana "so"), whose trail byte is 0x5C.
  const std::string so = "\x83\x5C";
  const std::string soUtf8 = "\xE3\x82\xBD";
  // The disk holds the name in UTF-8, while the exports take and return it in the active code
  // page.
  ASSERT_TRUE(WriteFileBytes(work_ + kSep + soUtf8 + ".oap", "so"));
  std::string source = work_ + kSep + so + ".oap";
  // Cutting the path at its last 0x5C byte would split the character and leave ".oap" as the name.
  // The path has to be read character by character.
  EXPECT_EQ(TrnInstallFile("Smith", source.c_str()), 0);
  EXPECT_EQ(ReadFileBytes(Queued("Install" + kSep + soUtf8 + ".oap")), "so");
  // The same byte inside a destination must not be taken for a backslash and refused.
  EXPECT_EQ(TrnInstallFileToDest("Smith", source.c_str(), so.c_str()), 0);
  EXPECT_EQ(ReadFileBytes(Queued("SlotPut" + kSep + "SlotPut" + soUtf8 + kSep + soUtf8 + ".oap")),
            "so");
  EXPECT_EQ(Name(0, "*.oap"), so + ".oap");
  // Here the first 0x5C is a real separator and the second is a trail byte, so both readings are
  // needed in one path.
  EXPECT_EQ(TrnRemoveInstallFile("Smith", ("elsewhere\\" + so + ".oap").c_str()), 0);
  EXPECT_FALSE(Exists(Queued("Install" + kSep + soUtf8 + ".oap")));
}

TEST_F(InstallQueueTest, ALongNameIsKeptWhole) {
  // A waiting file named by the first 255 bytes of a longer name is not the file asked for.
  const std::string cut(255, 'n');
  fs::create_directories(fs::u8path(Queued("SlotPut")));
  // Many file systems limit one name to 255 bytes, and some setups allow less, in which case the
  // test has nothing to work with.
  if (!WriteFileBytes(Queued("SlotPut" + kSep + cut), "cut")) {
    GTEST_SKIP() << "the file system takes no name of 255 bytes here";
  }
  const std::string whole = Work(std::string(300, 'n'));
  // If the 300 letters were cut to 255 they would equal the waiting name: the install would answer
  // kStatusAlreadyQueued, and the removal below would delete a file nobody named.
  EXPECT_EQ(TrnInstallFile("Smith", whole.c_str()), kStatusSourceMissing);
  EXPECT_EQ(TrnRemoveInstallFile("Smith", whole.c_str()), kStatusDeleteFailed);
  EXPECT_EQ(ReadFileBytes(Queued("SlotPut" + kSep + cut)), "cut");
}

TEST_F(InstallQueueTest, RemovalTakesTheNameOfThePath) {
  std::string source = Source("Game.oap", "x");
  ASSERT_EQ(TrnInstallFile("Smith", source.c_str()), 0);
  ASSERT_EQ(TrnInstallFile("Smith", Source("Other.oap", "y").c_str()), 0);
  // The path need not exist. What follows the last separator is taken as the name and looked for
  // in the install directory.
  EXPECT_EQ(TrnRemoveInstallFile("Smith", "D:\\Elsewhere\\Game.oap"), 0);
  EXPECT_FALSE(Exists(Queued("Install" + kSep + "Game.oap")));
  EXPECT_EQ(TrnRemoveInstallFile("Smith", "D:\\Elsewhere\\Game.oap"), kStatusDeleteFailed);
  // A removal leaves the mask as it was.
  EXPECT_EQ(Mask(), 1);

  // Names that, joined to the install directory, name it or its parent delete nothing.
  fs::create_directories(fs::u8path(Queued("Install" + kSep + "Sub.oap")));
  // The name left after the last separator or colon is empty or made of dots and spaces. Windows
  // drops trailing dots and spaces, so such a name could end up as the directory itself.
  for (const char* path : {"", "x\\", "x/", ".", "..", "x\\..", "x/...", ". .", "C:", "C:.."}) {
    EXPECT_EQ(TrnRemoveInstallFile("Smith", path), kStatusDeleteFailed) << path;
  }
  // A directory is not removed, even when its name matches a conduit.
  EXPECT_EQ(TrnRemoveInstallFile("Smith", "Sub.oap"), kStatusDeleteFailed);
  std::vector<std::string> entries = {"Other.oap", "Sub.oap"};
  EXPECT_EQ(Entries(Queued("Install")), entries);
  // File names are matched without regard to letter case, on Linux too.
  EXPECT_EQ(TrnRemoveInstallFile("Smith", "other.OAP"), 0);

  EXPECT_EQ(TrnRemoveInstallFile(nullptr, "a"), kStatusNoUserName);
  EXPECT_EQ(TrnRemoveInstallFile("Nobody", "a"), kStatusNoSuchUser);
  EXPECT_EQ(TrnRemoveInstallFile("Smith", nullptr), kStatusNoFilePath);
}

TEST_F(InstallQueueTest, CountingAndListingWalkTheMatchingTree) {
  for (const char* name : {"A.oap", "Z.oap", "B.odb"}) {
    ASSERT_EQ(TrnInstallFile("Smith", Source(name, name).c_str()), 0);
  }
  // A subdirectory whose name matches the pattern is searched where it stands in the listing;
  // one that does not match is not.
  const std::string install = Queued("Install");
  fs::create_directories(fs::u8path(install + kSep + "Extra.oap"));
  fs::create_directories(fs::u8path(install + kSep + "Extra"));
  ASSERT_TRUE(WriteFileBytes(install + kSep + "Extra.oap" + kSep + "Inner.oap", "inner"));
  ASSERT_TRUE(WriteFileBytes(install + kSep + "Extra.oap" + kSep + "notes.txt", "no"));
  ASSERT_TRUE(WriteFileBytes(install + kSep + "Extra" + kSep + "Hidden.oap", "no"));

  // The three are A.oap, Z.oap and Inner.oap. notes.txt does not match, and Hidden.oap lies in a
  // directory that does not match.
  EXPECT_EQ(TrnGetFileCount("Smith", "*.oap"), 3);
  EXPECT_EQ(TrnGetFileCount("Smith", "*.odb"), 1);
  EXPECT_EQ(Name(0, "*.oap"), "A.oap");
  // Inner.oap comes second because its directory, Extra.oap, sorts between A.oap and Z.oap.
  EXPECT_EQ(Name(1, "*.oap"), "Inner.oap");
  EXPECT_EQ(Name(2, "*.oap"), "Z.oap");
  EXPECT_EQ(Name(3, "*.oap"), "<-507>");
  // The largest index would be -1 if it were taken as signed; it has to count as past the end.
  EXPECT_EQ(Name(0xFFFFFFFFu, "*.oap"), "<-507>");

  // While the conduit's bit is clear the files are not counted, but they are still listed.
  SetMask(4);
  EXPECT_EQ(TrnGetFileCount("Smith", "*.oap"), 0);
  EXPECT_EQ(Name(2, "*.oap"), "Z.oap");

  EXPECT_EQ(TrnGetFileCount(nullptr, "*.oap"), kStatusNoUserName);
  EXPECT_EQ(TrnGetFileCount("Nobody", "*.oap"), kStatusNoSuchUser);
}

// Each count and each listing by index answers for the directories as they stand, whatever
// another program changed since the last call: files added, grown, renamed or removed, in the
// install directory or in a matching subdirectory. Each call comes after the change, so that what
// an earlier call kept would answer if anything trusted it wrongly.
TEST_F(InstallQueueTest, EachAnswerSeesWhatOthersChangedSinceTheLastCall) {
  const std::string install = Queued("Install"), extra = install + kSep + "Extra.oap";
  fs::create_directories(fs::u8path(extra));
  auto put = [](const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(WriteFileBytes(path, bytes)) << path;
  };
  auto at = [&](const char* name) { return install + kSep + name; };
  put(at("A.oap"), "a");
  put(at("C.oap"), "cc");
  put(extra + kSep + "Inner.oap", "iii");
  SetMask(-1);
  using Files = std::vector<std::pair<std::string, uint32_t>>;
  struct Step {
    const char* change;
    std::function<void()> make;
    Files files;  // name and size, in the order of the listing
  } steps[] = {
      {"nothing", [] {}, {{"A.oap", 1}, {"C.oap", 2}, {"Inner.oap", 3}}},
      {"a file added",
       [&] { put(at("B.oap"), "bbbb"); },
       {{"A.oap", 1}, {"B.oap", 4}, {"C.oap", 2}, {"Inner.oap", 3}}},
      {"a file grown",
       [&] { put(at("C.oap"), "ccccc"); },
       {{"A.oap", 1}, {"B.oap", 4}, {"C.oap", 5}, {"Inner.oap", 3}}},
      {"a file renamed",
       [&] { fs::rename(fs::u8path(at("A.oap")), fs::u8path(at("F.oap"))); },
       {{"B.oap", 4}, {"C.oap", 5}, {"Inner.oap", 3}, {"F.oap", 1}}},
      {"a file removed",
       [&] { fs::remove(fs::u8path(at("B.oap"))); },
       {{"C.oap", 5}, {"Inner.oap", 3}, {"F.oap", 1}}},
      {"a file added below",
       [&] { put(extra + kSep + "Deep.oap", "dd"); },
       {{"C.oap", 5}, {"Deep.oap", 2}, {"Inner.oap", 3}, {"F.oap", 1}}},
      {"a file shrunk below",
       [&] { put(extra + kSep + "Deep.oap", ""); },
       {{"C.oap", 5}, {"Deep.oap", 0}, {"Inner.oap", 3}, {"F.oap", 1}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    // Past the file system's clock tick of the last change, so that this one leaves other times.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    step.make();
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(TrnGetFileCount("Smith", "*.oap"), static_cast<int32_t>(step.files.size()));
      Files listed;
      for (uint32_t i = 0; i <= step.files.size(); ++i) {
        char buffer[64];
        int16_t size = sizeof buffer;
        uint32_t bytes = 77;
        const int32_t r = TrnGetFileInfo("Smith", i, "*.oap", buffer, &size, &bytes);
        if (r < 0) {
          EXPECT_EQ(r, kStatusNoSuchFile);
          EXPECT_EQ(i, step.files.size());
          break;
        }
        EXPECT_EQ(r, static_cast<int32_t>(std::strlen(buffer)));
        listed.emplace_back(buffer, bytes);
      }
      EXPECT_EQ(listed, step.files);
    }
  }
}

#if !defined(_WIN32)
// A link in the directory leads somewhere that can change while the directory does not: a link
// to nothing is passed over until its target appears, and then counted.
TEST_F(InstallQueueTest, ALinkToAFileThatAppearsLaterIsCountedOnceItIsThere) {
  ASSERT_EQ(TrnInstallFile("Smith", Source("A.oap", "a").c_str()), 0);
  const std::string target = Work("Later.oap");
  fs::create_symlink(fs::u8path(target), fs::u8path(Queued("Install" + kSep + "L.oap")));
  EXPECT_EQ(TrnGetFileCount("Smith", "*.oap"), 1);
  EXPECT_EQ(Name(1, "*.oap"), "<-507>");
  ASSERT_TRUE(WriteFileBytes(target, "later"));
  EXPECT_EQ(TrnGetFileCount("Smith", "*.oap"), 2);
  EXPECT_EQ(Name(1, "*.oap"), "L.oap");
}
#endif

TEST_F(InstallQueueTest, ALinkedDirectoryIsNotEntered) {
  ASSERT_EQ(TrnInstallFile("Smith", Source("A.oap", "a").c_str()), 0);
  std::error_code ec;
  // A link back to the install directory itself would count its files at every level.
  fs::create_directory_symlink(fs::u8path(Queued("Install")),
                               fs::u8path(Queued("Install" + kSep + "Loop.oap")), ec);
  // Windows may refuse to make links without a special right, and then there is nothing to test.
  if (ec) GTEST_SKIP() << "no links here: " << ec.message();
  // The link's name matches *.oap, so an ordinary directory in its place would be searched.
  EXPECT_EQ(TrnGetFileCount("Smith", "*.oap"), 1);
  EXPECT_EQ(Name(0, "*.oap"), "A.oap");
  EXPECT_EQ(Name(1, "*.oap"), "<-507>");
}

TEST_F(InstallQueueTest, PatternsThatReachOutsideTheDirectoryMatchNothing) {
  ASSERT_EQ(TrnInstallFile("Smith", Source("A.oap", "a").c_str()), 0);
  ASSERT_EQ(TrnInstallFile("Smith", Source("Song.mp3", "s").c_str()), 0);
  fs::create_directories(fs::u8path(Queued("Install" + kSep + "Sub")));
  ASSERT_TRUE(WriteFileBytes(Queued("Install" + kSep + "Sub" + kSep + "B.oap"), "b"));
  // These files lie where a pattern that climbs or descends would find them: in Sub, in the user's
  // directory and in the data directory.
  ASSERT_TRUE(WriteFileBytes(Queued("Outside.oap"), "o"));
  ASSERT_TRUE(WriteFileBytes(DataDir() + kSep + "Far.oap", "f"));
  // All bits are set, so a count of 0 below comes from the pattern and not from a clear bit.
  SetMask(-1);
  for (const char* pattern :
       {"..\\*", "../*", "..\\*.oap", "Sub\\*.oap", "Sub/*", "/*", "\\*", "C:*", "C:\\*", ".", "..",
        "...", " ", "", static_cast<const char*>(nullptr)}) {
    // Null is one of the patterns, and a null character pointer must not be streamed into a
    // message.
    const char* shown = pattern ? pattern : "null";
    EXPECT_EQ(TrnGetFileCount("Smith", pattern), 0) << shown;
    EXPECT_EQ(Name(0, pattern), "<-507>") << shown;
  }
  // The ordinary pattern still finds A.oap, so the zeros above are not due to an empty queue.
  EXPECT_EQ(TrnGetFileCount("Smith", "*.oap"), 1);
  EXPECT_EQ(TrnGetFileCount("Smith", "*"), 1);
}

TEST_F(InstallQueueTest, FileInfoUnderRuleAWithTheLowBitsOfTheSize) {
  const std::string install = Queued("Install");
  fs::create_directories(fs::u8path(install));
  // Sparse, so that the test costs no disk.
  ASSERT_TRUE(WriteFileBytes(install + kSep + "Big.oap", ""));
  std::error_code ec;
  // The size is above what 32 bits can hold: 5000000000 less 4294967296 leaves the 705032704
  // expected below.
  fs::resize_file(fs::u8path(install + kSep + "Big.oap"), 5000000000ull, ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(WriteFileBytes(install + kSep + "Empty.oap", ""));

  char buffer[16];
  int16_t size = sizeof buffer;
  uint32_t fileSize = 1;
  EXPECT_EQ(TrnGetFileInfo("Smith", 0, "*.oap", buffer, &size, &fileSize), 7);
  EXPECT_STREQ(buffer, "Big.oap");
  // On success size holds the length without the terminating zero; on a short buffer it holds the
  // capacity needed, with the zero.
  EXPECT_EQ(size, 7);
  EXPECT_EQ(fileSize, 705032704u);
  size = sizeof buffer;
  EXPECT_EQ(TrnGetFileInfo("Smith", 1, "*.oap", buffer, &size, &fileSize), 9);
  EXPECT_EQ(fileSize, 0u);

  // "Empty.oap" is 9 bytes: a capacity of 10 fits it exactly, 9 does not.
  struct Case {
    int16_t capacity;
    bool withBuffer;
    int32_t answer;
    int16_t sizeAfter;
  } cases[] = {{10, true, 9, 9},
               {9, true, kStatusBufferTooSmall, 10},
               {0, true, kStatusBufferTooSmall, 10},
               {-5, true, kStatusBufferTooSmall, 10},
               {10, false, kStatusNoOutput, 10},
               {9, false, kStatusBufferTooSmall, 10}};
  for (const Case& c : cases) {
    std::memset(buffer, 'x', sizeof buffer);
    size = c.capacity;
    fileSize = 77;
    EXPECT_EQ(
        TrnGetFileInfo("Smith", 1, "*.oap", c.withBuffer ? buffer : nullptr, &size, &fileSize),
        c.answer)
        << c.capacity;
    EXPECT_EQ(size, c.sizeAfter) << c.capacity;
    // A failed call leaves the file size at 77; it is written along with a name that was
    // delivered.
    EXPECT_EQ(fileSize, c.answer >= 0 ? 0u : 77u) << c.capacity;
    // The call above has overwritten size, so the capacity is set again. TrnGetFileName has to
    // give the same answer for each row.
    size = c.capacity;
    EXPECT_EQ(TrnGetFileName("Smith", 1, "*.oap", c.withBuffer ? buffer : nullptr, &size),
              c.answer);
  }
  size = sizeof buffer;
  EXPECT_EQ(TrnGetFileInfo("Smith", 0, "*.oap", buffer, &size, nullptr), kStatusNoOutput);
  EXPECT_EQ(TrnGetFileInfo("Smith", 0, "*.oap", buffer, nullptr, &fileSize), kStatusNoOutput);
  EXPECT_EQ(TrnGetFileName("Smith", 0, "*.oap", buffer, nullptr), kStatusNoOutput);
  EXPECT_EQ(TrnGetFileInfo(nullptr, 0, "*.oap", buffer, &size, &fileSize), kStatusNoUserName);
  EXPECT_EQ(TrnGetFileInfo("Nobody", 0, "*.oap", buffer, &size, &fileSize), kStatusNoSuchUser);
}

TEST_F(InstallQueueTest, AFailedCopyLeavesNoFileBehind) {
  std::string source = Source("Game.oap", std::string(100000, 'g'));
  // The number selects which write fails, counted from one; 0 turns the fault off again.
  plat::fault::FailWriteAt(1);
  EXPECT_EQ(TrnInstallFile("Smith", source.c_str()), kStatusCopyFailed);
  plat::fault::FailWriteAt(0);
  // The install directory was already made when the write failed and it may stay, but it holds no
  // partial file.
  EXPECT_TRUE(Entries(Queued("Install")).empty());
  std::vector<std::string> entries = {"Install"};
  EXPECT_EQ(Entries(UserDir()), entries);
  EXPECT_EQ(Mask(), 0);
  // A file where the user's directory should be: nothing can be made below it.
  fs::remove_all(fs::u8path(UserDir()));
  ASSERT_TRUE(WriteFileBytes(UserDir(), "not a directory"));
  EXPECT_EQ(TrnInstallFile("Smith", source.c_str()), kStatusCopyFailed);
  EXPECT_EQ(ReadFileBytes(UserDir()), "not a directory");
}

TEST_F(InstallQueueTest, MemoryRunningOutAtAnyStepLeavesAWholeQueuedFileOrNone) {
  const std::string source = Source("Game.oap", "game");
  bool reached = true;
  long n = 1, failed = 0;
  for (; reached; ++n) {
    SCOPED_TRACE(n);
    fs::remove_all(fs::u8path(UserDir()));
    SetMask(0);
    plat::fault::FailAllocationAt(n);
    const int32_t r = TrnInstallFile("Smith", source.c_str());
    reached = plat::fault::AllocationCount() >= n;
    plat::fault::FailAllocationAt(0);
    const std::vector<std::string> files = Files(UserDir());
    if (r == 0) {
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(ReadFileBytes(UserDir() + kSep + files[0]), "game");
      EXPECT_NE(Mask(), 0);
    } else {
      ++failed;
      EXPECT_LT(r, 0);
      EXPECT_TRUE(files.empty()) << files[0];
    }
  }
  // The user's name, the source's path and name, the directory and the target are texts of
  // their own: a walk that met fewer points, or failed no install, lost its hook.
  EXPECT_GE(n - 2, 5) << "allocations met";
  EXPECT_GE(failed, 1) << "installs that failed";
}

TEST_F(InstallQueueTest, AMissingDataDirectoryIsMadeAgain) {
  std::string source = Source("Game.oap", "g");
  // The source has to outlive the data directory, so the work folder is moved beside it first.
  fs::path keep = fs::u8path(DataDir() + "-work");
  fs::rename(fs::u8path(work_), keep);
  fs::remove_all(fs::u8path(DataDir()));
  std::string moved = keep.u8string() + kSep + "Game.oap";
  // users.dat is gone as well. The core still knows Smith from its attachment, so the install
  // rebuilds the directories down to Install.
  EXPECT_EQ(TrnInstallFile("Smith", moved.c_str()), 0);
  EXPECT_EQ(ReadFileBytes(Queued("Install" + kSep + "Game.oap")), "g");
  fs::remove_all(keep);
}

TEST_F(InstallQueueTest, ARefusedPendingBitTakesTheCopyBack) {
  std::string source = Source("Game.oap", "g");
  plat::fault::FailStoreWriteAt(1);
  // The copy is made before the bit is stored. When the store refuses, the file is taken back, as
  // one without its bit would wait without being counted.
  EXPECT_EQ(TrnInstallFile("Smith", source.c_str()), kStatusSettingsWriteFailed);
  plat::fault::FailStoreWriteAt(0);
  EXPECT_FALSE(Exists(Queued("Install" + kSep + "Game.oap")));
  EXPECT_EQ(Mask(), 0);
  // The retry succeeds only because nothing was left behind; a waiting file would give
  // kStatusAlreadyQueued.
  EXPECT_EQ(TrnInstallFile("Smith", source.c_str()), 0);
  EXPECT_EQ(Mask(), 1);
}

TEST_F(InstallQueueTest, LeftoversOfAnInterruptedCopyGoAtTheNextInstall) {
  fs::create_directories(fs::u8path(UserDir()));
  const std::string leftover = Queued(std::string(kStagingPrefix) + "0001.tmp");
  ASSERT_TRUE(WriteFileBytes(leftover, "half"));
  // Read-only, so that the clean-up has to get past the attribute before it can delete the file.
  ASSERT_TRUE(plat::FileSetAttributes(leftover.c_str(), plat::kAttrReadOnly));
  // Only plain files with the prefix, and only in the user's own directory.
  const std::string kept[] = {Queued(std::string(kStagingPrefix) + "dir"), Queued("mine.tmp"),
                              DataDir() + kSep + kStagingPrefix + "0002.tmp",
                              Queued("Install" + kSep + kStagingPrefix + "0003.tmp")};
  // The first kept entry is a directory with the prefix, which is why the loops over the files
  // start at 1.
  fs::create_directories(fs::u8path(kept[0]));
  fs::create_directories(fs::u8path(Queued("Install")));
  for (int i = 1; i < 4; ++i) ASSERT_TRUE(WriteFileBytes(kept[i], "keep"));
#if !defined(_WIN32)
  // A link under the prefix goes nowhere it points, and what it points at stays as it was.
  const std::string target = DataDir() + kSep + "precious";
  ASSERT_TRUE(WriteFileBytes(target, "precious"));
  // Clearing the attribute through the link would change this file, so the attribute is checked
  // again at the end.
  ASSERT_TRUE(plat::FileSetAttributes(target.c_str(), plat::kAttrReadOnly));
  const std::string link = Queued(std::string(kStagingPrefix) + "link");
  fs::create_symlink(target, link);
#endif
  // The new file goes to SlotPut, so the clean-up does not depend on which conduit takes it.
  ASSERT_EQ(TrnInstallFile("Smith", Source("Song.mp3", "s").c_str()), 0);
  EXPECT_FALSE(Exists(leftover));
  EXPECT_TRUE(fs::is_directory(fs::u8path(kept[0])));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(ReadFileBytes(kept[i]), "keep") << kept[i];
#if !defined(_WIN32)
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(ReadFileBytes(target), "precious");
  EXPECT_NE(plat::FileGetAttributes(target.c_str()) & plat::kAttrReadOnly, 0u);
#endif
}

TEST_F(CoreTest, TheQueueAnswersTheStoredRefreshStatus) {
  Attach();
  ASSERT_EQ(Core().RefreshStatus(), kStatusNoDataPath);
  char buffer[16];
  int16_t size = sizeof buffer;
  uint32_t fileSize = 0;
  // Both arguments are null, yet the answer is the stored status: it is tested before any
  // argument.
  EXPECT_EQ(TrnInstallFile(nullptr, nullptr), kStatusNoDataPath);
  EXPECT_EQ(TrnInstallFileToDest("a", "b", "c"), kStatusNoDataPath);
  EXPECT_EQ(TrnRemoveInstallFile("a", "b"), kStatusNoDataPath);
  EXPECT_EQ(TrnGetFileCount("a", "*"), kStatusNoDataPath);
  EXPECT_EQ(TrnGetFileName("a", 0, "*", buffer, &size), kStatusNoDataPath);
  EXPECT_EQ(TrnGetFileInfo("a", 0, "*", buffer, &size, &fileSize), kStatusNoDataPath);
}

// Directory names come from users.dat and the settings store, which other programs write: one
// that would lead outside the user's directory gives no directory at all.
TEST_F(CoreTest, DirectoryNamesFromOthersNeverLeadOutside) {
  // The data directory sits one level down in root, so a name that climbs out of it still lands
  // inside DataDir, where the final listing would show it.
  const std::string root = DataDir() + kSep + "root";
  const std::string data = root + kSep + "data";
  fs::create_directories(fs::u8path(data));
  ASSERT_TRUE(WriteFileBytes(root + kSep + "Game.oap", "game"));
  const std::string source = root + kSep + "Game.oap";
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", data.c_str()), kRegOk);
  // A name that starts at the root of the drive leads outside DataDir altogether and gets a check
  // of its own at the end.
  const std::string rooted = kSep + "Out";
  WriteUserRecords(data, {{"Dots", 3001, ".."},
                          {"Up", 3002, "..\\Out"},
                          {"Slash", 3003, "../Out"},
                          {"Drive", 3004, "C:Out"},
                          {"Rooted", 3005, rooted.c_str()},
                          {"Fine", 3006, "Fine"}});
  // A conduit whose directory climbs out of the user's, beside a sound wildcard conduit.
  const char* bad = "Tandem Manager\\InstallConduit1";
  const char* card = "Tandem Manager\\InstallConduit2";
  for (const char* key : {bad, card}) {
    ASSERT_EQ(SuiteRegWriteString(key, "Name", "Conduit"), kRegOk);
    ASSERT_EQ(SuiteRegWriteString(key, "Module", "m.dll"), kRegOk);
  }
  // From data and a user's directory, two steps up reach root, so this conduit would write to
  // root/Out.
  ASSERT_EQ(SuiteRegWriteString(bad, "Directory", "..\\..\\Out"), kRegOk);
  ASSERT_EQ(SuiteRegWriteString(bad, "Extensions", "Apps (*.oap)|*.oap"), kRegOk);
  ASSERT_EQ(SuiteRegWriteInt(bad, "Mask", 1), kRegOk);
  ASSERT_EQ(SuiteRegWriteString(card, "Directory", "Card"), kRegOk);
  ASSERT_EQ(SuiteRegWriteString(card, "Extensions", "All (*.*)|*.*"), kRegOk);
  ASSERT_EQ(SuiteRegWriteInt(card, "Mask", 4), kRegOk);
  Attach();
  ASSERT_EQ(Core().RefreshStatus(), 0);

  char buffer[300];
  for (const char* user : {"Dots", "Up", "Slash", "Drive", "Rooted"}) {
    EXPECT_EQ(TrnInstallFile(user, source.c_str()), kStatusNoInstallDir) << user;
    // x.txt does not exist yet. The answer is still kStatusNoInstallDir, so the directory is
    // settled before the source is looked at.
    EXPECT_EQ(TrnInstallFile(user, (root + kSep + "x.txt").c_str()), kStatusNoInstallDir) << user;
    int32_t size = sizeof buffer;
    EXPECT_EQ(TrnGetUserDirectory(user, buffer, &size), kStatusNoSuchUser) << user;
  }
  // The ids of the five users above. The slot exports reject them under their own status for an
  // unknown id.
  for (uint32_t id = 3001; id <= 3005; ++id) {
    EXPECT_EQ(OrbSlotInstallFile(id, 1, source.c_str()), kStatusNoSuchUserId) << id;
  }
  // The sound user's .oap file has only the climbing conduit; its card file goes below it.
  ASSERT_TRUE(WriteFileBytes(root + kSep + "x.txt", "x"));
  // Fine's own directory is sound, but a single bad conduit is enough to refuse the files of its
  // type.
  EXPECT_EQ(TrnInstallFile("Fine", source.c_str()), kStatusNoInstallDir);
  EXPECT_EQ(TrnInstallFile("Fine", (root + kSep + "x.txt").c_str()), 0);
  EXPECT_EQ(ReadFileBytes(data + kSep + "Fine" + kSep + "Card" + kSep + "x.txt"), "x");

  std::vector<std::string> seen;
  for (auto& e : fs::recursive_directory_iterator(fs::u8path(DataDir()))) {
    // Forward slashes on both platforms, so one expected list serves for both.
    seen.push_back(e.path().lexically_relative(fs::u8path(DataDir())).generic_u8string());
  }
  std::sort(seen.begin(), seen.end());
  // The full tree is compared: no Out anywhere, and no directory for the five refused users.
  const std::vector<std::string> expected = {"root",
                                             "root/Game.oap",
                                             "root/data",
                                             "root/data/Fine",
                                             "root/data/Fine/Card",
                                             "root/data/Fine/Card/x.txt",
                                             "root/data/users.dat",
                                             "root/x.txt"};
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(fs::exists(fs::u8path(rooted)));
}

}  // namespace
