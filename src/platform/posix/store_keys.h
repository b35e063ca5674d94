// POSIX store: keys. A key's row is found from its path, from the longest part of the path whose
// row was found before; an open key is a record of its row in the database it belongs to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/posix/store_connection.h"
#include "platform/posix/store_names.h"
#include "platform/posix/store_snapshot.h"
#include "platform/store.h"

struct plat::StoreKeyRecord {
  int64_t id;           // row of the key; 0 is the top of the hive
  unsigned generation;  // the database it belongs to, see StoreReset
  // The sub-key that the last enumeration found, at that index, and the moment it was found
  // at (see store_snapshot.h): the next index continues from it while nothing changed.
  uint64_t cursorMoment;
  uint32_t cursorIndex;
  int64_t cursorRow;
  uint64_t aliveMoment;  // the moment the key was last seen to exist
};

namespace plat::store {

// A record for the key of row `id`, found in the current moment; null when memory runs out.
StoreKeyRecord* NewKey(int64_t id);

// Whether the key belongs to the database open now.
inline bool Current(StoreKey key) { return key && key->generation == TheConnection().generation; }

// A key handed out earlier must still exist; the registry answers for a deleted key with an
// error of its own (Failed here). Within the moment it was last seen in, it still does.
inline bool KeyAlive(StoreKey key) {
  if (key->aliveMoment == Moment()) return true;
  if (RowAlive(key->id) != Lookup::Found) return false;
  key->aliveMoment = Moment();
  return true;
}

// The row of `parent`'s sub-key of that name.
Lookup FindChild(int64_t parent, const Name& name, int64_t* id);

// Looks the path up from the longest part of it remembered; what is found is remembered, and
// so is its parent, which its siblings share.
Lookup FindPath(const Path& path, int64_t* id);

// Walks `path` from the top of the hive within the caller's transaction, making the keys that
// are missing; *made tells whether the last of them was made here.
bool MakePath(const Path& path, int64_t* id, bool* made);

StoreResult FromLookup(Lookup l);

// A path of ASCII whose parent is the one of the paths opened last, or the last path opened
// itself, within a read or an update: its parent's row is known, and only its last name is
// looked up, with the answers a parse of the whole path would give. Nothing when the path is
// not such a one (*key stays null and the answer is Ok).
StoreResult OpenBesideLast(const char* path, size_t length, StoreKey* key);

}  // namespace plat::store
