// The conduit, filter and mask operations: the install filter and its file types, the conduit
// records and their settings keys, the pending-install masks and the built-in conduits.
#include <cstdio>

#include "api/CInstallCore.h"
#include "api/SizeRules.h"
#include "config/FileTypes.h"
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
  // A built filter holds at least its closing bar; an empty one is memory running out, which
  // the library answers with kStatusNoUsers rather than hand out no filter as a good one.
  if (filter.IsEmpty()) return kStatusNoUsers;
  return CopyRuleB(filter.Text(), filter.Length(), buffer, size);
}

// Finds file type `index` (or, with a negative index, counts them all) in one walk of the
// filter. *count is the number of types walked, or kStatusNoUsers when memory did not allow the
// filter or the type; the answer is false then too.
bool CInstallCore::FileType(int32_t index, CStr* type, int32_t* count) {
  int32_t ignored = 0;
  if (!count) count = &ignored;
  CStr text;
  config.BuildInstallFilter(text);
  if (text.IsEmpty()) {
    *count = kStatusNoUsers;
    return false;
  }
  const char* const begin = text.Text();
  int32_t n = 0;
  bool found = false;
  ForEachFileType(begin, [&](const char* item, int length) {
    if (n++ != index || !type) return true;
    *type = text.Mid(static_cast<int>(item - begin), length);
    found = true;
    return false;
  });
  *count = n;
  // A file type is never empty, so an empty copy is one that memory did not allow.
  if (found && type->IsEmpty()) {
    *count = kStatusNoUsers;
    return false;
  }
  return found;
}

int32_t CInstallCore::TrnGetFileTypesCount() {
  int32_t count = 0;
  FileType(-1, nullptr, &count);
  return count;
}

int32_t CInstallCore::TrnGetFileTypeExtension(int32_t index, char* buffer, int32_t* size) {
  if (!size) return kStatusNoOutput;
  if (index < 0) return kStatusNoSuchEntry;
  CStr type;
  int32_t count = 0;
  if (!FileType(index, &type, &count)) return count < 0 ? count : kStatusNoSuchEntry;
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
