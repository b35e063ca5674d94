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

// A character is its byte (single-byte) or lead * 256 + trail (double-byte). Single-byte
// letters change case in ASCII only; double-byte letters follow the locale's mapping (the
// full-width Latin, Greek and Cyrillic letters of 932).
unsigned CharToUpper(unsigned ch);
unsigned CharToLower(unsigned ch);

// Converts `inLen` bytes; answers the bytes written (a terminator is added when it fits and not
// counted) or -1 when `out` is too small. Bytes that the code page does not map survive a round
// trip. With out null, answers the size needed.
int CodePageToUtf8(const char* in, int inLen, char* out, int outCap);
int Utf8ToCodePage(const char* in, int inLen, char* out, int outCap);

}  // namespace plat
