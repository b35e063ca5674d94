// The profile (.ini) readers: GetPrivateProfileStringA and GetPrivateProfileIntA.
#pragma once

#include <cstdint>

namespace plat {

// Copies the value of `key` in `section` of `file` (or `fallback` when missing) into buffer,
// cut to cap - 1 characters; answers the characters stored without the terminator. Surrounding
// spaces are dropped, and one pair of quotes around the whole value.
uint32_t ProfileReadString(const char* section, const char* key, const char* fallback,
                           char* buffer, uint32_t cap, const char* file);
// The value read as an integer (an optional sign, decimal digits up to the first other
// character), or `fallback` when the key is missing.
uint32_t ProfileReadInt(const char* section, const char* key, int fallback, const char* file);

}  // namespace plat
