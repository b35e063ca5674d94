// Conformance of the settings store: the same cases with the same expected answers on the
// registry under Wine and on the SQLite store, which must answer as the registry does.
#include "platform/store.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/fault.h"
#include "support/test_env.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#endif

namespace {

using plat::StoreKey;
using plat::StoreResult;

const std::string kBase = "Software\\Norvale\\Tern Desktop\\StoreTest";

// Code-page 932 names used below.
const std::string kKanjiA = "\x88\x9f";      // 亜
const std::string kKatakanaA = "\x83\x41";   // ア
const std::string kKatakanaDi = "\x83\x61";  // ヂ: same lead byte, trail 'a'
const std::string kFullUpperA = "\x82\x60";  // Ａ
const std::string kFullLowerA = "\x82\x81";  // ａ
const std::string kHalfKatakanaA = "\xb1";   // ｱ
const std::string kIdeographSpace = "\x81\x40";
const std::string kTable = "\x95\x5c";  // 表: its trail byte is a backslash

class StoreTest : public porter_test::PorterTest {
 protected:
  void TearDown() override {
    for (StoreKey k : keys_) plat::StoreCloseKey(k);
    keys_.clear();
    codePage_.reset();
    PorterTest::TearDown();
  }

  // Code page 932 for this test: on POSIX it follows the locale; under Wine it is what the
  // process started with.
  bool Use932() {
    if (!codePage_) codePage_ = std::make_unique<porter_test::CodePageSwitch>("ja_JP.UTF-8");
    return codePage_->Code() == 932;
  }

  StoreKey Track(StoreKey k) {
    if (k) keys_.push_back(k);
    return k;
  }

  StoreKey Create(const std::string& path, bool* created = nullptr) {
    StoreKey k = nullptr;
    bool made = false;
    EXPECT_EQ(plat::StoreCreateKey(path.c_str(), &k, &made), StoreResult::Ok) << path;
    if (created) *created = made;
    return Track(k);
  }

  StoreResult Open(const std::string& path, StoreKey* k) {
    StoreResult r = plat::StoreOpenKey(path.c_str(), k);
    Track(*k);
    return r;
  }

  static std::vector<std::string> Names(StoreKey k, bool subKeys) {
    std::vector<std::string> out;
    for (uint32_t i = 0;; ++i) {
      char name[300];
      uint32_t size = sizeof name;
      StoreResult r =
          subKeys ? plat::StoreEnumKey(k, i, name, &size) : plat::StoreEnumValue(k, i, name, &size);
      if (r != StoreResult::Ok) {
        EXPECT_EQ(r, StoreResult::NoMoreItems);
        break;
      }
      EXPECT_EQ(size, std::strlen(name));
      out.push_back(name);
    }
    return out;
  }

  // All that the store tells of the key at `path` and the keys below it, as a walk of the tree
  // asks it: its counts, its values, and each sub-key in order, opened by its name in capitals
  // (one that differs only in case) and looked for under a name it does not have.
  static std::string Describe(const std::string& path) {
    StoreKey k = nullptr;
    StoreResult r = plat::StoreOpenKey(path.c_str(), &k);
    if (r != StoreResult::Ok) return "open:" + std::to_string(static_cast<int>(r));
    std::string out;
    plat::StoreKeyInfo info;
    if (plat::StoreQueryInfo(k, &info) == StoreResult::Ok) {
      out += "info:" + std::to_string(info.subKeys) + "," + std::to_string(info.maxSubKeyLength) +
             "," + std::to_string(info.values) + "," + std::to_string(info.maxValueNameLength);
    }
    for (const std::string& name : Names(k, false)) {
      char data[64];
      uint32_t size = sizeof data, type = 0;
      r = plat::StoreQueryValue(k, name.c_str(), &type, data, &size);
      out += " " + name + "=" + std::to_string(static_cast<int>(r)) + ":" + std::to_string(type) +
             ":" + (r == StoreResult::Ok ? std::string(data, size) : "");
    }
    StoreKey missing = nullptr;
    out += " missing:" +
           std::to_string(static_cast<int>(plat::StoreOpenKey((path + "\\none").c_str(), &missing)));
    plat::StoreCloseKey(missing);
    for (std::string name : Names(k, true)) {
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      out += " [" + name + " " + Describe(path + "\\" + name) + "]";
    }
    plat::StoreCloseKey(k);
    return out;
  }

  static void SetText(StoreKey k, const std::string& name, const std::string& text) {
    ASSERT_EQ(plat::StoreSetValue(k, name.c_str(), plat::kStoreText, text.c_str(),
                                  static_cast<uint32_t>(text.size() + 1)),
              StoreResult::Ok);
  }

  static void SetNumber(StoreKey k, const std::string& name, uint32_t v) {
    ASSERT_EQ(plat::StoreSetValue(k, name.c_str(), plat::kStoreNumber, &v, sizeof v),
              StoreResult::Ok);
  }

