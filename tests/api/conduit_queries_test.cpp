// The conduit, filter and mask exports over the built-in conduits and one user.
#include <cstring>
#include <string>

#include "api/core_fixture.h"
#include "platform/fault.h"

namespace {

using porter_test::CoreTest;
using porter_test::kSep;

// The conduit exports over the built-in conduits and one user, Smith.
class ConduitExportsTest : public CoreTest {
 protected:
  // The data path and the setup request go into the store before the library attaches. No
  // users.dat exists yet, so the lookup of Smith succeeds through a refresh that makes the first
  // user from that request. His ID is drawn at that moment, which is why it is read back here
  // rather than assumed.
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
    ASSERT_EQ(SuiteRegWriteString("Setup", "NewUser", "Smith"), kRegOk);
    Attach();
    CUser* user = nullptr;
    ASSERT_EQ(Core().FindUserWithRetry("Smith", &user), 0);
    smithId_ = user->userId;
    // The expected filters are loaded from the string resources, so the tests check how the texts
    // are joined, not their wording. The ID gives the array index: 61237 - 61235 = 2 is the card
    // conduit's filter.
    for (unsigned id : {61235u, 61236u, 61237u}) {
      CStr part;
      ASSERT_TRUE(part.LoadResourceText(id));
      filters_[id - 61235] = part.Text();
    }
  }
  // The name of the value under Tandem Manager that holds Smith's install mask; an ID of 3000
  // would give Install3000.
  std::string MaskName() const { return "Install" + std::to_string(smithId_); }

  uint32_t smithId_ = 0;
  std::string filters_[3];
};

// The size goes in as the buffer's capacity and comes back with two meanings: on success the text
// length without its terminator, on a buffer too small the capacity needed, terminator included.
TEST_F(ConduitExportsTest, TheFilterUnderRuleB) {
  std::string expected = filters_[0] + "|" + filters_[1] + "|" + filters_[2] + "||";
  char buffer[1024];
  int32_t size = sizeof buffer;
  EXPECT_EQ(TrnGetInstallFileFilter(buffer, &size), 0);
  EXPECT_EQ(size, static_cast<int32_t>(expected.size()));
  EXPECT_EQ(std::string(buffer), expected);

  // The fill shows which bytes a failing call touches. A capacity of 0 leaves even the first byte
  // alone, while a capacity of 1 gets a lone terminator and nothing past it.
  std::memset(buffer, 'x', sizeof buffer);
  size = 0;
  EXPECT_EQ(TrnGetInstallFileFilter(buffer, &size), kStatusBufferTooSmall);
  EXPECT_EQ(size, static_cast<int32_t>(expected.size() + 1));
  EXPECT_EQ(buffer[0], 'x');
  size = 1;
  EXPECT_EQ(TrnGetInstallFileFilter(buffer, &size), kStatusBufferTooSmall);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], 'x');
  // A capacity equal to the text length is one short, because the terminator needs a byte too. The
  // missing buffer is passed along with it to fix the order of the checks: size is judged first,
  // and a null buffer is reported once the size would do.
  size = static_cast<int32_t>(expected.size());
  EXPECT_EQ(TrnGetInstallFileFilter(nullptr, &size), kStatusBufferTooSmall);
  size = sizeof buffer;
  EXPECT_EQ(TrnGetInstallFileFilter(nullptr, &size), kStatusNoOutput);
  EXPECT_EQ(TrnGetInstallFileFilter(buffer, nullptr), kStatusNoOutput);
}

// Smith's directory holds no sync.ini here, so the third filter is left out of his answer,
// although the filter without a user still carries it.
TEST_F(ConduitExportsTest, AUserWithoutSlotsIsNotOfferedTheCardConduit) {
  char buffer[1024];
  int32_t size = sizeof buffer;
  EXPECT_EQ(TrnGetInstallFileFilterForUser("Nobody", buffer, &size), kStatusNoSuchUser);
  // The size is not set again after the failed call, so an unknown user must leave it large enough
  // for this one.
  EXPECT_EQ(TrnGetInstallFileFilterForUser("Smith", buffer, &size), 0);
  EXPECT_EQ(std::string(buffer), filters_[0] + "|" + filters_[1] + "||");
  // The card conduit's only pattern is every file, so the file types are the same.
  EXPECT_EQ(TrnGetFileTypesCount(), 5);
}

