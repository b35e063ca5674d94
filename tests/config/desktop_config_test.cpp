// The desktop configuration: the conduit list and its wildcard move, conduit lookup by
// extension, the offered filter with prerequisites, selection, directories and masks.
#include <initializer_list>
#include <string>
#include <vector>

#include "config/BuiltinConduits.h"
#include "config/CDesktopConfig.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/store.h"
#include "porter.h"
#include "settings/LanguageLibrary.h"
#include "settings/SuiteReg.h"
#include "support/test_env.h"
#include "users/CUser.h"
#include "users/CUserManager.h"

namespace {

// A string rather than a char, so that + joins it to a literal or to another std::string on either
// side.
const std::string kSep(1, plat::kPathSeparator);

// SetUp prepares the store, the resource strings and the user manager but leaves config_ without
// Init. Each test first writes the conduit keys it needs and then calls Init itself, because Init
// is what reads the conduit list.
class DesktopConfigTest : public porter_test::PorterTest {
 protected:
  void SetUp() override {
    PorterTest::SetUp();
    // The built-in filters come from the library's own strings, as after an attachment.
    plat::SetResourceModule(plat::OwnModule());
    // Ends in a separator, while the store below gets the directory without one. A test that
    // compares DataPath() with dataPath_ therefore also checks that the configuration appends the
    // separator.
    dataPath_ = DataDir() + kSep;
    ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
    manager_.LoadUsers(CStr(dataPath_.c_str()));
  }

  // Adds a user with the given name; answers its ID.
  uint32_t AddUser(const char* name) {
    // Handed over to manager_, so the tests do not delete it. The ID is read after AddUser because
    // nothing here sets one, and the object must still be there at that point.
    CUser* user = plat::New<CUser>();
    user->userName = name;
    EXPECT_EQ(manager_.AddUser(user), 0);
    return user->userId;
  }

  // The key is only the last part of the path, such as InstallConduit1. The directory text also
  // serves as the Name value, so tests tell conduits apart by Directory alone.
  static void WriteConduit(const std::string& key, const char* directory, const char* filter,
                           int32_t mask, int32_t creator = 0, int32_t prerequisites = 0) {
    WriteConduitAt("Tandem Manager\\" + key, directory, filter, mask, creator, prerequisites);
  }
  // The same at a key path relative to the suite root.
  static void WriteConduitAt(const std::string& k, const char* directory, const char* filter,
                             int32_t mask, int32_t creator = 0, int32_t prerequisites = 0) {
    // A failed ASSERT returns from this helper only. The calling test runs on with a partly
    // written key.
    ASSERT_EQ(SuiteRegWriteString(k.c_str(), "Directory", directory), kRegOk);
    ASSERT_EQ(SuiteRegWriteString(k.c_str(), "Extensions", filter), kRegOk);
    ASSERT_EQ(SuiteRegWriteString(k.c_str(), "Name", directory), kRegOk);
    ASSERT_EQ(SuiteRegWriteString(k.c_str(), "Module", "m.dll"), kRegOk);
    ASSERT_EQ(SuiteRegWriteInt(k.c_str(), "Mask", mask), kRegOk);
    ASSERT_EQ(SuiteRegWriteInt(k.c_str(), "CreatorID", creator), kRegOk);
    // Zero means that no value is written at all, which is also how WriteBuiltinConduits stores a
    // conduit without prerequisites.
    if (prerequisites) {
      ASSERT_EQ(SuiteRegWriteInt(k.c_str(), "Prerequisites", prerequisites), kRegOk);
    }
  }

  // Keeps the list order, so comparing the result checks the positions as well as the contents.
  std::vector<std::string> Directories() {
    std::vector<std::string> out;
    for (int i = 0; i < config_.GetConduitCount(); ++i) {
      out.push_back(config_.GetConduit(i)->Directory.Text());
    }
    return out;
  }

  // The offered filter of the built-in conduits with these filter resources.
  static std::string FilterOf(std::initializer_list<unsigned> ids) {
    // Each conduit contributes its filter text and one bar, and one more bar ends the whole. A
    // single conduit with Apps|*.oap thus gives Apps|*.oap||.
    std::string out;
    for (unsigned id : ids) {
      CStr part;
      EXPECT_TRUE(part.LoadResourceText(id)) << id;
      out += part.Text();
      out += "|";
    }
    return out + "|";
  }

  // The mask of a user is the number named Install plus the user ID, beside the conduit keys. The
  // default of -1 can stand for no value because no test stores a mask of -1.
  static int32_t StoredMask(uint32_t id, int32_t missing = -1) {
    int32_t v = missing;
    std::string name = "Install" + std::to_string(id);
    SuiteRegReadInt("Tandem Manager", name.c_str(), &v, missing);
    return v;
  }