 private:
  std::vector<StoreKey> keys_;
  std::unique_ptr<porter_test::CodePageSwitch> codePage_;
};

TEST_F(StoreTest, MissingKeysAndValues) {
  StoreKey k = nullptr;
  EXPECT_EQ(Open(kBase + "\\Nope", &k), StoreResult::NotFound);
  EXPECT_EQ(k, nullptr);
  StoreKey top = nullptr;
  EXPECT_EQ(Open("", &top), StoreResult::Ok);

  StoreKey base = Create(kBase);
  char buf[16] = "untouched";
  uint32_t type = 77, size = 77;
  EXPECT_EQ(plat::StoreQueryValue(base, "nope", &type, buf, &size), StoreResult::NotFound);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(type, plat::kStoreNone);
  EXPECT_STREQ(buf, "untouched");
  // Asking for the size only of a missing value answers size 0.
  type = 77;
  EXPECT_EQ(plat::StoreQueryValue(base, "nope", &type, nullptr, &size), StoreResult::NotFound);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(type, plat::kStoreNone);
  EXPECT_EQ(plat::StoreQueryValue(base, "nope", nullptr, nullptr, nullptr), StoreResult::NotFound);
  EXPECT_EQ(plat::StoreDeleteValue(base, "nope"), StoreResult::NotFound);
  EXPECT_EQ(plat::StoreDeleteKey((kBase + "\\Nope").c_str()), StoreResult::NotFound);
  EXPECT_EQ(plat::StoreDeleteKey((kBase + "\\Nope\\Deeper").c_str()), StoreResult::NotFound);

  size = sizeof buf;
  EXPECT_EQ(plat::StoreEnumKey(base, 0, buf, &size), StoreResult::NoMoreItems);
  EXPECT_EQ(plat::StoreEnumValue(base, 0, buf, &size), StoreResult::NoMoreItems);
  plat::StoreKeyInfo info{9, 9, 9, 9};
  ASSERT_EQ(plat::StoreQueryInfo(base, &info), StoreResult::Ok);
  EXPECT_EQ(info.subKeys, 0u);
  EXPECT_EQ(info.values, 0u);
  EXPECT_EQ(info.maxSubKeyLength, 0u);
  EXPECT_EQ(info.maxValueNameLength, 0u);
}

TEST_F(StoreTest, CreateMakesParentsAndTellsWhetherItMadeTheKey) {
  bool created = false;
  Create(kBase + "\\A\\B", &created);
  EXPECT_TRUE(created);
  Create(kBase + "\\A\\B", &created);
  EXPECT_FALSE(created);
  Create(kBase + "\\A", &created);
  EXPECT_FALSE(created);

  // Path forms as the registry parses them: empty steps are skipped, a leading backslash is
  // refused.
  struct Case {
    std::string path;
    StoreResult open;
  } cases[] = {
      {kBase + "\\A\\B", StoreResult::Ok},
      {kBase + "\\A\\B\\", StoreResult::Ok},
      {kBase + "\\\\A\\\\B", StoreResult::Ok},
      {kBase + "\\A\\Missing", StoreResult::NotFound},
      {kBase + "\\Missing\\B", StoreResult::NotFound},
      {"\\" + kBase, StoreResult::Failed},
      {"\\", StoreResult::Failed},
  };
  for (const Case& c : cases) {
    StoreKey k = nullptr;
    EXPECT_EQ(Open(c.path, &k), c.open) << c.path;
  }
  StoreKey k = nullptr;
  EXPECT_EQ(plat::StoreCreateKey(("\\" + kBase + "\\C").c_str(), &k, &created),
            StoreResult::Failed);
  Create(kBase + "\\C\\\\D\\", &created);
  EXPECT_TRUE(created);
  EXPECT_EQ(Names(Create(kBase + "\\C"), true), std::vector<std::string>{"D"});
}

TEST_F(StoreTest, TextValueSizes) {
  StoreKey k = Create(kBase);
  SetText(k, "t", "abc");
  SetText(k, "empty", "");

  uint32_t type = 0, size = 0;
  EXPECT_EQ(plat::StoreQueryValue(k, "t", &type, nullptr, &size), StoreResult::Ok);
  EXPECT_EQ(type, plat::kStoreText);
  EXPECT_EQ(size, 4u);
  type = 0;
  EXPECT_EQ(plat::StoreQueryValue(k, "t", &type, nullptr, nullptr), StoreResult::Ok);
  EXPECT_EQ(type, plat::kStoreText);

  // Too small: the size needed, and the buffer left alone.
  char buf[8];
  for (uint32_t cap : {0u, 1u, 3u}) {
    std::memset(buf, 'Z', sizeof buf);
    size = cap;
    type = 0;
    EXPECT_EQ(plat::StoreQueryValue(k, "t", &type, buf, &size), StoreResult::MoreData) << cap;
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, plat::kStoreText);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(8, 'Z'));
  }
  for (uint32_t cap : {4u, 8u}) {
    std::memset(buf, 'Z', sizeof buf);
    size = cap;
    EXPECT_EQ(plat::StoreQueryValue(k, "t", &type, buf, &size), StoreResult::Ok) << cap;
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::string(buf, 6), std::string("abc\0ZZ", 6));
  }
  size = 0;
  EXPECT_EQ(plat::StoreQueryValue(k, "empty", &type, nullptr, &size), StoreResult::Ok);
  EXPECT_EQ(size, 1u);
  // A text stored without its terminator is handed out as stored, terminated only where the
  // buffer has room beyond it; an empty one gets nothing.
  ASSERT_EQ(plat::StoreSetValue(k, "bare", plat::kStoreText, "abcX", 3), StoreResult::Ok);
  ASSERT_EQ(plat::StoreSetValue(k, "none", plat::kStoreText, "X", 0), StoreResult::Ok);
  struct Case {
    const char* name;
    uint32_t cap;
    const char* expect;  // the first four bytes of the buffer
    uint32_t size;
  } bare[] = {{"bare", 8, "abc\0", 3}, {"bare", 3, "abcZ", 3}, {"none", 8, "ZZZZ", 0}};
  for (const Case& c : bare) {
    std::memset(buf, 'Z', sizeof buf);
    size = c.cap;
    EXPECT_EQ(plat::StoreQueryValue(k, c.name, &type, buf, &size), StoreResult::Ok) << c.name;
    EXPECT_EQ(size, c.size) << c.name << " " << c.cap;
    EXPECT_EQ(std::string(buf, 4), std::string(c.expect, 4)) << c.name << " " << c.cap;
  }

  // A buffer without a size is refused.
  EXPECT_EQ(plat::StoreQueryValue(k, "t", &type, buf, nullptr), StoreResult::Failed);
}

// A caller that counts a text without the terminator right behind it gets the terminator
// stored and counted, as the registry stores it: 15 bytes given, 16 read.
TEST_F(StoreTest, ATextCountedWithoutTheTerminatorBehindItIsStoredWithIt) {
  StoreKey k = Create(kBase);
  const char text[] = "abcdefghijklmno";
  ASSERT_EQ(plat::StoreSetValue(k, "short", plat::kStoreText, text, 15), StoreResult::Ok);
  uint32_t type = 0, size = 0;
  EXPECT_EQ(plat::StoreQueryValue(k, "short", &type, nullptr, &size), StoreResult::Ok);
  EXPECT_EQ(size, 16u);
  struct Case {
    uint32_t cap;
    StoreResult result;
    std::string expect;  // the first 17 bytes of the buffer
  } cases[] = {
      {15, StoreResult::MoreData, std::string(17, 'Z')},
      {16, StoreResult::Ok, std::string(text, 16) + "Z"},
      {20, StoreResult::Ok, std::string(text, 16) + "Z"},
  };
  for (const Case& c : cases) {
    char buf[20];
    std::memset(buf, 'Z', sizeof buf);
    size = c.cap;
    EXPECT_EQ(plat::StoreQueryValue(k, "short", &type, buf, &size), c.result) << c.cap;
    EXPECT_EQ(size, 16u) << c.cap;
    EXPECT_EQ(std::string(buf, 17), c.expect) << c.cap;
  }
  // Under the double-byte code page the count is of bytes, and the text keeps its characters.
  if (Use932()) {
    const std::string kanji = kKanjiA + kTable;
    ASSERT_EQ(plat::StoreSetValue(k, "kanji", plat::kStoreText, kanji.c_str(), 4), StoreResult::Ok);
    char buf[8] = {};
    size = sizeof buf;
    EXPECT_EQ(plat::StoreQueryValue(k, "kanji", &type, buf, &size), StoreResult::Ok);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::string(buf, 5), kanji + std::string(1, '\0'));
  }
}

TEST_F(StoreTest, NumbersOtherTypesAndTheDefaultValue) {
  StoreKey k = Create(kBase);
  SetNumber(k, "n", 0x12345678u);
  const unsigned char raw[5] = {0x82, 0x00, 0xFF, 0x83, 0x41};
  ASSERT_EQ(plat::StoreSetValue(k, "bin", plat::kStoreBinary, raw, sizeof raw), StoreResult::Ok);
  SetText(k, "", "def");

  unsigned char buf[8] = {};
  uint32_t type = 0, size = 2;
  EXPECT_EQ(plat::StoreQueryValue(k, "n", &type, buf, &size), StoreResult::MoreData);
  EXPECT_EQ(type, plat::kStoreNumber);
  EXPECT_EQ(size, 4u);
  uint32_t v = 0;
  size = sizeof v;
  EXPECT_EQ(plat::StoreQueryValue(k, "n", &type, &v, &size), StoreResult::Ok);
  EXPECT_EQ(v, 0x12345678u);

  // Other types come back as the bytes that were stored, whatever the code page makes of them.
  size = sizeof buf;
  EXPECT_EQ(plat::StoreQueryValue(k, "bin", &type, buf, &size), StoreResult::Ok);
  EXPECT_EQ(type, plat::kStoreBinary);
  ASSERT_EQ(size, 5u);
  EXPECT_EQ(std::memcmp(buf, raw, sizeof raw), 0);

  // "" and null both name the default value, which enumerates with an empty name.
  char text[8] = {};
  size = sizeof text;
  EXPECT_EQ(plat::StoreQueryValue(k, nullptr, &type, text, &size), StoreResult::Ok);
  EXPECT_STREQ(text, "def");
  EXPECT_EQ(Names(k, false), (std::vector<std::string>{"", "bin", "n"}));
}