// The counterpart of the test before: one expansion slot in the user's sync.ini brings the third
// filter back. The file goes under the user's directory name, which can differ from his user name.
TEST_F(ConduitExportsTest, AUserWithSlotsIsOfferedTheCardConduit) {
  CUser* user = nullptr;
  ASSERT_EQ(Core().FindUserWithRetry("Smith", &user), 0);
  ASSERT_TRUE(
      porter_test::WriteFileBytes(DataDir() + kSep + user->directoryName.Text() + kSep + "sync.ini",
                                  "[ExpansionSlots]\r\nNumberOfSlots=1\r\n"));
  char buffer[1024];
  int32_t size = sizeof buffer;
  EXPECT_EQ(TrnGetInstallFileFilterForUser("Smith", buffer, &size), 0);
  EXPECT_EQ(std::string(buffer), filters_[0] + "|" + filters_[1] + "|" + filters_[2] + "||");
}

// Types are numbered from 0 in the order the filters give them, not alphabetically: *.onc follows
// *.oqa. Unlike the filter export, this one reports the length without the terminator even when
// the buffer is too small.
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
  // Each type here is 5 characters long, so 5 bytes fail and 6 succeed, and both answers set the
  // size to 5.
  size = 5;
  EXPECT_EQ(TrnGetFileTypeExtension(0, buffer, &size), kStatusBufferTooSmall);
  EXPECT_EQ(size, 5);
  size = 6;
  EXPECT_EQ(TrnGetFileTypeExtension(0, buffer, &size), 0);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(TrnGetFileTypeExtension(0, buffer, nullptr), kStatusNoOutput);
  // With a capacity that would do, the null buffer itself is what gets reported, and the size
  // stays as passed.
  size = 6;
  EXPECT_EQ(TrnGetFileTypeExtension(0, nullptr, &size), kStatusNoOutput);
  EXPECT_EQ(size, 6);
}

// Each call answers its whole result or, when an allocation fails, kStatusNoUsers with the
// caller's memory untouched; never a filter or a type that memory cut short.
TEST_F(ConduitExportsTest, FilterAndTypesShortOfMemoryAnswerAStatus) {
  const std::string expected = filters_[0] + "|" + filters_[1] + "|" + filters_[2] + "||";
  // Counts the calls that answered kStatusNoUsers, so that the loop cannot pass without one
  // failure having reached a caller.
  int statuses = 0;
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    bool failed = false;
    // Arms a failure at the n-th allocation of this one call, then disarms it before any
    // expectation runs, so the test's own allocations are not hit. The count must be read before
    // disarming. A call that makes 4 allocations meets the failure for n up to 4 and runs
    // undisturbed at 5.
    auto failing = [&](auto call) {
      plat::fault::FailAllocationAt(n);
      const int32_t r = call();
      failed = failed || plat::fault::AllocationCount() >= n;
      plat::fault::FailAllocationAt(0);
      if (r == kStatusNoUsers) ++statuses;
      return r;
    };
    char buffer[1024];
    std::memset(buffer, 'x', sizeof buffer);
    int32_t size = sizeof buffer;
    const int32_t filter = failing([&] { return TrnGetInstallFileFilter(buffer, &size); });
    if (filter == 0) {
      EXPECT_EQ(std::string(buffer), expected);
    } else {
      EXPECT_EQ(filter, kStatusNoUsers);
      EXPECT_EQ(buffer[0], 'x');
      EXPECT_EQ(size, static_cast<int32_t>(sizeof buffer));
    }
    const int32_t count = failing([] { return TrnGetFileTypesCount(); });
    EXPECT_TRUE(count == 5 || count == kStatusNoUsers) << count;
    std::memset(buffer, 'x', sizeof buffer);
    size = sizeof buffer;
    // Index 4 is the last type, so a list cut short by the failure would show up here as a missing
    // entry.
    const int32_t type = failing([&] { return TrnGetFileTypeExtension(4, buffer, &size); });
    if (type == 0) {
      EXPECT_STREQ(buffer, "*.scp");
    } else {
      EXPECT_EQ(type, kStatusNoUsers);
      EXPECT_EQ(buffer[0], 'x');
    }
    if (!failed) break;  // past the last allocation of all three calls
  }
  EXPECT_GT(statuses, 0);
}

