// The disk file over the platform's file handles.
#include "foundation/CDiskFile.h"

#include <cstring>

#include "platform/fault.h"
#include "platform/memory.h"

namespace {
// The system's transfer calls take at most this much at a time.
constexpr uint32_t kChunk = 0xFFFE;
// A file up to this size is read whole at Open; a larger one this much at a time, so that a
// reader that stops early (a damaged count) costs no more than what it reads.
constexpr uint32_t kReadBufferLimit = 16u * kChunk;
// What is written is kept up to this much before it goes to the system.
constexpr uint32_t kWriteBufferLimit = 64u * kChunk;
}  // namespace

CDiskFile::CDiskFile(const CStr& name)
    : path(""),
      mainHandle(plat::kNoFile),
      createdHandle(plat::kNoFile),
      writeFailed(false),
      sizeAtOpen(0),
      position(0),
      buffer(nullptr),
      bufferCap(0),
      bufferLen(0),
      bufferPos(0),
      readPastOpen(false) {
  path.Assign(name);
}

CDiskFile::~CDiskFile() { Close(); }

void CDiskFile::SetName(const CStr& name) {
  Close();
  if (&name == &path) return;
  // Emptied first, so that a copy that cannot be made leaves no name rather than the old one.
  path.Clear();
  if (path.Assign(name) != 0) path.Clear();
}

int CDiskFile::Open(const CStr& name, int mode) {
  SetName(name);
  return Open(mode);
}

int CDiskFile::Open(int mode) {
  Close();
  writeFailed = false;
  sizeAtOpen = 0;
  position = 0;
  readPastOpen = false;
  if (path.IsEmpty()) return 0;
  switch (mode) {
    case kDiskFileRead: {
      mainHandle = plat::FileOpen(path.Text(), plat::FileMode::Read);
      if (mainHandle == plat::kNoFile) return 0;
      // The size bounds how much a damaged count can claim.
      if (!plat::FileSize(mainHandle, &sizeAtOpen)) sizeAtOpen = 0;
      FillReadBuffer();
      return 1;
    }
    case kDiskFileCreate:
      createdHandle = plat::FileOpen(path.Text(), plat::FileMode::Create);
      return createdHandle == plat::kNoFile ? 0 : 1;
    default:
      return 0;
  }
}

void CDiskFile::FillReadBuffer() {
  if (sizeAtOpen == 0) return;
  uint32_t want =
      sizeAtOpen < kReadBufferLimit ? static_cast<uint32_t>(sizeAtOpen) : kReadBufferLimit;
  // Without the memory the file is read straight from the system, as it would be anyway.
  buffer = static_cast<char*>(plat::HeapGet(want));
  if (!buffer) return;
  bufferCap = want;
  // What the system does not deliver now (a failure, or a file that shrank) is asked for again
  // once the buffer is used up, as an unbuffered read would.
  bufferLen = SystemRead(buffer, want);
}

uint32_t CDiskFile::ReadBuffered(char* p, uint32_t n) {
  uint32_t total = 0;
  while (total < n) {
    if (bufferPos == bufferLen) {
      // Past the buffer the handle stands just after its bytes: a large request goes straight
      // on from there, a small one refills the buffer.
      if (!buffer || n - total >= bufferCap) {
        uint32_t got = SystemRead(p + total, n - total);
        if (got > 0) readPastOpen = true;
        return total + got;
      }
      bufferPos = 0;
      bufferLen = SystemRead(buffer, bufferCap);
      if (bufferLen == 0) return total;
      readPastOpen = true;
    }
    uint32_t take = bufferLen - bufferPos < n - total ? bufferLen - bufferPos : n - total;
    std::memcpy(p + total, buffer + bufferPos, take);
    bufferPos += take;
    total += take;
  }
  return total;
}

void CDiskFile::FreeBuffer() {
  plat::HeapPut(buffer);
  buffer = nullptr;
  bufferCap = bufferLen = bufferPos = 0;
}

void CDiskFile::Close() {
  if (createdHandle != plat::kNoFile) Drain();
  FreeBuffer();
  if (createdHandle != plat::kNoFile) plat::FileClose(createdHandle);
  if (mainHandle != plat::kNoFile) plat::FileClose(mainHandle);
  createdHandle = plat::kNoFile;
  mainHandle = plat::kNoFile;
}

int32_t CDiskFile::SystemWrite(plat::FileHandle h, const char* p, uint32_t n) {
  uint32_t total = 0;
  while (total < n) {
    uint32_t chunk = n - total < kChunk ? n - total : kChunk;
    int32_t moved = plat::FileWrite(h, p + total, chunk);
    // A chunk that moves nothing would never end the loop; it ends it as a failure does.
    if (moved <= 0) break;
    total += static_cast<uint32_t>(moved) < chunk ? static_cast<uint32_t>(moved) : chunk;
  }
  if (total < n) writeFailed = true;
  return static_cast<int32_t>(total);
}

