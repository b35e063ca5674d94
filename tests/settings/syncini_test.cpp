// The sync.ini readers: the file's path, texts and numbers, the slot count and each slot's
// install directory name, over real files in the test's data directory.
#include "settings/SyncIni.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "config/conduit_fixtures.h"
#include "platform/files.h"

namespace {

using porter_test::CodePage1252;
using porter_test::CodePage932;
using porter_test::WriteFileBytes;

// A string and not a char, so that it joins with a literal on either side to make a std::string.
const std::string kSep(1, plat::kPathSeparator);

// The pointers are borrowed, so the strings behind them must outlive the run. A refused case
// expects the name "", which is what SlotDir's buffer holds before the call.
struct SlotCase {
  const char* value;  // null: no entry
  int expected;
  const char* name;
};

class SyncIni : public porter_test::PorterTest {
 protected:
  // Each call replaces the whole file, so a case sees nothing of the one before. A failed ASSERT
  // leaves only this helper; the calling test goes on.
  void Put(const std::string& content) {
    ASSERT_TRUE(WriteFileBytes(DataDir() + kSep + "sync.ini", content));
  }
  const char* Dir() const { return DataDir().c_str(); }
  // SyncIniGetSlotInstallDir as the slot operations call it: size 260, an empty buffer.
  int SlotDir(int32_t slot, std::string* name) {
    // 260 characters and the terminator. The buffer starts empty so that a call which writes
    // nothing gives "" and not leftover bytes.
    char buffer[261] = "";
    int32_t size = 260;
    int r = SyncIniGetSlotInstallDir(Dir(), slot, buffer, &size);
    *name = buffer;
    return r;
  }
  // 12345 is none of the counts the tests write, so finding it afterwards shows that the reader
  // left the output alone.
  int SlotCount(int16_t* count) {
    *count = 12345;
    return SyncIniGetSlotCount(Dir(), count);
  }
  // Each case's value as InstallDirName of section Slot1, read for slot 1.
  void RunSlotCases(const SlotCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const SlotCase& c = cases[i];
      SCOPED_TRACE(c.value ? c.value : "(no entry)");
      std::string content = "[Slot1]\nOther=x\n";
      // A null value writes no InstallDirName line at all, while "" writes the key with nothing
      // after it. Other=x keeps the section present either way.
      if (c.value) content += std::string("InstallDirName=") + c.value + "\n";
      Put(content);
      std::string name;
      EXPECT_EQ(SlotDir(1, &name), c.expected);
      EXPECT_EQ(name, c.name);
    }
  }
};

// ---- the path --------------------------------------------------------------------------------