// The record has a fixed size of 840 bytes, which is both the answer on success and the size
// reported when the caller offers less.
TEST_F(ConduitExportsTest, ConduitAndCreatorRecordsUnderRuleE) {
  EXPECT_EQ(TrnGetInstallConduitCount(), 3);
  ConduitInfo info;
  // The pattern makes untouched bytes visible: "Install" fills bytes 0 to 6 and its terminator
  // byte 7, so byte 8 must still be 0xCC.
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
  // Index 9 does not exist, yet the short size is what gets reported: size is checked before the
  // index. The call also sets the size to 840, which the following calls rely on to have their
  // index judged.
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
  EXPECT_EQ(TrnGetInstallCreatorInfo(0, &info, nullptr), kStatusNoOutput);
  EXPECT_EQ(TrnGetInstallCreatorInfo(0, nullptr, &size), kStatusNoOutput);
  // The same order holds for creators: 7 is unknown, but the short size is answered first.
  size = 10;
  EXPECT_EQ(TrnGetInstallCreatorInfo(7, &info, &size), kStatusBufferTooSmall);
}

// Indexes start at 0 and key numbers at 1, so index 0 answers InstallConduit1. Here the return
// value carries the length with its terminator, 60 + 1 = 61 for these paths, and the size changes
// only when the buffer is too small.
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
  // The 2 stands for the key's one digit and the terminator.
  EXPECT_EQ(size, static_cast<int32_t>(expected.size() + 2));
  EXPECT_EQ(TrnGetRegistryPath(3, buffer, &size), kStatusNoSuchEntry);
  EXPECT_EQ(TrnGetRegistryPath(0, buffer, nullptr), kStatusNoOutput);
}

TEST_F(ConduitExportsTest, TheBuiltinConduitsAreWrittenToTheStore) {
  EXPECT_EQ(TrnSetInstallRegistry(), 0);
  for (const char* key : {"Tandem Manager\\InstallConduit1", "Tandem Manager\\InstallConduit2",
                          "Tandem Manager\\InstallConduit3"}) {
    // A missing value also reads as kRegOk, with the default given in the call. The default is 0
    // so that a mask never written fails the check below.
    int32_t mask = 0;
    EXPECT_EQ(SuiteRegReadInt(key, "Mask", &mask, 0), kRegOk) << key;
    EXPECT_NE(mask, 0);
  }
  // The list in memory stays as it was built.
  EXPECT_EQ(TrnGetInstallConduitCount(), 3);
}

// Both writers must pass a refusal of the store on to their caller instead of answering success.
TEST_F(ConduitExportsTest, WritesTheStoreRefusesAreReported) {
  // A mask kept as text can be read, but no number can be written over it.
  ASSERT_EQ(SuiteRegWriteString("Tandem Manager", MaskName().c_str(), "3"), kRegOk);
  // The text "3" reads as bits 1 and 2. Clearing bit 1 would have to store 2 as a number, which is
  // refused, so the bit must still be set afterwards.
  EXPECT_EQ(TrnIsInstallMaskSet("Smith", 1), 1);
  EXPECT_EQ(TrnResetInstallMask("Smith", 1), kStatusSettingsWriteFailed);
  EXPECT_EQ(TrnIsInstallMaskSet("Smith", 1), 1);
  // A conduit value of another type is in the way of the table.
  ASSERT_EQ(SuiteRegWriteString("Tandem Manager\\InstallConduit1", "Mask", "1"), kRegOk);
  EXPECT_EQ(TrnSetInstallRegistry(), kStatusSettingsWriteFailed);
  // With the text value gone, the same call succeeds, so an earlier refusal leaves nothing behind
  // that blocks it.
  SuiteRegDelete("Tandem Manager\\InstallConduit1", "Mask");
  EXPECT_EQ(TrnSetInstallRegistry(), 0);
}

TEST_F(ConduitExportsTest, MaskQueriesReadUsersDatAfresh) {
  // Another program gives Smith a new ID; the mask queries must use it at once, although the
  // name is still found in what was loaded before.
  auto renumber = [&](uint32_t id) {
    // A separate manager changes the file alone; the core's loaded list keeps the old ID until it
    // reads users.dat again.
    CUserManager other;
    other.LoadUsers(CStr((DataDir() + kSep).c_str()));
    CUser* user = nullptr;
    ASSERT_EQ(other.FindUserByName(CStr("Smith"), &user), 0);
    user->userId = id;
    ASSERT_EQ(other.SaveUsers(), 0);
  };
  auto mask = [](uint32_t id) { return "Install" + std::to_string(id); };
  const uint32_t b = smithId_ + 1, c = smithId_ + 2;
  for (uint32_t id : {smithId_, b, c}) {
    ASSERT_EQ(SuiteRegWriteInt("Tandem Manager", mask(id).c_str(), 1), kRegOk);
  }
  // The masks of the old and new ID now differ, 1 against 2. Asked for 3, a stale ID would answer
  // 1 and the fresh one answers 2.
  ASSERT_EQ(SuiteRegWriteInt("Tandem Manager", mask(b).c_str(), 2), kRegOk);
  renumber(b);
  EXPECT_EQ(TrnIsInstallMaskSet("Smith", 3), 2);
  renumber(c);
  EXPECT_EQ(TrnResetInstallMask("Smith", 1), 0);
  int32_t v = 0;
  // Clearing bit 1 of a mask of 1 leaves 0, which removes the value, so the default of -1 comes
  // back. The masks under the two earlier IDs must be untouched.
  EXPECT_EQ(SuiteRegReadInt("Tandem Manager", mask(c).c_str(), &v, -1), kRegOk);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(SuiteRegReadInt("Tandem Manager", mask(b).c_str(), &v, -1), kRegOk);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(SuiteRegReadInt("Tandem Manager", mask(smithId_).c_str(), &v, -1), kRegOk);
  EXPECT_EQ(v, 1);
}

