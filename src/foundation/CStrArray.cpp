// The owning string array.
#include "foundation/CStrArray.h"

#include <cstring>

#include "foundation/ArrayStatus.h"
#include "platform/memory.h"

namespace {
// Clear passes every slot of the block through here, so a hole arrives as null.
void DeleteString(void* s) { plat::Delete(static_cast<CStr*>(s)); }
}  // namespace

CStrArray::CStrArray() = default;

CStrArray::~CStrArray() { RemoveAll(); }

CStr* CStrArray::Next(int* index) { return static_cast<CStr*>(slotBlock.Next(index)); }

// The cursor lives in the array, so starting a second walk inside a loop over Next restarts the
// outer one.
CStr* CStrArray::First(int* index) {
  slotBlock.Rewind();
  return Next(index);
}

// text must not be null, since its length is measured below.
int CStrArray::AddNewCopy(const char* text) {
  CStr* copy = plat::New<CStr>(text);
  if (!copy) return kArchiveNoMemory;
  // A copy whose block could not be had holds less than the original: that is no copy.
  if (copy->Length() != static_cast<int>(std::strlen(text))) {
    plat::Delete(copy);
    return kArchiveNoMemory;
  }
  int index = AddPointer(copy);
  // A failed add answers a positive status that may also be a valid index, so only finding the
  // copy itself in that slot proves it was stored.
  if (GetAt(index) != copy) plat::Delete(copy);
  return index;
}

int CStrArray::AddCopy(CStr value) { return AddNewCopy(value.Text()); }

int CStrArray::AddCopyOf(const CStr& value) { return AddNewCopy(value.Text()); }

// The array owns value only once it is stored; on failure it stays with the caller.
int CStrArray::AddPointer(CStr* value) {
  if (!value) return kArchiveNullPointer;
  uint32_t slot = slotBlock.FreeSlot();
  if (slot == slotBlock.Capacity()) {
    // Full at 200 slots, the free slot is 200 and the block grows to 400; 0 means the size would
    // pass the int range.
    uint32_t size = slotBlock.SizeToHold(slot);
    if (size == 0 || Grow(static_cast<int>(size)) != 0) return kArchiveNoMemory;
  }
  slotBlock.Take(slot, value);
  return static_cast<int>(slot);
}

CStr* CStrArray::GetAt(int index) { return static_cast<CStr*>(slotBlock.Get(index)); }

CStr* CStrArray::ElementAt(int index) { return GetAt(index); }

int CStrArray::SetAt(int index, CStr* value) {
  if (!slotBlock.ValidIndex(index)) return kStrArrayBadIndex;
  if (!value) return kArchiveNullPointer;
  // Without this, the exchange would hand back the same string and delete it while its slot still
  // points to it.
  if (Slot(index) == value) return 0;
  plat::Delete(static_cast<CStr*>(slotBlock.Exchange(index, value)));
  return 0;
}

// Leaves a hole, so other indices stay valid; deleting a hole also answers 0.
int CStrArray::DeleteAt(int index) {
  if (!slotBlock.ValidIndex(index)) return kStrArrayBadIndex;
  plat::Delete(static_cast<CStr*>(slotBlock.Remove(index)));
  return 0;
}

int CStrArray::RemoveAt(int index) { return DeleteAt(index); }

void CStrArray::Clear() { RemoveAll(); }

// Holes are not counted, so index loops must run to HighWater instead.
int CStrArray::GetCount() const { return static_cast<int>(slotBlock.Used()); }

int CStrArray::Count() const { return static_cast<int>(slotBlock.Used()); }

bool CStrArray::IsEmpty() const { return slotBlock.Used() == 0; }

int CStrArray::Reserve(int slots) { return slotBlock.Holds(slots) ? 0 : Grow(slots); }

int CStrArray::Find(const char* name) {
  if (!name) return -1;
  for (uint32_t i = 0; i < slotBlock.HighWater(); ++i) {
    if (Slot(i) && Slot(i)->Compare(name) == 0) return static_cast<int>(i);
  }
  return -1;
}

void CStrArray::RemoveAll() { slotBlock.Clear(DeleteString); }

int CStrArray::Grow(int slots) { return slotBlock.Grow(slots, kArchiveNoMemory); }

int CStrArray::AllocateBlock(int slots) {
  // On an array that already has a block the strings are kept: the block only grows.
  if (slotBlock.HasBlock()) return Grow(slots);
  // Allocate overwrites the block pointer without freeing it, hence the check above.
  return slotBlock.Allocate(slots, kArchiveNoMemory);
}
