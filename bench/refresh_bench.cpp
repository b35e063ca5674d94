// What an export that refreshes the users costs with 1,000 users, beside reading users.dat's
// bytes in one go in the same run: once while users.dat stays as it is (the users read before are
// kept), and once with the file touched before every call, so that each call reads it again.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/Frame.h"
#include "platform/memory.h"
#include "platform/module.h"
#include "platform/store.h"
#include "porter.h"
#include "ratio_reporter.h"
#include "settings/SuiteReg.h"
#include "users/CUser.h"
#include "users/CUserManager.h"

namespace {

constexpr int kUsers = 1000;
std::string root;
std::string usersFile;
std::string lastUser;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "bench_refresh: %s\n", what);
  std::abort();
}

// A desktop of its own: a store naming the data directory, and users.dat with kUsers users,
// left alone long enough for its times to count as settled before the library is attached.
void Setup() {
  char tmpl[] = "/tmp/porter-bench-XXXXXX";
  if (!mkdtemp(tmpl)) Fail("no scratch directory");
  root = std::string(tmpl) + "/";
  usersFile = root + "users.dat";
  setenv("PORTER_REGISTRY", (root + "registry.db").c_str(), 1);
  plat::StoreReset();
  if (SuiteRegWriteString("Core", "Path", root.c_str()) != kRegOk) Fail("no store");
  CUserManager m;
  m.LoadUsers(CStr(root.c_str()));
  for (int i = 0; i < kUsers; ++i) {
    CUser* u = plat::New<CUser>();
    u->userId = 1000 + static_cast<uint32_t>(i);
    lastUser = "User Number " + std::to_string(i);
    u->userName = lastUser.c_str();
    u->directoryName = ("U" + std::to_string(i)).c_str();
    if (m.AddUser(u) != 0) Fail("user not added");
  }
  if (m.SaveUsers() != 0) Fail("users.dat not saved");
  sleep(4);
  ProcessAttach(plat::OwnModule());
  if (TrnGetUserCount() != kUsers) Fail("users not loaded");
}

// The last user of the file, whose lookup walks the whole list.
void MaskSetUnchanged(benchmark::State& state) {
  for (auto _ : state) {
    if (TrnIsInstallMaskSet(lastUser.c_str(), 1) < 0) state.SkipWithError("mask");
  }
}

void MaskSetTouched(benchmark::State& state) {
  for (auto _ : state) {
    // The modification and change times move to now; the bytes stay the same.
    if (utimensat(AT_FDCWD, usersFile.c_str(), nullptr, 0) != 0) state.SkipWithError("touch");
    if (TrnIsInstallMaskSet(lastUser.c_str(), 1) < 0) state.SkipWithError("mask");
  }
}

// What the export must read from the store at every call, whatever it keeps: the data path and
// the user's mask.
void SettingsReads(benchmark::State& state) {
  const std::string mask = "Install" + std::to_string(1000 + kUsers - 1);
  for (auto _ : state) {
    char path[300];
    uint32_t size = sizeof path;
    int32_t value = 0;
    if (SuiteRegReadString("Core", "Path", path, &size, "") != kRegOk) state.SkipWithError("path");
    SuiteRegReadInt("Tandem Manager", mask.c_str(), &value, 0);
    benchmark::DoNotOptimize(value);
  }
}

void PlainFileRead(benchmark::State& state) {
  std::vector<char> bytes;
  for (auto _ : state) {
    bytes.clear();
    int fd = open(usersFile.c_str(), O_RDONLY);
    if (fd < 0) state.SkipWithError("open");
    char buf[65536];
    for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;) {
      bytes.insert(bytes.end(), buf, buf + n);
    }
    if (fd >= 0) close(fd);
    benchmark::DoNotOptimize(bytes.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  Setup();
  const std::vector<Ratio> pairs = {
      {"MaskSetUnchanged", "PlainFileRead", "1,000 users, users.dat unchanged", "≤ 2×",
       "TrnIsInstallMaskSet"},
      {"MaskSetTouched", "PlainFileRead", "1,000 users, users.dat touched before each call",
       "≤ 20×", "TrnIsInstallMaskSet"},
      {"MaskSetUnchanged", "SettingsReads", "1,000 users, users.dat unchanged", "",
       "TrnIsInstallMaskSet vs its two settings reads"},
      {"SettingsReads", "PlainFileRead", "data path and mask", "", "the two settings reads"},
  };
  benchmark::RegisterBenchmark("MaskSetUnchanged", MaskSetUnchanged);
  benchmark::RegisterBenchmark("MaskSetTouched", MaskSetTouched);
  benchmark::RegisterBenchmark("SettingsReads", SettingsReads);
  benchmark::RegisterBenchmark("PlainFileRead", PlainFileRead);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(pairs);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  while (AttachCount() > 0) ProcessDetach();
  std::string cleanup = "rm -rf '" + root + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