TEST_F(StoreTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  bool created = true;
  StoreKey base = Create(kBase);
  Create(kBase + "\\MixedCase", &created);
  EXPECT_TRUE(created);
  Create(kBase + "\\MIXEDCASE", &created);
  EXPECT_FALSE(created);
  StoreKey k = nullptr;
  EXPECT_EQ(Open(kBase + "\\mixedcase", &k), StoreResult::Ok);

  SetText(base, "Val", "1");
  SetText(base, "VAL", "22");
  EXPECT_EQ(Names(base, true), std::vector<std::string>{"MixedCase"});
  EXPECT_EQ(Names(base, false), std::vector<std::string>{"Val"});
  char buf[8] = {};
  uint32_t size = sizeof buf;
  EXPECT_EQ(plat::StoreQueryValue(base, "vAl", nullptr, buf, &size), StoreResult::Ok);
  EXPECT_STREQ(buf, "22");
  EXPECT_EQ(plat::StoreDeleteValue(base, "VAL"), StoreResult::Ok);
  EXPECT_TRUE(Names(base, false).empty());
}

TEST_F(StoreTest, WideLettersFoldButTrailBytesDoNot) {
  if (!Use932()) GTEST_SKIP() << "needs code page 932";
  // Each row: a name, then another spelling that must name the same key (or, with `same`
  // false, a different one).
  struct Case {
    std::string first, second;
    bool same;
  } cases[] = {
      {kFullLowerA, kFullUpperA, true},
      {"\x83\xbf", "\x83\x9f", true},    // Greek alpha, capital alpha
      {"\x84\x70", "\x84\x40", true},    // Cyrillic a, capital A
      {"\xfa\x40", "\x87\x54", true},    // small roman numeral one, capital
      {kKatakanaA, kKatakanaDi, false},  // 0x83 0x41 and 0x83 0x61
      {"a", kFullLowerA, false},         // width is not folded
      {kKatakanaA, kHalfKatakanaA, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string parent = kBase + "\\" + std::to_string(n++);
    bool created = false;
    Create(parent + "\\" + c.first, &created);
    EXPECT_TRUE(created);
    Create(parent + "\\" + c.second, &created);
    EXPECT_EQ(created, !c.same) << parent;
    std::vector<std::string> names = Names(Create(parent), true);
    EXPECT_EQ(names.size(), c.same ? 1u : 2u) << parent;
    EXPECT_EQ(names[0], c.first) << parent;
  }
}

TEST_F(StoreTest, TrailByteBackslashIsNoSeparator) {
  if (!Use932()) GTEST_SKIP() << "needs code page 932";
  bool created = false;
  Create(kBase + "\\" + kTable + "\\Sub", &created);
  EXPECT_TRUE(created);
  EXPECT_EQ(Names(Create(kBase), true), std::vector<std::string>{kTable});
  StoreKey k = nullptr;
  EXPECT_EQ(Open(kBase + "\\" + kTable + "\\sub", &k), StoreResult::Ok);
}

TEST_F(StoreTest, EnumerationOrderIsTheLowerCaseFold) {
  // Sorted by the lower-case form: '[' and '_' come before the letters.
  StoreKey k = Create(kBase);
  const char* ascii[] = {"b", "A", "_x", "[", "~", "a_", "ab", "z"};
  for (const char* name : ascii) {
    Create(kBase + "\\" + name);
    SetNumber(k, name, 1);
  }
  const std::vector<std::string> sorted = {"[", "_x", "A", "a_", "ab", "b", "z", "~"};
  EXPECT_EQ(Names(k, true), sorted);
  EXPECT_EQ(Names(k, false), sorted);
}

TEST_F(StoreTest, EnumerationOrderWithJapaneseNames) {
  if (!Use932()) GTEST_SKIP() << "needs code page 932";
  // The angstrom sign keeps its own place: the registry does not fold it to a-ring, as the
  // C library's lower case would.
  const std::string cyrillicA = "\x84\x40";  // А
  const std::string angstrom = "\x81\xf0";   // Å
  StoreKey k = Create(kBase);
  const std::string names[] = {"b",           kKanjiA, "A",       kFullUpperA,     kKatakanaA,
                               angstrom,      "_x",    cyrillicA, kIdeographSpace, kKatakanaDi,
                               kHalfKatakanaA};
  for (const std::string& name : names) {
    Create(kBase + "\\" + name);
    SetNumber(k, name, 1);
  }
  const std::vector<std::string> sorted = {
      "_x",       "A",         "b",     cyrillicA,   angstrom,      kIdeographSpace,
      kKatakanaA, kKatakanaDi, kKanjiA, kFullUpperA, kHalfKatakanaA};
  EXPECT_EQ(Names(k, true), sorted);
  EXPECT_EQ(Names(k, false), sorted);
}

TEST_F(StoreTest, EnumerationCapacityCountsTheTerminator) {
  StoreKey k = Create(kBase);
  Create(kBase + "\\~");
  SetNumber(k, "~", 1);
  for (bool subKeys : {true, false}) {
    char buf[8];
    struct Case {
      uint32_t cap;
      StoreResult result;
      uint32_t size;
    } cases[] = {{0, StoreResult::MoreData, 0},
                 {1, StoreResult::MoreData, 1},
                 {2, StoreResult::Ok, 1},
                 {8, StoreResult::Ok, 1}};
    for (const Case& c : cases) {
      uint32_t size = c.cap;
      StoreResult r =
          subKeys ? plat::StoreEnumKey(k, 0, buf, &size) : plat::StoreEnumValue(k, 0, buf, &size);
      EXPECT_EQ(r, c.result) << subKeys << " " << c.cap;
      EXPECT_EQ(size, c.size) << subKeys << " " << c.cap;
    }
    uint32_t size = sizeof buf;
    EXPECT_EQ(
        subKeys ? plat::StoreEnumKey(k, 1, buf, &size) : plat::StoreEnumValue(k, 1, buf, &size),
        StoreResult::NoMoreItems);
    EXPECT_EQ(size, sizeof buf);
  }
}

TEST_F(StoreTest, JapaneseNamesCountBytesForBuffersAndCharactersForInfo) {
  if (!Use932()) GTEST_SKIP() << "needs code page 932";
  const std::string name = kKanjiA + kKanjiA + kKanjiA;
  StoreKey k = Create(kBase);
  Create(kBase + "\\" + name);
  SetNumber(k, name, 1);
  SetText(k, "abcd", kKanjiA + "ab");

  for (bool subKeys : {true, false}) {
    char buf[8];
    uint32_t size = 6;
    EXPECT_EQ(
        subKeys ? plat::StoreEnumKey(k, 0, buf, &size) : plat::StoreEnumValue(k, 1, buf, &size),
        StoreResult::MoreData);
    EXPECT_EQ(size, 6u);
    size = 7;
    EXPECT_EQ(
        subKeys ? plat::StoreEnumKey(k, 0, buf, &size) : plat::StoreEnumValue(k, 1, buf, &size),
        StoreResult::Ok);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::string(buf), name);
  }
  plat::StoreKeyInfo info{};
  ASSERT_EQ(plat::StoreQueryInfo(k, &info), StoreResult::Ok);
  EXPECT_EQ(info.subKeys, 1u);
  EXPECT_EQ(info.maxSubKeyLength, 3u);
  EXPECT_EQ(info.values, 2u);
  EXPECT_EQ(info.maxValueNameLength, 4u);

  // Text is sized in code-page bytes.
  char buf[8] = {};
  uint32_t size = 4;
  EXPECT_EQ(plat::StoreQueryValue(k, "abcd", nullptr, buf, &size), StoreResult::MoreData);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(plat::StoreQueryValue(k, "abcd", nullptr, buf, &size), StoreResult::Ok);
  EXPECT_EQ(std::string(buf), kKanjiA + "ab");
}

