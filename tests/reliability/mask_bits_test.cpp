// Several processes mark and reset their own bits of one user's pending-install mask at once,
// and no process ever finds its bit lost or brought back by another's write: on POSIX the store
// changes the bits in one transaction, on Windows each change of the mask is a read and a write
// that the processes make one at a time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/CDesktopConfig.h"
#include "foundation/CStr.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "settings/SuiteReg.h"
#include "support/test_env.h"
#include "users/CUser.h"
#include "users/CUserManager.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kWriters = 4;
const char kWriterVariable[] = "PORTER_MASK_WRITER";
const char kDirVariable[] = "PORTER_MASK_DIR";
const char kRoundsVariable[] = "PORTER_MASK_ROUNDS";

// Rounds of mark and reset per writer; PORTER_MASK_ROUNDS makes the run longer or shorter.
int Rounds() {
  const char* text = std::getenv(kRoundsVariable);
  int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 2000;
}

std::string ResultFile(const std::string& dir, int writer) {
  return dir + plat::kPathSeparator + "writer" + std::to_string(writer);
}

// What one writer saw: calls that did not answer 0, and times its own bit was found missing
// right after it marked it, or still there right after it reset it.
struct Tally {
  long calls = 0;
  long failed = 0;
  long lost = 0;
  long back = 0;
};

// Writer `index` owns bit 1 << index through the conduit that takes files ending in .b<index>.
// It ends with its bit marked, so that all writers together leave every bit set.
int Write(const std::string& dir, int index) {
  CUserManager users;
  if (users.LoadUsers(CStr((dir + plat::kPathSeparator).c_str())) != 0) return 10;
  CDesktopConfig config;
  config.Init(&users);
  config.SelectUserByName(CStr("Smith"));
  const int32_t bit = static_cast<int32_t>(1u << index);
  const CStr file(("f.b" + std::to_string(index)).c_str());
  Tally t;
  // Writers started at different moments still overlap: the rounds last far longer.
  const int rounds = Rounds();
  for (int i = 0; i <= rounds; ++i) {
    ++t.calls;
    if (config.MarkInstallPending(file, false) != 0) ++t.failed;
    if (config.IsInstallMaskSet(static_cast<uint32_t>(bit)) != bit) ++t.lost;
    if (i == rounds) break;
    ++t.calls;
    if (config.ResetInstallMask(static_cast<uint32_t>(bit)) != 0) ++t.failed;
    if (config.IsInstallMaskSet(static_cast<uint32_t>(bit)) != 0) ++t.back;
  }
  std::ofstream out(fs::u8path(ResultFile(dir, index)));
  out << t.calls << ' ' << t.failed << ' ' << t.lost << ' ' << t.back << '\n';
  return out.flush() ? 0 : 11;
}

// The writer's part when this program is started again as one (Windows); never run otherwise.
TEST(MaskBitsWriter, DISABLED_Run) {
  const char* index = std::getenv(kWriterVariable);
  const char* dir = std::getenv(kDirVariable);
  ASSERT_TRUE(index && dir);
  EXPECT_EQ(Write(dir, std::atoi(index)), 0);
}

// Starts the writers as processes of their own and answers their exit codes (-1: did not end
// normally, or did not start).
std::vector<int> RunWriters(const std::string& dir) {
  std::vector<int> codes(kWriters, -1);
#if defined(_WIN32)
  char exe[MAX_PATH];
  if (GetModuleFileNameA(nullptr, exe, sizeof exe) == 0) return codes;
  SetEnvironmentVariableA(kDirVariable, dir.c_str());
  std::vector<HANDLE> processes(kWriters, nullptr);
  for (int i = 0; i < kWriters; ++i) {
    SetEnvironmentVariableA(kWriterVariable, std::to_string(i).c_str());
    std::string command = std::string("\"") + exe +
                          "\" --gtest_filter=MaskBitsWriter.DISABLED_Run"
                          " --gtest_also_run_disabled_tests";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                       &pi)) {
      CloseHandle(pi.hThread);
      processes[static_cast<size_t>(i)] = pi.hProcess;
    }
  }
  SetEnvironmentVariableA(kWriterVariable, nullptr);
  for (int i = 0; i < kWriters; ++i) {
    HANDLE p = processes[static_cast<size_t>(i)];
    if (!p) continue;
    DWORD code = 0;
    WaitForSingleObject(p, INFINITE);
    if (GetExitCodeProcess(p, &code)) codes[static_cast<size_t>(i)] = static_cast<int>(code);
    CloseHandle(p);
  }
