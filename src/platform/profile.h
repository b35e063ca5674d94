// The profile (.ini) readers: GetPrivateProfileStringA and GetPrivateProfileIntA.
#pragma once

#include <cstdint>

namespace plat {

// Copies the value of `key` in `section` of `file` (or `fallback` when missing) into buffer,
// cut to cap - 1 bytes; answers the bytes stored without the terminator. Surrounding spaces are
// dropped, and one pair of quotes around the whole value. A cut never splits a double-byte
// character: the POSIX reader then stores one byte less and answers cap - 2, while Wine answers
// cap - 1 and leaves the byte before the terminator unfilled, so either count means "cut".
// `file` is a path (never looked for in a system directory). Section and key must be given: a
// null one answers 0 and the empty text.
uint32_t ProfileReadString(const char* section, const char* key, const char* fallback, char* buffer,
                           uint32_t cap, const char* file);
// The value read as an integer (an optional sign, then "0x" and hex digits or decimal digits up
// to the first other character, wrapping at 32 bits), or `fallback` when the key is missing or
// its value empty.
uint32_t ProfileReadInt(const char* section, const char* key, int fallback, const char* file);

}  // namespace plat