  void TearDown() override {
    // The resource module is set through a free function and would outlast this fixture, so it is
    // put back to null for the next test.
    plat::SetResourceModule(nullptr);
    PorterTest::TearDown();
  }

  std::string dataPath_;
  // Declared before config_ and so destroyed after it, which matters because Init gives config_ a
  // pointer to this manager.
  CUserManager manager_;
  CDesktopConfig config_;
};

TEST_F(DesktopConfigTest, WithoutConduitKeysTheBuiltinConduitsServeWithTheCardConduitLast) {
  // A key that looks like a conduit but is not valid counts for nothing.
  ASSERT_EQ(SuiteRegWriteString("Tandem Manager\\InstallConduit9", "Directory", "X"), kRegOk);
  // The only key has a Directory and none of the other values, so the list stays empty and the
  // three built-in conduits take over.
  config_.Init(&manager_);
  EXPECT_EQ(Directories(), (std::vector<std::string>{"Install", "TCP", "SlotPut"}));
  EXPECT_EQ(config_.DataPath().Text(), dataPath_);

  CStr filter;
  config_.BuildInstallFilter(filter);
  // With no filter user set, prerequisites hold nothing back, so the card conduit's text is
  // expected as the third.
  EXPECT_EQ(std::string(filter.Text()), FilterOf({61235u, 61236u, 61237u}));
}

// The move is a swap with the last entry, not a shift. From W, X, Y, Z with the wildcard in W
// comes C3, C1, C2, C0, where a shift would give C1, C2, C3, C0. With two wildcards only the first
// one moves, so A, B becomes C1, C0.
TEST_F(DesktopConfigTest, TheFirstWildcardConduitMovesLast) {
  struct Case {
    std::vector<const char*> filters;
    std::vector<std::string> expected;
  } cases[] = {
      {{"P|*.oap", "Q|*.*", "R|*.onc"}, {"C0", "C2", "C1"}},
      {{"W|*.*", "X|*.x", "Y|*.y", "Z|*.z"}, {"C3", "C1", "C2", "C0"}},
      {{"A|*.a", "B|*.*"}, {"C0", "C1"}},
      {{"A|*.*", "B|*.*"}, {"C1", "C0"}},
  };
  for (const Case& c : cases) {
    // The cases differ in length. Without the reset, the third case with two conduits would still
    // find InstallConduit3 and InstallConduit4 from the second.
    porter_test::ResetStore();
    for (size_t i = 0; i < c.filters.size(); ++i) {
      // Directories count from 0 and keys from 1, so C0 is the conduit of InstallConduit1.
      std::string dir = "C" + std::to_string(i);
      WriteConduit("InstallConduit" + std::to_string(i + 1), dir.c_str(), c.filters[i], 1 << i);
    }
    CDesktopConfig config;
    config.Init(&manager_);
    std::vector<std::string> got;
    for (int i = 0; i < config.GetConduitCount(); ++i) {
      got.push_back(config.GetConduit(i)->Directory.Text());
    }
    EXPECT_EQ(got, c.expected) << c.filters[0];
  }
}

TEST_F(DesktopConfigTest, ConduitKeysAreNamedWithExactLetters) {
  struct Case {
    const char* key;
    bool conduit;
  } cases[] = {
      {"Tandem Manager\\InstallConduit1", true},
      {"Tandem Manager\\InstallConduit1\\Below", true},  // keys below a conduit key count too
      {"Tandem Manager\\installconduit1", false},
      {"Tandem Manager\\INSTALLCONDUIT1", false},
      {"tandem manager\\InstallConduit1", false},
      {"Other\\InstallConduit1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    porter_test::ResetStore();
    WriteConduitAt(c.key, "Apps", "Apps|*.oap", 8);
    CDesktopConfig config;
    config.Init(&manager_);
    // One conduit means the key was accepted. Three means it was passed over and the built-in list
    // stepped in, whose first entry is Install.
    ASSERT_EQ(config.GetConduitCount(), c.conduit ? 1 : 3);
    EXPECT_STREQ(config.GetConduit(0)->Directory.Text(), c.conduit ? "Apps" : "Install");
    // A conduit from the store remembers its key path relative to the suite root, while a built-in
    // one has an empty path.
    EXPECT_STREQ(config.GetConduit(0)->keyPath.Text(), c.conduit ? c.key : "");
  }
}

TEST_F(DesktopConfigTest, AKeyPathTooLongForTheWalkEndsTheConduitEnumeration) {
  porter_test::CodePage932 cp;
  if (!cp.Active()) GTEST_SKIP() << "needs code page 932";
  WriteConduit("InstallConduit1", "Apps", "Apps|*.oap", 8);
  // 129 double-byte characters: a relative path of 260 bytes, short enough for the store (which
  // counts characters) but not for the 260-byte buffer of the walk. Direct children of the root
  // come first in the walk, so the long key is reached before the conduit key.
  std::string deep = "A\\";
  // Two bytes for A and the backslash plus 129 times two make 260, which leaves no room for the
  // terminating null in the buffer.
  for (int i = 0; i < 129; ++i) deep += "\x83\x41";
  ASSERT_EQ(SuiteRegWriteInt(deep.c_str(), "v", 1), kRegOk);
  config_.Init(&manager_);
  // InstallConduit1 is valid and in the store, yet the walk stops before reaching it. An empty
  // result then brings in the built-in conduits, just as if there were no keys.
  EXPECT_EQ(Directories(), (std::vector<std::string>{"Install", "TCP", "SlotPut"}));

  // One character less and the walk goes on to the conduit key.
  SuiteRegDelete("A", nullptr);
  // Cutting two bytes removes one whole double-byte character and leaves no lone lead byte. The
  // path is now 258 bytes and fits with its terminator.
  ASSERT_EQ(SuiteRegWriteInt(deep.substr(0, deep.size() - 2).c_str(), "v", 1), kRegOk);
  CDesktopConfig again;
  again.Init(&manager_);
  ASSERT_EQ(again.GetConduitCount(), 1);
  EXPECT_STREQ(again.GetConduit(0)->Directory.Text(), "Apps");
}

TEST_F(DesktopConfigTest, ConduitsAreFoundByExtension) {
  config_.Init(&manager_);
  struct Case {
    // The text after the last dot decides, so a.b.onc is looked up as onc. Letter case does not
    // matter for the match, and a name with no extension or an empty one goes to the wildcard
    // conduit. The last name has a backslash byte as the second half of a character, which must
    // not be taken for a path separator.
    const char* file;
    const char* directory;
  } cases[] = {{"Game.OAP", "Install"},    {"net.scp", "TCP"}, {"README", "SlotPut"},
               {"ends.", "SlotPut"},       {"a.b.onc", "TCP"}, {"x.zip", "SlotPut"},
               {"q.od", "Install"},  // a substring of *.odb
               {"\x83\x5C.oqa", "Install"}};
  for (const Case& c : cases) {
    CStr dir;
    config_.GetConduitDirectory(CStr(c.file), dir);
    EXPECT_STREQ(dir.Text(), c.directory) << c.file;
    EXPECT_EQ(config_.LastStatus(), 0);
  }
  CStr ext;
  EXPECT_FALSE(config_.GetExtension(CStr("noext"), ext));
  EXPECT_TRUE(config_.GetExtension(CStr("a.TxT"), ext));
  // The extension comes back in its original letters, so ignoring case is the work of the conduit
  // lookup and not of GetExtension.
  EXPECT_STREQ(ext.Text(), "TxT");
}

TEST_F(DesktopConfigTest, WithoutARegistryWildcardTheBuiltinOneIsAddedOnDemand) {
  WriteConduit("InstallConduit1", "Apps", "Apps|*.oap", 8);
  config_.Init(&manager_);
  // Init adds no wildcard by itself. The list grows only when a file turns up that no conduit in
  // it takes.
  ASSERT_EQ(config_.GetConduitCount(), 1);
  CStr dir;
  config_.GetConduitDirectory(CStr("x.zip"), dir);
  EXPECT_STREQ(dir.Text(), "SlotPut");
  ASSERT_EQ(config_.GetConduitCount(), 2);
  EXPECT_EQ(config_.GetConduit(1)->onDemand, 1);
  CStr filter;
  // The conduit added on demand serves lookups but is not offered, so the filter still shows the
  // one conduit from the store.
  config_.BuildInstallFilter(filter);
  EXPECT_STREQ(filter.Text(), "Apps|*.oap||");
  // Found from now on in the list, not added again.
  config_.GetConduitDirectory(CStr("y.zip"), dir);
  EXPECT_EQ(config_.GetConduitCount(), 2);
}

// A hundred conduits of uneven lengths make the filter grow its block many times. Every text
// keeps its place; with any one allocation failing the filter is whole or empty, never short of
// a conduit (which would pair its descriptions and patterns wrongly).
TEST_F(DesktopConfigTest, AFilterOfManyConduitsIsWholeOrEmpty) {
  // One update encloses the writes of all hundred conduits, six values each.
  ASSERT_EQ(plat::StoreBeginUpdate(), plat::StoreResult::Ok);
  for (int n = 0; n < 100; ++n) {
    const std::string number = std::to_string(n);
    // Description lengths cycle through 1, 20, 39, 58, 77, 96 and 115, so the pieces do not line
    // up with any regular growth step. For n = 10 the text is 58 times k followed by |*.x10.
    const std::string filter =
        std::string(static_cast<size_t>(n % 7 * 19 + 1), static_cast<char>('a' + n % 26)) + "|*.x" +
        number;
    WriteConduit("InstallConduit" + number, ("D" + number).c_str(), filter.c_str(), 1);
  }
  ASSERT_EQ(plat::StoreEndUpdate(true), plat::StoreResult::Ok);
  config_.Init(&manager_);
  ASSERT_EQ(config_.GetConduitCount(), 100);
  std::string expected;
  // Built from the loaded list, not from the order of writing, because InstallConduit10 need not
  // come after InstallConduit9 in the store.
  for (int i = 0; i < config_.GetConduitCount(); ++i) {
    expected += config_.GetConduit(i)->Extensions.Text();
    expected += "|";
  }
  expected += "|";
  CStr filter;
  config_.BuildInstallFilter(filter);
  ASSERT_EQ(std::string(filter.Text()), expected);

  int emptied = 0;
  // Fails the first allocation, then the second and so on. The loop ends with the first n that the
  // call does not reach, so the number of allocations need not be known here.
  for (long n = 1;; ++n) {
    CStr again;
    plat::fault::FailAllocationAt(n);
    config_.BuildInstallFilter(again);
    // Read while the failure is still armed. A count below n means that nothing failed in this
    // round.
    const bool failed = plat::fault::AllocationCount() >= n;
    plat::fault::FailAllocationAt(0);
    if (!failed) break;
    const std::string got = again.Text();
    EXPECT_TRUE(got == expected || got.empty()) << "allocation " << n << " gave " << got;
    if (got.empty()) ++emptied;
  }
  // Guards the loop itself: if no failure ever led to an empty filter, the check above would have
  // tested nothing but successes.
  EXPECT_GT(emptied, 0);
}

TEST_F(DesktopConfigTest, TheCardConduitIsOfferedOnlyForAHandheldWithSlots) {
  AddUser("Smith");
  AddUser("Jones");
  config_.Init(&manager_);
  // Without conduit keys the built-in list is in use, and its third entry is the card conduit.
  CInstallConduit* card = config_.GetConduit(2);
  ASSERT_NE(card, nullptr);
  // Bit 1 is the demand for expansion slots, which the cases below decide through NumberOfSlots in
  // the user's sync.ini.
  ASSERT_EQ(card->Prerequisites & 1, 1);

  CStr smithDir, jonesDir;
  config_.GetUserPath("Smith", smithDir);
  config_.GetUserPath("Jones", jonesDir);
  ASSERT_FALSE(smithDir.IsEmpty());
  ASSERT_TRUE(porter_test::WriteFileBytes(std::string(smithDir.Text()) + kSep + "sync.ini",
                                          "[ExpansionSlots]\r\nNumberOfSlots=2\r\n"));
  ASSERT_TRUE(porter_test::WriteFileBytes(std::string(jonesDir.Text()) + kSep + "sync.ini",
                                          "[ExpansionSlots]\r\nNumberOfSlots=0\r\n"));
  struct Case {
    // Null means no filter user, and then the conduit is offered. A name that matches no user
    // counts as a handheld without slots.
    const char* filterUser;
    bool offered;
  } cases[] = {{nullptr, true}, {"Smith", true}, {"Jones", false}, {"Nobody", false}};
  for (const Case& c : cases) {
    config_.SetFilterUser(c.filterUser);
    EXPECT_EQ(config_.ArePrerequisitesMet(*card), c.offered)
        << (c.filterUser ? c.filterUser : "(none)");
    // Conduits without prerequisites are always offered.
    EXPECT_TRUE(config_.ArePrerequisitesMet(*config_.GetConduit(0)));
  }
}

TEST_F(DesktopConfigTest, AnUnknownUserHasNoPathEvenAfterAnotherWasSelected) {
  AddUser("Smith");
  config_.Init(&manager_);
  CStr path;
  config_.GetUserPath("Smith", path);
  EXPECT_EQ(std::string(path.Text()), dataPath_ + "Smith");
  // The path still holds Smith's directory from the call before, so this shows that a failed
  // lookup empties the result instead of leaving it alone.
  config_.GetUserPath("Nobody", path);
  EXPECT_STREQ(path.Text(), "");
  config_.GetUserPath("smith", path);  // names match exactly
  EXPECT_STREQ(path.Text(), "");
  // Nothing but GetUserPath has run here, so a successful call also selects the user. The two
  // misses afterwards leave that selection in place.
  ASSERT_NE(config_.SelectedUser(), nullptr);
  EXPECT_STREQ(config_.SelectedUser()->userName.Text(), "Smith");
}

TEST_F(DesktopConfigTest, OutOfMemoryNeverLendsThePreviousUsersPath) {
  AddUser("Alice");
  AddUser("Bob");
  config_.Init(&manager_);
  const std::string bob = dataPath_ + "Bob";
  // Twelve is a fixed range of failure points. Rounds that the call does not reach simply expect
  // Bob's path.
  for (long n = 1; n <= 12; ++n) {
    CStr path;
    // Selects Alice again in each round and leaves her path in the variable, so a failure while
    // switching to Bob has a wrong path at hand that it must not return.
    config_.GetUserPath("Alice", path);
    ASSERT_EQ(std::string(path.Text()), dataPath_ + "Alice");
    plat::fault::FailAllocationAt(n);
    config_.GetUserPath("Bob", path);
    plat::fault::FailAllocationAt(0);
    std::string got = path.Text();
    EXPECT_TRUE(got == bob || got.empty()) << "allocation " << n << " gave " << got;
  }
}

TEST_F(DesktopConfigTest, InstallDirectoriesJoinDataPathUserAndConduit) {
  uint32_t id = AddUser("Smith");
  config_.Init(&manager_);
  CStr dir;
  // Nobody selected yet: no directory, and never the data directory itself.
  config_.BuildInstallDirectory(CStr("a.oap"), dir, nullptr);
  EXPECT_STREQ(dir.Text(), "");
  // The same status serves for a missing user as for a missing conduit, although a.oap does have
  // one.
  EXPECT_EQ(config_.LastStatus(), kConfigNoConduit);

  config_.SelectUserById(id);
  config_.BuildInstallDirectory(CStr("a.oap"), dir, nullptr);
  EXPECT_EQ(std::string(dir.Text()), dataPath_ + "Smith" + kSep + "Install");
  EXPECT_EQ(config_.LastStatus(), 0);
  // A slot text sends the file to the card conduit whatever its extension, and adds a folder named
  // after the conduit's directory and the slot. So a.oap goes to SlotPut and SlotPut2 here, not to
  // Install.
  config_.BuildInstallDirectory(CStr("a.oap"), dir, "2");
  EXPECT_EQ(std::string(dir.Text()), dataPath_ + "Smith" + kSep + "SlotPut" + kSep + "SlotPut2");
  config_.SelectUserById(id + 12345);  // unknown: the selection stays
  config_.BuildInstallDirectory(CStr("n.onc"), dir, nullptr);
  EXPECT_EQ(std::string(dir.Text()), dataPath_ + "Smith" + kSep + "TCP");
}

TEST_F(DesktopConfigTest, PendingMasksAreMarkedAndCleared) {
  uint32_t id = AddUser("Smith");
  config_.Init(&manager_);
  config_.SelectUserByName(CStr("Smith"));
  EXPECT_EQ(config_.IsInstallMaskSet(0xFFFFFFFFu), 0);
  // Marking adds the conduit's bit to the stored value: 1 for Install, then 4 for the card
  // conduit, which makes 5.
  config_.MarkInstallPending(CStr("a.oap"), false);
  EXPECT_EQ(StoredMask(id), 1);
  config_.MarkInstallPending(CStr("b.zip"), true);  // the card conduit, creator 2
  EXPECT_EQ(StoredMask(id), 5);
  EXPECT_EQ(config_.IsInstallMaskSet(1), 1);
  // The answer is the set of common bits, not a yes or no: 5 and 6 share only 4.
  EXPECT_EQ(config_.IsInstallMaskSet(6), 4);

  // A reset clears the given bits, so 7 reset by 5 leaves 2. When nothing remains, as with 5 reset
  // by 7, the value is deleted rather than stored as 0. Clearing bits that are not set, or
  // resetting without a value, still succeeds.
  struct Case {
    int32_t stored;  // -1: no value
    uint32_t bits;
    int32_t after;  // -1: no value
  } cases[] = {{3, 2, 1}, {2, 2, -1}, {1, 2, 1}, {-1, 1, -1}, {7, 5, 2}, {5, 7, -1}};
  std::string name = "Install" + std::to_string(id);
  for (const Case& c : cases) {
    SuiteRegDelete("Tandem Manager", name.c_str());
    if (c.stored >= 0) SuiteRegWriteInt("Tandem Manager", name.c_str(), c.stored);
    EXPECT_EQ(config_.ResetInstallMask(c.bits), 0);
    EXPECT_EQ(StoredMask(id), c.after) << c.stored << " reset " << c.bits;
  }

  SuiteRegWriteInt("Tandem Manager", name.c_str(), static_cast<int32_t>(0x80000001u));
  // With the top bit the answer is a negative number, so callers have to compare it with 0 for
  // inequality and not for greater than.
  EXPECT_EQ(config_.IsInstallMaskSet(0x80000000u), static_cast<int32_t>(0x80000000u));
  int32_t mask = 0;
  EXPECT_EQ(config_.GetConduitMaskForFile(CStr("x.odb"), &mask), 0);
  EXPECT_EQ(mask, 1);

  // The configuration's own creator lookup never finds creator 0 (the Install conduit's).
  CInstallConduit* found = nullptr;
  EXPECT_FALSE(config_.FindConduitByCreator(0, &found));
  EXPECT_EQ(found, nullptr);
  EXPECT_TRUE(config_.FindConduitByCreator(1, &found));
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->Directory.Text(), "TCP");
}

TEST_F(DesktopConfigTest, MaskChangesTheStoreRefusesAreReported) {
  uint32_t id = AddUser("Smith");
  config_.Init(&manager_);
  const std::string name = "Install" + std::to_string(id);
  // Nobody selected: there is no value to change.
  EXPECT_EQ(config_.MarkInstallPending(CStr("a.oap"), false), kStatusSettingsWriteFailed);
  EXPECT_EQ(config_.ResetInstallMask(1), kStatusSettingsWriteFailed);
  EXPECT_EQ(StoredMask(id), -1);
  config_.SelectUserByName(CStr("Smith"));

  // A mask kept as text reads as its number, but no number can be written over it; a delete
  // takes a value of any kind.
  ASSERT_EQ(SuiteRegWriteString("Tandem Manager", name.c_str(), "3"), kRegOk);
  EXPECT_EQ(config_.IsInstallMaskSet(2), 2);
  // Bit 2 of a.scp is already part of the 3, and marking still fails because it writes the value
  // regardless.
  EXPECT_EQ(config_.MarkInstallPending(CStr("a.scp"), false), kStatusSettingsWriteFailed);
  EXPECT_EQ(config_.ResetInstallMask(1), kStatusSettingsWriteFailed);
  EXPECT_EQ(config_.IsInstallMaskSet(3), 3);
  // Clearing both bits leaves nothing, so this reset deletes the value instead of writing a
  // number, and that works on text too.
  EXPECT_EQ(config_.ResetInstallMask(3), 0);
  EXPECT_EQ(StoredMask(id), -1);

  // Each changing store call refused in turn: the answer is 0 exactly when the store holds the
  // change.
  struct Case {
    // The three cases cover a mark that writes 2 with 1 added, a reset that writes 2 over 3, and a
    // reset that deletes the value.
    bool mark;
    const char* file;
    uint32_t bits;
  } cases[] = {{true, "a.oap", 1}, {false, nullptr, 1}, {false, nullptr, 3}};
  for (const Case& c : cases) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::to_string(c.bits) + " at store write " + std::to_string(n));
      // Restores the starting mask before the failure is armed, so this write is neither counted
      // nor refused.
      SuiteRegWriteInt("Tandem Manager", name.c_str(), c.mark ? 2 : 3);
      plat::fault::FailStoreWriteAt(n);
      int r = c.mark ? config_.MarkInstallPending(CStr(c.file), false)
                     : config_.ResetInstallMask(c.bits);
      const bool reached = plat::fault::StoreWriteCount() >= n;
      plat::fault::FailStoreWriteAt(0);
      // Here a missing value reads as 0, so a deleted mask counts as having all its bits cleared.
      const int32_t after = StoredMask(id, 0);
      const bool done = c.mark ? after == 3 : (after & static_cast<int32_t>(c.bits)) == 0;
      EXPECT_EQ(r == 0, done) << "answer " << r << ", stored " << after;
      EXPECT_TRUE(r == 0 || r == kStatusSettingsWriteFailed) << r;
      if (!reached) break;
    }
  }
}

