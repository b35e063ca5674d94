// What another program changes is answered at once, as a fresh process would answer it, whatever
// the files' times say: a users.dat rewritten with its old time put back, a queue changed under
// a directory whose time does not move, and a data or user directory swapped by renames between
// two calls; on the file system at hand and on a FAT volume.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "api/core_fixture.h"

#if !defined(_WIN32)
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>
#endif

namespace fs = std::filesystem;

namespace {

using porter_test::CoreTest;
using porter_test::kSep;

class StaleTest : public CoreTest {
 protected:
  // Alice (725) and Bob (726) in `dir`, with Alice's queue of a, b and c in Install.
  void MakeDesktop(const std::string& dir) {
    ASSERT_EQ(SuiteRegWriteString("Core", "Path", dir.c_str()), kRegOk);
    WriteUserRecords(dir, {{"Alice", 725, "Alice"}, {"Bob", 726, "Bob"}});
    const std::string install = dir + kSep + "Alice" + kSep + "Install";
    fs::create_directories(fs::u8path(install));
    for (const char* name : {"a.oap", "b.oap", "c.oap"}) {
      ASSERT_TRUE(porter_test::WriteFileBytes(install + kSep + name, name));
    }
    ASSERT_EQ(SuiteRegWriteInt("Tandem Manager", "Install725", 1), kRegOk);
  }

  static uint32_t IdOf(const char* name) {
    uint32_t id = 0;
    return OrbGetUserIDFromName(name, &id) == 0 ? id : 0;
  }
  // The queue as the listing by index gives it, each name with its size.
  static std::vector<std::string> Listing() {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < 10; ++i) {
      char buffer[64];
      int16_t size = sizeof buffer;
      uint32_t bytes = 0;
      const int32_t r = TrnGetFileInfo("Alice", i, "*.oap", buffer, &size, &bytes);
      if (r < 0) {
        if (r != kStatusNoSuchFile) out.push_back("<" + std::to_string(r) + ">");
        break;
      }
      out.push_back(std::string(buffer) + ":" + std::to_string(bytes));
    }
    return out;
  }

  // Each change made as another program makes it, then the answers checked against those a
  // fresh process gives, which the scenario foretells.
  void ChangesAreSeen(const std::string& dir) {
    MakeDesktop(dir);
    Attach();
    ASSERT_EQ(Core().RefreshStatus(), 0);
    ASSERT_EQ(IdOf("Alice"), 725u);
    const std::string install = dir + kSep + "Alice" + kSep + "Install";
    const fs::path installPath = fs::u8path(install);
    ASSERT_EQ(TrnGetFileCount("Alice", "*.oap"), 3);
    ASSERT_EQ(Listing(), (std::vector<std::string>{"a.oap:5", "b.oap:5", "c.oap:5"}));

    // users.dat rewritten in place with the same size and its old time put back.
    {
      const std::string file = dir + kSep + "users.dat";
      const auto written = fs::last_write_time(fs::u8path(file));
      std::string bytes = porter_test::ReadFileBytes(file);
      const char was[4] = {static_cast<char>(725 & 0xFF), static_cast<char>(725 >> 8), 0, 0};
      const size_t at = bytes.find(std::string(was, 4));
      ASSERT_NE(at, std::string::npos);
      bytes[at] = static_cast<char>(999 & 0xFF);
      bytes[at + 1] = static_cast<char>(999 >> 8);
      std::fstream f(fs::u8path(file), std::ios::in | std::ios::out | std::ios::binary);
      f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      f.close();
      fs::last_write_time(fs::u8path(file), written);
      EXPECT_EQ(TrnGetUserCount(), 2);
      EXPECT_EQ(IdOf("Alice"), 999u);
      ASSERT_EQ(SuiteRegWriteInt("Tandem Manager", "Install999", 1), kRegOk);
    }
    // A file removed from the queue, and the directory's time put back where it can be.
    std::error_code ec;
    const auto dated = fs::last_write_time(installPath, ec);
    fs::remove(fs::u8path(install + kSep + "b.oap"));
    fs::last_write_time(installPath, dated, ec);
    EXPECT_EQ(TrnGetFileCount("Alice", "*.oap"), 2);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"a.oap:5", "c.oap:5"}));
    // Files added, and the time put back again.
    for (const char* name : {"d.oap", "e.oap"}) {
      ASSERT_TRUE(porter_test::WriteFileBytes(install + kSep + name, "dd"));
    }
    fs::last_write_time(installPath, dated, ec);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"a.oap:5", "c.oap:5", "d.oap:2", "e.oap:2"}));
    EXPECT_EQ(TrnGetFileCount("Alice", "*.oap"), 4);
    // A file that grew keeps its name and answers its new size.
    ASSERT_TRUE(porter_test::WriteFileBytes(install + kSep + "a.oap", "a longer one"));
    EXPECT_EQ(Listing(), (std::vector<std::string>{"a.oap:12", "c.oap:5", "d.oap:2", "e.oap:2"}));
  }
};

