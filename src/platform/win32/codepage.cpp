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

// Text through UTF-16: `in` is read by `toWide`, and the result written in `to`.
int ThroughWide(int (*toWide)(const char*, int, WCHAR*, int), UINT to, DWORD flags, const char* in,
                int inLen, char* out, int outCap) {
  if (inLen == 0) {
    if (out && outCap > 0) out[0] = '\0';
    return 0;
  }
  int wide = toWide(in, inLen, nullptr, 0);
  if (wide <= 0) return -1;
  WCHAR* w = static_cast<WCHAR*>(::HeapAlloc(GetProcessHeap(), 0, wide * sizeof(WCHAR)));
  if (!w) return -1;
  wide = toWide(in, inLen, w, wide);
  int need = wide > 0 ? WideCharToMultiByte(to, flags, w, wide, nullptr, 0, nullptr, nullptr) : -1;
  int result = need;
  if (out && need >= 0) {
    if (need > outCap) {
      result = -1;
    } else {
      WideCharToMultiByte(to, flags, w, wide, out, outCap, nullptr, nullptr);
      if (need < outCap) out[need] = '\0';
    }
  }
  ::HeapFree(GetProcessHeap(), 0, w);
  return result;
}

int FromCodePage(const char* in, int inLen, WCHAR* w, int cap) {
  return MultiByteToWideChar(CP_ACP, 0, in, inLen, w, cap);
}

int FromUtf8(const char* in, int inLen, WCHAR* w, int cap) {
  return MultiByteToWideChar(CP_UTF8, 0, in, inLen, w, cap);
}

// The registry converts names and values with the run-time library's own function, which
// differs from MultiByteToWideChar after a lead byte.
int FromCodePageAsRegistry(const char* in, int inLen, WCHAR* w, int cap) {
  using Convert = LONG(WINAPI*)(WCHAR*, ULONG, ULONG*, const char*, ULONG);
  static Convert convert = reinterpret_cast<Convert>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlMultiByteToUnicodeN")));
  if (!convert) return FromCodePage(in, inLen, w, cap);
  // Never more characters than bytes.
  if (!w) return inLen;
  ULONG bytes = 0;
  if (convert(w, static_cast<ULONG>(cap) * sizeof(WCHAR), &bytes, in, static_cast<ULONG>(inLen)) <
      0) {
    return 0;
  }
  return static_cast<int>(bytes / sizeof(WCHAR));
}
}  // namespace

unsigned CharToUpper(unsigned ch) { return MapCase(ch, true); }
unsigned CharToLower(unsigned ch) { return MapCase(ch, false); }

int CodePageToUtf8(const char* in, int inLen, char* out, int outCap) {
  return ThroughWide(FromCodePage, CP_UTF8, 0, in, inLen, out, outCap);
}

// Without the best fits, which turn the yen sign into a backslash.
int Utf8ToCodePage(const char* in, int inLen, char* out, int outCap) {
  return ThroughWide(FromUtf8, CP_ACP, WC_NO_BEST_FIT_CHARS, in, inLen, out, outCap);
}

int SystemToUtf8(TextBoundary where, const char* in, int inLen, char* out, int outCap) {
  return ThroughWide(where == TextBoundary::Registry ? FromCodePageAsRegistry : FromCodePage,
                     CP_UTF8, 0, in, inLen, out, outCap);
}

int SystemFromUtf8(const char* in, int inLen, char* out, int outCap) {
  return ThroughWide(FromUtf8, CP_ACP, 0, in, inLen, out, outCap);
}

}  // namespace plat
