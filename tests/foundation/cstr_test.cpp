// Tests of CStr: the block sizes its growth rules give, the double-byte rules of code page 932,
// formatting, resource loading and what an allocation failure leaves behind.
#include "foundation/CStr.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/module.h"
#include "support/test_env.h"

namespace {

// Double-byte texts of code page 932 used below.
const char kA[] = "\x82\xA0";           // HIRAGANA A
const char kI[] = "\x82\xA2";           // HIRAGANA I
const char kHyou[] = "\x95\x5C";        // a kanji whose trail byte is a backslash
const char kKatakanaA[] = "\x83\x41";   // KATAKANA A: trail byte 'A'
const char kKatakanaYa[] = "\x83\x61";  // trail byte 'a'
const char kFullSpace[] = "\x81\x40";   // IDEOGRAPHIC SPACE
const char kFullLowerA[] = "\x82\x81";  // FULLWIDTH a
const char kFullUpperA[] = "\x82\x60";  // FULLWIDTH A

// Copies the text up to its terminator, so comparisons are by content and not by pointer.
std::string S(const CStr& s) { return s.Text(); }

// Runs a test under code page 932. The member `locale_` is constructed before SetUp is called, so
// the check there already sees the switched code page, and the test is skipped where the switch
// had no effect.
class CStrDbcsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (plat::CodePage() != 932) GTEST_SKIP() << "code page 932 is not available";
  }
  porter_test::CodePageSwitch locale_{"ja_JP.UTF-8"};
};

// The single-byte counterpart: the same switch in a member, here to the "C" locale, with a skip
// unless the code page is then 1252.
class CStrSingleByteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (plat::CodePage() != 1252) GTEST_SKIP() << "this process runs in a double-byte code page";
  }
  porter_test::CodePageSwitch locale_{"C"};
};

// Turns allocation failures off again whatever a test did.
class CStrFaultTest : public ::testing::Test {
 protected:
  void TearDown() override { plat::fault::FailAllocationAt(0); }
};

// Records every reservation that the string makes of itself.
class RecordingStr : public CStr {
 public:
  // Reserve is virtual, so the calls that CStr's own methods make arrive here too. Calls made
  // while the base class is being constructed do not, because the override is not in place yet.
  int Reserve(int bytes) override {
    requests.push_back(bytes);
    return CStr::Reserve(bytes);
  }
  std::vector<int> requests;
};

// Wraps variable arguments in the va_list that FormatArgs takes. The tests use it for a null
// format and for the Windows size prefixes.
int CallFormatArgs(CStr& s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int status = s.FormatArgs(format, args);
  va_end(args);
  return status;
}

// Looks at the whole block from `from` on, past the terminator, and not just at the text. A string
// without a block passes, as there is nothing to look at.
bool AllZero(const CStr& s, int from) {
  for (int i = from; i < s.Capacity(); ++i) {
    if (s.Text()[i] != '\0') return false;
  }
  return true;
}

// ---- growth -----------------------------------------------------------------------------------

TEST(CStrGrowth, BlockSizesFollowTheGrowthRules) {
  CStr s;
  EXPECT_EQ(s.Capacity(), 256);
  EXPECT_TRUE(s.IsEmpty());

  const std::string t300(300, 'a');
  ASSERT_EQ(s.Assign(t300.c_str()), kStrOk);
  EXPECT_EQ(s.Capacity(), 620);  // reserves 300 + 256, reallocated to 556 + 64
  // Passing -1 keeps the text and gives back the slack: 300 bytes of text plus 64 leave 364.
  s.CommitBuffer(-1);
  EXPECT_EQ(s.Capacity(), 364);
  EXPECT_EQ(S(s), t300);

  // Assign reserves only when the text does not fit.
  ASSERT_EQ(s.Assign("short"), kStrOk);
  EXPECT_EQ(s.Capacity(), 364);

  // Append of M bytes to L reserves L + M + 2.
  CStr a("abc");
  // A string made from a text owns its length plus 256 bytes, here 3 + 256.
  EXPECT_EQ(a.Capacity(), 259);
  ASSERT_EQ(a.Append(t300.c_str()), kStrOk);
  EXPECT_EQ(a.Capacity(), 3 + 300 + 2 + 64);

  // Concat of A and B reserves A + B + 2.
  CStr c;
  ASSERT_EQ(c.Concat(std::string(200, 'l').c_str(), std::string(100, 'r').c_str()), kStrOk);
  // 200 + 100 + 2 is 302, more than the 256 bytes of the default block, so the block is
  // reallocated with the usual 64 on top.
  EXPECT_EQ(c.Capacity(), 302 + 64);
  EXPECT_EQ(c.Length(), 300);

  CStr w;
  w.WritableBuffer(1000);
  EXPECT_EQ(w.Capacity(), 1064);

  // A size given to the constructor is raised to 256 at least and otherwise taken exactly, without
  // the 64 bytes that a reallocation adds.
  EXPECT_EQ(CStr(100).Capacity(), 256);
  EXPECT_EQ(CStr(1000).Capacity(), 1000);
  EXPECT_EQ(CStr(1000).Length(), 0);

  CStr r;
  ASSERT_EQ(r.Reserve(100), kStrOk);  // already large enough
  EXPECT_EQ(r.Capacity(), 256);
  // One byte more than the block holds is enough to reallocate it: 257 + 64 is 321.
  ASSERT_EQ(r.Reserve(257), kStrOk);
  EXPECT_EQ(r.Capacity(), 321);
}