TEST_F(StoreTest, DeletingKeys) {
  StoreKey k = Create(kBase + "\\P\\C");
  SetNumber(k, "v", 1);
  SetNumber(Create(kBase + "\\P"), "w", 2);

  EXPECT_EQ(plat::StoreDeleteKey((kBase + "\\P").c_str()), StoreResult::Failed);
  StoreKey p = nullptr;
  EXPECT_EQ(Open(kBase + "\\P", &p), StoreResult::Ok);
  EXPECT_EQ(Names(p, false), std::vector<std::string>{"w"});

  // A key goes with its values; the parent stays.
  EXPECT_EQ(plat::StoreDeleteKey((kBase + "\\p\\c\\").c_str()), StoreResult::Ok);
  bool created = false;
  EXPECT_TRUE(Names(Create(kBase + "\\P\\C", &created), false).empty());
  EXPECT_TRUE(created);
  EXPECT_EQ(plat::StoreDeleteKey((kBase + "\\P\\C").c_str()), StoreResult::Ok);
  EXPECT_EQ(plat::StoreDeleteKey((kBase + "\\P").c_str()), StoreResult::Ok);
  EXPECT_EQ(plat::StoreDeleteKey((kBase + "\\P").c_str()), StoreResult::NotFound);
  EXPECT_EQ(plat::StoreDeleteKey(""), StoreResult::Failed);
}

TEST_F(StoreTest, KeyDeletedWhileOpen) {
  StoreKey k = Create(kBase + "\\Gone");
  SetNumber(k, "v", 5);
  ASSERT_EQ(plat::StoreDeleteKey((kBase + "\\Gone").c_str()), StoreResult::Ok);

  uint32_t v = 0, size = sizeof v, type = 0;
  char name[8];
  uint32_t nameSize = sizeof name;
  plat::StoreKeyInfo info{};
  EXPECT_EQ(plat::StoreQueryValue(k, "v", &type, &v, &size), StoreResult::Failed);
  EXPECT_EQ(plat::StoreSetValue(k, "w", plat::kStoreNumber, &v, sizeof v), StoreResult::Failed);
  EXPECT_EQ(plat::StoreDeleteValue(k, "v"), StoreResult::Failed);
  EXPECT_EQ(plat::StoreEnumValue(k, 0, name, &nameSize), StoreResult::Failed);
  EXPECT_EQ(plat::StoreEnumKey(k, 0, name, &nameSize), StoreResult::Failed);
  EXPECT_EQ(plat::StoreQueryInfo(k, &info), StoreResult::Failed);
  StoreKey again = nullptr;
  EXPECT_EQ(Open(kBase + "\\Gone", &again), StoreResult::NotFound);

  // A new key of the same name is another key: the old handle stays dead.
  SetNumber(Create(kBase + "\\Gone"), "v", 6);
  size = sizeof v;
  EXPECT_EQ(plat::StoreQueryValue(k, "v", &type, &v, &size), StoreResult::Failed);
}

// Within a read or an update the enumeration may go on from the sub-key it found last, but
// every change made meanwhile counts: the answers are those of counting from the first each
// time. And a path whose key went and was made again leads to the new key.
TEST_F(StoreTest, EnumerationFollowsTheChangesMadeWithinAReadOrAnUpdate) {
  for (const char* name : {"b", "d", "f"}) Create(kBase + "\\E\\" + name);
  StoreKey e = Create(kBase + "\\E");
  ASSERT_EQ(plat::StoreBeginRead(), StoreResult::Ok);
  EXPECT_EQ(Names(e, true), (std::vector<std::string>{"b", "d", "f"}));
  EXPECT_EQ(Names(e, true), (std::vector<std::string>{"b", "d", "f"}));
  EXPECT_EQ(plat::StoreEndRead(), StoreResult::Ok);

  auto at = [&](uint32_t index) {
    char name[16];
    uint32_t size = sizeof name;
    StoreResult r = plat::StoreEnumKey(e, index, name, &size);
    return r == StoreResult::Ok ? std::string(name) : "(none)";
  };
  ASSERT_EQ(plat::StoreBeginUpdate(), StoreResult::Ok);
  ASSERT_EQ(plat::StoreBeginRead(), StoreResult::Ok);  // a read within an update is part of it
  EXPECT_EQ(at(0), "b");
  Create(kBase + "\\E\\a");
  EXPECT_EQ(at(1), "b");
  Create(kBase + "\\E\\c");
  EXPECT_EQ(at(2), "c");
  EXPECT_EQ(at(3), "d");
  EXPECT_EQ(plat::StoreDeleteKey((kBase + "\\E\\a").c_str()), StoreResult::Ok);
  EXPECT_EQ(at(3), "f");
  EXPECT_EQ(at(4), "(none)");
  EXPECT_EQ(plat::StoreEndRead(), StoreResult::Ok);
  EXPECT_EQ(plat::StoreEndUpdate(true), StoreResult::Ok);

  StoreKey d = nullptr;
  ASSERT_EQ(Open(kBase + "\\E\\d", &d), StoreResult::Ok);
  ASSERT_EQ(plat::StoreDeleteKey((kBase + "\\E\\d").c_str()), StoreResult::Ok);
  SetNumber(Create(kBase + "\\E\\D"), "v", 7);
  StoreKey again = nullptr;
  ASSERT_EQ(Open(kBase + "\\E\\d", &again), StoreResult::Ok);
  uint32_t v = 0, size = sizeof v, type = 0;
  EXPECT_EQ(plat::StoreQueryValue(again, "v", &type, &v, &size), StoreResult::Ok);
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(plat::StoreQueryValue(d, "v", &type, &v, &size), StoreResult::Failed);

  // A key deleted within an update is gone for the rest of it, though found a moment before.
  StoreKey f = nullptr;
  ASSERT_EQ(Open(kBase + "\\E\\f", &f), StoreResult::Ok);
  ASSERT_EQ(plat::StoreBeginUpdate(), StoreResult::Ok);
  f = nullptr;
  EXPECT_EQ(Open(kBase + "\\E\\f", &f), StoreResult::Ok);
  EXPECT_EQ(plat::StoreDeleteKey((kBase + "\\E\\f").c_str()), StoreResult::Ok);
  f = nullptr;
  EXPECT_EQ(Open(kBase + "\\E\\f", &f), StoreResult::NotFound);
  EXPECT_EQ(plat::StoreEndUpdate(true), StoreResult::Ok);
}

