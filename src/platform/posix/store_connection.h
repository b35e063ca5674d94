// POSIX store: the one SQLite connection of the process, its statements and its transactions.
//
// The connection stays open for the process (opening the file costs far more than a lookup),
// yet every call is its own transaction, or part of the one read or update its caller holds, so
// that each call sees what another process wrote a moment before and a crash never leaves half a
// write.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace plat::store {

// The statements the store runs, each prepared once for the connection; kStatements in the
// source gives each its text.
enum Stmt {
  kBegin,
  kBeginWrite,
  kCommit,
  kRollback,
  kSavepoint,
  kRelease,
  kRollbackTo,
  kKeyExists,
  kChild,
  kInsertKey,
  kQueryValue,
  kSetValue,
  kDeleteValue,
  kHasChildren,
  kHasValues,
  kDeleteValues,
  kDeleteKeyRow,
  kEnumKey,
  kEnumKeyAfter,
  kEnumValue,
  kValuesOfKey,
  kKeyInfo,
  kValueInfo,
  kChildList,
  kChildCounts,
  kChildCountsInRange,
  kChildValueUnits,
  kChildValueUnitsInRange,
  kChildValues,
  kChildValuesInRange,
  kStmtCount
};

// The library's detach closes the connection, and a program that exits without unloading the
// library runs it after the static objects' destructors: so the connection has none, and its
// file name lives in a block of its own that only CloseConnection frees.
struct Connection {
  bool resolved = false;
  char* file = nullptr;
  sqlite3* db = nullptr;
  bool ready = false;          // the schema is there and the statements can be made
  bool forked = false;         // set in a child of fork(), see Acquire
  bool update = false;         // within StoreBeginUpdate and StoreEndUpdate
  int reads = 0;               // StoreBeginRead calls not yet ended
  bool reading = false;        // the outermost of them holds a read transaction
  bool changedInRead = false;  // a change was made within the current read
  bool frozen = false;         // opened as a file nobody can change, see OpenFrozen
  // The database the connection has open; a key or a row of another means nothing here.
  unsigned generation = 1;
  dev_t device = 0;  // the file that `db` has open, see SameFile
  ino_t inode = 0;
  sqlite3_stmt* stmts[kStmtCount] = {};
};
static_assert(std::is_trivially_destructible<Connection>::value, "the detach may run after exit");

// Inline, as every call asks it several times whether a read or an update holds the file.
inline Connection& TheConnection() {
  static Connection connection;
  return connection;
}

// Within a read or an update: one transaction holds the file between calls.
inline bool Holding() {
  const Connection& c = TheConnection();
  return c.update || c.reading;
}

enum class Access { Ready, Empty, Failed };

// Gets the database ready for one call. A missing file reads as an empty registry (Empty) and
// is made, with its directory, only for a write.
Access Acquire(bool write);

// Closes the database and forgets its file, so that the next call resolves the file afresh; in
// a child of fork() the parent's connection is let go of first.
void CloseConnection();

// The prepared statement, made at its first use; null when it cannot be made.
sqlite3_stmt* Get(Stmt which);

// One use of a cached statement; resets it when done.
class Query {
 public:
  explicit Query(Stmt which) : st_(Get(which)) {}
  ~Query() {
    if (st_) {
      sqlite3_reset(st_);
      sqlite3_clear_bindings(st_);
    }
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  bool ok() const { return st_ != nullptr; }
  Query& Int(int i, int64_t v) {
    if (st_) sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  // What is bound is not copied: it must outlive the query, which lets go of it when it ends.
  Query& Text(int i, const std::string& v) {
    if (st_) sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    return *this;
  }
  Query& Blob(int i, const void* data, size_t n) {
    if (st_) sqlite3_bind_blob(st_, i, n ? data : "", static_cast<int>(n), SQLITE_STATIC);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return st_ ? sqlite3_step(st_) : SQLITE_ERROR; }
  int64_t ColInt(int i) const { return sqlite3_column_int64(st_, i); }
  int ColType(int i) const { return sqlite3_column_type(st_, i); }
  // The bytes of a column, valid until the query steps again or ends.
  uint32_t ColBlob(int i, const char** bytes) const {
    const void* p = sqlite3_column_blob(st_, i);
    int n = sqlite3_column_bytes(st_, i);
    *bytes = p && n > 0 ? static_cast<const char*>(p) : "";
    return p && n > 0 ? static_cast<uint32_t>(n) : 0;
  }
  std::string ColBytes(int i) const {
    const void* p = sqlite3_column_blob(st_, i);
    int n = sqlite3_column_bytes(st_, i);
    return p && n > 0 ? std::string(static_cast<const char*>(p), static_cast<size_t>(n))
                      : std::string();
  }

 private:
  sqlite3_stmt* st_;
};

// Runs a statement that gives no rows; true when it is done.
bool Run(Stmt which);

// Begins a transaction that may write.
bool BeginWrite();

void NextMoment();  // see store_snapshot.h

// One call's transaction: rolled back unless committed. Within an update or a read that
// transaction holds the file, and a changing call is a savepoint in it, so that a call that
// fails half-way still undoes its own part. Its beginning is a new moment of the store (see
// store_snapshot.h) when it is a transaction of its own or a change, and so is a change's end.
class Transaction {
 public:
  explicit Transaction(bool write) : inUpdate_(Holding()), write_(write) {
    if (!inUpdate_ || write) NextMoment();
    if (write && TheConnection().reading) TheConnection().changedInRead = true;
    if (inUpdate_) {
      open_ = !write || Run(kSavepoint);
    } else {
      open_ = write ? BeginWrite() : Run(kBegin);
    }
  }
  // A change is a moment before and after it: what was seen within it may be gone.
  ~Transaction() {
    if (open_) Undo();
    if (write_) NextMoment();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool ok() const { return open_; }
  bool Commit() {
    open_ = false;
    if (inUpdate_ ? !write_ || Run(kRelease) : Run(kCommit)) return true;
    Undo();
    return false;
  }

 private:
  void Undo() {
    if (!inUpdate_) {
      Run(kRollback);
    } else if (write_) {
      Run(kRollbackTo);
      Run(kRelease);
    }
  }

  bool inUpdate_;
  bool write_;
  bool open_ = false;
};

enum class Lookup { Found, Missing, Error };

// Whether the key of row `id` exists; the top of the hive (0) always does.
Lookup RowAlive(int64_t id);

}  // namespace plat::store
