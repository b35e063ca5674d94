// POSIX: wildcard matching and short names, as Windows and Wine give them.
#include "platform/posix/files_pattern.h"

#include <cstring>
#include <string>

#include "platform/codepage.h"

namespace plat {
namespace posix {
namespace files {

bool Match(const Chars& pat, const Chars& name) {
  size_t i = 0, j = 0, star = std::string::npos, mark = 0;
  while (j < name.size()) {
    if (i < pat.size() && pat[i] == '*') {
      star = i++;
      mark = j;
    } else if (i < pat.size() && (pat[i] == '?' || pat[i] == name[j])) {
      ++i;
      ++j;
    } else if (star != std::string::npos) {
      i = star + 1;
      j = ++mark;
    } else {
      return false;
    }
  }
  while (i < pat.size() && (pat[i] == '*' || pat[i] == '.')) ++i;
  return i == pat.size();
}

namespace {

bool Legal83(unsigned ch) {
  if (ch >= 0x80) return false;
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) return true;
  return std::strchr("!#$%&'()-@^_`{}~", static_cast<int>(ch)) != nullptr;
}

// A tilde is legal in a name, but in an alias it would look like the mark of one.
unsigned ShortChar(unsigned ch) { return Legal83(ch) && ch != '~' ? CharToUpper(ch) : '_'; }

}  // namespace

// The 8.3 alias Wine gives a name that is not one already: four characters of the base, tildes
// to five, three hash characters, and three characters of the extension. Patterns are matched
// against it too, which is why "*.oap" also finds "a.oapx".
bool ShortName(const Chars& name, Chars* out) {
  size_t dot = std::string::npos;
  for (size_t k = 0; k < name.size(); ++k) {
    if (name[k] == '.') dot = k;
  }
  if (dot == 0) dot = std::string::npos;
  size_t baseLen = dot == std::string::npos ? name.size() : dot;
  size_t extLen = dot == std::string::npos ? 0 : name.size() - dot - 1;
  bool legal = baseLen >= 1 && baseLen <= 8 && extLen <= 3;
  for (size_t k = 0; legal && k < name.size(); ++k) {
    if (k != dot && !Legal83(name[k])) legal = false;
  }
  if (legal) return false;
  out->clear();
  for (size_t k = 0; k < baseLen && k < 4; ++k) out->push_back(ShortChar(name[k]));
  while (out->size() < 5) out->push_back('~');
  for (int k = 0; k < 3; ++k) out->push_back(kHashChar);
  if (extLen > 0) {
    out->push_back('.');
    for (size_t k = dot + 1; k < name.size() && k < dot + 4; ++k)
      out->push_back(ShortChar(name[k]));
  }
  return true;
}

}  // namespace files
}  // namespace posix
}  // namespace plat
