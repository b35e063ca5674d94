/* The public interface of the Porter library: its exports, the status codes they answer and the
   conduit record they fill. Every export uses the Windows API calling convention on Windows. */
#ifndef PORTER_H
#define PORTER_H

#include <stdint.h>

#if defined(_WIN32)
#define PORTER_CALL __stdcall
#if defined(PORTER_BUILDING_LIBRARY)
#define PORTER_API
#else
#define PORTER_API __declspec(dllimport)
#endif
#else
#define PORTER_CALL
#define PORTER_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes: every export answers 0 or above on success, one of these on failure. */
enum {
  kStatusIndexAtEnd = -500,
  kStatusIndexPastEnd = -501,
  kStatusBufferTooSmall = -502,
  kStatusCopyFailed = -504,
  kStatusNoUserName = -505,
  kStatusNoFilePath = -506,
  kStatusNoSuchFile = -507,
  kStatusBadPathKind = -509,
  kStatusPathNotSet = -510,
  kStatusNoPath = -511,
  kStatusAlreadyQueued = -512,
  kStatusSourceMissing = -513,
  kStatusNoSuchEntry = -514,
  kStatusNoInstallDir = -515,
  kStatusNoOutput = -516,
  kStatusNoSuchCreator = -517,
  kStatusNoDataPath = -518,
  kStatusNoUsers = -519,
  kStatusNoSuchUserId = -522,
  kStatusDeleteFailed = -523,
  kStatusMoveFailed = -524,
  kStatusSettingsWriteFailed = -525, /* the settings store did not take the write */
  kStatusLookupBase = -550,
  kStatusNoSuchUser = -554,
  kConfigNoConduit = -701
};

/* Path kinds of TrnGetPath and TrnSetPath. */
enum { kPathNone = 0, kPathData = 1, kPathTandem = 2, kPathTutorial = 3 };

/* One install conduit as the conduit queries lay it out: 840 bytes, texts zero-terminated in
   the system's code page, numbers 32-bit little-endian. */
typedef struct ConduitInfo {
  char directory[64];
  char filter[256];
  uint32_t mask;
  char module[256];
  uint32_t creatorId;
  char name[256];
} ConduitInfo;

#ifdef __cplusplus
static_assert(sizeof(ConduitInfo) == 840, "ConduitInfo is 840 bytes");
#else
_Static_assert(sizeof(ConduitInfo) == 840, "ConduitInfo is 840 bytes");
#endif

/* Stores 4 and 0, the library's major and minor version. */
PORTER_API int32_t PORTER_CALL OrbGetLibVersion(int32_t* major, int32_t* minor);

/* Reads (into buffer, *size holding its capacity) or writes one of the paths kept for the suite:
   kind 1 the desktop data directory, 2 and 3 the two further paths. */
PORTER_API int32_t PORTER_CALL TrnGetPath(uint32_t kind, char* buffer, int16_t* size);
PORTER_API int32_t PORTER_CALL TrnSetPath(uint32_t kind, const char* path);

/* The install filter ("description|pattern|...||") of every conduit offered, or of those a
   user's handheld can take; *size is a signed 32-bit capacity. */
PORTER_API int32_t PORTER_CALL TrnGetInstallFileFilter(char* buffer, int32_t* size);
PORTER_API int32_t PORTER_CALL TrnGetInstallFileFilterForUser(const char* user, char* buffer,
                                                              int32_t* size);
/* The file types: the filter's patterns that name a kind of file. */
PORTER_API int32_t PORTER_CALL TrnGetFileTypesCount(void);
PORTER_API int32_t PORTER_CALL TrnGetFileTypeExtension(int32_t index, char* buffer, int32_t* size);

/* The install conduits, their records (840 bytes; *size is the record's capacity) and the
   settings key of each. */
PORTER_API int32_t PORTER_CALL TrnGetInstallConduitCount(void);
PORTER_API int32_t PORTER_CALL TrnGetInstallConduitInfo(int32_t index, ConduitInfo* info,
                                                        uint32_t* size);
