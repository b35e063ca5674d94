// The user exports: users by index, names and IDs translated, profiles and user directories,
// with the refresh each of them does or does not do.
#include <cstring>
#include <filesystem>
#include <string>

#include "api/core_fixture.h"

namespace {

namespace fs = std::filesystem;

using porter_test::CoreTest;
using porter_test::kSep;

// Three users in users.dat: a profile (255), an ordinary user (256) and one with a drawn ID.
class UserQueriesTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The path and the user records go in before Attach, so that the status after attaching is
    // already 0. Attached with no path stored, the core answers kStatusNoDataPath, as the last
    // test here shows.
    ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
    WriteUserRecords(DataDir(), {{"Profile", 255}, {"Smith", 256}, {"Jones", 0}});
    Attach();
    ASSERT_EQ(Core().RefreshStatus(), 0);
  }
};

TEST_F(UserQueriesTest, UsersByIndex) {
  EXPECT_EQ(TrnGetUserCount(), 3);
  const char* names[] = {"Profile", "Smith", "Jones"};
  for (uint32_t i = 0; i < 3; ++i) {
    char buffer[32];
    // The size carries the buffer's capacity in and the length without the terminator out, so it
    // is declared afresh for each index. Kept from "Smith", it would offer only 5 bytes to
    // "Jones", which needs 6.
    int16_t size = sizeof buffer;
    int32_t length = static_cast<int32_t>(std::strlen(names[i]));
    EXPECT_EQ(TrnGetUser(i, buffer, &size), length);
    EXPECT_STREQ(buffer, names[i]);
    EXPECT_EQ(size, length);
  }
  // With three users, index 3 equals the count and is the end; a larger one is past it. The
  // greatest uint32_t would be -1 if read as signed and slip under a plain upper bound.
  struct Case {
    uint32_t index;
    int32_t status;
  } cases[] = {
      {3, kStatusIndexAtEnd}, {4, kStatusIndexPastEnd}, {0xFFFFFFFFu, kStatusIndexPastEnd}};
  for (const Case& c : cases) {
    char buffer[32];
    int16_t size = sizeof buffer;
    EXPECT_EQ(TrnGetUser(c.index, buffer, &size), c.status) << c.index;
  }
}

TEST_F(UserQueriesTest, WithNoUsersIndexZeroIsTheEnd) {
  std::filesystem::create_directory(std::filesystem::u8path(DataDir() + kSep + "empty"));
  WriteUsers(DataDir() + kSep + "empty", {});
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", (DataDir() + kSep + "empty").c_str()), kRegOk);
  // The count has to be asked for first: it refreshes from the new path, while TrnGetUser answers
  // from the list already loaded. Without it index 0 would still be "Profile".
  EXPECT_EQ(TrnGetUserCount(), 0);
  char buffer[8];
  int16_t size = sizeof buffer;
  EXPECT_EQ(TrnGetUser(0, buffer, &size), kStatusIndexAtEnd);
}

TEST_F(UserQueriesTest, NamesUnderRuleA) {
  // "Smith" is 5 bytes: a capacity of 5 is too small by the terminator.
  struct Case {
    // The size after a failed call is the capacity needed, 5 + 1 = 6, and after a successful one
    // the length, 5. The capacity is judged before the buffer: a null buffer with 5 bytes is too
    // small, and only with 6 does it become "no output".
    int16_t capacity;
    bool withBuffer;
    int32_t answer;
    int16_t sizeAfter;
  } cases[] = {
      {5, true, kStatusBufferTooSmall, 6}, {6, true, 5, 5},
      {0, true, kStatusBufferTooSmall, 6}, {-1, true, kStatusBufferTooSmall, 6},
      {6, false, kStatusNoOutput, 6},      {5, false, kStatusBufferTooSmall, 6},
  };
  for (const Case& c : cases) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    int16_t size = c.capacity;
    EXPECT_EQ(TrnGetUser(1, c.withBuffer ? buffer : nullptr, &size), c.answer) << c.capacity;
    EXPECT_EQ(size, c.sizeAfter) << c.capacity;
    if (c.answer < 0) {
      EXPECT_EQ(buffer[0], 'x') << c.capacity;
    }
    // The call above may have overwritten the size, so the capacity is put back before the lookup
    // by ID gets the same case; 256 is Smith, the user at index 1.
    size = c.capacity;
    EXPECT_EQ(OrbGetUserNameFromID(256, c.withBuffer ? buffer : nullptr, &size), c.answer);
  }
  char buffer[8];
  EXPECT_EQ(TrnGetUser(1, buffer, nullptr), kStatusNoOutput);
  EXPECT_EQ(OrbGetUserNameFromID(256, buffer, nullptr), kStatusNoOutput);
}