TEST_F(DesktopConfigTest, MarkingWithoutAnyConduitForTheFileWritesNothing) {
  uint32_t id = AddUser("Smith");
  // No wildcard conduit in the store and none among the built-in ones: without the resource
  // module the card conduit's filter is empty.
  plat::SetResourceModule(nullptr);
  WriteConduit("InstallConduit1", "Apps", "Apps|*.oap", 8);
  config_.Init(&manager_);
  config_.SelectUserByName(CStr("Smith"));
  // The store has only a conduit for oap, and the built-in wildcard cannot be added on demand
  // without its filter text.
  EXPECT_EQ(config_.MarkInstallPending(CStr("x.zip"), false), kConfigNoConduit);
  EXPECT_EQ(config_.LastStatus(), kConfigNoConduit);
  EXPECT_EQ(config_.MarkInstallPending(CStr("x.zip"), true), kConfigNoConduit);
  EXPECT_EQ(StoredMask(id), -1);
  EXPECT_EQ(config_.MarkInstallPending(CStr("x.oap"), true), 0);  // no card conduit: by type
  EXPECT_EQ(config_.LastStatus(), 0);
  EXPECT_EQ(StoredMask(id), 8);
}

TEST_F(DesktopConfigTest, WritingTheTableRemovesPrerequisitesLeftByAnotherRow) {
  config_.Init(&manager_);
  AddUser("Smith");  // a handheld without slots
  for (bool asText : {false, true}) {
    SCOPED_TRACE(asText ? "as text" : "as number");
    porter_test::ResetStore();
    // The key once held a row that needed expansion slots.
    const char key[] = "Tandem Manager\\InstallConduit1";
    ASSERT_EQ(asText ? SuiteRegWriteString(key, "Prerequisites", "1")
                     : SuiteRegWriteInt(key, "Prerequisites", 1),
              kRegOk);
    EXPECT_EQ(config_.WriteBuiltinConduits(), 0);
    int32_t v = 0;
    // Reading an absent number answers kRegOk and gives the default, so it is the -1 that shows
    // the value is gone.
    EXPECT_EQ(SuiteRegReadInt(key, "Prerequisites", &v, -1), kRegOk);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(SuiteRegReadInt("Tandem Manager\\InstallConduit3", "Prerequisites", &v, -1), kRegOk);
    EXPECT_EQ(v, 1);

    CDesktopConfig again;
    again.Init(&manager_);
    again.SetFilterUser("Smith");
    CStr filter;
    again.BuildInstallFilter(filter);
    // Smith has no slots, so the card conduit is left out. Had the old value stayed on
    // InstallConduit1, the first text would be missing as well.
    EXPECT_EQ(std::string(filter.Text()), FilterOf({61235u, 61236u}));
  }
}