TEST(CStrGrowth, EmptyTextsOwnNoBlockAndCopiesOwnTheirLengthPlus256) {
  // Both a null pointer and an empty text leave the string without a block, yet Text() must still
  // point at a readable empty string.
  for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
    CStr s(empty);
    EXPECT_EQ(s.Capacity(), 0);
    ASSERT_NE(s.Text(), nullptr);
    EXPECT_STREQ(s.Text(), "");
  }
  CStr source("abcdef");
  // This one owns a 256-byte block, but its text is empty. The copy made from it below gets no
  // block, so the length of the text decides and not the capacity of the source.
  CStr emptyDefault;
  struct Case {
    const char* what;
    CStr made;
    const char* text;
    int capacity;
  } cases[] = {
      {"copy", CStr(source), "abcdef", 6 + 256},
      {"copy of an empty string", CStr(emptyDefault), "", 0},
      {"Left", source.Left(3), "abc", 3 + 256},
      {"Left(0)", source.Left(0), "", 0},
      {"Mid", source.Mid(2, -1), "cdef", 4 + 256},
      {"Right", source.Right(2), "ef", 2 + 256},
      {"SpanOf", source.SpanOf("ba"), "ab", 2 + 256},
      {"operator+", source + "gh", "abcdefgh", 8 + 256},
      {"operator+ of empties", CStr("") + "", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.made.Text(), c.text) << c.what;
    EXPECT_EQ(c.made.Capacity(), c.capacity) << c.what;
  }
}

TEST(CStrGrowth, ReserveZeroFillsWhatItAdds) {
  CStr s;
  // 255 bytes fill all of the default block but its last byte, which remains as the terminator.
  // The added bytes must be zero as well: the check starts at offset 255 and runs to the end of
  // the new block.
  std::memset(s.WritableBuffer(0), 'x', 255);
  ASSERT_EQ(s.Reserve(300), kStrOk);
  ASSERT_EQ(s.Capacity(), 364);
  EXPECT_EQ(s.Length(), 255);
  EXPECT_TRUE(AllZero(s, 255));
}

TEST(CStrGrowth, ShrinkingKeepsTheTextInsideTheBlock) {
  CStr s;
  s.Assign(std::string(300, 'a').c_str());  // 620 bytes

  // Like CommitBuffer(-1), this cuts the 620-byte block down to length plus 64. The answer must be
  // the address after the shrinking, since the block may have moved.
  const char* answered = s.SetLength(-1);  // only gives back slack
  EXPECT_EQ(answered, s.Text());
  EXPECT_EQ(s.Capacity(), 364);
  EXPECT_EQ(s.Length(), 300);

  // A length inside the text cuts it and shrinks the block with it: 10 + 64 is 74.
  s.SetLength(10);
  EXPECT_EQ(s.Capacity(), 74);
  EXPECT_EQ(S(s), "aaaaaaaaaa");

  // A length of the block's size would put the terminator outside it: it only reserves.
  s.SetLength(s.Capacity());
  EXPECT_EQ(s.Capacity(), 74);
  EXPECT_EQ(s.Length(), 10);

  // A length beyond the block makes room, 500 + 64 bytes, but does not lengthen the text, which
  // still ends at its old terminator.
  s.SetLength(500);
  EXPECT_EQ(s.Capacity(), 564);
  EXPECT_EQ(s.Length(), 10);

  // Resize below the text cuts it and keeps a terminator.
  EXPECT_EQ(s.Resize(5), 5);
  EXPECT_EQ(s.Capacity(), 5);
  EXPECT_EQ(S(s), "aaaa");

  CStr none(static_cast<const char*>(nullptr));
  // Resize works on a block that already exists, so a string without one gets the error code
  // although no allocation was made to fail.
  EXPECT_EQ(none.Resize(10), kStrNoMemory);
  none.SetLength(40);  // an empty text reserves and writes a terminator
  EXPECT_EQ(none.Capacity(), 256);
  EXPECT_STREQ(none.Text(), "");
}

TEST(CStrGrowth, CommitBufferTakesTheLengthFromTheTerminator) {
  CStr s;
  char* p = s.WritableBuffer(0);
  // No terminator is written by hand: the default block is zero behind the 20 bytes, and
  // CommitBuffer(-1) finds the end there. It then keeps 20 + 64 bytes.
  std::memset(p, 'q', 20);
  s.CommitBuffer(-1);
  EXPECT_EQ(s.Length(), 20);
  EXPECT_EQ(s.Capacity(), 84);

  s.CommitBuffer(5);
  EXPECT_EQ(S(s), "qqqqq");

  // A block filled to its end loses its last byte to the terminator.
  CStr full(300);
  std::memset(full.WritableBuffer(0), 'z', 300);
  full.CommitBuffer(-1);
  EXPECT_EQ(full.Length(), 299);
}

// ---- empty texts, characters, cuts ------------------------------------------------------------

TEST(CStrBasics, EmptyAssignmentsKeepTheBlock) {
  CStr s("abcdef");
  // Assigning an empty text with the operator keeps the block of 6 + 256 bytes and clears all of
  // it, whereas Assign("") further down writes just the terminator and leaves the old bytes behind
  // it.
  s = "";
  EXPECT_EQ(s.Capacity(), 262);
  EXPECT_TRUE(AllZero(s, 0));

  CStr t("abcdef");
  EXPECT_EQ(t.Assign(""), kStrOk);
  EXPECT_EQ(t.Capacity(), 262);
  EXPECT_STREQ(t.Text(), "");
  EXPECT_EQ(t.Text()[1], 'b');  // only the terminator was written

  CStr u("abcdef");
  u = static_cast<const char*>(nullptr);
  EXPECT_TRUE(AllZero(u, 0));
  u = "xy";
  u.Clear();
  EXPECT_EQ(u.Capacity(), 262);
  EXPECT_TRUE(AllZero(u, 0));

  CStr v("abc");
  // The character form treats a zero character as an empty text, not as a text one byte long.
  v = '\0';
  EXPECT_TRUE(v.IsEmpty());
  v = 'z';
  EXPECT_EQ(S(v), "z");
}

