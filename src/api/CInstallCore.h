// The single object behind the exports: it holds the library's state between calls and offers
// one operation per export, with the export's arguments and result. The operations are defined
// by family: PathOperations.cpp, UserQueries.cpp, InstallQueue.cpp, ConduitQueries.cpp and
// SlotOperations.cpp; this object's state and refresh live in CInstallCore.cpp.
#pragma once

#include <cstdint>

#include "config/CDesktopConfig.h"
#include "foundation/CStr.h"
#include "porter.h"
#include "users/CUser.h"
#include "users/CUserManager.h"

// The walk of an install directory tree kept between listing calls (api/KeptWalk.h).
class KeptWalk;
// Ends a kept walk and lets go of what it holds; null is none.
void EndKeptWalk(KeptWalk* walk);

class CInstallCore {
 public:
  CInstallCore();
  virtual ~CInstallCore();
  CInstallCore(const CInstallCore&) = delete;
  CInstallCore& operator=(const CInstallCore&) = delete;

  // Re-reads the data path and users.dat (or makes the first user); stores and answers 0,
  // kStatusNoDataPath or kStatusNoUsers. The users read before are kept while users.dat is
  // provably unchanged (CUserManager::RefreshUsers).
  int32_t RefreshState();
  // The fallback when users.dat cannot be opened: 0 when there are users afterwards, else -1.
  int32_t CreateFirstUser();
  // Looks a user up by name, refreshing once on a miss; 0 and the user, or kStatusNoSuchUser.
  int32_t FindUserWithRetry(const char* name, CUser** user);

  // User queries (UserQueries.cpp).
  int32_t TrnGetUserCount();
  int32_t TrnGetUser(uint32_t index, char* buffer, int16_t* size);
  int32_t OrbGetUserNameFromID(uint32_t userId, char* buffer, int16_t* size);
  int32_t OrbGetUserIDFromName(const char* user, uint32_t* userId);
  int32_t TrnIsUserProfile(const char* user);
  int32_t TrnGetUserDirectory(const char* user, char* buffer, int32_t* size);

  // The install queue (InstallQueue.cpp).
  int32_t TrnInstallFile(const char* user, const char* source);
  int32_t TrnInstallFileToDest(const char* user, const char* source, const char* destination);
  int32_t TrnRemoveInstallFile(const char* user, const char* path);
  int32_t TrnGetFileCount(const char* user, const char* pattern);
  int32_t TrnGetFileName(const char* user, uint32_t index, const char* pattern, char* buffer,
                         int16_t* size);
  int32_t TrnGetFileInfo(const char* user, uint32_t index, const char* pattern, char* buffer,
                         int16_t* size, uint32_t* fileSize);

  // Paths kept below the Core key (PathOperations.cpp).
  int32_t TrnGetPath(uint32_t kind, char* buffer, int16_t* size);
  int32_t TrnSetPath(uint32_t kind, const char* path);

  // Conduits, filters and masks (ConduitQueries.cpp).
  int32_t TrnGetInstallFileFilter(char* buffer, int32_t* size);
  int32_t TrnGetInstallFileFilterForUser(const char* user, char* buffer, int32_t* size);
  int32_t TrnGetFileTypesCount();
  int32_t TrnGetFileTypeExtension(int32_t index, char* buffer, int32_t* size);
  int32_t TrnGetInstallConduitCount();
  int32_t TrnGetInstallConduitInfo(int32_t index, ConduitInfo* info, uint32_t* size);
  int32_t TrnIsInstallMaskSet(const char* user, uint32_t bits);
  int32_t TrnResetInstallMask(const char* user, uint32_t bits);
  int32_t TrnGetInstallCreatorInfo(uint32_t creatorId, ConduitInfo* info, uint32_t* size);
  int32_t TrnSetInstallRegistry();
  int32_t TrnGetRegistryPath(int32_t index, char* buffer, int32_t* size);

