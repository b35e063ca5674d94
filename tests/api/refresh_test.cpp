// The refresh that keeps the users it read while users.dat is provably the file it read them
// from, and reads the file again after any change another program makes to it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "api/core_fixture.h"
#include "platform/fault.h"

namespace fs = std::filesystem;

namespace {

using porter_test::CoreTest;
using porter_test::kSep;

constexpr uint16_t kMark = 0xBEEF;

class RefreshTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
    ReplaceUsers(DataDir(), {"Smith", "Jones"});
  }
  void TearDown() override { CoreTest::TearDown(); }

  // Marks Smith's record in memory with a value no file holds: a refresh that reads the file
  // again drops the mark, one that keeps the list keeps it.
  void Mark() {
    CUser* user = nullptr;
    ASSERT_EQ(Core().Users().FindUserByName(CStr("Smith"), &user), 0);
    user->auxWord = kMark;
  }
  bool Marked() {
    CUser* user = nullptr;
    return Core().Users().FindUserByName(CStr("Smith"), &user) == 0 && user->auxWord == kMark;
  }
  bool Holds(const char* name) {
    CUser* user = nullptr;
    return Core().Users().FindUserByName(CStr(name), &user) == 0;
  }

  // A new users.dat in dir with just these users, as another program writes it.
  static void ReplaceUsers(const std::string& dir, std::initializer_list<const char*> names) {
    fs::remove(fs::u8path(dir + kSep + "users.dat"));
    WriteUsers(dir, names);
  }

  // The bytes of a users.dat with these users.
  std::string UsersFileBytes(std::initializer_list<const char*> names) {
    const std::string dir = DataDir() + kSep + "elsewhere";
    fs::remove_all(fs::u8path(dir));
    fs::create_directory(fs::u8path(dir));
    ReplaceUsers(dir, names);
    std::string bytes = porter_test::ReadFileBytes(dir + kSep + "users.dat");
    fs::remove_all(fs::u8path(dir));
    return bytes;
  }
  // Writes bytes into users.dat itself, the file staying the one it was (same identity).
  void RewriteInPlace(const std::string& bytes) {
    std::fstream f(fs::u8path(UsersFile()), std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.is_open());
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good());
  }
};

TEST_F(RefreshTest, AnUnchangedFileKeepsTheUsers) {
  Attach();
  ASSERT_EQ(Core().RefreshStatus(), 0);
  Mark();
  EXPECT_EQ(TrnGetUserCount(), 2);
  EXPECT_TRUE(Marked());
  // A lookup's miss refreshes too, and keeps them as well.
  EXPECT_EQ(Core().FindUserWithRetry("Lee", nullptr), kStatusNoSuchUser);
  EXPECT_EQ(TrnIsInstallMaskSet("Smith", 1), 0);
  EXPECT_TRUE(Marked());
}

// A file read in the same moment it was written may change again within its clock's tick and
// keep its size and times: such a read is never trusted, and the change is seen.
TEST_F(RefreshTest, AChangeOfTheSameSizeWithinTheSameSecondIsSeen) {
  Attach();
  ASSERT_TRUE(Holds("Smith"));
  Mark();
  const auto written = fs::last_write_time(fs::u8path(UsersFile()));
  const std::string before = porter_test::ReadFileBytes(UsersFile());
  const std::string after = UsersFileBytes({"Smyth", "Jones"});
  ASSERT_EQ(after.size(), before.size());
  RewriteInPlace(after);
  fs::last_write_time(fs::u8path(UsersFile()), written);
  EXPECT_EQ(Core().RefreshState(), 0);
  EXPECT_TRUE(Holds("Smyth"));
  EXPECT_FALSE(Holds("Smith"));
}

