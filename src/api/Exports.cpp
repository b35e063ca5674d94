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

}  // extern "C"