PORTER_API int32_t PORTER_CALL TrnGetInstallCreatorInfo(uint32_t creatorId, ConduitInfo* info,
                                                        uint32_t* size);
PORTER_API int32_t PORTER_CALL TrnGetRegistryPath(int32_t index, char* buffer, int32_t* size);
/* Writes the three built-in conduits into the settings store. */
PORTER_API int32_t PORTER_CALL TrnSetInstallRegistry(void);

/* The users of users.dat: their number, the name at an index, names and IDs translated, whether
   a user is a profile (ID up to 255), and a user's directory. */
PORTER_API int32_t PORTER_CALL TrnGetUserCount(void);
PORTER_API int32_t PORTER_CALL TrnGetUser(uint32_t index, char* buffer, int16_t* size);
PORTER_API int32_t PORTER_CALL OrbGetUserNameFromID(uint32_t userId, char* buffer, int16_t* size);
PORTER_API int32_t PORTER_CALL OrbGetUserIDFromName(const char* user, uint32_t* userId);
PORTER_API int32_t PORTER_CALL TrnIsUserProfile(const char* user);
PORTER_API int32_t PORTER_CALL TrnGetUserDirectory(const char* user, char* buffer, int32_t* size);

/* The install queue of a user: queue a file (into the directory of the conduit that takes it,
   or of a destination below the card directory), count, list and remove waiting files. */
PORTER_API int32_t PORTER_CALL TrnInstallFile(const char* user, const char* source);
PORTER_API int32_t PORTER_CALL TrnInstallFileToDest(const char* user, const char* source,
                                                    const char* destination);
PORTER_API int32_t PORTER_CALL TrnRemoveInstallFile(const char* user, const char* path);
PORTER_API int32_t PORTER_CALL TrnGetFileCount(const char* user, const char* pattern);
PORTER_API int32_t PORTER_CALL TrnGetFileName(const char* user, uint32_t index, const char* pattern,
                                              char* buffer, int16_t* size);
PORTER_API int32_t PORTER_CALL TrnGetFileInfo(const char* user, uint32_t index, const char* pattern,
                                              char* buffer, int16_t* size, uint32_t* fileSize);

/* Files waiting for the expansion card in a slot of a user's handheld (the user named by ID):
   count, list, queue, remove, and move between slots and between a slot and the handheld.
   OrbSlotGetFileInfo's *size holds a 16-bit capacity in a 32-bit integer. */
PORTER_API int32_t PORTER_CALL OrbSlotGetFileCount(uint32_t userId, int32_t slot, uint32_t* count);
PORTER_API int32_t PORTER_CALL OrbSlotGetFileInfo(uint32_t userId, int32_t slot, uint32_t index,
                                                  char* buffer, int32_t* size, uint32_t* fileSize);
PORTER_API int32_t PORTER_CALL OrbSlotInstallFile(uint32_t userId, int32_t slot,
                                                  const char* source);
PORTER_API int32_t PORTER_CALL OrbSlotRemoveInstallFile(uint32_t userId, int32_t slot,
                                                        const char* path);
PORTER_API int32_t PORTER_CALL OrbSlotMoveInstallFile(uint32_t userId, int32_t fromSlot,
                                                      const char* path, int32_t toSlot);
PORTER_API int32_t PORTER_CALL OrbMoveInstallFileToSlot(uint32_t userId, const char* path,
                                                        int32_t slot);
PORTER_API int32_t PORTER_CALL OrbMoveInstallFileToHandheld(uint32_t userId, int32_t slot,
                                                            const char* path);

/* A user's pending-install mask: the stored mask AND bits (negative when bit 31 is among them),
   and clearing bits of it. */
PORTER_API int32_t PORTER_CALL TrnIsInstallMaskSet(const char* user, uint32_t bits);
PORTER_API int32_t PORTER_CALL TrnResetInstallMask(const char* user, uint32_t bits);

#ifdef __cplusplus
}
#endif

#endif /* PORTER_H */
