// The expansion-card slot exports: files queued for the card in a slot, counted, listed, removed
// and moved between the cards and the handheld, with the slot directories taken from sync.ini.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/core_fixture.h"
#include "platform/fault.h"
#include "platform/store.h"

namespace fs = std::filesystem;

namespace {

using porter_test::CoreTest;
using porter_test::kSep;

const char kTwoSlots[] =
    "[ExpansionSlots]\r\nNumberOfSlots=2\r\n"
    "[Slot1]\r\nInstallDirName=CardA\r\n"
    "[Slot2]\r\nInstallDirName=CardB\r\n";

constexpr uint32_t kHandheldBit = 1;  // the conduit that takes *.oap
constexpr uint32_t kCardBit = 4;      // the card conduit

// One user, John Smith, over a fresh data directory; the tests write his sync.ini as the
// synchronisation manager would and look at his directories and mask.
class SlotTest : public CoreTest {
 protected:
  struct UserRecord {
    const char* name;
    const char* directory;  // empty: made from the name, as the user manager makes one
  };

  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
  }

  // Writes users.dat with the records, as another program of the suite would, and attaches;
  // the first record is the user the helpers below work for.
  void Start(std::initializer_list<UserRecord> records = {{"John Smith", ""}}) {
    {
      CUserManager other;
      other.LoadUsers(CStr((DataDir() + kSep).c_str()));
      for (const UserRecord& r : records) {
        CUser* u = plat::New<CUser>();
        u->userName = r.name;
        u->directoryName = r.directory;
        ASSERT_EQ(other.AddUser(u), 0);
      }
      ASSERT_EQ(other.SaveUsers(), 0);
    }
    Attach();
    ASSERT_EQ(Core().RefreshStatus(), 0);
    CUser* user = nullptr;
    for (int s = Core().Users().GetFirstUser(&user); s == 0 && user;
         s = Core().Users().GetNextUser(&user)) {
      ids_.push_back(user->userId);
      dirs_.push_back(DataDir() + kSep + user->directoryName.Text());
    }
    ASSERT_EQ(ids_.size(), records.size());
  }

  uint32_t Id(size_t user = 0) const { return ids_[user]; }
  std::string UserDir(size_t user = 0) const { return dirs_[user]; }
  std::string Handheld(const std::string& file) const {
    return UserDir() + kSep + "Install" + kSep + file;
  }
  std::string Card(const std::string& slotDir, const std::string& file, size_t user = 0) const {
    return UserDir(user) + kSep + "SlotPut" + kSep + slotDir + kSep + file;
  }
  void WriteSyncIni(const std::string& text, size_t user = 0) const {
    ASSERT_TRUE(porter_test::WriteFileBytes(UserDir(user) + kSep + "sync.ini", text));
  }

  std::string MaskName(size_t user = 0) const { return "Install" + std::to_string(Id(user)); }
  uint32_t Mask(size_t user = 0) const {
    int32_t value = 0;
    SuiteRegReadInt("Tandem Manager", MaskName(user).c_str(), &value, 0);
    return static_cast<uint32_t>(value);
  }
  void SetMask(uint32_t bits) const {
    if (bits == 0) {
      SuiteRegDelete("Tandem Manager", MaskName().c_str());
    } else {
      ASSERT_EQ(SuiteRegWriteInt("Tandem Manager", MaskName().c_str(), static_cast<int32_t>(bits)),
                kRegOk);
    }
  }

  // A file with its directories; its path.
  static std::string Put(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::u8path(path).parent_path());
    EXPECT_TRUE(porter_test::WriteFileBytes(path, bytes));
    return path;
  }
  static bool Exists(const std::string& path) { return fs::exists(fs::u8path(path)); }
  std::string Source(const std::string& name, const std::string& bytes = "data") const {
    return Put(DataDir() + kSep + "work" + kSep + name, bytes);
  }

  // Every file below the process's directory with its contents, and every directory, except
  // (without `userDirs`) those inside the user's directory, which a move's resolution may make.
  std::set<std::string> Snapshot(bool userDirs = true) const {
    std::set<std::string> entries;
    const fs::path root = fs::u8path(porter_test::ProcessDir());
    const std::string user = fs::u8path(UserDir()).lexically_normal().string();
    for (auto& e : fs::recursive_directory_iterator(root)) {
      const std::string path = e.path().lexically_normal().string();
      const std::string name = e.path().filename().string();
      if (name.rfind("registry", 0) == 0) continue;
      if (e.is_directory()) {
        if (userDirs || path.rfind(user, 0) != 0) entries.insert("dir " + path);
      } else {
        entries.insert(path + " = " + porter_test::ReadFileBytes(path));
      }
    }
    return entries;
  }

  struct Move {
    const char* what;
    std::function<int32_t()> call;
    std::string from, to;
    uint32_t bit;  // the bit the move marks
  };
  // The three moves of Game.oap: to slot 1, from slot 1 back to the handheld, slot 1 to 2.
  std::vector<Move> Moves() const {
    const std::string hand = Handheld("Game.oap"), cardA = Card("CardA", "Game.oap"),
                      cardB = Card("CardB", "Game.oap");
    const uint32_t id = Id();
    return {
        {"to slot", [id] { return OrbMoveInstallFileToSlot(id, "Game.oap", 1); }, hand, cardA,
         kCardBit},
        {"to handheld", [id] { return OrbMoveInstallFileToHandheld(id, 1, "Game.oap"); }, cardA,
         hand, kHandheldBit},
        {"slot move", [id] { return OrbSlotMoveInstallFile(id, 1, "Game.oap", 2); }, cardA, cardB,
         0},
    };
  }

  std::vector<uint32_t> ids_;
  std::vector<std::string> dirs_;
};