TEST(SyncIniPathTest, JoinsTheDirectoryAndTheFileName) {
  // The rows ending in a slash of either kind expect no kSep, whatever the platform's own
  // separator is. An empty directory still gets one in front of sync.ini.
  const struct {
    const char* directory;
    std::string expected;
  } cases[] = {
      {"C:\\Desk\\SmithJ", "C:\\Desk\\SmithJ" + kSep + "sync.ini"},
      {"C:\\Desk\\SmithJ\\", "C:\\Desk\\SmithJ\\sync.ini"},
      {"/home/u/desk/SmithJ", "/home/u/desk/SmithJ" + kSep + "sync.ini"},
      {"/home/u/desk/SmithJ/", "/home/u/desk/SmithJ/sync.ini"},
      {"", kSep + "sync.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    char out[300];
    int32_t size = 261;
    // The result is the length without the terminator, and success leaves size as it was:
    // C:\Desk\SmithJ has 14 characters, so 14 + 1 + 8 = 23.
    EXPECT_EQ(SyncIniPath(c.directory, out, &size), static_cast<int>(c.expected.size()));
    EXPECT_EQ(std::string(out), c.expected);
    EXPECT_EQ(size, 261);
  }
}

TEST(SyncIniPathTest, APathLongerThanTheSizeIsRefusedWithItsLength) {
  // 252 characters and the separator and sync.ini make 261; one more makes 262.
  const std::string fits(252, 'd'), over(253, 'd');
  char out[300];
  std::memset(out, 'z', sizeof out);
  int32_t size = 261;
  EXPECT_EQ(SyncIniPath(over.c_str(), out, &size), kIniBufferTooSmall);
  EXPECT_EQ(size, 262);
  EXPECT_EQ(out[0], 'z');
  // The refusal above stored 262 here; without the reset the next call would not test the exact
  // limit.
  size = 261;
  EXPECT_EQ(SyncIniPath(fits.c_str(), out, &size), 261);
  EXPECT_EQ(std::strlen(out), 261u);
  // A negative size is refused like one that is too small, and the length needed comes back: "d",
  // the separator and sync.ini are 1 + 1 + 8 = 10.
  size = -1;
  EXPECT_EQ(SyncIniPath("d", out, &size), kIniBufferTooSmall);
  EXPECT_EQ(size, 10);
  size = 100;
  EXPECT_EQ(SyncIniPath("d", nullptr, &size), kIniBufferTooSmall);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(SyncIniPath("d", out, nullptr), kIniBufferTooSmall);
}

TEST(SyncIniPathTest, ATrailByteIsNoSeparator) {
  CodePage932 cp;
  if (!cp.Active()) GTEST_SKIP() << "needs code page 932";
  // 表 is 0x95 0x5C: the directory does not end with a backslash.
  char out[300];
  int32_t size = 261;
  // Looking at the last byte alone would take 0x5C for a separator and leave kSep out.
  ASSERT_GT(SyncIniPath("C:\\\x95\x5C", out, &size), 0);
  EXPECT_EQ(std::string(out), "C:\\\x95\x5C" + kSep + "sync.ini");
}

// ---- texts and numbers -----------------------------------------------------------------------

TEST_F(SyncIni, ReadsTextsCountingCharactersWithoutTheTerminator) {
  Put("[Slot1]\nInstallDirName=Card1\n[Long]\nt258=" + std::string(258, 'a') +
      "\nt259=" + std::string(259, 'a') + "\nt260=" + std::string(260, 'a') +
      "\nt300=" + std::string(300, 'a') + "\n");
  // At size 260 a text of 258 is taken, yet 259 counts as cut although it would fit, so this limit
  // is not the caller's size. A cut text leaves size alone; one too long for the caller stores its
  // length, as with 4 turning into 5.
  const struct {
    const char* section;
    const char* key;
    int32_t size;
    int expected;
    std::string text;
    int32_t sizeAfter;
  } cases[] = {
      {"Slot1", "InstallDirName", 260, 0, "Card1", 260},
      {"Slot1", "InstallDirName", 5, 0, "Card1", 5},  // exactly the length
      {"Slot1", "InstallDirName", 4, kIniBufferTooSmall, "", 5},
      {"Slot1", "Missing", 260, 0, "dflt", 260},
      {"Slot9", "InstallDirName", 260, 0, "dflt", 260},
      {"Long", "t258", 260, 0, std::string(258, 'a'), 260},
      {"Long", "t259", 260, kIniTextCut, "", 260},
      {"Long", "t260", 260, kIniTextCut, "", 260},
      {"Long", "t300", 260, kIniTextCut, "", 260},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key + " " + std::to_string(c.size));
    char out[300] = "";
    int32_t size = c.size;
    EXPECT_EQ(SyncIniReadString(Dir(), c.section, c.key, out, &size, "dflt"), c.expected);
    EXPECT_EQ(std::string(out), c.text);
    EXPECT_EQ(size, c.sizeAfter);
  }
  // A missing file gives the default as well.
  char out[300] = "";
  int32_t size = 260;
  EXPECT_EQ(SyncIniReadString((DataDir() + kSep + "none").c_str(), "Slot1", "InstallDirName", out,
                              &size, "dflt"),
            0);
  EXPECT_STREQ(out, "dflt");
}

TEST_F(SyncIni, ReadsNumbersAsTheSystemDoes) {
  Put("[S]\nn=42\nneg=-3\n");
  int32_t v = 0;
  EXPECT_EQ(SyncIniReadInt(Dir(), "S", "n", &v, 7), 0);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(SyncIniReadInt(Dir(), "S", "neg", &v, 7), 0);
  EXPECT_EQ(v, -3);
  EXPECT_EQ(SyncIniReadInt(Dir(), "S", "missing", &v, 7), 0);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(SyncIniReadInt(Dir(), "S", "n", nullptr, 7), kIniBufferTooSmall);
  // A directory of 300 characters makes a path of 309, and the path's refusal comes back as the
  // result instead of the default.
  EXPECT_EQ(SyncIniReadInt(std::string(300, 'd').c_str(), "S", "n", &v, 7), kIniBufferTooSmall);
}