TEST_F(UserQueriesTest, ANameOrIdAddedByAnotherProgramIsFoundAfterTheLookupRefreshes) {
  WriteUserRecords(DataDir(), {{"Late", 4000}});
  char buffer[32];
  int16_t size = sizeof buffer;
  // Nothing has refreshed since the write, so the answer 4, the length of "Late", shows that the
  // lookup itself read the file again.
  EXPECT_EQ(OrbGetUserNameFromID(4000, buffer, &size), 4);
  EXPECT_STREQ(buffer, "Late");
  EXPECT_EQ(OrbGetUserNameFromID(4001, buffer, &size), kStatusNoSuchUserId);

  WriteUserRecords(DataDir(), {{"Later", 0}});
  EXPECT_EQ(TrnIsUserProfile("Later"), 0);
}

TEST_F(UserQueriesTest, IdFromName) {
  uint32_t id = 7;
  EXPECT_EQ(OrbGetUserIDFromName("Smith", &id), 0);
  EXPECT_EQ(id, 256u);
  // Every miss is "no user name", not "no such user".
  for (const char* name : {static_cast<const char*>(nullptr), "", "Nobody", "smith"}) {
    // Set back for each name, so that a miss which wrote to the output would show. "smith" is a
    // miss because case counts.
    id = 7;
    EXPECT_EQ(OrbGetUserIDFromName(name, &id), kStatusNoUserName) << (name ? name : "null");
    EXPECT_EQ(id, 7u);
  }
  EXPECT_EQ(OrbGetUserIDFromName("Smith", nullptr), kStatusNoOutput);
}

TEST_F(UserQueriesTest, ProfilesAreTheUsersUpToId255) {
  EXPECT_EQ(TrnIsUserProfile("Profile"), 1);
  EXPECT_EQ(TrnIsUserProfile("Smith"), 0);
  EXPECT_EQ(TrnIsUserProfile("SMITH"), kStatusNoSuchUser);
  EXPECT_EQ(TrnIsUserProfile(nullptr), kStatusNoUserName);
}

TEST_F(UserQueriesTest, TheUserDirectoryUnderRuleC) {
  const std::string expected = DataDir() + kSep + DirectoryNameOf("Smith");
  const int32_t length = static_cast<int32_t>(expected.size());
  char buffer[512];
  int32_t size = sizeof buffer;
  EXPECT_EQ(TrnGetUserDirectory("Smith", buffer, &size), length);
  EXPECT_EQ(std::string(buffer), expected);
  EXPECT_EQ(size, length);

  std::memset(buffer, 'x', sizeof buffer);
  size = length;
  EXPECT_EQ(TrnGetUserDirectory("Smith", buffer, &size), kStatusBufferTooSmall);
  // The size stays at the capacity passed in; rule A would have put the needed size there, length
  // + 1.
  EXPECT_EQ(size, length);
  EXPECT_EQ(buffer[0], 'x');
  size = length + 1;
  EXPECT_EQ(TrnGetUserDirectory("Smith", buffer, &size), length);

  // A missing buffer answers "no output" whatever the capacity.
  for (int32_t capacity : {0, length, length + 1}) {
    size = capacity;
    // Rule A judges in the other order: there a null buffer with too little capacity answers "too
    // small".
    EXPECT_EQ(TrnGetUserDirectory("Smith", nullptr, &size), kStatusNoOutput);
  }
  EXPECT_EQ(TrnGetUserDirectory("Smith", buffer, nullptr), kStatusNoOutput);
  size = sizeof buffer;
  EXPECT_EQ(TrnGetUserDirectory(nullptr, buffer, &size), kStatusNoUserName);
}

TEST_F(UserQueriesTest, AnUnknownUserHasNoDirectoryAndCausesNoRefresh) {
  char buffer[512];
  int32_t size = sizeof buffer;
  ASSERT_GT(TrnGetUserDirectory("Jones", buffer, &size), 0);
  // Another program adds a user; this query does not refresh, so it stays unknown, and the
  // selection left by the query before is not lent to it.
  WriteUsers(DataDir(), {"Late"});
  std::memset(buffer, 'x', sizeof buffer);
  size = sizeof buffer;
  EXPECT_EQ(TrnGetUserDirectory("Late", buffer, &size), kStatusNoSuchUser);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(size, static_cast<int32_t>(sizeof buffer));
  EXPECT_EQ(TrnGetUserDirectory("jones", buffer, &size), kStatusNoSuchUser);
  // The name-based lookups that do refresh find it.
  EXPECT_EQ(TrnIsUserProfile("Late"), 0);
  // This query finds Late without refreshing, in the list that TrnIsUserProfile has just loaded.
  size = sizeof buffer;
  EXPECT_GT(TrnGetUserDirectory("Late", buffer, &size), 0);
}

