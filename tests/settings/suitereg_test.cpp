// The suite's registry functions: size rules, defaults, types, key creation and removal, the
// tree walk, and (on POSIX) a store file that is missing or broken.
#include "settings/SuiteReg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/store.h"
#include "support/test_env.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#endif

namespace {

using plat::StoreKey;
using plat::StoreResult;

class SuiteRegTest : public porter_test::PorterTest {
 protected:
  void TearDown() override {
    plat::fault::FailStoreWriteAt(0);
    PorterTest::TearDown();
  }

  static bool KeyExists(const std::string& keyName) {
    StoreKey k = nullptr;
    StoreResult r = plat::StoreOpenKey((kSuiteRoot + keyName).c_str(), &k);
    plat::StoreCloseKey(k);
    return r == StoreResult::Ok;
  }

  // Stores a value of any type straight into the store, as another program might.
  static void Put(const std::string& keyName, const char* value, uint32_t type, const void* data,
                  uint32_t size) {
    StoreKey k = nullptr;
    bool created;
    ASSERT_EQ(plat::StoreCreateKey((kSuiteRoot + keyName).c_str(), &k, &created), StoreResult::Ok);
    EXPECT_EQ(plat::StoreSetValue(k, value, type, data, size), StoreResult::Ok);
    plat::StoreCloseKey(k);
  }

  static std::string ReadText(const char* key, const char* value) {
    char buf[261] = {};
    uint32_t size = sizeof buf;
    EXPECT_EQ(SuiteRegReadString(key, value, buf, &size, "<none>"), kRegOk);
    return buf;
  }

  // Every key and value below the suite root, straight from the store (names of any length):
  // "path" for a key, "path:name" for a value.
  static std::vector<std::string> Snapshot(const std::string& rel = "") {
    std::vector<std::string> out;
    StoreKey k = nullptr;
    if (plat::StoreOpenKey((kSuiteRoot + rel).c_str(), &k) != StoreResult::Ok) return out;
    char name[1024];
    std::vector<std::string> children;
    for (uint32_t i = 0;; ++i) {
      uint32_t size = sizeof name;
      if (plat::StoreEnumValue(k, i, name, &size) != StoreResult::Ok) break;
      out.push_back(rel + ":" + name);
    }
    for (uint32_t i = 0;; ++i) {
      uint32_t size = sizeof name;
      if (plat::StoreEnumKey(k, i, name, &size) != StoreResult::Ok) break;
      children.push_back(rel.empty() ? name : rel + "\\" + name);
    }
    plat::StoreCloseKey(k);
    for (const std::string& child : children) {
      out.push_back(child);
      for (std::string& below : Snapshot(child)) out.push_back(std::move(below));
    }
    return out;
  }

  // A tree whose keys and values a delete of T takes before it reaches T\B, and a key beside it.
  static void PlantTree() {
    for (const char* key : {"T", "T\\A", "T\\A\\A1", "T\\C"}) {
      ASSERT_EQ(SuiteRegWriteInt(key, "v", 1), kRegOk);
    }
    ASSERT_EQ(SuiteRegWriteString("Setup", "NewUser", "Smith"), kRegOk);
  }

