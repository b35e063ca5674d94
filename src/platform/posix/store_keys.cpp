// Keys: finding a key's row from its path, remembering the rows of paths found before, and the
// records handed out for open keys.
#include "platform/posix/store_keys.h"

#include <cstdlib>
#include <cstring>

#include "platform/posix/store_snapshot.h"

namespace plat::store {
namespace {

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

struct Known {
  KnownKey keys[kKnownKeys];
  uint64_t uses;
};

Known& TheKnown() {
  static Known known = {};
  return known;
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
  const Connection& s = TheConnection();
  if (s.update || s.changedInRead) return;
  Known& known = TheKnown();
  KnownKey* slot = &known.keys[0];
  for (KnownKey& k : known.keys) {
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
  slot->seen = Moment();
  slot->used = ++known.uses;
  slot->length = length;
  std::memcpy(slot->fold, text, length);
}

// The row remembered for the longest leading part of a path (the whole path, or its first names
// up to a separator) while that row exists; *steps tells how many names that part holds, 0 when
// none is remembered.
Lookup FindKnownPrefix(const char* text, uint32_t length, int64_t* id, int* steps) {
  const Connection& s = TheConnection();
  Known& known = TheKnown();
  *steps = 0;
  for (;;) {
    KnownKey* best = nullptr;
    for (KnownKey& k : known.keys) {
      if (k.generation != s.generation || k.length == 0 || k.length > length ||
          (k.length < length && text[k.length] != '\\') || std::memcmp(k.fold, text, k.length)) {
        continue;
      }
      if (!best || k.length > best->length) best = &k;
    }
    if (!best) return Lookup::Missing;
    if (best->seen != Moment()) {
      Lookup l = RowAlive(best->id);
      if (l == Lookup::Error) return l;
      if (l == Lookup::Missing) {
        best->generation = 0;
        continue;
      }
      best->seen = Moment();
    }
    best->used = ++known.uses;
    *id = best->id;
    *steps = 1;
    for (uint32_t i = 0; i < best->length; ++i) *steps += best->fold[i] == '\\';
    return Lookup::Found;
  }
}

}  // namespace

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
      *id = sqlite3_last_insert_rowid(TheConnection().db);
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
    k->generation = TheConnection().generation;
    k->cursorMoment = 0;
    k->cursorIndex = 0;
    k->cursorRow = 0;
    k->aliveMoment = Moment();  // made within the transaction that found the row
  }
  return k;
}

StoreResult OpenBesideLast(const char* path, size_t length, StoreKey* key) {
  const char* cut = static_cast<const char*>(memrchr(path, '\\', length));
  if (!cut || cut == path || length > kMaxPathUnits || !IsAscii(path, length)) {
    return StoreResult::Ok;
  }
  const size_t parentLength = static_cast<size_t>(cut - path);
  const size_t nameLength = length - parentLength - 1;
  if (nameLength == 0 || nameLength > kMaxKeyNameUnits) return StoreResult::Ok;
  int64_t parent = 0;
  if (!OpenedParent(path, parentLength, &parent)) return StoreResult::Ok;
  Name name;
  name.utf8.assign(cut + 1, nameLength);
  FoldUtf8(name.utf8, &name);
  int64_t id = 0;
  Lookup l = FindChild(parent, name, &id);
  if (l != Lookup::Found) return FromLookup(l);
  RememberOpened(path, length, id);
  *key = NewKey(id);
  return *key ? StoreResult::Ok : StoreResult::Failed;
}

}  // namespace plat::store
