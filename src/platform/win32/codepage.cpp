// Windows: the ANSI code page of the process, CharNextA, and case through CharUpperBuffA.
#include "platform/codepage.h"

#include <windows.h>

namespace plat {

unsigned CodePage() { return GetACP(); }

void ResetCodePage() {}

bool IsLeadByte(unsigned char b) { return IsDBCSLeadByte(b) != 0; }

const char* NextChar(const char* p) { return CharNextA(p); }

namespace {
// Single bytes change case in ASCII only, as on POSIX; a double-byte letter goes through the
// system's mapping.
unsigned MapCase(unsigned ch, bool upper) {
  if (ch < 0x100) {
    if (upper) return (ch >= 'a' && ch <= 'z') ? ch - 0x20 : ch;
    return (ch >= 'A' && ch <= 'Z') ? ch + 0x20 : ch;
  }
  char buf[3] = {static_cast<char>(ch >> 8), static_cast<char>(ch & 0xFF), 0};
  if (upper) {
    CharUpperBuffA(buf, 2);
  } else {
    CharLowerBuffA(buf, 2);
  }
  return (static_cast<unsigned char>(buf[0]) << 8) | static_cast<unsigned char>(buf[1]);
}

int Convert(UINT from, UINT to, const char* in, int inLen, char* out, int outCap) {
  if (inLen == 0) {
    if (out && outCap > 0) out[0] = '\0';
    return 0;
  }
  int wide = MultiByteToWideChar(from, 0, in, inLen, nullptr, 0);
  if (wide <= 0) return -1;
  WCHAR* w = static_cast<WCHAR*>(::HeapAlloc(GetProcessHeap(), 0, wide * sizeof(WCHAR)));
  if (!w) return -1;
  MultiByteToWideChar(from, 0, in, inLen, w, wide);
  int need = WideCharToMultiByte(to, 0, w, wide, nullptr, 0, nullptr, nullptr);
  int result = need;
  if (out) {
    if (need > outCap) {
      result = -1;
    } else {
      WideCharToMultiByte(to, 0, w, wide, out, outCap, nullptr, nullptr);
      if (need < outCap) out[need] = '\0';
    }
  }
  ::HeapFree(GetProcessHeap(), 0, w);
  return result;
}
}  // namespace

unsigned CharToUpper(unsigned ch) { return MapCase(ch, true); }
unsigned CharToLower(unsigned ch) { return MapCase(ch, false); }

int CodePageToUtf8(const char* in, int inLen, char* out, int outCap) {
  return Convert(CP_ACP, CP_UTF8, in, inLen, out, outCap);
}

int Utf8ToCodePage(const char* in, int inLen, char* out, int outCap) {
  return Convert(CP_UTF8, CP_ACP, in, inLen, out, outCap);
}

}  // namespace plat
