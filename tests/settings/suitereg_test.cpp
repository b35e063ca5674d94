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
#include <cstdlib>
#include <filesystem>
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
  // Garbage, a directory in the file's place, and an SQLite database that is not marked as a
  // store (a store whose mark, at byte 68 of the header, was wiped).
  const std::string garbage = DataDir() + "/garbage.db";
  const std::string garbageBytes(4096, '\x5a');
  ASSERT_TRUE(porter_test::WriteFileBytes(garbage, garbageBytes));
  const std::string dir = DataDir() + "/dir.db";
  fs::create_directories(dir);
  const std::string foreign = DataDir() + "/foreign.db";
  UseFile(foreign);
  ASSERT_EQ(SuiteRegWriteInt("Core", "Mask", 3), kRegOk);
  plat::StoreReset();
  std::string bytes = porter_test::ReadFileBytes(foreign);
  ASSERT_GT(bytes.size(), 72u);
  ASSERT_EQ(bytes.substr(68, 4), "PoRT");
  bytes.replace(68, 4, std::string(4, '\0'));
  ASSERT_TRUE(porter_test::WriteFileBytes(foreign, bytes));

  for (const std::string& file : {garbage, dir, foreign}) {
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
    EXPECT_EQ(SuiteRegEnumValue("Core", 0, buf, &size), kRegSystemError) << file;
    // The walk stops where a key cannot be opened, which reads as the end of the tree.
    EXPECT_EQ(SuiteRegEnumKey(0, buf, &size), kRegNoSuchItem) << file;
    if (fs::is_regular_file(file)) {
      EXPECT_EQ(porter_test::ReadFileBytes(file), before) << file;
    }
  }
}
#endif

}  // namespace
