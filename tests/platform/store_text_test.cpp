// What the settings store keeps of 8-bit names and text values. The registry holds them as
// Unicode, so what comes back are the bytes of the characters it made of them, in the code
// page of the process that reads them: a pair that is no character comes back as the default
// character, a character the reader's code page lacks as its best fit or '?'. The expected
// bytes come from a model whose every fact was found under Wine, and the same cases run on
// both backends: byte strings of every kind, written under 932 or 1252 and read under each.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/store.h"
#include "support/test_env.h"

namespace {

using plat::StoreKey;
using plat::StoreResult;

bool IsLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// A piece of text written under 932, and the bytes it reads back as under each code page.
struct Piece {
  std::string bytes, as932, as1252;
};

// Pairs: characters, characters that 932 spells twice (read back in the system's spelling),
// and pairs that name no character (the default character, ・ or its best fit ·).
const Piece kPairs[] = {
    {"\x82\x60", "\x82\x60", "A"},     // Ａ
    {"\x82\x81", "\x82\x81", "a"},     // ａ
    {"\x81\x45", "\x81\x45", "\xB7"},  // ・
    {"\x81\x5F", "\x81\x5F", "\\"},    // ＼
    {"\x83\x5C", "\x83\x5C", "?"},     // ソ, trail byte 0x5C
    {"\x88\x9F", "\x88\x9F", "?"},     // 亜
    {"\x81\x40", "\x81\x40", " "},     // ideographic space
    {"\x81\x60", "\x81\x60", "~"},     // ～
    {"\x83\xBF", "\x83\xBF", "a"},     // α
    {"\x81\x80", "\x81\x80", "\xF7"},  // ÷
    {"\x84\x9F", "\x84\x9F", "-"},     // ─
    {"\x83\x94", "\x83\x94", "?"},     // ヴ
    {"\xF0\x40", "\xF0\x40", "?"},     // the first user-defined character
    {"\xED\x40", "\xFA\x5C", "?"},     // 纊, also at 0xFA5C
    {"\x87\x90", "\x81\xE0", "?"},     // ≒, also at 0x81E0
    {"\xEE\xFC", "\xFA\x57", "\""},    // ＂, also at 0xFA57
    {"\x81\xAD", "\x81\x45", "\xB7"},  // no character
    {"\x85\x5C", "\x81\x45", "\xB7"},  // no character; its 0x5C goes with it
    {"\xEB\x40", "\x81\x45", "\xB7"},  // a lead byte with no characters at all
    {"\xFC\x4C", "\x81\x45", "\xB7"},  // past the last character
};

// What 932 reads of the characters that 1252 puts at 0x80-0xFF.
const char* const k1252As932[128] = {
    "?",        "?",        "?",        "?",        "?",        "\x81\x63", "\x81\xF5", "\x81\xF6",
    "?",        "\x81\xF1", "?",        "?",        "?",        "?",        "?",        "?",
    "?",        "\x81\x65", "\x81\x66", "\x81\x67", "\x81\x68", "?",        "?",        "?",
    "?",        "?",        "?",        "?",        "?",        "?",        "?",        "?",
    "?",        "!",        "\x81\x91", "\x81\x92", "?",        "\\",       "|",        "\x81\x98",
    "\x81\x4E", "c",        "a",        "\x81\xE1", "\x81\xCA", "-",        "R",        "\x81\x50",
    "\x81\x8B", "\x81\x7D", "2",        "3",        "\x81\x4C", "\x83\xCA", "\x81\xF7", "\x81\x45",
    "\x81\x43", "1",        "o",        "\x81\xE2", "?",        "?",        "?",        "?",
    "A",        "A",        "A",        "A",        "A",        "A",        "A",        "C",
    "E",        "E",        "E",        "E",        "I",        "I",        "I",        "I",
    "D",        "N",        "O",        "O",        "O",        "O",        "O",        "\x81\x7E",
    "O",        "U",        "U",        "U",        "U",        "Y",        "T",        "s",
    "a",        "a",        "a",        "a",        "a",        "a",        "a",        "c",
    "e",        "e",        "e",        "e",        "i",        "i",        "i",        "i",
    "d",        "n",        "o",        "o",        "o",        "o",        "o",        "\x81\x80",
    "o",        "u",        "u",        "u",        "u",        "y",        "t",        "y",
};

// Text as written, and what the model expects each code page to read of it.
struct Text {
  std::string written, as932, as1252;
  const std::string& ReadAs(unsigned code) const { return code == 932 ? as932 : as1252; }
};

// Appends a piece written under `code`.
void Add(Text* t, unsigned code, const std::string& bytes) {
  t->written += bytes;
  if (code == 1252) {
    for (char c : bytes) {
      unsigned char b = static_cast<unsigned char>(c);
      t->as1252 += c;
      t->as932 += b < 0x80 ? std::string(1, c) : std::string(k1252As932[b - 0x80]);
    }
    return;
  }
  for (const Piece& p : kPairs) {
    if (p.bytes == bytes) {
      t->as932 += p.as932;
      t->as1252 += p.as1252;
      return;
    }
  }
  unsigned char b = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() == 2) {  // a lead byte with a byte that is never a trail byte
    t->as932 += "\x81\x45";
    t->as1252 += "\xB7";
  } else if (IsLead(b)) {  // a lead byte at the end of a name, which the registry reads as 0
    t->as932 += '\0';
    t->as1252 += '\0';
  } else {
    t->as932 += bytes;
    t->as1252 += b < 0x80 ? bytes : "?";
  }
}