// A query answers the bits shared by the stored mask and the one asked for, not just yes or no: 1
// against 6 gives 0, and 1 against 0xFF gives 1. Clearing a bit that is not set succeeds and
// changes nothing.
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
  // The top bit comes back as a negative number, so the sign alone does not mark an answer as a
  // status.
  EXPECT_EQ(TrnIsInstallMaskSet("Smith", 0x80000000u), static_cast<int32_t>(0x80000000u));
  EXPECT_EQ(TrnIsInstallMaskSet("Smith", 0x7FFFFFFFu), 4);
}

// Memory running out at any step of a mask call never reads or changes another user's mask:
// the user selected before (Jones) keeps his, whatever the call answers.
TEST_F(CoreTest, MaskCallsShortOfMemoryTouchNoOtherUsersMask) {
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
  // Fixed IDs make the mask names known in advance: Install3000 for Smith and Install3001 for
  // Jones.
  WriteUserRecords(DataDir(), {{"Smith", 3000}, {"Jones", 3001}});
  Attach();
  ASSERT_EQ(Core().RefreshStatus(), 0);
  auto mask = [](const char* value) {
    int32_t v = -1;
    SuiteRegReadInt("Tandem Manager", value, &v, -1);
    return v;
  };
  // The bound only keeps the loop finite; it normally ends at the break, once neither call reaches
  // its n-th allocation.
  for (long n = 1; n < 200; ++n) {
    ASSERT_EQ(SuiteRegWriteInt("Tandem Manager", "Install3001", 6), kRegOk);
    ASSERT_EQ(SuiteRegWriteInt("Tandem Manager", "Install3000", 3), kRegOk);
    // Looking up Jones makes him the user selected last, so a lookup of Smith that fails halfway
    // would have Jones's mask at hand. The differing masks, 6 and 3, tell which one was used.
    ASSERT_EQ(TrnIsInstallMaskSet("Jones", 0xFF), 6);
    plat::fault::FailAllocationAt(n);
    const int32_t reset = TrnResetInstallMask("Smith", 2);
    const bool resetFailed = plat::fault::AllocationCount() >= n;
    plat::fault::FailAllocationAt(0);
    EXPECT_EQ(mask("Install3001"), 6) << n;
    // Clearing bit 2 of 3 leaves 1 on success; after a failure the mask must still be 3, never
    // something in between.
    EXPECT_EQ(mask("Install3000"), reset == 0 ? 1 : 3) << n << " answered " << reset;

    // A successful reset left 1 behind and selected Smith, so his mask and the selection of Jones
    // are both set up again for the second call.
    ASSERT_EQ(SuiteRegWriteInt("Tandem Manager", "Install3000", 3), kRegOk);
    ASSERT_EQ(TrnIsInstallMaskSet("Jones", 0xFF), 6);
    plat::fault::FailAllocationAt(n);
    const int32_t set = TrnIsInstallMaskSet("Smith", 0xFF);
    const bool setFailed = plat::fault::AllocationCount() >= n;
    plat::fault::FailAllocationAt(0);
    EXPECT_TRUE(set == 3 || set < 0) << n << " answered " << set;
    if (!resetFailed && !setFailed) break;  // past the last allocation of both calls
  }
}