// Whether the store holds every value of the built-in table, with no Prerequisites beside the
// rows that have none.
bool TableIsWhole() {
  for (int row = 0; !IsBuiltinEnd(row); ++row) {
    const std::string key = "Tandem Manager\\InstallConduit" + std::to_string(row + 1);
    // Makes a new object for the row, which the caller has to free.
    CInstallConduit* c = ConduitFromBuiltin(row);
    if (!c) return false;
    auto number = [&](const char* name, int32_t expected) {
      int32_t v = 0;
      // An absent value also reads as kRegOk, so the default must be a number that no row holds.
      // It then marks absence, and the text reader uses its own default in the same way.
      return SuiteRegReadInt(key.c_str(), name, &v, 0x5EED) == kRegOk && v == expected;
    };
    auto text = [&](const char* name, const CStr& expected) {
      char buffer[512];
      // The size goes in as the buffer's capacity and may come back changed, so each read starts
      // with a fresh one.
      uint32_t size = sizeof buffer;
      return SuiteRegReadString(key.c_str(), name, buffer, &size, "\x01") == kRegOk &&
             std::string(buffer) == expected.Text();
    };
    // The result is kept in a variable so that the object is freed before either way out. A row
    // without prerequisites expects the default back, which proves that no value is stored.
    const bool whole = number("CreatorID", c->CreatorID) && text("Directory", c->Directory) &&
                       text("Extensions", c->Extensions) && number("Mask", c->Mask) &&
                       text("Module", c->Module) && text("Name", c->Name) &&
                       number("Prerequisites", c->Prerequisites ? c->Prerequisites : 0x5EED);
    plat::Delete(c);
    if (!whole) return false;
  }
  return true;
}

