// The kept walk answers from what it listed while its watch proves it, and a use that finds it
// wrong lets it go by itself: the next walk lists the tree afresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "api/KeptWalk.h"
#include "platform/fault.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

class KeptWalkTest : public porter_test::PorterTest {
 protected:
  // The tree: a.oap, and b.oap in the subdirectory inner.oap, which the pattern enters.
  void SetUp() override {
    PorterTest::SetUp();
    fs::create_directories(At("tree/inner.oap"));
    Put("tree/a.oap", "a");
    Put("tree/inner.oap/b.oap", "bb");
    directory_ = At("tree").u8string().c_str();
  }
  void TearDown() override {
    plat::fault::FailAllocationAt(0);
    EndKeptWalk(kept_);
    PorterTest::TearDown();
  }
  fs::path At(const std::string& relative) const {
    return fs::u8path(DataDir()) / fs::u8path(relative).make_preferred();
  }
  void Put(const std::string& relative, const std::string& bytes) {
    std::ofstream f(At(relative), std::ios::binary | std::ios::trunc);
    f << bytes;
  }
  KeptWalk* Current() { return CurrentWalk(kept_, directory_, pattern_); }

  KeptWalk* kept_ = nullptr;
  CStr directory_, pattern_{"*.oap"};
};

TEST_F(KeptWalkTest, AQuietTreeIsServedWithoutBeingListedAgain) {
  KeptWalk* walk = Current();
  ASSERT_NE(walk, nullptr) << "no change watch on the test directory";
  ASSERT_EQ(walk->FileCount(), 2u);
  const char* name = nullptr;
  uint64_t size = 0;
  ASSERT_TRUE(walk->FileNow(1, &name, &size));
  EXPECT_STREQ(name, "b.oap");
  EXPECT_EQ(size, 2u);
  // A walk made again would allocate its lists afresh.
  const long before = plat::fault::AllocationCount();
  EXPECT_EQ(Current(), walk);
  EXPECT_EQ(plat::fault::AllocationCount(), before);
  Put("tree/inner.oap/c.oap", "ccc");
  ASSERT_EQ(Current(), walk);
  EXPECT_EQ(walk->FileCount(), 3u);
}

// Whatever made the file unreachable, the walk is emptied and the next one lists the tree.
TEST_F(KeptWalkTest, AFileThatCannotBeLookedAtLetsTheWalkGo) {
  struct Case {
    const char* why;
    std::function<void()> make;
  } cases[] = {
      {"memory ran out", [] { plat::fault::FailAllocationAt(1); }},
      {"the file went", [&] { fs::remove(At("tree/a.oap")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Put("tree/a.oap", "a");
    KeptWalk* walk = Current();
    ASSERT_NE(walk, nullptr) << "no change watch on the test directory";
    ASSERT_EQ(walk->FileCount(), 2u);
    c.make();
    const char* name = "";
    uint64_t size = 0;
    EXPECT_FALSE(walk->FileNow(0, &name, &size));
    plat::fault::FailAllocationAt(0);
    EXPECT_EQ(walk->FileCount(), 0u);
    // Listed afresh, not served from what was emptied.
    walk = Current();
    ASSERT_NE(walk, nullptr);
    ASSERT_TRUE(walk->FileNow(0, &name, &size));
    EXPECT_STREQ(name, walk->FileCount() == 2 ? "a.oap" : "b.oap");
  }
}

}  // namespace