  static std::vector<std::string> AllKeys() {
    std::vector<std::string> out;
    for (int32_t i = 0;; ++i) {
      char buf[260];
      uint32_t size = sizeof buf;
      int r = SuiteRegEnumKey(i, buf, &size);
      if (r != kRegOk) {
        EXPECT_EQ(r, kRegNoSuchItem);
        break;
      }
      EXPECT_EQ(size, std::strlen(buf) + 1);
      out.push_back(buf);
    }
    return out;
  }
};

TEST_F(SuiteRegTest, ReadStringSizesAndDefaults) {
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", "hello"), kRegOk);
  ASSERT_EQ(SuiteRegWriteInt("Core", "Number", 5), kRegOk);

  struct Case {
    const char* key;
    const char* value;
    bool buffer;
    uint32_t cap;
    const char* def;
    int result;
    uint32_t size;     // afterwards
    const char* text;  // the buffer afterwards
  } cases[] = {
      {"Missing", "Path", true, 261, "", kRegOk, 1, ""},
      {"Core", "Missing", true, 261, "dflt", kRegOk, 5, "dflt"},
      {"Core", "Missing", true, 4, "dflt", kRegBufferTooSmall, 5, "~~~"},
      {"Missing", "Path", false, 261, "", kRegNullArgument, 261, nullptr},
      {"Core", "Missing", true, 261, nullptr, kRegNullArgument, 261, "~~~"},
      {"Core", "Path", true, 6, "", kRegOk, 6, "hello"},
      {"Core", "Path", true, 5, "", kRegBufferTooSmall, 6, nullptr},
      {"Core", "Path", false, 0, "", kRegBufferTooSmall, 6, nullptr},
      // A null buffer asks for the size before a missing value could fall back to the
      // default: the store answers size 0 for it.
      {"Core", "Missing", false, 9, "", kRegBufferTooSmall, 0, nullptr},
      {"Core", "Number", false, 0, "", kRegWrongType, 0, nullptr},
      {"Core", "Number", true, 261, "", kRegWrongType, 261, nullptr},
  };
  for (const Case& c : cases) {
    char buf[261];
    std::memset(buf, '~', sizeof buf);
    buf[3] = '\0';
    uint32_t size = c.cap;
    EXPECT_EQ(SuiteRegReadString(c.key, c.value, c.buffer ? buf : nullptr, &size, c.def), c.result)
        << c.key << "/" << c.value << " cap " << c.cap;
    EXPECT_EQ(size, c.size) << c.key << "/" << c.value << " cap " << c.cap;
    if (c.text) {
      EXPECT_STREQ(buf, c.text) << c.key << "/" << c.value << " cap " << c.cap;
    }
  }
  char buf[8];
  EXPECT_EQ(SuiteRegReadString("Core", "Path", buf, nullptr, ""), kRegNullArgument);
}

TEST_F(SuiteRegTest, NamesAreChecked) {
  const std::string longest(kRegNameMax, 'k');
  const std::string tooLong(kRegNameMax + 1, 'k');
  char buf[16];
  uint32_t size = sizeof buf;
  int32_t n = 0;
  for (const char* bad : {static_cast<const char*>(nullptr), "", tooLong.c_str()}) {
    EXPECT_EQ(SuiteRegReadString(bad, "v", buf, &size, ""), kRegBadKeyName);
    EXPECT_EQ(SuiteRegReadString("k", bad, buf, &size, ""), kRegBadValueName);
    EXPECT_EQ(SuiteRegReadInt(bad, "v", &n, 0), kRegBadKeyName);
    EXPECT_EQ(SuiteRegReadInt("k", bad, &n, 0), kRegBadValueName);
    EXPECT_EQ(SuiteRegWriteInt(bad, "v", 1), kRegBadKeyName);
    EXPECT_EQ(SuiteRegWriteInt("k", bad, 1), kRegBadValueName);
    EXPECT_EQ(SuiteRegWriteString(bad, "v", "t"), kRegBadKeyName);
    EXPECT_EQ(SuiteRegWriteString("k", bad, "t"), kRegBadValueName);
    EXPECT_EQ(SuiteRegEnumValue(bad, 0, buf, &size), kRegBadKeyName);
  }
  EXPECT_EQ(SuiteRegDelete("", nullptr), kRegBadKeyName);
  EXPECT_EQ(SuiteRegDelete(tooLong.c_str(), nullptr), kRegBadKeyName);
  EXPECT_EQ(SuiteRegDelete("k", ""), kRegBadValueName);
  EXPECT_EQ(SuiteRegDelete(nullptr, "v"), kRegNullArgument);
  EXPECT_TRUE(AllKeys().empty());

  // The store takes paths of at most 260 characters, the root's 30 included, so a key name
  // of 260 bytes passes the check but not the store.
  const std::string fits(260 - (sizeof kSuiteRoot - 1), 'k');
  EXPECT_EQ(SuiteRegWriteInt(fits.c_str(), "v", 1), kRegOk);
  EXPECT_EQ(SuiteRegWriteInt((fits + "k").c_str(), "v", 1), kRegSystemError);
  EXPECT_EQ(SuiteRegWriteInt(longest.c_str(), "v", 1), kRegSystemError);
  EXPECT_EQ(SuiteRegReadString(longest.c_str(), "v", buf, &size, ""), kRegSystemError);
  EXPECT_EQ(SuiteRegReadInt(fits.c_str(), "v", &n, 0), kRegOk);
  EXPECT_EQ(n, 1);
}

TEST_F(SuiteRegTest, ReadIntFromNumbersAndText) {
  Put("K", "dword", plat::kStoreNumber, "\xF6\xFF\xFF\xFF", 4);  // -10
  const unsigned char shortBinary[2] = {1, 2};
  const unsigned char longBinary[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Put("K", "bin2", plat::kStoreBinary, shortBinary, sizeof shortBinary);
  Put("K", "bin8", plat::kStoreBinary, longBinary, sizeof longBinary);
  struct Case {
    const char* text;  // null: read the value named below as it is
    const char* value;
    int result;
    int32_t number;
  } cases[] = {
      {"42", "t", kRegOk, 42},
      {"abc", "t", kRegOk, 0},
      {"", "t", kRegOk, 0},
      {"+7", "t", kRegOk, 7},
      {" \t-17x", "t", kRegOk, -17},
      {"000000000000042", "t", kRegOk, 42},  // 15 characters: the second read holds it
      {"-00000000000042", "t", kRegOk, -42},
      {"0000000000000042", "t", kRegSystemError, 99},  // 16 characters do not fit
      {"4294967297", "t", kRegOk, 1},                  // wraps as a 32-bit number
      {nullptr, "dword", kRegOk, -10},
      {nullptr, "bin2", kRegWrongType, 99},
      {nullptr, "bin8", kRegSystemError, 99},
      {nullptr, "missing", kRegOk, 1234},
  };
  for (const Case& c : cases) {
    if (c.text) {
      ASSERT_EQ(SuiteRegWriteString("K", c.value, c.text), kRegOk);
    }
    int32_t n = 99;
    EXPECT_EQ(SuiteRegReadInt("K", c.value, &n, 1234), c.result) << (c.text ? c.text : c.value);
    EXPECT_EQ(n, c.number) << (c.text ? c.text : c.value);
  }
  int32_t n = 0;
  EXPECT_EQ(SuiteRegReadInt("Missing", "v", &n, -3), kRegOk);
  EXPECT_EQ(n, -3);
  EXPECT_EQ(SuiteRegReadInt("Missing", "v", nullptr, 0), kRegNullArgument);
  EXPECT_EQ(SuiteRegReadInt("K", "dword", nullptr, 0), kRegNullArgument);
  ASSERT_EQ(SuiteRegWriteString("K", "t", "12345678"), kRegOk);
  EXPECT_EQ(SuiteRegReadInt("K", "t", nullptr, 0), kRegNullArgument);
}

TEST_F(SuiteRegTest, WritesCreateKeysAndRespectTypes) {
  ASSERT_EQ(SuiteRegWriteInt("A\\B\\C", "Install5", 0x7F), kRegOk);
  EXPECT_TRUE(KeyExists("A"));
  EXPECT_TRUE(KeyExists("A\\B"));
  int32_t n = 0;
  EXPECT_EQ(SuiteRegReadInt("a\\b\\c", "install5", &n, 0), kRegOk);
  EXPECT_EQ(n, 0x7F);

  ASSERT_EQ(SuiteRegWriteString("Core", "Path", "C:\\Desk\\"), kRegOk);
  EXPECT_EQ(SuiteRegWriteInt("Core", "Path", 3), kRegWrongType);
  EXPECT_EQ(ReadText("Core", "Path"), "C:\\Desk\\");
  EXPECT_EQ(SuiteRegWriteString("A\\B\\C", "Install5", "x"), kRegWrongType);
  EXPECT_EQ(SuiteRegReadInt("A\\B\\C", "Install5", &n, 0), kRegOk);
  EXPECT_EQ(n, 0x7F);

  ASSERT_EQ(SuiteRegWriteString("Core", "Path", "D:\\"), kRegOk);
  EXPECT_EQ(ReadText("Core", "Path"), "D:\\");
  ASSERT_EQ(SuiteRegWriteInt("A\\B\\C", "Install5", -1), kRegOk);
  EXPECT_EQ(SuiteRegReadInt("A\\B\\C", "Install5", &n, 0), kRegOk);
  EXPECT_EQ(n, -1);

  // A null text is refused after the key was made, and that key stays.
  EXPECT_EQ(SuiteRegWriteString("Fresh", "v", nullptr), kRegNullArgument);
  EXPECT_TRUE(KeyExists("Fresh"));
}

TEST_F(SuiteRegTest, FailedWriteRemovesOnlyTheKeyItMade) {
  // Store writes of one SuiteRegWriteInt: create the key (1), set the value (2), and on
  // failure delete the key again (3).
  plat::fault::FailStoreWriteAt(2);
  EXPECT_EQ(SuiteRegWriteInt("New\\Key", "v", 1), kRegSystemError);
  EXPECT_EQ(plat::fault::StoreWriteCount(), 3);
  EXPECT_FALSE(KeyExists("New\\Key"));
  EXPECT_TRUE(KeyExists("New"));

  ASSERT_EQ(SuiteRegWriteString("Old", "keep", "x"), kRegOk);
  plat::fault::FailStoreWriteAt(2);
  EXPECT_EQ(SuiteRegWriteString("Old", "v", "y"), kRegSystemError);
  EXPECT_EQ(ReadText("Old", "keep"), "x");

  plat::fault::FailStoreWriteAt(1);
  EXPECT_EQ(SuiteRegWriteInt("Other", "v", 1), kRegSystemError);
  EXPECT_FALSE(KeyExists("Other"));
}

// Bits are changed under the names and types a number write takes: other names are refused
// first, a value of another type stays, and a mask cleared to nothing goes with its empty key.
TEST_F(SuiteRegTest, ChangingBitsTakesTheChecksOfANumberWrite) {
  const std::string long261(261, 'k');
  EXPECT_EQ(SuiteRegChangeBits(nullptr, "v", 1, 0), kRegBadKeyName);
  EXPECT_EQ(SuiteRegChangeBits("", "v", 1, 0), kRegBadKeyName);
  EXPECT_EQ(SuiteRegChangeBits(long261.c_str(), "v", 1, 0), kRegBadKeyName);
  EXPECT_EQ(SuiteRegChangeBits("K", nullptr, 1, 0), kRegBadValueName);
  EXPECT_EQ(SuiteRegChangeBits("K", "", 1, 0), kRegBadValueName);
  EXPECT_EQ(SuiteRegChangeBits("K", long261.c_str(), 1, 0), kRegBadValueName);
  EXPECT_TRUE(Snapshot().empty());

  ASSERT_EQ(SuiteRegWriteString("K", "text", "3"), kRegOk);
  const unsigned char raw[4] = {3, 0, 0, 0};
  Put("K", "bin", plat::kStoreBinary, raw, sizeof raw);
  for (const char* value : {"text", "bin"}) {
    EXPECT_EQ(SuiteRegChangeBits("K", value, 4, 0), kRegWrongType) << value;
    EXPECT_EQ(SuiteRegChangeBits("K", value, 0, 3), kRegWrongType) << value;
  }
  EXPECT_EQ(ReadText("K", "text"), "3");

  EXPECT_EQ(SuiteRegChangeBits("Tandem Manager\\Sub", "Install7", 0x81, 0), kRegOk);
  EXPECT_EQ(SuiteRegChangeBits("Tandem Manager\\Sub", "Install7", 2, 1), kRegOk);
  int32_t n = 0;
  EXPECT_EQ(SuiteRegReadInt("Tandem Manager\\Sub", "Install7", &n, -1), kRegOk);
  EXPECT_EQ(n, 0x82);
  EXPECT_EQ(SuiteRegChangeBits("Tandem Manager\\Sub", "Install7", 0, 0xFFFFFFFFu), kRegOk);
  EXPECT_EQ(Snapshot(), (std::vector<std::string>{"K", "K:bin", "K:text", "Tandem Manager"}));
}

// Each changing step refused in turn: the call answers kRegSystemError and leaves the value as
// it was, with no key of its own making, or answers kRegOk with the change made.
TEST_F(SuiteRegTest, AChangeOfBitsTheStoreRefusesIsReported) {
  struct Case {
    const char* key;
    int32_t stored;  // -1: no value
    uint32_t set, clear;
    int32_t after;  // -1: no value
  } cases[] = {{"New", -1, 4, 0, 4}, {"Old", 1, 4, 0, 5}, {"Old", 5, 0, 5, -1}};
  for (const Case& c : cases) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.stored) + " at store write " +
                   std::to_string(n));
      SuiteRegDelete(nullptr, nullptr);
      if (c.stored >= 0) {
        ASSERT_EQ(SuiteRegWriteInt(c.key, "m", c.stored), kRegOk);
      }
      const std::vector<std::string> before = Snapshot();
      plat::fault::FailStoreWriteAt(n);
      int r = SuiteRegChangeBits(c.key, "m", c.set, c.clear);
      const bool reached = plat::fault::StoreWriteCount() >= n;
      plat::fault::FailStoreWriteAt(0);
      int32_t v = -1;
      EXPECT_EQ(SuiteRegReadInt(c.key, "m", &v, -1), kRegOk);
      if (r == kRegOk) {
        EXPECT_EQ(v, c.after);
      } else {
        EXPECT_EQ(r, kRegSystemError);
        EXPECT_EQ(Snapshot(), before);
      }
      if (!reached) {
        EXPECT_EQ(r, kRegOk);
        break;
      }
    }
  }
}