// Within a read or an update the values of a key may be read at once when they are enumerated;
// what is changed meanwhile, and another key's values, still come as they are. A key with many
// values, or a large one, answers the same.
TEST_F(StoreTest, ValuesWithinAReadOrAnUpdateFollowTheChangesMadeMeanwhile) {
  StoreKey a = Create(kBase + "\\V\\A");
  SetNumber(a, "x", 1);
  SetText(a, "y", "text");
  StoreKey b = Create(kBase + "\\V\\B");
  SetNumber(b, "x", 2);
  StoreKey many = Create(kBase + "\\V\\Many");
  std::vector<std::string> manyNames;
  for (int i = 0; i < 40; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "v%02d", i);
    manyNames.push_back(name);
    SetNumber(many, name, static_cast<uint32_t>(i));
  }
  const std::vector<char> large(20000, 'q');
  ASSERT_EQ(plat::StoreSetValue(many, "zlarge", plat::kStoreBinary, large.data(),
                                static_cast<uint32_t>(large.size())),
            StoreResult::Ok);
  manyNames.push_back("zlarge");
  auto number = [](StoreKey k, const char* name) {
    uint32_t v = 0, size = sizeof v, type = 0;
    StoreResult r = plat::StoreQueryValue(k, name, &type, &v, &size);
    return r == StoreResult::Ok ? static_cast<int64_t>(v) : -1;
  };

  ASSERT_EQ(plat::StoreBeginRead(), StoreResult::Ok);
  EXPECT_EQ(Names(a, false), (std::vector<std::string>{"x", "y"}));
  char text[16];
  uint32_t size = sizeof text, type = 0;
  EXPECT_EQ(plat::StoreQueryValue(a, "Y", &type, text, &size), StoreResult::Ok);
  EXPECT_EQ(std::string(text), "text");
  EXPECT_EQ(type, plat::kStoreText);
  EXPECT_EQ(number(b, "x"), 2);
  EXPECT_EQ(number(a, "missing"), -1);
  EXPECT_EQ(plat::StoreEndRead(), StoreResult::Ok);

  ASSERT_EQ(plat::StoreBeginUpdate(), StoreResult::Ok);
  EXPECT_EQ(Names(a, false), (std::vector<std::string>{"x", "y"}));
  SetNumber(a, "w", 3);
  EXPECT_EQ(Names(a, false), (std::vector<std::string>{"w", "x", "y"}));
  EXPECT_EQ(number(a, "w"), 3);
  EXPECT_EQ(plat::StoreDeleteValue(a, "x"), StoreResult::Ok);
  EXPECT_EQ(number(a, "x"), -1);
  EXPECT_EQ(Names(a, false), (std::vector<std::string>{"w", "y"}));
  EXPECT_EQ(Names(b, false), std::vector<std::string>{"x"});
  EXPECT_EQ(number(b, "x"), 2);
  EXPECT_EQ(Names(many, false), manyNames);
  EXPECT_EQ(number(many, "v39"), 39);
  std::vector<char> back(large.size());
  size = static_cast<uint32_t>(back.size());
  EXPECT_EQ(plat::StoreQueryValue(many, "zlarge", &type, back.data(), &size), StoreResult::Ok);
  EXPECT_EQ(back, large);
  EXPECT_EQ(plat::StoreEndUpdate(true), StoreResult::Ok);
}

// Within a read or an update a tree walked key by key answers as it does outside them, before
// and after each kind of change made meanwhile: to a key's values, to its sub-keys, and to the
// keys listed by their parent.
TEST_F(StoreTest, AWalkWithinAReadOrAnUpdateFollowsTheChangesMadeMeanwhile) {
  for (bool update : {true, false}) {
    const std::string top = kBase + (update ? "\\U" : "\\R");
    // The sub-keys of s lie far apart among the keys, the others close together.
    for (const char* path : {"a", "b\\x\\p", "b\\x\\q", "b\\y", "c", "d\\r", "s\\1", "z\\1", "z\\2",
                             "z\\3", "z\\4", "s\\2"}) {
      SetNumber(Create(top + "\\" + path), "n", 1);
    }
    SetText(Create(top + "\\c"), "Text", "words");
    auto key = [&](const std::string& path) {
      StoreKey k = nullptr;
      bool created;
      EXPECT_EQ(plat::StoreCreateKey((top + "\\" + path).c_str(), &k, &created), StoreResult::Ok);
      return Track(k);
    };
    const std::vector<std::function<void()>> changes = {
        [&] { SetText(key("b"), "new", "value"); },
        [&] { SetNumber(key("b\\x\\p"), "n", 2); },
        [&] { EXPECT_EQ(plat::StoreDeleteValue(key("c"), "text"), StoreResult::Ok); },
        [&] { key("b\\y\\deeper"); },
        [&] { SetText(key("s\\2"), "new", "value"); },
        [&] { key("s\\2\\deeper"); },
        [&] { key("aa"); },
        [&] { key("B\\Long name of a sub-key"); },
        [&] { EXPECT_EQ(plat::StoreDeleteKey((top + "\\b\\x\\q").c_str()), StoreResult::Ok); },
        [&] {
          EXPECT_EQ(plat::StoreDeleteValue(key("a"), "n"), StoreResult::Ok);
          EXPECT_EQ(plat::StoreDeleteKey((top + "\\a").c_str()), StoreResult::Ok);
        },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
      SCOPED_TRACE(std::string(update ? "update, change " : "read, change ") + std::to_string(i));
      const std::string before = Describe(top);
      ASSERT_EQ(update ? plat::StoreBeginUpdate() : plat::StoreBeginRead(), StoreResult::Ok);
      EXPECT_EQ(Describe(top), before);
      changes[i]();
      const std::string within = Describe(top);
      EXPECT_EQ(Describe(top), within);
      EXPECT_EQ(update ? plat::StoreEndUpdate(true) : plat::StoreEndRead(), StoreResult::Ok);
      EXPECT_EQ(within, Describe(top));
      EXPECT_NE(within, before);
    }
  }
}

// Within a read a key opened beside the one opened last answers as it does outside a read,
// whatever the spelling of its path.
TEST_F(StoreTest, APathBesideTheOneOpenedLastAnswersAsAnyOther) {
  const std::string parent = kBase + "\\P";
  SetNumber(Create(parent + "\\x"), "n", 1);
  SetNumber(Create(parent + "\\x\\y"), "n", 2);
  SetNumber(Create(parent), "n", 3);
  const std::vector<std::string> paths = {
      parent + "\\x",         parent + "\\X",   parent + "\\",
      parent + "\\\\x",       parent + "\\x\\", parent + "\\x\\y",
      parent + "\\none",      kBase + "\\p\\x",
      // the longest path, and one character more
      parent + "\\" + std::string(259 - parent.size(), 'x'),
      parent + "\\" + std::string(260 - parent.size(), 'x')};
  auto open = [](const std::string& path) {
    StoreKey k = nullptr;
    StoreResult r = plat::StoreOpenKey(path.c_str(), &k);
    uint32_t v = 0, size = sizeof v, type = 0;
    if (r == StoreResult::Ok) plat::StoreQueryValue(k, "n", &type, &v, &size);
    plat::StoreCloseKey(k);
    return std::to_string(static_cast<int>(r)) + ":" + std::to_string(v);
  };
  // The parent opened first may end in a backslash, which names the same key.
  for (const std::string& opened : {parent, parent + "\\"}) {
    for (const std::string& path : paths) {
      SCOPED_TRACE(opened.substr(kBase.size()) + " then " + path.substr(kBase.size()));
      const std::string outside = open(path);
      ASSERT_EQ(plat::StoreBeginRead(), StoreResult::Ok);
      EXPECT_EQ(open(opened), "0:3");
      EXPECT_EQ(open(parent + "\\x"), "0:1");
      EXPECT_EQ(open(path), outside);
      EXPECT_EQ(plat::StoreEndRead(), StoreResult::Ok);
    }
  }
}

