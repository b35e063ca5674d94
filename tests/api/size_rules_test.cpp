// The size rules by which every export hands text back: what the count receives, what the
// export answers, and which bytes of the caller's buffer are written.
#include <cstring>
#include <string>

#include "api/SizeRules.h"
#include "porter.h"
#include "support/test_env.h"

namespace {

constexpr char kGuard = 'x';

struct Case {
  char rule;
  int32_t capacity;
  int32_t answer;
  int32_t count;
  const char* buffer;  // the first bytes afterwards
};

int32_t Apply(char rule, const std::string& text, char* buffer, int32_t* count) {
  int32_t length = static_cast<int32_t>(text.size());
  switch (rule) {
    case 'A': {
      auto small = static_cast<int16_t>(*count);
      int32_t r = CopyRuleA(text.c_str(), length, buffer, &small);
      *count = small;
      return r;
    }
    case 'B':
      return CopyRuleB(text.c_str(), length, buffer, count);
    case 'C':
      return CopyRuleC(text.c_str(), length, buffer, count, true);
    default:
      return CopyRuleD(text.c_str(), length, buffer, count);
  }
}

TEST(SizeRules, EachRuleAtItsEdges) {
  // The text "abcd": length 4.
  const Case cases[] = {
      {'A', 4, kStatusBufferTooSmall, 5, "xxxx"},
      {'A', 5, 4, 4, "abcd"},
      {'A', 0, kStatusBufferTooSmall, 5, "xxxx"},
      {'A', -3, kStatusBufferTooSmall, 5, "xxxx"},
      {'B', 4, kStatusBufferTooSmall, 5, "\0xxx"},
      {'B', 0, kStatusBufferTooSmall, 5, "xxxx"},
      {'B', 5, 0, 4, "abcd"},
      {'C', 4, kStatusBufferTooSmall, 4, "xxxx"},
      {'C', 5, 4, 4, "abcd"},
      {'D', 4, kStatusBufferTooSmall, 5, "xxxx"},
      {'D', 5, 5, 5, "abcd"},
      {'D', 9, 5, 9, "abcd"},
  };
  for (const Case& c : cases) {
    char buffer[16];
    std::memset(buffer, kGuard, sizeof buffer);
    int32_t count = c.capacity;
    EXPECT_EQ(Apply(c.rule, "abcd", buffer, &count), c.answer) << c.rule << c.capacity;
    EXPECT_EQ(count, c.count) << c.rule << c.capacity;
    EXPECT_EQ(std::memcmp(buffer, c.buffer, 4), 0) << c.rule << c.capacity;
    // Nothing past the text and its terminator is ever written.
    EXPECT_EQ(buffer[5], kGuard) << c.rule << c.capacity;
  }
}

TEST(SizeRules, NullPointers) {
  int32_t count = 8;
  int16_t small = 8;
  EXPECT_EQ(CopyRuleA("abc", 3, nullptr, nullptr), kStatusNoOutput);
  EXPECT_EQ(CopyRuleA("abc", 3, nullptr, &small), kStatusNoOutput);
  EXPECT_EQ(CopyRuleB("abc", 3, nullptr, &count), kStatusNoOutput);
  EXPECT_EQ(CopyRuleC("abc", 3, nullptr, nullptr, false), kStatusNoOutput);
  EXPECT_EQ(CopyRuleD("abc", 3, nullptr, &count), kStatusNoOutput);
  // A buffer too small reports its size even without a buffer.
  small = 2;
  EXPECT_EQ(CopyRuleA("abc", 3, nullptr, &small), kStatusBufferTooSmall);
  EXPECT_EQ(small, 4);
}

TEST(SizeRules, ATextBeyondEverySixteenBitCapacityGetsTheLargestCount) {
  std::string text(40000, 'n');
  char buffer[8];
  int16_t small = INT16_MAX;
  EXPECT_EQ(CopyRuleA(text.c_str(), static_cast<int32_t>(text.size()), buffer, &small),
            kStatusBufferTooSmall);
  EXPECT_EQ(small, INT16_MAX);
}

}  // namespace