TEST(CStrBasics, ConcatJoinsAndLeavesTheStringWhenBothSidesAreEmpty) {
  CStr s("keep");
  // A null side counts as empty. With both sides empty the old text stays; with one side filled
  // the result replaces it.
  EXPECT_EQ(s.Concat("", ""), kStrOk);
  EXPECT_EQ(S(s), "keep");
  EXPECT_EQ(s.Concat(nullptr, nullptr), kStrOk);
  EXPECT_EQ(S(s), "keep");
  EXPECT_EQ(s.Concat(nullptr, "right"), kStrOk);
  EXPECT_EQ(S(s), "right");
  EXPECT_EQ(s.Concat("left", "+"), kStrOk);
  EXPECT_EQ(S(s), "left+");

  EXPECT_EQ(S(CStr("a") + CStr("b")), "ab");
  EXPECT_EQ(S("a" + CStr("b")), "ab");
  EXPECT_EQ(S(CStr("a") + 'c'), "ac");
}

TEST(CStrBasics, CharacterIndexPastTheEndIsIgnored) {
  CStr s("abc");
  EXPECT_EQ(s.CharAt(0), 'a');
  EXPECT_EQ(s[2], 'c');
  // Index 3 is the terminator. Reading there gives zero, and writing there must be ignored, or the
  // text would lose its end.
  EXPECT_EQ(s.CharAt(3), '\0');
  EXPECT_EQ(s.CharAt(5), '\0');
  EXPECT_EQ(s.CharAt(-1), '\0');
  EXPECT_EQ(s.SetCharAt(5, 'x'), 0);
  EXPECT_EQ(s.SetCharAt(3, 'x'), 0);
  EXPECT_EQ(S(s), "abc");
  s.SetCharAt(2, 'x');
  EXPECT_EQ(S(s), "abx");

  CStr none(static_cast<const char*>(nullptr));
  EXPECT_EQ(none.CharAt(0), '\0');
  none.SetCharAt(0, 'x');  // must not write the shared empty text
  EXPECT_STREQ(none.Text(), "");
}

TEST(CStrBasics, MidLeftRightCopyBytes) {
  CStr s("abcd");
  // A count larger than the text is cut to what is there, in Left and Mid as well. A count of -1
  // for Mid means everything up to the end, and a start at the very end gives an empty string.
  EXPECT_EQ(S(s.Right(10)), "abcd");
  EXPECT_EQ(S(s.Right(1)), "d");
  EXPECT_EQ(S(s.Right(0)), "");
  EXPECT_EQ(S(s.Left(10)), "abcd");
  EXPECT_EQ(S(s.Left(2)), "ab");
  EXPECT_EQ(S(s.Mid(1, 2)), "bc");
  EXPECT_EQ(S(s.Mid(1, 10)), "bcd");
  EXPECT_EQ(S(s.Mid(4, -1)), "");
  EXPECT_EQ(S(CStr("").Left(3)), "");
}

TEST(CStrBasics, SplitFirstWord) {
  struct Case {
    const char* text;
    const char* word;
    const char* rest;
  } cases[] = {
      {"abc  def ghi", "abc", "def ghi"},
      {"abc\t\r\ndef", "abc", "def"},
      {"abc", "abc", ""},
      {"abc   ", "abc", ""},
      {"  abc", "  abc", ""},  // leading white space: nothing split
      {"", "", ""},
  };
  for (const Case& c : cases) {
    CStr s(c.text);
    // The string itself is cut to the first word and the answer holds what follows. The white
    // space between them, however long, ends up in neither.
    CStr rest = s.SplitFirstWord();
    EXPECT_STREQ(s.Text(), c.word) << c.text;
    EXPECT_STREQ(rest.Text(), c.rest) << c.text;
  }
}

TEST(CStrBasics, TrimsInByteForm) {
  // Space, tab, vertical tab, form feed, carriage return and line feed all count as white space at
  // the ends; the space between b and c must survive.
  CStr s(" \t\v\fab c \r\n");
  s.TrimRight();
  EXPECT_EQ(S(s), " \t\v\fab c");
  s.TrimLeft();
  EXPECT_EQ(S(s), "ab c");

  CStr t("xxaxx");
  t.TrimLeft('x');
  EXPECT_EQ(S(t), "axx");
  t.TrimRight('x');
  EXPECT_EQ(S(t), "a");

  CStr u("/\\path\\/");
  // An empty set trims nothing. With a set, each end loses characters as long as they are in it,
  // whatever their order, so both kinds of slash go.
  u.TrimLeft("");
  EXPECT_EQ(S(u), "/\\path\\/");
  u.TrimLeft("\\/");
  u.TrimRight("\\/");
  EXPECT_EQ(S(u), "path");

  CStr none(static_cast<const char*>(nullptr));
  none.TrimLeft();
  none.TrimRight('x');
  EXPECT_STREQ(none.Text(), "");
}

TEST(CStrBasics, SelfReferencesAreSafe) {
  CStr s("abc");
  // Here and below the source lies inside the string's own block. Text() + 4 of "abcabc" is "bc",
  // which gives "abcabcbc"; from there Text() + 2 is "cabcbc", and one more byte off leaves
  // "abcbc".
  s += s;
  EXPECT_EQ(S(s), "abcabc");
  s.Append(s.Text() + 4);
  EXPECT_EQ(S(s), "abcabcbc");
  s.Assign(s.Text() + 2);
  EXPECT_EQ(S(s), "cabcbc");
  s = s.Text() + 1;
  EXPECT_EQ(S(s), "abcbc");

  // Growth moves the block while the source lies inside it.
  const std::string t200(200, 'y');
  CStr big(t200.c_str());
  // The first doubling needs 200 + 200 + 2 bytes and fits the 456-byte block. The second needs
  // 802, so the block is reallocated while its own text is the source.
  big += big;
  big += big.Text();
  EXPECT_EQ(S(big), std::string(800, 'y'));

  CStr c("mid");
  c.Concat(c.Text(), "-end");
  EXPECT_EQ(S(c), "mid-end");
  c.Concat("start-", c.Text());
  EXPECT_EQ(S(c), "start-mid-end");
  // Both sides now point into the block that receives the result: offset 6 of "start-mid-end" is
  // "mid-end", followed by the whole old text. Writing the left side in place first would destroy
  // the right one.
  c.Concat(c.Text() + 6, c.Text());
  EXPECT_EQ(S(c), "mid-endstart-mid-end");

  CStr a("copy");
  a = a;
  a.Assign(a);
  EXPECT_EQ(S(a), "copy");
}

