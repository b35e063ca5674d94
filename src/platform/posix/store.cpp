// POSIX: the settings store is one SQLite database that stands in for the current user's
// registry and gives the answers the registry gives under Wine. This file holds the registry's
// semantics, call by call; the rooms it stands on are the names (store_names.h), the connection
// with its statements and transactions (store_connection.h), the keys found by path
// (store_keys.h) and the snapshot that a read or an update keeps (store_snapshot.h).
#include "platform/store.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/guard.h"
#include "platform/posix/store_connection.h"
#include "platform/posix/store_keys.h"
#include "platform/posix/store_names.h"
#include "platform/posix/store_snapshot.h"

namespace plat {
namespace store {
namespace {

// Copies a name out as RegEnumKeyExA does: capacity counts the terminator, MoreData leaves
// the size alone.
// A name of ASCII alone is copied from where it is, as it needs no conversion.
StoreResult CopyName(const char* utf8, uint32_t length, char* out, uint32_t* size) {
  std::string converted;
  const char* name = utf8;
  size_t n = length;
  if (!IsAscii(utf8, length)) {
    if (!FromUtf8(std::string(utf8, length), &converted)) return StoreResult::Failed;
    name = converted.data();
    n = converted.size();
  }
  if (!size) return StoreResult::Failed;
  if (n >= *size) return StoreResult::MoreData;
  if (!out) return StoreResult::Failed;
  std::memcpy(out, name, n);
  out[n] = '\0';
  *size = static_cast<uint32_t>(n);
  return StoreResult::Ok;
}

// Hands a value out as RegQueryValueExA does; the stored bytes go from where they are, unless a
// text needs converting.
StoreResult HandOut(uint32_t t0, const char* bytes, uint32_t need, uint32_t* type, void* data,
                    uint32_t* size) {
  std::string converted;
  if (IsTextType(t0) && !IsAscii(bytes, need)) {
    if (!FromUtf8(std::string(bytes, need), &converted)) return StoreResult::Failed;
    bytes = converted.data();
    need = static_cast<uint32_t>(converted.size());
  }
  if (type) *type = t0;
  if (!size) return StoreResult::Ok;
  StoreResult r = StoreResult::Ok;
  if (data) {
    if (*size < need) {
      r = StoreResult::MoreData;
    } else if (need) {
      std::memcpy(data, bytes, need);
      // A text stored without its terminator gets one where the buffer has room for it,
      // uncounted, as the registry does.
      if (IsTextType(t0) && bytes[need - 1] != '\0' && *size > need) {
        static_cast<char*>(data)[need] = '\0';
      }
    }
  }
  *size = need;
  return r;
}

StoreResult EnumName(Stmt which, StoreKey key, uint32_t index, char* name, uint32_t* size) {
  if (!Current(key)) return StoreResult::Failed;
  Access a = Acquire(false);
  if (a == Access::Failed) return StoreResult::Failed;
  if (a == Access::Empty) return key->id == 0 ? StoreResult::NoMoreItems : StoreResult::Failed;
  Transaction t(false);
  if (!t.ok()) return StoreResult::Failed;
  if (!KeyAlive(key)) return StoreResult::Failed;
  ValueView v;
  if (which == kEnumValue && ValuesOf(key->id, true, &v)) {
    if (index >= v.count) return StoreResult::NoMoreItems;
    return CopyName(v.bytes + v.rows[index].nameAt, v.rows[index].nameLength, name, size);
  }
  // Within one read nothing changes between two calls, so the next index is the sub-key after
  // the one found last, which the index finds at once instead of counting from the first. An
  // enumeration that goes on to the next index reads the whole list of sub-keys instead: a
  // single look at one index, as a delete that takes index 0 after each deletion, reads one.
  const uint64_t now = Moment();
  const bool next =
      which == kEnumKey && key->cursorMoment == now && index > 0 && key->cursorIndex == index - 1;
  if (which == kEnumKey) {
    const ChildList* l = ListOf(key->id);
    if (!l && next) l = FillList(key->id);
    if (l) {
      if (index >= l->count) return StoreResult::NoMoreItems;
      key->cursorMoment = now;
      key->cursorIndex = index;
      key->cursorRow = l->rows[index].id;
      return CopyName(l->bytes + l->rows[index].nameAt, l->rows[index].nameLength, name, size);
    }
  }
  Query q(next ? kEnumKeyAfter : which);
  int rc = q.Int(1, key->id).Int(2, next ? key->cursorRow : index).Step();
  if (rc == SQLITE_DONE) return StoreResult::NoMoreItems;
  if (rc != SQLITE_ROW) return StoreResult::Failed;
  if (which == kEnumKey) {
    key->cursorMoment = now;
    key->cursorIndex = index;
    key->cursorRow = q.ColInt(1);
  }
  const char* bytes;
  const uint32_t length = q.ColBlob(0, &bytes);
  return CopyName(bytes, length, name, size);
}

}  // namespace

// The calls' bodies; each runs guarded by the call of its name below.
namespace body {

StoreResult StoreOpenKey(const char* path, StoreKey* key) {
  *key = nullptr;
  const size_t length = path ? std::strlen(path) : 0;
  if (path && Holding()) {
    int64_t opened = 0;
    if (OpenedLast(path, length, &opened)) {
      *key = NewKey(opened);
      return *key ? StoreResult::Ok : StoreResult::Failed;
    }
    Access a = Acquire(false);
    if (a == Access::Failed) return StoreResult::Failed;
    if (a == Access::Ready && Holding()) {
      Transaction t(false);
      if (!t.ok()) return StoreResult::Failed;
      StoreResult r = OpenBesideLast(path, length, key);
      if (r != StoreResult::Ok || *key) return r;
    }
  }
  Path p;
  StoreResult parsed = ParsePath(path, &p);
  if (parsed != StoreResult::Ok) return parsed;
  int64_t id = 0;
  if (p.count > 0) {
    Access a = Acquire(false);
    if (a == Access::Failed) return StoreResult::Failed;
    if (a == Access::Empty) return StoreResult::NotFound;
    Transaction t(false);
    if (!t.ok()) return StoreResult::Failed;
    Lookup l = FindPath(p, &id);
    if (l != Lookup::Found) return FromLookup(l);
  }
  if (path && Holding()) RememberOpened(path, length, id);
  *key = NewKey(id);
  return *key ? StoreResult::Ok : StoreResult::Failed;
}

StoreResult StoreCreateKey(const char* path, StoreKey* key, bool* created) {
  *key = nullptr;
  if (created) *created = false;
  if (fault::NextStoreWriteFails()) return StoreResult::Failed;
  Path p;
  StoreResult parsed = ParsePath(path, &p);
  if (parsed != StoreResult::Ok) return parsed;
  int64_t id = 0;
  bool made = false;
  if (p.count > 0) {
    if (Acquire(true) != Access::Ready) return StoreResult::Failed;
    Transaction t(true);
    if (!t.ok() || !MakePath(p, &id, &made) || !t.Commit()) return StoreResult::Failed;
  }
  *key = NewKey(id);
  if (!*key) return StoreResult::Failed;
  if (created) *created = made;
  return StoreResult::Ok;
}

void StoreCloseKey(StoreKey key) { std::free(key); }

StoreResult StoreQueryValue(StoreKey key, const char* name, uint32_t* type, void* data,
                            uint32_t* size) {
  if (!Current(key)) return StoreResult::Failed;
  Name n;
  if (!MakeValueName(name, &n) || (data && !size)) return StoreResult::Failed;
  // A missing value reports type 0, and size 0 when only the size was asked for.
  auto missing = [&] {
    if (type) *type = kStoreNone;
    if (size && !data) *size = 0;
    return StoreResult::NotFound;
  };
  Access a = Acquire(false);
  if (a == Access::Failed) return StoreResult::Failed;
  if (a == Access::Empty) return key->id == 0 ? missing() : StoreResult::Failed;
  Transaction t(false);
  if (!t.ok() || !KeyAlive(key)) return StoreResult::Failed;
  ValueView v;
  if (ValuesOf(key->id, false, &v)) {
    for (uint32_t i = 0; i < v.count; ++i) {
      const KeptValue& row = v.rows[i];
      if (row.foldLength == n.fold.size() &&
          !std::memcmp(v.bytes + row.foldAt, n.fold.data(), row.foldLength)) {
        return HandOut(row.type, v.bytes + row.dataAt, row.dataLength, type, data, size);
      }
    }
    return missing();
  }
  Query q(kQueryValue);
  int rc = q.Int(1, key->id).Blob(2, n.fold.data(), n.fold.size()).Step();
  if (rc == SQLITE_DONE) return missing();
  if (rc != SQLITE_ROW) return StoreResult::Failed;
  const char* bytes = nullptr;
  const uint32_t need = q.ColBlob(1, &bytes);
  return HandOut(static_cast<uint32_t>(q.ColInt(0)), bytes, need, type, data, size);
}

StoreResult StoreSetValue(StoreKey key, const char* name, uint32_t type, const void* data,
                          uint32_t size) {
  if (fault::NextStoreWriteFails() || !Current(key)) return StoreResult::Failed;
  Name n;
  if (!MakeValueName(name, &n) || (!data && size)) return StoreResult::Failed;
  std::string converted;
  const void* bytes = data;
  size_t count = size;
  if (IsTextType(type)) {
    // A text whose count left out the terminator that follows it is stored with it, as the
    // registry stores it: the byte after the count is looked at only when the last one counted
    // ends no text.
    const char* text = static_cast<const char*>(data);
    if (size > 0 && text[size - 1] != '\0' && text[size] == '\0') ++size;
    if (!ToUtf8(text, size, &converted)) return StoreResult::Failed;
    bytes = converted.data();
    count = converted.size();
  }
  if (Acquire(true) != Access::Ready) return StoreResult::Failed;
  Transaction t(true);
  if (!t.ok() || !KeyAlive(key)) return StoreResult::Failed;
  Query q(kSetValue);
  q.Int(1, key->id).Text(2, n.utf8).Blob(3, n.fold.data(), n.fold.size()).Int(4, n.units);
  if (q.Int(5, type).Blob(6, bytes, count).Step() != SQLITE_DONE) return StoreResult::Failed;
  return t.Commit() ? StoreResult::Ok : StoreResult::Failed;
}

StoreResult StoreDeleteValue(StoreKey key, const char* name) {
  if (fault::NextStoreWriteFails() || !Current(key)) return StoreResult::Failed;
  Name n;
  if (!MakeValueName(name, &n)) return StoreResult::Failed;
  Access a = Acquire(false);
  if (a == Access::Failed) return StoreResult::Failed;
  if (a == Access::Empty) return key->id == 0 ? StoreResult::NotFound : StoreResult::Failed;
  Transaction t(true);
  if (!t.ok() || !KeyAlive(key)) return StoreResult::Failed;
  Query q(kDeleteValue);
  if (q.Int(1, key->id).Blob(2, n.fold.data(), n.fold.size()).Step() != SQLITE_DONE) {
    return StoreResult::Failed;
  }
  if (sqlite3_changes(TheConnection().db) == 0) return StoreResult::NotFound;
  return t.Commit() ? StoreResult::Ok : StoreResult::Failed;
}

StoreResult StoreDeleteKey(const char* path) {
  if (fault::NextStoreWriteFails()) return StoreResult::Failed;
  Path p;
  StoreResult parsed = ParsePath(path, &p);
  if (parsed != StoreResult::Ok) return parsed;
  if (p.count == 0) return StoreResult::Failed;  // the top of the hive stays
  Access a = Acquire(false);
  if (a == Access::Failed) return StoreResult::Failed;
  if (a == Access::Empty) return StoreResult::NotFound;
  Transaction t(true);
  if (!t.ok()) return StoreResult::Failed;
  int64_t id;
  Lookup l = FindPath(p, &id);
  if (l != Lookup::Found) return FromLookup(l);
  {
    Query q(kHasChildren);
    int rc = q.Int(1, id).Step();
    if (rc != SQLITE_DONE) return StoreResult::Failed;  // a sub-key, or an error
  }
  Query values(kDeleteValues);
  if (values.Int(1, id).Step() != SQLITE_DONE) return StoreResult::Failed;
  Query row(kDeleteKeyRow);
  if (row.Int(1, id).Step() != SQLITE_DONE) return StoreResult::Failed;
  return t.Commit() ? StoreResult::Ok : StoreResult::Failed;
}

StoreResult StoreChangeBits(const char* path, const char* name, uint32_t set, uint32_t clear,
                            uint32_t* before) {
  if (before) *before = 0;
  if (fault::NextStoreWriteFails()) return StoreResult::Failed;
  Path p;
  StoreResult parsed = ParsePath(path, &p);
  if (parsed != StoreResult::Ok) return parsed;
  Name n;
  if (!MakeValueName(name, &n)) return StoreResult::Failed;
  // Clearing bits in a store that holds nothing yet changes nothing and needs no file.
  Access a = Acquire(set != 0);
  if (a == Access::Failed) return StoreResult::Failed;
  if (a == Access::Empty) return StoreResult::Ok;
  // The read and the write are one transaction: no other process writes in between.
  Transaction t(true);
  if (!t.ok()) return StoreResult::Failed;
  int64_t id = 0;
  Lookup l = FindPath(p, &id);
  if (l == Lookup::Error) return StoreResult::Failed;
  if (l == Lookup::Missing) {
    if (set == 0) return StoreResult::Ok;
    bool made;
    if (!MakePath(p, &id, &made)) return StoreResult::Failed;
  }
  uint32_t old = 0;
  bool found = false;
  {
    Query q(kQueryValue);
    int rc = q.Int(1, id).Blob(2, n.fold.data(), n.fold.size()).Step();
    if (rc == SQLITE_ROW) {
      found = true;
      if (q.ColInt(0) != kStoreNumber) return StoreResult::WrongType;
      std::string bytes = q.ColBytes(1);
      if (bytes.size() <= sizeof old) std::memcpy(&old, bytes.data(), bytes.size());
    } else if (rc != SQLITE_DONE) {
      return StoreResult::Failed;
    }
  }
  if (before) *before = old;
  const uint32_t now = (old & ~clear) | set;
  if (found ? now == old : now == 0) return StoreResult::Ok;
  if (now != 0) {
    Query q(kSetValue);
    q.Int(1, id).Text(2, n.utf8).Blob(3, n.fold.data(), n.fold.size()).Int(4, n.units);
    if (q.Int(5, kStoreNumber).Blob(6, &now, sizeof now).Step() != SQLITE_DONE) {
      return StoreResult::Failed;
    }
  } else {
    Query value(kDeleteValue);
    if (value.Int(1, id).Blob(2, n.fold.data(), n.fold.size()).Step() != SQLITE_DONE) {
      return StoreResult::Failed;
    }
    // The key goes with its last value, as a delete of that value through the suite's
    // functions takes it; the top of the hive stays.
    bool empty = id != 0;
    for (Stmt which : {kHasChildren, kHasValues}) {
      if (!empty) break;
      Query q(which);
      int rc = q.Int(1, id).Step();
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return StoreResult::Failed;
      empty = rc == SQLITE_DONE;
    }
    if (empty) {
      Query row(kDeleteKeyRow);
      if (row.Int(1, id).Step() != SQLITE_DONE) return StoreResult::Failed;
    }
  }
  return t.Commit() ? StoreResult::Ok : StoreResult::Failed;
}

StoreResult StoreEnumKey(StoreKey key, uint32_t index, char* name, uint32_t* size) {
  return EnumName(kEnumKey, key, index, name, size);
}

StoreResult StoreEnumValue(StoreKey key, uint32_t index, char* name, uint32_t* size) {
  return EnumName(kEnumValue, key, index, name, size);
}

StoreResult StoreQueryInfo(StoreKey key, StoreKeyInfo* info) {
  if (!Current(key)) return StoreResult::Failed;
  Access a = Acquire(false);
  if (a == Access::Failed) return StoreResult::Failed;
  if (a == Access::Empty) {
    if (key->id != 0) return StoreResult::Failed;
    *info = StoreKeyInfo{0, 0, 0, 0};
    return StoreResult::Ok;
  }
  Transaction t(false);
  if (!t.ok() || !KeyAlive(key)) return StoreResult::Failed;
  ChildList* l = nullptr;
  if (const ChildList::Row* row = ListedRow(key->id, &l)) {
    if (Counted(l)) {
      *info = row->info;
      return StoreResult::Ok;
    }
  }
  Query keys(kKeyInfo);
  if (keys.Int(1, key->id).Step() != SQLITE_ROW) return StoreResult::Failed;
  Query values(kValueInfo);
  if (values.Int(1, key->id).Step() != SQLITE_ROW) return StoreResult::Failed;
  info->subKeys = static_cast<uint32_t>(keys.ColInt(0));
  info->maxSubKeyLength = static_cast<uint32_t>(keys.ColInt(1));
  info->values = static_cast<uint32_t>(values.ColInt(0));
  info->maxValueNameLength = static_cast<uint32_t>(values.ColInt(1));
  return StoreResult::Ok;
}

StoreResult StoreBeginUpdate() {
  Connection& s = TheConnection();
  if (s.update || s.reads) return StoreResult::Failed;
  Access a = Acquire(false);
  if (a == Access::Failed) return StoreResult::Failed;
  if (a == Access::Empty) return StoreResult::NotFound;
  if (!BeginWrite()) return StoreResult::Failed;
  s.update = true;
  NextMoment();
  return StoreResult::Ok;
}

StoreResult StoreEndUpdate(bool keep) {
  Connection& s = TheConnection();
  if (!s.update || s.forked) return StoreResult::Failed;
  s.update = false;
  NextMoment();
  if (keep && Run(kCommit)) return StoreResult::Ok;
  Run(kRollback);
  return keep ? StoreResult::Failed : StoreResult::Ok;
}

StoreResult StoreBeginRead() {
  Connection& s = TheConnection();
  // Within an update, or another read, that transaction already holds one moment.
  if (s.update || s.reads) {
    ++s.reads;
    return StoreResult::Ok;
  }
  Access a = Acquire(false);
  if (a == Access::Failed) return StoreResult::Failed;
  if (a == Access::Empty) return StoreResult::NotFound;
  if (!Run(kBegin)) return StoreResult::Failed;
  s.reading = true;
  s.changedInRead = false;
  s.reads = 1;
  NextMoment();
  return StoreResult::Ok;
}

StoreResult StoreEndRead() {
  Connection& s = TheConnection();
  if (!s.reads || s.forked) return StoreResult::Failed;
  if (--s.reads || !s.reading) return StoreResult::Ok;
  s.reading = false;
  NextMoment();
  // A read commits: changes made within it are kept, as they are within no read.
  if (Run(kCommit)) return StoreResult::Ok;
  Run(kRollback);
  return StoreResult::Failed;
}

void StoreReset() {
  CloseConnection();
  FreeSnapshot();
}

}  // namespace body
}  // namespace store

// Each call answers Failed where memory ran out in the standard library's containers it uses.
StoreResult StoreOpenKey(const char* path, StoreKey* key) {
  return Guarded(StoreResult::Failed, [&] { return store::body::StoreOpenKey(path, key); });
}

StoreResult StoreCreateKey(const char* path, StoreKey* key, bool* created) {
  return Guarded(StoreResult::Failed,
                 [&] { return store::body::StoreCreateKey(path, key, created); });
}

void StoreCloseKey(StoreKey key) { store::body::StoreCloseKey(key); }

StoreResult StoreQueryValue(StoreKey key, const char* name, uint32_t* type, void* data,
                            uint32_t* size) {
  return Guarded(StoreResult::Failed,
                 [&] { return store::body::StoreQueryValue(key, name, type, data, size); });
}

StoreResult StoreSetValue(StoreKey key, const char* name, uint32_t type, const void* data,
                          uint32_t size) {
  return Guarded(StoreResult::Failed,
                 [&] { return store::body::StoreSetValue(key, name, type, data, size); });
}

StoreResult StoreDeleteValue(StoreKey key, const char* name) {
  return Guarded(StoreResult::Failed, [&] { return store::body::StoreDeleteValue(key, name); });
}

StoreResult StoreDeleteKey(const char* path) {
  return Guarded(StoreResult::Failed, [&] { return store::body::StoreDeleteKey(path); });
}

StoreResult StoreChangeBits(const char* path, const char* name, uint32_t set, uint32_t clear,
                            uint32_t* before) {
  return Guarded(StoreResult::Failed,
                 [&] { return store::body::StoreChangeBits(path, name, set, clear, before); });
}

StoreResult StoreEnumKey(StoreKey key, uint32_t index, char* name, uint32_t* size) {
  return Guarded(StoreResult::Failed,
                 [&] { return store::body::StoreEnumKey(key, index, name, size); });
}

StoreResult StoreEnumValue(StoreKey key, uint32_t index, char* name, uint32_t* size) {
  return Guarded(StoreResult::Failed,
                 [&] { return store::body::StoreEnumValue(key, index, name, size); });
}

StoreResult StoreQueryInfo(StoreKey key, StoreKeyInfo* info) {
  return Guarded(StoreResult::Failed, [&] { return store::body::StoreQueryInfo(key, info); });
}

StoreResult StoreBeginUpdate() {
  return Guarded(StoreResult::Failed, [] { return store::body::StoreBeginUpdate(); });
}

StoreResult StoreEndUpdate(bool keep) {
  return Guarded(StoreResult::Failed, [&] { return store::body::StoreEndUpdate(keep); });
}

StoreResult StoreBeginRead() {
  return Guarded(StoreResult::Failed, [] { return store::body::StoreBeginRead(); });
}

StoreResult StoreEndRead() {
  return Guarded(StoreResult::Failed, [] { return store::body::StoreEndRead(); });
}

void StoreReset() {
  Guarded([] { store::body::StoreReset(); });
}

}  // namespace plat
