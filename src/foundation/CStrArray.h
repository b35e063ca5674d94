// A growable array that owns heap strings, with the slot rules of CPtrArray: stable indices,
// holes that later adds fill, iteration that skips them.
#pragma once

#include <cstdint>

#include "foundation/CStr.h"
#include "foundation/SlotBlock.h"

class CStrArray {
 public:
  CStrArray();
  virtual ~CStrArray();
  CStrArray(const CStrArray&) = delete;
  CStrArray& operator=(const CStrArray&) = delete;

  // Failures are the positive statuses of ArrayStatus.h, which a caller cannot tell from an
  // index by sign. Strings handed over must come from plat::New.
  virtual CStr* Next(int* index);
  virtual CStr* First(int* index);
  virtual int AddCopy(CStr value);
  virtual int AddCopyOf(const CStr& value);
  virtual int AddPointer(CStr* value);
  virtual CStr* GetAt(int index);
  virtual CStr* ElementAt(int index);
  virtual int SetAt(int index, CStr* value);
  virtual int DeleteAt(int index);
  virtual int RemoveAt(int index);
  virtual void Clear();
  virtual int GetCount() const;
  virtual int Count() const;
  virtual bool IsEmpty() const;
  virtual int Reserve(int slots);
  // The lowest index whose string equals name exactly (case-sensitive, multibyte-aware); -1.
  virtual int Find(const char* name);
  virtual void RemoveAll();
  virtual int Grow(int slots);
  virtual int AllocateBlock(int slots);

  uint32_t Capacity() const { return slotBlock.Capacity(); }
  uint32_t HighWater() const { return slotBlock.HighWater(); }

 protected:
  // AddCopy of a text without a temporary string in between.
  int AddNewCopy(const char* text);

 private:
  CStr* Slot(uint32_t i) const { return static_cast<CStr*>(slotBlock.At(i)); }

  SlotBlock slotBlock;
};