// Texts from a seeded generator: ASCII, the single bytes 0x80-0xFF, pairs, lead bytes with a
// byte that is no trail byte, and a lead byte at the very end. Key names hold no backslash of
// their own; a value ends with its terminator, which a lead byte before it takes as its trail.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  Text Make(unsigned code, bool keyName, bool value) {
    Text t;
    int pieces = 1 + static_cast<int>(Next(8));
    bool loneLead = false;
    for (int i = 0; i < pieces; ++i) {
      unsigned kind = Next(10);
      if (i + 1 == pieces && kind == 0) {
        loneLead = true;
        break;
      }
      if (code == 1252) {
        std::string b(1, static_cast<char>(1 + Next(255)));
        if (keyName && b[0] == '\\') b[0] = 'k';
        Add(&t, code, b);
      } else if (kind < 3) {
        Add(&t, code, std::string(1, static_cast<char>(Ascii(keyName))));
      } else if (kind < 5) {
        static const unsigned char singles[] = {0x80, 0xA0, 0xA1, 0xB1, 0xDF, 0xFD, 0xFE, 0xFF};
        Add(&t, code, std::string(1, static_cast<char>(singles[Next(sizeof singles)])));
      } else if (kind < 8) {
        Add(&t, code, kPairs[Next(sizeof kPairs / sizeof kPairs[0])].bytes);
      } else {
        static const unsigned char bad[] = {0x01, 0x09, 0x20, 0x2A, 0x2F,
                                            0x3A, 0x3F, 0x7F, 0xFD, 0xFF};
        std::string pair = {static_cast<char>(Lead()), static_cast<char>(bad[Next(sizeof bad)])};
        Add(&t, code, pair);
      }
    }
    if (loneLead && code == 932) {
      std::string lead(1, static_cast<char>(Lead()));
      if (value) {
        Add(&t, code, lead + std::string(1, '\0'));  // stands as a pair with its terminator
        return t;
      }
      Add(&t, code, lead);
    } else if (loneLead) {
      Add(&t, code, std::string(1, static_cast<char>(0x80 + Next(128))));
    }
    if (value) Add(&t, code, std::string(1, '\0'));
    return t;
  }

 private:
  unsigned Next(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  unsigned Ascii(bool keyName) {
    unsigned c = 1 + Next(127);
    return keyName && c == '\\' ? 'x' : c;
  }
  unsigned Lead() {
    unsigned i = Next(60);
    return i < 31 ? 0x81 + i : 0xE0 + (i - 31);
  }

  std::mt19937 rng_;
};

