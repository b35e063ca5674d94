// Files made under a name of their maker's own and held while they are written: what the removal
// of leftovers leaves alone, and how a held file is made, moved and let go, on both systems.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/fault.h"
#include "platform/files.h"
#include "support/test_env.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#endif

namespace {

namespace fs = std::filesystem;
using porter_test::ReadFileBytes;
using porter_test::WriteFileBytes;

const char kPrefix[] = "~held-";

class PlatHeldFiles : public porter_test::PorterTest {
 protected:
  std::string Path(const std::string& name) const {
    return DataDir() + plat::kPathSeparator + name;
  }
  bool Exists(const std::string& name) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(fs::u8path(Path(name)), ec));
  }
  void Clean() { plat::DeleteUnheldLeftovers(DataDir().c_str(), kPrefix); }
};

TEST_F(PlatHeldFiles, OnlyUnheldPlainFilesUnderThePrefixAreLeftovers) {
  ASSERT_TRUE(WriteFileBytes(Path("~held-gone"), "left"));
  ASSERT_TRUE(WriteFileBytes(Path("~held-locked"), "left"));
  ASSERT_TRUE(plat::FileSetAttributes(Path("~held-locked").c_str(), plat::kAttrReadOnly));
  ASSERT_TRUE(WriteFileBytes(Path("~HELD-case"), "other"));
  ASSERT_TRUE(WriteFileBytes(Path("x~held-inside"), "other"));
  ASSERT_TRUE(plat::DirCreate(Path("~held-dir").c_str()));
  ASSERT_TRUE(WriteFileBytes(Path("~held-dir") + plat::kPathSeparator + "~held-below", "other"));
  ASSERT_TRUE(WriteFileBytes(Path("source"), "copied"));
  plat::HeldFile made = plat::FileCreateHeld(Path("~held-made").c_str());
  plat::HeldFile copied = plat::FileCopyHeld(Path("source").c_str(), Path("~held-copy").c_str());
  ASSERT_TRUE(made && copied);

  Clean();
  EXPECT_FALSE(Exists("~held-gone"));
  EXPECT_FALSE(Exists("~held-locked"));
  for (const char* kept :
       {"~HELD-case", "x~held-inside", "~held-dir", "~held-made", "~held-copy"}) {
    EXPECT_TRUE(Exists(kept)) << kept;
  }
  EXPECT_TRUE(Exists(std::string("~held-dir") + plat::kPathSeparator + "~held-below"));

  // Let go without a move, each goes with its maker; nothing of the others does.
  plat::HeldFileEnd(made);
  plat::HeldFileEnd(copied);
  EXPECT_FALSE(Exists("~held-made"));
  EXPECT_FALSE(Exists("~held-copy"));
  EXPECT_TRUE(Exists("~HELD-case"));
}

TEST_F(PlatHeldFiles, AMadeFileIsNewAndItsMoveReplacesOnlyWhenAsked) {
  ASSERT_TRUE(WriteFileBytes(Path("taken"), "old"));
  ASSERT_TRUE(plat::DirCreate(Path("dir").c_str()));
  for (const char* name : {"taken", "TAKEN", "dir"}) {
    EXPECT_EQ(plat::FileCreateHeld(Path(name).c_str()), nullptr) << name;
  }
  EXPECT_EQ(ReadFileBytes(Path("taken")), "old");

  // Written through a handle of the maker's own while it is held, as a save writes it.
  plat::HeldFile held = plat::FileCreateHeld(Path("new").c_str());
  ASSERT_NE(held, nullptr);
  plat::FileHandle h = plat::FileOpen(Path("new").c_str(), plat::FileMode::Create);
  ASSERT_NE(h, plat::kNoFile);
  EXPECT_EQ(plat::FileWrite(h, "fresh", 5), 5);
  plat::FileClose(h);
  EXPECT_FALSE(plat::HeldFileMove(held, Path("taken").c_str()));
  EXPECT_EQ(ReadFileBytes(Path("taken")), "old");
  EXPECT_TRUE(plat::HeldFileReplace(held, Path("taken").c_str()));
  plat::HeldFileEnd(held);
  EXPECT_EQ(ReadFileBytes(Path("taken")), "fresh");
  EXPECT_FALSE(Exists("new"));

  held = plat::FileCreateHeld(Path("second").c_str());
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(plat::HeldFileMove(held, Path("placed").c_str()));
  EXPECT_FALSE(plat::HeldFileMove(held, Path("again").c_str()));
  plat::HeldFileEnd(held);
  EXPECT_TRUE(Exists("placed"));
  EXPECT_FALSE(Exists("second"));
}