TEST_F(SyncIni, AnEmptyDirectoryNamesNoFile) {
  // Nothing is looked for in the working directory or at the root.
  Put("[ExpansionSlots]\nNumberOfSlots=2\n");
  // A relative name lands in the process's working directory. If an empty directory were joined to
  // a bare sync.ini, the reads below would find this file and give 2 instead of their defaults.
  ASSERT_TRUE(WriteFileBytes("sync.ini", "[ExpansionSlots]\nNumberOfSlots=2\n"));
  int32_t v = 0;
  EXPECT_EQ(SyncIniReadInt("", "ExpansionSlots", "NumberOfSlots", &v, -1), 0);
  EXPECT_EQ(v, -1);
  int16_t count = 0;
  EXPECT_EQ(SyncIniGetSlotCount("", &count), kIniNoSlotEntry);
  EXPECT_EQ(SyncIniGetSlotCount(nullptr, &count), kIniNoSlotEntry);
  char out[261] = "";
  int32_t size = 260;
  EXPECT_EQ(SyncIniReadString("", "S", "k", out, &size, "dflt"), 0);
  EXPECT_STREQ(out, "dflt");
}

// ---- slot sections ---------------------------------------------------------------------------

TEST(SlotSection, IsSlotAndTheNumberInDecimal) {
  const struct {
    int32_t slot;
    const char* expected;
  } cases[] = {{1, "Slot1"},
               {0, "Slot0"},
               {-3, "Slot-3"},
               {INT32_MAX, "Slot2147483647"},
               {INT32_MIN, "Slot-2147483648"}};
  for (const auto& c : cases) {
    // The longest name is that of INT32_MIN: 4 letters, the sign and 10 digits make 15, so the
    // buffer needs at least 16 with the terminator.
    char out[kSlotSectionNameSize];
    EXPECT_EQ(SlotSectionName(c.slot, out), 0);
    EXPECT_STREQ(out, c.expected);
  }
}

// ---- the slot count --------------------------------------------------------------------------

TEST_F(SyncIni, CountsSlotsAsASixteenBitNumber) {
  // Only the low 16 bits of the number are kept: 70000 - 65536 = 4464, and 65536 becomes 0. The
  // value -1 means no entry, and 4294967295 has the same 32 bits, so both are refused while -2
  // passes. A word reads as 0, but an empty value is no entry.
  const struct {
    const char* content;
    int expected;
    int16_t count;
  } cases[] = {
      {"[ExpansionSlots]\nNumberOfSlots=2\n", 0, 2},
      {"[ExpansionSlots]\nNumberOfSlots=0\n", 0, 0},
      {"[expansionslots]\nnumberofslots=3\n", 0, 3},
      {"[ExpansionSlots]\nNumberOfSlots=+3\n", 0, 3},
      {"[ExpansionSlots]\nNumberOfSlots=2 slots\n", 0, 2},
      {"[ExpansionSlots]\nNumberOfSlots=0x10\n", 0, 16},
      {"[ExpansionSlots]\nNumberOfSlots=\"4\"\n", 0, 4},
      {"[ExpansionSlots]\nNumberOfSlots=many\n", 0, 0},
      {"[ExpansionSlots]\nNumberOfSlots=-2\n", 0, -2},
      {"[ExpansionSlots]\nNumberOfSlots=65536\n", 0, 0},
      {"[ExpansionSlots]\nNumberOfSlots=70000\n", 0, 4464},
      {"[ExpansionSlots]\nNumberOfSlots=-1\n", kIniNoSlotEntry, 12345},
      {"[ExpansionSlots]\nNumberOfSlots=4294967295\n", kIniNoSlotEntry, 12345},
      {"[ExpansionSlots]\nNumberOfSlots=\n", kIniNoSlotEntry, 12345},
      {"[ExpansionSlots]\nSlots=2\n", kIniNoSlotEntry, 12345},
      {"[Slot1]\nNumberOfSlots=2\n", kIniNoSlotEntry, 12345},
      {"NumberOfSlots=2\n", kIniNoSlotEntry, 12345},
      {"", kIniNoSlotEntry, 12345},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    Put(c.content);
    int16_t count;
    EXPECT_EQ(SlotCount(&count), c.expected);
    EXPECT_EQ(count, c.count);
  }
  ASSERT_TRUE(plat::FileDelete((DataDir() + kSep + "sync.ini").c_str()));
  int16_t count;
  EXPECT_EQ(SlotCount(&count), kIniNoSlotEntry);
  EXPECT_EQ(SyncIniGetSlotCount(Dir(), nullptr), kIniNoSlotEntry);
}

