// The user manager: directory names and their numbering, new IDs, the walk and its shared
// cursor, the lookups, loading from a directory and adding users with their directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fault.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/tick.h"
#include "support/test_env.h"
#include "users/CUserManager.h"
#include "users_fixtures.h"

namespace {

using namespace users_test;
using porter_test::ReadFileBytes;
using porter_test::WriteFileBytes;

CUser* MakeUser(uint32_t id, const char* name, const char* dir) {
  CUser* u = plat::New<CUser>();
  u->userId = id;
  u->userName = name;
  u->directoryName = dir;
  return u;
}

class UserManager : public porter_test::PorterTest {
 protected:
  std::string Dir() const { return DataDir() + plat::kPathSeparator; }
  bool IsDirectory(const std::string& name) const {
    uint32_t a = plat::FileGetAttributes((Dir() + name).c_str());
    return a != plat::kAttrInvalid && (a & plat::kAttrDirectory);
  }
  // A manager whose data directory is this test's (there is no users.dat yet).
  void Start(CUserManager& m) { EXPECT_EQ(m.LoadUsers(CStr(Dir().c_str())), kUserFileError); }
  std::string DirectoryName(CUserManager& m, const char* userName) {
    CStr out("untouched");
    EXPECT_EQ(m.MakeDirectoryName(out, CStr(userName)), 0);
    return out.Text();
  }
};

TEST_F(UserManager, DirectoryNamesFromUserNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"John Smith", "SmithJ"},
      {"Mary Ann Smith", "Ann"},
      {"John van der Berg", "van"},
      {"Rosalind", "Rosali"},
      {"Smith, John", "Smith"},
      {"J. Smith", "J"},
      {"*Bob", "0"},
      {"", "0"},
      {"a b", "ba"},
      {"Li", "Li"},
      {"x  y", "0"},
      {"[Admin] Bob", "0"},
      {"Ed Alexander-Smith", "AlexanE"},
  };
  CUserManager m;
  for (const auto& c : cases) EXPECT_EQ(DirectoryName(m, c.first), c.second) << c.first;
}

