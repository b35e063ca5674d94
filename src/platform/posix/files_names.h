// POSIX: file names between the code page the callers speak and the UTF-8 names on disk, and
// the rules that make a Windows name of a path (its separators, the dots and spaces at the end,
// the characters no name may hold).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace plat {
namespace posix {
namespace files {

using Chars = std::vector<unsigned>;

// A name's characters as Windows compares names, by the upper case of their Unicode letters.
Chars UpperChars(const std::string& s);

inline bool IsAscii(const char* s) {
  for (; *s; ++s) {
    if (static_cast<unsigned char>(*s) >= 0x80) return false;
  }
  return true;
}

// Code page to UTF-8 and back; empty when the text does not convert.
std::string ToUtf8(std::string cp);
std::string ToCodePage(const char* utf8);

// A path holding a character that Windows refuses in every name.
bool HoldsRefusedCharacter(const char* path);
// Code-page path with every separator as '/', and the dots and spaces Windows drops at the end
// of its names dropped.
std::string NormalizeSeparators(const char* path);

}  // namespace files
}  // namespace posix
}  // namespace plat
