// The store's connection: which file, opening it (ours, empty, frozen or foreign), letting it go
// across fork() and when another file takes its name, its statements and its transactions.
#include "platform/posix/store_connection.h"

#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/store_snapshot.h"

namespace plat::store {
namespace {

// Marks a database as ours, so that another program's SQLite file is refused, not written.
constexpr int kApplicationId = 0x506F5254;

struct Statement {
  Stmt which;
  const char* sql;
};

// Each statement's text, beside the name it is asked by.
constexpr Statement kStatements[] = {
    {kBegin, "BEGIN"},
    {kBeginWrite, "BEGIN IMMEDIATE"},
    {kCommit, "COMMIT"},
    {kRollback, "ROLLBACK"},
    {kSavepoint, "SAVEPOINT call"},
    {kRelease, "RELEASE call"},
    {kRollbackTo, "ROLLBACK TO call"},
    {kKeyExists, "SELECT 1 FROM keys WHERE id=?1"},
    {kChild, "SELECT id FROM keys WHERE parent=?1 AND fold=?2"},
    {kInsertKey, "INSERT INTO keys(parent,name,fold,units) VALUES(?1,?2,?3,?4)"},
    {kQueryValue, "SELECT type,data FROM vals WHERE key=?1 AND fold=?2"},
    {kSetValue,
     "INSERT INTO vals(key,name,fold,units,type,data) VALUES(?1,?2,?3,?4,?5,?6) "
     "ON CONFLICT(key,fold) DO UPDATE SET type=excluded.type,data=excluded.data"},
    {kDeleteValue, "DELETE FROM vals WHERE key=?1 AND fold=?2"},
    {kHasChildren, "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1"},
    {kHasValues, "SELECT 1 FROM vals WHERE key=?1 LIMIT 1"},
    {kDeleteValues, "DELETE FROM vals WHERE key=?1"},
    {kDeleteKeyRow, "DELETE FROM keys WHERE id=?1"},
    {kEnumKey, "SELECT name,id FROM keys WHERE parent=?1 ORDER BY fold LIMIT 1 OFFSET ?2"},
    {kEnumKeyAfter,
     "SELECT name,id FROM keys WHERE parent=?1 AND fold>(SELECT fold FROM keys WHERE id=?2) "
     "ORDER BY fold LIMIT 1"},
    {kEnumValue, "SELECT name FROM vals WHERE key=?1 ORDER BY fold LIMIT 1 OFFSET ?2"},
    {kValuesOfKey, "SELECT name,fold,type,data FROM vals WHERE key=?1 ORDER BY fold"},
    {kKeyInfo, "SELECT count(*),coalesce(max(units),0) FROM keys WHERE parent=?1"},
    {kValueInfo, "SELECT count(*),coalesce(max(units),0) FROM vals WHERE key=?1"},
    {kChildList, "SELECT name,id,fold FROM keys WHERE parent=?1 ORDER BY fold"},
    {kChildCounts,
     "SELECT k.id,count(*),max(c.units) FROM keys k JOIN keys c ON c.parent=k.id "
     "WHERE k.parent=?1 GROUP BY k.fold"},
    {kChildCountsInRange,
     "SELECT parent,count(*),max(units) FROM keys WHERE parent BETWEEN ?1 AND ?2 GROUP BY parent"},
    {kChildValueUnits,
     "SELECT k.id,v.units FROM keys k JOIN vals v ON v.key=k.id WHERE k.parent=?1"},
    {kChildValueUnitsInRange, "SELECT key,units FROM vals WHERE key BETWEEN ?1 AND ?2"},
    {kChildValues,
     "SELECT v.key,v.name,v.fold,v.type,v.data,v.units FROM keys k JOIN vals v ON v.key=k.id "
     "WHERE k.parent=?1 ORDER BY k.fold,v.fold"},
    {kChildValuesInRange,
     "SELECT key,name,fold,type,data,units FROM vals WHERE key BETWEEN ?1 AND ?2 ORDER BY "
     "key,fold"},
};
static_assert(sizeof kStatements / sizeof kStatements[0] == kStmtCount,
              "every statement has a text");

constexpr bool EachInItsPlace() {
  for (int i = 0; i < kStmtCount; ++i) {
    if (kStatements[i].which != i) return false;
  }
  return true;
}
static_assert(EachInItsPlace(), "a statement's text is found at its name");

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS keys("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name TEXT NOT NULL, "
    "fold BLOB NOT NULL, units INTEGER NOT NULL, UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals("
    "key INTEGER NOT NULL, name TEXT NOT NULL, fold BLOB NOT NULL, units INTEGER NOT NULL, "
    "type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, fold)) WITHOUT ROWID;"
    "PRAGMA application_id=1349472852;";
static_assert(kApplicationId == 1349472852, "the schema text names the same id");

void CloseDb(Connection& s) {
  for (sqlite3_stmt*& st : s.stmts) {
    sqlite3_finalize(st);
    st = nullptr;
  }
  if (s.db) sqlite3_close_v2(s.db);
  s.db = nullptr;
  s.ready = false;
  s.update = false;
  s.reads = 0;
  s.reading = false;
  s.frozen = false;
}

// Lets go of a connection whose file is no longer the one at the store's name. Closing does not
// checkpoint: the write-ahead log and shared-memory files are found by name, and at the name
// they may now belong to the new file.
void DropReplaced(Connection& s) {
  sqlite3_db_config(s.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  CloseDb(s);
  ++s.generation;  // its keys' rows mean nothing in another file
  NextMoment();
}

bool ResolveFile(Connection& s) {
  if (s.resolved) return true;
  std::string file;
  const char* env = std::getenv("PORTER_REGISTRY");
  if (env && *env) {
    file = env;
  } else {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) {
      file = std::string(xdg) + "/porter/registry.db";
    } else {
      const char* home = std::getenv("HOME");
      if (!home || !*home) {
        struct passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
      }
      if (!home || !*home) return false;
      file = std::string(home) + "/.config/porter/registry.db";
    }
  }
  char* copy = static_cast<char*>(std::malloc(file.size() + 1));
  if (!copy) return false;
  std::memcpy(copy, file.c_str(), file.size() + 1);
  std::free(s.file);
  s.file = copy;
  s.resolved = true;
  return true;
}

bool MakeParentDirs(const std::string& file) {
  for (size_t i = 1; i < file.size(); ++i) {
    if (file[i] != '/') continue;
    std::string dir = file.substr(0, i);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Whether the file at the store's name is still the one the connection has open: another program
// may have moved it away, removed it or put another in its place.
bool SameFile(const Connection& s) {
  struct stat info;
  return stat(s.file, &info) == 0 && info.st_dev == s.device && info.st_ino == s.inode;
}

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

int QueryInt(sqlite3* db, const char* sql, bool* ok) {
  sqlite3_stmt* st = nullptr;
  int v = 0;
  *ok = sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK;
  if (*ok) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      v = sqlite3_column_int(st, 0);
    } else if (rc != SQLITE_DONE) {
      *ok = false;
    }
  }
  sqlite3_finalize(st);
  return v;
}

bool ReadOnlyFileSystem(const char* file) {
  struct statvfs info;
  return statvfs(file, &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
}

// A store in write-ahead-log mode cannot be read where its shared-memory file can be neither
// found nor made, as on a read-only file system. There nobody can change the file, so it may be
// opened as unchanging, without that file: but only when no log waits beside it, whose changes
// that would pass over. Acquire drops it when the file system takes changes again.
bool OpenFrozen(Connection& s) {
  CloseDb(s);
  struct stat log;
  const std::string wal = std::string(s.file) + "-wal";
  if (!ReadOnlyFileSystem(s.file) || (stat(wal.c_str(), &log) == 0 && log.st_size != 0)) {
    return false;
  }
  std::string uri = "file:";
  for (const char* p = s.file; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (std::isalnum(c) || std::strchr("/._-~", c)) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  uri += "?immutable=1";
  struct stat after;
  if (sqlite3_open_v2(uri.c_str(), &s.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
          SQLITE_OK ||
      stat(s.file, &after) != 0 || after.st_dev != s.device || after.st_ino != s.inode) {
    CloseDb(s);
    return false;
  }
  sqlite3_extended_result_codes(s.db, 1);
  s.frozen = true;
  return true;
}

// Looks at the open database: ours (Ready), an empty database that a write may set up
// (Empty, or Ready once set up when `write`), or anything else (Failed).
Access CheckSchema(Connection& s, bool write) {
  // Both looks see one moment of the file: another process may be setting it up right now, and
  // two reads apart could find its tables without its mark, and take it for another program's.
  if (!Exec(s.db, "BEGIN")) return Access::Failed;
  bool ok;
  int id = QueryInt(s.db, "PRAGMA application_id", &ok);
  int tables =
      ok && id != kApplicationId ? QueryInt(s.db, "SELECT count(*) FROM sqlite_master", &ok) : 0;
  Exec(s.db, "COMMIT");
  if (!ok) return Access::Failed;
  if (id == kApplicationId) {
    s.ready = true;
    return Access::Ready;
  }
  if (id != 0 || tables != 0) return Access::Failed;
  if (!write) return Access::Empty;
  if (!Exec(s.db, "BEGIN IMMEDIATE")) return Access::Failed;
  // Another process may have set it up while this one waited for the lock.
  id = QueryInt(s.db, "PRAGMA application_id", &ok);
  tables = ok ? QueryInt(s.db, "SELECT count(*) FROM sqlite_master", &ok) : 0;
  bool fresh = ok && id == 0 && tables == 0;
  if (!ok || (!fresh && id != kApplicationId) || (fresh && !Exec(s.db, kSchema)) ||
      !Exec(s.db, "COMMIT")) {
    Exec(s.db, "ROLLBACK");
    return Access::Failed;
  }
  s.ready = true;
  return Access::Ready;
}

// A connection must not cross fork(): the parent still uses the one this child of it has a
// copy of. Nor may it stay open beside the child's own: SQLite keeps one record of a file's locks
// per process, which the child's connection would share with the copy, taking the locks the
// parent held at the fork for its own; a checkpoint in the child could then overwrite pages that
// a read in the parent still needs, and that read would see keys without their values. So the
// copy is closed, without the checkpoint and the removal of the log that a close may do: those
// are the parent's. The locks the copy releases were never the child's (they do not pass a fork).
void LeaveParents(Connection& s) {
  s.forked = false;
  if (s.db) sqlite3_db_config(s.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  CloseDb(s);
}

}  // namespace

void CloseConnection() {
  Connection& s = TheConnection();
  if (s.forked) LeaveParents(s);
  CloseDb(s);
  s.resolved = false;
  std::free(s.file);
  s.file = nullptr;
  ++s.generation;
}

Access Acquire(bool write) {
  Connection& s = TheConnection();
  static bool watching =
      pthread_atfork(nullptr, nullptr, [] { TheConnection().forked = true; }) == 0;
  (void)watching;
  if (s.forked) LeaveParents(s);
  // Within one update or read the transaction holds the file; nothing may reopen it.
  if (s.update || s.reading) return Access::Ready;
  if (s.db && !SameFile(s)) DropReplaced(s);
  // The same file, which others may change again: opened anew with its locks.
  if (s.db && s.frozen && !ReadOnlyFileSystem(s.file)) CloseDb(s);
  if (s.db && s.ready) return Access::Ready;
  if (!s.db) {
    if (!ResolveFile(s)) return Access::Failed;
    struct stat before;
    bool exists = stat(s.file, &before) == 0;
    if (!exists && errno != ENOENT) return Access::Failed;
    // Only a regular file is opened: a FIFO at the name would block the open or the first read
    // for good, and a device is no store either.
    if (exists && !S_ISREG(before.st_mode)) return Access::Failed;
    if (!exists && !write) return Access::Empty;
    if (!exists && !MakeParentDirs(s.file)) return Access::Failed;
    int flags = SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE);
    int rc = sqlite3_open_v2(s.file, &s.db, flags, nullptr);
    if (rc != SQLITE_OK && exists && !write) {
      sqlite3_close_v2(s.db);
      s.db = nullptr;
      rc = sqlite3_open_v2(s.file, &s.db, SQLITE_OPEN_READONLY, nullptr);
    }
    // The file opened must be the one looked at (or, when there was none, the one made): no
    // other program may have put something else at the name in between.
    struct stat after;
    if (rc != SQLITE_OK || stat(s.file, &after) != 0 || !S_ISREG(after.st_mode) ||
        (exists && (after.st_dev != before.st_dev || after.st_ino != before.st_ino))) {
      CloseDb(s);
      return Access::Failed;
    }
    s.device = after.st_dev;
    s.inode = after.st_ino;
    sqlite3_busy_timeout(s.db, 5000);
    sqlite3_extended_result_codes(s.db, 1);
  }
  Access a = CheckSchema(s, write);
  if (a == Access::Failed && !s.frozen && sqlite3_db_readonly(s.db, "main") == 1 && OpenFrozen(s)) {
    a = CheckSchema(s, write);
  }
  if (a == Access::Failed) {
    CloseDb(s);
    return a;
  }
  if (a == Access::Ready && !sqlite3_db_readonly(s.db, "main")) {
    // WAL lets readers in other processes go on while one writes.
    Exec(s.db, "PRAGMA journal_mode=WAL");
    Exec(s.db, "PRAGMA synchronous=NORMAL");
  }
  return a;
}

sqlite3_stmt* Get(Stmt which) {
  Connection& s = TheConnection();
  if (!s.stmts[which] &&
      sqlite3_prepare_v3(s.db, kStatements[which].sql, -1, SQLITE_PREPARE_PERSISTENT,
                         &s.stmts[which], nullptr) != SQLITE_OK) {
    s.stmts[which] = nullptr;
  }
  return s.stmts[which];
}

bool Run(Stmt which) {
  Query q(which);
  return q.Step() == SQLITE_DONE;
}

// On a read-only file SQLite's BEGIN IMMEDIATE begins a mere read transaction and succeeds, so
// a write transaction asks for a connection that may write first.
bool BeginWrite() {
  return sqlite3_db_readonly(TheConnection().db, "main") == 0 && Run(kBeginWrite);
}

Lookup RowAlive(int64_t id) {
  if (id == 0) return Lookup::Found;
  Query q(kKeyExists);
  int rc = q.Int(1, id).Step();
  return rc == SQLITE_ROW ? Lookup::Found : rc == SQLITE_DONE ? Lookup::Missing : Lookup::Error;
}

}  // namespace plat::store
