// The single object behind the exports: it holds the library's state between calls and offers
// one operation per export, with the export's arguments and result.
#pragma once

#include <cstdint>

#include "config/CDesktopConfig.h"
#include "foundation/CStr.h"
#include "porter.h"
#include "users/CUser.h"
#include "users/CUserManager.h"

class CInstallCore {
 public:
  CInstallCore();
  virtual ~CInstallCore();
  CInstallCore(const CInstallCore&) = delete;
  CInstallCore& operator=(const CInstallCore&) = delete;

  // Re-reads the data path and users.dat (or makes the first user); stores and answers 0,
  // kStatusNoDataPath or kStatusNoUsers.
  int32_t RefreshState();
  // The fallback when users.dat cannot be opened: 0 when there are users afterwards, else -1.
  int32_t CreateFirstUser();
  // Looks a user up by name, refreshing once on a miss; 0 and the user, or kStatusNoSuchUser.
  int32_t FindUserWithRetry(const char* name, CUser** user);

  // Paths kept below the Core key.
  int32_t TrnGetPath(uint32_t kind, char* buffer, int16_t* size);
  int32_t TrnSetPath(uint32_t kind, const char* path);

  // Conduits, filters and masks.
  int32_t TrnGetInstallFileFilter(char* buffer, int32_t* size);
  int32_t TrnGetInstallFileFilterForUser(const char* user, char* buffer, int32_t* size);
  int32_t TrnGetFileTypesCount();
  int32_t TrnGetFileTypeExtension(int32_t index, char* buffer, int32_t* size);
  int32_t TrnGetInstallConduitCount();
  int32_t TrnGetInstallConduitInfo(int32_t index, ConduitInfo* info, uint32_t* size);
  int32_t TrnIsInstallMaskSet(const char* user, uint32_t bits);
  int32_t TrnResetInstallMask(const char* user, uint32_t bits);
  int32_t TrnGetInstallCreatorInfo(int32_t creatorId, ConduitInfo* info, uint32_t* size);
  int32_t TrnSetInstallRegistry();
  int32_t TrnGetRegistryPath(int32_t index, char* buffer, int32_t* size);

  int32_t RefreshStatus() const { return refreshStatus; }
  CUserManager& Users() { return userManager; }
  CDesktopConfig& Config() { return config; }

 private:
  // The value name below Core for a path kind of 0 to 3 (empty for kind 0).
  void PathValueName(unsigned kind, CStr* name);
  // The file type numbered `index` in the current filter; false past the last.
  bool FileType(int32_t index, CStr* type, int32_t* count);
  // Fills a caller's record under the 840-byte rule.
  int32_t FillConduitInfo(CInstallConduit* conduit, ConduitInfo* info, uint32_t* size);

  int32_t refreshStatus = 0;
  CStr dataPath;
  CUserManager userManager;
  CStr sourcePath;
  CStr fileName;
  CDesktopConfig config;
};
