// What loading the library costs as the settings tree grows: an attachment with its conduit
// load (what `porter version` pays before it prints), beside listing the same keys through the
// store and through one prepared SQLite statement on a kept connection, and, for the conduit keys,
// listing them and reading each one's values through prepared statements, measured in the same
// run. Three trees: 1,000 conduit keys, 5,000 other keys directly below the suite root, and 50
// keys of 99 sub-keys each.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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
  std::fprintf(stderr, "bench_load: %s\n", what);
  std::abort();
}

enum Tree { kConduits = 0, kSiblings = 1, kNested = 2 };

// The keys listed, as paths relative to the suite root: the parent first, then its children.
struct Listing {
  std::string parent;
  std::vector<std::string> children;
};

std::string storeDir;
std::string storeFile;
std::vector<Listing> listings;  // what the baselines list, for the tree in place
int treeInPlace = -1;

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

void RemoveStore() {
  if (storeDir.empty()) return;
  plat::StoreReset();
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((storeFile + suffix).c_str());
  rmdir(storeDir.c_str());
  storeDir.clear();
}

// Makes a fresh store holding the tree, in one update of the store.
void MakeTree(int tree) {
  if (treeInPlace == tree) return;
  while (AttachCount() > 0) ProcessDetach();
  RemoveStore();
  char tmpl[] = "/tmp/porter-bench-XXXXXX";
  Check(mkdtemp(tmpl) != nullptr, "no scratch directory");
  const std::string dir = tmpl;
  storeDir = dir;
  storeFile = dir + "/registry.db";
  setenv("PORTER_REGISTRY", storeFile.c_str(), 1);
  plat::StoreReset();
  Check(SuiteRegWriteString("Core", "Path", (dir + "/").c_str()) == kRegOk, "no store");
  Check(plat::StoreBeginUpdate() == plat::StoreResult::Ok, "no update of the store");
  listings.clear();
  bool ok = true;
  char name[64];
  if (tree == kConduits) {
    listings.push_back({"Tandem Manager", {}});
    for (int n = 0; ok && n < 1000; ++n) {
      std::snprintf(name, sizeof name, "InstallConduit%04d", n);
      listings[0].children.push_back(name);
      const std::string key = std::string("Tandem Manager\\") + name;
      const std::string dirName = "T" + std::to_string(n);
      const std::string filter = dirName + " files|*.t" + std::to_string(n);
      ok = SuiteRegWriteString(key.c_str(), "Directory", dirName.c_str()) == kRegOk &&
           SuiteRegWriteString(key.c_str(), "Extensions", filter.c_str()) == kRegOk &&
           SuiteRegWriteString(key.c_str(), "Name", dirName.c_str()) == kRegOk &&
           SuiteRegWriteString(key.c_str(), "Module", "t.dll") == kRegOk &&
           SuiteRegWriteInt(key.c_str(), "Mask", 1) == kRegOk &&
           SuiteRegWriteInt(key.c_str(), "CreatorID", n) == kRegOk;
    }
  } else if (tree == kSiblings) {
    listings.push_back({"", {"Core"}});
    for (int n = 0; ok && n < 5000; ++n) {
      std::snprintf(name, sizeof name, "Sibling%04d", n);
      listings[0].children.push_back(name);
      ok = SuiteRegWriteInt(name, "Value", n) == kRegOk;
    }
  } else {
    listings.push_back({"", {"Core"}});
    for (int g = 0; ok && g < 50; ++g) {
      std::snprintf(name, sizeof name, "Group%02d", g);
      listings[0].children.push_back(name);
      listings.push_back({name, {}});
      for (int k = 0; ok && k < 99; ++k) {
        char sub[32];
        std::snprintf(sub, sizeof sub, "Sub%02d", k);
        listings.back().children.push_back(sub);
        ok = SuiteRegWriteInt((std::string(name) + "\\" + sub).c_str(), "Value", k) == kRegOk;
      }
    }
  }
  Check(plat::StoreEndUpdate(ok) == plat::StoreResult::Ok && ok, "tree not written");
  treeInPlace = tree;
}

