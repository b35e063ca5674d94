// The class-name table with its find-or-add rule.
#include "foundation/CNameTable.h"

#include <cstring>

#include "foundation/ArrayStatus.h"
#include "platform/memory.h"

// Keeps, beside the string array, an ascending list of the slots that hold text, so that a lookup
// skips the empty entries. Adding, setting and deleting change the array first and the list only
// if that worked. FindOrAdd appends an empty entry, searches, then appends a missing name.
CNameTable::CNameTable() : named(nullptr), namedCount(0), namedCapacity(0), namedComplete(true) {}

CNameTable::~CNameTable() {
  CStrArray::RemoveAll();
  plat::HeapPut(named);
}

void CNameTable::NoteNamed(int index) {
  if (namedCount == namedCapacity) {
    uint32_t grown = namedCapacity ? namedCapacity * 2 : 8;
    int* fresh = static_cast<int*>(plat::HeapGet(grown * sizeof(int)));
    // The list now lacks this index, so Find uses the base search until RemoveAll.
    if (!fresh) {
      namedComplete = false;
      return;
    }
    if (named) std::memcpy(fresh, named, namedCount * sizeof(int));
    plat::HeapPut(named);
    named = fresh;
    namedCapacity = grown;
  }
  uint32_t at = namedCount;
  // SetAt can fill a low slot late: 5 put into 1, 3, 7 moves 7 up.
  while (at > 0 && named[at - 1] > index) {
    named[at] = named[at - 1];
    --at;
  }
  named[at] = index;
  ++namedCount;
}

void CNameTable::ForgetNamed(int index) {
  for (uint32_t i = 0; i < namedCount; ++i) {
    if (named[i] == index) {
      std::memmove(named + i, named + i + 1, (namedCount - i - 1) * sizeof(int));
      --namedCount;
      return;
    }
  }
}

int CNameTable::AddPointer(CStr* value) {
  int index = CStrArray::AddPointer(value);
  // A failed add may answer a status, so the slot is checked before it is listed.
  if (value && GetAt(index) == value && !value->IsEmpty()) NoteNamed(index);
  return index;
}

int CNameTable::SetAt(int index, CStr* value) {
  int status = CStrArray::SetAt(index, value);
  if (status == 0) {
    // Without this, a name replacing a name would list its slot twice.
    ForgetNamed(index);
    if (!value->IsEmpty()) NoteNamed(index);
  }
  return status;
}

int CNameTable::DeleteAt(int index) {
  int status = CStrArray::DeleteAt(index);
  if (status == 0) ForgetNamed(index);
  return status;
}

int CNameTable::Find(const char* name) {
  if (!name) return -1;
  if (name[0] == '\0' || !namedComplete) return CStrArray::Find(name);
  // Of equal names, the lowest index wins.
  for (uint32_t i = 0; i < namedCount; ++i) {
    CStr* s = GetAt(named[i]);
    if (s && s->Compare(name) == 0) return named[i];
  }
  return -1;
}

void CNameTable::RemoveAll() {
  CStrArray::RemoveAll();
  namedCount = 0;
  namedComplete = true;
}

int CNameTable::AddEmpty() { return AddNewCopy(""); }

bool CNameTable::FindOrAdd(const char* name, int* index) {
  int scratch = 0;
  if (!index) index = &scratch;
  if (!name) {
    *index = kArchiveNullPointer;
    return false;
  }
  // From 4 entries, a known name leaves 5 and a new one 6.
  AddEmpty();
  int found = Find(name);
  if (found >= 0) {
    *index = found;
    return true;
  }
  *index = AddNewCopy(name);
  return false;
}
