// POSIX store: names as the registry reads, compares and counts them. A name is kept as UTF-8
// beside its case fold; lookups and the enumeration order use the fold, compared byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/store.h"

namespace plat::store {

constexpr uint32_t kMaxPathUnits = 260;
constexpr uint32_t kMaxKeyNameUnits = 256;
constexpr uint32_t kMaxValueNameUnits = 16383;

// A name as the store keeps it: its UTF-8 form, the fold that compares it, and its length in
// UTF-16 units (what the registry counts).
struct Name {
  std::string utf8;
  std::string fold;
  uint32_t units = 0;
};

// Both code pages read and write ASCII as itself, so text of ASCII alone needs no conversion.
// Asked of every name a call hands in or out, so it stays inline.
inline bool IsAscii(const char* text, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

// Names and text values pass the registry's own conversion, which is not reversible: the store
// must keep and give back what the registry would have kept and given back.
bool ToUtf8(const char* text, size_t len, std::string* out);
bool FromUtf8(const std::string& utf8, std::string* out);

// Sets the fold and the length of `name` from its UTF-8 form `utf8`.
void FoldUtf8(const std::string& utf8, Name* name);

// Splits a path into key names, as the registry parses it: no leading backslash, empty steps
// skipped, limits on the whole path and on each name. The path is split after conversion, so
// that a trail byte 0x5C of the code page never splits a name.
struct Path {
  std::vector<Name> steps;
  int count = 0;
};

// A path too long answers MoreData, as the registry's conversion of it does; other faults
// answer Failed.
StoreResult ParsePath(const char* path, Path* out);

// A value's name; null names the default value. False when it cannot be converted or is too long.
bool MakeValueName(const char* name, Name* out);

bool IsTextType(uint32_t type);

}  // namespace plat::store
