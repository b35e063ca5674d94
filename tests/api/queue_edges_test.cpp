// The queue at the edges of its layout: another program taking a name at the same moment, install
// directories on another volume or that take no new entry, user directories that take none,
// names whose dots the system drops, and a move onto another link of the same file.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "api/core_fixture.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

using porter_test::CoreTest;
using porter_test::kSep;
using porter_test::ReadFileBytes;
using porter_test::WriteFileBytes;

const char kStagingPrefix[] = "~porter-copy-";

// The path of a file or directory as the system below the program sees it: under Wine the Unix
// path, where Unix programs are run to make what Windows programs cannot (links to directories,
// the immutable flag).
std::string UnixPath(const std::string& path) {
#if defined(_WIN32)
  using ToUnix = char*(CDECL*)(LPCWSTR);
  auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_unix_file_name")));
  if (!toUnix) return "";
  std::wstring wide = fs::absolute(fs::u8path(path)).wstring();
  char* unix = toUnix(wide.c_str());
  if (!unix) return "";
  std::string out = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return out;
#else
  return path;
#endif
}

// Runs a shell command of the system below; true when it succeeded. Under Wine the Unix shell is
// started as a program of its own, which Wine does not wait for: it leaves a mark when done.
bool RunUnix(const std::string& command, const std::string& markDir) {
#if defined(_WIN32)
  const std::string mark = markDir + kSep + "unix-done";
  DeleteFileA(mark.c_str());
  std::string line =
      "Z:\\bin\\sh -c \"" + command + " && touch '" + UnixPath(markDir) + "/unix-done'\"";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return false;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  for (int i = 0; i < 500; ++i) {
    if (GetFileAttributesA(mark.c_str()) != INVALID_FILE_ATTRIBUTES) {
      DeleteFileA(mark.c_str());
      return true;
    }
    Sleep(10);
  }
  return false;
#else
  (void)markDir;
  return std::system(command.c_str()) == 0;
#endif
}

std::string Quoted(const std::string& path) { return "'" + UnixPath(path) + "'"; }

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(fs::u8path(path), ec));
}

// Every name below a directory whose last part begins with the staging prefix.
std::vector<std::string> StagingFilesBelow(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(fs::u8path(dir), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename().u8string().rfind(kStagingPrefix, 0) == 0) {
      found.push_back(it->path().u8string());
    }
  }
  return found;
}

// Smith (3000) and a user whose directory name ends in a dot, over the built-in conduits
// (Install takes *.oap with bit 1, SlotPut every other file with bit 4).
class QueueEdgeTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
    WriteUserRecords(DataDir(), {{"Smith", 3000, "Smith"}, {"Dots", 3001, "Dots."}});
    Attach();
    ASSERT_EQ(Core().RefreshStatus(), 0);
    fs::create_directories(fs::u8path(Work()));
    fs::create_directories(fs::u8path(UserDir()));
  }
  void TearDown() override {
    // What a test made immutable must be changeable again for the tree to go.
    for (const std::string& dir : immutable_) RunUnix("chattr -i " + Quoted(dir), DataDir());
    for (const std::string& dir : others_) porter_test::RemoveTree(dir);
    CoreTest::TearDown();
  }

  std::string Work() const { return DataDir() + kSep + "work"; }
  std::string UserDir() const { return DataDir() + kSep + "Smith"; }
  std::string Source(const std::string& name, const std::string& bytes) const {
    const std::string path = Work() + kSep + name;
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    return path;
  }
  static int32_t Mask(uint32_t id = 3000) {
    int32_t mask = 0;
    SuiteRegReadInt("Tandem Manager", ("Install" + std::to_string(id)).c_str(), &mask, 0);
    return mask;
  }

  // Marks a directory so that it takes no new entry, whoever asks; false when the system here
  // does not allow it.
  bool MakeImmutable(const std::string& dir) {
    if (!RunUnix("chattr +i " + Quoted(dir) + " 2>/dev/null", DataDir())) return false;
    immutable_.push_back(dir);
    return true;
  }

  // A fresh directory on another volume than the data directory, or "" when there is none here.
  std::string OtherVolume() {
#if defined(_WIN32)
    const std::string base = "Z:\\dev\\shm\\porter-" + std::to_string(GetCurrentProcessId());
#else
    const std::string base = "/dev/shm/porter-" + std::to_string(getpid());
#endif
    const std::string dir = base + "-" + std::to_string(others_.size());
    std::error_code ec;
    fs::create_directories(fs::u8path(dir), ec);
    if (ec) return "";
    others_.push_back(dir);
#if defined(_WIN32)
    const std::string probe = Source("probe", "p");
    const bool other = !MoveFileExA(probe.c_str(), (dir + kSep + "probe").c_str(), 0) &&
                       GetLastError() == ERROR_NOT_SAME_DEVICE;
    DeleteFileA(probe.c_str());
#else
    struct stat here, there;
    const bool other = stat(DataDir().c_str(), &here) == 0 && stat(dir.c_str(), &there) == 0 &&
                       here.st_dev != there.st_dev;
#endif
    if (!other) return "";
    return dir;
  }

  // A link at `link` to the directory `target`.
  bool LinkDirectory(const std::string& link, const std::string& target) {
    fs::create_directories(fs::u8path(link).parent_path());
    return RunUnix("ln -s " + Quoted(target) + " " + Quoted(link), DataDir()) && Exists(link);
  }

  std::vector<std::string> immutable_, others_;
};

