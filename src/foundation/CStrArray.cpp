// The owning string array.
#include "foundation/CStrArray.h"

#include <cstring>

#include "foundation/ArrayStatus.h"
#include "platform/memory.h"

namespace {
constexpr uint32_t kGrowStep = 200;

CStr** NewBlock(uint32_t slots) {
  if (slots == 0 || static_cast<size_t>(slots) > SIZE_MAX / sizeof(CStr*)) return nullptr;
  size_t bytes = static_cast<size_t>(slots) * sizeof(CStr*);
  auto* block = static_cast<CStr**>(plat::HeapGet(bytes));
  if (block) std::memset(block, 0, bytes);
  return block;
}
}  // namespace

CStrArray::CStrArray()
    : capacity(0),
      used(0),
      highWater(0),
      block(nullptr),
      cursor(0),
      growStep(kGrowStep),
      freeHint(0) {}

CStrArray::~CStrArray() { RemoveAll(); }

CStr* CStrArray::Next(int* index) {
  for (uint32_t i = cursor; i < highWater; ++i) {
    if (block[i]) {
      cursor = i + 1;
      if (index) *index = static_cast<int>(i);
      return block[i];
    }
  }
  cursor = highWater;
  return nullptr;
}

CStr* CStrArray::First(int* index) {
  cursor = 0;
  return Next(index);
}

int CStrArray::AddNewCopy(const char* text) {
  CStr* copy = plat::New<CStr>(text);
  if (!copy) return kArchiveNoMemory;
  // A copy whose block could not be had holds less than the original: that is no copy.
  if (copy->Length() != static_cast<int>(std::strlen(text))) {
    plat::Delete(copy);
    return kArchiveNoMemory;
  }
  int index = AddPointer(copy);
  if (GetAt(index) != copy) plat::Delete(copy);
  return index;
}

int CStrArray::AddCopy(CStr value) { return AddNewCopy(value.Text()); }

int CStrArray::AddCopyOf(const CStr& value) { return AddNewCopy(value.Text()); }

int CStrArray::AddPointer(CStr* value) {
  if (!value) return kArchiveNullPointer;
  uint32_t slot = freeHint;
  while (slot < capacity && block[slot]) ++slot;
  if (slot >= capacity) {
    slot = capacity;
    if (capacity > 0x7FFFFFFFu - growStep) return kArchiveNoMemory;
    if (Grow(static_cast<int>(capacity + growStep)) != 0) return kArchiveNoMemory;
  }
  block[slot] = value;
  freeHint = slot + 1;
  if (highWater < slot + 1) highWater = slot + 1;
  ++used;
  return static_cast<int>(slot);
}

CStr* CStrArray::GetAt(int index) { return ValidIndex(index) ? block[index] : nullptr; }

CStr* CStrArray::ElementAt(int index) { return GetAt(index); }

int CStrArray::SetAt(int index, CStr* value) {
  if (!ValidIndex(index)) return kStrArrayBadIndex;
  if (!value) return kArchiveNullPointer;
  CStr* old = block[index];
  if (old == value) return 0;
  block[index] = value;
  if (old) {
    plat::Delete(old);
  } else {
    ++used;
  }
  if (highWater < static_cast<uint32_t>(index) + 1) highWater = static_cast<uint32_t>(index) + 1;
  return 0;
}

int CStrArray::DeleteAt(int index) {
  if (!ValidIndex(index)) return kStrArrayBadIndex;
  CStr* old = block[index];
  if (old) {
    block[index] = nullptr;
    --used;
    if (static_cast<uint32_t>(index) < freeHint) freeHint = static_cast<uint32_t>(index);
    plat::Delete(old);
  }
  return 0;
}

int CStrArray::RemoveAt(int index) { return DeleteAt(index); }

void CStrArray::Clear() { RemoveAll(); }

int CStrArray::GetCount() const { return static_cast<int>(used); }

int CStrArray::Count() const { return static_cast<int>(used); }

bool CStrArray::IsEmpty() const { return used == 0; }

int CStrArray::Reserve(int slots) {
  if (slots <= 0 || static_cast<uint32_t>(slots) <= capacity) return 0;
  return Grow(slots);
}

int CStrArray::Find(const char* name) {
  if (!name) return -1;
  for (uint32_t i = 0; i < highWater; ++i) {
    if (block[i] && block[i]->Compare(name) == 0) return static_cast<int>(i);
  }
  return -1;
}

void CStrArray::RemoveAll() {
  if (block) {
    for (uint32_t i = 0; i < capacity; ++i) {
      CStr* s = block[i];
      block[i] = nullptr;
      plat::Delete(s);
    }
    plat::HeapPut(block);
  }
  block = nullptr;
  capacity = 0;
  used = 0;
  highWater = 0;
  cursor = 0;
  growStep = kGrowStep;
  freeHint = 0;
}

int CStrArray::Grow(int slots) {
  if (slots <= 0 || static_cast<uint32_t>(slots) <= capacity) return 0;
  CStr** fresh = NewBlock(static_cast<uint32_t>(slots));
  if (!fresh) return kArchiveNoMemory;
  if (block) {
    std::memcpy(fresh, block, capacity * sizeof(CStr*));
    plat::HeapPut(block);
  }
  block = fresh;
  capacity = static_cast<uint32_t>(slots);
  return 0;
}

int CStrArray::AllocateBlock(int slots) {
  // On an array that already has a block the strings are kept: the block only grows.
  if (block) return Grow(slots);
  CStr** fresh = slots > 0 ? NewBlock(static_cast<uint32_t>(slots)) : nullptr;
  if (!fresh) return kArchiveNoMemory;
  block = fresh;
  capacity = static_cast<uint32_t>(slots);
  return 0;
}
