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
};

}  // namespace porter_test