  // Expansion-card slots (SlotOperations.cpp).
  int32_t OrbSlotGetFileCount(uint32_t userId, int32_t slot, uint32_t* count);
  int32_t OrbSlotGetFileInfo(uint32_t userId, int32_t slot, uint32_t index, char* buffer,
                             int32_t* size, uint32_t* fileSize);
  int32_t OrbSlotInstallFile(uint32_t userId, int32_t slot, const char* source);
  int32_t OrbSlotRemoveInstallFile(uint32_t userId, int32_t slot, const char* path);
  int32_t OrbSlotMoveInstallFile(uint32_t userId, int32_t fromSlot, const char* path,
                                 int32_t toSlot);
  int32_t OrbMoveInstallFileToSlot(uint32_t userId, const char* path, int32_t slot);
  int32_t OrbMoveInstallFileToHandheld(uint32_t userId, int32_t slot, const char* path);

  int32_t RefreshStatus() const { return refreshStatus; }
  // A call was cut short where it could not say why (an exception reached the export table):
  // the users it may have been reading count as not read, as after a refresh short of memory,
  // until a refresh succeeds.
  void DistrustUsers() { refreshStatus = kStatusNoUsers; }
  CUserManager& Users() { return userManager; }
  CDesktopConfig& Config() { return config; }

  // Which bits the install sequence marks once the copy is in place: the bit of the conduit
  // that takes the file (the handheld), or the card conduit's bit and then that one (a slot).
  enum class PendingMark { kHandheld, kCardSlot };

  // The helpers the install queue shares with the slot operations (InstallQueue.cpp).
  void SplitSourcePath(const char* path);
  // `made`, when given, learns the length of the path of the first directory this call made,
  // or -1 when it made none.
  void CreateDirectoryChain(const CStr& path, int* made = nullptr);
  // Removes the directories of the chain to `path` from its end up to the one `made` names, as
  // far as each is empty: what a chain that could not be completed left.
  void RemoveDirectoryChain(const CStr& path, int made);
  int32_t CountFilesInTree(const CStr& directory, const CStr& pattern);
  int32_t FindFileInTree(uint32_t index, uint32_t* counter, const CStr& directory,
                         const CStr& pattern, char* buffer, int16_t* size, uint32_t* fileSize);
  // Copies `sourcePath` into `directory` under `fileName` and marks it pending; `userId` names
  // the user to select for a slot's marks.
  int32_t InstallSequence(const CStr& directory, PendingMark mark, uint32_t userId);
  // `fileName` names an entry inside a directory: not empty, not "." and not "..", so that
  // joined to a directory it never names the directory itself or its parent.
  bool FileNameIsEntry() const;

  // The slot helpers (SlotOperations.cpp).
  int32_t GetSlotDirectory(uint32_t userId, int32_t slot, CStr& out);
  int32_t ResolveMovePaths(uint32_t userId, const char* path, int32_t slot, CStr& handheldPath,
                           CStr& slotPath);

 private:
  // The value name below Core for a path kind of 0 to 3 (empty for kind 0).
  void PathValueName(unsigned kind, CStr* name);
  // The file type numbered `index` in the current filter; false past the last, or when memory
  // did not allow the filter or the type (*count is then kStatusNoUsers).
  bool FileType(int32_t index, CStr* type, int32_t* count);
  // The mask operations' start: refresh, look the user up and select it; 0 once it is selected.
  int32_t SelectMaskUser(const char* user);
  // Fills a caller's record under the 840-byte rule.
  int32_t FillConduitInfo(CInstallConduit* conduit, ConduitInfo* info, uint32_t* size);

  int32_t refreshStatus = 0;
  CStr dataPath;
  CUserManager userManager;
  CStr sourcePath;
  CStr fileName;
  CDesktopConfig config;
  // The latest walk of an install tree, while its watch may prove it; it lives no longer than
  // the core, so that nothing it holds outlasts the library's last detachment.
  KeptWalk* keptWalk = nullptr;
};
