// POSIX store: what a read or an update keeps of the store between its calls.
//
// A moment of the store lasts while nothing can have changed under an open key: it ends where a
// call begins a transaction of its own, and before and after every change. Within a read or an
// update one snapshot holds what was seen in the current moment (lists of sub-keys with their
// counts and values, the values of the key last enumerated, the paths opened last), so that the
// calls that follow need no statement for it; it answers exactly as the statements would in
// the same moment. NextMoment is the one point that ends a moment and drops the snapshot; the
// transactions (store_connection.h) call it, and nothing else need remember it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/posix/store_connection.h"
#include "platform/store.h"

namespace plat::store {

// The count of the moments, which only NextMoment moves. Inline, as every call asks it.
inline uint64_t& MomentCount() {
  static uint64_t count = 1;
  return count;
}

// The current moment, which a key records to tell whether what it saw still holds.
inline uint64_t Moment() { return MomentCount(); }

// Ends the current moment: whatever the snapshot held is dropped.
void NextMoment();

// Frees what the snapshot holds, for StoreReset.
void FreeSnapshot();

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

// The sub-keys of one key as read in the current moment, each list read with one statement, so
// that a walk of a tree needs no statement per key for the enumeration and the opening of each
// sub-key. The first of those sub-keys asked for its counts has those of all of them read (two
// statements), and the first asked for its values has the values of all of them read (one), so
// that the walk needs no statement per key for those either. A list of more than
// kListedChildren sub-keys, or of more than kListedBytes of names and values, is not kept, and
// its keys are asked one by one.
struct ChildList {
  bool held;  // the list belongs to the current moment
  int64_t parent;
  bool whole;
  bool searchable;  // every fold is a blob, so the rows are in the byte order of their folds
  bool counted, countsKept;  // the counts were read in this moment, and are whole
  bool valued, valuesKept;   // the same for the values
  uint64_t used;             // when the list last served: the one unused longest gives way
  struct Row {
    int64_t id;
    uint32_t nameAt, nameLength, foldAt, foldLength;
    StoreKeyInfo info;                               // as StoreQueryInfo gives it, once counted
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

// The list of `parent`'s sub-keys kept for the current moment, or null.
ChildList* ListOf(int64_t parent);

// Reads the list of `parent`'s sub-keys for the current moment; null when it is not kept (outside
// a read or an update, too long, memory or the statement failed). A parent found not kept in
// this moment is not read again until the moment ends.
const ChildList* FillList(int64_t parent);

// The row of the sub-key named `fold` in a list searchable by its folds, or null.
const ChildList::Row* FindInList(const ChildList& l, const std::string& fold);

// The row of the key numbered `id` in a list kept for the current moment, with that list in *in;
// null when no list holds it.
ChildList::Row* ListedRow(int64_t id, ChildList** in);

// Reads what StoreQueryInfo gives for every sub-key in the list, once in its moment; false when
// the counts are not kept.
bool Counted(ChildList* l);

// The values of key `id` as kept for the current moment: from the list of sub-keys that holds
// the key, or else from the values of the key last enumerated, filled first when `fill`. False
// when they are not kept (outside a read or an update, too many or too large, or not yet filled).
bool ValuesOf(int64_t id, bool fill, ValueView* view);

// The path last opened within a read or an update, as it was given, and the row it led to in
// the current moment: the same path opened again in the same moment leads there again.
bool OpenedLast(const char* path, size_t length, int64_t* id);
void RememberOpened(const char* path, size_t length, int64_t id);
// The row of the parent (the first `parentLength` bytes of `path`) of the paths opened since it
// was, or of the path opened last itself: its siblings need only their own name looked up.
bool OpenedParent(const char* path, size_t parentLength, int64_t* id);

}  // namespace plat::store
