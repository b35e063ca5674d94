// Letter case of the double-byte letters of code page 932, shared by both backends' tests and
// the POSIX backend: full-width Latin, Greek and Cyrillic.
#pragma once

namespace plat {
namespace cp932 {

inline unsigned ToUpper(unsigned ch) {
  if (ch >= 0x8281 && ch <= 0x829A) return ch - 0x21;  // ａ-ｚ
  if (ch >= 0x83BF && ch <= 0x83D6) return ch - 0x20;  // α-ω
  if (ch >= 0x8470 && ch <= 0x847E) return ch - 0x30;  // а-н (0x847F is no character)
  if (ch >= 0x8480 && ch <= 0x8491) return ch - 0x31;  // о-я
  return ch;
}

inline unsigned ToLower(unsigned ch) {
  if (ch >= 0x8260 && ch <= 0x8279) return ch + 0x21;
  if (ch >= 0x839F && ch <= 0x83B6) return ch + 0x20;
  if (ch >= 0x8440 && ch <= 0x844E) return ch + 0x30;
  if (ch >= 0x844F && ch <= 0x8460) return ch + 0x31;
  return ch;
}

}  // namespace cp932
}  // namespace plat
