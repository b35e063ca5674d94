// The core object: its state refresh with the first-user fallback, the user lookup that
// refreshes once, and the path, conduit, filter and mask operations behind the exports.
#include "api/CInstallCore.h"

#include <cstdio>
#include <cstring>

#include "foundation/PathText.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "porter.h"
#include "settings/CorePaths.h"
#include "settings/SuiteReg.h"

namespace {
constexpr unsigned kTandemPathResource = 30077;
constexpr unsigned kTutorialPathResource = 30078;
constexpr unsigned kSetupKeyResource = 30013;
constexpr unsigned kNewUserValueResource = 30014;
constexpr uint32_t kConduitInfoSize = sizeof(ConduitInfo);
constexpr uint32_t kPathCapacity = kCorePathCapacity;
constexpr uint32_t kCurrentDirCapacity = 260;

// Rule B: the text with its terminator, or the size needed and an emptied buffer.
int32_t CopyRuleB(const CStr& text, char* buffer, int32_t* size) {
  if (!size) return kStatusNoOutput;
  int32_t length = text.Length();
  if (length + 1 > *size) {
    if (buffer && *size >= 1) buffer[0] = '\0';
    *size = length + 1;
    return kStatusBufferTooSmall;
  }
  if (!buffer) return kStatusNoOutput;
  std::memcpy(buffer, text.Text(), static_cast<size_t>(length) + 1);
  *size = length;
  return 0;
}
}  // namespace

CInstallCore::CInstallCore() {
  // The refresh runs before the configuration is initialised; reading the data path does not
  // depend on Init.
  RefreshState();
  config.Init(&userManager);
}

CInstallCore::~CInstallCore() { userManager.RemoveAllUsers(); }

int32_t CInstallCore::RefreshState() {
  dataPath = config.RefreshDataPath();
  if (dataPath.IsEmpty()) {
    refreshStatus = kStatusNoDataPath;
    return refreshStatus;
  }
  int r = userManager.LoadUsers(dataPath);
  if (r == kUserOk) {
    refreshStatus = 0;
  } else {
    refreshStatus = CreateFirstUser() != 0 ? kStatusNoUsers : 0;
  }
  return refreshStatus;
}

