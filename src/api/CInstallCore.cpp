// The core object: its construction, its state refresh with the first-user fallback, and the
// user lookup that refreshes once on a miss.
#include "api/CInstallCore.h"

#include "foundation/PathText.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/guard.h"
#include "platform/memory.h"
#include "porter.h"
#include "settings/CorePaths.h"
#include "settings/SuiteReg.h"

namespace {
constexpr unsigned kSetupKeyResource = 30013;
constexpr unsigned kNewUserValueResource = 30014;
constexpr uint32_t kPathCapacity = kCorePathCapacity;
constexpr uint32_t kCurrentDirCapacity = 260;

// Another process making the first user at the same moment may have put its users.dat in place
// since this one looked: its users are this process's too.
bool UsersMadeMeanwhile(CUserManager& users, const CStr& dataPath) {
  return users.LoadUsers(dataPath) == kUserOk && users.GetUserCount() != 0;
}

}  // namespace

CInstallCore::CInstallCore() {
  // The refresh runs before the configuration is initialised; reading the data path does not
  // depend on Init.
  RefreshState();
  config.Init(&userManager);
}

CInstallCore::~CInstallCore() {
  EndKeptWalk(keptWalk);
  userManager.RemoveAllUsers();
}

int32_t CInstallCore::RefreshState() {
  dataPath = config.RefreshDataPath();
  if (dataPath.IsEmpty()) {
    refreshStatus = kStatusNoDataPath;
    return refreshStatus;
  }
  // users.dat rarely changes between calls: the list read before is kept while the file is
  // provably the one it was read from.
  int r = userManager.RefreshUsers(dataPath);
  if (r == kUserOk) {
    // A file read while memory ran out lacks users it holds: no count or lookup may answer
    // from such a list as if it were the desktop's.
    refreshStatus = userManager.LoadIncomplete() ? kStatusNoUsers : 0;
  } else {
    refreshStatus = CreateFirstUser() != 0 ? kStatusNoUsers : 0;
  }
  return refreshStatus;
}

int32_t CInstallCore::CreateFirstUser() {
  dataPath = config.RefreshDataPath();
  // The refresh found a data path a moment ago: one that reads as empty now was taken away or
  // could not be read (memory ran out), and the current directory is no place for the users of
  // the desktop it names.
  if (dataPath.IsEmpty()) return -1;
  // A data path that memory did not allow to be looked at is not a missing one, for which the
  // current directory stands in.
  const unsigned long lookShortfalls = plat::MemoryShortfalls();
  const bool missing = plat::FileGetAttributes(dataPath.Text()) == plat::kAttrInvalid;
  if (plat::MemoryShortfalls() != lookShortfalls) return -1;
  if (missing) {
    char cwd[kCurrentDirCapacity];
    uint32_t n = plat::CurrentDirGet(cwd, sizeof cwd);
    // A current directory that cannot be read (too long, gone) names no place at all; an empty
    // path would put users.dat and the first user in the root of the file system.
    if (n == 0 || n >= sizeof cwd) return -1;
    dataPath = cwd;
  }
  AppendSeparator(dataPath);

  userManager.RemoveAllUsers();
  int loaded = userManager.LoadUsers(dataPath);
  if (userManager.GetUserCount() != 0) return 0;
  // A users.dat that is there but cannot be opened (locked, no access, not a file) holds every
  // user of the desktop: making a first user and saving would replace them all.
  if (loaded != kUserOk) {
    CStr usersFile(dataPath);
    usersFile += CUserManager::kUsersFile;
    if (plat::FileGetAttributes(usersFile.Text()) != plat::kAttrInvalid) {
      return UsersMadeMeanwhile(userManager, dataPath) ? 0 : -1;
    }
  }

  CStr keyName, valueName;
  keyName.LoadResourceText(kSetupKeyResource);
  valueName.LoadResourceText(kNewUserValueResource);
  char name[kPathCapacity];
  uint32_t size = sizeof name;
  const unsigned long shortfalls = plat::MemoryShortfalls();
  if (SuiteRegReadString(keyName.Text(), valueName.Text(), name, &size, "") != kRegOk) {
    // A request that memory did not allow to be read is there all the same: it stays for a
    // later refresh.
    if (plat::MemoryShortfalls() != shortfalls) return -1;
    name[0] = '\0';
  }
  if (name[0] == '\0') {
    // The request may have been answered by such a process since the load.
    if (UsersMadeMeanwhile(userManager, dataPath)) return 0;
    SuiteRegDelete(keyName.Text(), nullptr);
    return -1;
  }

  // The request is answered only by a users.dat that holds the new user: until one is saved it
  // stays, so that a later refresh tries again once the directory can take the user.
  CUser* user = plat::New<CUser>();
  if (!user) return -1;
  if (user->userName.Assign(name) != 0) {
    plat::Delete(user);
    return -1;
  }
  // The list takes the user over only when it accepts it.
  if (userManager.AddUser(user) != kUserOk) {
    plat::Delete(user);
    return -1;
  }
  if (userManager.SaveUsers() != kUserOk) {
    // The save never replaces a users.dat that another process put in place first; the request
    // is that process's to delete.
    if (UsersMadeMeanwhile(userManager, dataPath)) return 0;
    // A user that no file holds would be lost at the next refresh anyway; the directory made for
    // it is used again by the next attempt.
    userManager.RemoveAllUsers();
    return -1;
  }
  SuiteRegDelete(keyName.Text(), nullptr);
  return 0;
}

int32_t CInstallCore::FindUserWithRetry(const char* name, CUser** user) {
  CUser* found = nullptr;
  CStr wanted(name);
  int r = userManager.FindUserByName(wanted, &found);
  if (r != kUserOk) {
    RefreshState();
    r = userManager.FindUserByName(wanted, &found);
    if (r != kUserOk) {
      if (user) *user = nullptr;
      // The name lookup fails only as "not found"; no other code may reach a caller.
      return kStatusLookupBase - kUserNotFound;
    }
  }
  if (user) *user = found;
  return 0;
}
