// C host programs of the shared library. The end of one that loaded it with dlopen: unloaded
// before the exit or left for the exit to unload, one copy of the library or two. The library's
// detach runs after the program's static objects are gone in the second case, and must find
// alive everything it uses. And one whose C++ runtime runs out of memory while it calls.
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/module.h"
#include "platform/store.h"
#include "settings/SuiteReg.h"
#include "support/test_env.h"
#include "users/CUserManager.h"

namespace fs = std::filesystem;

namespace {

class UnloadTest : public porter_test::PorterTest {
 protected:
  void TearDown() override {
    if (!savedStore_.empty()) setenv("PORTER_REGISTRY", savedStore_.c_str(), 1);
    PorterTest::TearDown();
  }

  // Runs the probe in `dir` (under `tool` when given) on `copies` copies of the library in
  // `dir`, with its store in the file `store`; answers the wait status.
  int RunProbe(const std::string& tool, const std::string& dir, const char* mode, int copies,
               const std::string& store) {
    std::vector<std::string> args;
    if (!tool.empty()) {
      args = {tool, "-q", "--error-exitcode=99", "--leak-check=no"};
    }
    args.push_back(dir + "/unload_probe");
    args.push_back(mode);
    for (int i = 0; i < copies; ++i) {
      // Each copy its own file: the loader would otherwise hand out the first again.
      std::string copy = DataDir() + "/copy" + std::to_string(i) + "-" + std::to_string(++runs_);
      fs::create_directories(copy);
      fs::copy_file(dir + "/libporter.so", copy + "/libporter.so");
      args.push_back(copy + "/libporter.so");
    }
    pid_t child = fork();
    if (child == 0) {
      setenv("PORTER_REGISTRY", store.c_str(), 1);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return status;
  }

  // The text the probe's last copy of the library wrote, read back from its store's file.
  std::string WrittenPath(const std::string& store) {
    if (savedStore_.empty()) savedStore_ = std::getenv("PORTER_REGISTRY");
    setenv("PORTER_REGISTRY", store.c_str(), 1);
    plat::StoreReset();
    char buf[261] = {};
    uint32_t size = sizeof buf;
    int r = SuiteRegReadString("Core", "TutorialPath", buf, &size, "");
    setenv("PORTER_REGISTRY", savedStore_.c_str(), 1);
    plat::StoreReset();
    return r == kRegOk ? buf : "<" + std::to_string(r) + ">";
  }

  void ExpectCleanEnds(const std::string& tool, const std::string& dir) {
    struct Case {
      const char* mode;
      int copies;
    } cases[] = {{"close", 1}, {"keep", 1}, {"close", 2}, {"keep", 2}};
    for (const Case& c : cases) {
      std::string store = DataDir() + "/store-" + std::to_string(++runs_) + ".db";
      int status = RunProbe(tool, dir, c.mode, c.copies, store);
      std::string what = std::string(c.mode) + " with " + std::to_string(c.copies) + " copies" +
                         (tool.empty() ? "" : " under " + tool);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << what << ": "
          << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                  : "exit " + std::to_string(WEXITSTATUS(status)));
      EXPECT_EQ(WrittenPath(store), "/probe/\x83\x5C" + std::to_string(c.copies - 1)) << what;
    }
  }

 private:
  std::string savedStore_;
  int runs_ = 0;
};

TEST_F(UnloadTest, EveryEndOfTheHostLeavesTheLibraryWhole) {
  char exe[4096];
  ASSERT_TRUE(plat::ExecutableDirectory(exe, sizeof exe));
  ExpectCleanEnds("", exe);
}

TEST_F(UnloadTest, EveryEndOfTheHostUnderValgrind) {
#if defined(PORTER_VALGRIND)
  ExpectCleanEnds(PORTER_VALGRIND, PORTER_PLAIN_DIR);
#else
  GTEST_SKIP() << "valgrind was not found when the build was configured";
#endif
}

// A C program of the suite calls the library while the C++ runtime's operator new fails at one
// allocation after another: no exception reaches it, every call answers a count or a status,
// and the program ends by itself.
TEST_F(UnloadTest, ACallerShortOfMemoryGetsAnswersAndNoException) {
  // A data directory named in Japanese (デスク), whose paths the file functions convert.
  porter_test::CodePage932 cp;
  ASSERT_TRUE(cp.Active());
  const std::string desk = DataDir() + "/\x83\x66\x83\x58\x83\x4e";
  const std::string deskOnDisk = DataDir() + "/\xE3\x83\x87\xE3\x82\xB9\xE3\x82\xAF";
  fs::create_directories(deskOnDisk);
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", desk.c_str()), kRegOk);
  // Two versions of users.dat with the one user Smith, in directories of other names.
  const std::string usersFile = deskOnDisk + "/users.dat", versions = DataDir() + "/users.v";
  for (int v = 0; v < 2; ++v) {
    fs::remove(usersFile);
    CUserManager users;
    users.LoadUsers(CStr((desk + "/").c_str()));
    CUser* smith = plat::New<CUser>();
    ASSERT_NE(smith, nullptr);
    smith->userName = "Smith";
    smith->directoryName = v == 0 ? "Smith" : "SmithJ";
    ASSERT_EQ(users.AddUser(smith), 0);
    ASSERT_EQ(users.SaveUsers(), 0);
    fs::rename(usersFile, versions + std::to_string(v));
  }
  const std::string source = DataDir() + "/Game.oap";
  ASSERT_TRUE(porter_test::WriteFileBytes(source, "game"));
  char exe[4096];
  ASSERT_TRUE(plat::ExecutableDirectory(exe, sizeof exe));
  const std::string out = DataDir() + "/oom_caller.out";
  pid_t child = fork();
  if (child == 0) {
    // The file functions let the runtime's exception through to the export table, which
    // answers for it; what the frames in between held is lost, so the program is not checked
    // for leaks.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (!freopen(out.c_str(), "w", stdout)) _exit(126);
    const std::string program = std::string(exe) + "/oom_caller";
    execl(program.c_str(), program.c_str(), "Smith", source.c_str(), versions.c_str(),
          usersFile.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string report = porter_test::ReadFileBytes(out);
  long points = 0, failed = 0;
  ASSERT_EQ(std::sscanf(report.c_str(), "points %ld failed %ld", &points, &failed), 2) << report;
  // The calls' paths, names and store reads take the runtime's memory many times, and some of
  // those failures must have reached a caller as a status.
  EXPECT_GE(points, 20);
  EXPECT_GE(failed, 1);
}

}  // namespace
#endif
