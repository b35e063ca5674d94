// What the install filter and the file types cost with 100 and with 1,000 conduits loaded, each
// at 1,000 as a ratio to the same call at 100 in the same run: about 10 when a call is linear in
// the conduits, about 100 when it is quadratic.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/Frame.h"
#include "platform/module.h"
#include "platform/store.h"
#include "porter.h"
#include "ratio_reporter.h"
#include "settings/SuiteReg.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "bench_conduits: %s\n", what);
  std::abort();
}

// Attaches the library over a fresh store holding `count` conduit keys, detaching any earlier
// one, so that each size is measured with exactly its own conduits loaded.
void LoadConduits(int count) {
  static int loaded = -1;
  if (loaded == count) return;
  while (AttachCount() > 0) ProcessDetach();
  char tmpl[] = "/tmp/porter-bench-XXXXXX";
  if (!mkdtemp(tmpl)) Fail("no scratch directory");
  const std::string dir = tmpl;
  setenv("PORTER_REGISTRY", (dir + "/registry.db").c_str(), 1);
  plat::StoreReset();
  // The first write makes the store, which an update needs.
  if (SuiteRegWriteString("Core", "Path", (dir + "/").c_str()) != kRegOk) Fail("no store");
  if (plat::StoreBeginUpdate() != plat::StoreResult::Ok) Fail("no update of the store");
  bool ok = true;
  for (int n = 0; ok && n < count; ++n) {
    const std::string key = "Tandem Manager\\InstallConduit" + std::to_string(n);
    const std::string name = "T" + std::to_string(n);
    const std::string filter = name + " files|*.t" + std::to_string(n);
    ok = SuiteRegWriteString(key.c_str(), "Directory", name.c_str()) == kRegOk &&
         SuiteRegWriteString(key.c_str(), "Extensions", filter.c_str()) == kRegOk &&
         SuiteRegWriteString(key.c_str(), "Name", name.c_str()) == kRegOk &&
         SuiteRegWriteString(key.c_str(), "Module", "t.dll") == kRegOk &&
         SuiteRegWriteInt(key.c_str(), "Mask", 1) == kRegOk;
  }
  if (plat::StoreEndUpdate(ok) != plat::StoreResult::Ok || !ok) Fail("conduit keys not written");
  ProcessAttach(plat::OwnModule());
  if (TrnGetInstallConduitCount() != count) Fail("conduits not loaded");
  loaded = count;
}

void Filter(benchmark::State& state) {
  LoadConduits(static_cast<int>(state.range(0)));
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    int32_t size = static_cast<int32_t>(buffer.size());
    if (TrnGetInstallFileFilter(buffer.data(), &size) != 0) state.SkipWithError("filter");
    benchmark::DoNotOptimize(buffer.data());
  }
}

void TypesCount(benchmark::State& state) {
  LoadConduits(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (TrnGetFileTypesCount() != state.range(0)) state.SkipWithError("count");
  }
}

void LastType(benchmark::State& state) {
  LoadConduits(static_cast<int>(state.range(0)));
  const int32_t last = static_cast<int32_t>(state.range(0)) - 1;
  char buffer[64];
  for (auto _ : state) {
    int32_t size = sizeof buffer;
    if (TrnGetFileTypeExtension(last, buffer, &size) != 0) state.SkipWithError("extension");
    benchmark::DoNotOptimize(buffer);
  }
}

}  // namespace

BENCHMARK(Filter)->Arg(100)->Arg(1000);
BENCHMARK(TypesCount)->Arg(100)->Arg(1000);
BENCHMARK(LastType)->Arg(100)->Arg(1000);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Ten times the conduits: a linear call shows a ratio of 10, a quadratic one of 100.
  RatioReporter reporter({{"Filter/1000", "Filter/100", "1,000 vs 100 conduits", "≤ 15× (linear)",
                           "TrnGetInstallFileFilter"},
                          {"TypesCount/1000", "TypesCount/100", "1,000 vs 100 conduits",
                           "≤ 10× (linear)", "TrnGetFileTypesCount"},
                          {"LastType/1000", "LastType/100", "1,000 vs 100 conduits",
                           "≤ 10× (linear)", "last TrnGetFileTypeExtension"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  while (AttachCount() > 0) ProcessDetach();
  benchmark::Shutdown();
  return 0;
}
