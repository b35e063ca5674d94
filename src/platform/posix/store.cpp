// POSIX: the settings store is one SQLite database that stands in for the current user's
// registry and gives the answers the registry gives under Wine.
//
// The connection stays open for the process (opening the file costs far more than a lookup),
// yet every call is its own transaction, or part of the one read or update its caller holds, so
// that each call sees what another process wrote a moment before and a crash never leaves half a
// write. Names are kept as UTF-8 beside their case fold; lookups and the enumeration order use
// the fold, compared byte by byte.
#include "platform/store.h"

#include <locale.h>
#include <pthread.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/codepage.h"
#include "platform/guard.h"

struct plat::StoreKeyRecord {
  int64_t id;           // row of the key; 0 is the top of the hive
  unsigned generation;  // the database it belongs to, see StoreReset
  // The sub-key that the last enumeration found, at that index, and the moment it was found
  // at (see Store::moment): the next index continues from it while nothing changed.
  uint64_t cursorMoment;
  uint32_t cursorIndex;
  int64_t cursorRow;
  uint64_t aliveMoment;  // the moment the key was last seen to exist
};

namespace plat {
namespace {

// Marks a database as ours, so that another program's SQLite file is refused, not written.
constexpr int kApplicationId = 0x506F5254;

constexpr uint32_t kMaxPathUnits = 260;
constexpr uint32_t kMaxKeyNameUnits = 256;
constexpr uint32_t kMaxValueNameUnits = 16383;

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

const char* const kSql[kStmtCount] = {
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SAVEPOINT call",
    "RELEASE call",
    "ROLLBACK TO call",
    "SELECT 1 FROM keys WHERE id=?1",
    "SELECT id FROM keys WHERE parent=?1 AND fold=?2",
    "INSERT INTO keys(parent,name,fold,units) VALUES(?1,?2,?3,?4)",
    "SELECT type,data FROM vals WHERE key=?1 AND fold=?2",
    ("INSERT INTO vals(key,name,fold,units,type,data) VALUES(?1,?2,?3,?4,?5,?6) "
     "ON CONFLICT(key,fold) DO UPDATE SET type=excluded.type,data=excluded.data"),
    "DELETE FROM vals WHERE key=?1 AND fold=?2",
    "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1",
    "SELECT 1 FROM vals WHERE key=?1 LIMIT 1",
    "DELETE FROM vals WHERE key=?1",
    "DELETE FROM keys WHERE id=?1",
    "SELECT name,id FROM keys WHERE parent=?1 ORDER BY fold LIMIT 1 OFFSET ?2",
    ("SELECT name,id FROM keys WHERE parent=?1 AND fold>(SELECT fold FROM keys WHERE id=?2) "
     "ORDER BY fold LIMIT 1"),
    "SELECT name FROM vals WHERE key=?1 ORDER BY fold LIMIT 1 OFFSET ?2",
    "SELECT name,fold,type,data FROM vals WHERE key=?1 ORDER BY fold",
    "SELECT count(*),coalesce(max(units),0) FROM keys WHERE parent=?1",
    "SELECT count(*),coalesce(max(units),0) FROM vals WHERE key=?1",
    "SELECT name,id,fold FROM keys WHERE parent=?1 ORDER BY fold",
    ("SELECT k.id,count(*),max(c.units) FROM keys k JOIN keys c ON c.parent=k.id "
     "WHERE k.parent=?1 GROUP BY k.fold"),
    "SELECT parent,count(*),max(units) FROM keys WHERE parent BETWEEN ?1 AND ?2 GROUP BY parent",
    "SELECT k.id,v.units FROM keys k JOIN vals v ON v.key=k.id WHERE k.parent=?1",
    "SELECT key,units FROM vals WHERE key BETWEEN ?1 AND ?2",
    ("SELECT v.key,v.name,v.fold,v.type,v.data,v.units FROM keys k JOIN vals v ON v.key=k.id "
     "WHERE k.parent=?1 ORDER BY k.fold,v.fold"),
    "SELECT key,name,fold,type,data,units FROM vals WHERE key BETWEEN ?1 AND ?2 ORDER BY key,fold",
};

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS keys("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name TEXT NOT NULL, "
    "fold BLOB NOT NULL, units INTEGER NOT NULL, UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals("
    "key INTEGER NOT NULL, name TEXT NOT NULL, fold BLOB NOT NULL, units INTEGER NOT NULL, "
    "type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, fold)) WITHOUT ROWID;"
    "PRAGMA application_id=1349472852;";
static_assert(kApplicationId == 1349472852, "the schema text names the same id");

// ---- names -------------------------------------------------------------------------------

// The case fold of the registry: each character to lower case as the C.UTF-8 locale maps it,
// except for the few whose lower case is first of all another letter's, which the registry
// leaves alone: dotted capital I, the title-case digraphs, the capital theta symbol, capital
// sharp s, and the ohm, kelvin and angstrom signs. (Compared over every character of the
// Basic Multilingual Plane with Wine's registry, this is the whole difference.)
locale_t FoldLocale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

unsigned FoldChar(unsigned cp) {
  switch (cp) {
    case 0x0130:
    case 0x01C5:
    case 0x01C8:
    case 0x01CB:
    case 0x01F2:
    case 0x03F4:
    case 0x1E9E:
    case 0x2126:
    case 0x212A:
    case 0x212B:
      return cp;
    default:
      break;
  }
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 0x20 : cp;
  locale_t loc = FoldLocale();
  // Without a UTF-8 locale only ASCII letters fold.
  return loc ? static_cast<unsigned>(towlower_l(static_cast<wint_t>(cp), loc)) : cp;
}

void AppendUtf8(unsigned cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one character of the UTF-8 that the code page conversion wrote; a stray byte stands
// for itself.
size_t NextUtf8(const std::string& s, size_t i, unsigned* cp) {
  unsigned c = static_cast<unsigned char>(s[i]);
  size_t extra = c < 0xC0 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF8 ? 3 : 0;
  *cp = c;
  if (extra == 0 || i + extra >= s.size()) return i + 1;
  unsigned v = c & (0x3Fu >> extra);
  for (size_t k = 1; k <= extra; ++k) {
    unsigned b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return i + 1;
    v = (v << 6) | (b & 0x3F);
  }
  *cp = v;
  return i + extra + 1;
}

// A name as the store keeps it: its UTF-8 form, the fold that compares it, and its length in
// UTF-16 units (what the registry counts).
struct Name {
  std::string utf8;
  std::string fold;
  uint32_t units = 0;
};

// Names and text values pass the registry's own conversion, which is not reversible: the store
// must keep and give back what the registry would have kept and given back.
// Both code pages read and write ASCII as itself, so text of ASCII alone needs no conversion.
bool IsAscii(const char* text, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

bool ToUtf8(const char* text, size_t len, std::string* out) {
  out->clear();
  if (len == 0) return true;
  if (IsAscii(text, len)) {
    out->assign(text, len);
    return true;
  }
  int need = SystemToUtf8(TextBoundary::Registry, text, static_cast<int>(len), nullptr, 0);
  if (need < 0) return false;
  out->resize(static_cast<size_t>(need) + 1);
  int got = SystemToUtf8(TextBoundary::Registry, text, static_cast<int>(len), &(*out)[0], need + 1);
  if (got < 0) return false;
  out->resize(static_cast<size_t>(got));
  return true;
}

bool FromUtf8(const std::string& utf8, std::string* out) {
  out->clear();
  if (utf8.empty()) return true;
  if (IsAscii(utf8.data(), utf8.size())) {
    *out = utf8;
    return true;
  }
  int need = SystemFromUtf8(utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (need < 0) return false;
  out->resize(static_cast<size_t>(need) + 1);
  int got = SystemFromUtf8(utf8.data(), static_cast<int>(utf8.size()), &(*out)[0], need + 1);
  if (got < 0) return false;
  out->resize(static_cast<size_t>(got));
  return true;
}

// The length of a text in UTF-16 units, what the registry counts.
uint32_t Units(const std::string& utf8) {
  uint32_t units = 0;
  for (size_t i = 0; i < utf8.size();) {
    unsigned cp;
    i = NextUtf8(utf8, i, &cp);
    units += cp >= 0x10000 ? 2 : 1;
  }
  return units;
}

void FoldUtf8(const std::string& utf8, Name* name) {
  name->fold.clear();
  name->fold.reserve(utf8.size());
  name->units = 0;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      name->fold.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c));
      ++name->units;
      ++i;
      continue;
    }
    unsigned cp;
    i = NextUtf8(utf8, i, &cp);
    name->units += cp >= 0x10000 ? 2 : 1;
    AppendUtf8(FoldChar(cp), &name->fold);
  }
}

bool MakeName(const char* text, size_t len, Name* name) {
  if (!ToUtf8(text, len, &name->utf8)) return false;
  FoldUtf8(name->utf8, name);
  return true;
}

// Splits a path into key names, as the registry parses it: no leading backslash, empty steps
// skipped, limits on the whole path and on each name. The path is split after conversion, so
// that a trail byte 0x5C of the code page never splits a name.
struct Path {
  std::vector<Name> steps;
  int count = 0;
};

// A path too long answers MoreData, as the registry's conversion of it does; other faults
// answer Failed.
StoreResult ParsePath(const char* path, Path* out) {
  out->count = 0;
  out->steps.clear();
  out->steps.reserve(8);
  if (!path) return StoreResult::Ok;
  std::string utf8;
  if (!ToUtf8(path, std::strlen(path), &utf8)) return StoreResult::Failed;
  if (Units(utf8) > kMaxPathUnits) return StoreResult::MoreData;
  if (!utf8.empty() && utf8[0] == '\\') return StoreResult::Failed;
  size_t start = 0;
  while (start <= utf8.size()) {
    size_t end = utf8.find('\\', start);
    if (end == std::string::npos) end = utf8.size();
    if (end > start) {
      out->steps.emplace_back();
      Name& step = out->steps[static_cast<size_t>(out->count++)];
      step.utf8.assign(utf8, start, end - start);
      FoldUtf8(step.utf8, &step);
      if (step.units > kMaxKeyNameUnits) return StoreResult::Failed;
    }
    start = end + 1;
  }
  return StoreResult::Ok;
}

bool MakeValueName(const char* name, Name* out) {
  if (!name) name = "";
  if (!MakeName(name, std::strlen(name), out)) return false;
  return out->units <= kMaxValueNameUnits;
}

bool IsTextType(uint32_t type) { return type == 1 || type == 2 || type == 7; }

// ---- the database ------------------------------------------------------------------------

// The folds of a path's names, joined with backslashes, under which the row of a key found before
// is remembered (see FindPath). A path holds at most 260 UTF-16 units, each folding to at most
// three bytes of UTF-8, with a separator between names.
constexpr uint32_t kKnownPathBytes = kMaxPathUnits * 4;
constexpr int kKnownKeys = 4;
struct KnownKey {
  unsigned generation;  // 0 when the entry holds nothing
  int64_t id;
  uint64_t seen;  // the moment the row was last seen to exist
  uint64_t used;  // when the entry last served: the one unused longest gives way
  uint32_t length;
  char fold[kKnownPathBytes];
};

// A value as kept in memory: its name, fold and data at offsets in the block that holds it.
struct KeptValue {
  uint32_t type, nameAt, nameLength, foldAt, foldLength, dataAt, dataLength;
};

// The values of one key, in the order of their folds, as a kept list of them answers.
struct ValueView {
  const char* bytes;
  const KeptValue* rows;
  uint32_t count;
};

// Within a read or an update, the values of the key whose values were last enumerated, read
// with one statement, so that the enumeration and the reads of the values that follow it need
// no statement each while nothing changes. A key of more values, or of more bytes, than it holds
// is not kept (`whole` false) and is asked value by value as before.
constexpr uint32_t kCachedValues = 32;
constexpr uint32_t kCachedBytes = 16384;
struct ValueCache {
  uint64_t moment;
  unsigned generation;
  int64_t key;
  bool whole;
  uint32_t count;
  KeptValue rows[kCachedValues];
  uint32_t used;
  char bytes[kCachedBytes];
};

// Within a read or an update, the sub-keys of the keys last enumerated from one index to the
// next, each list read with one statement, so that a walk of a tree needs no statement per key
// for the enumeration and the opening of each sub-key while nothing changes. The first of those
// sub-keys asked for its counts has those of all of them read (two statements), and the first
// asked for its values has the values of all of them read (one), so that the walk needs no
// statement per key for those either. The lists answer exactly as the statements of each call
// would in the same moment; a list of more than kListedChildren sub-keys, or of more than
// kListedBytes of names and values, is not kept, and its keys are asked one by one as before.
constexpr int kChildLists = 4;
constexpr uint32_t kListedChildren = 1u << 16;
constexpr uint32_t kListedBytes = 1u << 23;
struct ChildList {
  uint64_t moment;
  unsigned generation;  // 0 when the list holds nothing
  int64_t parent;
  bool whole;
  bool searchable;  // every fold is a blob, so the rows are in the byte order of their folds
  bool counted, countsKept;  // the counts were read in this moment, and are whole
  bool valued, valuesKept;   // the same for the values
  uint64_t used;  // when the list last served: the one unused longest gives way
  struct Row {
    int64_t id;
    uint32_t nameAt, nameLength, foldAt, foldLength;
    StoreKeyInfo info;  // as StoreQueryInfo gives it, once counted
    uint32_t firstValue, valueCount, maxValueUnits;  // once valued
  };
  Row* rows;
  uint32_t count, rowRoom;
  uint32_t* byId;  // the rows' numbers in the order of their ids
  uint32_t idRoom;
  KeptValue* values;
  uint32_t valueCount, valueRoom;
  char* bytes;
  uint32_t byteCount, byteRoom;
};

// A path as it was given, opened within a read or an update, and the row it led to in that moment.
struct OpenedPath {
  uint64_t moment;
  unsigned generation;
  unsigned codePage;
  int64_t id;
  uint32_t length;
  char text[kKnownPathBytes];
};

// The library's detach closes the connection, and a program that exits without unloading the
// library runs it after the static objects' destructors: so the store has none, and its file
// name lives in a block of its own that only StoreReset frees.
struct Store {
  bool resolved = false;
  char* file = nullptr;
  sqlite3* db = nullptr;
  bool ready = false;    // the schema is there and the statements can be made
  bool forked = false;   // set in a child of fork(), see Acquire
  bool update = false;   // within StoreBeginUpdate and StoreEndUpdate
  int reads = 0;         // StoreBeginRead calls not yet ended
  bool reading = false;  // the outermost of them holds a read transaction
  // Counts the moments at which the store may have changed under an open key: the start of
  // every transaction of its own, and every change, before and after it. What was seen of the
  // store (an enumeration cursor, a key that exists) holds while the count stays.
  uint64_t moment = 1;
  bool changedInRead = false;  // a change was made within the current read
  KnownKey known[kKnownKeys] = {};
  uint64_t knownUses = 0;
  // The path last opened within a read or an update, as it was given, and the row it led to in
  // that moment: the same path opened again in the same moment leads there again. The parent of
  // the paths opened since is kept too, so that a sibling of theirs needs only its own name
  // looked up.
  OpenedPath lastOpened = {};
  OpenedPath parentOpened = {};
  ValueCache* values = nullptr;  // made at its first use, freed by StoreReset
  ChildList lists[kChildLists] = {};  // their rows and bytes freed by StoreReset
  uint64_t listUses = 0;
  // The key last found in a list, which the calls on one key that follow one another ask for.
  struct {
    uint64_t moment;
    unsigned generation;
    int64_t id;
    int list;
    uint32_t row;
  } lastListed = {};
  bool frozen = false;           // opened as a file nobody can change, see OpenFrozen
  unsigned generation = 1;
  dev_t device = 0;  // the file that `db` has open, see SameFile
  ino_t inode = 0;
  sqlite3_stmt* stmts[kStmtCount] = {};
};
static_assert(std::is_trivially_destructible<Store>::value, "the detach may run after exit");

Store& TheStore() {
  static Store store;
  return store;
}

void CloseDb(Store& s) {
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
void DropReplaced(Store& s) {
  sqlite3_db_config(s.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  CloseDb(s);
  ++s.generation;  // its keys' rows mean nothing in another file
}

bool ResolveFile(Store& s) {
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
bool SameFile(const Store& s) {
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

enum class Access { Ready, Empty, Failed };

bool ReadOnlyFileSystem(const char* file) {
  struct statvfs info;
  return statvfs(file, &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
}

// A store in write-ahead-log mode cannot be read where its shared-memory file can be neither
// found nor made, as on a read-only file system. There nobody can change the file, so it may be
// opened as unchanging, without that file: but only when no log waits beside it, whose changes
// that would pass over. Acquire drops it when the file system takes changes again.
bool OpenFrozen(Store& s) {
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
Access CheckSchema(Store& s, bool write) {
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
void LeaveParentsConnection(Store& s) {
  s.forked = false;
  if (s.db) sqlite3_db_config(s.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  CloseDb(s);
}

// Gets the database ready for one call. A missing file reads as an empty registry (Empty) and
// is made, with its directory, only for a write.
Access Acquire(bool write) {
  Store& s = TheStore();
  static bool watching = pthread_atfork(nullptr, nullptr, [] { TheStore().forked = true; }) == 0;
  (void)watching;
  if (s.forked) LeaveParentsConnection(s);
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
  Store& s = TheStore();
  if (!s.stmts[which] && sqlite3_prepare_v3(s.db, kSql[which], -1, SQLITE_PREPARE_PERSISTENT,
                                            &s.stmts[which], nullptr) != SQLITE_OK) {
    s.stmts[which] = nullptr;
  }
  return s.stmts[which];
}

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

bool Run(Stmt which) {
  Query q(which);
  return q.Step() == SQLITE_DONE;
}

// On a read-only file SQLite's BEGIN IMMEDIATE begins a mere read transaction and succeeds, so
// a write transaction asks for a connection that may write first.
bool BeginWrite() { return sqlite3_db_readonly(TheStore().db, "main") == 0 && Run(kBeginWrite); }

// One call's transaction: rolled back unless committed. Within an update or a read that
// transaction holds the file, and a changing call is a savepoint in it, so that a call that
// fails half-way still undoes its own part.
class Transaction {
 public:
  explicit Transaction(bool write)
      : inUpdate_(TheStore().update || TheStore().reading), write_(write) {
    Store& s = TheStore();
    if (!inUpdate_ || write) ++s.moment;
    if (write && s.reading) s.changedInRead = true;
    if (inUpdate_) {
      open_ = !write || Run(kSavepoint);
    } else {
      open_ = write ? BeginWrite() : Run(kBegin);
    }
  }
  // A change is a moment before and after it: what was seen within it may be gone.
  ~Transaction() {
    if (open_) Undo();
    if (write_) ++TheStore().moment;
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

Lookup RowAlive(int64_t id) {
  if (id == 0) return Lookup::Found;
  Query q(kKeyExists);
  int rc = q.Int(1, id).Step();
  return rc == SQLITE_ROW ? Lookup::Found : rc == SQLITE_DONE ? Lookup::Missing : Lookup::Error;
}

// A key handed out earlier must still exist; the registry answers for a deleted key with an
// error of its own (Failed here). Within the moment it was last seen in, it still does.
bool KeyAlive(StoreKey key) {
  Store& s = TheStore();
  if (key->aliveMoment == s.moment) return true;
  if (RowAlive(key->id) != Lookup::Found) return false;
  key->aliveMoment = s.moment;
  return true;
}

// Rows of keys are never changed and their numbers never given again once committed, and a key
// with sub-keys cannot go: so while the row a path led to exists, the path still leads to it,
// whatever else changed. A path's row is remembered only as committed, never from within an
// update or after a change within a read, since a row made there may be undone and its number
// given to another key.
bool KnownPathText(const Path& path, char* out, uint32_t* length) {
  uint32_t n = 0;
  for (int i = 0; i < path.count; ++i) {
    const std::string& fold = path.steps[static_cast<size_t>(i)].fold;
    if (n + fold.size() + 1 > kKnownPathBytes) return false;
    if (i) out[n++] = '\\';
    std::memcpy(out + n, fold.data(), fold.size());
    n += static_cast<uint32_t>(fold.size());
  }
  *length = n;
  return true;
}

void Remember(const char* text, uint32_t length, int64_t id) {
  Store& s = TheStore();
  if (s.update || s.changedInRead) return;
  KnownKey* slot = &s.known[0];
  for (KnownKey& k : s.known) {
    if (k.generation == s.generation && k.length == length && !std::memcmp(k.fold, text, length)) {
      return;
    }
    if (k.generation != s.generation) {
      slot = &k;
      break;
    }
    if (k.used < slot->used) slot = &k;
  }
  slot->generation = s.generation;
  slot->id = id;
  slot->seen = s.moment;
  slot->used = ++s.knownUses;
  slot->length = length;
  std::memcpy(slot->fold, text, length);
}

// The row remembered for the longest leading part of a path (the whole path, or its first names
// up to a separator) while that row exists; *steps tells how many names that part holds, 0 when
// none is remembered.
Lookup FindKnownPrefix(const char* text, uint32_t length, int64_t* id, int* steps) {
  Store& s = TheStore();
  *steps = 0;
  for (;;) {
    KnownKey* best = nullptr;
    for (KnownKey& k : s.known) {
      if (k.generation != s.generation || k.length == 0 || k.length > length ||
          (k.length < length && text[k.length] != '\\') || std::memcmp(k.fold, text, k.length)) {
        continue;
      }
      if (!best || k.length > best->length) best = &k;
    }
    if (!best) return Lookup::Missing;
    if (best->seen != s.moment) {
      Lookup l = RowAlive(best->id);
      if (l == Lookup::Error) return l;
      if (l == Lookup::Missing) {
        best->generation = 0;
        continue;
      }
      best->seen = s.moment;
    }
    best->used = ++s.knownUses;
    *id = best->id;
    *steps = 1;
    for (uint32_t i = 0; i < best->length; ++i) *steps += best->fold[i] == '\\';
    return Lookup::Found;
  }
}

// The list of `parent`'s sub-keys kept for the current moment, or null.
ChildList* ListOf(int64_t parent) {
  Store& s = TheStore();
  if (!s.reading && !s.update) return nullptr;
  for (ChildList& l : s.lists) {
    if (l.generation == s.generation && l.moment == s.moment && l.parent == parent) {
      l.used = ++s.listUses;
      return l.whole ? &l : nullptr;
    }
  }
  return nullptr;
}

// Makes room for `need` items in a block of *room; false when memory runs out.
template <typename T>
bool Reserve(T** items, uint32_t* room, uint64_t need) {
  if (need <= *room) return true;
  uint64_t grown = *room ? *room : 64;
  while (grown < need) grown *= 2;
  if (grown > UINT32_MAX) return false;
  T* more = static_cast<T*>(std::realloc(*items, grown * sizeof(T)));
  if (!more) return false;
  *items = more;
  *room = static_cast<uint32_t>(grown);
  return true;
}

// Keeps n bytes in the list's block; false past its limit or when memory runs out.
bool Keep(ChildList* l, const char* p, uint32_t n, uint32_t* at) {
  const uint64_t need = static_cast<uint64_t>(l->byteCount) + n;
  if (need > kListedBytes || !Reserve(&l->bytes, &l->byteRoom, need)) return false;
  *at = l->byteCount;
  if (n) std::memcpy(l->bytes + l->byteCount, p, n);
  l->byteCount += n;
  return true;
}

// Reads the list of `parent`'s sub-keys for the current moment into the list unused longest;
// null when it is not kept (too long, memory or the statement failed). A parent found not kept
// in this moment is not read again until the moment ends.
const ChildList* FillList(int64_t parent) {
  Store& s = TheStore();
  if (!s.reading && !s.update) return nullptr;
  ChildList* l = &s.lists[0];
  for (ChildList& each : s.lists) {
    if (each.generation == s.generation && each.moment == s.moment && each.parent == parent) {
      return each.whole ? &each : nullptr;
    }
    if (each.used < l->used) l = &each;
  }
  l->generation = s.generation;
  l->moment = s.moment;
  l->parent = parent;
  l->used = ++s.listUses;
  l->whole = false;
  l->searchable = true;
  l->counted = false;
  l->valued = false;
  l->count = 0;
  l->byteCount = 0;
  Query q(kChildList);
  int rc;
  for (q.Int(1, parent); (rc = q.Step()) == SQLITE_ROW;) {
    if (l->count == kListedChildren || !Reserve(&l->rows, &l->rowRoom, l->count + 1)) {
      return nullptr;
    }
    ChildList::Row& row = l->rows[l->count];
    const char* p;
    uint32_t n = q.ColBlob(0, &p);
    if (!Keep(l, p, n, &row.nameAt)) return nullptr;
    row.nameLength = n;
    l->searchable = l->searchable && q.ColType(2) == SQLITE_BLOB;
    n = q.ColBlob(2, &p);
    if (!Keep(l, p, n, &row.foldAt)) return nullptr;
    row.foldLength = n;
    row.id = q.ColInt(1);
    ++l->count;
  }
  if (rc != SQLITE_DONE || !Reserve(&l->byId, &l->idRoom, l->count)) return nullptr;
  for (uint32_t i = 0; i < l->count; ++i) l->byId[i] = i;
  const ChildList::Row* rows = l->rows;
  std::sort(l->byId, l->byId + l->count,
            [rows](uint32_t a, uint32_t b) { return rows[a].id < rows[b].id; });
  l->whole = true;
  return l;
}

// The row of the sub-key named `fold` in a list searchable by its folds, or null: blobs compare
// byte by byte, and a shorter one first where one begins the other.
const ChildList::Row* FindInList(const ChildList& l, const std::string& fold) {
  uint32_t low = 0, high = l.count;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    const ChildList::Row& row = l.rows[mid];
    const size_t common = std::min<size_t>(row.foldLength, fold.size());
    int c = std::memcmp(l.bytes + row.foldAt, fold.data(), common);
    if (c == 0) c = row.foldLength < fold.size() ? -1 : row.foldLength > fold.size() ? 1 : 0;
    if (c == 0) return &row;
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return nullptr;
}

// The list's row at `rank` in the order of the rows' numbers.
const ChildList::Row& RowById(const ChildList& l, uint32_t rank) { return l.rows[l.byId[rank]]; }

// The row of the key numbered `id` in the list, or null.
ChildList::Row* RowOf(ChildList* l, int64_t id) {
  const ChildList::Row* rows = l->rows;
  const uint32_t* at = std::lower_bound(l->byId, l->byId + l->count, id,
                                        [rows](uint32_t r, int64_t v) { return rows[r].id < v; });
  return at != l->byId + l->count && rows[*at].id == id ? &l->rows[*at] : nullptr;
}

// The row of the key numbered `id` in a list kept for the current moment, with that list in *in;
// null when no list holds it.
ChildList::Row* ListedRow(int64_t id, ChildList** in) {
  Store& s = TheStore();
  if (!s.reading && !s.update) return nullptr;
  auto& last = s.lastListed;
  if (last.moment == s.moment && last.generation == s.generation && last.id == id) {
    ChildList& l = s.lists[last.list];
    if (l.generation == s.generation && l.moment == s.moment && l.whole && last.row < l.count &&
        l.rows[last.row].id == id) {
      *in = &l;
      return &l.rows[last.row];
    }
  }
  for (int i = 0; i < kChildLists; ++i) {
    ChildList& l = s.lists[i];
    if (l.generation != s.generation || l.moment != s.moment || !l.whole) continue;
    if (ChildList::Row* row = RowOf(&l, id)) {
      last = {s.moment, s.generation, id, i, static_cast<uint32_t>(row - l.rows)};
      *in = &l;
      return row;
    }
  }
  return nullptr;
}

// Runs a statement that gives rows of the list's sub-keys, each beginning with the number of its
// sub-key, and hands each row to `take` with the sub-key's row in the list; rows of other keys
// are passed over. False when `take` refuses or the statement fails.
template <typename Take>
bool EachListedRow(ChildList* l, Stmt which, Take take) {
  // Sub-keys whose numbers lie close together, as those made one after another do, are read by
  // one pass over the range of their numbers, which passes over the few keys between them,
  // instead of one look for each.
  const bool dense = l->count > 0 && RowById(*l, l->count - 1).id - RowById(*l, 0).id <
                                         2 * static_cast<int64_t>(l->count);
  Query q(dense ? static_cast<Stmt>(which + 1) : which);
  if (dense) {
    q.Int(1, RowById(*l, 0).id).Int(2, RowById(*l, l->count - 1).id);
  } else {
    q.Int(1, l->parent);
  }
  int rc;
  ChildList::Row* row = nullptr;
  while ((rc = q.Step()) == SQLITE_ROW) {
    const int64_t id = q.ColInt(0);
    if (!row || row->id != id) row = RowOf(l, id);  // the rows of one key come together
    if (row && !take(*row, q)) return false;
  }
  return rc == SQLITE_DONE;
}

// Reads the values of every sub-key in the list, once in its moment; false when they are not
// kept.
bool Valued(ChildList* l) {
  if (l->valued) return l->valuesKept;
  l->valued = true;
  l->valuesKept = false;
  l->valueCount = 0;
  for (uint32_t i = 0; i < l->count; ++i) {
    l->rows[i].firstValue = l->rows[i].valueCount = l->rows[i].maxValueUnits = 0;
  }
  const uint32_t names = l->byteCount;
  l->valuesKept = EachListedRow(l, kChildValues, [l](ChildList::Row& row, const Query& q) {
    if (!Reserve(&l->values, &l->valueRoom, l->valueCount + 1)) return false;
    // The values of one key come one after another, in the order of their folds.
    if (row.valueCount == 0) {
      row.firstValue = l->valueCount;
    } else if (row.firstValue + row.valueCount != l->valueCount) {
      return false;
    }
    KeptValue& v = l->values[l->valueCount];
    const char* p;
    uint32_t n = q.ColBlob(1, &p);
    if (!Keep(l, p, n, &v.nameAt)) return false;
    v.nameLength = n;
    n = q.ColBlob(2, &p);
    if (!Keep(l, p, n, &v.foldAt)) return false;
    v.foldLength = n;
    n = q.ColBlob(4, &p);
    if (!Keep(l, p, n, &v.dataAt)) return false;
    v.dataLength = n;
    v.type = static_cast<uint32_t>(q.ColInt(3));
    ++l->valueCount;
    ++row.valueCount;
    row.maxValueUnits = std::max(row.maxValueUnits, static_cast<uint32_t>(q.ColInt(5)));
    return true;
  });
  if (!l->valuesKept) l->byteCount = names;
  return l->valuesKept;
}

// Reads what StoreQueryInfo gives for every sub-key in the list, once in its moment; the values'
// part comes from the values when those are read already. False when the counts are not kept.
bool Counted(ChildList* l) {
  if (l->counted) return l->countsKept;
  l->counted = true;
  for (uint32_t i = 0; i < l->count; ++i) l->rows[i].info = StoreKeyInfo{0, 0, 0, 0};
  l->countsKept = EachListedRow(l, kChildCounts, [](ChildList::Row& row, const Query& q) {
    row.info.subKeys = static_cast<uint32_t>(q.ColInt(1));
    row.info.maxSubKeyLength = static_cast<uint32_t>(q.ColInt(2));
    return true;
  });
  if (!l->countsKept) return false;
  if (l->valued && l->valuesKept) {
    for (uint32_t i = 0; i < l->count; ++i) {
      l->rows[i].info.values = l->rows[i].valueCount;
      l->rows[i].info.maxValueNameLength = l->rows[i].maxValueUnits;
    }
    return true;
  }
  l->countsKept = EachListedRow(l, kChildValueUnits, [](ChildList::Row& row, const Query& q) {
    ++row.info.values;
    row.info.maxValueNameLength =
        std::max(row.info.maxValueNameLength, static_cast<uint32_t>(q.ColInt(1)));
    return true;
  });
  return l->countsKept;
}

Lookup FindChild(int64_t parent, const Name& name, int64_t* id) {
  if (const ChildList* l = ListOf(parent)) {
    if (l->searchable) {
      const ChildList::Row* found = FindInList(*l, name.fold);
      if (!found) return Lookup::Missing;
      *id = found->id;
      return Lookup::Found;
    }
  }
  Query q(kChild);
  int rc = q.Int(1, parent).Blob(2, name.fold.data(), name.fold.size()).Step();
  if (rc == SQLITE_ROW) {
    *id = q.ColInt(0);
    return Lookup::Found;
  }
  return rc == SQLITE_DONE ? Lookup::Missing : Lookup::Error;
}

// Looks the path up from the longest part of it remembered; what is found is remembered, and
// so is its parent, which its siblings share.
Lookup FindPath(const Path& path, int64_t* id) {
  *id = 0;
  if (path.count == 0) return Lookup::Found;
  char text[kKnownPathBytes];
  uint32_t length = 0;
  const bool keyed = KnownPathText(path, text, &length);
  int known = 0;
  if (keyed && FindKnownPrefix(text, length, id, &known) == Lookup::Error) return Lookup::Error;
  for (int i = known; i < path.count; ++i) {
    if (keyed && i == path.count - 1 && i > known) {
      uint32_t parent = length;
      while (parent > 0 && text[parent - 1] != '\\') --parent;
      Remember(text, parent - 1, *id);
    }
    Lookup l = FindChild(*id, path.steps[static_cast<size_t>(i)], id);
    if (l != Lookup::Found) return l;
  }
  if (keyed) Remember(text, length, *id);
  return Lookup::Found;
}

// Walks `path` from the top of the hive within the caller's transaction, making the keys that
// are missing; *made tells whether the last of them was made here.
bool MakePath(const Path& path, int64_t* id, bool* made) {
  *id = 0;
  *made = false;
  char text[kKnownPathBytes];
  uint32_t length = 0;
  int known = 0;
  if (path.count > 0 && KnownPathText(path, text, &length) &&
      FindKnownPrefix(text, length, id, &known) == Lookup::Error) {
    return false;
  }
  // What this call makes is not remembered: it may yet be undone.
  for (int i = known; i < path.count; ++i) {
    const Name& step = path.steps[static_cast<size_t>(i)];
    Lookup l = FindChild(*id, step, id);
    if (l == Lookup::Error) return false;
    *made = l == Lookup::Missing;
    if (*made) {
      Query q(kInsertKey);
      q.Int(1, *id).Text(2, step.utf8).Blob(3, step.fold.data(), step.fold.size());
      if (q.Int(4, step.units).Step() != SQLITE_DONE) return false;
      *id = sqlite3_last_insert_rowid(TheStore().db);
    }
  }
  return true;
}

StoreResult FromLookup(Lookup l) {
  return l == Lookup::Missing ? StoreResult::NotFound : StoreResult::Failed;
}

StoreKeyRecord* NewKey(int64_t id) {
  auto* k = static_cast<StoreKeyRecord*>(std::malloc(sizeof(StoreKeyRecord)));
  if (k) {
    k->id = id;
    k->generation = TheStore().generation;
    k->cursorMoment = 0;
    k->cursorIndex = 0;
    k->cursorRow = 0;
    k->aliveMoment = TheStore().moment;  // made within the transaction that found the row
  }
  return k;
}

bool Current(StoreKey key) { return key && key->generation == TheStore().generation; }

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

bool Append(ValueCache* c, const void* p, uint32_t n, uint32_t* at) {
  if (n > kCachedBytes - c->used) return false;
  *at = c->used;
  if (n) std::memcpy(c->bytes + c->used, p, n);
  c->used += n;
  return true;
}

// The values of `key` as kept for the current moment: from the list of sub-keys that holds the
// key, or else from the values of the key last enumerated, filled first when `fill`. False when
// they are not kept (outside a read or an update, too many or too large, or not yet filled).
bool ValuesOf(StoreKey key, bool fill, ValueView* view) {
  Store& s = TheStore();
  if (!s.reading && !s.update) return false;
  ChildList* l = nullptr;
  if (const ChildList::Row* row = ListedRow(key->id, &l)) {
    if (Valued(l)) {
      *view = {l->bytes, row->valueCount ? l->values + row->firstValue : nullptr,
               row->valueCount};
      return true;
    }
  }
  ValueCache* c = s.values;
  const bool kept =
      c && c->moment == s.moment && c->generation == s.generation && c->key == key->id;
  if (!kept) {
    if (!fill) return false;
    if (!c) c = s.values = static_cast<ValueCache*>(std::malloc(sizeof(ValueCache)));
    if (!c) return false;
    c->moment = s.moment;
    c->generation = s.generation;
    c->key = key->id;
    c->whole = false;
    c->count = 0;
    c->used = 0;
    Query q(kValuesOfKey);
    int rc;
    for (q.Int(1, key->id); (rc = q.Step()) == SQLITE_ROW;) {
      if (c->count == kCachedValues) return false;
      KeptValue& row = c->rows[c->count];
      const char* p;
      uint32_t n = q.ColBlob(0, &p);
      bool fits = Append(c, p, n, &row.nameAt);
      row.nameLength = n;
      n = q.ColBlob(1, &p);
      fits = fits && Append(c, p, n, &row.foldAt);
      row.foldLength = n;
      n = q.ColBlob(3, &p);
      fits = fits && Append(c, p, n, &row.dataAt);
      row.dataLength = n;
      if (!fits) return false;
      row.type = static_cast<uint32_t>(q.ColInt(2));
      ++c->count;
    }
    c->whole = rc == SQLITE_DONE;
  }
  if (!c->whole) return false;
  *view = {c->bytes, c->rows, c->count};
  return true;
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
  if (which == kEnumValue && ValuesOf(key, true, &v)) {
    if (index >= v.count) return StoreResult::NoMoreItems;
    return CopyName(v.bytes + v.rows[index].nameAt, v.rows[index].nameLength, name, size);
  }
  // Within one read nothing changes between two calls, so the next index is the sub-key after
  // the one found last, which the index finds at once instead of counting from the first. An
  // enumeration that goes on to the next index reads the whole list of sub-keys instead: a
  // single look at one index, as a delete that takes index 0 after each deletion, reads one.
  const uint64_t now = TheStore().moment;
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

// Whether `o` holds the path of `length` bytes at `text`, opened in the current moment.
bool Opened(const OpenedPath& o, const char* text, size_t length) {
  const Store& s = TheStore();
  return o.moment == s.moment && o.generation == s.generation && o.codePage == CodePage() &&
         o.length == length && !std::memcmp(o.text, text, length);
}

void RememberOpened(OpenedPath* o, const char* text, size_t length, int64_t id) {
  if (length > sizeof o->text) return;
  const Store& s = TheStore();
  o->moment = s.moment;
  o->generation = s.generation;
  o->codePage = CodePage();
  o->id = id;
  o->length = static_cast<uint32_t>(length);
  std::memcpy(o->text, text, length);
}

// A path of ASCII whose parent is the one of the paths opened last, or the last path opened
// itself, within a read or an update: its parent's row is known, and only its last name is
// looked up, with the answers a parse of the whole path would give. Nothing when the path is
// not such a one (*key stays null and the answer is Ok).
StoreResult OpenBesideLast(const char* path, size_t length, StoreKey* key) {
  Store& s = TheStore();
  const char* cut = static_cast<const char*>(memrchr(path, '\\', length));
  if (!cut || cut == path || length > kMaxPathUnits || !IsAscii(path, length)) {
    return StoreResult::Ok;
  }
  const size_t parentLength = static_cast<size_t>(cut - path);
  const size_t nameLength = length - parentLength - 1;
  if (nameLength == 0 || nameLength > kMaxKeyNameUnits) return StoreResult::Ok;
  // The parent may have been opened with a backslash at its end, which names the same key.
  auto isParent = [&](const OpenedPath& o) {
    return Opened(o, path, parentLength) || Opened(o, path, parentLength + 1);
  };
  if (!isParent(s.parentOpened)) {
    if (!isParent(s.lastOpened)) return StoreResult::Ok;
    s.parentOpened = s.lastOpened;
  }
  Name name;
  name.utf8.assign(cut + 1, nameLength);
  FoldUtf8(name.utf8, &name);
  int64_t id = 0;
  Lookup l = FindChild(s.parentOpened.id, name, &id);
  if (l != Lookup::Found) return FromLookup(l);
  RememberOpened(&s.lastOpened, path, length, id);
  *key = NewKey(id);
  return *key ? StoreResult::Ok : StoreResult::Failed;
}

}  // namespace

// ---- the interface -----------------------------------------------------------------------

// The calls' bodies; each runs guarded by the call of its name below.
namespace body {

StoreResult StoreOpenKey(const char* path, StoreKey* key) {
  *key = nullptr;
  Store& s = TheStore();
  const size_t length = path ? std::strlen(path) : 0;
  if (path && (s.reading || s.update)) {
    if (Opened(s.lastOpened, path, length)) {
      *key = NewKey(s.lastOpened.id);
      return *key ? StoreResult::Ok : StoreResult::Failed;
    }
    Access a = Acquire(false);
    if (a == Access::Failed) return StoreResult::Failed;
    if (a == Access::Ready && (s.reading || s.update)) {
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
  if (path && (s.reading || s.update)) RememberOpened(&s.lastOpened, path, length, id);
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
  if (ValuesOf(key, false, &v)) {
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
  if (sqlite3_changes(TheStore().db) == 0) return StoreResult::NotFound;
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
  Store& s = TheStore();
  if (s.update || s.reads) return StoreResult::Failed;
  Access a = Acquire(false);
  if (a == Access::Failed) return StoreResult::Failed;
  if (a == Access::Empty) return StoreResult::NotFound;
  if (!BeginWrite()) return StoreResult::Failed;
  s.update = true;
  ++s.moment;
  return StoreResult::Ok;
}

StoreResult StoreEndUpdate(bool keep) {
  Store& s = TheStore();
  if (!s.update || s.forked) return StoreResult::Failed;
  s.update = false;
  ++s.moment;
  if (keep && Run(kCommit)) return StoreResult::Ok;
  Run(kRollback);
  return keep ? StoreResult::Failed : StoreResult::Ok;
}

StoreResult StoreBeginRead() {
  Store& s = TheStore();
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
  ++s.moment;
  return StoreResult::Ok;
}

StoreResult StoreEndRead() {
  Store& s = TheStore();
  if (!s.reads || s.forked) return StoreResult::Failed;
  if (--s.reads || !s.reading) return StoreResult::Ok;
  s.reading = false;
  ++s.moment;
  // A read commits: changes made within it are kept, as they are within no read.
  if (Run(kCommit)) return StoreResult::Ok;
  Run(kRollback);
  return StoreResult::Failed;
}

void StoreReset() {
  Store& s = TheStore();
  if (s.forked) LeaveParentsConnection(s);
  CloseDb(s);
  s.db = nullptr;
  s.ready = false;
  for (sqlite3_stmt*& st : s.stmts) st = nullptr;
  s.update = false;
  s.reads = 0;
  s.reading = false;
  s.resolved = false;
  std::free(s.file);
  s.file = nullptr;
  std::free(s.values);
  s.values = nullptr;
  for (ChildList& l : s.lists) {
    std::free(l.rows);
    std::free(l.byId);
    std::free(l.values);
    std::free(l.bytes);
    l = ChildList{};
  }
  ++s.generation;
}

}  // namespace body

// Each call answers Failed where memory ran out in the standard library's containers it uses.
StoreResult StoreOpenKey(const char* path, StoreKey* key) {
  return Guarded(StoreResult::Failed, [&] { return body::StoreOpenKey(path, key); });
}

StoreResult StoreCreateKey(const char* path, StoreKey* key, bool* created) {
  return Guarded(StoreResult::Failed, [&] { return body::StoreCreateKey(path, key, created); });
}

void StoreCloseKey(StoreKey key) { body::StoreCloseKey(key); }

StoreResult StoreQueryValue(StoreKey key, const char* name, uint32_t* type, void* data,
                            uint32_t* size) {
  return Guarded(StoreResult::Failed,
                 [&] { return body::StoreQueryValue(key, name, type, data, size); });
}

StoreResult StoreSetValue(StoreKey key, const char* name, uint32_t type, const void* data,
                          uint32_t size) {
  return Guarded(StoreResult::Failed,
                 [&] { return body::StoreSetValue(key, name, type, data, size); });
}

StoreResult StoreDeleteValue(StoreKey key, const char* name) {
  return Guarded(StoreResult::Failed, [&] { return body::StoreDeleteValue(key, name); });
}

StoreResult StoreDeleteKey(const char* path) {
  return Guarded(StoreResult::Failed, [&] { return body::StoreDeleteKey(path); });
}

StoreResult StoreChangeBits(const char* path, const char* name, uint32_t set, uint32_t clear,
                            uint32_t* before) {
  return Guarded(StoreResult::Failed,
                 [&] { return body::StoreChangeBits(path, name, set, clear, before); });
}

StoreResult StoreEnumKey(StoreKey key, uint32_t index, char* name, uint32_t* size) {
  return Guarded(StoreResult::Failed, [&] { return body::StoreEnumKey(key, index, name, size); });
}

StoreResult StoreEnumValue(StoreKey key, uint32_t index, char* name, uint32_t* size) {
  return Guarded(StoreResult::Failed, [&] { return body::StoreEnumValue(key, index, name, size); });
}

StoreResult StoreQueryInfo(StoreKey key, StoreKeyInfo* info) {
  return Guarded(StoreResult::Failed, [&] { return body::StoreQueryInfo(key, info); });
}

StoreResult StoreBeginUpdate() {
  return Guarded(StoreResult::Failed, [] { return body::StoreBeginUpdate(); });
}

StoreResult StoreEndUpdate(bool keep) {
  return Guarded(StoreResult::Failed, [&] { return body::StoreEndUpdate(keep); });
}

StoreResult StoreBeginRead() {
  return Guarded(StoreResult::Failed, [] { return body::StoreBeginRead(); });
}

StoreResult StoreEndRead() {
  return Guarded(StoreResult::Failed, [] { return body::StoreEndRead(); });
}

void StoreReset() {
  Guarded([] { body::StoreReset(); });
}

}  // namespace plat
