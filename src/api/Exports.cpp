// The exported functions: each forwards its arguments unchanged to the core's operation of the
// same name. Without a core (memory ran out at the first attachment) they answer "no users".
#include "api/CInstallCore.h"
#include "api/Frame.h"
#include "porter.h"

extern "C" {

PORTER_API int32_t PORTER_CALL OrbGetLibVersion(int32_t* major, int32_t* minor) {
  if (!major || !minor) return kStatusNoOutput;
  *major = 4;
  *minor = 0;
  return 0;
}

PORTER_API int32_t PORTER_CALL TrnGetPath(uint32_t kind, char* buffer, int16_t* size) {
  CInstallCore* core = TheCore();
  return core ? core->TrnGetPath(kind, buffer, size) : kStatusNoUsers;
}

PORTER_API int32_t PORTER_CALL TrnSetPath(uint32_t kind, const char* path) {
  CInstallCore* core = TheCore();
  return core ? core->TrnSetPath(kind, path) : kStatusNoUsers;
}

PORTER_API int32_t PORTER_CALL TrnGetInstallFileFilter(char* buffer, int32_t* size) {
  CInstallCore* core = TheCore();
  return core ? core->TrnGetInstallFileFilter(buffer, size) : kStatusNoUsers;
}

PORTER_API int32_t PORTER_CALL TrnGetInstallFileFilterForUser(const char* user, char* buffer,
                                                              int32_t* size) {
  CInstallCore* core = TheCore();
  return core ? core->TrnGetInstallFileFilterForUser(user, buffer, size) : kStatusNoUsers;
}

PORTER_API int32_t PORTER_CALL TrnGetFileTypesCount() {
  CInstallCore* core = TheCore();
  return core ? core->TrnGetFileTypesCount() : kStatusNoUsers;
}

PORTER_API int32_t PORTER_CALL TrnGetFileTypeExtension(int32_t index, char* buffer, int32_t* size) {
  CInstallCore* core = TheCore();
  return core ? core->TrnGetFileTypeExtension(index, buffer, size) : kStatusNoUsers;
}

PORTER_API int32_t PORTER_CALL TrnGetInstallConduitCount() {
  CInstallCore* core = TheCore();
  return core ? core->TrnGetInstallConduitCount() : kStatusNoUsers;
}

PORTER_API int32_t PORTER_CALL TrnGetInstallConduitInfo(int32_t index, ConduitInfo* info,
                                                        uint32_t* size) {
  CInstallCore* core = TheCore();
  return core ? core->TrnGetInstallConduitInfo(index, info, size) : kStatusNoUsers;
}

PORTER_API int32_t PORTER_CALL TrnIsInstallMaskSet(const char* user, uint32_t bits) {
  CInstallCore* core = TheCore();
  return core ? core->TrnIsInstallMaskSet(user, bits) : kStatusNoUsers;
}

PORTER_API int32_t PORTER_CALL TrnResetInstallMask(const char* user, uint32_t bits) {
  CInstallCore* core = TheCore();
  return core ? core->TrnResetInstallMask(user, bits) : kStatusNoUsers;
}

PORTER_API int32_t PORTER_CALL TrnGetInstallCreatorInfo(uint32_t creatorId, ConduitInfo* info,
                                                        uint32_t* size) {
  CInstallCore* core = TheCore();
  return core ? core->TrnGetInstallCreatorInfo(static_cast<int32_t>(creatorId), info, size)
              : kStatusNoUsers;
}

PORTER_API int32_t PORTER_CALL TrnSetInstallRegistry() {
  CInstallCore* core = TheCore();
  return core ? core->TrnSetInstallRegistry() : kStatusNoUsers;
}

PORTER_API int32_t PORTER_CALL TrnGetRegistryPath(int32_t index, char* buffer, int32_t* size) {
  CInstallCore* core = TheCore();
  return core ? core->TrnGetRegistryPath(index, buffer, size) : kStatusNoUsers;
}

}  // extern "C"