TEST_F(UserManager, UniquenessIgnoresCaseAndBuildsOnTheLastCandidate) {
  struct Case {
    const char* userName;
    std::vector<const char*> sequence;
  };
  const Case cases[] = {
      {"John Smith",
       {"SmithJ", "SmithJ0", "SmithJ01", "SmithJ02", "SmithJ03", "SmithJ04", "SmithJ05", "SmithJ06",
        "SmithJ07", "SmithJ08", "SmithJ09", "SmithJ10", "SmithJ11"}},
      {"Li",
       {"Li", "Li0", "Li01", "Li012", "Li0123", "Li01234", "Li012345", "Li012346", "Li012347",
        "Li012348", "Li012349", "Li012310", "Li012311"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userName);
    CUserManager m;
    Start(m);
    uint32_t id = 1000;
    for (const char* expected : c.sequence) {
      std::string name = DirectoryName(m, c.userName);
      EXPECT_EQ(name, expected);
      // Taken in upper case: the comparison ignores it.
      CStr upper(name.c_str());
      upper.ToUpper();
      ASSERT_EQ(m.AddUser(MakeUser(++id, c.userName, upper.Text())), 0);
    }
  }
}

TEST_F(UserManager, AddingThreeJohnSmithsMakesThreeDirectories) {
  CUserManager m;
  Start(m);
  const char* expected[] = {"SmithJ", "SmithJ0", "SmithJ01"};
  for (const char* dir : expected) {
    CUser* u = MakeUser(0, "John Smith", "");
    ASSERT_EQ(m.AddUser(u), 0);
    EXPECT_STREQ(u->directoryName.Text(), dir);
    EXPECT_GT(u->userId, 255u);
    EXPECT_TRUE(IsDirectory(dir)) << dir;
  }
  EXPECT_EQ(m.GetUserCount(), 3);
}

TEST_F(UserManager, AddUserKeepsWhatTheUserHasAndUsesExistingDirectories) {
  CUserManager m;
  Start(m);
  ASSERT_EQ(m.AddUser(MakeUser(77, "Pro File", "Elsewhere")), 0);
  EXPECT_FALSE(IsDirectory("Elsewhere"));

  // An existing directory is used whatever further attributes it carries.
  ASSERT_TRUE(plat::DirCreate((Dir() + "SmithJ").c_str()));
  ASSERT_TRUE(
      plat::FileSetAttributes((Dir() + "SmithJ").c_str(), plat::kAttrReadOnly | plat::kAttrHidden));
  CUser* u = MakeUser(0, "John Smith", "");
  EXPECT_EQ(m.AddUser(u), 0);
  EXPECT_STREQ(u->directoryName.Text(), "SmithJ");
  plat::FileSetAttributes((Dir() + "SmithJ").c_str(), plat::kAttrNormal);

  // A file in the way, whatever its letter case, is passed by as a taken name.
  ASSERT_TRUE(WriteFileBytes(Dir() + "ROSALI", "file"));
  CUser* rosalind = MakeUser(0, "Rosalind", "");
  EXPECT_EQ(m.AddUser(rosalind), 0);
  EXPECT_STREQ(rosalind->directoryName.Text(), "Rosali0");
  EXPECT_TRUE(IsDirectory("Rosali0"));
  EXPECT_EQ(ReadFileBytes(Dir() + "ROSALI"), "file");
  EXPECT_EQ(m.GetUserCount(), 3);

  EXPECT_EQ(m.AddUser(nullptr), kUserRefused);
  CUser* first = nullptr;
  ASSERT_EQ(m.GetFirstUser(&first), 0);
  EXPECT_EQ(m.AddUser(first), kUserRefused);
  EXPECT_EQ(m.GetUserCount(), 3);
}

TEST_F(UserManager, ADirectoryThatCannotBeMadeLeavesTheUserTheCallers) {
  // Below a file no directory can be made.
  ASSERT_TRUE(WriteFileBytes(Dir() + "file", "file"));
  CUserManager m;
  EXPECT_EQ(m.LoadUsers(CStr((Dir() + "file" + plat::kPathSeparator).c_str())), kUserFileError);
  CUser* u = MakeUser(0, "Rosalind", "");
  EXPECT_EQ(m.AddUser(u), kUserNoDirectory);
  EXPECT_STREQ(u->directoryName.Text(), "Rosali");
  EXPECT_GT(u->userId, 255u);
  EXPECT_EQ(m.GetUserCount(), 0);
  plat::Delete(u);
}

// Windows makes no directory under a device name, so on both builds such a name counts as
// taken and the numbering goes on.
TEST_F(UserManager, DeviceNamesAreTakenInAnyLetterCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"Con", "Con0"},
      {"con.Smith", "con0"},
      {"PRN", "PRN0"},
      {"aux", "aux0"},
      {"nUL", "nUL0"},
      {"N Co", "CoN0"},
      {"Com1", "Com10"},
      {"cOm9", "cOm90"},
      {"LPT1", "LPT10"},
      {"lpt9", "lpt90"},
      {"CONIN$", "CONIN$0"},
      {"$ conout", "conout$0"},
      // Near misses are names like any other.
      {"CONOUT$", "CONOUT"},
      {"Com0", "Com0"},
      {"Lpt", "Lpt"},
      {"Conan", "Conan"},
      {"Com12", "Com12"},
      {"Co", "Co"},
      {"John Con", "ConJ"},
  };
  CUserManager m;
  Start(m);
  for (const auto& c : cases) EXPECT_EQ(DirectoryName(m, c.first), c.second) << c.first;
  // The directories are made, and a user holding one moves the numbering on.
  const std::pair<const char*, const char*> made[] = {
      {"Aux", "Aux0"}, {"Aux", "Aux01"}, {"CONIN$", "CONIN$0"}};
  for (const auto& c : made) {
    CUser* u = MakeUser(0, c.first, "");
    ASSERT_EQ(m.AddUser(u), 0) << c.first;
    EXPECT_STREQ(u->directoryName.Text(), c.second);
    EXPECT_TRUE(IsDirectory(c.second)) << c.second;
  }
}