TEST_F(SuiteRegTest, TextWithoutTerminatorIsHandedOutTerminated) {
  Put("K", "bare", plat::kStoreText, "abcX", 3);
  char buf[8];
  uint32_t size = sizeof buf;
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(SuiteRegReadString("K", "bare", buf, &size, ""), kRegOk);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(size, 4u);
  size = 3;
  EXPECT_EQ(SuiteRegReadString("K", "bare", buf, &size, ""), kRegBufferTooSmall);
  EXPECT_EQ(size, 4u);
  Put("K", "none", plat::kStoreText, "X", 0);
  size = sizeof buf;
  EXPECT_EQ(SuiteRegReadString("K", "none", buf, &size, ""), kRegOk);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(size, 1u);
}

TEST_F(SuiteRegTest, DeleteValuesAndKeys) {
  ASSERT_EQ(SuiteRegWriteInt("Tandem Manager", "Install1", 1), kRegOk);
  ASSERT_EQ(SuiteRegWriteInt("Tandem Manager", "Install2", 2), kRegOk);
  ASSERT_EQ(SuiteRegWriteString("Tandem Manager\\InstallConduit1", "Name", "x"), kRegOk);
  ASSERT_EQ(SuiteRegWriteString("Setup", "NewUser", "Smith"), kRegOk);

  EXPECT_EQ(SuiteRegDelete("Missing", nullptr), kRegOk);
  EXPECT_EQ(SuiteRegDelete("Missing", "v"), kRegOk);
  EXPECT_EQ(SuiteRegDelete("Tandem Manager", "Missing"), kRegOk);
  EXPECT_TRUE(KeyExists("Tandem Manager"));

  // Values go; the key stays while it holds a value or a sub-key.
  EXPECT_EQ(SuiteRegDelete("Tandem Manager", "Install1"), kRegOk);
  EXPECT_EQ(SuiteRegDelete("Tandem Manager", "Install2"), kRegOk);
  EXPECT_TRUE(KeyExists("Tandem Manager"));
  int32_t n = 0;
  EXPECT_EQ(SuiteRegReadInt("Tandem Manager", "Install2", &n, -1), kRegOk);
  EXPECT_EQ(n, -1);

  // The last value of a key without sub-keys takes the key along, not its parent.
  EXPECT_EQ(SuiteRegDelete("Tandem Manager\\InstallConduit1", "Name"), kRegOk);
  EXPECT_FALSE(KeyExists("Tandem Manager\\InstallConduit1"));
  EXPECT_TRUE(KeyExists("Tandem Manager"));

  // A whole tree.
  ASSERT_EQ(SuiteRegWriteInt("T\\A\\B", "v", 1), kRegOk);
  ASSERT_EQ(SuiteRegWriteInt("T\\A", "w", 1), kRegOk);
  ASSERT_EQ(SuiteRegWriteInt("T\\C", "w", 1), kRegOk);
  EXPECT_EQ(SuiteRegDelete("T", nullptr), kRegOk);
  EXPECT_FALSE(KeyExists("T"));
  EXPECT_TRUE(KeyExists("Setup"));

  // Neither name: the whole suite root.
  EXPECT_EQ(SuiteRegDelete(nullptr, nullptr), kRegOk);
  EXPECT_FALSE(KeyExists(""));
  EXPECT_EQ(SuiteRegDelete(nullptr, nullptr), kRegOk);
}