TEST_F(DesktopConfigTest, WritingTheTableAnswersSuccessOnlyWhenTheStoreHoldsItWhole) {
  config_.Init(&manager_);
  // A value of another type in the way is left alone; the rest is still written.
  ASSERT_EQ(SuiteRegWriteInt("Tandem Manager\\InstallConduit2", "Name", 5), kRegOk);
  EXPECT_EQ(config_.WriteBuiltinConduits(), kStatusSettingsWriteFailed);
  EXPECT_FALSE(TableIsWhole());
  CDesktopConfig again;
  again.Init(&manager_);
  EXPECT_EQ(again.GetConduitCount(), 2);  // InstallConduit2 has no text Name

  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    porter_test::ResetStore();
    // A leftover value makes the removal of Prerequisites one of the store changes that the loop
    // refuses in turn.
    ASSERT_EQ(SuiteRegWriteInt("Tandem Manager\\InstallConduit1", "Prerequisites", 1), kRegOk);
    plat::fault::FailStoreWriteAt(n);
    int r = config_.WriteBuiltinConduits();
    const bool reached = plat::fault::StoreWriteCount() >= n;
    plat::fault::FailStoreWriteAt(0);
    EXPECT_TRUE(r == 0 || r == kStatusSettingsWriteFailed) << r;
    // Checks both directions: no success over an incomplete table, and no failure reported when
    // everything was stored.
    EXPECT_EQ(r == 0, TableIsWhole()) << r;
    if (!reached) {
      EXPECT_EQ(r, 0);
      break;
    }
  }
}

