// How the exports copy text into a caller's buffer under the size rules A to D: the capacity
// comes in through the size pointer, which is rewritten with the length or the size needed.
#pragma once

#include <cstdint>

// Rule A (16-bit count): fits when length + 1 <= capacity; answers the length or
// kStatusBufferTooSmall with length + 1 stored. A null size answers kStatusNoOutput; a null
// buffer answers kStatusNoOutput when the text would fit.
int32_t CopyRuleA(const char* text, int32_t length, char* buffer, int16_t* size);
// Rule B (32-bit count): as rule A but answers 0, and a buffer too small gets a terminator in
// its first byte when the capacity is at least 1.
int32_t CopyRuleB(const char* text, int32_t length, char* buffer, int32_t* size);
// Rule C (32-bit count): fits when length < capacity; the count receives the length either
// way. Answers `success` (0 or the length, as the export says) or kStatusBufferTooSmall.
int32_t CopyRuleC(const char* text, int32_t length, char* buffer, int32_t* size, bool answerLength);
// Rule D (32-bit count): fits when length + 1 <= capacity; the count is left as it was and the
// answer is length + 1; too small stores length + 1 and answers kStatusBufferTooSmall.
int32_t CopyRuleD(const char* text, int32_t length, char* buffer, int32_t* size);