TEST_F(SuiteRegTest, ATreeDeleteThatCannotFinishDeletesNothing) {
  porter_test::CodePage932 codePage;
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string kanji = "\x88\x9f";  // one character, two bytes
  // Each row puts one thing into T\B: a value of that name, or (no value) that key.
  struct Case {
    const char* what;
    std::string key;
    std::string value;
    bool needs932;
    int result;
  } cases[] = {
      {"value name of 261 characters", "T\\B", std::string(261, 'v'), false, kRegSystemError},
      {"value name of 260 characters", "T\\B", std::string(260, 'v'), false, kRegOk},
      {"value name of 131 characters in 262 bytes", "T\\B", times(kanji, 131), true,
       kRegSystemError},
      {"key 325 bytes below the root", "T\\B\\" + times(kanji, 100) + "\\" + times(kanji, 60), "",
       true, kRegSystemError},
      {"key 260 bytes below the root", "T\\B\\" + times(kanji, 100) + "\\" + std::string(55, 'k'),
       "", true, kRegOk},
  };
  for (const Case& c : cases) {
    if (c.needs932 && !codePage.Active()) continue;
    // The key T, and the suite root itself.
    for (const char* target : {"T", static_cast<const char*>(nullptr)}) {
      PlantTree();
      uint32_t one = 1;
      Put(c.key, c.value.empty() ? "v" : c.value.c_str(), plat::kStoreNumber, &one, sizeof one);
      const std::vector<std::string> before = Snapshot();
      EXPECT_EQ(SuiteRegDelete(target, nullptr), c.result) << c.what;
      std::vector<std::string> after = Snapshot();
      if (c.result != kRegOk) {
        EXPECT_EQ(after, before) << c.what;
      } else if (target) {
        EXPECT_EQ(after, (std::vector<std::string>{"Setup", "Setup:NewUser"})) << c.what;
      } else {
        EXPECT_TRUE(after.empty()) << c.what;
      }
      // Clear up what the delete could not take, straight through the store.
      StoreKey k = nullptr;
      if (plat::StoreOpenKey((kSuiteRoot + c.key).c_str(), &k) == StoreResult::Ok) {
        plat::StoreDeleteValue(k, c.value.empty() ? "v" : c.value.c_str());
        plat::StoreCloseKey(k);
        for (std::string key = c.key; key.size() > 4; key.resize(key.rfind('\\'))) {
          plat::StoreDeleteKey((kSuiteRoot + key).c_str());
        }
      }
      ASSERT_EQ(SuiteRegDelete(nullptr, nullptr), kRegOk) << c.what;
    }
  }
}

