// What the install filter and the file types cost as the conduits grow, and what listing every
// file type costs beside the two calls that find the count and the last type. Each iteration of
// a per-conduit row does the same amount of work per conduit at both sizes (ten calls at the
// small size, one at the large), so the ratio is the cost per conduit at the large size to the
// cost per conduit at the small: about 1 when a call is linear in the conduits, about 10 when it
// is quadratic.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/Frame.h"
#include "config/FileTypes.h"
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

// Arguments: the conduits loaded and the calls made in each iteration.
int Conduits(const benchmark::State& state) { return static_cast<int>(state.range(0)); }
int Calls(const benchmark::State& state) { return static_cast<int>(state.range(1)); }

void Filter(benchmark::State& state) {
  LoadConduits(Conduits(state));
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    for (int i = 0; i < Calls(state); ++i) {
      int32_t size = static_cast<int32_t>(buffer.size());
      if (TrnGetInstallFileFilter(buffer.data(), &size) != 0) state.SkipWithError("filter");
      benchmark::DoNotOptimize(buffer.data());
    }
  }
}

void TypesCount(benchmark::State& state) {
  LoadConduits(Conduits(state));
  for (auto _ : state) {
    for (int i = 0; i < Calls(state); ++i) {
      if (TrnGetFileTypesCount() != Conduits(state)) state.SkipWithError("count");
    }
  }
}

void LastType(benchmark::State& state) {
  LoadConduits(Conduits(state));
  const int32_t last = Conduits(state) - 1;
  char buffer[64];
  for (auto _ : state) {
    for (int i = 0; i < Calls(state); ++i) {
      int32_t size = sizeof buffer;
      if (TrnGetFileTypeExtension(last, buffer, &size) != 0) state.SkipWithError("extension");
      benchmark::DoNotOptimize(buffer);
    }
  }
}

// The baseline of a listing: the count of the file types and the last of them.
void CountAndLastType(benchmark::State& state) {
  LoadConduits(Conduits(state));
  char buffer[64];
  for (auto _ : state) {
    const int32_t count = TrnGetFileTypesCount();
    int32_t size = sizeof buffer;
    if (count != Conduits(state) || TrnGetFileTypeExtension(count - 1, buffer, &size) != 0) {
      state.SkipWithError("types");
    }
    benchmark::DoNotOptimize(buffer);
  }
}

// Every file type as `porter types` lists them: the filter asked for with the client's first
// buffer of 261 bytes, again with the size that answered, and walked once.
void ListTypes(benchmark::State& state) {
  LoadConduits(Conduits(state));
  std::vector<std::string> types;
  for (auto _ : state) {
    std::vector<char> buffer(261);
    int32_t size = static_cast<int32_t>(buffer.size());
    int32_t r = TrnGetInstallFileFilter(buffer.data(), &size);
    if (r == kStatusBufferTooSmall) {
      buffer.resize(static_cast<size_t>(size));
      r = TrnGetInstallFileFilter(buffer.data(), &size);
    }
    if (r != 0) state.SkipWithError("filter");
    types.clear();
    ForEachFileType(buffer.data(), [&](const char* item, int length) {
      types.emplace_back(item, static_cast<size_t>(length));
      return true;
    });
    if (types.size() != static_cast<size_t>(Conduits(state))) state.SkipWithError("types");
    benchmark::DoNotOptimize(types.data());
  }
}

}  // namespace

BENCHMARK(Filter)->Args({100, 10})->Args({1000, 1});
BENCHMARK(TypesCount)->Args({500, 10})->Args({5000, 1});
BENCHMARK(LastType)->Args({500, 10})->Args({5000, 1});
BENCHMARK(CountAndLastType)->Args({1000, 1});
BENCHMARK(ListTypes)->Args({1000, 1});

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(
      {{"Filter/1000/1", "Filter/100/10", "1,000 vs 100 conduits, per conduit",
        "≤ 1.5× per conduit", "TrnGetInstallFileFilter"},
       {"TypesCount/5000/1", "TypesCount/500/10", "5,000 vs 500 conduits, per conduit",
        "linear (≤ 1.5× per conduit)", "TrnGetFileTypesCount"},
       {"LastType/5000/1", "LastType/500/10", "5,000 vs 500 conduits, per conduit",
        "linear (≤ 1.5× per conduit)", "last TrnGetFileTypeExtension"},
       {"ListTypes/1000/1", "CountAndLastType/1000/1", "1,000 conduits", "≤ 2×", "porter types"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  while (AttachCount() > 0) ProcessDetach();
  benchmark::Shutdown();
  return 0;
}
