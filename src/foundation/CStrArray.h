// A growable array that owns heap strings, with the slot rules of CPtrArray: stable indices,
// holes that later adds fill, iteration that skips them.
#pragma once

#include <cstdint>

#include "foundation/CStr.h"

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

  uint32_t Capacity() const { return capacity; }
  uint32_t HighWater() const { return highWater; }

 protected:
  // AddCopy of a text without a temporary string in between.
  int AddNewCopy(const char* text);

 private:
  bool ValidIndex(int index) const { return index >= 0 && static_cast<uint32_t>(index) < capacity; }

  uint32_t capacity;
  uint32_t used;
  uint32_t highWater;
  CStr** block;
  uint32_t cursor;
  uint32_t growStep;
  // Every slot below freeHint is occupied.
  uint32_t freeHint;
};