TEST(CStrBasics, TextModuleIsNotCopied) {
  // Any distinct address will do as a module here, since the test loads no text through it.
  int marker = 0;
  CStr a("x");
  a.SetTextModule(&marker);
  EXPECT_EQ(a.TextModule(), &marker);
  CStr b(a);
  EXPECT_EQ(b.TextModule(), nullptr);
  CStr c;
  // Neither copy construction, operator= nor AssignCopy takes the module along: it belongs to the
  // string object, not to its text.
  c = a;
  c.AssignCopy(a);
  EXPECT_EQ(c.TextModule(), nullptr);
}

// ---- double-byte rules ------------------------------------------------------------------------

TEST_F(CStrDbcsTest, FindLastNeverMatchesATrailByte) {
  EXPECT_EQ(CStr(kHyou).FindLast('\\'), -1);
  EXPECT_EQ(CStr((std::string("a\\") + kHyou).c_str()).FindLast('\\'), 1);
  EXPECT_EQ(CStr((std::string(kHyou) + "\\" + kHyou).c_str()).FindLast('\\'), 2);
  EXPECT_EQ(CStr(kHyou).Find('\\'), -1);
  // A single-byte character from 0x80 up (half-width katakana) is found like any other.
  EXPECT_EQ(CStr((std::string(kA) + "\xB1").c_str()).FindLast('\xB1'), 2);
  EXPECT_EQ(CStr((std::string(kA) + "\xB1").c_str()).Find('\xB1'), 2);
  // A lead-byte value never matches the double-byte character it begins.
  EXPECT_EQ(CStr(kA).Find('\x82'), -1);
}

TEST_F(CStrDbcsTest, FindMatchesAtCharacterStartsOnly) {
  // The bytes are 0x83 0x41 at 0, 'A' at 2, 0x95 0x5C at 3 and the backslash at 5. Comparing at
  // each byte would find 'A' at 1 and the backslash at 4, both of them trail bytes.
  const CStr s((std::string(kKatakanaA) + "A" + kHyou + "\\").c_str());
  EXPECT_EQ(s.Find("A"), 2);
  EXPECT_EQ(s.Find('A'), 2);
  EXPECT_EQ(s.FindChar('A'), 2);
  EXPECT_EQ(s.Find("\\"), 5);
  EXPECT_EQ(s.FindText(CStr(kHyou)), 3);
  // Only the start of a match has to be the start of a character. This pattern ends in a lone lead
  // byte and still matches at 2.
  EXPECT_EQ(s.Find(CStr("A\x95")), 2);
  // An empty or null pattern is never found, unlike with strstr, which answers the start of the
  // text.
  EXPECT_EQ(s.Find(""), -1);
  EXPECT_EQ(s.Find(static_cast<const char*>(nullptr)), -1);
  EXPECT_EQ(CStr("").Find("A"), -1);
  EXPECT_EQ(CStr(kKatakanaA).Find("A"), -1);
}

TEST_F(CStrDbcsTest, SetsAreMatchedPerCharacter) {
  const std::string text = std::string(kKatakanaA) + "A" + kHyou + "\\x";
  const CStr s(text.c_str());
  EXPECT_EQ(s.FindAny("A"), 2);
  EXPECT_EQ(s.FindAny("\\"), 5);
  // A double-byte character in the set is one member: the kanji matches at 3 as a whole, and its
  // trail byte does not stand for a backslash.
  EXPECT_EQ(s.FindAny(kHyou), 3);
  EXPECT_EQ(s.FindAny("zy"), -1);
  EXPECT_EQ(s.FindAny(""), -1);

  // SpanOf copies the leading characters that are in the set and SpanNotOf those before the first
  // one that is. Both step by whole characters, so the cut never falls between a lead byte and its
  // trail byte.
  EXPECT_EQ(S(s.SpanOf((std::string(kKatakanaA) + "A").c_str())), std::string(kKatakanaA) + "A");
  EXPECT_EQ(S(s.SpanOf("A")), "");  // the trail byte 'A' is not a character
  EXPECT_EQ(S(s.SpanNotOf("\\")), std::string(kKatakanaA) + "A" + kHyou);
  EXPECT_EQ(S(s.SpanNotOf("A")), kKatakanaA);
}

TEST_F(CStrDbcsTest, LeftAndMidNeverSplitACharacter) {
  const CStr s((std::string(kA) + kI).c_str());
  // Three bytes would cut the second character in half, so the result goes back to the two bytes
  // of the first. When one byte is asked for and a double-byte character stands there, nothing is
  // left.
  EXPECT_EQ(S(s.Left(3)), kA);
  EXPECT_EQ(S(s.Left(1)), "");
  EXPECT_EQ(S(s.Left(4)), std::string(kA) + kI);
  EXPECT_EQ(S(s.Mid(0, 3)), kA);
  EXPECT_EQ(S(s.Mid(2, 1)), "");
  // Right is a plain byte copy.
  EXPECT_EQ(S(s.Right(1)), "\xA2");
}