// Within a read a key may be opened again and again, and answers as opened afresh: until it is
// deleted, after which it is missing and a handle still open to it answers Failed.
TEST_F(StoreTest, AKeyOpenedAgainWithinAReadIsMissingOnceDeleted) {
  const std::string path = kBase + "\\K";
  SetNumber(Create(path), "v", 4);
  ASSERT_EQ(plat::StoreBeginRead(), StoreResult::Ok);
  StoreKey held = nullptr;
  ASSERT_EQ(plat::StoreOpenKey(path.c_str(), &held), StoreResult::Ok);
  uint32_t v = 0, size = sizeof v, type = 0;
  for (int i = 0; i < 3; ++i) {
    StoreKey again = nullptr;
    ASSERT_EQ(plat::StoreOpenKey(path.c_str(), &again), StoreResult::Ok);
    size = sizeof v;
    EXPECT_EQ(plat::StoreQueryValue(again, "v", &type, &v, &size), StoreResult::Ok);
    EXPECT_EQ(v, 4u);
    plat::StoreCloseKey(again);
  }
  EXPECT_EQ(plat::StoreDeleteValue(held, "v"), StoreResult::Ok);
  EXPECT_EQ(plat::StoreDeleteKey(path.c_str()), StoreResult::Ok);
  StoreKey gone = nullptr;
  EXPECT_EQ(plat::StoreOpenKey(path.c_str(), &gone), StoreResult::NotFound);
  size = sizeof v;
  EXPECT_EQ(plat::StoreQueryValue(held, "v", &type, &v, &size), StoreResult::Failed);
  plat::StoreCloseKey(held);
  EXPECT_EQ(plat::StoreEndRead(), StoreResult::Ok);
  EXPECT_EQ(plat::StoreOpenKey(path.c_str(), &gone), StoreResult::NotFound);
}

// A change of bits: the value found, what is left, and whether its key stays. A value turned to
// 0 goes, and its key with it when nothing else is in it; values of other types stay.
TEST_F(StoreTest, ChangingBitsOfANumber) {
  const std::string key = kBase + "\\Bits";
#if !defined(_WIN32)
  // Clearing bits of a store that holds nothing makes no file.
  const std::string file = std::getenv("PORTER_REGISTRY");
  EXPECT_EQ(plat::StoreChangeBits(key.c_str(), "m", 0, 1, nullptr), StoreResult::Ok);
  EXPECT_NE(access(file.c_str(), F_OK), 0);
#endif
  auto num = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
  const std::string two("\x02\x01", 2), eight("\x01\x00\x00\x00\x00\x00\x00\x01", 8);
  enum Neighbour { kNone, kValue, kSubKey };
  struct Case {
    uint32_t type;  // kStoreNone: no value; with `noKey` not even its key
    std::string data;
    Neighbour neighbour;
    uint32_t set, clear;
    StoreResult result;
    uint32_t before;
    int64_t after;  // -1: no value left
    bool keyStays;
    bool noKey = false;
  } cases[] = {
      {plat::kStoreNone, "", kNone, 4, 0, StoreResult::Ok, 0, 4, true, true},
      {plat::kStoreNone, "", kNone, 0, 4, StoreResult::Ok, 0, -1, false, true},
      {plat::kStoreNone, "", kNone, 0, 4, StoreResult::Ok, 0, -1, true},
      {plat::kStoreNumber, num(5), kNone, 2, 0, StoreResult::Ok, 5, 7, true},
      {plat::kStoreNumber, num(5), kNone, 2, 1, StoreResult::Ok, 5, 6, true},
      {plat::kStoreNumber, num(5), kNone, 0, 0xFF, StoreResult::Ok, 5, -1, false},
      {plat::kStoreNumber, num(5), kValue, 0, 5, StoreResult::Ok, 5, -1, true},
      {plat::kStoreNumber, num(5), kSubKey, 0, 5, StoreResult::Ok, 5, -1, true},
      {plat::kStoreNumber, num(0), kNone, 0, 1, StoreResult::Ok, 0, 0, true},
      {plat::kStoreNumber, num(0x80000000u), kNone, 1, 0, StoreResult::Ok, 0x80000000u, 0x80000001u,
       true},
      {plat::kStoreNumber, two, kNone, 0x10000, 0, StoreResult::Ok, 0x0102, 0x10102, true},
      {plat::kStoreNumber, eight, kNone, 1, 0, StoreResult::Ok, 0, 1, true},
      {plat::kStoreText, std::string("5", 2), kNone, 1, 0, StoreResult::WrongType, 0, -1, true},
      {plat::kStoreBinary, num(5), kNone, 0, 5, StoreResult::WrongType, 0, -1, true},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(row++));
    plat::StoreDeleteKey((key + "\\Sub").c_str());
    plat::StoreDeleteKey(key.c_str());
    if (!c.noKey) {
      StoreKey k = Create(key);
      if (c.type != plat::kStoreNone) {
        ASSERT_EQ(plat::StoreSetValue(k, "m", c.type, c.data.data(),
                                      static_cast<uint32_t>(c.data.size())),
                  StoreResult::Ok);
      }
      if (c.neighbour == kValue) SetNumber(k, "other", 1);
      if (c.neighbour == kSubKey) Create(key + "\\Sub");
    }
    uint32_t before = 0xDEADBEEF;
    EXPECT_EQ(plat::StoreChangeBits(key.c_str(), "M", c.set, c.clear, &before), c.result);
    if (c.result == StoreResult::Ok) {
      EXPECT_EQ(before, c.before);
    }

    StoreKey k = nullptr;
    StoreResult opened = Open(key, &k);
    EXPECT_EQ(opened == StoreResult::Ok, c.keyStays);
    if (opened != StoreResult::Ok) continue;
    unsigned char data[16] = {};
    uint32_t type = 0, size = sizeof data;
    StoreResult r = plat::StoreQueryValue(k, "m", &type, data, &size);
    if (c.result != StoreResult::Ok) {
      // Left exactly as it was.
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), c.data);
    } else if (c.after < 0) {
      EXPECT_EQ(r, StoreResult::NotFound);
    } else if (c.type == plat::kStoreNumber && static_cast<int64_t>(c.before) == c.after) {
      // Already the result: not written, so the stored bytes are those that were there.
      EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), c.data);
    } else {
      uint32_t v = 0;
      std::memcpy(&v, data, sizeof v);
      EXPECT_EQ(r, StoreResult::Ok);
      EXPECT_EQ(type, plat::kStoreNumber);
      EXPECT_EQ(size, 4u);
      EXPECT_EQ(v, static_cast<uint32_t>(c.after));
    }
  }
}