TEST_F(PlatHeldFiles, ACopyIsWholeWithTheSourcesTimeAndNormalAttributes) {
  const std::string bytes(200 * 1024 + 7, 'q');
  ASSERT_TRUE(WriteFileBytes(Path("source"), bytes));
  const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(50);
  fs::last_write_time(fs::u8path(Path("source")), stamp);
  ASSERT_TRUE(plat::FileSetAttributes(Path("source").c_str(), plat::kAttrReadOnly));

  plat::HeldFile held = plat::FileCopyHeld(Path("source").c_str(), Path("copy").c_str());
  ASSERT_NE(held, nullptr);
  // Moved into a directory of its own, never over a file there.
  ASSERT_TRUE(plat::DirCreate(Path("in").c_str()));
  const std::string target = std::string("in") + plat::kPathSeparator + "placed";
  ASSERT_TRUE(WriteFileBytes(Path("in") + plat::kPathSeparator + "busy", "waiting"));
  EXPECT_FALSE(plat::HeldFileMove(held, (Path("in") + plat::kPathSeparator + "busy").c_str()));
  EXPECT_TRUE(plat::HeldFileMove(held, Path(target).c_str()));
  plat::HeldFileEnd(held);
  EXPECT_EQ(ReadFileBytes(Path(target)), bytes);
  EXPECT_EQ(ReadFileBytes(Path("in") + plat::kPathSeparator + "busy"), "waiting");
  EXPECT_FALSE(Exists("copy"));
  EXPECT_EQ(plat::FileGetAttributes(Path(target).c_str()) & plat::kAttrReadOnly, 0u);
  const auto diff = fs::last_write_time(fs::u8path(Path(target))) - stamp;
  EXPECT_LT(std::chrono::abs(diff), std::chrono::seconds(2));
  ASSERT_TRUE(plat::FileSetAttributes(Path("source").c_str(), plat::kAttrNormal));
}

TEST_F(PlatHeldFiles, ACopyThatCannotBeMadeLeavesNothing) {
  ASSERT_TRUE(WriteFileBytes(Path("source"), "data"));
  ASSERT_TRUE(WriteFileBytes(Path("taken"), "old"));
  EXPECT_EQ(plat::FileCopyHeld(Path("missing").c_str(), Path("copy").c_str()), nullptr);
  EXPECT_EQ(plat::FileCopyHeld(Path("source").c_str(), Path("taken").c_str()), nullptr);
  EXPECT_EQ(ReadFileBytes(Path("taken")), "old");
  plat::fault::FailWriteAt(1);
  EXPECT_EQ(plat::FileCopyHeld(Path("source").c_str(), Path("copy").c_str()), nullptr);
  plat::fault::FailWriteAt(0);
  EXPECT_FALSE(Exists("copy"));
}

#if !defined(_WIN32)
// Files that claim to be plain and empty but hold bytes for whoever reads them, as those of
// /proc do, are copied whole; and a copy that the file system stops halfway (here the limit on
// a file's size, as a full disk would) leaves nothing at the copy's name.
TEST_F(PlatHeldFiles, ACopyIsTheReadableBytesOrNothing) {
  plat::HeldFile held = plat::FileCopyHeld("/proc/self/status", Path("status").c_str());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(ReadFileBytes(Path("status")).compare(0, 5, "Name:"), 0);
  plat::HeldFileEnd(held);

  ASSERT_TRUE(WriteFileBytes(Path("source"), std::string(3 << 20, 'b')));
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 1 << 20;
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  held = plat::FileCopyHeld(Path("source").c_str(), Path("copy").c_str());
  const bool copied = plat::FileCopy(Path("source").c_str(), Path("plain").c_str(), true);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(held, nullptr);
  EXPECT_FALSE(copied);
  EXPECT_FALSE(Exists("copy"));
  EXPECT_FALSE(Exists("plain"));
  if (held) plat::HeldFileEnd(held);
}

// Only the POSIX side can put a link where a leftover or a new file would be.
TEST_F(PlatHeldFiles, ALinkIsNeitherALeftoverNorANewFilesPlace) {
  ASSERT_TRUE(WriteFileBytes(Path("target"), "kept"));
  fs::create_symlink(fs::u8path(Path("target")), fs::u8path(Path("~held-link")));
  fs::create_symlink(fs::u8path(Path("nowhere")), fs::u8path(Path("dangling")));
  Clean();
  EXPECT_TRUE(Exists("~held-link"));
  EXPECT_EQ(ReadFileBytes(Path("target")), "kept");
  EXPECT_EQ(plat::FileCreateHeld(Path("dangling").c_str()), nullptr);
  EXPECT_FALSE(Exists("nowhere"));
}
#endif

}  // namespace