TEST_F(CStrDbcsTest, CharacterIndexCountsCharacters) {
  CStr s((std::string(kA) + "b" + kI).c_str());
  EXPECT_EQ(s.CharAt(1), 'b');
  // Character 2 starts at byte 3, after two bytes for the first character and one for 'b'. Of a
  // double-byte character, CharAt gives the lead byte.
  EXPECT_EQ(s.CharAt(2), kI[0]);
  EXPECT_EQ(s.CharAt(3), '\0');
  s.SetCharAt(1, 'x');
  EXPECT_EQ(S(s), std::string(kA) + "x" + kI);

  // CommitBuffer's cut counts characters too.
  CStr t((std::string(kA) + kI + kA).c_str());
  // The 2 is a number of characters, so four bytes are kept.
  t.CommitBuffer(2);
  EXPECT_EQ(S(t), std::string(kA) + kI);
}

// A double-byte character counts as one value, lead byte first: 0xDF is less than 0x8140, although
// its byte is greater than the lead byte 0x81. The two hiragana share a lead byte and differ as
// 0x82A0 and 0x82A2.
TEST_F(CStrDbcsTest, CompareOrdersByCharacterValue) {
  struct Case {
    std::string left, right;
    int sign;
  } cases[] = {
      // A single-byte high byte orders before every double-byte character.
      {"\xDF", kFullSpace, -1},
      {"\xDF", kA, -1},
      {kA, kI, -1},
      {std::string(kA) + "b", std::string(kA) + "a", 1},
      {"abc", "abc", 0},
      {"ab", "abc", -1},
      {"", "a", -1},
      {"a", "A", 1},
  };
  for (const Case& c : cases) {
    int r = CStr(c.left.c_str()).Compare(c.right.c_str());
    // Just the sign is compared, as the size of Compare's result is not fixed. Each pair runs
    // through both overloads, the pointer and the CStr one.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.left << " vs " << c.right;
    r = CStr(c.left.c_str()).Compare(CStr(c.right.c_str()));
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.left << " vs " << c.right;
  }
  EXPECT_GT(CStr("a").Compare(static_cast<const char*>(nullptr)), 0);
}

TEST_F(CStrDbcsTest, CompareNoCaseFoldsLettersButNotTrailBytes) {
  // The double-byte letters 0x8281 and 0x8260 are one letter in two cases and must fold together.
  EXPECT_EQ(CStr(kFullLowerA).CompareNoCase(kFullUpperA), 0);
  EXPECT_EQ(CStr("Abc").CompareNoCase("aBC"), 0);
  // The trail bytes are 'A' and 'a' behind the same lead byte. Folding byte by byte would make
  // these two different characters equal.
  EXPECT_NE(CStr(kKatakanaA).CompareNoCase(kKatakanaYa), 0);
  EXPECT_LT(CStr("\xDF").CompareNoCase(kFullUpperA), 0);
  EXPECT_LT(CStr("abc").CompareNoCase("ABD"), 0);
}

TEST_F(CStrDbcsTest, CaseMappingKeepsTrailBytes) {
  CStr s((std::string("ab") + kFullLowerA + kKatakanaYa).c_str());
  // The full-width letter is mapped as one character, while the trail byte 'a' of the katakana
  // stays 0x61; turning it into 0x41 would give another character.
  s.ToUpper();
  EXPECT_EQ(S(s), std::string("AB") + kFullUpperA + kKatakanaYa);
  CStr t((std::string("AB") + kFullUpperA + kKatakanaA).c_str());
  // The mapping works in place and answers the string's own text.
  EXPECT_EQ(t.ToLower(), t.Text());
  EXPECT_EQ(S(t), std::string("ab") + kFullLowerA + kKatakanaA);
}

TEST_F(CStrDbcsTest, ReverseKeepsDoubleByteCharactersWhole) {
  CStr s((std::string("a") + kA + "b" + kHyou).c_str());
  EXPECT_EQ(s.Reverse(), s.Text());
  // The characters change places but each pair keeps its lead byte in front, so the kanji is still
  // 0x95 0x5C at the start.
  EXPECT_EQ(S(s), std::string(kHyou) + "b" + kA + "a");
  CStr one(kA);
  one.Reverse();
  EXPECT_EQ(S(one), kA);
}

TEST_F(CStrDbcsTest, TrimsStepWholeCharacters) {
  // The trail byte of a trailing kanji is not a backslash to trim.
  CStr s((std::string("C:\\") + kHyou).c_str());
  s.TrimRight('\\');
  EXPECT_EQ(S(s), std::string("C:\\") + kHyou);
  s.TrimRight("\\/");
  EXPECT_EQ(S(s), std::string("C:\\") + kHyou);
  // Two real backslashes follow the kanji. Both go, and the trimming must stop at the kanji, whose
  // last byte has the same value.
  CStr t((std::string("C:\\") + kHyou + "\\\\").c_str());
  t.TrimRight('\\');
  EXPECT_EQ(S(t), std::string("C:\\") + kHyou);

  // An ideographic space is not white space.
  CStr u((std::string(kFullSpace) + "x" + kFullSpace + " ").c_str());
  u.TrimLeft();
  u.TrimRight();
  EXPECT_EQ(S(u), std::string(kFullSpace) + "x" + kFullSpace);
  // A double-byte character can be trimmed when the set names it. Only the left one goes, since
  // just that end is trimmed.
  u.TrimLeft(kFullSpace);
  EXPECT_EQ(S(u), std::string("x") + kFullSpace);

  CStr v((std::string(kKatakanaA) + "AA").c_str());
  // The first character is a katakana with the trail byte 'A', so nothing is trimmed on the left.
  // On the right the two single letters go and that trail byte stays.
  v.TrimLeft('A');
  EXPECT_EQ(S(v), std::string(kKatakanaA) + "AA");
  v.TrimRight("A");
  EXPECT_EQ(S(v), kKatakanaA);
}

TEST_F(CStrDbcsTest, SplitFirstWordDoesNotSplitAtAnIdeographicSpace) {
  // Two characters look like a gap here, and just the single-byte space before the last character
  // splits the text.
  CStr s((std::string(kFullSpace) + "x" + kA + " " + kI).c_str());
  CStr rest = s.SplitFirstWord();
  EXPECT_EQ(S(s), std::string(kFullSpace) + "x" + kA);
  EXPECT_EQ(S(rest), kI);
}

