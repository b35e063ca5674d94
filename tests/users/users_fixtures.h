// Byte-level pieces of users.dat for the user tests: integers, strings, tags and the fixture
// files, plus a switch to code page 932 for the double-byte cases.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "platform/codepage.h"

namespace users_test {

using Bytes = std::string;

inline Bytes B(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}
inline Bytes Word(uint16_t v) { return B({v & 0xFF, v >> 8}); }
inline Bytes DWord(uint32_t v) {
  return B({static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
            static_cast<int>((v >> 16) & 0xFF), static_cast<int>(v >> 24)});
}
inline Bytes Str(const std::string& s) {
  if (s.size() < 255) return B({static_cast<int>(s.size())}) + s;
  return B({0xFF}) + Word(static_cast<uint16_t>(s.size())) + s;
}

inline const Bytes kUserTag = B({0xFF, 0xFF, 0x01, 0x00, 0x05, 0x00}) + "CUser";
inline const Bytes kPrefTag = B({0xFF, 0xFF, 0x01, 0x00, 0x13, 0x00}) + "CUserSyncPreference";

// One user, John Smith, ID 1234, directory SmithJ, nothing else: 45 bytes.
inline Bytes OneUserFile() {
  return Word(1) + kUserTag + DWord(1234) + Str("John Smith") + Str("SmithJ") + Word(0) + DWord(0) +
         Word(0) + Word(0);
}

// Two users, each with one preference in its second list and none in its first.
inline Bytes TwoUserFile() {
  return Word(2) +
         // John Smith: full tags for both classes
         kUserTag + DWord(1234) + Str("John Smith") + Str("SmithJ") + Word(0) + DWord(0) + Word(1) +
         kPrefTag + DWord(0x11) + DWord(0x22) + Word(0) +
         // Mary Ann: references 01 80 and 03 80
         B({0x01, 0x80}) + DWord(5678) + Str("Mary Ann") + Str("Ann") + Word(0) + DWord(0) +
         Word(1) + B({0x03, 0x80}) + DWord(0x33) + DWord(0x44) + Word(0);
}

}  // namespace users_test
