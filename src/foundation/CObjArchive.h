// A one-pass stream of objects over an open disk file, storing or loading: counts, strings,
// class tags and little-endian integers in the compact encoding of the suite's data files.
#pragma once

#include <cstdint>

#include "foundation/CDiskFile.h"
#include "foundation/CNameTable.h"
#include "foundation/CStr.h"

class CObjArchive {
 public:
  // The file must already be open: for reading when loading, for writing when storing. A null
  // file gives an archive whose transfers all answer -1.
  CObjArchive(CDiskFile* file, bool storing);
  virtual ~CObjArchive();
  CObjArchive(const CObjArchive&) = delete;
  CObjArchive& operator=(const CObjArchive&) = delete;

  virtual int WriteClassTag(const char* className, bool flag);
  virtual int PutString(const char* text);
  virtual int WriteBytes(const void* data, int n);
  virtual int WriteString(const char* text);
  virtual int WriteByte(uint8_t value);
  virtual int WriteWord(uint16_t value);
  virtual int WriteDWord(uint32_t value);
  virtual int WriteCount(uint32_t n);
  virtual int ReadClassTag(CStr& name);
  virtual int GetString(CStr& s);
  virtual int ReadBytes(void* buffer, int* size, int n);
  virtual int ReadFixedString(CStr& s, int n);
  virtual int ReadDWord(uint32_t* value);
  virtual int ReadWord(uint16_t* value);
  virtual int ReadByte(uint8_t* value);
  virtual int ReadString(char* buffer, int* size);
  virtual int ReadString(CStr& s);
  virtual uint32_t ReadCount();
  virtual int Close();
  virtual int OpenByName();

  bool IsStoring() const { return storing; }
  int StreamStatus() const { return streamStatus; }
  void SetStreamStatus(int status) { streamStatus = status; }
  const CNameTable& NameTable() const { return nameTable; }
  // The name OpenByName opens when the archive has no file.
  int SetFileName(const char* name) { return fileName.Assign(name); }

  // A count as ReadCount reads it, except that a count in the long form is cut to what the rest
  // of the data can hold at minItemBytes per item, so that a damaged count cannot make the
  // reader build billions of objects.
  uint32_t ReadCountBounded(uint32_t minItemBytes);
  // Reads and drops n bytes; answers the number dropped.
  uint32_t SkipBytes(uint32_t n);

  // Set when memory ran out in the middle of the pass: what was stored is incomplete, or what
  // is being loaded would be read out of step. A failed load reads nothing more.
  void MarkFailed() {
    failed = true;
    incomplete = true;
  }
  bool Failed() const { return failed; }
  // Set as well when a loaded item could not be held for want of memory (a string left empty
  // while its bytes were read past): the objects then lack something the data had.
  bool Incomplete() const { return incomplete; }
  // True when no further read can deliver a byte: what an object reads from here on keeps the
  // values it has.
  bool DataEnded() const { return !file || atEnd || (failed && !storing); }

 private:
  // The next n bytes where the file holds them in memory, taken; null when it does not, or when
  // the data has ended.
  const char* TakeHeld(uint32_t n);
  int32_t Transfer(void* buffer, uint32_t n);
  int32_t TransferOut(const void* data, uint32_t n);
  // The status of a byte, word or dword transfer of `size` bytes that moved `moved`.
  static int ValueStatus(int32_t moved, int size);
  uint32_t ReadCountForm(bool* longForm);
  // Reads n bytes into s's block reserved to n + 1; s then holds what arrived. When the block
  // cannot be had the bytes are dropped and the answer is kArchiveNoMemory.
  int ReadIntoString(CStr& s, uint32_t n);
  // Reads a string's length prefix; false with what the read answered when it could not.
  bool ReadStringLength(uint32_t* length, int32_t* failure);

  CStr fileName;
  CDiskFile* file;
  bool ownsFile;
  bool storing;
  int streamStatus;
  CNameTable nameTable;
  bool failed;
  bool incomplete;
  bool atEnd;  // a read came back short: the data has ended
  // Indices of names in nameTable, so that the many records of one class find their index by
  // comparing bytes, not by the table's search that steps characters. The table only grows
  // while the archive stores, so the index it gave a name is its answer for those bytes again.
  static constexpr int kKnownClasses = 4;
  int known[kKnownClasses];
  int knownCount;
  // The index kept for exactly these bytes, or 0.
  int KnownClass(const char* className);
};

CObjArchive& operator<<(CObjArchive& ar, uint16_t value);
CObjArchive& operator<<(CObjArchive& ar, int32_t value);
CObjArchive& operator<<(CObjArchive& ar, uint32_t value);
CObjArchive& operator>>(CObjArchive& ar, uint16_t& value);
CObjArchive& operator>>(CObjArchive& ar, int32_t& value);
CObjArchive& operator>>(CObjArchive& ar, uint32_t& value);