// The same bytes as in the double-byte tests, now each a character of its own: the backslash is
// found at 1, Left cuts at three bytes, 0xDF orders after 0x81, and Reverse turns the pair around.
TEST_F(CStrSingleByteTest, OperationsReduceToBytes) {
  const CStr s(kHyou);
  EXPECT_EQ(s.FindLast('\\'), 1);
  EXPECT_EQ(CStr(kKatakanaA).Find("A"), 1);
  EXPECT_EQ(S(CStr((std::string(kA) + kI).c_str()).Left(3)), "\x82\xA0\x82");
  EXPECT_GT(CStr("\xDF").Compare(kFullSpace), 0);
  CStr r("\x82\xA0z");
  r.Reverse();
  EXPECT_EQ(S(r), "z\xA0\x82");
}

// ---- formatting -------------------------------------------------------------------------------

TEST(CStrFormat, FormatsLikePrintf) {
  CStr s;
  ASSERT_EQ(s.Format("%s-%d-%05.1f|%c|%%|%x", "ab", 42, 3.14159, 'z', 255u), kStrOk);
  EXPECT_EQ(S(s), "ab-42-003.1|z|%|ff");
  ASSERT_EQ(s.Format("%-4s|%3d|%.2s", "a", 7, "xyz"), kStrOk);
  EXPECT_EQ(S(s), "a   |  7|xy");
  // The 64-bit argument has to be taken in full for the string after it to be read from the right
  // place. 1 shifted left by 40 is 1099511627776.
  ASSERT_EQ(s.Format("%lld %s", 1LL << 40, "after"), kStrOk);
  EXPECT_EQ(S(s), "1099511627776 after");

  CStr keep("keep");
  // A null format counts as success and leaves the text alone.
  EXPECT_EQ(CallFormatArgs(keep, nullptr), kStrOk);
  EXPECT_EQ(S(keep), "keep");
}

TEST(CStrFormat, FirstReservationIsTheEstimate) {
  const wchar_t wide[] = L"abcd";
  struct Case {
    const char* what;
    std::function<int(CStr&)> format;
    // The size asked for first, which is the estimated length plus one for the terminator. "hello"
    // gives 5 + 1, "%8s" its width 8 + 1, "%d" a flat 32 + 1, "%f" 128 + 1 and "%40.5d" 40 + 5 +
    // 1. Several conversions add up: "%lld%s" with six letters gives 32 + 6 + 1.
    int firstRequest;
  } cases[] = {
      {"plain text", [](CStr& s) { return s.Format("abc"); }, 4},
      {"%%", [](CStr& s) { return s.Format("a%%b"); }, 4},
      {"double-byte text", [](CStr& s) { return s.Format("\x82\xA0%%"); }, 4},
      {"%s", [](CStr& s) { return s.Format("%s", "hello"); }, 6},
      {"%s widened", [](CStr& s) { return s.Format("%8s", "ab"); }, 9},
      {"%s cut", [](CStr& s) { return s.Format("%.2s", "abcdef"); }, 3},
      {"%*s", [](CStr& s) { return s.Format("%*s", 20, "ab"); }, 21},
      {"%.*s", [](CStr& s) { return s.Format("%.*s", 1, "abcdef"); }, 2},
      {"%ls", [&wide](CStr& s) { return s.Format("%ls", wide); }, 5},
      {"%c", [](CStr& s) { return s.Format("%c", 'x'); }, 3},
      {"%d", [](CStr& s) { return s.Format("%d", 5); }, 33},
      {"%d wide", [](CStr& s) { return s.Format("%40.5d", 5); }, 46},
      {"%#x", [](CStr& s) { return s.Format("%#x", 5u); }, 35},
      {"%f", [](CStr& s) { return s.Format("%f", 1.5); }, 129},
      {"%p", [](CStr& s) { return s.Format("%p", static_cast<void*>(nullptr)); }, 33},
      {"%lld then %s", [](CStr& s) { return s.Format("%lld%s", 1LL << 40, "abcdef"); }, 39},
      // The Windows runtime's sizes: what follows is read where it lies, here a width of 50.
      {"%I64d then %*d", [](CStr& s) { return CallFormatArgs(s, "%I64d%*d", 1LL << 40, 50, 1); },
       83},
      {"%I32d then %*d", [](CStr& s) { return CallFormatArgs(s, "%I32d%*d", 5, 50, 1); }, 83},
      {"%Id then %*d",
       [](CStr& s) { return CallFormatArgs(s, "%Id%*d", static_cast<size_t>(7), 50, 1); }, 83},
  };
  for (const Case& c : cases) {
    RecordingStr s;
    s.requests.clear();
    ASSERT_EQ(c.format(s), kStrOk) << c.what;
    // Guards the next line, which reads element 0. Later requests are not looked at, because a
    // retry after a short estimate may add some.
    ASSERT_FALSE(s.requests.empty()) << c.what;
    EXPECT_EQ(s.requests[0], c.firstRequest) << c.what;
  }
}

TEST(CStrFormat, GrowsPastAnEstimateThatIsTooSmall) {
  CStr s;
  // The number has 301 digits before the point and seven characters from the point on, 308 in all.
  // The estimate of 129 bytes fits the default block, so the shortage shows only when the text is
  // produced.
  ASSERT_EQ(s.Format("%f", 1e300), kStrOk);
  std::string text = s.Text();
  ASSERT_EQ(text.size(), 308u);
  EXPECT_EQ(text.substr(0, 4), "1000");
  EXPECT_EQ(text.substr(301), ".000000");
  EXPECT_EQ(s.Capacity(), 308 + 64);

  CStr t;
  ASSERT_EQ(t.Format("%s|%f|%s", "a", -1e300, "b"), kStrOk);
  // The minus sign makes the number 309 long. Checking the end as well shows that the argument
  // after the long number was still read correctly.
  EXPECT_EQ(t.Length(), 1 + 1 + 309 + 1 + 1);
  EXPECT_EQ(std::string(t.Text()).substr(t.Length() - 9), ".000000|b");
}