// ---- slot directory names --------------------------------------------------------------------

TEST_F(SyncIni, GivesTheNameOrNoEntry) {
  // Named strings, because the cases keep pointers into them. 258 is the longest name read whole;
  // a longer one would be cut, and is reported as no entry rather than given as the name of
  // another directory.
  const std::string n258(258, 'c'), n259(259, 'c'), n260(260, 'c');
  const SlotCase cases[] = {
      {"Card1", 0, "Card1"},
      {nullptr, kIniNoSlotEntry, ""},
      {"", kIniNoSlotEntry, ""},
      {"  \"\"  ", kIniNoSlotEntry, ""},
      {n258.c_str(), 0, n258.c_str()},
      {n259.c_str(), kIniNoSlotEntry, ""},
      {n260.c_str(), kIniNoSlotEntry, ""},
  };
  RunSlotCases(cases, sizeof cases / sizeof cases[0]);

  // Another slot's section, and a slot whose section is missing.
  Put("[Slot1]\nInstallDirName=A\n[Slot2]\nInstallDirName=B\n");
  std::string name;
  EXPECT_EQ(SlotDir(2, &name), 0);
  EXPECT_EQ(name, "B");
  EXPECT_EQ(SlotDir(3, &name), kIniNoSlotEntry);
  EXPECT_EQ(SlotDir(-1, &name), kIniNoSlotEntry);

  // A caller's buffer of three characters: "A" fits and leaves the size alone; "Card1" does
  // not, which an empty buffer turns into no entry, with the size needed.
  char small[4] = "";
  int32_t size = 3;
  EXPECT_EQ(SyncIniGetSlotInstallDir(Dir(), 1, small, &size), 0);
  EXPECT_STREQ(small, "A");
  EXPECT_EQ(size, 3);
  Put("[Slot1]\nInstallDirName=Card1\n");
  // The call above left "A" here, and the result for a name that does not fit is wanted for an
  // empty buffer, so it is emptied again.
  small[0] = '\0';
  EXPECT_EQ(SyncIniGetSlotInstallDir(Dir(), 1, small, &size), kIniNoSlotEntry);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(SyncIniGetSlotInstallDir(Dir(), 1, nullptr, &size), kIniBufferTooSmall);
  EXPECT_EQ(SyncIniGetSlotInstallDir(Dir(), 1, small, nullptr), kIniNoSlotEntry);
}

