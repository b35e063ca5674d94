// The conduit, filter and mask operations: the install filter and its file types, the conduit
// records and their settings keys, the pending-install masks and the built-in conduits.
#include <cstdio>
#include <cstring>

#include "api/CInstallCore.h"
#include "api/SizeRules.h"
#include "platform/codepage.h"
#include "porter.h"
#include "settings/SuiteReg.h"

namespace {
constexpr uint32_t kConduitInfoSize = sizeof(ConduitInfo);
}  // namespace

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
  return CopyRuleB(filter.Text(), filter.Length(), buffer, size);
}

bool CInstallCore::FileType(int32_t index, CStr* type, int32_t* count) {
  CStr text;
  config.BuildInstallFilter(text);
  const char* const begin = text.Text();
  // Steps whole characters, so the trail byte of a double-byte character is never taken for a
  // bar; the walk reads the filter once instead of copying what is left of it at every step.
  auto nextBar = [](const char* p) -> const char* {
    for (; *p; p = plat::NextChar(p)) {
      if (*p == '|') return p;
    }
    return nullptr;
  };
  auto matchesAll = [](const char* p, const char* end) {
    for (; p < end; p = plat::NextChar(p)) {
      if (std::strncmp(p, "*.*", 3) == 0) return true;
    }
    return false;
  };
  int32_t n = 0;
  // The filter alternates description and pattern, each followed by "|"; the patterns that
  // name a kind of file (not every file) are the file types.
  for (const char* p = begin;;) {
    const char* bar = nextBar(p);
    if (!bar) break;
    const char* item = bar + 1;
    const char* next = nextBar(item);
    if (!next) break;
    p = next + 1;
    if (next == item || matchesAll(item, next)) continue;
    if (n == index && type) {
      *type = text.Mid(static_cast<int>(item - begin), static_cast<int>(next - item));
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
  return CopyRuleC(type.Text(), type.Length(), buffer, size, false);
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

int32_t CInstallCore::TrnGetInstallCreatorInfo(uint32_t creatorId, ConduitInfo* info,
                                               uint32_t* size) {
  if (!size) return kStatusNoOutput;
  if (*size < kConduitInfoSize) {
    *size = kConduitInfoSize;
    return kStatusBufferTooSmall;
  }
  // Unlike the configuration's own lookup, creator ID 0 is found here too.
  for (int i = 0; i < config.GetConduitCount(); ++i) {
    CInstallConduit* conduit = config.GetConduit(i);
    if (conduit && static_cast<uint32_t>(conduit->CreatorID) == creatorId)
      return FillConduitInfo(conduit, info, size);
  }
  return kStatusNoSuchCreator;
}

int32_t CInstallCore::SelectMaskUser(const char* user) {
  RefreshState();
  if (!user) return kStatusNoUserName;
  CUser* found = nullptr;
  int32_t r = FindUserWithRetry(user, &found);
  if (r != 0) return r;
  config.SelectUserByName(CStr(user));
  // A selection that memory did not allow leaves the previous user in place, whose mask is not
  // this user's to read or change; the frame answers kStatusNoUsers for memory, too.
  const CSelectedUser* selected = config.SelectedUser();
  if (!selected || static_cast<uint32_t>(selected->userId) != found->userId ||
      selected->userName.Compare(user) != 0) {
    return kStatusNoUsers;
  }
  return 0;
}

int32_t CInstallCore::TrnIsInstallMaskSet(const char* user, uint32_t bits) {
  int32_t r = SelectMaskUser(user);
  return r != 0 ? r : config.IsInstallMaskSet(bits);
}

int32_t CInstallCore::TrnResetInstallMask(const char* user, uint32_t bits) {
  int32_t r = SelectMaskUser(user);
  return r != 0 ? r : config.ResetInstallMask(bits);
}

int32_t CInstallCore::TrnSetInstallRegistry() { return config.WriteBuiltinConduits(); }

int32_t CInstallCore::TrnGetRegistryPath(int32_t index, char* buffer, int32_t* size) {
  if (!size) return kStatusNoOutput;
  CInstallConduit* conduit = config.GetConduit(index);
  if (!conduit) return kStatusNoSuchEntry;
  CStr path;
  if (!conduit->keyPath.IsEmpty()) {
    // The key the conduit was read from: the store lists InstallConduit10 before
    // InstallConduit2, so the number of the conduit's place could name another conduit's key.
    path = kSuiteRoot;
    path += conduit->keyPath;
  } else {
    // A built-in conduit keeps the number of its place, which is the number the table writer
    // gives the built-in rows.
    config.GetSyncManagerKeyPath(path);
    char number[16];
    std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(index) + 1u);
    path += "\\InstallConduit";
    path += number;
  }
  return CopyRuleD(path.Text(), path.Length(), buffer, size);
}