TEST(CStrFormat, ArgumentsFromTheStringItselfAreRead) {
  CStr s("abc");
  // Both arguments point into the block that receives the result, so their text must be read
  // before it is overwritten.
  ASSERT_EQ(s.Format("%s/%s", s.Text(), s.Text() + 1), kStrOk);
  EXPECT_EQ(S(s), "abc/bc");

  // The block must grow while the argument lies inside it.
  CStr big(std::string(300, 'k').c_str());
  // The string starts with 300 + 256 bytes and the result needs 601 and a terminator, so the block
  // cannot stay as it is.
  ASSERT_EQ(big.Format("%s%s!", big.Text(), big.Text()), kStrOk);
  EXPECT_EQ(S(big), std::string(600, 'k') + "!");
}

// ---- resources --------------------------------------------------------------------------------

// Puts the process-wide resource module back after a test changed it.
class CStrResourceTest : public CStrFaultTest {
 protected:
  void SetUp() override { saved_ = plat::ResourceModule(); }
  void TearDown() override {
    plat::SetResourceModule(saved_);
    // The process-wide module is put back first, so it no longer refers to this one when it is
    // freed.
    if (module_) plat::ModuleFree(module_);
    CStrFaultTest::TearDown();
  }
  // The test module with long texts, built beside the test programs.
  plat::Module LongTextModule() {
    char dir[600];
    if (!plat::ExecutableDirectory(dir, sizeof dir)) return nullptr;
#if defined(_WIN32)
    const char* file = "CSTRTEXT.DLL";
#else
    const char* file = "cstrtext.so";
#endif
    std::string path = std::string(dir) + plat::kPathSeparator + "testlibs" + plat::kPathSeparator +
                       "cstrtext" + plat::kPathSeparator + file;
    module_ = plat::ModuleLoad(path.c_str());
    return module_;
  }

  plat::Module saved_ = nullptr;
  plat::Module module_ = nullptr;
};

TEST_F(CStrResourceTest, LoadsFromTheResourceModule) {
  plat::SetResourceModule(plat::OwnModule());
  CStr s("old");
  EXPECT_TRUE(s.LoadResourceText(30013));
  EXPECT_EQ(S(s), "Setup");
  EXPECT_EQ(s.TextModule(), plat::OwnModule());  // taken at the first load

  // A missing resource empties the string.
  EXPECT_FALSE(s.LoadResourceText(12345));
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.Capacity(), 259);

  // The string keeps its module even when the process-wide one changes.
  plat::SetResourceModule(nullptr);
  EXPECT_TRUE(s.LoadResourceText(30014));
  EXPECT_EQ(S(s), "NewUser");
}

TEST_F(CStrResourceTest, WithoutAnyModuleNothingChanges) {
  plat::SetResourceModule(nullptr);
  CStr s("old");
  // Without a module there is nothing to search, and the old text stays. That differs from a
  // resource missing in a known module, where the text is emptied.
  EXPECT_FALSE(s.LoadResourceText(30013));
  EXPECT_EQ(S(s), "old");
  EXPECT_EQ(s.TextModule(), nullptr);
}

TEST_F(CStrResourceTest, LongTextsAreLoadedWhole) {
  plat::Module m = LongTextModule();
  ASSERT_NE(m, nullptr);
  CStr s;
  s.SetTextModule(m);
  EXPECT_TRUE(s.LoadResourceText(100));
  EXPECT_EQ(S(s), std::string(600, 'x'));
  EXPECT_EQ(s.Capacity(), 664);  // loaded at 832 bytes, then given back to length + 64

  // A string that owns no block must get one during the load.
  CStr none(static_cast<const char*>(nullptr));
  none.SetTextModule(m);
  EXPECT_TRUE(none.LoadResourceText(100));
  EXPECT_EQ(none.Length(), 600);

  // Out of memory while growing for the text: an empty string and false.
  CStr failing("old");
  failing.SetTextModule(m);
  // The string's 259 bytes cannot hold the 600 characters, so the load has to allocate and meets
  // the failure at its first attempt.
  plat::fault::FailAllocationAt(1);
  EXPECT_FALSE(failing.LoadResourceText(100));
  EXPECT_TRUE(failing.IsEmpty());
}

TEST_F(CStrResourceTest, DoubleByteTextCutShortOfTheBufferIsLoadedWhole) {
  porter_test::CodePageSwitch locale("ja_JP.UTF-8");
  if (plat::CodePage() != 932) GTEST_SKIP() << "code page 932 is not available";
  plat::Module m = LongTextModule();
  ASSERT_NE(m, nullptr);
  // 200 double-byte characters: a 256-byte load stops at 254 bytes, one short of full.
  CStr s;
  s.SetTextModule(m);
  EXPECT_TRUE(s.LoadResourceText(101));
  // All 200 characters at two bytes each; a load that stopped after the first attempt would leave
  // 254.
  EXPECT_EQ(s.Length(), 400);
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += kA;
  EXPECT_TRUE(S(s) == expected);
}