// Another program may have written a directory name with dots or spaces at its end, which the
// system drops: "Bob." and "bob " are the directory Bob, and a new user Bob must not share it.
TEST_F(UserManager, ADirectoryNameEndingInDotsOrSpacesIsTakenWithoutThem) {
  CUserManager m;
  Start(m);
  ASSERT_EQ(m.AddUser(MakeUser(300, "Robert", "Bob.")), 0);
  ASSERT_EQ(m.AddUser(MakeUser(301, "Anne", "ann . ")), 0);
  EXPECT_EQ(DirectoryName(m, "Bob"), "Bob0");
  EXPECT_EQ(DirectoryName(m, "BOB"), "BOB0");
  EXPECT_EQ(DirectoryName(m, "Ann"), "Ann0");
  // Only the end goes: "Carl.x" is a directory of its own.
  ASSERT_EQ(m.AddUser(MakeUser(302, "Charles", "Carl.x")), 0);
  EXPECT_EQ(DirectoryName(m, "Carl"), "Carl");
}

TEST_F(UserManager, OutOfMemoryNeverGivesAnotherDirectoryName) {
  CUserManager m;
  Start(m);
  ASSERT_EQ(m.AddUser(MakeUser(300, "x", "SmithJ")), 0);
  const CStr name("John Smith");
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    CStr out("untouched");
    plat::fault::FailAllocationAt(n);
    int status = m.MakeDirectoryName(out, name);
    bool reached = plat::fault::AllocationCount() >= n;
    plat::fault::FailAllocationAt(0);
    if (status == 0) {
      EXPECT_STREQ(out.Text(), "SmithJ0");
    } else {
      EXPECT_EQ(status, kUserRefused);
      EXPECT_STREQ(out.Text(), "untouched");
    }
    if (!reached) break;
  }
}

TEST_F(UserManager, NewIdsComeFromTheTickSeededGeneratorAndAreFree) {
  auto draw = [](uint32_t tick) { return ((tick * 214013u + 2531011u) >> 16) & 0x7FFF; };
  CUserManager m;
  Start(m);
  struct Case {
    uint32_t tick;
    std::vector<uint32_t> taken;
  } cases[] = {
      {1000, {}},
      {1000, {draw(1000)}},
      {1000, {draw(1000), draw(1000) + 1}},
      {7, {}},
      {123456789, {draw(123456789) + 1}},
  };
  for (const Case& c : cases) {
    m.RemoveAllUsers();
    for (uint32_t id : c.taken) ASSERT_EQ(m.AddUser(MakeUser(id, "", "d")), 0);
    plat::fault::FreezeTickCount(c.tick);
    uint32_t got = m.NewUserId();
    plat::fault::ThawTickCount();
    // The first number drawn, stepped past profiles (up to 255) and the IDs already taken.
    uint32_t expected = draw(c.tick);
    auto taken = [&](uint32_t id) {
      return std::find(c.taken.begin(), c.taken.end(), id) != c.taken.end();
    };
    while (expected <= 255 || taken(expected)) ++expected;
    EXPECT_EQ(got, expected) << "tick " << c.tick;
  }
  // A draw below 256 steps up to the first ordinary ID that is free.
  uint32_t low = 0;
  while (draw(low) > 255) ++low;
  m.RemoveAllUsers();
  ASSERT_EQ(m.AddUser(MakeUser(256, "", "d")), 0);
  plat::fault::FreezeTickCount(low);
  EXPECT_EQ(m.NewUserId(), 257u);
  plat::fault::ThawTickCount();
}

