// POSIX: the conversion of file names and the Windows rules for their spelling.
#include "platform/posix/files_names.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"

namespace plat {
namespace posix {
namespace files {

namespace {

// File names compare as Windows compares them, by the upper case of their Unicode letters. For
// the single-byte code page that takes in the accented letters, which text in general does not
// change.
unsigned FoldName(unsigned ch) {
  if (ch >= 0x80 && ch <= 0xFF && CodePage() != 932) {
    if (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7) return ch - 0x20;
    if (ch == 0x9A || ch == 0x9C || ch == 0x9E) return ch - 0x10;
    if (ch == 0xFF) return 0x9F;
    return ch;
  }
  return CharToUpper(ch);
}

// The characters of code-page text, double-byte ones as lead * 256 + trail.
Chars SplitChars(const char* p, size_t len) {
  Chars out;
  const char* end = p + len;
  while (p < end && *p) {
    const char* next = NextChar(p);
    if (next > end) next = end;
    unsigned ch = static_cast<unsigned char>(*p);
    if (next - p == 2) ch = ch * 256 + static_cast<unsigned char>(p[1]);
    out.push_back(ch);
    p = next;
  }
  return out;
}

}  // namespace

Chars UpperChars(const std::string& s) {
  Chars c = SplitChars(s.data(), s.size());
  for (unsigned& ch : c) ch = FoldName(ch);
  return c;
}

// ASCII text reads the same in either code page and in UTF-8, so it needs no conversion, nor a
// copy when it is handed over.
std::string ToUtf8(std::string cp) {
  if (IsAscii(cp.c_str())) return cp;
  int n = CodePageToUtf8(cp.data(), static_cast<int>(cp.size()), nullptr, 0);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n) + 1, '\0');
  n = CodePageToUtf8(cp.data(), static_cast<int>(cp.size()), &out[0], n + 1);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::string ToCodePage(const char* utf8) {
  int len = static_cast<int>(std::strlen(utf8));
  int n = Utf8ToCodePage(utf8, len, nullptr, 0);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n) + 1, '\0');
  n = Utf8ToCodePage(utf8, len, &out[0], n + 1);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

namespace {
bool IsSeparator(const char* p) { return *p == '/' || *p == '\\'; }
}  // namespace

// A path holding a character that Windows refuses in every name. None of them is a trail byte
// but '|', so the text is stepped by characters.
bool HoldsRefusedCharacter(const char* path) {
  if (!path) return false;
  for (const char* p = path; *p; p = NextChar(p)) {
    if (NextChar(p) - p == 1 && std::strchr("*?<>|\"", *p)) return true;
  }
  return false;
}

// Code-page path with every separator as '/'. A backslash that trails a lead byte is part of a
// character, not a separator. As Windows does, the last name loses every dot and space at its
// end, and each name before it one dot at its end ("d." and "d.." name the directories "d" and
// "d."; "d " stays as it is). No trail byte is a dot or a space, so bytes can be looked at.
std::string NormalizeSeparators(const char* path) {
  std::string out;
  if (IsAscii(path)) {
    out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
  }
  for (const char* p = out.empty() ? path : ""; *p;) {
    const char* next = NextChar(p);
    if (next - p == 1 && IsSeparator(p)) {
      out += '/';
    } else {
      out.append(p, static_cast<size_t>(next - p));
    }
    p = next;
  }
  size_t start = out.rfind('/');
  start = start == std::string::npos ? 0 : start + 1;
  const char* last = out.c_str() + start;
  if (std::strcmp(last, ".") != 0 && std::strcmp(last, "..") != 0) {
    size_t keep = out.find_last_not_of(". ");
    out.resize(keep == std::string::npos || keep < start ? start : keep + 1);
  }
  // The names before the last: most paths have none that ends in a dot, and are left as they are.
  for (size_t end = out.find("./"); end != std::string::npos; end = out.find("./", end + 1)) {
    size_t begin = out.rfind('/', end);
    begin = begin == std::string::npos ? 0 : begin + 1;
    const size_t length = end + 1 - begin;
    if ((length == 1 || length == 2) && out.compare(begin, length, "..", length) == 0) continue;
    out.erase(end, 1);
  }
  return out;
}

}  // namespace files
}  // namespace posix
}  // namespace plat