// The seven exports on slot 1 (the slot move goes on to slot 2), each answering its status.
struct SlotCall {
  const char* name;
  std::function<int32_t(uint32_t id, const std::string& source)> call;
};
const SlotCall kEverySlotCall[] = {
    {"count",
     [](uint32_t id, const std::string&) {
       uint32_t count = 7;
       const int32_t r = OrbSlotGetFileCount(id, 1, &count);
       EXPECT_EQ(count, 0u);
       return r;
     }},
    {"info",
     [](uint32_t id, const std::string&) {
       char buffer[64];
       int32_t size = sizeof buffer;
       uint32_t fileSize = 0;
       return OrbSlotGetFileInfo(id, 1, 0, buffer, &size, &fileSize);
     }},
    {"install",
     [](uint32_t id, const std::string& s) { return OrbSlotInstallFile(id, 1, s.c_str()); }},
    {"remove",
     [](uint32_t id, const std::string&) { return OrbSlotRemoveInstallFile(id, 1, "Game.oap"); }},
    {"slot move",
     [](uint32_t id, const std::string&) { return OrbSlotMoveInstallFile(id, 1, "Game.oap", 2); }},
    {"to slot",
     [](uint32_t id, const std::string&) { return OrbMoveInstallFileToSlot(id, "Game.oap", 1); }},
    {"to handheld",
     [](uint32_t id, const std::string&) {
       return OrbMoveInstallFileToHandheld(id, 1, "Game.oap");
     }},
};

TEST_F(SlotTest, AnInstallCopiesIntoTheSlotDirectoryAndMarksTheCard) {
  Start();
  struct Case {
    const char* slotDir;  // InstallDirName of Slot1; a nested name stays below the card directory
    std::vector<std::string> below;
    const char* file;
    uint32_t mask;
  } cases[] = {
      {"CardA", {"CardA"}, "Song.mp3", kCardBit},
      {"CardA", {"CardA"}, "Game.oap", kCardBit | kHandheldBit},
      {"Cards\\A", {"Cards", "A"}, "Song.mp3", kCardBit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.slotDir) + " " + c.file);
    SetMask(0);
    WriteSyncIni(std::string("[Slot1]\r\nInstallDirName=") + c.slotDir + "\r\n");
    std::string target = UserDir() + kSep + "SlotPut";
    for (const std::string& part : c.below) target += kSep + part;
    target += kSep + c.file;
    const std::string source = Source(c.file, "first");

    EXPECT_EQ(OrbSlotInstallFile(Id(), 1, source.c_str()), 0);
    EXPECT_EQ(porter_test::ReadFileBytes(target), "first");
    EXPECT_EQ(Mask(), c.mask);
    uint32_t count = 0;
    EXPECT_EQ(OrbSlotGetFileCount(Id(), 1, &count), 0);
    EXPECT_EQ(count, 1u);
    char name[64];
    int32_t size = sizeof name;
    uint32_t fileSize = 0;
    EXPECT_EQ(OrbSlotGetFileInfo(Id(), 1, 0, name, &size, &fileSize),
              static_cast<int32_t>(std::strlen(c.file)));
    EXPECT_STREQ(name, c.file);
    EXPECT_EQ(fileSize, 5u);

    // The waiting copy is kept.
    Source(c.file, "second");
    EXPECT_EQ(OrbSlotInstallFile(Id(), 1, source.c_str()), kStatusAlreadyQueued);
    EXPECT_EQ(porter_test::ReadFileBytes(target), "first");
    EXPECT_EQ(OrbSlotRemoveInstallFile(Id(), 1, (std::string("D:\\Elsewhere\\") + c.file).c_str()),
              0);
    EXPECT_FALSE(Exists(target));
    EXPECT_EQ(OrbSlotRemoveInstallFile(Id(), 1, c.file), kStatusDeleteFailed);
  }
}

