// The path exports over the settings store: kinds, rule A, the answers for missing, long, refused
// and null arguments, and the data path the next refresh reads.
#include <cstring>
#include <string>

#include "api/core_fixture.h"
#include "platform/store.h"

namespace {

using porter_test::kSep;

// The library attached without a data path.
class PathTest : public porter_test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    Attach();
  }
  static std::string Stored(const char* value) {
    char buffer[1024];
    uint32_t size = sizeof buffer;
    if (SuiteRegReadString("Core", value, buffer, &size, "<none>") != kRegOk) return "<error>";
    return buffer;
  }
};

TEST_F(PathTest, ReadsTheDataPathUnderRuleA) {
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", "C:\\Desk\\"), kRegOk);
  char buffer[64];
  int16_t size = sizeof buffer;
  EXPECT_EQ(TrnGetPath(1, buffer, &size), 8);
  EXPECT_EQ(size, 8);
  EXPECT_STREQ(buffer, "C:\\Desk\\");

  // A capacity equal to the length leaves the buffer alone and asks for one byte more.
  std::memset(buffer, 'x', sizeof buffer);
  size = 8;
  EXPECT_EQ(TrnGetPath(1, buffer, &size), kStatusBufferTooSmall);
  EXPECT_EQ(size, 9);
  EXPECT_EQ(buffer[0], 'x');

  size = 9;
  EXPECT_EQ(TrnGetPath(1, buffer, &size), 8);
  EXPECT_EQ(size, 8);
}

TEST_F(PathTest, KindsUseTheLowSixteenBitsAndTheirOwnValueNames) {
  struct Case {
    uint32_t kind;
    const char* value;
  } cases[] = {{1, "Path"},
               {2, "TandemPath"},
               {3, "TutorialPath"},
               {0x10001, "Path"},
               {0x20003, "TutorialPath"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    porter_test::ResetStore();
    std::string path = std::string("D:\\Kind") + std::to_string(c.kind) + "\\";
    EXPECT_EQ(TrnSetPath(c.kind, path.c_str()), 0);
    EXPECT_EQ(Stored(c.value), path);
    char buffer[64];
    int16_t size = sizeof buffer;
    EXPECT_EQ(TrnGetPath(c.kind, buffer, &size), static_cast<int32_t>(path.size()));
    EXPECT_EQ(buffer, path);
  }
}

TEST_F(PathTest, RefusedKindsAndMissingPaths) {
  char buffer[64];
  int16_t size = sizeof buffer;
  EXPECT_EQ(TrnGetPath(4, buffer, &size), kStatusBadPathKind);
  EXPECT_EQ(TrnGetPath(0xFFFF, buffer, &size), kStatusBadPathKind);
  EXPECT_EQ(TrnGetPath(0, buffer, &size), kStatusPathNotSet);
  EXPECT_EQ(TrnGetPath(1, buffer, &size), kStatusPathNotSet);
  EXPECT_EQ(TrnSetPath(4, "C:\\X"), kStatusBadPathKind);
  // A missing path is tested before the kind.
  EXPECT_EQ(TrnSetPath(5, nullptr), kStatusNoPath);
  EXPECT_EQ(TrnSetPath(1, nullptr), kStatusNoPath);
  // Kind 0 names no value: success, and nothing written.
  EXPECT_EQ(TrnSetPath(0, "C:\\X"), 0);
  char name[64];
  uint32_t nameSize = sizeof name;
  EXPECT_EQ(SuiteRegEnumKey(0, name, &nameSize), kRegNoSuchItem);
  // An empty path reads as not set.
  EXPECT_EQ(TrnSetPath(1, ""), 0);
  EXPECT_EQ(TrnGetPath(1, buffer, &size), kStatusPathNotSet);
}

TEST_F(PathTest, APathOfTwoHundredSixtyOneBytesOrMoreReadsAsNotSet) {
  char buffer[1024];
  for (size_t length : {259u, 260u, 261u, 300u}) {
    SCOPED_TRACE(length);
    std::string path(length, 'p');
    ASSERT_EQ(TrnSetPath(1, path.c_str()), 0);
    int16_t size = sizeof buffer;
    int32_t expected = length <= 260 ? static_cast<int32_t>(length) : kStatusPathNotSet;
    EXPECT_EQ(TrnGetPath(1, buffer, &size), expected);
  }
}

TEST_F(PathTest, AValueOfAnotherTypeIsReplaced) {
  for (uint32_t kind : {1u, 2u, 3u}) {
    SCOPED_TRACE(kind);
    const char* names[] = {"Path", "TandemPath", "TutorialPath"};
    ASSERT_EQ(SuiteRegWriteInt("Core", names[kind - 1], 7), kRegOk);
    EXPECT_EQ(TrnSetPath(kind, "C:\\Desk\\"), 0);
    EXPECT_EQ(Stored(names[kind - 1]), "C:\\Desk\\");
  }
}

TEST_F(PathTest, AWriteTheStoreRefusesIsReported) {
  // Each changing store call refused in turn, over a path of each kind already there: the
  // answer is 0 exactly when the new path is stored.
  for (bool number : {false, true}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::string(number ? "over a number" : "over a text") + ", store write " +
                   std::to_string(n));
      porter_test::ResetStore();
      ASSERT_EQ(number ? SuiteRegWriteInt("Core", "Path", 7)
                       : SuiteRegWriteString("Core", "Path", "C:\\Old\\"),
                kRegOk);
      plat::fault::FailStoreWriteAt(n);
      int32_t r = TrnSetPath(1, "C:\\New\\");
      const bool reached = plat::fault::StoreWriteCount() >= n;
      plat::fault::FailStoreWriteAt(0);
      EXPECT_TRUE(r == 0 || r == kStatusSettingsWriteFailed) << r;
      EXPECT_EQ(r == 0, Stored("Path") == "C:\\New\\") << r;
      if (!reached) {
        EXPECT_EQ(r, 0);
        break;
      }
    }
  }
}