TEST_F(UserManager, TheWalkAndItsSharedCursor) {
  CUserManager m;
  CUser* out = reinterpret_cast<CUser*>(&m);  // a value the walk must leave alone
  EXPECT_EQ(m.GetNextUser(&out), kUserNotFound);
  EXPECT_EQ(out, reinterpret_cast<CUser*>(&m));
  EXPECT_EQ(m.GetFirstUser(&out), kUserNoUsers);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(m.FindUserById(1, &out), kUserNoUsers);
  EXPECT_EQ(m.FindUserByName(CStr("x"), &out), kUserNotFound);

  ASSERT_TRUE(WriteFileBytes(Dir() + "users.dat", TwoUserFile()));
  ASSERT_EQ(m.LoadUsers(CStr(Dir().c_str())), 0);
  ASSERT_EQ(m.GetFirstUser(&out), 0);
  EXPECT_EQ(out->userId, 1234u);
  // A lookup between two steps moves the cursor the caller walks with.
  CUser* found = nullptr;
  ASSERT_EQ(m.FindUserById(5678, &found), 0);
  EXPECT_EQ(m.GetNextUser(&out), kUserNotFound);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(m.GetFirstUser(nullptr), 0);
  EXPECT_EQ(m.GetNextUser(nullptr), 0);
  EXPECT_EQ(m.Cursor(), 1);
}

TEST_F(UserManager, LookupsByIdAndByExactName) {
  CUserManager m;
  ASSERT_TRUE(WriteFileBytes(Dir() + "users.dat", TwoUserFile()));
  ASSERT_EQ(m.LoadUsers(CStr(Dir().c_str())), 0);
  CUser* u = nullptr;
  EXPECT_EQ(m.FindUserById(5678, &u), 0);
  EXPECT_STREQ(u->userName.Text(), "Mary Ann");
  EXPECT_EQ(m.FindUserById(42, &u), kUserNotFound);
  EXPECT_EQ(u, nullptr);
  EXPECT_EQ(m.FindUserById(1234, nullptr), 0);
  EXPECT_EQ(m.FindUserByName(CStr("John Smith"), &u), 0);
  EXPECT_EQ(u->userId, 1234u);
  EXPECT_EQ(m.FindUserByName(CStr("john smith"), &u), kUserNotFound);
  EXPECT_EQ(u, nullptr);
  EXPECT_EQ(m.FindUserByName(CStr("John"), nullptr), kUserNotFound);
}

// However often a name is looked up (after a few lookups a table of names answers), the answer
// and the cursor it leaves are the walk's: the first user of that exact name, or none with the
// cursor past the last. A change of the list, or no memory for the table, changes nothing.
TEST_F(UserManager, NameLookupsAnswerAsTheWalkHoweverOftenTheyAreMade) {
  CUserManager m;
  Start(m);
  const char* const names[] = {"Smith", "Jones", "Smith", "smith", "Lee", "\x83\x41", "\x83\x61"};
  uint32_t id = 300;
  for (const char* name : names) {
    ASSERT_EQ(m.AddUser(MakeUser(id, name, ("d" + std::to_string(id)).c_str())), 0);
    ++id;
  }
  const struct {
    const char* name;
    uint32_t id;  // 0: not found
    int cursor;
  } cases[] = {
      {"Smith", 300, 0}, {"smith", 303, 3},   {"Jones", 301, 1},    {"Lee", 304, 4},
      {"Lee ", 0, 7},    {"", 0, 7},          {"\x83\x61", 306, 6}, {"\x83\x41", 305, 5},
      {"Nobody", 0, 7},  {"Smith\x83", 0, 7},
  };
  int lookups = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const CStr wanted(c.name);
      CUser* found = reinterpret_cast<CUser*>(&m);
      // The first lookup that would make the table finds no memory for it.
      if (++lookups == 3) plat::fault::FailAllocationAt(1);
      const int status = m.FindUserByName(wanted, &found);
      plat::fault::FailAllocationAt(0);
      if (c.id == 0) {
        EXPECT_EQ(status, kUserNotFound);
        EXPECT_EQ(found, nullptr);
      } else {
        ASSERT_EQ(status, 0);
        EXPECT_EQ(found->userId, c.id);
      }
      EXPECT_EQ(m.Cursor(), c.cursor);
    }
  }
  // A user added later is found, behind the first of its name.
  ASSERT_EQ(m.AddUser(MakeUser(400, "Nobody", "d400")), 0);
  ASSERT_EQ(m.AddUser(MakeUser(401, "Lee", "d401")), 0);
  CUser* found = nullptr;
  EXPECT_EQ(m.FindUserByName(CStr("Nobody"), &found), 0);
  EXPECT_EQ(found->userId, 400u);
  EXPECT_EQ(m.FindUserByName(CStr("Lee"), &found), 0);
  EXPECT_EQ(found->userId, 304u);
  EXPECT_EQ(m.FindUserByName(CStr("Nobody"), &found), 0);
  EXPECT_EQ(m.Cursor(), 7);
  m.RemoveAllUsers();
  EXPECT_EQ(m.FindUserByName(CStr("Smith"), &found), kUserNotFound);
}

