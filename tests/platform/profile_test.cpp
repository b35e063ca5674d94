// The settings-file readers answer as the system's own: defaults for what is missing, trimmed and
// unquoted values, cut texts with their counts, and integers read as the system reads them.
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/fault.h"
#include "platform/files.h"
#include "support/test_env.h"

namespace {

// Checks ProfileReadString and ProfileReadInt against settings files written on the spot. Put
// replaces the one default file with the exact bytes of a case, the readers then open it by path,
// and the tests compare both the text and the returned count. Two tables cover ordinary strings
// and integers, and the tests after them take zero bytes, oversized lines, random bytes, code page
// 932 and failing allocations. Since the cases of a test share one path, the file must be written
// or removed before each read that depends on it.
constexpr const char* kNoFile = nullptr;

class PlatProfile : public porter_test::PorterTest {
 protected:
  // The default name is the file that Put rewrites; other names serve the cases that need a
  // directory or a double-byte name in its place.
  std::string Ini(const std::string& name = "p.ini") const {
    return DataDir() + plat::kPathSeparator + name;
  }
  // Writes `content` to the settings file, or removes it when content is null.
  void Put(const char* content, size_t size) {
    // Deleting first makes a null content mean a missing file, even when the case before left one.
    plat::FileDelete(Ini().c_str());
    if (!content) return;
    // The explicit size keeps zero bytes inside the content. A failed assertion here returns from
    // Put only, so the calling test goes on to its reads.
    ASSERT_TRUE(porter_test::WriteFileBytes(Ini(), std::string(content, size)));
  }
};

struct StringCase {
  const char* what;
  const char* content;  // null: no file
  const char* section;
  const char* key;
  const char* fallback;
  // Size of the buffer in bytes, with the terminator: 4 turns "fallback" into "fal". It must stay
  // below the 128 bytes of the test's buffer, because the byte at this index is checked too.
  uint32_t cap;
  const char* expected;
  // Zero means that strlen measures the content. The UTF-16 row needs 18, a mark of 2 bytes and 8
  // units of 2, where strlen would stop after the first bracket.
  size_t length = 0;  // of content, when it holds zero bytes
};

TEST_F(PlatProfile, ReadsStringsAsTheSystemDoes) {
  // A capacity of 100 leaves room for the whole text, so only the rows with a small one test
  // cutting. An empty value counts as found and gives "", while a key without an equals sign
  // counts as missing and gives the fallback. The fallback is treated too: it loses trailing
  // spaces and a pair of quotes but keeps leading spaces.
  const StringCase cases[] = {
      {"missing file", kNoFile, "S", "k", "fallback", 100, "fallback"},
      {"missing file, cut fallback", kNoFile, "S", "k", "fallback", 4, "fal"},
      {"missing section", "[A]\nk=v\n", "S", "k", "fb", 100, "fb"},
      {"missing key", "[S]\nj=v\n", "S", "k", "fb", 100, "fb"},
      {"found", "[S]\nk=v\n", "S", "k", "fb", 100, "v"},
      {"case ignored", "[sEc]\nKeY=v\n", "SEC", "key", "fb", 100, "v"},
      {"spaces around", "[S]\n  k  =   v a l   \n", "S", "k", "fb", 100, "v a l"},
      {"tabs around", "[S]\n\tk\t=\tv\t\v\n", "S", "k", "fb", 100, "v"},
      {"double quotes", "[S]\nk=\"quoted\"\n", "S", "k", "fb", 100, "quoted"},
      {"single quotes", "[S]\nk='quoted'\n", "S", "k", "fb", 100, "quoted"},
      {"quotes keep inner spaces", "[S]\nk=  \" in \"  \n", "S", "k", "fb", 100, " in "},
      {"opening quote only", "[S]\nk=\"open\n", "S", "k", "fb", 100, "\"open"},
      {"closing quote only", "[S]\nk=close\"\n", "S", "k", "fb", 100, "close\""},
      {"quotes inside", "[S]\nk=\"a\" b \"c\"\n", "S", "k", "fb", 100, "a\" b \"c"},
      {"unlike quotes", "[S]\nk=\"a'\n", "S", "k", "fb", 100, "\"a'"},
      {"a lone quote", "[S]\nk=\"\n", "S", "k", "fb", 100, "\""},
      {"empty quotes", "[S]\nk=\"\"\n", "S", "k", "fb", 100, ""},
      {"empty value", "[S]\nk=\n", "S", "k", "fb", 100, ""},
      {"cut", "[S]\nk=abcdefgh\n", "S", "k", "fb", 5, "abcd"},
      {"cut to nothing", "[S]\nk=abcdefgh\n", "S", "k", "fb", 1, ""},
      {"exact fit", "[S]\nk=abcd\n", "S", "k", "fb", 5, "abcd"},
      {"one short", "[S]\nk=abcd\n", "S", "k", "fb", 4, "abc"},
      {"quotes go before the cut", "[S]\nk=\"abcdefgh\"\n", "S", "k", "fb", 5, "abcd"},
      {"fallback trailing spaces", kNoFile, "S", "k", "fb   ", 100, "fb"},
      {"fallback leading spaces", kNoFile, "S", "k", "   fb", 100, "   fb"},
      {"fallback quotes", kNoFile, "S", "k", "\"fb\"", 100, "fb"},
      {"null fallback", kNoFile, "S", "k", nullptr, 100, ""},
      {"equals in value", "[S]\nk=a=b\n", "S", "k", "fb", 100, "a=b"},
      {"comments", "[S]\n;k=c\nk=v ; c\n", "S", "k", "fb", 100, "v ; c"},
      {"first key wins", "[S]\nk=1\nk=2\n", "S", "k", "fb", 100, "1"},
      {"first section only", "[S]\nj=1\n[T]\n[S]\nk=2\n", "S", "k", "fb", 100, "fb"},
      {"later section", "[S]\nk=v\n[T]\nk=w", "T", "k", "fb", 100, "w"},
      {"spaced section", "[ S ]\nk=v\n", "S", "k", "fb", 100, "v"},
      {"spaced query", "[S]\nmy key = v\n", " S ", " my key ", "fb", 100, "v"},
      {"text after section", "[S] junk\nk=v\n", "S", "k", "fb", 100, "v"},
      {"last bracket ends it", "[a]b]\nk=v\n", "a]b", "k", "fb", 100, "v"},
      {"unclosed section", "[S\nk=v\n", "S", "k", "fb", 100, "fb"},
      {"indented section", "  [S]\nk=v\n", "S", "k", "fb", 100, "v"},
      {"no section", "k=v\n", "S", "k", "fb", 100, "fb"},
      {"the nameless section", "k=v\n", "", "k", "fb", 100, "v"},
      {"CR LF", "[S]\r\nk=v\r\n", "S", "k", "fb", 100, "v"},
      {"CR alone", "[S]\rk=v\r", "S", "k", "fb", 100, "v"},
      {"no line end", "[S]\nk=v", "S", "k", "fb", 100, "v"},
      {"key without equals", "[S]\nk\n", "S", "k", "fb", 100, "fb"},
      {"empty key", "[S]\n=v\n", "S", "", "fb", 100, "v"},
      {"quoted key", "[S]\n\"k\"=v\n", "S", "k", "fb", 100, "fb"},
      {"control bytes",
       "[S]\nk=a\x01"
       "b\x7F\n",
       "S", "k", "fb", 100,
       "a\x01"
       "b\x7F"},
      {"UTF-16 file", "\xFF\xFE[\0S\0]\0\n\0k\0=\0v\0\n\0", "S", "k", "fb", 100, "v", 18},
      {"garbage before", "\x01\x02\xFF\xFE\x80[S]\nk=v\n", "S", "k", "fb", 100, "fb"},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.what);
    Put(c.content, c.length ? c.length : c.content ? std::strlen(c.content) : 0);
    char buf[128];
    // The fill lets the last check see a write just past the stated capacity.
    std::memset(buf, '#', sizeof buf);
    uint32_t n = plat::ProfileReadString(c.section, c.key, c.fallback, buf, c.cap, Ini().c_str());
    // The count leaves out the terminator and, for a cut text, tells what was stored: "abcdefgh"
    // with a capacity of 5 gives "abcd" and 4.
    EXPECT_EQ(n, std::strlen(c.expected));
    EXPECT_EQ(std::string(buf), c.expected);
    EXPECT_EQ(buf[c.cap], '#') << "nothing written past the buffer";
  }
}