TEST_F(SuiteRegTest, ATreeDeleteFailingOnTheWayIsReported) {
  // Each changing step of the delete fails once. On POSIX the delete is one transaction of the
  // store, and what went before the failure comes back; the registry cannot undo it.
  long n = 1;
  for (;; ++n) {
    PlantTree();
    const std::vector<std::string> before = Snapshot();
    plat::fault::FailStoreWriteAt(n);
    int r = SuiteRegDelete("T", nullptr);
    bool reached = plat::fault::StoreWriteCount() >= n;
    plat::fault::FailStoreWriteAt(0);
    if (!reached) {
      EXPECT_EQ(r, kRegOk);
      EXPECT_EQ(Snapshot(), (std::vector<std::string>{"Setup", "Setup:NewUser"}));
      break;
    }
    EXPECT_EQ(r, kRegSystemError) << "step " << n;
#if !defined(_WIN32)
    EXPECT_EQ(Snapshot(), before) << "step " << n;
#endif
    ASSERT_EQ(SuiteRegDelete("T", nullptr), kRegOk) << "step " << n;
  }
  // Four values and four keys.
  EXPECT_EQ(n, 9);
}

TEST_F(SuiteRegTest, EnumKeyWalksTheTree) {
  for (const char* key : {"B\\B1", "A\\A2", "A\\A1\\X"}) {
    ASSERT_EQ(SuiteRegWriteInt(key, "v", 1), kRegOk);
  }
  EXPECT_EQ(AllKeys(), (std::vector<std::string>{"A", "B", "A\\A1", "A\\A2", "A\\A1\\X", "B\\B1"}));
  char buf[16];
  uint32_t size = sizeof buf;
  EXPECT_EQ(SuiteRegEnumKey(6, buf, &size), kRegNoSuchItem);
  EXPECT_EQ(SuiteRegEnumKey(-1, buf, &size), kRegNoSuchItem);
  EXPECT_EQ(SuiteRegEnumKey(0, nullptr, &size), kRegNullArgument);
  EXPECT_EQ(SuiteRegEnumKey(0, buf, nullptr), kRegNullArgument);

  // The size test counts a separator even for a direct child of the root.
  struct Case {
    int32_t index;
    uint32_t cap;
    int result;
    uint32_t size;
  } cases[] = {{0, 2, kRegBufferTooSmall, 2},
               {0, 3, kRegOk, 2},
               {2, 4, kRegBufferTooSmall, 4},
               {2, 5, kRegOk, 5}};
  for (const Case& c : cases) {
    size = c.cap;
    EXPECT_EQ(SuiteRegEnumKey(c.index, buf, &size), c.result) << c.index << " " << c.cap;
    EXPECT_EQ(size, c.size) << c.index << " " << c.cap;
  }
}