int32_t CInstallCore::CreateFirstUser() {
  dataPath = config.RefreshDataPath();
  if (dataPath.IsEmpty() || plat::FileGetAttributes(dataPath.Text()) == plat::kAttrInvalid) {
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
    if (plat::FileGetAttributes(usersFile.Text()) != plat::kAttrInvalid) return -1;
  }

  CStr keyName, valueName;
  keyName.LoadResourceText(kSetupKeyResource);
  valueName.LoadResourceText(kNewUserValueResource);
  char name[kPathCapacity];
  uint32_t size = sizeof name;
  if (SuiteRegReadString(keyName.Text(), valueName.Text(), name, &size, "") != kRegOk) {
    name[0] = '\0';
  }
  SuiteRegDelete(keyName.Text(), nullptr);
  if (name[0] == '\0') return -1;

  CUser* user = plat::New<CUser>();
  if (!user) return -1;
  if (user->userName.Assign(name) != 0) {
    plat::Delete(user);
    return -1;
  }
  // The list takes the user over only when it accepts it.
  if (userManager.AddUser(user) != kUserOk) plat::Delete(user);
  userManager.SaveUsers();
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

void CInstallCore::PathValueName(unsigned kind, CStr* name) {
  switch (kind) {
    case 1:
      *name = kDataPathValue;
      break;
    case 2:
      name->LoadResourceText(kTandemPathResource);
      break;
    case 3:
      name->LoadResourceText(kTutorialPathResource);
      break;
    default:
      name->Clear();
      break;
  }
}

int32_t CInstallCore::TrnGetPath(uint32_t kind, char* buffer, int16_t* size) {
  unsigned k = kind & 0xFFFF;
  if (k > 3) return kStatusBadPathKind;
  if (!size) return kStatusNoOutput;
  CStr valueName;
  PathValueName(k, &valueName);
  char path[kCorePathCapacity];
  // A path that does not fit the read (261 bytes or more) counts as not set.
  ReadCorePath(valueName.Text(), path);
  int32_t length = static_cast<int32_t>(std::strlen(path));
  if (length == 0) return kStatusPathNotSet;
  if (length + 1 > *size) {
    *size = static_cast<int16_t>(length + 1);
    return kStatusBufferTooSmall;
  }
  if (!buffer) return kStatusNoOutput;
  std::memcpy(buffer, path, static_cast<size_t>(length) + 1);
  *size = static_cast<int16_t>(length);
  return length;
}

int32_t CInstallCore::TrnSetPath(uint32_t kind, const char* path) {
  if (!path) return kStatusNoPath;
  unsigned k = kind & 0xFFFF;
  if (k > 3) return kStatusBadPathKind;
  CStr valueName;
  PathValueName(k, &valueName);
  // The store's answer is not examined: a refused write (kind 0 has no value name, or a value
  // of another type is in the way) still answers success, as callers expect.
  SuiteRegWriteString(kCoreKey, valueName.Text(), path);
  return 0;
}

int32_t CInstallCore::TrnGetInstallFileFilter(char* buffer, int32_t* size) {
  return TrnGetInstallFileFilterForUser(nullptr, buffer, size);
}

int32_t CInstallCore::TrnGetInstallFileFilterForUser(const char* user, char* buffer,
                                                     int32_t* size) {
  if (user) {
    int32_t r = FindUserWithRetry(user, nullptr);
    if (r != 0) return r;
    config.SelectUserByName(CStr(user));
  }
  config.SetFilterUser(user);
  CStr filter;
  config.BuildInstallFilter(filter);
  return CopyRuleB(filter, buffer, size);
}

bool CInstallCore::FileType(int32_t index, CStr* type, int32_t* count) {
  CStr text;
  config.BuildInstallFilter(text);
  int32_t n = 0;
  // The filter alternates description and pattern, each followed by "|"; the patterns that
  // name a kind of file (not every file) are the file types.
  for (;;) {
    int bar = text.Find("|");
    if (bar < 0) break;
    CStr item = text.Mid(bar + 1, -1);
    int next = item.Find("|");
    if (next < 0) break;
    text = item.Mid(next + 1, -1);
    item = item.Left(next);
    if (item.IsEmpty() || item.Find("*.*") >= 0) continue;
    if (n == index && type) {
      *type = item;
      if (count) *count = n + 1;
      return true;
    }
    ++n;
  }
  if (count) *count = n;
  return false;
}

int32_t CInstallCore::TrnGetFileTypesCount() {
  int32_t count = 0;
  FileType(-1, nullptr, &count);
  return count;
}

int32_t CInstallCore::TrnGetFileTypeExtension(int32_t index, char* buffer, int32_t* size) {
  if (!size) return kStatusNoOutput;
  CStr type;
  if (index < 0 || !FileType(index, &type, nullptr)) return kStatusNoSuchEntry;
  // Rule C: the count is the length itself, with or without room for it.
  int32_t length = type.Length();
  if (length >= *size) {
    *size = length;
    return kStatusBufferTooSmall;
  }
  if (!buffer) return kStatusNoOutput;
  std::memcpy(buffer, type.Text(), static_cast<size_t>(length) + 1);
  *size = length;
  return 0;
}

int32_t CInstallCore::TrnGetInstallConduitCount() { return config.GetConduitCount(); }

int32_t CInstallCore::FillConduitInfo(CInstallConduit* conduit, ConduitInfo* info, uint32_t* size) {
  if (!info) return kStatusNoOutput;
  *size = kConduitInfoSize;
  conduit->CopyToInfo(info);
  return static_cast<int32_t>(kConduitInfoSize);
}

int32_t CInstallCore::TrnGetInstallConduitInfo(int32_t index, ConduitInfo* info, uint32_t* size) {
  if (!size) return kStatusNoOutput;
  if (*size < kConduitInfoSize) {
    *size = kConduitInfoSize;
    return kStatusBufferTooSmall;
  }
  CInstallConduit* conduit = config.GetConduit(index);
  if (!conduit) return kStatusNoSuchEntry;
  return FillConduitInfo(conduit, info, size);
}

int32_t CInstallCore::TrnGetInstallCreatorInfo(int32_t creatorId, ConduitInfo* info,
                                               uint32_t* size) {
  if (!size) return kStatusNoOutput;
  if (*size < kConduitInfoSize) {
    *size = kConduitInfoSize;
    return kStatusBufferTooSmall;
  }
  // Unlike the configuration's own lookup, creator ID 0 is found here too.
  for (int i = 0; i < config.GetConduitCount(); ++i) {
    CInstallConduit* conduit = config.GetConduit(i);
    if (conduit && conduit->CreatorID == creatorId) return FillConduitInfo(conduit, info, size);
  }
  return kStatusNoSuchCreator;
}

int32_t CInstallCore::TrnIsInstallMaskSet(const char* user, uint32_t bits) {
  RefreshState();
  if (!user) return kStatusNoUserName;
  int32_t r = FindUserWithRetry(user, nullptr);
  if (r != 0) return r;
  config.SelectUserByName(CStr(user));
  return config.IsInstallMaskSet(bits);
}

int32_t CInstallCore::TrnResetInstallMask(const char* user, uint32_t bits) {
  RefreshState();
  if (!user) return kStatusNoUserName;
  int32_t r = FindUserWithRetry(user, nullptr);
  if (r != 0) return r;
  config.SelectUserByName(CStr(user));
  return config.ResetInstallMask(bits);
}

int32_t CInstallCore::TrnSetInstallRegistry() { return config.WriteBuiltinConduits(); }

int32_t CInstallCore::TrnGetRegistryPath(int32_t index, char* buffer, int32_t* size) {
  if (!size) return kStatusNoOutput;
  if (!config.GetConduit(index)) return kStatusNoSuchEntry;
  CStr path;
  config.GetSyncManagerKeyPath(path);
  char number[16];
  std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(index) + 1u);
  path += "\\InstallConduit";
  path += number;
  // Rule D: success leaves the size as it was and answers the length with the terminator.
  int32_t length = path.Length();
  if (length + 1 > *size) {
    *size = length + 1;
    return kStatusBufferTooSmall;
  }
  if (!buffer) return kStatusNoOutput;
  std::memcpy(buffer, path.Text(), static_cast<size_t>(length) + 1);
  return length + 1;
}