TEST_F(SlotTest, TheCountIsZeroWhileTheCardBitIsClear) {
  Start();
  Put(Card("CardA", "Song.mp3"), "x");
  uint32_t count = 9;
  // No sync.ini at all: the slot is not looked at while nothing is pending for the card.
  EXPECT_EQ(OrbSlotGetFileCount(Id(), 1, &count), 0);
  EXPECT_EQ(count, 0u);
  SetMask(kHandheldBit);
  EXPECT_EQ(OrbSlotGetFileCount(Id(), 1, &count), 0);
  EXPECT_EQ(count, 0u);
  SetMask(kCardBit);
  count = 9;
  EXPECT_EQ(OrbSlotGetFileCount(Id(), 1, &count), kStatusNoPath);
  EXPECT_EQ(count, 0u);
  WriteSyncIni(kTwoSlots);
  // Files in a subdirectory count too.
  Put(Card("CardA", std::string("Sub") + kSep + "Other.mp3"), "y");
  EXPECT_EQ(OrbSlotGetFileCount(Id(), 1, &count), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(OrbSlotGetFileCount(Id(), 2, &count), 0);
  EXPECT_EQ(count, 0u);
}

// A slot whose sync.ini entry gives no directory below the card directory: missing, empty, or
// one that would lead elsewhere. No export puts, lists, deletes or moves anything.
TEST_F(SlotTest, ASlotWithoutAUsableDirectoryAnswersNoPathEverywhere) {
  Start();
  const std::string source = Source("Game.oap", "source");
  Put(Handheld("Game.oap"), "handheld");
  Put(UserDir() + kSep + "SlotPut" + kSep + "Game.oap", "card root");
  Put(UserDir() + kSep + "Evil" + kSep + "Game.oap", "evil");
  SetMask(kCardBit);
  const char* const iniTexts[] = {
      "",  // no sync.ini
      "[Slot2]\r\nInstallDirName=CardB\r\n",
      "[Slot1]\r\nOther=CardA\r\n",
      "[Slot1]\r\nInstallDirName=\r\n",
      "[Slot1]\r\nInstallDirName=.\r\n",
      "[Slot1]\r\nInstallDirName=..\r\n",
      "[Slot1]\r\nInstallDirName=...\r\n",
      "[Slot1]\r\nInstallDirName=. .\r\n",
      "[Slot1]\r\nInstallDirName=..\\Evil\r\n",
      "[Slot1]\r\nInstallDirName=../Evil\r\n",
      "[Slot1]\r\nInstallDirName=Card\\..\\..\\Evil\r\n",
      "[Slot1]\r\nInstallDirName=\\Evil\r\n",
      "[Slot1]\r\nInstallDirName=/tmp\r\n",
      "[Slot1]\r\nInstallDirName=C:Evil\r\n",
      "[Slot1]\r\nInstallDirName=C:\\Evil\r\n",
      "[Slot1]\r\nInstallDirName=Card:A\r\n",
  };
  for (const char* ini : iniTexts) {
    SCOPED_TRACE(ini);
    if (*ini) {
      WriteSyncIni(ini);
    } else {
      fs::remove(fs::u8path(UserDir() + kSep + "sync.ini"));
    }
    const std::set<std::string> before = Snapshot();
    for (const SlotCall& c : kEverySlotCall) {
      EXPECT_EQ(c.call(Id(), source), kStatusNoPath) << c.name;
    }
    EXPECT_EQ(Snapshot(), before);
  }
}

// Users the slot exports have no directory for: no user of the ID, a user without a name, a
// name of 261 bytes, a user directory path of 260 bytes (one of 259 passes, but its sync.ini
// path is then too long to read).
TEST_F(SlotTest, UsersWithoutAUsableDirectoryAreRefusedEverywhere) {
  const std::string longName(261, 'n');
  const std::string fittingName(260, 'm');
  const std::string longDir(260 - DataDir().size() - 1, 'd');
  const std::string fittingDir(259 - DataDir().size() - 1, 'e');
  Start({{"John Smith", ""},
         {"", "Blank"},
         {longName.c_str(), "Long"},
         {fittingName.c_str(), "Fitting"},
         {"Deep", longDir.c_str()},
         {"Less deep", fittingDir.c_str()}});
  const size_t shortUsers = 4;  // the others' directories are too long to be made everywhere
  for (size_t user = 0; user < shortUsers; ++user) {
    fs::create_directories(fs::u8path(UserDir(user)));
    WriteSyncIni(kTwoSlots, user);
    Put(UserDir(user) + kSep + "Install" + kSep + "Game.oap", "handheld");
    Put(Card("CardA", "Game.oap", user), "card");
  }
  uint32_t unknown = 1;
  while (std::find(ids_.begin(), ids_.end(), unknown) != ids_.end()) ++unknown;
  struct Case {
    const char* what;
    uint32_t id;
    int32_t status;
  } cases[] = {
      {"unknown", unknown, kStatusNoSuchUserId},   {"nameless", Id(1), kStatusNoSuchUserId},
      {"long name", Id(2), kStatusBufferTooSmall}, {"long directory", Id(4), kStatusBufferTooSmall},
      {"fitting directory", Id(5), kStatusNoPath},
  };
  const std::string source = Source("Game.oap");
  for (const Case& c : cases) {
    const std::string name = "Install" + std::to_string(c.id);
    ASSERT_EQ(SuiteRegWriteInt("Tandem Manager", name.c_str(), kCardBit), kRegOk);
    const std::set<std::string> before = Snapshot();
    for (const SlotCall& call : kEverySlotCall) {
      EXPECT_EQ(call.call(c.id, source), c.status) << c.what << ": " << call.name;
    }
    EXPECT_EQ(Snapshot(), before) << c.what;
    int32_t mask = 0;
    EXPECT_EQ(SuiteRegReadInt("Tandem Manager", name.c_str(), &mask, 0), kRegOk);
    EXPECT_EQ(mask, static_cast<int32_t>(kCardBit)) << c.what;
  }
  // A name of 260 bytes still fits the query.
  ASSERT_EQ(SuiteRegWriteInt("Tandem Manager", MaskName(3).c_str(), kCardBit), kRegOk);
  uint32_t count = 0;
  EXPECT_EQ(OrbSlotGetFileCount(Id(3), 1, &count), 0);
  EXPECT_EQ(count, 1u);
}

// users.dat may hold a directory name that ends with one backslash: the user's directories are
// built on it as on the name without it, by every export. A separator anywhere else, or a second
// one, still leads elsewhere and is refused.
TEST_F(SlotTest, ADirectoryNameEndingInOneBackslashIsServedEverywhere) {
  Start({{"Smith", "Smith\\"},
         {"Inner", "Sm\\ith"},
         {"Doubled", "Twice\\\\"},
         {"Bare", "\\"},
         {"Slash", "Slash/"}});
  const std::string smith = DataDir() + kSep + "Smith";
  fs::create_directories(fs::u8path(smith));
  ASSERT_TRUE(porter_test::WriteFileBytes(smith + kSep + "sync.ini", kTwoSlots));
  const std::string source = Source("Game.oap", "game");
  const std::string song = Source("Song.mp3", "song");

  char buffer[512];
  int32_t size = sizeof buffer;
  const std::string directory = DataDir() + kSep + "Smith\\";
  EXPECT_EQ(TrnGetUserDirectory("Smith", buffer, &size), static_cast<int32_t>(directory.size()));
  EXPECT_EQ(std::string(buffer), directory);
  EXPECT_EQ(TrnInstallFile("Smith", source.c_str()), 0);
  EXPECT_EQ(porter_test::ReadFileBytes(smith + kSep + "Install" + kSep + "Game.oap"), "game");
  EXPECT_EQ(TrnGetFileCount("Smith", "*.oap"), 1);
  EXPECT_EQ(TrnInstallFileToDest("Smith", song.c_str(), "1"), 0);
  EXPECT_TRUE(Exists(smith + kSep + "SlotPut" + kSep + "SlotPut1" + kSep + "Song.mp3"));
  EXPECT_EQ(OrbSlotInstallFile(Id(), 1, song.c_str()), 0);
  const std::string card = smith + kSep + "SlotPut" + kSep + "CardA" + kSep;
  EXPECT_EQ(porter_test::ReadFileBytes(card + "Song.mp3"), "song");
  uint32_t count = 0;
  EXPECT_EQ(OrbSlotGetFileCount(Id(), 1, &count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(OrbMoveInstallFileToSlot(Id(), "Game.oap", 2), 0);
  EXPECT_TRUE(Exists(smith + kSep + "SlotPut" + kSep + "CardB" + kSep + "Game.oap"));
  EXPECT_EQ(OrbSlotRemoveInstallFile(Id(), 1, "Song.mp3"), 0);
  EXPECT_FALSE(Exists(card + "Song.mp3"));
  EXPECT_EQ(TrnRemoveInstallFile("Smith", "Game.oap"), kStatusDeleteFailed);

  // A slash ends a directory name as well as a backslash does.
  size = sizeof buffer;
  EXPECT_EQ(TrnGetUserDirectory("Slash", buffer, &size),
            static_cast<int32_t>(DataDir().size() + 7));
  EXPECT_EQ(TrnInstallFile("Slash", source.c_str()), 0);
  EXPECT_TRUE(Exists(DataDir() + kSep + "Slash" + kSep + "Install" + kSep + "Game.oap"));

  const std::set<std::string> before = Snapshot();
  for (size_t user = 1; user <= 3; ++user) {
    const char* name = user == 1 ? "Inner" : user == 2 ? "Doubled" : "Bare";
    size = sizeof buffer;
    EXPECT_EQ(TrnGetUserDirectory(name, buffer, &size), kStatusNoSuchUser) << name;
    EXPECT_EQ(TrnInstallFile(name, source.c_str()), kStatusNoInstallDir) << name;
    EXPECT_EQ(TrnInstallFileToDest(name, song.c_str(), "1"), kStatusNoInstallDir) << name;
    for (const SlotCall& call : kEverySlotCall) {
      EXPECT_EQ(call.call(Id(user), song), kStatusNoSuchUserId) << name << ": " << call.name;
    }
  }
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(SlotTest, MovesGoBothWaysAndOnlyAddBits) {
  Start();
  WriteSyncIni(kTwoSlots);
  Put(Handheld("Game.oap"), "game");
  SetMask(2);
  // Only the name of the path counts; the card directory is made.
  EXPECT_EQ(OrbMoveInstallFileToSlot(Id(), "C:\\Any\\Game.oap", 1), 0);
  EXPECT_FALSE(Exists(Handheld("Game.oap")));
  EXPECT_EQ(porter_test::ReadFileBytes(Card("CardA", "Game.oap")), "game");
  EXPECT_EQ(Mask(), 2u | kCardBit);

  EXPECT_EQ(OrbMoveInstallFileToHandheld(Id(), 1, "Game.oap"), 0);
  EXPECT_FALSE(Exists(Card("CardA", "Game.oap")));
  EXPECT_EQ(porter_test::ReadFileBytes(Handheld("Game.oap")), "game");
  EXPECT_EQ(Mask(), 2u | kCardBit | kHandheldBit);
}

TEST_F(SlotTest, ASlotToSlotMoveLeavesTheMask) {
  Start();
  WriteSyncIni(kTwoSlots);
  Put(Card("CardA", "Song.mp3"), "song");
  EXPECT_EQ(OrbSlotMoveInstallFile(Id(), 1, "X\\Song.mp3", 2), 0);
  EXPECT_FALSE(Exists(Card("CardA", "Song.mp3")));
  EXPECT_EQ(porter_test::ReadFileBytes(Card("CardB", "Song.mp3")), "song");
  EXPECT_EQ(Mask(), 0u);
  SetMask(kCardBit | kHandheldBit);
  EXPECT_EQ(OrbSlotMoveInstallFile(Id(), 2, "Song.mp3", 1), 0);
  EXPECT_EQ(porter_test::ReadFileBytes(Card("CardA", "Song.mp3")), "song");
  EXPECT_EQ(Mask(), kCardBit | kHandheldBit);
}

// A move never replaces a file and needs its source; a failed move changes no file and no bit.
TEST_F(SlotTest, AFailedMoveLeavesBothEnds) {
  Start();
  WriteSyncIni(kTwoSlots);
  for (const Move& m : Moves()) {
    for (bool sourceThere : {true, false}) {
      SCOPED_TRACE(std::string(m.what) + (sourceThere ? ", target exists" : ", no source"));
      for (const char* dir : {"Install", "SlotPut"}) {
        fs::remove_all(fs::u8path(UserDir() + kSep + dir));
      }
      if (sourceThere) Put(m.from, "from");
      Put(m.to, "to");
      // The resolution may make the directories of both ends.
      const std::set<std::string> before = Snapshot(false);
      EXPECT_EQ(m.call(), kStatusMoveFailed);
      EXPECT_EQ(Snapshot(false), before);
      EXPECT_EQ(Mask(), 0u);
    }
  }
}

// The name part of a removal or move must name an entry: joined to a directory, "" (a path
// ending in a separator), "." or ".." and their like name the directory or its parent.
TEST_F(SlotTest, NamesThatAreNoEntryTouchNothing) {
  Start();
  WriteSyncIni(kTwoSlots);
  Put(Card("CardA", "Game.oap"), "card");
  fs::create_directories(fs::u8path(Card("CardB", "")));
  for (const char* name : {"C:\\Dir\\", "Dir/", "", ".", "..", "...", ". .", "X\\.. "}) {
    SCOPED_TRACE(name);
    const std::set<std::string> before = Snapshot();
    EXPECT_EQ(OrbSlotRemoveInstallFile(Id(), 1, name), kStatusDeleteFailed);
    EXPECT_EQ(OrbSlotMoveInstallFile(Id(), 1, name, 2), kStatusMoveFailed);
    EXPECT_EQ(OrbMoveInstallFileToSlot(Id(), name, 1), kStatusMoveFailed);
    EXPECT_EQ(OrbMoveInstallFileToHandheld(Id(), 1, name), kStatusMoveFailed);
    // Not even the handheld's directory is made for such a name.
    EXPECT_EQ(Snapshot(), before);
  }
}

// A slot directory named by a double-byte character whose trail byte is 0x5C gets its own
// separator before the file's name, and the file goes both ways through it.
TEST_F(SlotTest, ASlotNameEndingInTheTrailByte0x5C) {
  porter_test::CodePage932 cp;
  if (!cp.Active()) GTEST_SKIP() << "code page 932 is not available";
  Start();
  const std::string so = "\x83\x5C", soUtf8 = "\xE3\x82\xBD";
  WriteSyncIni("[Slot1]\r\nInstallDirName=" + so + "\r\n");
  SetMask(kCardBit);
  EXPECT_EQ(OrbSlotInstallFile(Id(), 1, Source("Song.mp3", "song").c_str()), 0);
  EXPECT_EQ(porter_test::ReadFileBytes(Card(soUtf8, "Song.mp3")), "song");
  uint32_t count = 0;
  EXPECT_EQ(OrbSlotGetFileCount(Id(), 1, &count), 0);
  EXPECT_EQ(count, 1u);
  Put(Handheld("Game.oap"), "game");
  EXPECT_EQ(OrbMoveInstallFileToSlot(Id(), "Game.oap", 1), 0);
  EXPECT_EQ(porter_test::ReadFileBytes(Card(soUtf8, "Game.oap")), "game");
  EXPECT_EQ(OrbMoveInstallFileToHandheld(Id(), 1, "Game.oap"), 0);
  EXPECT_EQ(porter_test::ReadFileBytes(Handheld("Game.oap")), "game");
  EXPECT_EQ(OrbSlotRemoveInstallFile(Id(), 1, "Song.mp3"), 0);
  EXPECT_FALSE(Exists(Card(soUtf8, "Song.mp3")));
}

// The 32-bit size holds a 16-bit capacity; the search's count goes back sign-extended.
// Once a move is resolved both its ends' directories stand, whichever way the file goes and
// whether or not it is there to go.
TEST_F(SlotTest, AResolvedMoveLeavesBothDirectories) {
  Start();
  WriteSyncIni(kTwoSlots);
  const std::string install = UserDir() + kSep + "Install";
  const std::string cardA = UserDir() + kSep + "SlotPut" + kSep + "CardA";
  for (const Move& m : Moves()) {
    if (std::string(m.what) == "slot move") continue;  // no handheld end
    SCOPED_TRACE(m.what);
    for (const char* dir : {"Install", "SlotPut"}) {
      fs::remove_all(fs::u8path(UserDir() + kSep + dir));
    }
    EXPECT_EQ(m.call(), kStatusMoveFailed);
    EXPECT_TRUE(fs::is_directory(fs::u8path(install)));
    EXPECT_TRUE(fs::is_directory(fs::u8path(cardA)));
  }
}

// A conduit for the file's type whose directory would lead outside the user's: there is no
// handheld directory, and both moves answer so without making or moving anything.
TEST_F(SlotTest, WithoutAHandheldDirectoryBothMovesAnswerNoInstallDir) {
  const char* key = "Tandem Manager\\InstallConduit1";
  ASSERT_EQ(SuiteRegWriteString(key, "Name", "Apps"), kRegOk);
  ASSERT_EQ(SuiteRegWriteString(key, "Module", "m.dll"), kRegOk);
  ASSERT_EQ(SuiteRegWriteString(key, "Directory", "..\\..\\Out"), kRegOk);
  ASSERT_EQ(SuiteRegWriteString(key, "Extensions", "Apps (*.oap)|*.oap"), kRegOk);
  ASSERT_EQ(SuiteRegWriteInt(key, "Mask", 1), kRegOk);
  Start();
  WriteSyncIni(kTwoSlots);
  Put(Card("CardA", "Game.oap"), "card");
  const std::set<std::string> before = Snapshot();
  EXPECT_EQ(OrbMoveInstallFileToSlot(Id(), "Game.oap", 1), kStatusNoInstallDir);
  EXPECT_EQ(OrbMoveInstallFileToHandheld(Id(), 1, "Game.oap"), kStatusNoInstallDir);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Mask(), 0u);
  // A file of a type the sound wildcard conduit takes still moves.
  Put(Card("CardA", "Song.mp3"), "song");
  EXPECT_EQ(OrbMoveInstallFileToHandheld(Id(), 1, "Song.mp3"), 0);
}

// A refresh that found no users (-519) is the answer of every queue and slot operation until a
// refresh succeeds, even once users.dat is back: they do not refresh themselves.
TEST_F(SlotTest, NoUsersFromTheLatestRefreshIsKeptByTheQueueAndTheSlots) {
  Start();
  WriteSyncIni(kTwoSlots);
  const std::string usersFile = UsersFile();
  const std::string users = porter_test::ReadFileBytes(usersFile);
  ASSERT_TRUE(fs::remove(fs::u8path(usersFile)));
  ASSERT_EQ(TrnGetUserCount(), kStatusNoUsers);
  ASSERT_TRUE(porter_test::WriteFileBytes(usersFile, users));
  const std::string source = Source("Game.oap");
  char buffer[64];
  int16_t size = sizeof buffer;
  uint32_t fileSize = 0;
  EXPECT_EQ(TrnInstallFile("John Smith", source.c_str()), kStatusNoUsers);
  EXPECT_EQ(TrnInstallFileToDest("John Smith", source.c_str(), "1"), kStatusNoUsers);
  EXPECT_EQ(TrnRemoveInstallFile("John Smith", "Game.oap"), kStatusNoUsers);
  EXPECT_EQ(TrnGetFileCount("John Smith", "*.oap"), kStatusNoUsers);
  EXPECT_EQ(TrnGetFileName("John Smith", 0, "*.oap", buffer, &size), kStatusNoUsers);
  EXPECT_EQ(TrnGetFileInfo("John Smith", 0, "*.oap", buffer, &size, &fileSize), kStatusNoUsers);
  SetMask(kCardBit);
  for (const SlotCall& c : kEverySlotCall) {
    EXPECT_EQ(c.call(Id(), source), kStatusNoUsers) << c.name;
  }
  EXPECT_FALSE(Exists(Handheld("Game.oap")));
  EXPECT_FALSE(Exists(Card("CardA", "Game.oap")));
  // The refresh that finds users.dat again ends it.
  EXPECT_EQ(TrnGetUserCount(), 1);
  EXPECT_EQ(TrnInstallFile("John Smith", source.c_str()), 0);
}

TEST_F(SlotTest, FileInfoReadsTheCapacityFromTheLowHalf) {
  Start();
  WriteSyncIni(kTwoSlots);
  Put(Card("CardA", "abcd"), "xyz");
  struct Case {
    uint32_t size;
    uint32_t index;
    int32_t result;
    int32_t sizeAfter;
  } cases[] = {
      {0x00010005, 0, 4, 4},
      {0x00010005, 1, kStatusNoSuchFile, 5},
      {0x00010005, 0xFFFFFFFF, kStatusNoSuchFile, 5},
      {0x00000004, 0, kStatusBufferTooSmall, 5},
      {0x7FFF0000, 0, kStatusBufferTooSmall, 5},
      {0x0000FFFF, 0, kStatusBufferTooSmall, 5},
      {0x1234FFFF, 1, kStatusNoSuchFile, -1},
      {0x00008005, 1, kStatusNoSuchFile, -32763},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    int32_t size = static_cast<int32_t>(c.size);
    uint32_t fileSize = 77;
    EXPECT_EQ(OrbSlotGetFileInfo(Id(), 1, c.index, buffer, &size, &fileSize), c.result);
    EXPECT_EQ(size, c.sizeAfter);
    if (c.result > 0) {
      EXPECT_STREQ(buffer, "abcd");
      EXPECT_EQ(fileSize, 3u);
    } else {
      EXPECT_EQ(buffer[0], 'x');
      EXPECT_EQ(fileSize, 77u);
    }
  }
}

// The slot's count and listing answer for the slot directory as it stands after each change
// another program makes.
TEST_F(SlotTest, TheCountAndListingSeeEachChangeBetweenCalls) {
  Start();
  WriteSyncIni(kTwoSlots);
  SetMask(kCardBit);
  Put(Card("CardA", "b.prc"), "bb");
  const std::string grown = Card("CardA", "b.prc"), added = Card("CardA", "a.prc");
  struct Step {
    const char* change;
    std::function<void()> make;
    std::vector<std::pair<std::string, uint32_t>> files;
  } steps[] = {
      {"nothing", [] {}, {{"b.prc", 2}}},
      {"a file added", [&] { Put(added, "a"); }, {{"a.prc", 1}, {"b.prc", 2}}},
      {"a file grown", [&] { Put(grown, "bbbbbb"); }, {{"a.prc", 1}, {"b.prc", 6}}},
      {"a file removed", [&] { fs::remove(fs::u8path(added)); }, {{"b.prc", 6}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    step.make();
    for (int pass = 0; pass < 2; ++pass) {
      uint32_t count = 0;
      EXPECT_EQ(OrbSlotGetFileCount(Id(), 1, &count), 0);
      EXPECT_EQ(count, step.files.size());
      std::vector<std::pair<std::string, uint32_t>> listed;
      for (uint32_t i = 0;; ++i) {
        char buffer[64];
        int32_t size = sizeof buffer;
        uint32_t bytes = 0;
        if (OrbSlotGetFileInfo(Id(), 1, i, buffer, &size, &bytes) < 0) break;
        listed.emplace_back(buffer, bytes);
      }
      EXPECT_EQ(listed, step.files);
    }
  }
}

TEST_F(SlotTest, NullArgumentsAndAFailedRefresh) {
  Start();
  WriteSyncIni(kTwoSlots);
  char buffer[16];
  int32_t size = sizeof buffer;
  uint32_t fileSize = 0;
  EXPECT_EQ(OrbSlotGetFileCount(Id(), 1, nullptr), kStatusNoOutput);
  EXPECT_EQ(OrbSlotGetFileInfo(Id(), 1, 0, nullptr, &size, &fileSize), kStatusNoOutput);
  EXPECT_EQ(OrbSlotGetFileInfo(Id(), 1, 0, buffer, nullptr, &fileSize), kStatusNoOutput);
  EXPECT_EQ(OrbSlotGetFileInfo(Id(), 1, 0, buffer, &size, nullptr), kStatusNoOutput);
  EXPECT_EQ(size, static_cast<int32_t>(sizeof buffer));
  EXPECT_EQ(OrbSlotInstallFile(Id(), 1, nullptr), kStatusNoFilePath);
  EXPECT_EQ(OrbSlotRemoveInstallFile(Id(), 1, nullptr), kStatusNoFilePath);
  EXPECT_EQ(OrbSlotMoveInstallFile(Id(), 1, nullptr, 2), kStatusNoFilePath);
  EXPECT_EQ(OrbMoveInstallFileToSlot(Id(), nullptr, 1), kStatusNoFilePath);
  EXPECT_EQ(OrbMoveInstallFileToHandheld(Id(), 1, nullptr), kStatusNoFilePath);

  // Without a data path the refresh fails, and every export answers that, after the checks
  // that come before it.
  ASSERT_EQ(SuiteRegDelete("Core", "Path"), kRegOk);
  ASSERT_EQ(TrnGetUserCount(), kStatusNoDataPath);
  const std::string source = Source("Game.oap");
  for (const SlotCall& c : kEverySlotCall) {
    EXPECT_EQ(c.call(Id(), source), kStatusNoDataPath) << c.name;
  }
  EXPECT_EQ(OrbSlotGetFileCount(Id(), 1, nullptr), kStatusNoOutput);
  EXPECT_EQ(OrbSlotGetFileInfo(Id(), 1, 0, nullptr, nullptr, nullptr), kStatusNoDataPath);
  EXPECT_EQ(OrbSlotInstallFile(Id(), 1, nullptr), kStatusNoDataPath);
  EXPECT_EQ(OrbMoveInstallFileToSlot(Id(), nullptr, 1), kStatusNoFilePath);
  EXPECT_EQ(OrbMoveInstallFileToHandheld(Id(), 1, nullptr), kStatusNoFilePath);
}

// Two users of one name: the ID decides whose directories and mask a slot export works on.
TEST_F(SlotTest, TheIdChoosesBetweenUsersOfOneName) {
  Start({{"Twin", "TwinA"}, {"Twin", "TwinB"}});
  for (size_t user : {0u, 1u}) {
    fs::create_directories(fs::u8path(UserDir(user)));
    WriteSyncIni(kTwoSlots, user);
  }
  const std::string source = Source("Song.mp3", "song");
  EXPECT_EQ(OrbSlotInstallFile(Id(1), 1, source.c_str()), 0);
  EXPECT_EQ(porter_test::ReadFileBytes(Card("CardA", "Song.mp3", 1)), "song");
  EXPECT_FALSE(Exists(Card("CardA", "Song.mp3", 0)));
  EXPECT_EQ(Mask(1), kCardBit);
  EXPECT_EQ(Mask(0), 0u);
  uint32_t count = 0;
  EXPECT_EQ(OrbSlotGetFileCount(Id(1), 1, &count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(OrbSlotGetFileCount(Id(0), 1, &count), 0);
  EXPECT_EQ(count, 0u);
}

// When the store refuses the pending mark, the file does not stay where nobody looks for it:
// an install takes its copy back, a move puts the file back where it was.
TEST_F(SlotTest, ARefusedMarkLeavesNoFileWaiting) {
  Start();
  WriteSyncIni(kTwoSlots);
  const std::string source = Source("Game.oap", "game");
  const std::string hand = Handheld("Game.oap"), card = Card("CardA", "Game.oap");
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    std::string from;  // empty: an install from the source
    std::string to;
  } cases[] = {
      {"install", [&] { return OrbSlotInstallFile(Id(), 1, source.c_str()); }, "", card},
      {"to slot", [this] { return OrbMoveInstallFileToSlot(Id(), "Game.oap", 1); }, hand, card},
      {"to handheld", [this] { return OrbMoveInstallFileToHandheld(Id(), 1, "Game.oap"); }, card,
       hand},
  };
  for (const Case& c : cases) {
    bool done = false;
    for (long n = 1; n < 20 && !done; ++n) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(n));
      for (const std::string& p : {hand, card}) fs::remove(fs::u8path(p));
      if (!c.from.empty()) Put(c.from, "game");
      SetMask(0);
      plat::fault::FailStoreWriteAt(n);
      const int32_t r = c.call();
      plat::fault::FailStoreWriteAt(0);
      if (r == 0) {
        done = true;
        EXPECT_EQ(porter_test::ReadFileBytes(c.to), "game");
      } else {
        EXPECT_EQ(r, kStatusSettingsWriteFailed);
        EXPECT_FALSE(Exists(c.to));
        if (!c.from.empty()) {
          EXPECT_EQ(porter_test::ReadFileBytes(c.from), "game");
        }
      }
    }
    EXPECT_TRUE(done) << c.what;
  }
}

// Memory running out at any step: the file is at one end or the other, whole, never lost,
// copied elsewhere or moved without its bit.
TEST_F(SlotTest, OutOfMemoryLeavesTheFileAtOneEnd) {
  Start();
  WriteSyncIni(kTwoSlots);
  // Only the file, at one end; the directories a resolution made may stay.
  const auto only = [this](const std::string& file) {
    for (const char* dir : {"Install", "SlotPut"}) {
      fs::remove_all(fs::u8path(UserDir() + kSep + dir));
    }
    Put(file, "game");
    return Snapshot(false);
  };
  for (const Move& m : Moves()) {
    const std::set<std::string> moved = only(m.to);
    const std::set<std::string> unmoved = only(m.from);
    bool reached = true;
    long n = 1, failed = 0;
    for (; reached; ++n) {
      SCOPED_TRACE(std::string(m.what) + " " + std::to_string(n));
      only(m.from);
      SetMask(0);
      plat::fault::FailAllocationAt(n);
      const int32_t r = m.call();
      reached = plat::fault::AllocationCount() >= n;
      plat::fault::FailAllocationAt(0);
      const std::set<std::string> after = Snapshot(false);
      if (r == 0) {
        EXPECT_EQ(after, moved);
        EXPECT_EQ(Mask() & m.bit, m.bit);
      } else {
        ++failed;
        EXPECT_LT(r, 0);
        EXPECT_EQ(after, unmoved);
      }
    }
    // The file's name and both ends' directories and paths are texts of their own: a walk that
    // met fewer points, or failed no move, lost its hook.
    EXPECT_GE(n - 2, 5) << m.what << ": allocations met";
    EXPECT_GE(failed, 1) << m.what << ": moves that failed";
  }
}

}  // namespace
