// A growable array that owns pointers to objects: elements keep their index until removed,
// removals leave holes that later adds fill, and iteration skips the holes.
#pragma once

#include <cstdint>

#include "foundation/CBaseObject.h"
#include "foundation/SlotBlock.h"

class CObjArchive;

class CPtrArray {
 public:
  CPtrArray();
  virtual ~CPtrArray();
  CPtrArray(const CPtrArray&) = delete;
  CPtrArray& operator=(const CPtrArray&) = delete;

  // Elements must come from plat::New: the array deletes them with plat::Delete. A null index
  // pointer is allowed where an index is handed back; the index is then not stored.
  virtual CBaseObject* Next(int* index);
  virtual CBaseObject* First(int* index);
  virtual int Add(CBaseObject* element);
  virtual int InsertAt(int index, CBaseObject* element);
  virtual CBaseObject* GetAt(int index);
  virtual CBaseObject* ElementAt(int index);
  virtual int SetAt(int index, CBaseObject* element);
  virtual int RemoveAt(int index, bool deleteIt);
  virtual int DetachAt(int index);
  virtual void DeleteAll();
  virtual void Clear();
  virtual int GetCount() const;
  virtual int Count() const;
  virtual bool IsEmpty() const;
  virtual int Reserve(int slots);
  virtual void RemoveAll();
  virtual int Swap(int i, int j);
  virtual int Grow(int slots);
  virtual int AllocateBlock(int slots);

  uint32_t Capacity() const { return slotBlock.Capacity(); }
  uint32_t HighWater() const { return slotBlock.HighWater(); }

 protected:
  // The list Serialize shared by the element lists of users.dat: a count, then the elements,
  // each made by create(context) when loading. `minRecordBytes` is the smallest a stored
  // element can be; it bounds a count in the long form by what the rest of the data can hold.
  int SerializeList(CObjArchive& ar, CBaseObject* (*create)(void*), void* context,
                    uint32_t minRecordBytes);

 private:
  // Grows by whole steps until index fits, through the table's Grow.
  int GrowToHold(uint32_t index);
  CBaseObject* Slot(uint32_t i) const { return static_cast<CBaseObject*>(slotBlock.At(i)); }

  SlotBlock slotBlock;
};