TEST_F(SuiteRegTest, EnumKeyOnAnEmptyStoreAndPastLongPaths) {
  char buf[260];
  uint32_t size = sizeof buf;
  EXPECT_EQ(SuiteRegEnumKey(0, buf, &size), kRegNoSuchItem);

  // A key whose relative path is longer than 260 bytes cannot exist below a 30-byte root in a
  // store of 260-character paths, so the walk is cut by the caller's buffer instead: a path
  // that does not fit answers kRegBufferTooSmall and leaves the size alone.
  const std::string deep = std::string(100, 'a') + "\\" + std::string(100, 'b');
  ASSERT_EQ(SuiteRegWriteInt(deep.c_str(), "v", 1), kRegOk);
  size = 150;
  EXPECT_EQ(SuiteRegEnumKey(1, buf, &size), kRegBufferTooSmall);
  EXPECT_EQ(size, 150u);
  size = sizeof buf;
  EXPECT_EQ(SuiteRegEnumKey(1, buf, &size), kRegOk);
  EXPECT_EQ(buf, deep);
}

TEST_F(SuiteRegTest, EnumValue) {
  ASSERT_EQ(SuiteRegWriteString("Tandem Manager\\InstallConduit1", "Name", "x"), kRegOk);
  ASSERT_EQ(SuiteRegWriteInt("Tandem Manager\\InstallConduit1", "Mask", 1), kRegOk);
  const char* key = "Tandem Manager\\InstallConduit1";
  struct Case {
    int32_t index;
    uint32_t cap;
    int result;
    uint32_t size;
    const char* name;
  } cases[] = {
      {0, 261, kRegOk, 4, "Mask"},
      {1, 261, kRegOk, 4, "Name"},
      {1, 5, kRegOk, 4, "Name"},
      {1, 4, kRegBufferTooSmall, 4, nullptr},
      {2, 261, kRegNoSuchItem, 261, nullptr},
      {-1, 261, kRegNoSuchItem, 261, nullptr},
  };
  for (const Case& c : cases) {
    char buf[261] = {};
    uint32_t size = c.cap;
    EXPECT_EQ(SuiteRegEnumValue(key, c.index, buf, &size), c.result) << c.index << " " << c.cap;
    EXPECT_EQ(size, c.size) << c.index << " " << c.cap;
    if (c.name) {
      EXPECT_STREQ(buf, c.name);
    }
  }
  char buf[8];
  uint32_t size = sizeof buf;
  EXPECT_EQ(SuiteRegEnumValue("Missing", 0, buf, &size), kRegSystemError);
  EXPECT_EQ(SuiteRegEnumValue(key, 0, nullptr, &size), kRegNullArgument);
  EXPECT_EQ(SuiteRegEnumValue(key, 0, buf, nullptr), kRegNullArgument);
}