// A first load with two bytes to spare holds the whole text unless the code page has lead bytes:
// then a double-byte character may be what did not fit, and the text is loaded again into a
// larger block (which shows in the capacity).
TEST_F(CStrResourceTest, ALoadTwoBytesShortOfTheBufferIsWholeOnlyWithoutLeadBytes) {
  plat::Module m = LongTextModule();
  ASSERT_NE(m, nullptr);
  int tried = 0;
  for (const char* locale : {"ja_JP.UTF-8", "C"}) {
    porter_test::CodePageSwitch codePage(locale);
    // A locale that the machine lacks may leave another code page in force. Such a round is passed
    // over and not counted in `tried`.
    if (codePage.Code() != 932 && codePage.Code() != 1252) continue;
    SCOPED_TRACE(codePage.Code());
    ++tried;
    CStr s;
    s.SetTextModule(m);
    // The text and its terminator take 255 of the 256 bytes, one less than a full block. Under 932
    // that does not prove that the text ended there; under 1252 it does.
    EXPECT_TRUE(s.LoadResourceText(102));
    EXPECT_EQ(S(s), std::string(254, 'y'));
    // 932: loaded again at 512 bytes and given back to length + 64.
    EXPECT_EQ(s.Capacity(), codePage.Code() == 932 ? 318 : 256);
  }
  // Fails the test if neither code page was available, which would otherwise pass without checking
  // anything.
  EXPECT_GT(tried, 0);
}

// ---- out of memory ----------------------------------------------------------------------------

TEST_F(CStrFaultTest, FailedAllocationsLeaveTheStringUnchanged) {
  // The long source texts are made once, before any failure is armed, so the allocation that fails
  // belongs to the operation under test.
  const std::string t300(300, 'n');
  const char* big = t300.c_str();
  const CStr bigStr(big);
  // Operations that report the failure answer -501; the others only keep the text.
  struct Case {
    // The two Format cases fail at different points: "%f" with 1e300 has an estimate that fits the
    // block and fails when the text turns out longer, while "%300d" already fails at its first
    // reservation.
    const char* what;
    std::function<int(CStr&)> op;
    bool reports;
  } cases[] = {
      {"Reserve", [](CStr& s) { return s.Reserve(1000); }, true},
      {"Assign", [big](CStr& s) { return s.Assign(big); }, true},
      {"Assign(CStr)", [&bigStr](CStr& s) { return s.Assign(bigStr); }, true},
      {"AssignCopy", [&bigStr](CStr& s) { return s.AssignCopy(bigStr); }, true},
      {"Append", [big](CStr& s) { return s.Append(big); }, true},
      {"Concat", [big](CStr& s) { return s.Concat(big, "x"); }, true},
      {"Resize", [](CStr& s) { return s.Resize(300); }, true},
      {"Format", [](CStr& s) { return s.Format("%f", 1e300); }, true},
      {"Format's first reservation", [](CStr& s) { return s.Format("%300d", 1); }, true},
      {"operator=", [big](CStr& s) { return s = big, 0; }, false},
      {"operator=(CStr)", [&bigStr](CStr& s) { return s = bigStr, 0; }, false},
      {"operator+=", [big](CStr& s) { return s += big, 0; }, false},
      {"operator+=(CStr)", [&bigStr](CStr& s) { return s += bigStr, 0; }, false},
      {"WritableBuffer", [](CStr& s) { return s.WritableBuffer(900), 0; }, false},
      {"SetLength", [](CStr& s) { return s.SetLength(900), 0; }, false},
  };
  for (const Case& c : cases) {
    CStr s("previous");
    plat::fault::FailAllocationAt(1);
    int status = c.op(s);
    // Switched off before the next round: an operation that allocated nothing would otherwise
    // leave the failure to hit the constructor of the next string.
    plat::fault::FailAllocationAt(0);
    if (c.reports) {
      EXPECT_EQ(status, kStrNoMemory) << c.what;
    }
    EXPECT_EQ(S(s), "previous") << c.what;
    // "previous" has 8 characters, so its block is 8 + 256 bytes. An unchanged capacity shows that
    // the old block is still the one in use.
    EXPECT_EQ(s.Capacity(), 264) << c.what;
  }
}

TEST_F(CStrFaultTest, FailedFirstBlocksLeaveAnEmptyString) {
  plat::fault::FailAllocationAt(1);
  CStr s;
  // A constructor cannot answer an error code, so the failure shows as a capacity of 0, with
  // Text() still readable.
  EXPECT_EQ(s.Capacity(), 0);
  EXPECT_STREQ(s.Text(), "");
  plat::fault::FailAllocationAt(1);
  EXPECT_EQ(s.Allocate(10), kStrNoMemory);
  EXPECT_EQ(s.Capacity(), 0);
  // The failure armed above was used up by Allocate, so this Assign gets its block and the string
  // is usable again.
  EXPECT_EQ(s.Assign("works"), kStrOk);
  EXPECT_EQ(S(s), "works");

  const CStr source("abc");
  plat::fault::FailAllocationAt(1);
  CStr copy(source);
  EXPECT_STREQ(copy.Text(), "");
  EXPECT_EQ(copy.Capacity(), 0);
}

TEST_F(CStrFaultTest, SplitFirstWordKeepsTheTextWhenTheRestCannotBeMade) {
  CStr s("first rest");
  // The one allocation that matters is the block for the rest. If the string were cut regardless,
  // the second word would be lost, so it must keep its whole text while the answer is empty.
  plat::fault::FailAllocationAt(1);
  CStr rest = s.SplitFirstWord();
  plat::fault::FailAllocationAt(0);
  EXPECT_STREQ(rest.Text(), "");
  EXPECT_EQ(S(s), "first rest");
}

TEST_F(CStrResourceTest, FailedLoadEmptiesTheString) {
  CStr s("ab");
  // With a 3-byte block even the short "Setup" needs a larger one. In the usual block the load
  // would not have to allocate, and the armed failure would not be met.
  ASSERT_EQ(s.Resize(3), 3);  // too small for the text to load
  s.SetTextModule(plat::OwnModule());
  plat::fault::FailAllocationAt(1);
  EXPECT_FALSE(s.LoadResourceText(30013));
  plat::fault::FailAllocationAt(0);
  EXPECT_TRUE(s.IsEmpty());
}

}  // namespace