// The library's load: the first attachment reads the store and builds the conduit list; the
// detachment lets the next iteration load afresh.
void Load(benchmark::State& state) {
  MakeTree(static_cast<int>(state.range(0)));
  const int32_t expected = state.range(0) == kConduits ? 1000 : 3;
  for (auto _ : state) {
    ProcessAttach(plat::OwnModule());
    if (TrnGetInstallConduitCount() != expected) state.SkipWithError("conduits not loaded");
    ProcessDetach();
  }
}

// Each parent opened once and its sub-keys enumerated by index within one read of the store, as
// a caller of the store lists them.
void ListThroughStore(benchmark::State& state) {
  MakeTree(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (plat::StoreBeginRead() != plat::StoreResult::Ok) state.SkipWithError("read");
    for (const Listing& l : listings) {
      const std::string path = std::string(kSuiteRoot) + l.parent;
      plat::StoreKey key = nullptr;
      if (plat::StoreOpenKey(path.c_str(), &key) != plat::StoreResult::Ok) {
        state.SkipWithError("open");
        break;
      }
      char name[261];
      for (uint32_t i = 0; i < l.children.size(); ++i) {
        uint32_t size = sizeof name;
        if (plat::StoreEnumKey(key, i, name, &size) != plat::StoreResult::Ok) {
          state.SkipWithError("enumerate");
          break;
        }
        benchmark::DoNotOptimize(name);
      }
      plat::StoreCloseKey(key);
    }
    plat::StoreEndRead();
  }
}

// The store's own database on a kept connection, with the rows of the parents listed, found
// before any measuring.
struct KeptConnection {
  sqlite3* db = nullptr;
  std::vector<int64_t> parents;

  KeptConnection() {
    Check(sqlite3_open_v2(storeFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK,
          "no connection");
    sqlite3_stmt* root = Prepare(
        "SELECT c.id FROM keys a JOIN keys b ON b.parent=a.id "
        "JOIN keys c ON c.parent=b.id WHERE a.parent=0 AND "
        "a.fold=CAST('software' AS BLOB) AND b.fold=CAST('norvale' AS BLOB) "
        "AND c.fold=CAST('tern desktop' AS BLOB)");
    Check(sqlite3_step(root) == SQLITE_ROW, "no suite root");
    const int64_t rootId = sqlite3_column_int64(root, 0);
    sqlite3_finalize(root);
    sqlite3_stmt* find = Prepare("SELECT id FROM keys WHERE parent=?1 AND fold=CAST(lower(?2) AS BLOB)");
    for (const Listing& l : listings) {
      if (l.parent.empty()) {
        parents.push_back(rootId);
        continue;
      }
      sqlite3_bind_int64(find, 1, rootId);
      sqlite3_bind_text(find, 2, l.parent.data(), static_cast<int>(l.parent.size()), SQLITE_STATIC);
      Check(sqlite3_step(find) == SQLITE_ROW, "no parent");
      parents.push_back(sqlite3_column_int64(find, 0));
      sqlite3_reset(find);
    }
    sqlite3_finalize(find);
  }
  ~KeptConnection() { sqlite3_close(db); }
  KeptConnection(const KeptConnection&) = delete;
  KeptConnection& operator=(const KeptConnection&) = delete;

  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK, "no statement");
    return st;
  }
};

size_t ListedKeys() {
  size_t n = 0;
  for (const Listing& l : listings) n += l.children.size();
  return n;
}