#if !defined(_WIN32)
namespace fs = std::filesystem;

// The store's file, as the fixture's PORTER_REGISTRY names it.
class StoreFileTest : public SuiteRegTest {
 protected:
  void UseFile(const std::string& path) {
    setenv("PORTER_REGISTRY", path.c_str(), 1);
    plat::StoreReset();
  }

  static int FailedParts() {
    const ::testing::TestResult* result =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int failed = 0;
    for (int i = 0; i < result->total_part_count(); ++i) {
      failed += result->GetTestPartResult(i).failed() ? 1 : 0;
    }
    return failed;
  }

  // Runs `body` in a child process, as another program of the suite, or where a hang must not
  // take the whole test program along: whether it ended within `seconds` with no expectation
  // failed.
  static bool InChild(unsigned seconds, const std::function<void()>& body) {
    const int failedBefore = FailedParts();
    pid_t child = fork();
    if (child == 0) {
      alarm(seconds);
      body();
      _exit(FailedParts() > failedBefore ? 1 : 0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }
};

TEST_F(StoreFileTest, MissingFileReadsEmptyAndIsMadeAtTheFirstWrite) {
  const std::string file = DataDir() + "/not/yet/registry.db";
  UseFile(file);
  char buf[261];
  uint32_t size = sizeof buf;
  int32_t n = 0;
  EXPECT_EQ(SuiteRegReadString("Core", "Path", buf, &size, ""), kRegOk);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(SuiteRegReadInt("Core", "Mask", &n, 7), kRegOk);
  EXPECT_EQ(n, 7);
  size = sizeof buf;
  EXPECT_EQ(SuiteRegEnumKey(0, buf, &size), kRegNoSuchItem);
  EXPECT_EQ(SuiteRegEnumValue("Core", 0, buf, &size), kRegSystemError);
  EXPECT_EQ(SuiteRegDelete("Core", "Path"), kRegOk);
  EXPECT_EQ(SuiteRegDelete(nullptr, nullptr), kRegOk);
  EXPECT_FALSE(fs::exists(DataDir() + "/not"));

  ASSERT_EQ(SuiteRegWriteString("Core", "Path", "/home/u/desk"), kRegOk);
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(ReadText("Core", "Path"), "/home/u/desk");

  // The data is in the file, not in this process: a fresh start finds it.
  plat::StoreReset();
  EXPECT_EQ(ReadText("Core", "Path"), "/home/u/desk");
}

TEST_F(StoreFileTest, EmptyFileIsAnEmptyStore) {
  const std::string file = DataDir() + "/empty.db";
  ASSERT_TRUE(porter_test::WriteFileBytes(file, ""));
  UseFile(file);
  EXPECT_EQ(ReadText("Core", "Path"), "<none>");
  EXPECT_EQ(fs::file_size(file), 0u);
  ASSERT_EQ(SuiteRegWriteInt("Core", "Mask", 3), kRegOk);
  int32_t n = 0;
  EXPECT_EQ(SuiteRegReadInt("Core", "Mask", &n, 0), kRegOk);
  EXPECT_EQ(n, 3);
}

TEST_F(StoreFileTest, BrokenFileAnswersSystemError) {
  // Garbage, a directory or a FIFO in the file's place (a FIFO, opened or read, would wait for a
  // writer for good), and an SQLite database that is not marked as a store (a store whose mark,
  // at byte 68 of the header, was wiped).
  const std::string garbage = DataDir() + "/garbage.db";
  const std::string garbageBytes(4096, '\x5a');
  ASSERT_TRUE(porter_test::WriteFileBytes(garbage, garbageBytes));
  const std::string dir = DataDir() + "/dir.db";
  fs::create_directories(dir);
  const std::string fifo = DataDir() + "/fifo.db";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string foreign = DataDir() + "/foreign.db";
  UseFile(foreign);
  ASSERT_EQ(SuiteRegWriteInt("Core", "Mask", 3), kRegOk);
  plat::StoreReset();
  std::string bytes = porter_test::ReadFileBytes(foreign);
  ASSERT_GT(bytes.size(), 72u);
  ASSERT_EQ(bytes.substr(68, 4), "PoRT");
  bytes.replace(68, 4, std::string(4, '\0'));
  ASSERT_TRUE(porter_test::WriteFileBytes(foreign, bytes));

  for (const std::string& file : {garbage, dir, fifo, foreign}) {
    bool answered = InChild(20, [&] {
      UseFile(file);
      const std::string before = fs::is_regular_file(file) ? porter_test::ReadFileBytes(file) : "";
      char buf[261];
      uint32_t size = sizeof buf;
      int32_t n = 0;
      EXPECT_EQ(SuiteRegReadString("Core", "Path", buf, &size, ""), kRegSystemError) << file;
      EXPECT_EQ(SuiteRegReadInt("Core", "Mask", &n, 0), kRegSystemError) << file;
      EXPECT_EQ(SuiteRegWriteInt("Core", "Mask", 1), kRegSystemError) << file;
      EXPECT_EQ(SuiteRegWriteString("Core", "Path", "x"), kRegSystemError) << file;
      EXPECT_EQ(SuiteRegDelete("Core", nullptr), kRegSystemError) << file;
      EXPECT_EQ(SuiteRegDelete(nullptr, nullptr), kRegSystemError) << file;
      EXPECT_EQ(SuiteRegEnumValue("Core", 0, buf, &size), kRegSystemError) << file;
      // The walk stops where a key cannot be opened, which reads as the end of the tree.
      EXPECT_EQ(SuiteRegEnumKey(0, buf, &size), kRegNoSuchItem) << file;
      if (fs::is_regular_file(file)) {
        EXPECT_EQ(porter_test::ReadFileBytes(file), before) << file;
      }
    });
    EXPECT_TRUE(answered) << file;
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(StoreFileTest, AFileReplacedAtTheNameIsTheStoreFromThenOn) {
  // Another program moves the store away (with the files SQLite keeps beside it) and makes a
  // new one at the name, or only removes it. This process has the old file open all along.
  const std::string file = DataDir() + "/registry.db";
  const std::string moved = DataDir() + "/moved.db";
  for (bool replace : {true, false}) {
    UseFile(file);
    ASSERT_EQ(SuiteRegWriteString("Core", "Path", "old"), kRegOk);
    StoreKey before = nullptr;
    ASSERT_EQ(plat::StoreOpenKey((std::string(kSuiteRoot) + "Core").c_str(), &before),
              StoreResult::Ok);
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::rename((file + suffix).c_str(), (moved + suffix).c_str());
    }
    if (replace) {
      bool made = InChild(20, [] {
        plat::StoreReset();
        EXPECT_EQ(SuiteRegWriteString("Core", "Path", "new"), kRegOk);
      });
      ASSERT_TRUE(made);
    }
    EXPECT_EQ(ReadText("Core", "Path"), replace ? "new" : "<none>") << replace;
    // A key opened in the old file means nothing in another.
    uint32_t type = 0;
    EXPECT_EQ(plat::StoreQueryValue(before, "Path", &type, nullptr, nullptr), StoreResult::Failed);
    plat::StoreCloseKey(before);

    // This process's writes go to the file at the name, where the others find them.
    ASSERT_EQ(SuiteRegWriteString("Core", "TandemPath", "mine"), kRegOk);
    bool seen = InChild(20, [] {
      plat::StoreReset();
      EXPECT_EQ(ReadText("Core", "TandemPath"), "mine");
    });
    EXPECT_TRUE(seen) << replace;
    UseFile(moved);
    EXPECT_EQ(ReadText("Core", "Path"), "old") << replace;
    EXPECT_EQ(ReadText("Core", "TandemPath"), "<none>") << replace;
    plat::StoreReset();
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::remove((file + suffix).c_str());
      std::remove((moved + suffix).c_str());
    }
  }
}
#endif

}  // namespace
