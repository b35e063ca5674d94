// The exported functions: each forwards its arguments unchanged to the core's operation of the
// same name. Without a core (memory ran out at the first attachment) they answer "no users".
#include "api/CInstallCore.h"
#include "api/Frame.h"
#include "porter.h"

namespace {
// The one place that reaches the core: a missing core answers kStatusNoUsers for every export.
// No exception may reach a caller: the platform's calls catch the standard library's own, and
// one that still arrives here (memory ran out where nothing caught it) answers as memory
// running out does, kStatusNoUsers, with the users distrusted since the call may have been cut
// anywhere.
template <typename... Params, typename... Args>
int32_t Forward(int32_t (CInstallCore::*operation)(Params...), Args... args) noexcept {
  CInstallCore* core = TheCore();
  if (!core) return kStatusNoUsers;
  try {
    return (core->*operation)(args...);
  } catch (...) {
    core->DistrustUsers();
    return kStatusNoUsers;
  }
}
}  // namespace

extern "C" {

// Answers 4 and 0 without going through Forward, so it works even when there is no core.
PORTER_API int32_t PORTER_CALL OrbGetLibVersion(int32_t* major, int32_t* minor) {
  // Both pointers are tested before either is written, so a call with one null pointer leaves the
  // other output untouched.
  if (!major || !minor) return kStatusNoOutput;
  *major = 4;
  *minor = 0;
  return 0;
}

PORTER_API int32_t PORTER_CALL TrnGetUserCount() { return Forward(&CInstallCore::TrnGetUserCount); }

PORTER_API int32_t PORTER_CALL TrnGetUser(uint32_t index, char* buffer, int16_t* size) {
  return Forward(&CInstallCore::TrnGetUser, index, buffer, size);
}

// The core runs this as TrnInstallFileToDest with a null destination. A file of the same name
// already waiting is not replaced: the answer is then kStatusAlreadyQueued.
PORTER_API int32_t PORTER_CALL TrnInstallFile(const char* user, const char* source) {
  return Forward(&CInstallCore::TrnInstallFile, user, source);
}

// The core answers 0 while the pending bit of the pattern's conduit is clear, even if matching
// files lie in the directory. A null pattern is taken as an empty one.
PORTER_API int32_t PORTER_CALL TrnGetFileCount(const char* user, const char* pattern) {
  return Forward(&CInstallCore::TrnGetFileCount, user, pattern);
}

// Runs TrnGetFileInfo with a size that is thrown away, so both number the files alike from 0. With
// three matches, indexes 0 to 2 give names and 3 gives kStatusNoSuchFile.
PORTER_API int32_t PORTER_CALL TrnGetFileName(const char* user, uint32_t index, const char* pattern,
                                              char* buffer, int16_t* size) {
  return Forward(&CInstallCore::TrnGetFileName, user, index, pattern, buffer, size);
}

// The core drops the directories in the path and deletes that name from the user's own install
// directory, so the file at the given path stays. The pending bit is left as it was.
PORTER_API int32_t PORTER_CALL TrnRemoveInstallFile(const char* user, const char* path) {
  return Forward(&CInstallCore::TrnRemoveInstallFile, user, path);
}

PORTER_API int32_t PORTER_CALL TrnGetPath(uint32_t kind, char* buffer, int16_t* size) {
  return Forward(&CInstallCore::TrnGetPath, kind, buffer, size);
}

PORTER_API int32_t PORTER_CALL TrnSetPath(uint32_t kind, const char* path) {
  return Forward(&CInstallCore::TrnSetPath, kind, path);
}

// The size holds the low 32 bits only: a file of 4294967306 bytes reports 10. It is written only
// when copying the name succeeded.
PORTER_API int32_t PORTER_CALL TrnGetFileInfo(const char* user, uint32_t index, const char* pattern,
                                              char* buffer, int16_t* size, uint32_t* fileSize) {
  return Forward(&CInstallCore::TrnGetFileInfo, user, index, pattern, buffer, size, fileSize);
}

// The size is 32 bits wide here but 16 in the file name exports. These widths belong to the
// exported signatures, and changing one would break callers already built.
PORTER_API int32_t PORTER_CALL TrnGetInstallFileFilter(char* buffer, int32_t* size) {
  return Forward(&CInstallCore::TrnGetInstallFileFilter, buffer, size);
}

PORTER_API int32_t PORTER_CALL TrnGetFileTypesCount() {
  return Forward(&CInstallCore::TrnGetFileTypesCount);
}

PORTER_API int32_t PORTER_CALL TrnGetFileTypeExtension(int32_t index, char* buffer, int32_t* size) {
  return Forward(&CInstallCore::TrnGetFileTypeExtension, index, buffer, size);
}

PORTER_API int32_t PORTER_CALL TrnGetInstallFileFilterForUser(const char* user, char* buffer,
                                                              int32_t* size) {
  return Forward(&CInstallCore::TrnGetInstallFileFilterForUser, user, buffer, size);
}

// A null destination means the user's ordinary install directory; one that holds a path break
// answers kStatusNoInstallDir before anything is copied.
PORTER_API int32_t PORTER_CALL TrnInstallFileToDest(const char* user, const char* source,
                                                    const char* destination) {
  return Forward(&CInstallCore::TrnInstallFileToDest, user, source, destination);
}

PORTER_API int32_t PORTER_CALL OrbSlotGetFileCount(uint32_t userId, int32_t slot, uint32_t* count) {
  return Forward(&CInstallCore::OrbSlotGetFileCount, userId, slot, count);
}

PORTER_API int32_t PORTER_CALL OrbSlotGetFileInfo(uint32_t userId, int32_t slot, uint32_t index,
                                                  char* buffer, int32_t* size, uint32_t* fileSize) {
  return Forward(&CInstallCore::OrbSlotGetFileInfo, userId, slot, index, buffer, size, fileSize);
}

PORTER_API int32_t PORTER_CALL OrbSlotInstallFile(uint32_t userId, int32_t slot,
                                                  const char* source) {
  return Forward(&CInstallCore::OrbSlotInstallFile, userId, slot, source);
}

PORTER_API int32_t PORTER_CALL OrbSlotRemoveInstallFile(uint32_t userId, int32_t slot,
                                                        const char* path) {
  return Forward(&CInstallCore::OrbSlotRemoveInstallFile, userId, slot, path);
}

// Both slots are plain int32_t values, so swapping them would still compile; the origin comes
// before the path and the target after it.
PORTER_API int32_t PORTER_CALL OrbSlotMoveInstallFile(uint32_t userId, int32_t fromSlot,
                                                      const char* path, int32_t toSlot) {
  return Forward(&CInstallCore::OrbSlotMoveInstallFile, userId, fromSlot, path, toSlot);
}

PORTER_API int32_t PORTER_CALL OrbMoveInstallFileToSlot(uint32_t userId, const char* path,
                                                        int32_t slot) {
  return Forward(&CInstallCore::OrbMoveInstallFileToSlot, userId, path, slot);
}

PORTER_API int32_t PORTER_CALL OrbMoveInstallFileToHandheld(uint32_t userId, int32_t slot,
                                                            const char* path) {
  return Forward(&CInstallCore::OrbMoveInstallFileToHandheld, userId, slot, path);
}

PORTER_API int32_t PORTER_CALL TrnGetInstallConduitCount() {
  return Forward(&CInstallCore::TrnGetInstallConduitCount);
}

PORTER_API int32_t PORTER_CALL TrnGetInstallConduitInfo(int32_t index, ConduitInfo* info,
                                                        uint32_t* size) {
  return Forward(&CInstallCore::TrnGetInstallConduitInfo, index, info, size);
}

PORTER_API int32_t PORTER_CALL TrnIsInstallMaskSet(const char* user, uint32_t bits) {
  return Forward(&CInstallCore::TrnIsInstallMaskSet, user, bits);
}

PORTER_API int32_t PORTER_CALL TrnResetInstallMask(const char* user, uint32_t bits) {
  return Forward(&CInstallCore::TrnResetInstallMask, user, bits);
}

PORTER_API int32_t PORTER_CALL TrnGetInstallCreatorInfo(uint32_t creatorId, ConduitInfo* info,
                                                        uint32_t* size) {
  return Forward(&CInstallCore::TrnGetInstallCreatorInfo, creatorId, info, size);
}

PORTER_API int32_t PORTER_CALL TrnSetInstallRegistry() {
  return Forward(&CInstallCore::TrnSetInstallRegistry);
}

PORTER_API int32_t PORTER_CALL TrnGetRegistryPath(int32_t index, char* buffer, int32_t* size) {
  return Forward(&CInstallCore::TrnGetRegistryPath, index, buffer, size);
}

PORTER_API int32_t PORTER_CALL TrnGetUserDirectory(const char* user, char* buffer, int32_t* size) {
  return Forward(&CInstallCore::TrnGetUserDirectory, user, buffer, size);
}

PORTER_API int32_t PORTER_CALL TrnIsUserProfile(const char* user) {
  return Forward(&CInstallCore::TrnIsUserProfile, user);
}

// The size is 16 bits again, unlike that of TrnGetUserDirectory, so a caller cannot pass one
// variable to both.
PORTER_API int32_t PORTER_CALL OrbGetUserNameFromID(uint32_t userId, char* buffer, int16_t* size) {
  return Forward(&CInstallCore::OrbGetUserNameFromID, userId, buffer, size);
}

PORTER_API int32_t PORTER_CALL OrbGetUserIDFromName(const char* user, uint32_t* userId) {
  return Forward(&CInstallCore::OrbGetUserIDFromName, user, userId);
}

}  // extern "C"