TEST_F(DesktopConfigTest, TheBuiltinConduitsAreWrittenWithTheirKinds) {
  config_.Init(&manager_);
  EXPECT_EQ(config_.WriteBuiltinConduits(), 0);
  char text[512];
  uint32_t size = sizeof text;
  ASSERT_EQ(SuiteRegReadString("Tandem Manager\\InstallConduit3", "Name", text, &size, ""), kRegOk);
  EXPECT_STREQ(text, "Expansion Card Install");
  int32_t v = 0;
  EXPECT_EQ(SuiteRegReadInt("Tandem Manager\\InstallConduit3", "Prerequisites", &v, -1), kRegOk);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(SuiteRegReadInt("Tandem Manager\\InstallConduit1", "Prerequisites", &v, -1), kRegOk);
  EXPECT_EQ(v, -1);  // written only when set
  // The first read may have changed the size, so the capacity is set again before the buffer is
  // reused.
  size = sizeof text;
  // Numbers are numbers, texts texts.
  EXPECT_EQ(SuiteRegReadString("Tandem Manager\\InstallConduit2", "Mask", text, &size, ""),
            kRegWrongType);
  EXPECT_EQ(SuiteRegReadInt("Tandem Manager\\InstallConduit2", "CreatorID", &v, -1), kRegOk);
  EXPECT_EQ(v, 1);
  // A fresh configuration reads them back in the same order.
  CDesktopConfig again;
  again.Init(&manager_);
  ASSERT_EQ(again.GetConduitCount(), 3);
  EXPECT_STREQ(again.GetConduit(2)->Directory.Text(), "SlotPut");
  EXPECT_EQ(again.GetConduit(2)->Prerequisites, 1);

  CStr key;
  config_.GetSyncManagerKeyPath(key);
  // This path includes the suite root, unlike the key paths given to the SuiteReg functions.
  EXPECT_STREQ(key.Text(), "Software\\Norvale\\Tern Desktop\\Tandem Manager");
}