TEST_F(PlatProfile, ZeroBytesEndAValueButNotTheFile) {
  const char content[] = "[S]\nj=\0\nk=a\0b\n";
  // Less one drops only the literal's own terminator; the two zero bytes inside are written.
  Put(content, sizeof content - 1);
  char buf[16];
  EXPECT_EQ(plat::ProfileReadString("S", "k", "fb", buf, sizeof buf, Ini().c_str()), 1u);
  EXPECT_STREQ(buf, "a");
  // The key j is found with an empty value, so the count is 0 and not the 2 of "fb".
  EXPECT_EQ(plat::ProfileReadString("S", "j", "fb", buf, sizeof buf, Ini().c_str()), 0u);

  // With a capacity of zero not even a terminator may be written, so a single byte is enough to
  // show it.
  char untouched = '#';
  EXPECT_EQ(plat::ProfileReadString("S", "k", "fb", &untouched, 0, Ini().c_str()), 0u);
  EXPECT_EQ(untouched, '#');
}

struct IntCase {
  const char* value;  // null: the key is missing
  int fallback;
  // Unsigned, as the reader returns it: -42 comes back as 4294967254.
  uint32_t expected;
};

TEST_F(PlatProfile, ReadsIntegersAsTheSystemDoes) {
  // Text without leading digits gives 0, and only an empty or missing value gives the fallback.
  // Numbers too large wrap at 32 bits: 99999999999 less 23 times 4294967296 is 1215752191. The
  // hexadecimal prefix counts in lower case only, so "0X1f" stops after its zero.
  const IntCase cases[] = {
      {"42", 7, 42},
      {"-42", 7, static_cast<uint32_t>(-42)},
      {"+42", 7, 42},
      {"12abc", 7, 12},
      {"3.9", 7, 3},
      {"1 2", 7, 1},
      {"abc", 7, 0},
      {"", 7, 7},
      {"   ", 7, 7},
      {"\"\"", 7, 7},
      {"   42  ", 7, 42},
      {"\"42\"", 7, 42},
      {"'42'", 7, 42},
      {"0042", 7, 42},
      {"0x10", 7, 16},
      {"0xFF", 7, 255},
      {"-0x10", 7, static_cast<uint32_t>(-16)},
      {"+0x10", 7, 16},
      {"0x1G", 7, 1},
      {"0X1f", 7, 0},
      {"0x", 7, 0},
      {"- 5", 7, 0},
      {"--5", 7, 0},
      {"-", 7, 0},
      {"4294967295", 7, 4294967295u},
      {"4294967296", 7, 0},
      {"99999999999", 7, 1215752191u},
      {"-2147483649", 7, 2147483647u},
      {"0x123456789", 7, 0x23456789u},
      {"0b101", 7, 5},
      {"0b102", 7, 2},
      {"0o17", 7, 15},
      {"0o8", 7, 0},
      // Only the first 29 characters are read.
      {"7777777777777777777777777777777777777777", 7, 3519487089u},
      {"00000000000000000000000000000042", 7, 0},
      {nullptr, 7, 7},
      {nullptr, -1, 0xFFFFFFFFu},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(missing)");
    // The other key keeps the section present and filled, so a null value tests a missing key and
    // not a missing section.
    std::string content = "[S]\nother=1\n";
    if (c.value) content += std::string("k=") + c.value + "\n";
    Put(content.c_str(), content.size());
    EXPECT_EQ(plat::ProfileReadInt("S", "k", c.fallback, Ini().c_str()), c.expected);
  }
  // From here the file itself is missing, and the fallback comes back converted to unsigned.
  plat::FileDelete(Ini().c_str());
  EXPECT_EQ(plat::ProfileReadInt("S", "k", -1, Ini().c_str()), 0xFFFFFFFFu);
  EXPECT_EQ(plat::ProfileReadInt("S", "k", 260, Ini().c_str()), 260u);
}