// The machine's limit: the store's own database on a kept connection, each parent's children
// read in order by one prepared statement.
void ListThroughSqlite(benchmark::State& state) {
  MakeTree(static_cast<int>(state.range(0)));
  KeptConnection c;
  sqlite3_stmt* list = c.Prepare("SELECT name FROM keys WHERE parent=?1 ORDER BY fold");
  size_t listed = 0;
  for (auto _ : state) {
    listed = 0;
    for (int64_t id : c.parents) {
      sqlite3_bind_int64(list, 1, id);
      while (sqlite3_step(list) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_text(list, 0));
        ++listed;
      }
      sqlite3_reset(list);
    }
  }
  if (listed != ListedKeys()) state.SkipWithError("not every key listed");
  sqlite3_finalize(list);
}

// What a conduit load cannot do without: the same keys listed as above, and the values of each
// conduit key read once, in order, by a second prepared statement.
void ListAndReadThroughSqlite(benchmark::State& state) {
  MakeTree(static_cast<int>(state.range(0)));
  KeptConnection c;
  sqlite3_stmt* list = c.Prepare("SELECT name,id FROM keys WHERE parent=?1 ORDER BY fold");
  sqlite3_stmt* values = c.Prepare("SELECT name,type,data FROM vals WHERE key=?1 ORDER BY fold");
  const std::string prefix = "InstallConduit";
  size_t listed = 0, read = 0;
  for (auto _ : state) {
    listed = read = 0;
    for (int64_t id : c.parents) {
      sqlite3_bind_int64(list, 1, id);
      while (sqlite3_step(list) == SQLITE_ROW) {
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(list, 0));
        ++listed;
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
        sqlite3_bind_int64(values, 1, sqlite3_column_int64(list, 1));
        while (sqlite3_step(values) == SQLITE_ROW) {
          benchmark::DoNotOptimize(sqlite3_column_text(values, 0));
          benchmark::DoNotOptimize(sqlite3_column_int(values, 1));
          benchmark::DoNotOptimize(sqlite3_column_blob(values, 2));
          ++read;
        }
        sqlite3_reset(values);
      }
      sqlite3_reset(list);
    }
  }
  if (listed != ListedKeys() || read != 6 * ListedKeys()) {
    state.SkipWithError("not every key listed and read");
  }
  sqlite3_finalize(values);
  sqlite3_finalize(list);
}

}  // namespace

int main(int argc, char** argv) {
  const char* const trees[] = {"conduits", "siblings", "nested"};
  for (int t = 0; t < 3; ++t) {
    const std::string suffix = std::string("/") + trees[t];
    benchmark::RegisterBenchmark(("Load" + suffix).c_str(), Load)->Arg(t);
    benchmark::RegisterBenchmark(("ListThroughStore" + suffix).c_str(), ListThroughStore)->Arg(t);
    benchmark::RegisterBenchmark(("ListThroughSqlite" + suffix).c_str(), ListThroughSqlite)->Arg(t);
  }
  benchmark::RegisterBenchmark("ListAndReadThroughSqlite/conduits", ListAndReadThroughSqlite)
      ->Arg(kConduits);
  benchmark::Initialize(&argc, argv);
  const char* const sizes[] = {"1,000 conduit keys", "5,000 keys below the root",
                               "50 keys of 99 sub-keys"};
  std::vector<Ratio> ratios;
  for (int t = 0; t < 3; ++t) {
    const std::string arg = std::string("/") + trees[t] + "/" + std::to_string(t);
    for (const char* baseline : {"ListThroughStore", "ListThroughSqlite"}) {
      ratios.push_back({"Load" + arg, baseline + arg, sizes[t], "≤ 10×", "loading the library"});
    }
    // Each conduit key's six values are read as well: the least the conduit load can cost.
    if (t == kConduits) {
      ratios.push_back({"Load" + arg, "ListAndReadThroughSqlite" + arg, sizes[t], "≤ 3×",
                        "loading the library"});
    }
  }
  RatioReporter reporter(ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  while (AttachCount() > 0) ProcessDetach();
  RemoveStore();
  return 0;
}