TEST_F(DesktopConfigTest, TheDataPathGetsOneSeparator) {
  porter_test::CodePage932 cp;
  if (!cp.Active()) GTEST_SKIP() << "needs code page 932";
  // A path that ends in either kind of slash stays as stored, and otherwise the platform's own
  // separator is added. Testing only the last byte would wrongly pass the double-byte case.
  struct Case {
    const char* stored;
    std::string expected;
  } cases[] = {{"C:\\Desk\\", "C:\\Desk\\"},
               {"C:\\Desk", "C:\\Desk" + kSep},
               {"/home/u/desk/", "/home/u/desk/"},
               // ソ ends in the byte of a backslash but is no separator.
               {"C:\\\x83\x5C", "C:\\\x83\x5C" + kSep},
               {"", ""}};
  for (const Case& c : cases) {
    ASSERT_EQ(SuiteRegWriteString("Core", "Path", c.stored), kRegOk);
    // Reads the store anew on each call, so no new Init is needed after the value changes.
    EXPECT_EQ(std::string(config_.RefreshDataPath().Text()), c.expected) << c.stored;
  }
  SuiteRegDelete("Core", "Path");
  EXPECT_STREQ(config_.RefreshDataPath().Text(), "");
  // A path of 300 characters is too long and gives an empty result, not a shortened path that
  // would name another directory.
  SuiteRegWriteString("Core", "Path", std::string(300, 'p').c_str());
  EXPECT_STREQ(config_.RefreshDataPath().Text(), "");
}

}  // namespace
