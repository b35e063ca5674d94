// The single walk over the keys below the suite root against SuiteRegEnumKey's own numbering,
// on generated trees with long names that end the enumeration early.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/store.h"
#include "settings/SuiteReg.h"
#include "support/test_env.h"

namespace {

class KeyWalkTest : public porter_test::PorterTest {
 protected:
  static void MakeKey(const std::string& rel) {
    plat::StoreKey k = nullptr;
    bool created = false;
    ASSERT_EQ(plat::StoreCreateKey((kSuiteRoot + rel).c_str(), &k, &created), plat::StoreResult::Ok)
        << rel;
    plat::StoreCloseKey(k);
  }

  static std::vector<std::string> Walked(uint32_t capacity, size_t stopAfter = SIZE_MAX) {
    struct Seen {
      std::vector<std::string> paths;
      size_t stopAfter;
    } seen{{}, stopAfter};
    SuiteRegWalkKeys(
        capacity,
        [](const char* path, void* context) {
          auto& s = *static_cast<Seen*>(context);
          s.paths.emplace_back(path);
          return s.paths.size() < s.stopAfter;
        },
        &seen);
    return seen.paths;
  }

  // The paths SuiteRegEnumKey answers for indexes 0, 1, ... up to its first other answer.
  static std::vector<std::string> Enumerated(uint32_t capacity) {
    std::vector<std::string> paths;
    for (int32_t i = 0;; ++i) {
      std::vector<char> buffer(capacity + 1);
      uint32_t size = capacity;
      if (SuiteRegEnumKey(i, buffer.data(), &size) != kRegOk) break;
      paths.emplace_back(buffer.data());
    }
    return paths;
  }
};

// A small generator, so that every run builds the same trees.
uint32_t Next(uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return (state >> 16) & 0x7FFF;
}

TEST_F(KeyWalkTest, GeneratedTreesWalkInTheNumberingOfTheEnumeration) {
  for (uint32_t seed : {1u, 7u, 42u, 1234u}) {
    SCOPED_TRACE(seed);
    porter_test::ResetStore();
    uint32_t state = seed;
    std::vector<std::string> keys;
    for (int n = 0; n < 40; ++n) {
      // A child of an earlier key or of the root; now and then a long name, so that paths
      // pass the smaller buffers below.
      std::string parent =
          keys.empty() || Next(state) % 3 == 0 ? "" : keys[Next(state) % keys.size()];
      const size_t length = Next(state) % 8 == 0 ? 60 + Next(state) % 120 : 1 + Next(state) % 6;
      std::string name(length, static_cast<char>('a' + Next(state) % 26));
      name += std::to_string(n);
      std::string rel = parent.empty() ? name : parent + "\\" + name;
      if (rel.size() > 220) continue;  // the store holds paths of 260 bytes with the root
      ASSERT_NO_FATAL_FAILURE(MakeKey(rel));
      keys.push_back(rel);
    }
    for (uint32_t capacity : {260u, 40u, 1u}) {
      SCOPED_TRACE(capacity);
      EXPECT_EQ(Walked(capacity), Enumerated(capacity));
    }
  }
}

TEST_F(KeyWalkTest, APathTooLongForTheBufferEndsTheWalkWhereTheEnumerationEnds) {
  const std::string longName(30, 'x');
  for (std::string rel : {"A\\" + longName, std::string("B\\C")}) {
    ASSERT_NO_FATAL_FAILURE(MakeKey(rel));
  }
  // With 20 bytes, A's child is the first path that does not fit; B's child after it is not
  // reached either.
  EXPECT_EQ(Walked(20), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Enumerated(20), Walked(20));
  EXPECT_EQ(Walked(260), (std::vector<std::string>{"A", "B", "A\\" + longName, "B\\C"}));
}

TEST_F(KeyWalkTest, AVisitorThatAnswersFalseEndsTheWalk) {
  for (const char* rel : {"A", "B", "A\\C", "A\\D"}) ASSERT_NO_FATAL_FAILURE(MakeKey(rel));
  EXPECT_EQ(Walked(260), (std::vector<std::string>{"A", "B", "A\\C", "A\\D"}));
  EXPECT_EQ(Walked(260, 2), (std::vector<std::string>{"A", "B"}));
}

}  // namespace