// One case: a key `Case<n>` holding one sub-key and one text value with generated names, and
// the same text as its default value, which a process of the other code page can always ask
// for.
struct Written {
  Text key, valueName, value;
};

std::vector<Written> MakeCases(unsigned code, unsigned seed, int count) {
  Generator g(seed * 7919u + code);
  std::vector<Written> cases;
  for (int i = 0; i < count; ++i) {
    Written w;
    w.key = g.Make(code, true, false);
    w.valueName = g.Make(code, false, false);
    w.value = g.Make(code, false, true);
    cases.push_back(w);
  }
  // The example that showed the difference.
  Written fixed;
  Add(&fixed.key, code, "A");
  Add(&fixed.valueName, code, "v");
  for (const char* p : {"A", "\x83*", ".", "o", "a", "p"}) Add(&fixed.value, code, p);
  Add(&fixed.value, code, std::string(1, '\0'));
  cases.push_back(fixed);
  return cases;
}

std::string CasePath(const std::string& root, size_t i) {
  return root + "\\Case" + std::to_string(i);
}

void WriteCases(const std::string& root, const std::vector<Written>& cases) {
  for (size_t i = 0; i < cases.size(); ++i) {
    const Written& w = cases[i];
    std::string parent = CasePath(root, i);
    StoreKey k = nullptr;
    ASSERT_EQ(plat::StoreCreateKey((parent + "\\" + w.key.written).c_str(), &k, nullptr),
              StoreResult::Ok)
        << testing::PrintToString(w.key.written);
    plat::StoreCloseKey(k);
    ASSERT_EQ(plat::StoreCreateKey(parent.c_str(), &k, nullptr), StoreResult::Ok);
    for (const char* name : {w.valueName.written.c_str(), ""}) {
      EXPECT_EQ(plat::StoreSetValue(k, name, plat::kStoreText, w.value.written.data(),
                                    static_cast<uint32_t>(w.value.written.size())),
                StoreResult::Ok);
    }
    plat::StoreCloseKey(k);
  }
}

// Outside the suite's key, which other tests enumerate: under Wine the registry is shared.
const std::string kRoot = "Software\\Norvale\\Store Text\\";

// Removes the cases, as the writer can: a name read back may no longer lead to its key (one
// that ends in U+0000 or holds a best fit), so the keys go by the names they were written with.
void RemoveCases(const std::string& root, const std::vector<Written>& cases) {
  for (size_t i = 0; i < cases.size(); ++i) {
    plat::StoreDeleteKey((CasePath(root, i) + "\\" + cases[i].key.written).c_str());
    plat::StoreDeleteKey(CasePath(root, i).c_str());
  }
  plat::StoreDeleteKey(root.c_str());
  plat::StoreDeleteKey(kRoot.substr(0, kRoot.size() - 1).c_str());
}

std::string ReadText(StoreKey k, const char* name) {
  char data[600];
  uint32_t type = 0, size = sizeof data;
  EXPECT_EQ(plat::StoreQueryValue(k, name, &type, data, &size), StoreResult::Ok);
  EXPECT_EQ(type, plat::kStoreText);
  return std::string(data, size <= sizeof data ? size : 0);
}

// Reads every case back under code page `code` and compares with the model. `sameCodePage`
// also looks each name up again as it was written.
void CheckCases(const std::string& root, const std::vector<Written>& cases, unsigned code,
                bool sameCodePage) {
  for (size_t i = 0; i < cases.size(); ++i) {
    const Written& w = cases[i];
    SCOPED_TRACE("case " + std::to_string(i) + ": key " + testing::PrintToString(w.key.written) +
                 ", value " + testing::PrintToString(w.valueName.written) + " = " +
                 testing::PrintToString(w.value.written));
    StoreKey k = nullptr;
    ASSERT_EQ(plat::StoreOpenKey(CasePath(root, i).c_str(), &k), StoreResult::Ok);
    char name[600];
    uint32_t size = sizeof name;
    EXPECT_EQ(plat::StoreEnumKey(k, 0, name, &size), StoreResult::Ok);
    EXPECT_EQ(std::string(name, size), w.key.ReadAs(code));
    // The default value's empty name comes first.
    size = sizeof name;
    EXPECT_EQ(plat::StoreEnumValue(k, 1, name, &size), StoreResult::Ok);
    EXPECT_EQ(std::string(name, size), w.valueName.ReadAs(code));
    EXPECT_EQ(ReadText(k, ""), w.value.ReadAs(code));
    if (sameCodePage) {
      EXPECT_EQ(ReadText(k, w.valueName.written.c_str()), w.value.ReadAs(code));
    }
    plat::StoreCloseKey(k);
    if (sameCodePage) {
      EXPECT_EQ(plat::StoreOpenKey((CasePath(root, i) + "\\" + w.key.written).c_str(), &k),
                StoreResult::Ok);
      plat::StoreCloseKey(k);
    }
  }
}

