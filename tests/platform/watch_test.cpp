// Change watches answer alike on both systems: every change of a name in the watched tree, or on
// the path to it, ends the quiet by the time the call that made it returns, whatever the times;
// what a watch does not cover leaves it quiet; and where nothing could be proved there is none.
#include "platform/watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/fault.h"
#include "platform/files.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

class WatchTest : public porter_test::PorterTest {
 protected:
  void SetUp() override {
    PorterTest::SetUp();
    MakeTree();
  }
  void MakeTree() {
    // data/user/tree/sub, with one file in the tree and one below; a spare beside data.
    for (const char* dir : {"data", "data/user", "data/user/tree", "data/user/tree/sub", "spare",
                            "spare/user", "spare/user/tree"}) {
      fs::create_directories(At(dir));
    }
    Put("data/user/tree/a.oap", "a");
    Put("data/user/tree/sub/b.oap", "bb");
  }
  void TearDown() override {
    plat::WatchEnd(watch_);
    plat::fault::RefuseWatches(false);
    PorterTest::TearDown();
  }
  fs::path At(const std::string& relative) const {
    return fs::u8path(DataDir()) / fs::u8path(relative).make_preferred();
  }
  std::string Text(const std::string& relative) const { return At(relative).u8string(); }
  void Put(const std::string& relative, const std::string& bytes) {
    std::ofstream f(At(relative), std::ios::binary | std::ios::trunc);
    f << bytes;
  }
  // Watches the tree as a walk does: the tree, then its subdirectory.
  bool Start() {
    plat::WatchEnd(watch_);
    watch_ = plat::WatchTree(Text("data/user/tree").c_str());
    return watch_ && plat::WatchSubdirectory(watch_, Text("data/user/tree/sub").c_str());
  }

  plat::TreeWatch watch_ = nullptr;
};

TEST_F(WatchTest, EveryChangeOfANameInTheTreeOrOnItsPathIsReported) {
  const auto old = fs::last_write_time(At("data/user/tree"));
  struct Change {
    const char* what;
    std::function<void()> make;
  } changes[] = {
      {"a file added", [&] { Put("data/user/tree/new.oap", ""); }},
      {"a file removed", [&] { fs::remove(At("data/user/tree/a.oap")); }},
      {"a file renamed",
       [&] { fs::rename(At("data/user/tree/a.oap"), At("data/user/tree/c.oap")); }},
      {"a file removed, the directory's time put back",
       [&] {
         fs::remove(At("data/user/tree/a.oap"));
         // The file system library cannot date a directory back under Windows.
         std::error_code ec;
         fs::last_write_time(At("data/user/tree"), old, ec);
       }},
      {"a file added below", [&] { Put("data/user/tree/sub/new.oap", ""); }},
      {"a file removed below", [&] { fs::remove(At("data/user/tree/sub/b.oap")); }},
      {"a directory made", [&] { fs::create_directory(At("data/user/tree/made")); }},
      {"the subdirectory renamed",
       [&] { fs::rename(At("data/user/tree/sub"), At("data/user/tree/other")); }},
      {"the tree renamed", [&] { fs::rename(At("data/user/tree"), At("data/user/gone")); }},
      {"the user's directory swapped with a spare",
       [&] {
         fs::rename(At("data/user"), At("data/held"));
         fs::rename(At("spare/user"), At("data/user"));
       }},
      {"the data directory swapped with a spare and back",
       [&] {
         fs::rename(At("data"), At("held"));
         fs::rename(At("spare"), At("data"));
         fs::rename(At("data"), At("spare"));
         fs::rename(At("held"), At("data"));
       }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    porter_test::RemoveTree(Text("data"));
    porter_test::RemoveTree(Text("spare"));
    porter_test::RemoveTree(Text("held"));
    MakeTree();
    ASSERT_TRUE(Start());
    EXPECT_TRUE(plat::WatchQuiet(watch_));
    c.make();
    EXPECT_FALSE(plat::WatchQuiet(watch_));
    // Once told, the watch never turns quiet again.
    EXPECT_FALSE(plat::WatchQuiet(watch_));
    plat::WatchEnd(watch_);
    watch_ = nullptr;
  }
}

// Times, contents and names beside the path are no change of the tree's names.
TEST_F(WatchTest, WhatNoNameChangesLeavesTheWatchQuiet) {
  ASSERT_TRUE(Start());
  const auto old = fs::last_write_time(At("data/user/tree/a.oap"));
  Put("data/user/tree/a.oap", "longer content");
  fs::last_write_time(At("data/user/tree/a.oap"), old);
  Put("data/unrelated.txt", "x");
  fs::remove(At("data/unrelated.txt"));
  std::ifstream(At("data/user/tree/sub/b.oap")).get();
  EXPECT_TRUE(plat::WatchQuiet(watch_));
}

TEST_F(WatchTest, NoWatchWhereNothingCouldBeProved) {
  EXPECT_EQ(plat::WatchTree(Text("data/user/missing").c_str()), nullptr);
  EXPECT_EQ(plat::WatchTree(Text("data/user/tree/a.oap").c_str()), nullptr);
  EXPECT_EQ(plat::WatchTree("relative"), nullptr);
  EXPECT_EQ(plat::WatchTree(nullptr), nullptr);
  EXPECT_FALSE(plat::WatchQuiet(nullptr));
  EXPECT_FALSE(plat::WatchSubdirectory(nullptr, Text("data").c_str()));
  plat::WatchEnd(nullptr);
  // A subdirectory that is not there cannot be watched, and the watch is never quiet after.
  ASSERT_TRUE(Start());
  EXPECT_FALSE(plat::WatchSubdirectory(watch_, Text("data/user/tree/missing").c_str()));
  EXPECT_FALSE(plat::WatchQuiet(watch_));
  plat::fault::RefuseWatches(true);
  EXPECT_EQ(plat::WatchTree(Text("data/user/tree").c_str()), nullptr);
}

#if !defined(_WIN32)
// A link on the path may be pointed elsewhere with no name on the path changing.
TEST_F(WatchTest, APathThroughALinkIsNotWatched) {
  fs::create_directory_symlink(At("data/user"), At("linked"));
  EXPECT_EQ(plat::WatchTree(Text("linked/tree").c_str()), nullptr);
  fs::create_directory_symlink(At("data/user/tree/sub"), At("data/user/tree/link"));
  ASSERT_TRUE(Start());
  EXPECT_FALSE(plat::WatchSubdirectory(watch_, Text("data/user/tree/link").c_str()));
}
#endif

}  // namespace
