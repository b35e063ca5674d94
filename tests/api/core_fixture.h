// The fixture of the core's tests: the library attached over a fresh data directory and store,
// with a writer of users.dat as another program of the suite would write it.
#pragma once

#include <initializer_list>
#include <string>

#include "api/CInstallCore.h"
#include "api/Frame.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "porter.h"
#include "settings/SuiteReg.h"
#include "support/test_env.h"
#include "users/CUserManager.h"

namespace porter_test {

inline const std::string kSep(1, plat::kPathSeparator);

class CoreTest : public porter_test::PorterTest {
 protected:
  void TearDown() override {
    while (AttachCount() > 0) ProcessDetach();
    PorterTest::TearDown();
  }

  void Attach() { ProcessAttach(plat::OwnModule()); }
  CInstallCore& Core() { return *TheCore(); }

  std::string UsersFile() const { return DataDir() + kSep + "users.dat"; }

  static bool KeyExists(const char* key) {
    char name[300];
    uint32_t size = sizeof name;
    int r = SuiteRegEnumValue(key, 0, name, &size);
    return r == kRegOk || r == kRegNoSuchItem;
  }

  // Writes users.dat in `dir` with the given names, as another program of the suite would.
  static void WriteUsers(const std::string& dir, std::initializer_list<const char*> names) {
    CUserManager other;
    other.LoadUsers(CStr((dir + kSep).c_str()));
    for (const char* n : names) {
      CUser* u = plat::New<CUser>();
      u->userName = n;
      ASSERT_EQ(other.AddUser(u), 0);
    }
    ASSERT_EQ(other.SaveUsers(), 0);
  }

  struct UserRecord {
    const char* name;
    uint32_t id;                 // 0: one the user manager draws
    const char* directory = "";  // "": one the user manager makes from the name
  };
  // The same with IDs and directory names given.
  static void WriteUserRecords(const std::string& dir, std::initializer_list<UserRecord> users) {
    CUserManager other;
    other.LoadUsers(CStr((dir + kSep).c_str()));
    for (const UserRecord& r : users) {
      CUser* u = plat::New<CUser>();
      u->userName = r.name;
      u->userId = r.id;
      u->directoryName = r.directory;
      ASSERT_EQ(other.AddUser(u), 0);
    }
    ASSERT_EQ(other.SaveUsers(), 0);
  }

  // The directory name the core's user manager gave the user, or "" when there is no such user.
  std::string DirectoryNameOf(const char* name) {
    CUser* user = nullptr;
    if (Core().Users().FindUserByName(CStr(name), &user) != 0 || !user) return "";
    return user->directoryName.Text();
  }
};

}  // namespace porter_test