TEST_F(PlatProfile, SurvivesLongLinesAndGarbage) {
  std::string content = "[S]\nlong=" + std::string(100000, 'x') + "\nk=v\n";
  Put(content.c_str(), content.size());
  char buf[300];
  // 300 bytes hold 299 characters and the terminator; the next read shows that the key after the
  // long line is still found.
  EXPECT_EQ(plat::ProfileReadString("S", "long", "fb", buf, sizeof buf, Ini().c_str()), 299u);
  EXPECT_EQ(std::string(buf), std::string(299, 'x'));
  EXPECT_EQ(plat::ProfileReadString("S", "k", "fb", buf, sizeof buf, Ini().c_str()), 1u);

  std::string garbage;
  // A fixed seed gives the same bytes on each run, so a failure can be repeated. The arithmetic is
  // unsigned and wraps by definition.
  unsigned seed = 12345;
  for (int i = 0; i < 5000; ++i) {
    seed = seed * 1103515245u + 12345u;
    char c = static_cast<char>((seed >> 16) & 0xFF);
    // Brackets, line ends and equals signs become spaces, so chance cannot form a section or a key
    // and the fallback is the one right answer.
    garbage += c == '[' || c == '\n' || c == '\r' || c == '=' ? ' ' : c;
  }
  garbage[0] = 'g';  // no byte-order mark
  Put(garbage.c_str(), garbage.size());
  EXPECT_EQ(plat::ProfileReadString("S", "k", "fb", buf, sizeof buf, Ini().c_str()), 2u);
  EXPECT_STREQ(buf, "fb");
  EXPECT_EQ(plat::ProfileReadInt("S", "k", 5, Ini().c_str()), 5u);

  // A directory where the file should be reads as a missing file.
  ASSERT_TRUE(plat::DirCreate(Ini("dir.ini").c_str()));
  EXPECT_EQ(plat::ProfileReadString("S", "k", "fb", buf, sizeof buf, Ini("dir.ini").c_str()), 2u);
}