#else
  std::vector<pid_t> children(kWriters, -1);
  std::fflush(nullptr);
  for (int i = 0; i < kWriters; ++i) {
    children[static_cast<size_t>(i)] = fork();
    if (children[static_cast<size_t>(i)] == 0) _exit(Write(dir, i));
  }
  for (int i = 0; i < kWriters; ++i) {
    pid_t child = children[static_cast<size_t>(i)];
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
      codes[static_cast<size_t>(i)] = WEXITSTATUS(status);
    }
  }
#endif
  return codes;
}

class MaskBitsTest : public porter_test::PorterTest {};

TEST_F(MaskBitsTest, WritersOfTheirOwnBitsOfOneMask) {
  ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
  CUserManager users;
  users.LoadUsers(CStr((DataDir() + plat::kPathSeparator).c_str()));
  CUser* smith = plat::New<CUser>();
  ASSERT_NE(smith, nullptr);
  smith->userName = "Smith";
  ASSERT_EQ(users.AddUser(smith), 0);
  ASSERT_EQ(users.SaveUsers(), 0);
  const std::string maskName = "Install" + std::to_string(smith->userId);
  for (int i = 0; i < kWriters; ++i) {
    const std::string key = "Tandem Manager\\InstallConduit" + std::to_string(i + 1);
    const std::string directory = "B" + std::to_string(i);
    const std::string filter = directory + "|*.b" + std::to_string(i);
    ASSERT_EQ(SuiteRegWriteString(key.c_str(), "Directory", directory.c_str()), kRegOk);
    ASSERT_EQ(SuiteRegWriteString(key.c_str(), "Extensions", filter.c_str()), kRegOk);
    ASSERT_EQ(SuiteRegWriteString(key.c_str(), "Name", directory.c_str()), kRegOk);
    ASSERT_EQ(SuiteRegWriteString(key.c_str(), "Module", "m.dll"), kRegOk);
    ASSERT_EQ(SuiteRegWriteInt(key.c_str(), "Mask", 1 << i), kRegOk);
    ASSERT_EQ(SuiteRegWriteInt(key.c_str(), "CreatorID", 100 + i), kRegOk);
  }

  const std::vector<int> codes = RunWriters(DataDir());
  Tally all;
  for (int i = 0; i < kWriters; ++i) {
    ASSERT_EQ(codes[static_cast<size_t>(i)], 0) << "writer " << i;
    std::istringstream in(porter_test::ReadFileBytes(ResultFile(DataDir(), i)));
    Tally t;
    ASSERT_TRUE(in >> t.calls >> t.failed >> t.lost >> t.back) << "writer " << i;
    EXPECT_EQ(t.calls, 2L * Rounds() + 1) << "writer " << i;
    EXPECT_EQ(t.failed, 0) << "writer " << i;
    all.calls += t.calls;
    all.failed += t.failed;
    all.lost += t.lost;
    all.back += t.back;
  }
  int32_t mask = -1;
  ASSERT_EQ(SuiteRegReadInt("Tandem Manager", maskName.c_str(), &mask, 0), kRegOk);
  const uint32_t every = (1u << kWriters) - 1;
  std::printf(
      "%d writers, %ld mask changes: own bit lost %ld times, brought back %ld times, "
      "mask left 0x%x\n",
      kWriters, all.calls, all.lost, all.back, static_cast<unsigned>(mask));
  // No bit but the writers' ever appears.
  EXPECT_EQ(static_cast<uint32_t>(mask) & ~every, 0u);
  EXPECT_EQ(all.lost, 0);
  EXPECT_EQ(all.back, 0);
  EXPECT_EQ(static_cast<uint32_t>(mask), every);
}

}  // namespace