TEST_F(StaleTest, ChangesByAnotherProgramAreSeenWhateverTheTimes) { ChangesAreSeen(DataDir()); }

#if !defined(_WIN32)
constexpr int kNoFat = 77;

// Runs `body` in a child with a FAT volume of its own at a directory, mounted through FUSE in a
// mount namespace of its own; the child's failures are the test's. The answer is the child's
// exit status, kNoFat when no FAT volume could be had.
int OnFatVolume(const std::function<void(const std::string&)>& body) {
  const std::string base = porter_test::ProcessDir() + "/fat-" + std::to_string(getpid());
  const std::string image = base + ".img", dir = base;
  fs::create_directories(dir);
  const std::string make =
      "truncate -s 16M '" + image + "' && mkfs.vfat '" + image + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) return kNoFat;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    alarm(120);
    const std::string mountIt = "fusefat -o rw+ '" + image + "' '" + dir + "' >/dev/null 2>&1";
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        std::system(mountIt.c_str()) != 0) {
      _exit(kNoFat);
    }
    body(dir);
    std::fflush(nullptr);
    const bool failed = ::testing::Test::HasFailure();
    std::system(("fusermount -u '" + dir + "' 2>/dev/null || umount '" + dir + "'").c_str());
    _exit(failed ? 1 : 0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  fs::remove(image);
  fs::remove(dir);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(StaleTest, ChangesByAnotherProgramAreSeenOnAFatVolume) {
  const int rc = OnFatVolume([this](const std::string& dir) {
    // The volume's own times: FAT keeps no change time apart from the modification time.
    ChangesAreSeen(dir);
  });
  if (rc == kNoFat) GTEST_SKIP() << "no FAT volume here (fusefat, mkfs.vfat and mounting needed)";
  EXPECT_EQ(rc, 0);
}

// Another program swaps the data directory, or Alice's directory, with a spare by renames while
// the library answers; once the real ones are back, every answer is theirs.
TEST_F(StaleTest, DirectoriesSwappedByRenamesBetweenTwoLooksAreNeverKept) {
  const std::string real = DataDir() + kSep + "desk", spare = DataDir() + kSep + "spare";
  const std::string held = DataDir() + kSep + "held";
  // The spare's users.dat names Alice alone; its queue holds one file.
  fs::create_directories(fs::u8path(spare));
  WriteUserRecords(spare, {{"Alice", 725, "Alice"}});
  fs::create_directories(fs::u8path(spare + kSep + "Alice" + kSep + "Install"));
  ASSERT_TRUE(porter_test::WriteFileBytes(
      spare + kSep + "Alice" + kSep + "Install" + kSep + "a.oap", "spare"));
  fs::create_directories(fs::u8path(real));
  MakeDesktop(real);
  Attach();
  ASSERT_EQ(Core().RefreshStatus(), 0);

  const char* seedText = std::getenv("PORTER_SWAP_SEED");
  const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 1;
  std::printf("swap delays seeded with PORTER_SWAP_SEED=%u\n", seed);
  std::mt19937 random(seed);
  int spareSeen = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const bool whole = trial % 2 == 0;
    const std::string a = whole ? real : real + kSep + "Alice";
    const std::string b = whole ? spare : spare + kSep + "Alice";
    std::atomic<bool> stop{false};
    const unsigned pause = random() % 200;
    std::thread swapper([&] {
      // Swaps a and b back and forth, ending with a back in place.
      while (!stop.load()) {
        fs::rename(fs::u8path(a), fs::u8path(held));
        fs::rename(fs::u8path(b), fs::u8path(a));
        for (volatile unsigned i = 0; i < pause * 50; ++i) {
        }
        fs::rename(fs::u8path(a), fs::u8path(b));
        fs::rename(fs::u8path(held), fs::u8path(a));
      }
    });
    for (int call = 0; call < 20; ++call) {
      if (TrnGetUserCount() == 1 || TrnGetFileCount("Alice", "*.oap") == 1) ++spareSeen;
      Listing();
    }
    stop = true;
    swapper.join();
    // The real directories are back: a fresh process answers from them.
    EXPECT_EQ(TrnGetUserCount(), 2);
    EXPECT_EQ(TrnGetFileCount("Alice", "*.oap"), 3);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"a.oap:5", "b.oap:5", "c.oap:5"}));
  }
  // The swaps must have reached the answers, or the trials prove nothing.
  std::printf("answers from the spare during the swaps: %d\n", spareSeen);
  EXPECT_GT(spareSeen, 0);
}
#endif

}  // namespace