bool CDiskFile::Drain() {
  if (bufferLen == 0) return true;
  uint32_t len = bufferLen;
  bufferLen = 0;
  return static_cast<uint32_t>(SystemWrite(createdHandle, buffer, len)) == len;
}

bool CDiskFile::ReserveWriteBuffer(uint32_t more) {
  if (more > kWriteBufferLimit - bufferLen) return false;
  uint32_t need = bufferLen + more;
  if (need <= bufferCap) return true;
  uint32_t cap = bufferCap ? bufferCap : kChunk;
  while (cap < need) cap = cap > kWriteBufferLimit / 2 ? kWriteBufferLimit : cap * 2;
  char* grown = static_cast<char*>(plat::HeapGet(cap));
  if (!grown) return false;
  if (bufferLen) std::memcpy(grown, buffer, bufferLen);
  plat::HeapPut(buffer);
  buffer = grown;
  bufferCap = cap;
  return true;
}

int32_t CDiskFile::Write(const void* data, uint32_t n) {
  plat::FileHandle h = createdHandle != plat::kNoFile ? createdHandle : mainHandle;
  if (h == plat::kNoFile) return -1;
  if (n == 0) return 0;
  if (!data) {
    writeFailed = true;
    return -1;
  }
  if (n > 0x7FFFFFFFu) n = 0x7FFFFFFFu;
  const char* p = static_cast<const char*>(data);
  // Only a created file is buffered; a write to a file opened for reading goes (and fails) as
  // the system has it.
  if (h != createdHandle) return SystemWrite(h, p, n);
  // Test builds can fail each buffered write as they fail each system write, so that every
  // point where a caller meets a failed write stays reachable (a no-op in the shipped library).
  if (plat::fault::NextWriteFails()) {
    writeFailed = true;
    return 0;
  }
  if (ReserveWriteBuffer(n)) return PutInBuffer(p, n);
  // No room (or no memory): what is buffered goes first, so the file keeps the order written.
  // Bytes after a failed send would leave a gap in the file, so none are written.
  if (!Drain()) return 0;
  if (n <= kWriteBufferLimit && ReserveWriteBuffer(n)) {
    std::memcpy(buffer, p, n);
    bufferLen = n;
    return static_cast<int32_t>(n);
  }
  return SystemWrite(h, p, n);
}

uint32_t CDiskFile::SystemRead(char* p, uint32_t n) {
  uint32_t total = 0;
  while (total < n) {
    uint32_t chunk = n - total < kChunk ? n - total : kChunk;
    int32_t moved = plat::FileRead(mainHandle, p + total, chunk);
    if (moved <= 0) break;
    uint32_t got = static_cast<uint32_t>(moved) < chunk ? static_cast<uint32_t>(moved) : chunk;
    total += got;
    if (got < chunk) break;
  }
  return total;
}

int32_t CDiskFile::Read(void* out, uint32_t n) {
  if (mainHandle == plat::kNoFile) return -1;
  if (n == 0) return 0;
  if (!out) return -1;
  // Nearly every read of a record is a field of a few bytes that the buffer holds already.
  if (n <= bufferLen - bufferPos) {
    std::memcpy(out, buffer + bufferPos, n);
    bufferPos += n;
    position += n;
    return static_cast<int32_t>(n);
  }
  if (n > 0x7FFFFFFFu) n = 0x7FFFFFFFu;
  char* p = static_cast<char*>(out);
  uint32_t total = ReadBuffered(p, n);
  position += total;
  return static_cast<int32_t>(total);
}

bool CDiskFile::Flush() {
  if (createdHandle == plat::kNoFile) return false;
  if (Drain() && plat::FileFlush(createdHandle)) return true;
  writeFailed = true;
  return false;
}

char* CDiskFile::TakeWholeFile(uint32_t* size) {
  if (mainHandle == plat::kNoFile || !buffer || readPastOpen || bufferLen != sizeAtOpen) {
    return nullptr;
  }
  char* whole = buffer;
  *size = bufferLen;
  // The handle stays open, and any read from here on goes to the system past the file's end.
  buffer = nullptr;
  bufferCap = bufferLen = bufferPos = 0;
  readPastOpen = true;
  return whole;
}

uint32_t CDiskFile::BytesLeft() const {
  if (mainHandle == plat::kNoFile || position >= sizeAtOpen) return 0;
  uint64_t left = sizeAtOpen - position;
  return left > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(left);
}
