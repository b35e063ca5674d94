// Conversion of arguments and output between the terminal and the library's code page.
#include "text.h"

#include <cstring>

#include "output.h"
#include "platform/codepage.h"

namespace {
// Between the code page and UTF-8 on any system.
std::string Through(const char* text, bool toCodePage) {
  int len = static_cast<int>(std::strlen(text));
  int need = toCodePage ? plat::Utf8ToCodePage(text, len, nullptr, 0)
                        : plat::CodePageToUtf8(text, len, nullptr, 0);
  if (need < 0) return text;
  std::string out(static_cast<size_t>(need) + 1, '\0');
  int n = toCodePage ? plat::Utf8ToCodePage(text, len, &out[0], need + 1)
                     : plat::CodePageToUtf8(text, len, &out[0], need + 1);
  if (n < 0) return text;
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Convert(const char* text, bool toCodePage) {
  if (!text) return std::string();
#if defined(_WIN32)
  (void)toCodePage;
  return text;
#else
  return Through(text, toCodePage);
#endif
}
}  // namespace

bool CodePageHolds(const char* utf8) { return Through(Through(utf8, true).c_str(), false) == utf8; }

std::string TerminalToUtf8(const std::string& text) {
#if defined(_WIN32)
  return Through(text.c_str(), false);
#else
  return text;
#endif
}

std::string ToLibrary(const char* arg) { return Convert(arg, true); }
std::string FromLibrary(const char* text) { return Convert(text, false); }

// *out is filled even when the answer is false.
bool ToLibraryExact(const char* arg, std::string* out) {
  *out = ToLibrary(arg);
  // What cannot come back unchanged was not held by the code page.
  return FromLibrary(out->c_str()) == arg;
}

bool PrintLine(const char* text) { return Out(FromLibrary(text) + "\n"); }

// There is always at least one item: an empty text gives one empty item, and "a;b;" split at ';'
// gives "a", "b" and "".
std::vector<std::string> SplitWhole(const std::string& text, char separator) {
  std::vector<std::string> items(1);
  for (const char* p = text.c_str(); *p;) {
    const char* next = plat::NextChar(p);
    // Stepping by whole characters keeps a two-byte character together even if its second byte
    // equals the separator.
    if (next - p == 1 && *p == separator) {
      items.emplace_back();
    } else {
      items.back().append(p, static_cast<size_t>(next - p));
    }
    p = next;
  }
  return items;
}
