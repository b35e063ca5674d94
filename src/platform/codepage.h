// The process's ANSI code page: which bytes lead a double-byte character, how to step one
// character, letter case, and conversion to and from UTF-8 for systems that speak UTF-8.
#pragma once

namespace plat {

// 932 for a Japanese setting, else the system's single-byte code page (1252 on POSIX).
unsigned CodePage();
// Makes the next call re-read the code page from the environment and releases what the
// conversions hold (POSIX); tests switch locales with it, and the last detach calls it.
void ResetCodePage();

bool IsLeadByte(unsigned char b);
// Steps one character as CharNextA does: a terminator is never passed, and a lead byte followed
// by the terminator counts as one byte.
const char* NextChar(const char* p);
// Byte length of the character at p: 0 at the terminator, else 1 or 2.
inline int CharSize(const char* p) { return static_cast<int>(NextChar(p) - p); }
// Bytes of the leading whole characters of `p` that fit in `limit` bytes: a double-byte
// character that the limit would split is left out whole.
inline int WholeCharBytes(const char* p, int limit) {
  const char* q = p;
  while (*q) {
    const char* next = NextChar(q);
    if (next - p > limit) break;
    q = next;
  }
  return static_cast<int>(q - p);
}

// A character is its byte (single-byte) or lead * 256 + trail (double-byte). Single-byte
// letters change case in ASCII only; double-byte letters follow the locale's mapping (the
// full-width Latin, Greek and Cyrillic letters of 932).
unsigned CharToUpper(unsigned ch);
unsigned CharToLower(unsigned ch);

// Each conversion takes `inLen` bytes and answers the bytes written (a terminator is added when
// it fits and not counted) or -1 when `out` is too small; with out null, the size needed.

// For names that the library hands to a system that speaks UTF-8 (files on disk, a terminal):
// a lead byte that makes no character with the byte after it survives a round trip (on POSIX
// as U+F780-U+F7FF), and a character that the code page lacks becomes '?', never a near
// neighbour such as 0x5C for the yen sign.
int CodePageToUtf8(const char* in, int inLen, char* out, int outCap);
int Utf8ToCodePage(const char* in, int inLen, char* out, int outCap);

// Text as the system itself carries it through Unicode, where bytes can be lost: the
// registry's names and values and the settings files' text. A lead byte with a byte after it
// that makes no character becomes the default character (U+30FB, read back in 932 as 0x81
// 0x45), and a character that the code page lacks comes back as the system's best fit (A for
// an accented A) or '?'. The registry's own conversion differs at two places: it takes a zero
// byte after a lead byte as its trail byte, and reads a lead byte at the very end as U+0000.
enum class TextBoundary { General, Registry };
int SystemToUtf8(TextBoundary where, const char* in, int inLen, char* out, int outCap);
int SystemFromUtf8(const char* in, int inLen, char* out, int outCap);

}  // namespace plat