TEST_F(PathTest, TheNextRefreshLoadsTheUsersOfTheNewDataPath) {
  ASSERT_EQ(Core().RefreshStatus(), kStatusNoDataPath);
  WriteUsers(DataDir(), {"Jones"});
  const std::string second = DataDir() + kSep + "Second";
  ASSERT_TRUE(plat::DirCreate(second.c_str()));
  WriteUsers(second, {"Smith", "Brown"});

  char name[64];
  int16_t size = sizeof name;
  EXPECT_EQ(TrnSetPath(1, DataDir().c_str()), 0);
  // Setting the path refreshes nothing; the next refreshing call reads it.
  EXPECT_EQ(TrnGetUser(0, name, &size), kStatusNoDataPath);
  EXPECT_EQ(TrnGetUserCount(), 1);
  EXPECT_EQ(Core().RefreshStatus(), 0);
  EXPECT_EQ(TrnGetUser(0, name, &size), 5);
  EXPECT_STREQ(name, "Jones");

  EXPECT_EQ(TrnSetPath(1, (second + kSep).c_str()), 0);
  EXPECT_EQ(TrnGetUserCount(), 2);
  size = sizeof name;
  EXPECT_EQ(TrnGetUser(0, name, &size), 5);
  EXPECT_STREQ(name, "Smith");
}

TEST_F(PathTest, NullSizeAndBufferPointers) {
  ASSERT_EQ(TrnSetPath(1, "C:\\Desk\\"), 0);
  EXPECT_EQ(TrnGetPath(1, nullptr, nullptr), kStatusNoOutput);
  char buffer[64];
  EXPECT_EQ(TrnGetPath(1, buffer, nullptr), kStatusNoOutput);
  // A null buffer is never written: the size can be asked for, but a fitting text has nowhere
  // to go.
  int16_t size = 0;
  EXPECT_EQ(TrnGetPath(1, nullptr, &size), kStatusBufferTooSmall);
  EXPECT_EQ(size, 9);
  EXPECT_EQ(TrnGetPath(1, nullptr, &size), kStatusNoOutput);
  EXPECT_EQ(size, 9);
  // A negative capacity is too small for anything.
  size = -5;
  EXPECT_EQ(TrnGetPath(1, buffer, &size), kStatusBufferTooSmall);
  EXPECT_EQ(size, 9);
}

TEST_F(PathTest, DoubleBytePathsComeBackByteForByte) {
  // ソ (0x83 0x5C) ends in a backslash byte; the path is stored and returned unchanged.
  const char path[] = "C:\\\x83\x5C\\";
  ASSERT_EQ(TrnSetPath(1, path), 0);
  char buffer[64];
  int16_t size = sizeof buffer;
  EXPECT_EQ(TrnGetPath(1, buffer, &size), 6);
  EXPECT_STREQ(buffer, path);
}

}  // namespace
