// The snapshot of a read or an update and the moments it holds for.
#include "platform/posix/store_snapshot.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/codepage.h"
#include "platform/posix/store_names.h"

namespace plat::store {
namespace {

constexpr int kChildLists = 4;
constexpr uint32_t kListedChildren = 1u << 16;
constexpr uint32_t kListedBytes = 1u << 23;

// Within a read or an update, the values of the key whose values were last enumerated, read
// with one statement, so that the enumeration and the reads of the values that follow it need
// no statement each. A key of more values, or of more bytes, than it holds is not kept (`whole`
// false) and is asked value by value.
constexpr uint32_t kCachedValues = 32;
constexpr uint32_t kCachedBytes = 16384;
struct ValueCache {
  bool held;  // filled in the current moment
  int64_t key;
  bool whole;
  uint32_t count;
  KeptValue rows[kCachedValues];
  uint32_t used;
  char bytes[kCachedBytes];
};

// Room for a path as given of the most characters a path may hold, of up to four bytes each; a
// longer one is not remembered.
constexpr uint32_t kOpenedPathBytes = kMaxPathUnits * 4;

// A path as it was given, opened within a read or an update, and the row it led to.
struct OpenedPath {
  bool held;  // opened in the current moment
  unsigned codePage;
  int64_t id;
  uint32_t length;
  char text[kOpenedPathBytes];
};

// A statement that gives rows of the sub-keys of one key (?1), and the same over a range of
// their numbers (?1 to ?2), see EachListedRow.
struct ListedStatement {
  Stmt ofParent;
  Stmt inRange;
};
constexpr ListedStatement kChildCountsOf = {kChildCounts, kChildCountsInRange};
constexpr ListedStatement kChildValueUnitsOf = {kChildValueUnits, kChildValueUnitsInRange};
constexpr ListedStatement kChildValuesOf = {kChildValues, kChildValuesInRange};

// What the current moment of a read or an update has shown. Like the connection, it has no
// destructor (see Connection); its blocks are freed by FreeSnapshot.
struct Snapshot {
  ValueCache* values = nullptr;  // made at its first use
  ChildList lists[kChildLists] = {};
  uint64_t listUses = 0;
  // The key last found in a list, which the calls on one key that follow one another ask for.
  struct {
    bool held;
    int64_t id;
    int list;
    uint32_t row;
  } lastListed = {};
  OpenedPath lastOpened = {};
  OpenedPath parentOpened = {};
};
static_assert(std::is_trivially_destructible<Snapshot>::value, "the detach may run after exit");

Snapshot& TheSnapshot() {
  static Snapshot snapshot;
  return snapshot;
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

// The list's row at `rank` in the order of the rows' numbers.
const ChildList::Row& RowById(const ChildList& l, uint32_t rank) { return l.rows[l.byId[rank]]; }

// The row of the key numbered `id` in the list, or null.
ChildList::Row* RowOf(ChildList* l, int64_t id) {
  const ChildList::Row* rows = l->rows;
  const uint32_t* at = std::lower_bound(l->byId, l->byId + l->count, id,
                                        [rows](uint32_t r, int64_t v) { return rows[r].id < v; });
  return at != l->byId + l->count && rows[*at].id == id ? &l->rows[*at] : nullptr;
}

// Runs a statement that gives rows of the list's sub-keys, each beginning with the number of its
// sub-key, and hands each row to `take` with the sub-key's row in the list; rows of other keys
// are passed over. False when `take` refuses or the statement fails.
template <typename Take>
bool EachListedRow(ChildList* l, const ListedStatement& which, Take take) {
  // Sub-keys whose numbers lie close together, as those made one after another do, are read by
  // one pass over the range of their numbers, which passes over the few keys between them,
  // instead of one look for each.
  const bool dense = l->count > 0 && RowById(*l, l->count - 1).id - RowById(*l, 0).id <
                                         2 * static_cast<int64_t>(l->count);
  Query q(dense ? which.inRange : which.ofParent);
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
  l->valuesKept = EachListedRow(l, kChildValuesOf, [l](ChildList::Row& row, const Query& q) {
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

bool Append(ValueCache* c, const void* p, uint32_t n, uint32_t* at) {
  if (n > kCachedBytes - c->used) return false;
  *at = c->used;
  if (n) std::memcpy(c->bytes + c->used, p, n);
  c->used += n;
  return true;
}

// Whether `o` holds the path of `length` bytes at `text`, opened in the current moment.
bool Opened(const OpenedPath& o, const char* text, size_t length) {
  return o.held && o.codePage == CodePage() && o.length == length &&
         !std::memcmp(o.text, text, length);
}

}  // namespace

void NextMoment() {
  Snapshot& s = TheSnapshot();
  ++MomentCount();
  // The blocks stay, for the lists of the moments to come.
  if (s.values) s.values->held = false;
  for (ChildList& l : s.lists) l.held = false;
  s.lastListed.held = false;
  s.lastOpened.held = false;
  s.parentOpened.held = false;
}

void FreeSnapshot() {
  Snapshot& s = TheSnapshot();
  NextMoment();
  std::free(s.values);
  s.values = nullptr;
  for (ChildList& l : s.lists) {
    std::free(l.rows);
    std::free(l.byId);
    std::free(l.values);
    std::free(l.bytes);
    l = ChildList{};
  }
}

ChildList* ListOf(int64_t parent) {
  Snapshot& s = TheSnapshot();
  if (!Holding()) return nullptr;
  for (ChildList& l : s.lists) {
    if (l.held && l.parent == parent) {
      l.used = ++s.listUses;
      return l.whole ? &l : nullptr;
    }
  }
  return nullptr;
}

// The list is read into the one unused longest.
const ChildList* FillList(int64_t parent) {
  Snapshot& s = TheSnapshot();
  if (!Holding()) return nullptr;
  ChildList* l = &s.lists[0];
  for (ChildList& each : s.lists) {
    if (each.held && each.parent == parent) return each.whole ? &each : nullptr;
    if (each.used < l->used) l = &each;
  }
  l->held = true;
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

// Blobs compare byte by byte, and a shorter one first where one begins the other.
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

ChildList::Row* ListedRow(int64_t id, ChildList** in) {
  Snapshot& s = TheSnapshot();
  if (!Holding()) return nullptr;
  auto& last = s.lastListed;
  if (last.held && last.id == id) {
    ChildList& l = s.lists[last.list];
    if (l.held && l.whole && last.row < l.count && l.rows[last.row].id == id) {
      *in = &l;
      return &l.rows[last.row];
    }
  }
  for (int i = 0; i < kChildLists; ++i) {
    ChildList& l = s.lists[i];
    if (!l.held || !l.whole) continue;
    if (ChildList::Row* row = RowOf(&l, id)) {
      last = {true, id, i, static_cast<uint32_t>(row - l.rows)};
      *in = &l;
      return row;
    }
  }
  return nullptr;
}

// The values' part comes from the values when those are read already.
bool Counted(ChildList* l) {
  if (l->counted) return l->countsKept;
  l->counted = true;
  for (uint32_t i = 0; i < l->count; ++i) l->rows[i].info = StoreKeyInfo{0, 0, 0, 0};
  l->countsKept = EachListedRow(l, kChildCountsOf, [](ChildList::Row& row, const Query& q) {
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
  l->countsKept = EachListedRow(l, kChildValueUnitsOf, [](ChildList::Row& row, const Query& q) {
    ++row.info.values;
    row.info.maxValueNameLength =
        std::max(row.info.maxValueNameLength, static_cast<uint32_t>(q.ColInt(1)));
    return true;
  });
  return l->countsKept;
}

bool ValuesOf(int64_t id, bool fill, ValueView* view) {
  Snapshot& s = TheSnapshot();
  if (!Holding()) return false;
  ChildList* l = nullptr;
  if (const ChildList::Row* row = ListedRow(id, &l)) {
    if (Valued(l)) {
      *view = {l->bytes, row->valueCount ? l->values + row->firstValue : nullptr, row->valueCount};
      return true;
    }
  }
  ValueCache* c = s.values;
  const bool kept = c && c->held && c->key == id;
  if (!kept) {
    if (!fill) return false;
    if (!c) c = s.values = static_cast<ValueCache*>(std::malloc(sizeof(ValueCache)));
    if (!c) return false;
    c->held = true;
    c->key = id;
    c->whole = false;
    c->count = 0;
    c->used = 0;
    Query q(kValuesOfKey);
    int rc;
    for (q.Int(1, id); (rc = q.Step()) == SQLITE_ROW;) {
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

bool OpenedLast(const char* path, size_t length, int64_t* id) {
  const OpenedPath& o = TheSnapshot().lastOpened;
  if (!Opened(o, path, length)) return false;
  *id = o.id;
  return true;
}

void RememberOpened(const char* path, size_t length, int64_t id) {
  OpenedPath* o = &TheSnapshot().lastOpened;
  if (length > sizeof o->text) return;
  o->held = true;
  o->codePage = CodePage();
  o->id = id;
  o->length = static_cast<uint32_t>(length);
  std::memcpy(o->text, path, length);
}

bool OpenedParent(const char* path, size_t parentLength, int64_t* id) {
  Snapshot& s = TheSnapshot();
  // The parent may have been opened with a backslash at its end, which names the same key.
  auto isParent = [&](const OpenedPath& o) {
    return Opened(o, path, parentLength) || Opened(o, path, parentLength + 1);
  };
  if (!isParent(s.parentOpened)) {
    if (!isParent(s.lastOpened)) return false;
    s.parentOpened = s.lastOpened;
  }
  *id = s.parentOpened.id;
  return true;
}

}  // namespace plat::store