TEST_F(PlatProfile, DoubleByteText) {
  porter_test::CodePageSwitch codePage("ja_JP.UTF-8");
  char probe[8] = {};
  // The number alone is not enough: the conversion must work as well. The two bytes are one
  // character, U+30BD, which takes three bytes in UTF-8.
  bool have932 = plat::CodePage() == 932 && plat::CodePageToUtf8("\x83\x5C", 2, probe, 8) == 3;
  if (have932) {
    char buf[64];
    // Rewrites the file and clears the buffer on each call, so the text compared afterwards comes
    // from that call. The content is measured by strlen and so cannot hold zero bytes; the result
    // counts bytes, not characters.
    auto read = [&](const char* content, const char* section, const char* key, uint32_t cap) {
      Put(content, std::strlen(content));
      std::memset(buf, 0, sizeof buf);
      return plat::ProfileReadString(section, key, "fb", buf, cap, Ini().c_str());
    };
    // Section, key and value whose trail bytes are a backslash.
    EXPECT_EQ(read("[\x83\x5C]\n\x83\x5C=\x83\x5C\n", "\x83\x5C", "\x83\x5C", 64), 2u);
    EXPECT_STREQ(buf, "\x83\x5C");
    // The section's name itself ends in a bracket, and the last bracket on the line closes it.
    EXPECT_EQ(read("[\x83\x5C]]\nk=v\n", "\x83\x5C]", "k", 64), 1u);
    // Only single-byte letters change case: trail bytes and full-width letters do not.
    EXPECT_EQ(read("[S]\n\x83\x41=v\n", "S", "\x83\x61", 64), 2u);
    EXPECT_STREQ(buf, "fb");
    EXPECT_EQ(read("[S]\n\x82\x60=v\n", "S", "\x82\x81", 64), 2u);
    EXPECT_STREQ(buf, "fb");
    // Full-width spaces are text.
    EXPECT_EQ(read("[S]\nk=\x81\x40v\x81\x40\n", "S", "k", 64), 5u);
    // A lead byte with a byte that makes no character is read as the default character.
    EXPECT_EQ(read("[S]\nk=a\x82:b\n", "S", "k", 64), 4u);
    // The literal is split because a "b" right after \x45 would be read as part of the hex escape.
    // The four bytes are "a", the two of the default character and "b".
    EXPECT_STREQ(buf,
                 "a\x81\x45"
                 "b");
    // A UTF-8 file comes back in the code page.
    EXPECT_EQ(read("\xEF\xBB\xBF[S]\nk=\xE3\x82\xBD\n", "S", "k", 64), 2u);
    EXPECT_STREQ(buf, "\x83\x5C");
    // So does a UTF-16 file in either byte order. A character beyond the code page gives the
    // default character for each of its two halves, and so does a half alone.
    const char16_t units[] = {'[',    'S', ']',  '\n',   'k', '=', 0x30A2, 0xD842, 0xDFB7, 'x',
                              0xD800, 'y', '\n', 0x30A2, '=', 'v', 0xDC00, 'w',    '\n'};
    // Each round writes the same units with the matching mark and byte order, and must read the
    // same text.
    for (bool bigEndian : {false, true}) {
      SCOPED_TRACE(bigEndian);
      std::string raw = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
      for (char16_t u : units) {
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        raw += bigEndian ? high : low;
        raw += bigEndian ? low : high;
      }
      Put(raw.data(), raw.size());
      // Seven bytes: two for U+30A2, two question marks for the surrogate pair, then "x", one for
      // the lone half, and "y".
      EXPECT_EQ(plat::ProfileReadString("S", "k", "fb", buf, sizeof buf, Ini().c_str()), 7u);
      EXPECT_STREQ(buf, "\x83\x41??x?y");
      // The key is stored as U+30A2 and asked for by its code page bytes, so names are converted
      // as well as values.
      EXPECT_EQ(plat::ProfileReadString("S", "\x83\x41", "fb", buf, sizeof buf, Ini().c_str()), 3u);
      EXPECT_STREQ(buf, "v?w");
    }

    // A cut never splits a character. Both counts say the text was cut: the system counts
    // the byte it could not fill, the POSIX reader what it stored.
    uint32_t n = read("[S]\nk=a\x83\x5C\x83\x5C\n", "S", "k", 3);
    // A capacity of 3 leaves two bytes for text, and after "a" the next character needs both of
    // its own, so only "a" is stored.
    EXPECT_TRUE(n == 1 || n == 2) << n;
    EXPECT_STREQ(buf, "a");
    // One byte more holds "a", one whole character and the terminator.
    EXPECT_EQ(read("[S]\nk=a\x83\x5C\x83\x5C\n", "S", "k", 4), 3u);
    EXPECT_STREQ(buf, "a\x83\x5C");

    // The file's own name is converted like any other.
    const std::string named = Ini("\x83\x5C.ini");
    // Created under the UTF-8 name and read below by the code page name, whose trail byte is a
    // backslash and must not split the path.
    ASSERT_TRUE(porter_test::WriteFileBytes(DataDir() + "/\xE3\x82\xBD.ini", "[S]\nk=so\n"));
    EXPECT_EQ(plat::ProfileReadString("S", "k", "fb", buf, 64, named.c_str()), 2u);
    EXPECT_STREQ(buf, "so");
    // "so" has no digits and gives 0; the fallback 9 would mean that the file was not found.
    EXPECT_EQ(plat::ProfileReadInt("S", "k", 9, named.c_str()), 0u);
  }
  if (!have932) GTEST_SKIP() << "code page 932 is not available";
}

