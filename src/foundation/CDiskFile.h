// The library's file: a path and the handle it is open under, with whole-buffer transfers that
// go to the system in chunks. A file opened for reading is read whole at Open (its size is
// known then; a large one a part at a time) and served from memory; what is written to a created
// file is kept in memory and goes to the system at Flush or Close, or when the buffer is full.
// Records of a few bytes each would otherwise cost one system call apiece.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/CStr.h"
#include "platform/fault.h"
#include "platform/files.h"

// Open modes.
constexpr int kDiskFileRead = 1;    // an existing file, for reading
constexpr int kDiskFileCreate = 5;  // created, or truncated when it exists, for writing

class CDiskFile {
 public:
  explicit CDiskFile(const CStr& path);
  virtual ~CDiskFile();
  CDiskFile(const CDiskFile&) = delete;
  CDiskFile& operator=(const CDiskFile&) = delete;

  virtual int Open(const CStr& name, int mode);
  // 1 when opened, 0 when not.
  virtual int Open(int mode);
  virtual void Close();
  // Both answer the bytes moved, or -1 when the file is not open.
  virtual int32_t Write(const void* data, uint32_t n);
  virtual int32_t Read(void* buffer, uint32_t n);
  // Write, for a writer of many small fields: bytes that fit in the room the buffer of a created
  // file has left go there without a call.
  int32_t Append(const void* data, uint32_t n) {
    if (createdHandle == plat::kNoFile || !data || n == 0 || n > bufferCap - bufferLen) {
      return Write(data, n);
    }
    if (plat::fault::NextWriteFails()) {
      writeFailed = true;
      return 0;
    }
    return PutInBuffer(data, n);
  }

  // Closes any open handle, then names another file.
  void SetName(const CStr& path);
  const CStr& Path() const { return path; }

  // Sends what was written to the system and then to the disk. A failure counts as a failed
  // write. Close also sends what is buffered, and a failure there shows in WriteFailed.
  bool Flush();
  // True once a write since the latest Open moved fewer bytes than it was given, or a flush
  // failed: what is in the file then is not what was written.
  bool WriteFailed() const { return writeFailed; }
  // For a file open for reading: the bytes between the read position and the end of the file
  // as it was when opened (0 when its size could not be learnt).
  uint32_t BytesLeft() const;
  // For a file open for reading whose buffer holds the whole file as it was at Open, none of
  // whose reads went to the system past that buffer: the buffer, handed over (the caller frees
  // it with plat::HeapPut), and its size; what was read came from those bytes alone. Null
  // otherwise (and for an empty file); the file is then served as before.
  char* TakeWholeFile(uint32_t* size);
  // For a file open for reading whose buffer holds the next n bytes (n above 0): those bytes,
  // with the read position moved past them, as Read would move it. Null otherwise; Read then
  // reads as usual. A reader of many small fields takes them here without a call each.
  const char* TakeBuffered(uint32_t n) {
    if (mainHandle == plat::kNoFile || n == 0 || n > bufferLen - bufferPos) return nullptr;
    const char* p = buffer + bufferPos;
    bufferPos += n;
    position += n;
    return p;
  }

 private:
  CStr path;
  plat::FileHandle mainHandle;
  plat::FileHandle createdHandle;
  bool writeFailed;
  uint64_t sizeAtOpen;
  uint64_t position;
  // Read mode: the bytes read at Open, served from `bufferPos`. Create mode: the bytes written
  // but not yet sent. Null when memory could not be had: transfers then go to the system.
  char* buffer;
  uint32_t bufferCap;
  uint32_t bufferLen;
  uint32_t bufferPos;
  // Set once a read delivered bytes from the system past those read at Open.
  bool readPastOpen;

  // Appends n bytes to the write buffer, which has the room.
  int32_t PutInBuffer(const void* data, uint32_t n) {
    std::memcpy(buffer + bufferLen, data, n);
    bufferLen += n;
    return static_cast<int32_t>(n);
  }
  void FillReadBuffer();
  uint32_t ReadBuffered(char* p, uint32_t n);
  bool ReserveWriteBuffer(uint32_t more);
  // Sends the buffered bytes to the created file; false (and WriteFailed) when not all went.
  bool Drain();
  void FreeBuffer();
  // The chunked transfers to and from the system, unbuffered.
  int32_t SystemWrite(plat::FileHandle h, const char* p, uint32_t n);
  uint32_t SystemRead(char* p, uint32_t n);
};
