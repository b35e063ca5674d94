// The size rules shared by every export that hands text back.
#include "api/SizeRules.h"

#include <cstdint>
#include <cstring>

#include "porter.h"

namespace {
void CopyText(const char* text, int32_t length, char* buffer) {
  std::memcpy(buffer, text, static_cast<size_t>(length));
  buffer[length] = '\0';
}
}  // namespace

int32_t CopyRuleA(const char* text, int32_t length, char* buffer, int16_t* size) {
  if (!size) return kStatusNoOutput;
  if (length + 1 > *size) {
    // A text no 16-bit capacity can hold gets the largest count rather than a wrapped one,
    // which could read as a size that fits.
    *size = static_cast<int16_t>(length + 1 > INT16_MAX ? INT16_MAX : length + 1);
    return kStatusBufferTooSmall;
  }
  if (!buffer) return kStatusNoOutput;
  CopyText(text, length, buffer);
  *size = static_cast<int16_t>(length);
  return static_cast<int16_t>(length);
}

int32_t CopyRuleB(const char* text, int32_t length, char* buffer, int32_t* size) {
  if (!size) return kStatusNoOutput;
  if (length + 1 > *size) {
    if (buffer && *size >= 1) buffer[0] = '\0';
    *size = length + 1;
    return kStatusBufferTooSmall;
  }
  if (!buffer) return kStatusNoOutput;
  CopyText(text, length, buffer);
  *size = length;
  return 0;
}

int32_t CopyRuleC(const char* text, int32_t length, char* buffer, int32_t* size,
                  bool answerLength) {
  if (!size) return kStatusNoOutput;
  if (length >= *size) {
    *size = length;
    return kStatusBufferTooSmall;
  }
  if (!buffer) return kStatusNoOutput;
  CopyText(text, length, buffer);
  *size = length;
  return answerLength ? length : 0;
}

int32_t CopyRuleD(const char* text, int32_t length, char* buffer, int32_t* size) {
  if (!size) return kStatusNoOutput;
  if (length + 1 > *size) {
    *size = length + 1;
    return kStatusBufferTooSmall;
  }
  if (!buffer) return kStatusNoOutput;
  CopyText(text, length, buffer);
  return length + 1;
}
