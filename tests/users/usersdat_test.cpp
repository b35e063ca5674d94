// users.dat byte for byte: the fixture files read and written again unchanged, the encodings of
// the records, damaged and truncated files, and saves that fail half way or run out of memory.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/CDiskFile.h"
#include "foundation/CObjArchive.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "support/test_env.h"
#include "users/CUserManager.h"
#include "users_fixtures.h"

namespace {

using namespace users_test;
using porter_test::ReadFileBytes;
using porter_test::WriteFileBytes;

// Everything a user record holds, as one line.
std::string Describe(CUser* u) {
  std::string s = std::to_string(u->userId) + "|" + u->userName.Text() + "|" +
                  u->directoryName.Text() + "|" + std::to_string(u->auxWord) + "|" +
                  std::to_string(u->auxDataLength) + "|";
  for (uint8_t b : u->auxData) s += std::to_string(b) + ",";
  for (CSyncPrefList* list : {&u->syncPreferences2, &u->syncPreferences1}) {
    s += "|";
    int index = 0;
    for (CBaseObject* e = list->First(&index); e; e = list->Next(&index)) {
      auto* p = static_cast<CUserSyncPreference*>(e);
      s += std::to_string(p->valueA) + ":" + std::to_string(p->valueB) + ";";
    }
  }
  return s;
}

std::vector<std::string> Describe(CUserManager& m) {
  std::vector<std::string> out;
  CUser* u = nullptr;
  for (int st = m.GetFirstUser(&u); st == 0; st = m.GetNextUser(&u)) out.push_back(Describe(u));
  return out;
}

CUser* MakeUser(uint32_t id, const char* name, const char* dir) {
  CUser* u = plat::New<CUser>();
  u->userId = id;
  u->userName = name;
  u->directoryName = dir;
  return u;
}

CUserSyncPreference* MakePref(uint32_t a, uint32_t b) {
  auto* p = plat::New<CUserSyncPreference>();
  p->valueA = a;
  p->valueB = b;
  return p;
}

class UsersDat : public porter_test::PorterTest {
 protected:
  void TearDown() override {
    plat::fault::FailAllocationAt(0);
    plat::fault::FailWriteAt(0);
    PorterTest::TearDown();
  }
  // The data directory as the core hands it over: with its trailing separator.
  std::string Dir() const { return DataDir() + plat::kPathSeparator; }
  std::string UsersPath() const { return Dir() + "users.dat"; }
  std::string TempPath() const { return Dir() + "users.dat.tmp"; }
  // Every temporary file of a save there: each one's name carries a tag after users.dat.tmp.
  std::vector<std::string> TempFiles() const {
    return porter_test::NamesStartingWith(DataDir(), "users.dat.tmp");
  }