// Switches to `code` for as long as it lives; Active() tells whether the process got it (under
// Wine only the process's own code page), with the converter that 932 needs.
class Under : public porter_test::CodePageSwitch {
 public:
  explicit Under(unsigned code) : CodePageSwitch(code == 932 ? "ja_JP.UTF-8" : "C"), code_(code) {}
  bool Active() const {
    char out[8] = {};
    return Code() == code_ &&
           (code_ != 932 || plat::CodePageToUtf8("\x83\x5C", 2, out, sizeof out) == 3);
  }

 private:
  unsigned code_;
};

class StoreTextTest : public porter_test::PorterTest {};

TEST_F(StoreTextTest, TextComesBackAsTheRegistryKeepsIt) {
  bool ran = false;
  for (unsigned code : {932u, 1252u}) {
    Under cp(code);
    if (!cp.Active()) continue;
    SCOPED_TRACE("code page " + std::to_string(code));
    const std::string root = kRoot + std::to_string(code);
    std::vector<Written> cases = MakeCases(code, 1, 60);
    RemoveCases(root, cases);
    WriteCases(root, cases);
    CheckCases(root, cases, code, true);
    RemoveCases(root, cases);
    ran = true;
  }
  if (!ran) GTEST_SKIP() << "neither code page is available";
}

TEST_F(StoreTextTest, TextWrittenUnderOneCodePageAndReadUnderTheOther) {
  if (!Under(932).Active() || !Under(1252).Active()) {
    GTEST_SKIP() << "under Wine each code page needs its own process: store_text_across.sh";
  }
  for (unsigned code : {932u, 1252u}) {
    unsigned other = code == 932 ? 1252 : 932;
    SCOPED_TRACE("written under " + std::to_string(code));
    const std::string root = kRoot + "Across";
    std::vector<Written> cases = MakeCases(code, 2, 60);
    {
      Under cp(code);
      WriteCases(root, cases);
    }
    {
      Under cp(other);
      CheckCases(root, cases, other, false);
    }
    Under cp(code);
    RemoveCases(root, cases);
  }
}

// The same under Wine, one code page to a process: store_text_across.sh runs this with
// PORTER_TEXT_STEP "write", "read" and "remove", the reading process under the other code page,
// in both directions; PORTER_TEXT_FROM names the code page the cases were written under.
TEST(StoreTextAcrossProcessesTest, TextWrittenByAProcessOfTheOtherCodePage) {
  const char* step = std::getenv("PORTER_TEXT_STEP");
  const char* from = std::getenv("PORTER_TEXT_FROM");
  if (!step || !from) GTEST_SKIP() << "run by store_text_across.sh";
  unsigned written = static_cast<unsigned>(std::atoi(from));
  ASSERT_TRUE(written == 932 || written == 1252) << from;
  const std::string root = kRoot + "Across";
  std::vector<Written> cases = MakeCases(written, 2, 60);
  unsigned code = plat::CodePage();
  if (std::strcmp(step, "read") == 0) {
    ASSERT_NE(code, written) << "the reader needs the other code page";
    CheckCases(root, cases, code, false);
    return;
  }
  ASSERT_EQ(code, written) << "the writer needs the code page it writes under";
  RemoveCases(root, cases);
  if (std::strcmp(step, "write") == 0) WriteCases(root, cases);
}

}  // namespace
