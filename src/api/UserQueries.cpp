// The user queries: the users of users.dat by index, name and ID, profiles and user directories.
#include "api/CInstallCore.h"
#include "api/SizeRules.h"
#include "porter.h"

namespace {
constexpr uint32_t kHighestProfileId = 255;

int32_t CopyName(const CUser& user, char* buffer, int16_t* size) {
  return CopyRuleA(user.userName.Text(), user.userName.Length(), buffer, size);
}
}  // namespace

int32_t CInstallCore::TrnGetUserCount() {
  int32_t r = RefreshState();
  if (r != 0) return r;
  int32_t count = 0;
  CUser* user = nullptr;
  for (int s = userManager.GetFirstUser(&user); s == kUserOk && user;
       s = userManager.GetNextUser(&user)) {
    ++count;
  }
  return count;
}

int32_t CInstallCore::TrnGetUser(uint32_t index, char* buffer, int16_t* size) {
  if (refreshStatus != 0) return refreshStatus;
  CUser* user = nullptr;
  uint32_t position = 0;
  bool there = userManager.GetFirstUser(&user) == kUserOk && user;
  // The walk ends with the list, so an index far past the end costs no more than the list.
  while (there && position < index) {
    there = userManager.GetNextUser(&user) == kUserOk && user;
    ++position;
  }
  if (!there) return position < index ? kStatusIndexPastEnd : kStatusIndexAtEnd;
  return CopyName(*user, buffer, size);
}

int32_t CInstallCore::OrbGetUserNameFromID(uint32_t userId, char* buffer, int16_t* size) {
  if (refreshStatus != 0) return refreshStatus;
  CUser* user = nullptr;
  if (userManager.FindUserById(userId, &user) != kUserOk || !user) {
    RefreshState();
    if (userManager.FindUserById(userId, &user) != kUserOk || !user) return kStatusNoSuchUserId;
  }
  return CopyName(*user, buffer, size);
}

int32_t CInstallCore::OrbGetUserIDFromName(const char* name, uint32_t* userId) {
  int32_t r = RefreshState();
  if (r != 0) return r;
  if (!name || !*name) return kStatusNoUserName;
  if (!userId) return kStatusNoOutput;
  // The refresh has just happened, so one lookup settles it; a miss is reported as no name.
  CUser* user = nullptr;
  if (userManager.FindUserByName(CStr(name), &user) != kUserOk || !user) return kStatusNoUserName;
  *userId = user->userId;
  return 0;
}

int32_t CInstallCore::TrnIsUserProfile(const char* name) {
  if (refreshStatus != 0) return refreshStatus;
  if (!name) return kStatusNoUserName;
  CUser* user = nullptr;
  int32_t r = FindUserWithRetry(name, &user);
  if (r != 0) return r;
  return user->userId <= kHighestProfileId ? 1 : 0;
}

int32_t CInstallCore::TrnGetUserDirectory(const char* name, char* buffer, int32_t* size) {
  if (!name) return kStatusNoUserName;
  if (!buffer || !size) return kStatusNoOutput;
  // This query never refreshes; a name the list does not hold has no directory, and the
  // selection it would leave in place belongs to another user.
  CUser* user = nullptr;
  if (userManager.FindUserByName(CStr(name), &user) != kUserOk || !user) {
    return kStatusLookupBase - kUserNotFound;
  }
  CStr path;
  config.GetUserPath(name, path);
  // No path comes back for a user whose directory name would lead outside the data directory.
  if (path.IsEmpty()) return kStatusLookupBase - kUserNotFound;
  return CopyRuleC(path.Text(), path.Length(), buffer, size, true);
}