// Another program queues and removes the same name all the while: each install either puts its
// file there or finds the name taken, answered from why the final move failed, never as a failed
// copy because the other program had removed its file again by the time of a second look.
TEST_F(QueueEdgeTest, ANameTakenWhileQueuingAnswersAlreadyQueued) {
  const std::string source = Source("R1.oap", "mine");
  const std::string target = UserDir() + kSep + "Install" + kSep + "R1.oap";
  ASSERT_EQ(TrnInstallFile("Smith", source.c_str()), 0);
  ASSERT_EQ(TrnRemoveInstallFile("Smith", "R1.oap"), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> theirs{0};
  std::thread other([&] {
    for (unsigned turn = 0; !stop; ++turn) {
      if (WriteFileBytes(target, "theirs")) ++theirs;
      std::error_code ec;
      fs::remove(fs::u8path(target), ec);
      // Now and then the name stays free a moment, so that on a loaded machine the installs
      // still win some turns.
      if (turn % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  int placed = 0, taken = 0;
  std::vector<int32_t> others;
  // 2,000 installs, and more (up to 20,000) until both sides have won some.
  for (int i = 0; i < 20000 && (i < 2000 || placed == 0 || taken == 0); ++i) {
    const int32_t r = TrnInstallFile("Smith", source.c_str());
    if (r == 0) {
      ++placed;
      TrnRemoveInstallFile("Smith", "R1.oap");
    } else if (r == kStatusAlreadyQueued) {
      ++taken;
    } else {
      others.push_back(r);
    }
  }
  stop = true;
  other.join();
  EXPECT_TRUE(others.empty()) << others.size() << " answers other than 0 and -512, the first "
                              << others[0];
  // The race was run: both sides put the file there, again and again.
  EXPECT_GT(placed, 0);
  EXPECT_GT(taken, 0);
  EXPECT_GT(theirs.load(), 0);
  EXPECT_TRUE(StagingFilesBelow(DataDir()).empty());
}

// The move into the install directory fails once the pending bit is set: the answer is a failed
// copy, nothing waits, and the bit stays, for it may stand for another program's file as well.
TEST_F(QueueEdgeTest, AMoveThatFailsAfterThePendingBitLeavesNoFileWaiting) {
  const std::string install = UserDir() + kSep + "Install";
  fs::create_directories(fs::u8path(install));
  if (!MakeImmutable(install)) GTEST_SKIP() << "no directory can be made immutable here";
  EXPECT_EQ(TrnInstallFile("Smith", Source("Game.oap", "game").c_str()), kStatusCopyFailed);
  EXPECT_EQ(Mask(), 1);
  EXPECT_TRUE(fs::is_empty(fs::u8path(install)));
  EXPECT_TRUE(StagingFilesBelow(DataDir()).empty());
}

// An install directory that is a link to another volume gets each file whole, staged on that
// volume beside it; the file arrives there by a rename, never written in place.
TEST_F(QueueEdgeTest, AnInstallDirectoryOnAnotherVolumeGetsWholeFiles) {
  const std::string other = OtherVolume();
  if (other.empty()) GTEST_SKIP() << "no directory on another volume here";
  const std::string inst = other + kSep + "inst";
  fs::create_directories(fs::u8path(inst));
  ASSERT_TRUE(LinkDirectory(UserDir() + kSep + "Install", inst));
#if !defined(_WIN32)
  const int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, inst.c_str(), IN_CREATE | IN_MOVED_TO), 0);
#endif
  const std::string bytes(300000, 'g');
  EXPECT_EQ(TrnInstallFile("Smith", Source("Game.oap", bytes).c_str()), 0);
  EXPECT_EQ(ReadFileBytes(inst + kSep + "Game.oap"), bytes);
  EXPECT_EQ(Mask(), 1);
#if !defined(_WIN32)
  alignas(inotify_event) char events[4096];
  const ssize_t n = read(watch, events, sizeof events);
  close(watch);
  ASSERT_GT(n, 0);
  std::vector<std::string> seen;
  for (ssize_t at = 0; at < n;) {
    const auto* e = reinterpret_cast<const inotify_event*>(events + at);
    seen.push_back(std::string(e->mask & IN_MOVED_TO ? "moved in " : "made ") + e->name);
    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
  }
  EXPECT_EQ(seen, std::vector<std::string>{"moved in Game.oap"});
#endif
  EXPECT_TRUE(StagingFilesBelow(DataDir()).empty());
  EXPECT_TRUE(StagingFilesBelow(other).empty());

  // A move between the handheld and a card on another volume goes whole as well, both ways.
  ASSERT_TRUE(WriteFileBytes(UserDir() + kSep + "sync.ini", "[Slot1]\r\nInstallDirName=CardA\r\n"));
  fs::create_directories(fs::u8path(UserDir() + kSep + "SlotPut"));
  const std::string card = DataDir() + kSep + "card";
  fs::create_directories(fs::u8path(card));
  ASSERT_TRUE(LinkDirectory(UserDir() + kSep + "SlotPut" + kSep + "CardA", card));
  EXPECT_EQ(OrbMoveInstallFileToSlot(3000, "Game.oap", 1), 0);
  EXPECT_EQ(ReadFileBytes(card + kSep + "Game.oap"), bytes);
  EXPECT_FALSE(Exists(inst + kSep + "Game.oap"));
  EXPECT_EQ(Mask(), 5);
  EXPECT_EQ(OrbMoveInstallFileToHandheld(3000, 1, "Game.oap"), 0);
  EXPECT_EQ(ReadFileBytes(inst + kSep + "Game.oap"), bytes);
  EXPECT_FALSE(Exists(card + kSep + "Game.oap"));
  EXPECT_TRUE(StagingFilesBelow(DataDir()).empty());
  EXPECT_TRUE(StagingFilesBelow(other).empty());
}

// The user's directory takes no new entry while its install directory does: the copy is staged
// in the data directory above, never in the install directory itself.
TEST_F(QueueEdgeTest, AUserDirectoryThatTakesNoNewEntryStillQueues) {
  fs::create_directories(fs::u8path(UserDir() + kSep + "Install"));
  if (!MakeImmutable(UserDir())) GTEST_SKIP() << "no directory can be made immutable here";
  EXPECT_EQ(TrnInstallFile("Smith", Source("Game.oap", "game").c_str()), 0);
  EXPECT_EQ(ReadFileBytes(UserDir() + kSep + "Install" + kSep + "Game.oap"), "game");
  EXPECT_EQ(Mask(), 1);
  EXPECT_TRUE(StagingFilesBelow(DataDir()).empty());
}

// A dot at the end of a directory's name goes, as the system drops it, wherever the name stands
// in the path: a destination, a slot's directory, a user's directory. A directory chain that
// cannot be made whole leaves nothing of itself behind.
TEST_F(QueueEdgeTest, ADotEndingADirectorysNameIsDropped) {
  const std::string source = Source("Game.oap", "game");
  EXPECT_EQ(TrnInstallFileToDest("Smith", source.c_str(), "1."), 0);
  EXPECT_EQ(ReadFileBytes(UserDir() + kSep + "SlotPut" + kSep + "SlotPut1" + kSep + "Game.oap"),
            "game");
  EXPECT_EQ(TrnInstallFile("Dots", source.c_str()), 0);
  EXPECT_EQ(ReadFileBytes(DataDir() + kSep + "Dots" + kSep + "Install" + kSep + "Game.oap"),
            "game");
  ASSERT_TRUE(
      WriteFileBytes(UserDir() + kSep + "sync.ini", "[Slot1]\r\nInstallDirName=CardC.\r\n"));
  EXPECT_EQ(OrbSlotInstallFile(3000, 1, Source("Song.mp3", "song").c_str()), 0);
  EXPECT_EQ(ReadFileBytes(UserDir() + kSep + "SlotPut" + kSep + "CardC" + kSep + "Song.mp3"),
            "song");

  fs::remove_all(fs::u8path(UserDir()));
  fs::create_directories(fs::u8path(UserDir()));
  EXPECT_EQ(TrnInstallFileToDest("Smith", source.c_str(), "1?"), kStatusCopyFailed);
  EXPECT_TRUE(fs::is_empty(fs::u8path(UserDir())));
}

// Two links of one file: a move from one onto the other finds the name taken.
TEST_F(QueueEdgeTest, AMoveOntoAnotherLinkOfTheSameFileFails) {
  ASSERT_TRUE(WriteFileBytes(UserDir() + kSep + "sync.ini", "[Slot1]\r\nInstallDirName=CardA\r\n"));
  ASSERT_EQ(TrnInstallFile("Smith", Source("Game.oap", "game").c_str()), 0);
  const std::string handheld = UserDir() + kSep + "Install" + kSep + "Game.oap";
  const std::string card = UserDir() + kSep + "SlotPut" + kSep + "CardA" + kSep + "Game.oap";
  fs::create_directories(fs::u8path(card).parent_path());
  fs::create_hard_link(fs::u8path(handheld), fs::u8path(card));
  EXPECT_EQ(OrbMoveInstallFileToSlot(3000, "Game.oap", 1), kStatusMoveFailed);
  EXPECT_EQ(OrbMoveInstallFileToHandheld(3000, 1, "Game.oap"), kStatusMoveFailed);
  EXPECT_EQ(ReadFileBytes(handheld), "game");
  EXPECT_EQ(ReadFileBytes(card), "game");
  EXPECT_EQ(Mask(), 1);
}

}  // namespace
