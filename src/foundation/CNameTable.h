// The archive's table of class names: a string array whose every lookup first appends an empty
// entry, which fixes the indices that class tags carry.
#pragma once

#include <cstdint>

#include "foundation/CStrArray.h"

class CNameTable : public CStrArray {
 public:
  CNameTable();
  ~CNameTable() override;

  // Entries change only through the table's own operations: it keeps a list of the slots that
  // hold names, so that a lookup need not pass the many empty entries.
  int AddPointer(CStr* value) override;
  int SetAt(int index, CStr* value) override;
  int DeleteAt(int index) override;
  int Find(const char* name) override;
  void RemoveAll() override;

  virtual int AddEmpty();
  // Appends an empty entry, then looks name up: found, *index is its index and the answer true;
  // otherwise name is appended and *index is its index (or the failure status), answer false.
  virtual bool FindOrAdd(const char* name, int* index);

 private:
  void NoteNamed(int index);
  void ForgetNamed(int index);

  int* named;  // ascending indices of the non-empty entries
  uint32_t namedCount;
  uint32_t namedCapacity;
  bool namedComplete;  // false once the list missed an entry for want of memory
};
