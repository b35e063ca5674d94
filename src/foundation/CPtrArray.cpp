// The owning pointer array and the list Serialize of the users.dat lists.
#include "foundation/CPtrArray.h"

#include "foundation/ArrayStatus.h"
#include "foundation/CObjArchive.h"
#include "platform/memory.h"

namespace {
void DeleteElement(void* element) { plat::Delete(static_cast<CBaseObject*>(element)); }
}  // namespace

CPtrArray::CPtrArray() = default;

CPtrArray::~CPtrArray() { RemoveAll(); }

CBaseObject* CPtrArray::Next(int* index) {
  return static_cast<CBaseObject*>(slotBlock.Next(index));
}

CBaseObject* CPtrArray::First(int* index) {
  slotBlock.Rewind();
  return Next(index);
}

int CPtrArray::GrowToHold(uint32_t index) {
  uint32_t size = slotBlock.SizeToHold(index);
  return size == 0 ? kArrayNoMemory : Grow(static_cast<int>(size));
}

int CPtrArray::Add(CBaseObject* element) {
  if (!element) return kArrayNullElement;
  uint32_t slot = slotBlock.FreeSlot();
  if (slot == slotBlock.Capacity()) {
    int status = GrowToHold(slot);
    if (status != 0) return status;
  }
  slotBlock.Take(slot, element);
  return static_cast<int>(slot);
}

int CPtrArray::InsertAt(int index, CBaseObject* element) {
  if (!element) return kArrayNullElement;
  if (index < 0) return kArrayBadIndex;
  uint32_t at = static_cast<uint32_t>(index);
  if (at >= slotBlock.Capacity()) {
    int status = GrowToHold(at);
    if (status != 0) return status;
  }
  if (!Slot(at)) {
    SetAt(index, element);
  } else {
    // The occupant is added again while it still holds its slot, so it lands in the lowest
    // hole elsewhere, or at the end.
    int moved = Add(Slot(at));
    if (moved < 0) return moved;
    slotBlock.Put(at, element);
    for (int d = moved; d > index + 1; --d) Swap(d, d - 1);
  }
  slotBlock.RaiseHighWater(at + 1);
  return index;
}

CBaseObject* CPtrArray::GetAt(int index) { return static_cast<CBaseObject*>(slotBlock.Get(index)); }

CBaseObject* CPtrArray::ElementAt(int index) { return GetAt(index); }

int CPtrArray::SetAt(int index, CBaseObject* element) {
  if (!slotBlock.ValidIndex(index)) return kArrayBadIndex;
  if (!element) return kArrayNullElement;
  // Storing an element over itself must not delete it.
  if (Slot(index) == element) return 0;
  RemoveAt(index, true);
  slotBlock.Exchange(index, element);
  return 0;
}

int CPtrArray::RemoveAt(int index, bool deleteIt) {
  if (!slotBlock.ValidIndex(index)) return kArrayBadIndex;
  auto* element = static_cast<CBaseObject*>(slotBlock.Remove(index));
  if (deleteIt) plat::Delete(element);
  return 0;
}

int CPtrArray::DetachAt(int index) { return RemoveAt(index, false); }

void CPtrArray::DeleteAll() { RemoveAll(); }

void CPtrArray::Clear() { DeleteAll(); }

int CPtrArray::GetCount() const { return static_cast<int>(slotBlock.Used()); }

int CPtrArray::Count() const { return static_cast<int>(slotBlock.Used()); }

bool CPtrArray::IsEmpty() const { return slotBlock.Used() == 0; }

int CPtrArray::Reserve(int slots) { return slotBlock.Holds(slots) ? 0 : Grow(slots); }

void CPtrArray::RemoveAll() { slotBlock.Clear(DeleteElement); }

int CPtrArray::Swap(int i, int j) {
  if (!slotBlock.ValidIndex(i) || !slotBlock.ValidIndex(j)) return kArrayBadIndex;
  slotBlock.Swap(i, j);
  return 0;
}

int CPtrArray::Grow(int slots) { return slotBlock.Grow(slots, kArrayNoMemory); }

int CPtrArray::AllocateBlock(int slots) {
  // On an array that already has a block the elements are kept: the block only grows.
  if (slotBlock.HasBlock()) return Grow(slots);
  return slotBlock.Allocate(slots, kArrayNoMemory);
}

int CPtrArray::SerializeList(CObjArchive& ar, CBaseObject* (*create)(void*), void* context,
                             uint32_t minRecordBytes) {
  if (ar.IsStoring()) {
    ar.WriteCount(slotBlock.Used());
    for (uint32_t i = 0; i < slotBlock.HighWater(); ++i) {
      if (Slot(i)) Slot(i)->Serialize(ar);
    }
    return 0;
  }
  uint32_t count = ar.ReadCountBounded(minRecordBytes);
  if (count > 0x7FFFFFFFu) count = 0x7FFFFFFFu;
  Reserve(static_cast<int>(count));
  for (uint32_t k = 0; k < count; ++k) {
    // After a failure nothing more is read: the records read so far are what the load keeps.
    if (ar.Failed()) break;
    CBaseObject* element = create(context);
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
