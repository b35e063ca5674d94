// Conversions between the code page and UTF-8, with the answers the system gives under Wine, on
// both backends: what names become on their way to the file system and back, and what text
// becomes where the system itself carries it through Unicode.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_env.h"

namespace {

// Runs `check` under each code page this process can switch to: both on POSIX, where the locale
// decides; under Wine only the process's own (the suite runs once more under 1252).
template <typename Check>
void UnderEachCodePage(Check check) {
  {
    porter_test::CodePage932 cp;
    if (cp.Active()) {
      SCOPED_TRACE("code page 932");
      check(932u);
    }
  }
  porter_test::CodePage1252 cp;
  if (cp.Active()) {
    SCOPED_TRACE("code page 1252");
    check(1252u);
  }
}

using Convert = int (*)(const char*, int, char*, int);

int General(const char* in, int n, char* out, int cap) {
  return plat::SystemToUtf8(plat::TextBoundary::General, in, n, out, cap);
}
int Registry(const char* in, int n, char* out, int cap) {
  return plat::SystemToUtf8(plat::TextBoundary::Registry, in, n, out, cap);
}

// The whole result of a conversion; the size asked for first must be the size written.
std::string Converted(Convert convert, const std::string& in) {
  int need = convert(in.data(), static_cast<int>(in.size()), nullptr, 0);
  if (need < 0) return "<failed>";
  std::string out(static_cast<size_t>(need) + 1, '\x7F');
  int got = convert(in.data(), static_cast<int>(in.size()), &out[0], need + 1);
  EXPECT_EQ(got, need) << testing::PrintToString(in);
  out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return out;
}

std::string Utf8Of(unsigned cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

struct Case {
  std::string in;
  std::string as932;
  std::string as1252;
};

void ExpectCases(Convert convert, const std::vector<Case>& cases, unsigned code) {
  for (const Case& c : cases) {
    EXPECT_EQ(Converted(convert, c.in), code == 932 ? c.as932 : c.as1252)
        << testing::PrintToString(c.in);
  }
}

TEST(CodePageTest, CharactersTheCodePageLacksBecomeTheDefaultCharacter) {
  // Never a near neighbour, which for the yen sign, the overline and the private-use block
  // below U+F780 used to be an ASCII byte: a terminator, a separator or a tilde.
  const std::vector<Case> cases = {
      {"C:\\Data\xEF\x9C\x80\\evil", "C:\\Data?\\evil", "C:\\Data?\\evil"},  // U+F700
      {"Foo\xEF\x9D\x9C"
       "Bar",
       "Foo?Bar", "Foo?Bar"},             // U+F75C
      {"\xEF\x9D\xBF", "?", "?"},         // U+F77F
      {"\xC2\xA5", "?", "\xA5"},          // yen sign
      {"\xE2\x80\xBE", "?", "?"},         // overline
      {"\xE2\x80\x94", "?", "\x97"},      // em dash, which 932 lacks
      {"\xC3\x80", "?", "\xC0"},          // A with grave: no best fit to A
      {"\xEF\xBC\xBC", "\x81\x5F", "?"},  // full-width backslash: no best fit to 0x5C
      {"\xF0\x9F\x98\x80", "??", "??"},   // one for each UTF-16 unit
      // What the code page holds comes as the system spells it.
      {"\xE2\x89\x92", "\x81\xE0", "?"},  // U+2252, which 932 also has at 0x8790
      {"\xE7\xBA\x8A", "\xFA\x5C", "?"},  // U+7E8A, also at 0xED40
      {"\xE3\x82\xBD", "\x83\x5C", "?"},  // ソ, whose trail byte is 0x5C
      {"\xC2\x80", "\x80", "?"},          // U+0080
      {"\xEF\xA3\xB0", "\xA0", "?"},      // U+F8F0
      {"\xEF\xBD\xA1", "\xA1", "?"},      // half-width katakana
      {"\xE2\x82\xAC", "?", "\x80"},      // euro sign
      {"\xC2\x81", "?", "\x81"},          // a byte 1252 leaves undefined
      {"a\xE3\x81\x82"
       "b",
       "a\x82\xA0"
       "b",
       "a?b"},
  };
  UnderEachCodePage([&](unsigned code) { ExpectCases(plat::Utf8ToCodePage, cases, code); });
}

TEST(CodePageTest, BytesThatAreNoUtf8NeverBecomeAscii) {
  // Overlong forms of a terminator and of a backslash, a surrogate, a stray byte: the POSIX
  // backend keeps such bytes as they are, the system makes them '?'.
  const std::vector<std::string> inputs = {"\xC0\x80",         "\xC1\x9C",     "\xE0\x81\x9C",
                                           "\xF0\x80\x81\x9C", "\xED\xA0\x80", "\x9C"};
  UnderEachCodePage([&](unsigned) {
    for (const std::string& in : inputs) {
      std::string out = Converted(plat::Utf8ToCodePage, "x" + in + "y");
      ASSERT_GE(out.size(), 3u);
      EXPECT_EQ(out.front(), 'x');
      EXPECT_EQ(out.back(), 'y');
      for (size_t i = 1; i + 1 < out.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(out[i]);
        EXPECT_TRUE(b >= 0x80 || b == '?')
            << testing::PrintToString(in) << " gave " << testing::PrintToString(out);
      }
    }
  });
}

TEST(CodePageTest, EveryCharacterComesBackOrBecomesTheDefault) {
  UnderEachCodePage([&](unsigned) {
    std::vector<unsigned> wrong;
    for (unsigned cp = 0x80; cp < 0x10000; ++cp) {
      if (cp >= 0xD800 && cp < 0xE000) continue;
#if !defined(_WIN32)
      if (cp >= 0xF780 && cp < 0xF800) continue;  // the bytes that make no character
#endif
      std::string utf8 = Utf8Of(cp);
      char bytes[8], back[16];
      int n = plat::Utf8ToCodePage(utf8.data(), static_cast<int>(utf8.size()), bytes, 8);
      if (n == 1 && bytes[0] == '?') continue;
      int m = n > 0 ? plat::CodePageToUtf8(bytes, n, back, 16) : -1;
      if (m < 0 || std::string(back, static_cast<size_t>(m)) != utf8) wrong.push_back(cp);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " characters, the first U+" << std::hex
                               << (wrong.empty() ? 0 : wrong[0]);
  });
}

#if !defined(_WIN32)
// The system has no way back for such bytes; the POSIX backend keeps them for file names.
TEST(CodePageTest, LeadBytesThatMakeNoCharacterSurviveTheRoundTrip) {
  porter_test::CodePage932 cp;
  if (!cp.Active()) GTEST_SKIP() << "code page 932 is not available";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A\x83*", "A\xEF\x9E\x83*"},     // a lead byte before a byte that is no trail byte
      {"A\x85\x40", "A\xEF\x9E\x85@"},  // a pair that names no character
      {"A\x83", "A\xEF\x9E\x83"},       // a lead byte at the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Converted(plat::CodePageToUtf8, c.first), c.second);
    EXPECT_EQ(Converted(plat::Utf8ToCodePage, c.second), c.first);
  }
  EXPECT_EQ(Converted(plat::Utf8ToCodePage, "\xEF\x9F\xBF"), "\xFF");  // U+F7FF, the last of them
}
#endif

TEST(CodePageTest, TextThroughTheSystem) {
  const std::string dot = "\xE3\x83\xBB";  // U+30FB, the default character of 932
  const std::vector<Case> general = {
      {"A\x83*", "A" + dot, "A\xC6\x92*"},
      {"A\x83", "A" + dot, "A\xC6\x92"},
      {std::string("\x83\0B", 3), dot + std::string("\0B", 2), std::string("\xC6\x92\0B", 4)},
      {"\xED\x40\x87\x90", "\xE7\xBA\x8A\xE2\x89\x92", "\xC3\xAD@\xE2\x80\xA1\xC2\x90"},
      {"\x80\xA0\xFD", "\xC2\x80\xEF\xA3\xB0\xEF\xA3\xB1", "\xE2\x82\xAC\xC2\xA0\xC3\xBD"},
  };
  // The registry's own conversion takes a zero byte as a trail byte and reads a lead byte at
  // the end as U+0000.
  const std::vector<Case> registry = {
      {"A\x83", std::string("A\0", 2), "A\xC6\x92"},
      {std::string("A\x83\0", 3), "A" + dot, std::string("A\xC6\x92\0", 4)},
      {"A\x83*", "A" + dot, "A\xC6\x92*"},
  };
  // Back to the code page, with the system's best fits.
  const std::vector<Case> back = {
      {"\xC3\x80", "A", "\xC0"},
      {"\xC2\xA5", "\\", "\xA5"},
      {"\xEF\xBC\xBC", "\x81\x5F", "\\"},
      {dot, "\x81\x45", "\xB7"},
      {"\xC4\x80", "?", "A"},             // A with macron
      {"\xE3\x82\x94", "\x83\x94", "?"},  // hiragana vu: the katakana one
      {"\xE7\xBA\x8A", "\xFA\x5C", "?"},
      {"\xEF\x9E\x83", "?", "?"},  // private use, even where it names a byte
      {"\xF0\x9F\x98\x80", "??", "??"},
      {"\xE3\x81\x82", "\x82\xA0", "?"},
  };
  UnderEachCodePage([&](unsigned code) {
    ExpectCases(General, general, code);
    ExpectCases(Registry, registry, code);
    ExpectCases(plat::SystemFromUtf8, back, code);
  });
}

TEST(CodePageTest, ConversionsAnswerTheSizeOrMinusOne) {
  const Convert all[] = {plat::CodePageToUtf8, plat::Utf8ToCodePage, General, Registry,
                         plat::SystemFromUtf8};
  const std::string in = "ab\xC3\xA0";
  UnderEachCodePage([&](unsigned) {
    for (Convert convert : all) {
      int need = convert(in.data(), static_cast<int>(in.size()), nullptr, 0);
      ASSERT_GT(need, 0);
      std::string buf(static_cast<size_t>(need) + 1, '#');
      // Exactly the size: everything, and no terminator beyond it.
      EXPECT_EQ(convert(in.data(), static_cast<int>(in.size()), &buf[0], need), need);
      EXPECT_EQ(buf[static_cast<size_t>(need)], '#');
      EXPECT_EQ(convert(in.data(), static_cast<int>(in.size()), &buf[0], need - 1), -1);
      EXPECT_EQ(convert(in.data(), 0, &buf[0], need), 0);
      EXPECT_EQ(buf[0], '\0');
    }
  });
}

}  // namespace
