// The owning pointer array and the list Serialize of the users.dat lists.
#include "foundation/CPtrArray.h"

#include <cstring>

#include "foundation/ArrayStatus.h"
#include "foundation/CObjArchive.h"
#include "platform/memory.h"

namespace {
constexpr uint32_t kGrowStep = 200;

// A zero-filled block of `slots` pointers, or null.
CBaseObject** NewBlock(uint32_t slots) {
  if (slots == 0 || static_cast<size_t>(slots) > SIZE_MAX / sizeof(CBaseObject*)) return nullptr;
  size_t bytes = static_cast<size_t>(slots) * sizeof(CBaseObject*);
  auto* block = static_cast<CBaseObject**>(plat::HeapGet(bytes));
  if (block) std::memset(block, 0, bytes);
  return block;
}
}  // namespace

CPtrArray::CPtrArray()
    : capacity(0),
      used(0),
      highWater(0),
      block(nullptr),
      cursor(0),
      growStep(kGrowStep),
      freeHint(0) {}

CPtrArray::~CPtrArray() { RemoveAll(); }

CBaseObject* CPtrArray::Next(int* index) {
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

CBaseObject* CPtrArray::First(int* index) {
  cursor = 0;
  return Next(index);
}

int CPtrArray::Add(CBaseObject* element) {
  if (!element) return kArrayNullElement;
  uint32_t slot = freeHint;
  while (slot < capacity && block[slot]) ++slot;
  if (slot >= capacity) {
    slot = capacity;
    if (capacity > 0x7FFFFFFFu - growStep) return kArrayNoMemory;
    int status = Grow(static_cast<int>(capacity + growStep));
    if (status != 0) return status;
  }
  block[slot] = element;
  freeHint = slot + 1;
  if (highWater < slot + 1) highWater = slot + 1;
  ++used;
  return static_cast<int>(slot);
}

int CPtrArray::InsertAt(int index, CBaseObject* element) {
  if (!element) return kArrayNullElement;
  if (index < 0) return kArrayBadIndex;
  uint32_t at = static_cast<uint32_t>(index);
  if (at >= capacity) {
    // Growing step by step until the index fits ends at this size; one allocation does it.
    uint32_t steps = (at - capacity) / growStep + 1;
    if (steps > (0x7FFFFFFFu - capacity) / growStep) return kArrayNoMemory;
    int status = Grow(static_cast<int>(capacity + steps * growStep));
    if (status != 0) return status;
  }
  if (!block[at]) {
    SetAt(index, element);
  } else {
    // The occupant is added again while it still holds its slot, so it lands in the lowest
    // hole elsewhere, or at the end.
    int moved = Add(block[at]);
    if (moved < 0) return moved;
    block[at] = element;
    for (int d = moved; d > index + 1; --d) Swap(d, d - 1);
  }
  if (highWater < at + 1) highWater = at + 1;
  return index;
}

CBaseObject* CPtrArray::GetAt(int index) { return ValidIndex(index) ? block[index] : nullptr; }

CBaseObject* CPtrArray::ElementAt(int index) { return GetAt(index); }

int CPtrArray::SetAt(int index, CBaseObject* element) {
  if (!ValidIndex(index)) return kArrayBadIndex;
  if (!element) return kArrayNullElement;
  // Storing an element over itself must not delete it.
  if (block[index] == element) return 0;
  RemoveAt(index, true);
  block[index] = element;
  ++used;
  // Raised here too, so that no element ever lies beyond the reach of iteration.
  if (highWater < static_cast<uint32_t>(index) + 1) highWater = static_cast<uint32_t>(index) + 1;
  return 0;
}

int CPtrArray::RemoveAt(int index, bool deleteIt) {
  if (!ValidIndex(index)) return kArrayBadIndex;
  CBaseObject* element = block[index];
  if (element) {
    block[index] = nullptr;
    --used;
    LowerFreeHint(static_cast<uint32_t>(index));
    if (deleteIt) plat::Delete(element);
  }
  return 0;
}

int CPtrArray::DetachAt(int index) { return RemoveAt(index, false); }

void CPtrArray::DeleteAll() { RemoveAll(); }

void CPtrArray::Clear() { DeleteAll(); }

int CPtrArray::GetCount() const { return static_cast<int>(used); }

int CPtrArray::Count() const { return static_cast<int>(used); }

bool CPtrArray::IsEmpty() const { return used == 0; }

int CPtrArray::Reserve(int slots) {
  if (slots <= 0 || static_cast<uint32_t>(slots) <= capacity) return 0;
  return Grow(slots);
}

void CPtrArray::RemoveAll() {
  if (block) {
    // The whole block, not only up to highWater, so that nothing is ever left behind.
    for (uint32_t i = 0; i < capacity; ++i) {
      CBaseObject* element = block[i];
      block[i] = nullptr;
      plat::Delete(element);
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

int CPtrArray::Swap(int i, int j) {
  if (!ValidIndex(i) || !ValidIndex(j)) return kArrayBadIndex;
  CBaseObject* t = block[i];
  block[i] = block[j];
  block[j] = t;
  LowerFreeHint(static_cast<uint32_t>(i));
  LowerFreeHint(static_cast<uint32_t>(j));
  uint32_t top = static_cast<uint32_t>(i > j ? i : j);
  if (block[top] && highWater < top + 1) highWater = top + 1;
  return 0;
}

int CPtrArray::Grow(int slots) {
  if (slots <= 0 || static_cast<uint32_t>(slots) <= capacity) return 0;
  CBaseObject** fresh = NewBlock(static_cast<uint32_t>(slots));
  if (!fresh) return kArrayNoMemory;
  if (block) {
    std::memcpy(fresh, block, capacity * sizeof(CBaseObject*));
    plat::HeapPut(block);
  }
  block = fresh;
  capacity = static_cast<uint32_t>(slots);
  return 0;
}

int CPtrArray::AllocateBlock(int slots) {
  // On an array that already has a block the elements are kept: the block only grows.
  if (block) return Grow(slots);
  if (slots <= 0) return kArrayNoMemory;
  CBaseObject** fresh = NewBlock(static_cast<uint32_t>(slots));
  if (!fresh) return kArrayNoMemory;
  block = fresh;
  capacity = static_cast<uint32_t>(slots);
  return 0;
}

int CPtrArray::SerializeList(CObjArchive& ar, CBaseObject* (*create)(), uint32_t minRecordBytes) {
  if (ar.IsStoring()) {
    ar.WriteCount(used);
    for (uint32_t i = 0; i < highWater; ++i) {
      if (block[i]) block[i]->Serialize(ar);
    }
    return 0;
  }
  uint32_t count = ar.ReadCountBounded(minRecordBytes);
  if (count > 0x7FFFFFFFu) count = 0x7FFFFFFFu;
  Reserve(static_cast<int>(count));
  for (uint32_t k = 0; k < count; ++k) {
    // After a failure nothing more is read: the records read so far are what the load keeps.
    if (ar.Failed()) break;
    CBaseObject* element = create();
    if (!element) {
      ar.MarkFailed();
      return kArchiveNoMemory;
    }
    // Past the end of the data an element would read nothing and stay as it was made; the
    // records a count still asks for there are made without the reads.
    if (!ar.DataEnded()) element->Serialize(ar);
    if (Add(element) < 0) {
      plat::Delete(element);
      ar.MarkFailed();
      return kArchiveNoMemory;
    }
  }
  return 0;
}
