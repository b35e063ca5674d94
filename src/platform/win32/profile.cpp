// Windows: the profile readers are the system's own.
#include "platform/profile.h"

#include <windows.h>

namespace plat {

uint32_t ProfileReadString(const char* section, const char* key, const char* fallback, char* buffer,
                           uint32_t cap, const char* file) {
  if (!buffer || cap == 0) return 0;
  // A missing section or key would ask for a list of names, which nothing here wants.
  if (!section || !key) {
    buffer[0] = '\0';
    return 0;
  }
  return GetPrivateProfileStringA(section, key, fallback, buffer, cap, file);
}

uint32_t ProfileReadInt(const char* section, const char* key, int fallback, const char* file) {
  if (!section || !key) return static_cast<uint32_t>(fallback);
  return GetPrivateProfileIntA(section, key, fallback, file);
}

}  // namespace plat