  int Load(CUserManager& m, const Bytes& file) {
    EXPECT_TRUE(WriteFileBytes(UsersPath(), file));
    return m.LoadUsers(CStr(Dir().c_str()));
  }
  Bytes Saved(CUserManager& m) {
    EXPECT_EQ(m.SaveUsers(), 0);
    return ReadFileBytes(UsersPath());
  }
  // Loads `file`, saves it, and answers what the save wrote.
  Bytes RoundTrip(const Bytes& file) {
    CUserManager m;
    EXPECT_EQ(Load(m, file), 0);
    return Saved(m);
  }
};

TEST_F(UsersDat, OneUserIsFortyFiveBytes) {
  CUserManager m;
  m.LoadUsers(CStr(Dir().c_str()));  // no file yet: sets the directory
  ASSERT_EQ(m.AddUser(MakeUser(1234, "John Smith", "SmithJ")), 0);
  Bytes written = Saved(m);
  EXPECT_EQ(written.size(), 45u);
  EXPECT_EQ(written, OneUserFile());

  CUserManager back;
  ASSERT_EQ(Load(back, OneUserFile()), 0);
  ASSERT_EQ(back.GetUserCount(), 1);
  CUser* u = nullptr;
  ASSERT_EQ(back.GetFirstUser(&u), 0);
  EXPECT_EQ(u->userId, 1234u);
  EXPECT_STREQ(u->userName.Text(), "John Smith");
  EXPECT_STREQ(u->directoryName.Text(), "SmithJ");
  EXPECT_EQ(Saved(back), OneUserFile());
}

TEST_F(UsersDat, TwoUsersReferenceTheirClassesAndTheSecondListComesFirst) {
  CUserManager m;
  ASSERT_EQ(Load(m, TwoUserFile()), 0);
  ASSERT_EQ(m.GetUserCount(), 2);
  CUser* mary = nullptr;
  ASSERT_EQ(m.FindUserById(5678, &mary), 0);
  EXPECT_STREQ(mary->userName.Text(), "Mary Ann");
  EXPECT_EQ(mary->syncPreferences1.GetCount(), 0);
  ASSERT_EQ(mary->syncPreferences2.GetCount(), 1);
  EXPECT_EQ(mary->syncPreferences2.PreferenceAt(0)->valueA, 0x33u);
  EXPECT_EQ(mary->syncPreferences2.PreferenceAt(0)->valueB, 0x44u);
  EXPECT_EQ(Saved(m), TwoUserFile());

  // The same records made in memory give the same file.
  CUserManager made;
  made.LoadUsers(CStr((Dir() + "elsewhere" + plat::kPathSeparator).c_str()));
  made.LoadUsers(CStr(Dir().c_str()));
  std::filesystem::remove(std::filesystem::u8path(UsersPath()));
  made.LoadUsers(CStr(Dir().c_str()));
  CUser* john = MakeUser(1234, "John Smith", "SmithJ");
  john->syncPreferences2.Add(MakePref(0x11, 0x22));
  CUser* ann = MakeUser(5678, "Mary Ann", "Ann");
  ann->syncPreferences2.Add(MakePref(0x33, 0x44));
  ASSERT_EQ(made.AddUser(john), 0);
  ASSERT_EQ(made.AddUser(ann), 0);
  EXPECT_EQ(Saved(made), TwoUserFile());
}

TEST_F(UsersDat, EmptyFileReadsAsNoUsersAndNoUsersWriteTwoBytes) {
  CUserManager m;
  ASSERT_EQ(Load(m, TwoUserFile()), 0);
  ASSERT_EQ(Load(m, Bytes()), 0);
  EXPECT_EQ(m.GetUserCount(), 0);
  EXPECT_EQ(Saved(m), B({0, 0}));
  EXPECT_EQ(RoundTrip(B({0x01})), B({0, 0}));  // ends before the count
}

// A user with the given aux length and bytes, then the second user of the fixture.
Bytes AuxFile(int32_t length, const Bytes& aux) {
  return Word(2) + kUserTag + DWord(1) + Str("A") + Str("A") + Word(0x0BEE) + DWord(length) + aux +
         Word(1) + kPrefTag + DWord(7) + DWord(8) + Word(0) + B({0x01, 0x80}) + DWord(2) +
         Str("B") + Str("B") + Word(0) + DWord(0) + Word(0) + Word(0);
}

TEST_F(UsersDat, AuxBytes) {
  Bytes block32;
  for (int i = 0; i < 32; ++i) block32.push_back(static_cast<char>(0xA0 + i));
  Bytes block40 = block32 + "12345678";
  struct Case {
    const char* what;
    Bytes file;
    int32_t length;  // as loaded
    Bytes saved;
  };
  const Case cases[] = {
      {"none", AuxFile(0, ""), 0, AuxFile(0, "")},
      {"five", AuxFile(5, "abcde"), 5, AuxFile(5, "abcde")},
      {"the whole block", AuxFile(32, block32), 32, AuxFile(32, block32)},
      // Damaged: the block keeps its first 32 bytes and the rest is read past.
      {"forty", AuxFile(40, block40), 32, AuxFile(32, block32)},
      {"huge", AuxFile(0x7FFFFFFF, block40), 32, Bytes()},
      // Negative: no bytes, and the length goes back as it came.
      {"negative", AuxFile(-5, ""), -5, AuxFile(-5, "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CUserManager m;
    ASSERT_EQ(Load(m, c.file), 0);
    ASSERT_EQ(m.GetUserCount(), 2);
    CUser* u = nullptr;
    m.GetFirstUser(&u);
    EXPECT_EQ(u->auxDataLength, c.length);
    EXPECT_EQ(u->auxWord, 0x0BEE);
    if (c.saved.empty()) {
      // The huge length swallowed the rest of the file: the second user is a new one.
      m.GetNextUser(&u);
      EXPECT_EQ(u->userId, 0u);
      continue;
    }
    ASSERT_EQ(u->syncPreferences2.GetCount(), 1);
    EXPECT_EQ(u->syncPreferences2.PreferenceAt(0)->valueB, 8u);
    m.GetNextUser(&u);
    EXPECT_STREQ(u->userName.Text(), "B");
    EXPECT_EQ(Saved(m), c.saved);
  }
  // A length beyond the block set in memory goes out as the block.
  CUserManager m;
  ASSERT_EQ(Load(m, AuxFile(32, block32)), 0);
  CUser* u = nullptr;
  m.GetFirstUser(&u);
  u->auxDataLength = 1000;
  EXPECT_EQ(Saved(m), AuxFile(32, block32));
}

// A manager that loads again fills the records it held before: each must come out exactly as a
// fresh manager reads the file, whatever the records held, down to a file cut anywhere.
TEST_F(UsersDat, AReloadGivesEachRecordOnlyWhatTheFileHolds) {
  Bytes block32;
  for (int i = 0; i < 32; ++i) block32.push_back(static_cast<char>(0xA0 + i));
  const Bytes longName = Word(1) + kUserTag + DWord(9) + Str(std::string(300, 'n')) + Str("n") +
                         Word(0) + DWord(0) + Word(0) + Word(0);
  const Bytes before[] = {AuxFile(32, block32), TwoUserFile(), longName};
  std::vector<Bytes> after = {OneUserFile(), AuxFile(-5, ""), AuxFile(5, "abcde"), Word(0),
                              longName};
  const Bytes full = TwoUserFile();
  for (size_t cut = 0; cut <= full.size(); ++cut) after.push_back(full.substr(0, cut));
  for (const Bytes& b : before) {
    for (size_t i = 0; i < after.size(); ++i) {
      SCOPED_TRACE(i);
      CUserManager reused;
      ASSERT_EQ(Load(reused, b), 0);
      ASSERT_EQ(Load(reused, after[i]), 0);
      CUserManager fresh;
      ASSERT_EQ(Load(fresh, after[i]), 0);
      EXPECT_EQ(Describe(reused), Describe(fresh));
    }
  }
}

TEST_F(UsersDat, LongNameUsesTheWordLength) {
  std::string name(300, 'n');
  Bytes file =
      Word(1) + kUserTag + DWord(9) + Str(name) + Str("n") + Word(0) + DWord(0) + Word(0) + Word(0);
  ASSERT_EQ(file.substr(2 + 11 + 4, 3), B({0xFF, 0x2C, 0x01}));
  EXPECT_EQ(RoundTrip(file), file);
}

TEST_F(UsersDat, TruncatedFilesKeepWhatCouldBeRead) {
  const Bytes full = TwoUserFile();
  const size_t johnId = full.find(DWord(1234)) + 4;
  const size_t maryId = full.find(DWord(5678)) + 4;
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    SCOPED_TRACE(cut);
    CUserManager m;
    ASSERT_EQ(Load(m, full.substr(0, cut)), 0);
    // The count is honoured whenever it could be read; unread fields keep a new record's values.
    ASSERT_EQ(m.GetUserCount(), cut < 2 ? 0 : 2);
    if (cut < 2) continue;
    CUser* john = nullptr;
    CUser* mary = nullptr;
    m.GetFirstUser(&john);
    m.GetNextUser(&mary);
    EXPECT_EQ(john->userId, cut >= johnId ? 1234u : 0u);
    EXPECT_EQ(std::string(john->userName.Text()),
              std::string("John Smith").substr(0, cut <= johnId ? 0 : cut - johnId - 1));
    EXPECT_EQ(mary->userId, cut >= maryId ? 5678u : 0u);
    EXPECT_EQ(mary->syncPreferences2.GetCount(), cut >= maryId + 21 ? 1 : 0);
    // What was read saves and reads back as itself.
    std::vector<std::string> first = Describe(m);
    Bytes saved = Saved(m);
    CUserManager again;
    ASSERT_EQ(Load(again, saved), 0);
    EXPECT_EQ(Describe(again), first);
  }
}

TEST_F(UsersDat, ShortCountIsHonouredPastTheEnd) {
  Bytes file = Word(5) + OneUserFile().substr(2);
  CUserManager m;
  ASSERT_EQ(Load(m, file), 0);
  ASSERT_EQ(m.GetUserCount(), 5);
  std::vector<std::string> users = Describe(m);
  CUserManager fresh;
  CUser* empty = plat::New<CUser>();
  std::string blank = Describe(empty);
  plat::Delete(empty);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(users[i], blank);
}

TEST_F(UsersDat, LongCountIsBoundedByTheBytesThatFollow) {
  // 43 bytes after the count hold at most two user records of 18 bytes.
  Bytes file = B({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}) + OneUserFile().substr(2);
  CUserManager m;
  ASSERT_EQ(Load(m, file), 0);
  ASSERT_EQ(m.GetUserCount(), 2);
  CUser* u = nullptr;
  m.GetFirstUser(&u);
  EXPECT_STREQ(u->userName.Text(), "John Smith");
}

TEST_F(UsersDat, AFullLongCountReadsBack) {
  // Users with empty strings, which hold no memory blocks: Windows gives a process only so many
  // movable blocks.
  {
    CUserList list;
    for (uint32_t i = 0; i < 65535; ++i) {
      CUser* u = plat::New<CUser>();
      u->userId = 1000 + i;
      ASSERT_GE(list.Add(u), 0);
    }
    CDiskFile file(CStr(UsersPath().c_str()));
    ASSERT_EQ(file.Open(kDiskFileCreate), 1);
    CObjArchive ar(&file, true);
    EXPECT_EQ(list.Serialize(ar), 0);
  }
  Bytes saved = ReadFileBytes(UsersPath());
  EXPECT_EQ(saved.substr(0, 6), B({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(saved.size(), 6 + 11 + 65535 * 18u - 2);
  CUserManager back;
  ASSERT_EQ(back.LoadUsers(CStr(Dir().c_str())), 0);
  EXPECT_EQ(back.GetUserCount(), 65535);
  CUser* last = nullptr;
  EXPECT_EQ(back.FindUserById(1000 + 65534, &last), 0);
}

TEST_F(UsersDat, OutOfMemoryWhileLoadingKeepsWhatWasReadAndLosesNothing) {
  const Bytes fixture = TwoUserFile();
  const std::vector<std::string> ids = {"1234", "5678"};
  long n = 1;
  for (;; ++n) {
    SCOPED_TRACE(n);
    CUserManager m;
    ASSERT_TRUE(WriteFileBytes(UsersPath(), fixture));
    CStr dir(Dir().c_str());
    plat::fault::FailAllocationAt(n);
    int status = m.LoadUsers(dir);
    bool reached = plat::fault::AllocationCount() >= n;
    plat::fault::FailAllocationAt(0);
    std::vector<std::string> users = Describe(m);
    if (!reached) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(users.size(), 2u);
      break;
    }
    EXPECT_TRUE(status == 0 || status == kUserFileError);
    // The users kept are those of the file, in order, and none was made up.
    ASSERT_LE(users.size(), 2u);
    for (size_t i = 0; i < users.size(); ++i) {
      EXPECT_EQ(users[i].substr(0, 4), ids[i]) << users[i];
    }
    // A save after such a load either writes the file as it was or is refused: what memory
    // could not hold is never written over.
    int saved = m.SaveUsers();
    EXPECT_EQ(ReadFileBytes(UsersPath()), fixture) << "save answered " << saved;
    if (saved == 0) {
      EXPECT_EQ(users.size(), 2u);
    }
  }
  EXPECT_GT(n, 10);
}

TEST_F(UsersDat, ASaveInterruptedAtAnyWriteLeavesTheOldFile) {
  const Bytes old = TwoUserFile();
  CUserManager m;
  ASSERT_EQ(Load(m, old), 0);
  ASSERT_EQ(m.AddUser(MakeUser(999, "Third", "Third")), 0);
  long n = 1;
  for (;; ++n) {
    SCOPED_TRACE(n);
    plat::fault::FailWriteAt(n);
    int status = m.SaveUsers();
    bool reached = plat::fault::WriteCount() >= n;
    plat::fault::FailWriteAt(0);
    if (!reached) {
      EXPECT_EQ(status, 0);
      break;
    }
    EXPECT_EQ(status, kUserFileError);
    EXPECT_EQ(ReadFileBytes(UsersPath()), old);
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
  }
  EXPECT_GT(n, 20);
  CUserManager back;
  ASSERT_EQ(back.LoadUsers(CStr(Dir().c_str())), 0);
  EXPECT_EQ(back.GetUserCount(), 3);
}

TEST_F(UsersDat, OutOfMemoryWhileSavingWritesTheWholeFileOrNothing) {
  const Bytes old = TwoUserFile();
  CUserManager m;
  ASSERT_EQ(Load(m, old), 0);
  ASSERT_EQ(m.AddUser(MakeUser(999, "Third", "Third")), 0);
  const Bytes whole = Saved(m);
  ASSERT_TRUE(WriteFileBytes(UsersPath(), old));
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    plat::fault::FailAllocationAt(n);
    int status = m.SaveUsers();
    bool reached = plat::fault::AllocationCount() >= n;
    plat::fault::FailAllocationAt(0);
    if (!reached) {
      EXPECT_EQ(status, 0);
      break;
    }
    EXPECT_EQ(ReadFileBytes(UsersPath()), status == 0 ? whole : old);
    ASSERT_TRUE(WriteFileBytes(UsersPath(), old));
  }
}

TEST_F(UsersDat, AReplaceThatIsRefusedLeavesNoTemporaryFile) {
  CUserManager m;
  EXPECT_EQ(m.LoadUsers(CStr(Dir().c_str())), kUserFileError);
  ASSERT_EQ(m.AddUser(MakeUser(999, "X", "X")), 0);
  // A directory where users.dat belongs cannot be replaced by a file.
  ASSERT_TRUE(plat::DirCreate(UsersPath().c_str()));
  EXPECT_EQ(m.SaveUsers(), kUserFileError);
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
  EXPECT_NE(plat::FileGetAttributes(UsersPath().c_str()) & plat::kAttrDirectory, 0u);
}

TEST_F(UsersDat, TheLeftoverOfACrashedSaveIsRemoved) {
  CUserManager m;
  ASSERT_EQ(Load(m, OneUserFile()), 0);
  ASSERT_TRUE(WriteFileBytes(TempPath(), "half a save"));
  ASSERT_TRUE(plat::FileSetAttributes(TempPath().c_str(), plat::kAttrReadOnly));
  EXPECT_EQ(Saved(m), OneUserFile());
  EXPECT_EQ(plat::FileGetAttributes(TempPath().c_str()), plat::kAttrInvalid);
}

// A manager looks for leftovers at its first save in a directory, and again at the save after
// one that failed, which may have left its own file behind.
TEST_F(UsersDat, LeftoversAreLookedForAtAManagersFirstSaveAndAfterAFailedOne) {
  CUserManager m;
  ASSERT_EQ(Load(m, OneUserFile()), 0);
  EXPECT_EQ(Saved(m), OneUserFile());
  auto leftover = [this] {
    return plat::FileGetAttributes(TempPath().c_str()) != plat::kAttrInvalid;
  };
  ASSERT_TRUE(WriteFileBytes(TempPath(), "half a save"));
  CUserManager next;
  ASSERT_EQ(next.LoadUsers(CStr(Dir().c_str())), 0);
  EXPECT_EQ(Saved(next), OneUserFile());
  EXPECT_FALSE(leftover());

  ASSERT_TRUE(WriteFileBytes(TempPath(), "half a save"));
  ASSERT_TRUE(plat::FileDelete(UsersPath().c_str()));
  ASSERT_TRUE(plat::DirCreate(UsersPath().c_str()));
  EXPECT_EQ(m.SaveUsers(), kUserFileError);
  std::filesystem::remove(std::filesystem::u8path(UsersPath()));
  EXPECT_EQ(Saved(m), OneUserFile());
  EXPECT_FALSE(leftover());
}

}  // namespace