#if !defined(_WIN32)
// The readers' parsing takes the C++ runtime's memory: where it runs out they have read nothing,
// the text empty and the number the fallback, and no exception leaves them.
TEST_F(PlatProfile, ReadersShortOfMemoryReadNothing) {
  const char content[] = "[Slot1]\nInstallDirName=CardA\nNumber=42\n";
  Put(content, sizeof content - 1);
  long n = 1, failed = 0;
  // Round n makes the n-th allocation fail, and the loop ends with the first round that meets
  // fewer than n.
  for (bool reached = true; reached; ++n) {
    SCOPED_TRACE(n);
    char buffer[64];
    // The fill shows that a failed read still writes the terminator: without it the text would not
    // be empty.
    std::memset(buffer, 'x', sizeof buffer);
    plat::fault::FailAllocationAt(n);
    const uint32_t length = plat::ProfileReadString("Slot1", "InstallDirName", "fb", buffer,
                                                    sizeof buffer, Ini().c_str());
    const uint32_t number = plat::ProfileReadInt("Slot1", "Number", -1, Ini().c_str());
    reached = plat::fault::AllocationCount() >= n;
    // Disarmed before the checks, which may allocate memory themselves.
    plat::fault::FailAllocationAt(0);
    // Zero can only be the failed read here: the value counts 5 and the fallback 2.
    if (length == 0) {
      ++failed;
      EXPECT_STREQ(buffer, "");
    } else {
      EXPECT_EQ(length, 5u);
      EXPECT_STREQ(buffer, "CardA");
    }
    if (number != 42) {
      ++failed;
      EXPECT_EQ(number, static_cast<uint32_t>(-1));
    }
  }
  // The last round reached nothing and n was raised once more after it. If round 5 still met its
  // allocation and round 6 did not, n ends at 7 and 5 were met.
  EXPECT_GE(n - 2, 2) << "allocations met";
  EXPECT_GE(failed, 2) << "reads that met the failure";
}
#endif

}  // namespace