// Conduit keys InstallConduit1 to InstallConduit12, which the store lists as 1, 10, 11, 12, 2...
// Filters with an empty pattern, a description whose trail byte is a bar (ポ is 0x83 0x7C), a
// description left without its pattern (the walk pairs the items of the whole filter, so the
// next conduit's description takes its place) and a pattern for every file among others.
TEST_F(CoreTest, TheFileTypesAreThePatternsThatNameAKindOfFile) {
  porter_test::CodePage932 cp;
  if (!cp.Active()) GTEST_SKIP() << "needs code page 932";
  const char* filters[] = {"A|*.a", "B||C|*.c", "\x83\x7C|*.p", "E|*.e|F", "D|*.*;*.d"};
  for (int n = 1; n <= 5; ++n) {
    const std::string key = "Tandem Manager\\InstallConduit" + std::to_string(n);
    const std::string dir = "D" + std::to_string(n);
    ASSERT_EQ(SuiteRegWriteString(key.c_str(), "Directory", dir.c_str()), kRegOk);
    ASSERT_EQ(SuiteRegWriteString(key.c_str(), "Extensions", filters[n - 1]), kRegOk);
    ASSERT_EQ(SuiteRegWriteString(key.c_str(), "Name", dir.c_str()), kRegOk);
    ASSERT_EQ(SuiteRegWriteString(key.c_str(), "Module", "m.dll"), kRegOk);
    ASSERT_EQ(SuiteRegWriteInt(key.c_str(), "Mask", 1 << n), kRegOk);
  }
  Attach();
  // Five, not eight: conduits found in the store take the place of the three built-in ones.
  ASSERT_EQ(TrnGetInstallConduitCount(), 5);
  char buffer[256];
  int32_t size = sizeof buffer;
  ASSERT_EQ(TrnGetInstallFileFilter(buffer, &size), 0);
  EXPECT_EQ(std::string(buffer), "A|*.a|B||C|*.c|\x83\x7C|*.p|E|*.e|F|D|*.*;*.d||");
  // The joined items pair up as A with *.a, B with nothing, C with *.c, ポ with *.p, E with *.e,
  // and F with D, since F lacks a pattern of its own. That leaves *.*;*.d in a description's place
  // with nothing after it, so D is the fifth type.
  const char* types[] = {"*.a", "*.c", "*.p", "*.e", "D"};
  ASSERT_EQ(TrnGetFileTypesCount(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    size = sizeof buffer;
    EXPECT_EQ(TrnGetFileTypeExtension(i, buffer, &size), 0) << i;
    EXPECT_STREQ(buffer, types[i]);
  }
  EXPECT_EQ(TrnGetFileTypeExtension(5, buffer, &size), kStatusNoSuchEntry);
}

// With more than nine keys the store's order differs from the numeric one, so a conduit's index no
// longer gives its key number. Deriving the path from index + 1 would pass with three conduits and
// fail here.
TEST_F(CoreTest, EachConduitAnswersThePathOfItsOwnKey) {
  for (int n = 12; n >= 1; --n) {
    const std::string key = "Tandem Manager\\InstallConduit" + std::to_string(n);
    const std::string dir = "D" + std::to_string(n);
    const std::string filter = "F|*.f" + std::to_string(n);
    ASSERT_EQ(SuiteRegWriteString(key.c_str(), "Directory", dir.c_str()), kRegOk);
    ASSERT_EQ(SuiteRegWriteString(key.c_str(), "Extensions", filter.c_str()), kRegOk);
    ASSERT_EQ(SuiteRegWriteString(key.c_str(), "Name", dir.c_str()), kRegOk);
    ASSERT_EQ(SuiteRegWriteString(key.c_str(), "Module", "m.dll"), kRegOk);
    ASSERT_EQ(SuiteRegWriteInt(key.c_str(), "Mask", 1 << n), kRegOk);
  }
  Attach();
  ASSERT_EQ(TrnGetInstallConduitCount(), 12);
  for (int32_t index = 0; index < 12; ++index) {
    SCOPED_TRACE(index);
    ConduitInfo info;
    uint32_t infoSize = sizeof info;
    ASSERT_EQ(TrnGetInstallConduitInfo(index, &info, &infoSize), 840);
    // Each directory was written as D and the key's number, so skipping the first character
    // recovers the number: D10 belongs to InstallConduit10, whatever index it was listed at.
    const std::string expected = "Software\\Norvale\\Tern Desktop\\Tandem Manager\\InstallConduit" +
                                 std::string(info.directory + 1);
    char buffer[128];
    int32_t size = sizeof buffer;
    EXPECT_EQ(TrnGetRegistryPath(index, buffer, &size), static_cast<int32_t>(expected.size() + 1));
    EXPECT_EQ(std::string(buffer), expected);
  }
}

}  // namespace