// A file whose times moved too recently to vouch for it, but which still holds the bytes the
// users were read from (touched, or saved again with the same users), keeps them; a change of
// its bytes in the same moment is still seen.
TEST_F(RefreshTest, AFileTouchedButHoldingTheSameBytesKeepsTheUsers) {
  Attach();
  ASSERT_TRUE(Holds("Smith"));
  Mark();
  const std::string bytes = porter_test::ReadFileBytes(UsersFile());
  fs::last_write_time(fs::u8path(UsersFile()), fs::file_time_type::clock::now());
  EXPECT_EQ(Core().RefreshState(), 0);
  EXPECT_TRUE(Marked());
  fs::remove(fs::u8path(UsersFile()));
  ASSERT_TRUE(porter_test::WriteFileBytes(UsersFile(), bytes));
  EXPECT_EQ(Core().RefreshState(), 0);
  EXPECT_TRUE(Marked());
  RewriteInPlace(UsersFileBytes({"Smyth", "Jones"}));
  EXPECT_EQ(Core().RefreshState(), 0);
  EXPECT_FALSE(Marked());
  EXPECT_TRUE(Holds("Smyth"));
}

// Whatever another program does to users.dat, or to the data path, the next refresh reads what
// is there now, whatever its times say.
TEST_F(RefreshTest, EveryChangeOfTheFileOrThePathIsSeen) {
  struct Change {
    const char* name;
    std::function<void()> make;
    int32_t count;        // what TrnGetUserCount answers afterwards
    const char* present;  // a user the refresh must have read, or null
  };
  const Change changes[] = {
      {"replaced by a file of the same size",
       [&] {
         ReplaceUsers(DataDir(), {"Smyth", "Jones"});
       },
       2, "Smyth"},
      {"rewritten in place with another size",
       [&] {
         const std::string bytes = UsersFileBytes({"Smith", "Jones", "Lee"});
         std::ofstream f(fs::u8path(UsersFile()), std::ios::binary | std::ios::trunc);
         f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
       },
       3, "Lee"},
      {"rewritten in place with the same size and time",
       [&] {
         const auto written = fs::last_write_time(fs::u8path(UsersFile()));
         RewriteInPlace(UsersFileBytes({"Smyth", "Jones"}));
         fs::last_write_time(fs::u8path(UsersFile()), written);
       },
       2, "Smyth"},
      {"deleted", [&] { fs::remove(fs::u8path(UsersFile())); }, kStatusNoUsers, nullptr},
      {"another data path",
       [&] {
         const std::string other = DataDir() + kSep + "other";
         fs::create_directory(fs::u8path(other));
         ReplaceUsers(other, {"Lee"});
         ASSERT_EQ(SuiteRegWriteString("Core", "Path", other.c_str()), kRegOk);
       },
       1, "Lee"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
    ReplaceUsers(DataDir(), {"Smith", "Jones"});
    Attach();
    ASSERT_EQ(TrnGetUserCount(), 2);
    Mark();
    ASSERT_EQ(TrnGetUserCount(), 2);
    ASSERT_TRUE(Marked());
    c.make();
    EXPECT_EQ(TrnGetUserCount(), c.count);
    EXPECT_FALSE(Marked());
    if (c.present) {
      EXPECT_TRUE(Holds(c.present));
    }
    ProcessDetach();
  }
}

// A read that memory cut short is never kept: the next refresh reads the file whole, at each
// allocation the read makes.
TEST_F(RefreshTest, AReadShortOfMemoryIsReadAgain) {
  Attach();
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    // Another file each time, so that the refresh reads it.
    ReplaceUsers(DataDir(), {"Smith", "Jones", "Lee"});
    plat::fault::FailAllocationAt(n);
    Core().RefreshState();
    const bool reached = plat::fault::AllocationCount() >= n;
    plat::fault::FailAllocationAt(0);
    EXPECT_EQ(TrnGetUserCount(), 3);
    if (!reached) break;
  }
}

// The first user made in memory is read back from the file saved for it before the list is
// kept.
TEST_F(RefreshTest, TheFirstUserIsReadBackBeforeTheListIsKept) {
  fs::remove(fs::u8path(UsersFile()));
  ASSERT_EQ(SuiteRegWriteString("Setup", "NewUser", "Smith"), kRegOk);
  Attach();
  ASSERT_EQ(Core().RefreshStatus(), 0);
  Mark();
  EXPECT_EQ(TrnGetUserCount(), 1);
  EXPECT_FALSE(Marked());
  Mark();
  EXPECT_EQ(TrnGetUserCount(), 1);
  EXPECT_TRUE(Marked());
}

}  // namespace