TEST_F(StoreTest, LengthLimits) {
  // A whole path of 260 characters (one more answers MoreData), key names of 256 and value
  // names of 16383.
  const std::string prefix = kBase + "\\";
  struct Case {
    std::string path;
    StoreResult result;
  } cases[] = {
      {prefix + std::string(260 - prefix.size(), 'y'), StoreResult::Ok},
      {prefix + std::string(261 - prefix.size(), 'y'), StoreResult::MoreData},
      {prefix + std::string(200 - prefix.size(), 'y') + "\\" + kKanjiA + std::string(58, 'y'),
       StoreResult::Ok},  // 260 characters in 261 bytes (the kanji counts once in 932)
      {"P\\" + std::string(256, 'z'), StoreResult::Ok},
      {"P\\" + std::string(257, 'z'), StoreResult::Failed},
  };
  bool is932 = Use932();
  for (const Case& c : cases) {
    if (!is932 && c.path.find(kKanjiA) != std::string::npos) continue;
    StoreKey k = nullptr;
    bool created = false;
    EXPECT_EQ(plat::StoreCreateKey(c.path.c_str(), &k, &created), c.result) << c.path.size();
    Track(k);
    EXPECT_EQ(Open(c.path, &k), c.result) << c.path.size();
  }
  plat::StoreDeleteKey(("P\\" + std::string(256, 'z')).c_str());
  plat::StoreDeleteKey("P");

  StoreKey k = Create(kBase);
  uint32_t v = 1;
  std::string name(16383, 'v');
  EXPECT_EQ(plat::StoreSetValue(k, name.c_str(), plat::kStoreNumber, &v, 4), StoreResult::Ok);
  name += 'v';
  EXPECT_EQ(plat::StoreSetValue(k, name.c_str(), plat::kStoreNumber, &v, 4), StoreResult::Failed);
}

#if !defined(_WIN32)
// Two processes writing at once both get through, and this process, whose connection stays
// open, sees at once what they wrote.
TEST_F(StoreTest, TwoProcessesWriteAtOnce) {
  SetNumber(Create(kBase), "parent", 1);
  constexpr int kWrites = 40;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      int failures = 0;
      for (int i = 0; i < kWrites; ++i) {
        std::string path = kBase + "\\C" + std::to_string(c);
        StoreKey k = nullptr;
        bool created;
        uint32_t v = static_cast<uint32_t>(i);
        if (plat::StoreCreateKey(path.c_str(), &k, &created) != StoreResult::Ok ||
            plat::StoreSetValue(k, std::to_string(i).c_str(), plat::kStoreNumber, &v, sizeof v) !=
                StoreResult::Ok) {
          ++failures;
        }
        plat::StoreCloseKey(k);
      }
      _exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int c = 0; c < 2; ++c) {
    StoreKey k = nullptr;
    ASSERT_EQ(Open(kBase + "\\C" + std::to_string(c), &k), StoreResult::Ok);
    EXPECT_EQ(Names(k, false).size(), static_cast<size_t>(kWrites));
  }
}