TEST_F(UserManager, LoadingFromADirectoryWithoutUsersDatLeavesNoUsers) {
  CUserManager m;
  ASSERT_TRUE(WriteFileBytes(Dir() + "users.dat", TwoUserFile()));
  // Without its trailing separator the directory is joined with one.
  ASSERT_EQ(m.LoadUsers(CStr(DataDir().c_str())), 0);
  EXPECT_EQ(m.GetUserCount(), 2);
  ASSERT_EQ(m.LoadUsers(m.DataPath()), 0);  // the directory it already holds
  EXPECT_EQ(m.GetUserCount(), 2);
  std::string empty = Dir() + "empty";
  ASSERT_TRUE(plat::DirCreate(empty.c_str()));
  EXPECT_EQ(m.LoadUsers(CStr(empty.c_str())), kUserFileError);
  EXPECT_EQ(m.GetUserCount(), 0);
  EXPECT_STREQ(m.DataPath().Text(), empty.c_str());
}

TEST_F(UserManager, DoubleByteNamesAreCutAndComparedByCharacter) {
  porter_test::CodePage932 cp;
  if (!cp.Active()) GTEST_SKIP() << "needs code page 932";
  const std::pair<const char*, const char*> cases[] = {
      // The trail byte 0x5C of ソ is no backslash, and 表 (0x95 0x5C) is no illegal character.
      {"\x83\x5C\x83\x74\x83\x67", "\x83\x5C\x83\x74\x83\x67"},
      {"\x95\x5C\x8E\xA6", "\x95\x5C\x8E\xA6"},
      // 山田 太郎: the initial 山 is double-byte, so none is appended.
      {"\x8E\x52\x93\x63 \x91\xBE\x98\x59", "\x91\xBE\x98\x59"},
      // Six bytes would split the third ソ: it is left out whole.
      {"X A\x83\x5C\x83\x5C\x83\x5C", "A\x83\x5C\x83\x5CX"},
      // Full-width Ａ and ａ are one letter when case is ignored.
      {"\x82\x60", "\x82\x60"},
  };
  CUserManager m;
  Start(m);
  for (const auto& c : cases) {
    EXPECT_EQ(DirectoryName(m, c.first), c.second);
  }
  ASSERT_EQ(m.AddUser(MakeUser(300, "x", "\x82\x81")), 0);
  EXPECT_EQ(DirectoryName(m, "\x82\x60"),
            "\x82\x60"
            "0");

  CUser* u = MakeUser(0, "\x8E\x52\x93\x63 \x91\xBE\x98\x59", "");
  ASSERT_EQ(m.AddUser(u), 0);
  EXPECT_TRUE(IsDirectory("\x91\xBE\x98\x59"));
  CUser* found = nullptr;
  EXPECT_EQ(m.FindUserByName(CStr("\x8E\x52\x93\x63 \x91\xBE\x98\x59"), &found), 0);
  EXPECT_EQ(found, u);
}

}  // namespace
