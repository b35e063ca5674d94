// What a read and a write of the settings store cost, each beside baselines measured in the same
// run: one prepared SQLite statement on a kept connection to the store's own database, doing the
// lookup and the read or write that the call needs (the machine's limit), that database opened
// afresh for every call (what keeping the connection open saves), and a plain read or write of a
// small file. The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/store.h"
#include "ratio_reporter.h"
#include "settings/SuiteReg.h"

namespace {

// Setup fills these three paths before the benchmarks run. The benchmarks only read them, and main
// uses them again to remove the files.
std::string dir;
std::string storeFile;
std::string plainFile;

void Setup() {
  char tmpl[] = "/tmp/porter-bench-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  dir = tmpl;
  storeFile = dir + "/registry.db";
  plainFile = dir + "/value.txt";
  setenv("PORTER_REGISTRY", storeFile.c_str(), 1);
  plat::StoreReset();
  // These two writes create the rows that the benchmarks look up. They must come before any call
  // of OpenStore, which opens an existing database but does not create one.
  if (SuiteRegWriteString("Core", "Path", "/home/user/Desktop/Data/") != kRegOk ||
      SuiteRegWriteInt("Tandem Manager", "Install1", 0) != kRegOk) {
    std::abort();
  }
  // The plain file starts with the same 24 characters as the Path value, so both kinds of read
  // fetch the same text.
  FILE* f = std::fopen(plainFile.c_str(), "w");
  if (!f) std::abort();
  std::fputs("/home/user/Desktop/Data/", f);
  std::fclose(f);
}

void ReadString(benchmark::State& state) {
  char buf[261];
  for (auto _ : state) {
    // The size goes in by address, so it is set back to the full buffer before each call.
    uint32_t size = sizeof buf;
    if (SuiteRegReadString("Core", "Path", buf, &size, "") != kRegOk) state.SkipWithError("read");
    benchmark::DoNotOptimize(buf);
  }
}

void WriteInt(benchmark::State& state) {
  int32_t n = 0;
  for (auto _ : state) {
    // Counting up makes each write of a run differ from the one before it.
    if (SuiteRegWriteInt("Tandem Manager", "Install1", ++n) != kRegOk) state.SkipWithError("write");
  }
}

// The same lookup with the database opened and closed around it.
sqlite3* OpenStore() {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(storeFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::abort();
  }
  // If another connection holds a lock, SQLite retries for up to five seconds before it returns
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db, 5000);
  return db;
}

// The key's path, the value's name and the data, as the store keeps them: each name as its fold.
const char kPreparedRead[] =
    "SELECT v.type,v.data FROM keys a JOIN keys b ON b.parent=a.id "
    "JOIN keys c ON c.parent=b.id JOIN keys d ON d.parent=c.id "
    "JOIN vals v ON v.key=d.id WHERE a.parent=0 AND a.fold=?1 AND b.fold=?2 AND c.fold=?3 AND "
    "d.fold=?4 AND v.fold=?5";
// The SELECT walks four key levels to the id of the last key. If a level is missing it yields no
// row, and nothing is inserted. Where the key already has a value with that fold, as Install1 has
// after Setup, the conflict clause replaces only its type and data.
const char kPreparedWrite[] =
    "INSERT INTO vals(key,name,fold,units,type,data) SELECT d.id,?5,?6,?7,4,?8 FROM keys a "
    "JOIN keys b ON b.parent=a.id JOIN keys c ON c.parent=b.id JOIN keys d ON d.parent=c.id "
    "WHERE a.parent=0 AND a.fold=?1 AND b.fold=?2 AND c.fold=?3 AND d.fold=?4 "
    "ON CONFLICT(key,fold) DO UPDATE SET type=excluded.type,data=excluded.data";

// Fills ?1 to ?4 and leaves the later parameters to the caller. The folds are bound as blobs
// because SQLite never finds a text equal to a blob. SQLITE_STATIC makes no copy, so `last` must
// stay valid while the statement uses it; both callers pass literals.
void BindPath(sqlite3_stmt* st, const char* last) {
  const char* folds[] = {"software", "norvale", "tern desktop", last};
  for (int i = 0; i < 4; ++i) {
    sqlite3_bind_blob(st, i + 1, folds[i], static_cast<int>(std::strlen(folds[i])), SQLITE_STATIC);
  }
}

// A kept connection set up as the store sets up its own.
sqlite3* KeptConnection() {
  sqlite3* db = OpenStore();
  // WAL mode is recorded in the database file, but synchronous belongs to the connection and has
  // to be set on each one.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  return db;
}