// Runs `body` in a child process and answers its exit status, or -1 when it did not exit on its
// own within half a minute.
int InChild(const std::function<int()>& body) {
  pid_t child = fork();
  if (child == 0) {
    alarm(30);
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A read walks the tree as it was when the read began, though another process changes it
// meanwhile; the next read walks it as changed.
TEST_F(StoreTest, AWalkWithinAReadSeesOneMoment) {
  const std::string top = kBase + "\\M";
  for (const char* path : {"a", "b\\x", "c"}) SetNumber(Create(top + "\\" + path), "n", 1);
  const std::string before = Describe(top);
  ASSERT_EQ(plat::StoreBeginRead(), StoreResult::Ok);
  EXPECT_EQ(Describe(top), before);
  EXPECT_EQ(InChild([&] {
              StoreKey k = nullptr;
              bool created;
              uint32_t v = 5;
              bool ok = plat::StoreCreateKey((top + "\\b\\added").c_str(), &k, &created) ==
                            StoreResult::Ok &&
                        plat::StoreSetValue(k, "v", plat::kStoreNumber, &v, sizeof v) ==
                            StoreResult::Ok;
              plat::StoreCloseKey(k);
              ok = ok && plat::StoreDeleteKey((top + "\\c").c_str()) == StoreResult::Ok;
              return ok ? 0 : 1;
            }),
            0);
  EXPECT_EQ(Describe(top), before);
  EXPECT_EQ(plat::StoreEndRead(), StoreResult::Ok);
  ASSERT_EQ(plat::StoreBeginRead(), StoreResult::Ok);
  const std::string after = Describe(top);
  EXPECT_EQ(plat::StoreEndRead(), StoreResult::Ok);
  EXPECT_EQ(after, Describe(top));
  EXPECT_NE(after.find("[ADDED info:0,0,1,1 v=0:4:"), std::string::npos) << after;
}

TEST_F(StoreTest, AnUpdateIsKeptWholeOrUndoneWhole) {
  StoreKey k = Create(kBase + "\\U");
  SetNumber(k, "v", 1);
  for (bool keep : {false, true}) {
    ASSERT_EQ(plat::StoreBeginUpdate(), StoreResult::Ok);
    EXPECT_EQ(plat::StoreBeginUpdate(), StoreResult::Failed);  // updates do not nest
    SetNumber(k, "w", 2);
    EXPECT_EQ(plat::StoreDeleteValue(k, "v"), StoreResult::Ok);
    EXPECT_EQ(Names(k, false), std::vector<std::string>{"w"});
    // Another process sees none of it until it is kept.
    EXPECT_EQ(InChild([&] {
                StoreKey other = nullptr;
                bool unchanged =
                    plat::StoreOpenKey((kBase + "\\U").c_str(), &other) == StoreResult::Ok &&
                    Names(other, false) == std::vector<std::string>{"v"};
                return unchanged ? 0 : 1;
              }),
              0);
    EXPECT_EQ(plat::StoreEndUpdate(keep), StoreResult::Ok);
    EXPECT_EQ(Names(k, false), std::vector<std::string>{keep ? "w" : "v"}) << keep;
  }
  EXPECT_EQ(plat::StoreEndUpdate(true), StoreResult::Failed);  // none begun
}

// A read sees one moment of the store: what another process writes meanwhile shows only after
// it. A key made within an update that is undone is gone, and its path leads to no key made
// after it, though that key may take the row the undone one had.
TEST_F(StoreTest, AReadSeesOneMomentAndAnUndoneKeyStaysGone) {
  StoreKey k = Create(kBase + "\\R");
  SetNumber(k, "v", 1);
  auto read = [&] {
    uint32_t v = 0, size = sizeof v, type = 0;
    return plat::StoreQueryValue(k, "v", &type, &v, &size) == StoreResult::Ok ? v : 0u;
  };
  auto writeInChild = [&](uint32_t value) {
    return InChild([&] {
      StoreKey other = nullptr;
      bool created;
      bool ok =
          plat::StoreCreateKey((kBase + "\\R").c_str(), &other, &created) == StoreResult::Ok &&
          plat::StoreSetValue(other, "v", plat::kStoreNumber, &value, sizeof value) ==
              StoreResult::Ok;
      plat::StoreCloseKey(other);
      return ok ? 0 : 1;
    });
  };
  ASSERT_EQ(plat::StoreBeginRead(), StoreResult::Ok);
  EXPECT_EQ(read(), 1u);
  EXPECT_EQ(writeInChild(2), 0);
  EXPECT_EQ(read(), 1u);
  EXPECT_EQ(plat::StoreEndRead(), StoreResult::Ok);
  EXPECT_EQ(read(), 2u);
  EXPECT_EQ(plat::StoreEndRead(), StoreResult::Failed);  // none begun

  ASSERT_EQ(plat::StoreBeginUpdate(), StoreResult::Ok);
  Create(kBase + "\\Undone");
  StoreKey undone = nullptr;
  EXPECT_EQ(Open(kBase + "\\Undone", &undone), StoreResult::Ok);
  EXPECT_EQ(plat::StoreEndUpdate(false), StoreResult::Ok);
  Create(kBase + "\\Other");
  undone = nullptr;
  EXPECT_EQ(Open(kBase + "\\Undone", &undone), StoreResult::NotFound);
}

// Every changing call, where the store's file cannot take a change: a file this process may
// only read, a write lock that another connection holds past the busy timeout, a full file
// system. Each answers Failed (a key that exists is still there to "create" on a full disk) and
// the store stays as it was.
TEST_F(StoreTest, ChangesTheFileCannotTakeAnswerFailed) {
  namespace fs = std::filesystem;
  const std::string file = std::getenv("PORTER_REGISTRY");
  SetNumber(Create(kBase + "\\Keep"), "v", 1);
  Create(kBase + "\\Leaf");
  auto state = [&] {
    StoreKey base = nullptr, keep = nullptr;
    std::vector<std::string> names;
    if (Open(kBase, &base) == StoreResult::Ok) names = Names(base, true);
    if (Open(kBase + "\\Keep", &keep) == StoreResult::Ok) {
      for (const std::string& v : Names(keep, false)) names.push_back("Keep:" + v);
    }
    return names;
  };
  const std::vector<std::string> before = state();
  ASSERT_EQ(before, (std::vector<std::string>{"Keep", "Leaf", "Keep:v"}));

  auto create = [](const char* name) {
    StoreKey k = nullptr;
    bool created = false;
    StoreResult r = plat::StoreCreateKey((kBase + "\\" + name).c_str(), &k, &created);
    plat::StoreCloseKey(k);
    return r;
  };
  auto onKeep = [](const std::function<StoreResult(StoreKey)>& change) {
    StoreKey k = nullptr;
    StoreResult r = plat::StoreOpenKey((kBase + "\\Keep").c_str(), &k);
    if (r == StoreResult::Ok) r = change(k);
    plat::StoreCloseKey(k);
    return r;
  };
  const std::string big(100000, 'x');
  struct Change {
    const char* what;
    std::function<StoreResult()> run;
  } changes[] = {
      {"create a key that exists", [&] { return create("Keep"); }},
      {"create a key", [&] { return create("New"); }},
      {"set a value",
       [&] {
         return onKeep([&](StoreKey k) {
           return plat::StoreSetValue(k, "w", plat::kStoreText, big.c_str(),
                                      static_cast<uint32_t>(big.size() + 1));
         });
       }},
      {"delete a value",
       [&] { return onKeep([](StoreKey k) { return plat::StoreDeleteValue(k, "v"); }); }},
      {"delete a key", [] { return plat::StoreDeleteKey((kBase + "\\Leaf").c_str()); }},
      {"an update",
       [] {
         StoreResult r = plat::StoreBeginUpdate();
         if (r != StoreResult::Ok) return r;
         plat::StoreDeleteKey((kBase + "\\Leaf").c_str());
         return plat::StoreEndUpdate(true);
       }},
  };

  enum Condition { kReadOnly, kLocked, kFull };
  for (Condition condition : {kReadOnly, kLocked, kFull}) {
    sqlite3* holder = nullptr;
    if (condition == kReadOnly) {
      // The file and the directories above it stay readable for the user the child becomes.
      fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      for (const char* suffix : {"-wal", "-shm"}) {
        std::error_code ec;
        fs::permissions(file + suffix,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read,
                        ec);
      }
      fs::permissions(fs::path(file).parent_path(), fs::perms::others_exec | fs::perms::group_exec,
                      fs::perm_options::add);
    } else if (condition == kLocked) {
      ASSERT_EQ(sqlite3_open_v2(file.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // All changes at once, each in a process of its own, so that the busy timeout is waited out
    // once.
    std::vector<pid_t> children;
    for (const Change& change : changes) {
      pid_t child = fork();
      if (child == 0) {
        alarm(30);
        if (condition == kReadOnly && geteuid() == 0) {
          // Root writes whatever the permissions say: the child becomes nobody.
          if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        } else if (condition == kFull) {
          signal(SIGXFSZ, SIG_IGN);
          struct rlimit none = {0, 0};
          if (setrlimit(RLIMIT_FSIZE, &none) != 0) _exit(100);
        }
        _exit(static_cast<int>(change.run()));
      }
      children.push_back(child);
    }
    for (size_t i = 0; i < children.size(); ++i) {
      int status = -1;
      ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
      StoreResult expected = condition == kFull && i == 0 ? StoreResult::Ok : StoreResult::Failed;
      EXPECT_TRUE(WIFEXITED(status)) << changes[i].what << " " << condition;
      EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(expected))
          << changes[i].what << " " << condition;
    }
    if (holder) {
      sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(holder);
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(state(), before) << condition;
  }
}

// The store's conversions of long names and texts take the C++ runtime's memory: where it runs
// out, a call answers Failed, whole, and changes nothing; no exception leaves it.
TEST_F(StoreTest, CallsShortOfMemoryAnswerFailedAndChangeNothing) {
  ASSERT_TRUE(Use932());
  StoreKey k = Create(kBase);
  // Longer than a string keeps without a block of its own.
  const std::string name = kKanjiA + std::string(30, 'n'), old = kKatakanaA + std::string(30, 'o'),
                    now = kTable + std::string(30, 'w');
  long n = 1, failed = 0;
  for (bool reached = true; reached; ++n) {
    SCOPED_TRACE(n);
    SetText(k, name, old);
    plat::fault::FailAllocationAt(n);
    const StoreResult set = plat::StoreSetValue(k, name.c_str(), plat::kStoreText, now.c_str(),
                                                static_cast<uint32_t>(now.size() + 1));
    char buf[64] = {};
    uint32_t size = sizeof buf;
    const StoreResult read = plat::StoreQueryValue(k, name.c_str(), nullptr, buf, &size);
    reached = plat::fault::AllocationCount() >= n;
    plat::fault::FailAllocationAt(0);
    EXPECT_TRUE(set == StoreResult::Ok || set == StoreResult::Failed) << static_cast<int>(set);
    if (set != StoreResult::Ok) ++failed;
    if (read == StoreResult::Ok) {
      EXPECT_EQ(std::string(buf), set == StoreResult::Ok ? now : old);
    } else {
      ++failed;
      EXPECT_EQ(read, StoreResult::Failed);
    }
    size = sizeof buf;
    ASSERT_EQ(plat::StoreQueryValue(k, name.c_str(), nullptr, buf, &size), StoreResult::Ok);
    EXPECT_EQ(std::string(buf), set == StoreResult::Ok ? now : old);
  }
  // The name and the text are each converted at every call: a walk that met none of them, or
  // failed no call, never reached the store's own allocations.
  EXPECT_GE(n - 2, 4) << "allocations met";
  EXPECT_GE(failed, 2) << "calls that failed";
}
#endif

}  // namespace