TEST_F(SyncIni, KeepsSlotDirectoriesBelowTheCardDirectory) {
  // A name is refused when it starts with a slash of either kind, holds a colon, or has a
  // component of nothing but dots and blanks, such as ". .". Even a/./b goes, though it would stay
  // below. Dots beside other characters are accepted, and an accepted name comes back unchanged,
  // slashes included.
  const SlotCase cases[] = {
      {"Cards\\A", 0, "Cards\\A"},
      {"Cards/A/", 0, "Cards/A/"},
      {"..a", 0, "..a"},
      {"a..b", 0, "a..b"},
      {".hidden", 0, ".hidden"},
      {"\\Card", kIniNoSlotEntry, ""},
      {"/Card", kIniNoSlotEntry, ""},
      {"\\\\server\\share", kIniNoSlotEntry, ""},
      {"C:Card", kIniNoSlotEntry, ""},
      {"D:\\Elsewhere", kIniNoSlotEntry, ""},
      {"Card:stream", kIniNoSlotEntry, ""},
      {"..", kIniNoSlotEntry, ""},
      {".", kIniNoSlotEntry, ""},
      {"Cards\\..\\..\\Other", kIniNoSlotEntry, ""},
      {"Cards/../../Other", kIniNoSlotEntry, ""},
      {"a/./b", kIniNoSlotEntry, ""},
      {"a\\..", kIniNoSlotEntry, ""},
      {"Cards\\...\\x", kIniNoSlotEntry, ""},
      {"Cards\\.. \\x", kIniNoSlotEntry, ""},
      {"Cards\\. .\\x", kIniNoSlotEntry, ""},
  };
  RunSlotCases(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(SyncIni, SplitsComponentsAtWholeCharactersOnly) {
  CodePage932 cp;
  if (!cp.Active()) GTEST_SKIP() << "needs code page 932";
  // 表 is 0x95 0x5C: its trail byte neither roots a name nor ends a component.
  const SlotCase cases[] = {
      {"\x95\x5C..", 0, "\x95\x5C.."},
      {"\x95\x5C", 0, "\x95\x5C"},
      {"\x95\x5C\\..", kIniNoSlotEntry, ""},
      {"\x83\x4A\x81\x5B\x83\x68", 0, "\x83\x4A\x81\x5B\x83\x68"},  // カード
      // A lead byte before a byte that makes no character is read as the default character
      // with that byte, so neither a colon nor a slash hides behind it.
      {"a\x82:b", 0,
       "a\x81\x45"
       "b"},
      {"a\x82/../b", 0, "a\x81\x45../b"},
  };
  // In the third case the first 0x5C belongs to 表 and the second is a real backslash, so ".." is a
  // component and refused. In the last, 0x82 takes the slash with it, so the dots stay in one
  // component with the characters before them.
  RunSlotCases(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(SyncIni, UnderASingleByteCodePageEveryBackslashSeparates) {
  CodePage1252 cp;
  if (!cp.Active()) GTEST_SKIP() << "needs code page 1252";
  // The first name is accepted under code page 932. Here 0x95 and 0x5C are two characters, so the
  // backslash splits the name and leaves ".." as a component; in the second row "a" follows, which
  // passes.
  const SlotCase cases[] = {
      {"\x95\x5C..", kIniNoSlotEntry, ""},
      {"\x95\x5C"
       "a",
       0,
       "\x95\x5C"
       "a"},
  };
  RunSlotCases(cases, sizeof cases / sizeof cases[0]);
}

// ---- files that are not what they should be -------------------------------------------------

template <size_t N>
std::string Bytes(const char (&bytes)[N]) {
  // N counts the literal's closing zero, which is dropped, while zeros inside are kept. A string
  // built from a plain pointer would stop at the first one.
  return std::string(bytes, N - 1);
}

TEST_F(SyncIni, BrokenFilesGiveNoEntryOrWhatTheyHold) {
  const std::string longLine = ";" + std::string(100000, 'x') + "\n";
  // Ends at the equals sign so that a case can add its own value. The first 15 characters are
  // "[ExpansionSlots" without the closing bracket.
  const std::string slots = "[ExpansionSlots]\nNumberOfSlots=";
  // With long values the count stops at the first x and gives 2, while the name of 100000
  // characters is no entry. A zero byte ends a value: "3\0 9" reads as 3 and "Ca\0rd" as Ca.
  const struct {
    const char* what;
    std::string content;
    int countResult;
    int16_t count;
    int slotResult;
    const char* slot;
  } cases[] = {
      {"no sections", "NumberOfSlots=2\nInstallDirName=Card\n", kIniNoSlotEntry, 12345,
       kIniNoSlotEntry, ""},
      {"a long line first", longLine + slots + "2\n[Slot1]\nInstallDirName=Card\n", 0, 2, 0,
       "Card"},
      {"long values",
       slots + "2" + std::string(100000, 'x') +
           "\n[Slot1]\nInstallDirName=" + std::string(100000, 'c') + "\n",
       0, 2, kIniNoSlotEntry, ""},
      {"binary garbage", Bytes("\x01\xFF\xFE\x80[\x83\n\x00\x7F]=\x9F\x5C\r\r\n\xFC"),
       kIniNoSlotEntry, 12345, kIniNoSlotEntry, ""},
      {"zero bytes in values",
       Bytes("[ExpansionSlots]\nNumberOfSlots=3\0 9\n[Slot1]\nInstallDirName=Ca\0rd\n"), 0, 3, 0,
       "Ca"},
      {"a section without its bracket", slots.substr(0, 15) + "\nNumberOfSlots=2\n",
       kIniNoSlotEntry, 12345, kIniNoSlotEntry, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put(c.content);
    int16_t count;
    EXPECT_EQ(SlotCount(&count), c.countResult);
    EXPECT_EQ(count, c.count);
    std::string name;
    EXPECT_EQ(SlotDir(1, &name), c.slotResult);
    EXPECT_EQ(name, c.slot);
  }
}

}  // namespace
