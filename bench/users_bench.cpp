// What loading and saving users.dat cost, each beside a baseline measured in the same run:
// reading the file's bytes in one go, and writing them to a temporary file that is flushed and
// renamed over the old one (what a safe save costs at the least).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "ratio_reporter.h"
#include "users/CUser.h"
#include "users/CUserManager.h"

namespace {

constexpr int kUsers = 200;
std::string dir;
std::string usersFile;

void Setup() {
  char tmpl[] = "/tmp/porter-bench-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  dir = std::string(tmpl) + "/";
  usersFile = dir + "users.dat";
  CUserManager m;
  m.LoadUsers(CStr(dir.c_str()));
  for (int i = 0; i < kUsers; ++i) {
    CUser* u = plat::New<CUser>();
    u->userId = 1000 + static_cast<uint32_t>(i);
    u->userName = ("User Number " + std::to_string(i)).c_str();
    u->directoryName = ("U" + std::to_string(i)).c_str();
    if (m.AddUser(u) != 0) std::abort();
  }
  if (m.SaveUsers() != 0) std::abort();
}

std::vector<char> ReadAll() {
  std::vector<char> bytes;
  int fd = open(usersFile.c_str(), O_RDONLY);
  if (fd < 0) return bytes;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
  close(fd);
  return bytes;
}

void LoadUsers(benchmark::State& state) {
  CUserManager m;
  CStr path(dir.c_str());
  for (auto _ : state) {
    if (m.LoadUsers(path) != 0 || m.GetUserCount() != kUsers) state.SkipWithError("load");
  }
}

void PlainFileRead(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<char> bytes = ReadAll();
    benchmark::DoNotOptimize(bytes.data());
  }
}

void SaveUsers(benchmark::State& state) {
  CUserManager m;
  if (m.LoadUsers(CStr(dir.c_str())) != 0) state.SkipWithError("load");
  for (auto _ : state) {
    if (m.SaveUsers() != 0) state.SkipWithError("save");
  }
}

void PlainSafeWrite(benchmark::State& state) {
  std::vector<char> bytes = ReadAll();
  std::string temp = dir + "plain.tmp";
  std::string target = dir + "plain.dat";
  for (auto _ : state) {
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        fsync(fd) != 0) {
      state.SkipWithError("write");
    }
    if (fd >= 0) close(fd);
    if (rename(temp.c_str(), target.c_str()) != 0) state.SkipWithError("rename");
  }
  std::remove(target.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Setup();
  benchmark::RegisterBenchmark("LoadUsers", LoadUsers);
  benchmark::RegisterBenchmark("PlainFileRead", PlainFileRead);
  benchmark::RegisterBenchmark("SaveUsers", SaveUsers);
  benchmark::RegisterBenchmark("PlainSafeWrite", PlainSafeWrite);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter({{"LoadUsers", "PlainFileRead"}, {"SaveUsers", "PlainSafeWrite"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  std::string cleanup = "rm -rf '" + dir + "'";
  if (std::system(cleanup.c_str()) != 0) return 1;
  return 0;
}
