// Conversion of arguments and output between the terminal and the library's code page.
#include "text.h"

#include <cstdio>
#include <cstring>

#include "platform/codepage.h"

namespace {
std::string Convert(const char* text, bool toCodePage) {
  if (!text) return std::string();
#if defined(_WIN32)
  (void)toCodePage;
  return text;
#else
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
#endif
}
}  // namespace

std::string ToLibrary(const char* arg) { return Convert(arg, true); }
std::string FromLibrary(const char* text) { return Convert(text, false); }

void PrintLine(const char* text) { std::printf("%s\n", FromLibrary(text).c_str()); }
