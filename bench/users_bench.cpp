// What loading and saving users.dat cost, each beside a baseline measured in the same run:
// reading the file's bytes in one go, and writing them to a temporary file that is flushed and
// renamed over the old one (what a safe save costs at the least).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plain_files.h"
#include "platform/memory.h"
#include "ratio_reporter.h"
#include "users/CUser.h"
#include "users/CUserManager.h"

namespace {

// Each size has a data directory of its own, made once before the runs.
constexpr int kSizes[] = {1000, 10000};
std::string root;

std::string DirFor(int users) { return root + std::to_string(users) + "/"; }
std::string UsersFile(int users) { return DirFor(users) + "users.dat"; }

void Setup(int users) {
  std::string dir = DirFor(users);
  if (mkdir(dir.c_str(), 0755) != 0) std::abort();
  CUserManager m;
  m.LoadUsers(CStr(dir.c_str()));
  for (int i = 0; i < users; ++i) {
    CUser* u = plat::New<CUser>();
    u->userId = 1000 + static_cast<uint32_t>(i);
    u->userName = ("User Number " + std::to_string(i)).c_str();
    u->directoryName = ("U" + std::to_string(i)).c_str();
    if (m.AddUser(u) != 0) std::abort();
  }
  if (m.SaveUsers() != 0) std::abort();
}

std::vector<char> ReadAll(int users) { return ReadAllBytes(UsersFile(users)); }

void LoadUsers(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  CUserManager m;
  CStr path(DirFor(users).c_str());
  for (auto _ : state) {
    if (m.LoadUsers(path) != 0 || m.GetUserCount() != users) state.SkipWithError("load");
  }
}

// Each of the file's records made with its two texts, and freed again, with no file and no
// decoding: what a first load, which has no records of its own to fill again, cannot go below.
void MakeRecords(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  std::vector<CUser*> made(static_cast<size_t>(users));
  for (auto _ : state) {
    for (int i = 0; i < users; ++i) {
      CUser* u = plat::New<CUser>();
      if (!u) state.SkipWithError("memory");
      u->userName = "User Number 999";
      u->directoryName = "U999";
      made[static_cast<size_t>(i)] = u;
    }
    for (CUser* u : made) plat::Delete(u);
  }
}

void PlainFileRead(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<char> bytes = ReadAll(static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(bytes.data());
  }
}

void SaveUsers(benchmark::State& state) {
  CUserManager m;
  if (m.LoadUsers(CStr(DirFor(static_cast<int>(state.range(0))).c_str())) != 0) {
    state.SkipWithError("load");
  }
  for (auto _ : state) {
    if (m.SaveUsers() != 0) state.SkipWithError("save");
  }
}

void PlainSafeWrite(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  TimePlainSafeWrite(state, DirFor(users), ReadAll(users));
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/porter-bench-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  root = std::string(tmpl) + "/";
  std::vector<Ratio> pairs;
  for (int users : kSizes) {
    Setup(users);
    const std::string n = "/" + std::to_string(users);
    const std::string size = (users == 1000 ? "1,000" : "10,000") + std::string(" users");
    pairs.push_back({"LoadUsers" + n, "PlainFileRead" + n, size, "≤ 20×", "LoadUsers"});
    pairs.push_back(
        {"LoadUsers" + n, "MakeRecords" + n, size, "", "LoadUsers vs making the records"});
    pairs.push_back(
        {"MakeRecords" + n, "PlainFileRead" + n, size, "", "making and freeing the records"});
    pairs.push_back({"SaveUsers" + n, "PlainSafeWrite" + n, size, "≤ 2×", "SaveUsers"});
  }
  const std::pair<const char*, void (*)(benchmark::State&)> runs[] = {
      {"LoadUsers", LoadUsers},
      {"MakeRecords", MakeRecords},
      {"PlainFileRead", PlainFileRead},
      {"SaveUsers", SaveUsers},
      {"PlainSafeWrite", PlainSafeWrite}};
  for (const auto& run : runs) {
    auto* b = benchmark::RegisterBenchmark(run.first, run.second);
    for (int users : kSizes) b->Arg(users);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(pairs);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  std::string cleanup = "rm -rf '" + root + "'";
  if (std::system(cleanup.c_str()) != 0) return 1;
  return 0;
}