TEST_F(CoreTest, AFailedRefreshHoldsUntilARefreshSucceeds) {
  Attach();
  ASSERT_EQ(Core().RefreshStatus(), kStatusNoDataPath);
  WriteUserRecords(DataDir(), {{"Smith", 300}});
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
  // These answer the stored status and do not refresh themselves.
  char buffer[32];
  int16_t size = sizeof buffer;
  EXPECT_EQ(TrnGetUser(0, buffer, &size), kStatusNoDataPath);
  EXPECT_EQ(OrbGetUserNameFromID(300, buffer, &size), kStatusNoDataPath);
  // A name that is merely missing makes this function refresh, but a failed status is answered
  // before that.
  EXPECT_EQ(TrnIsUserProfile("Smith"), kStatusNoDataPath);
  // These refresh first.
  uint32_t id = 0;
  EXPECT_EQ(OrbGetUserIDFromName("Smith", &id), 0);
  EXPECT_EQ(id, 300u);
  // An empty path makes the next refresh fail. TrnGetUserCount runs it and stores the failure,
  // which TrnGetUser then answers although a user was loaded a moment ago.
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", ""), kRegOk);
  EXPECT_EQ(TrnGetUserCount(), kStatusNoDataPath);
  EXPECT_EQ(TrnGetUser(0, buffer, &size), kStatusNoDataPath);
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
  EXPECT_EQ(TrnGetUserCount(), 1);
  EXPECT_EQ(TrnGetUser(0, buffer, &size), 5);
}

// The directory query neither refreshes nor looks at the refresh's status: after a refresh
// without a data path it answers from the users the latest load left, built on the data path
// as now read (empty: the bare directory name, which the system takes as relative), and after
// one that found no users none is known.
TEST_F(CoreTest, TheUserDirectoryAfterAFailedRefresh) {
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
  WriteUserRecords(DataDir(), {{"Smith", 300, "SmithJ"}});
  Attach();
  ASSERT_EQ(Core().RefreshStatus(), 0);
  ASSERT_EQ(SuiteRegDelete("Core", "Path"), kRegOk);
  ASSERT_EQ(TrnGetUserCount(), kStatusNoDataPath);
  char buffer[512];
  int32_t size = sizeof buffer;
  EXPECT_EQ(TrnGetUserDirectory("Smith", buffer, &size), 6);
  EXPECT_EQ(std::string(buffer), "SmithJ");

  ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
  ASSERT_TRUE(fs::remove(fs::u8path(UsersFile())));
  ASSERT_EQ(TrnGetUserCount(), kStatusNoUsers);
  size = sizeof buffer;
  EXPECT_EQ(TrnGetUserDirectory("Smith", buffer, &size), kStatusNoSuchUser);
  EXPECT_EQ(TrnGetUserDirectory(nullptr, buffer, &size), kStatusNoUserName);
}

// Which check answers first: the ID query refreshes before it looks at its arguments, so a
// failed refresh answers even for a missing or empty name or a missing output; the profile query
// answers the kept status before its name check.
TEST_F(CoreTest, TheOrderOfTheChecksOfTheIdAndProfileQueries) {
  Attach();
  ASSERT_EQ(Core().RefreshStatus(), kStatusNoDataPath);
  uint32_t id = 7;
  EXPECT_EQ(OrbGetUserIDFromName(nullptr, &id), kStatusNoDataPath);
  EXPECT_EQ(OrbGetUserIDFromName("", &id), kStatusNoDataPath);
  EXPECT_EQ(OrbGetUserIDFromName("Smith", nullptr), kStatusNoDataPath);
  EXPECT_EQ(TrnIsUserProfile(nullptr), kStatusNoDataPath);
  EXPECT_EQ(id, 7u);

  WriteUserRecords(DataDir(), {{"Smith", 300}});
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
  EXPECT_EQ(OrbGetUserIDFromName(nullptr, &id), kStatusNoUserName);
  EXPECT_EQ(OrbGetUserIDFromName("", &id), kStatusNoUserName);
  EXPECT_EQ(OrbGetUserIDFromName("Nobody", &id), kStatusNoUserName);
  EXPECT_EQ(id, 7u);
  EXPECT_EQ(TrnIsUserProfile(nullptr), kStatusNoUserName);
  EXPECT_EQ(TrnIsUserProfile("Smith"), 0);
}

}  // namespace