void PreparedRead(benchmark::State& state) {
  sqlite3* db = KeptConnection();
  sqlite3_stmt* st = nullptr;
  // Prepared before the loop, so that parsing and planning stay out of the measured time.
  if (sqlite3_prepare_v3(db, kPreparedRead, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
      SQLITE_OK) {
    std::abort();
  }
  char buf[261];
  for (auto _ : state) {
    BindPath(st, "core");
    sqlite3_bind_blob(st, 5, "path", 4, SQLITE_STATIC);
    // An error set here also keeps the run out of the reporter's times, so no ratio is printed
    // from it.
    if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int(st, 0) != 1) {
      state.SkipWithError("query");
    }
    int n = sqlite3_column_bytes(st, 1);
    // The blob's pointer is good only until the statement is reset, so the bytes are copied first,
    // and only when they fit the buffer.
    if (n > 0 && n <= static_cast<int>(sizeof buf)) {
      std::memcpy(buf, sqlite3_column_blob(st, 1), static_cast<size_t>(n));
    }
    benchmark::DoNotOptimize(buf);
    // A stepped statement must be reset before the next pass can bind to it again.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

void PreparedWrite(benchmark::State& state) {
  sqlite3* db = KeptConnection();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v3(db, kPreparedWrite, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
      SQLITE_OK) {
    std::abort();
  }
  int32_t n = 0;
  for (auto _ : state) {
    BindPath(st, "tandem manager");
    sqlite3_bind_text(st, 5, "Install1", 8, SQLITE_STATIC);
    sqlite3_bind_blob(st, 6, "install1", 8, SQLITE_STATIC);
    sqlite3_bind_int(st, 7, 8);
    ++n;
    // SQLite reads n during the step, not here, so n must not change between the two.
    sqlite3_bind_blob(st, 8, &n, sizeof n, SQLITE_STATIC);
    // The step also ends in SQLITE_DONE when the key path is missing. Only the count of changed
    // rows tells that case from a real write.
    if (sqlite3_step(st) != SQLITE_DONE || sqlite3_changes(db) != 1) state.SkipWithError("write");
    sqlite3_reset(st);
  }
  // The statement goes first, since sqlite3_close refuses a connection that still has one.
  sqlite3_finalize(st);
  sqlite3_close(db);
}

void ReadStringOpeningPerCall(benchmark::State& state) {
  for (auto _ : state) {
    sqlite3* db = OpenStore();
    sqlite3_stmt* st = nullptr;
    // Opening, preparing and closing all fall inside the measured time. A failed prepare leaves st
    // null, which the step below reports as an error.
    sqlite3_prepare_v2(
        db,
        "SELECT v.data FROM keys a JOIN keys b ON b.parent=a.id "
        "JOIN keys c ON c.parent=b.id JOIN keys d ON d.parent=c.id "
        "JOIN vals v ON v.key=d.id WHERE a.parent=0 AND a.fold=CAST('software' AS BLOB) "
        "AND b.fold=CAST('norvale' AS BLOB) AND c.fold=CAST('tern desktop' AS BLOB) AND "
        "d.fold=CAST('core' AS BLOB) "
        "AND v.fold=CAST('path' AS BLOB)",
        -1, &st, nullptr);
    if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("query");
    benchmark::DoNotOptimize(sqlite3_column_blob(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
}

void WriteIntOpeningPerCall(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    sqlite3* db = OpenStore();
    sqlite3_stmt* st = nullptr;
    // This finds the row by the value's fold alone, without the key path. An UPDATE that matches
    // nothing also ends in SQLITE_DONE, so the row made by Setup has to be there.
    sqlite3_prepare_v2(db, "UPDATE vals SET data=?1 WHERE fold=CAST('install1' AS BLOB)", -1, &st,
                       nullptr);
    ++n;
    sqlite3_bind_blob(st, 1, &n, sizeof n, SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("update");
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
}

void PlainFileRead(benchmark::State& state) {
  char buf[261];
  for (auto _ : state) {
    int fd = open(plainFile.c_str(), O_RDONLY);
    ssize_t got = read(fd, buf, sizeof buf);
    close(fd);
    benchmark::DoNotOptimize(got);
  }
}

void PlainFileWrite(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    // Without O_CREAT this relies on the file from Setup. Each pass leaves just the four bytes of
    // n in it, and nothing is flushed to disk.
    int fd = open(plainFile.c_str(), O_WRONLY | O_TRUNC);
    ++n;
    ssize_t put = write(fd, &n, sizeof n);
    close(fd);
    benchmark::DoNotOptimize(put);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Setup();
  // Benchmarks run in this order by default, so PlainFileRead still sees the 24 characters that
  // PlainFileWrite later replaces.
  benchmark::RegisterBenchmark("ReadString", ReadString);
  benchmark::RegisterBenchmark("PreparedRead", PreparedRead);
  benchmark::RegisterBenchmark("ReadStringOpeningPerCall", ReadStringOpeningPerCall);
  benchmark::RegisterBenchmark("PlainFileRead", PlainFileRead);
  benchmark::RegisterBenchmark("WriteInt", WriteInt);
  benchmark::RegisterBenchmark("PreparedWrite", PreparedWrite);
  benchmark::RegisterBenchmark("WriteIntOpeningPerCall", WriteIntOpeningPerCall);
  benchmark::RegisterBenchmark("PlainFileWrite", PlainFileWrite);
  benchmark::Initialize(&argc, argv);
  // The first two names of a row must match registered names exactly, or PrintRatios leaves the
  // row out. The ratio is the first time divided by the second: 300 ns against 200 ns prints 1.5×.
  RatioReporter reporter({
      {"ReadString", "PreparedRead", "one value", "≤ 1.5×", "settings read"},
      {"WriteInt", "PreparedWrite", "one value", "≤ 1.5×", "settings write"},
      {"ReadString", "ReadStringOpeningPerCall", "one value", "", "settings read"},
      {"ReadString", "PlainFileRead", "one value", "", "settings read"},
      {"WriteInt", "WriteIntOpeningPerCall", "one value", "", "settings write"},
      {"WriteInt", "PlainFileWrite", "one value", "", "settings write"},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  plat::StoreReset();
  // rmdir removes only an empty directory, so the files go first, with the -wal and -shm files
  // that SQLite keeps beside a WAL database. Those may be gone already, and a failed remove does
  // no harm then.
  std::remove(plainFile.c_str());
  std::remove(storeFile.c_str());
  std::remove((storeFile + "-wal").c_str());
  std::remove((storeFile + "-shm").c_str());
  rmdir(dir.c_str());
  return 0;
}
