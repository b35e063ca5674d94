// The disk file over the platform's file handles.
#include "foundation/CDiskFile.h"

namespace {
// The system's transfer calls take at most this much at a time.
constexpr uint32_t kChunk = 0xFFFE;
}  // namespace

CDiskFile::CDiskFile(const CStr& name)
    : path(""),
      mainHandle(plat::kNoFile),
      createdHandle(plat::kNoFile),
      writeFailed(false),
      sizeAtOpen(0),
      position(0) {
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
  if (path.IsEmpty()) return 0;
  switch (mode) {
    case kDiskFileRead: {
      mainHandle = plat::FileOpen(path.Text(), plat::FileMode::Read);
      if (mainHandle == plat::kNoFile) return 0;
      // The size bounds how much a damaged count can claim.
      if (!plat::FileSize(mainHandle, &sizeAtOpen)) sizeAtOpen = 0;
      return 1;
    }
    case kDiskFileCreate:
      createdHandle = plat::FileOpen(path.Text(), plat::FileMode::Create);
      return createdHandle == plat::kNoFile ? 0 : 1;
    default:
      return 0;
  }
}

void CDiskFile::Close() {
  if (createdHandle != plat::kNoFile) plat::FileClose(createdHandle);
  if (mainHandle != plat::kNoFile) plat::FileClose(mainHandle);
  createdHandle = plat::kNoFile;
  mainHandle = plat::kNoFile;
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

int32_t CDiskFile::Read(void* buffer, uint32_t n) {
  if (mainHandle == plat::kNoFile) return -1;
  if (n == 0) return 0;
  if (!buffer) return -1;
  if (n > 0x7FFFFFFFu) n = 0x7FFFFFFFu;
  char* p = static_cast<char*>(buffer);
  uint32_t total = 0;
  while (total < n) {
    uint32_t chunk = n - total < kChunk ? n - total : kChunk;
    int32_t moved = plat::FileRead(mainHandle, p + total, chunk);
    if (moved <= 0) break;
    uint32_t got = static_cast<uint32_t>(moved) < chunk ? static_cast<uint32_t>(moved) : chunk;
    total += got;
    if (got < chunk) break;
  }
  position += total;
  return static_cast<int32_t>(total);
}

bool CDiskFile::Flush() {
  if (createdHandle == plat::kNoFile) return false;
  if (plat::FileFlush(createdHandle)) return true;
  writeFailed = true;
  return false;
}

uint32_t CDiskFile::BytesLeft() const {
  if (mainHandle == plat::kNoFile || position >= sizeAtOpen) return 0;
  uint64_t left = sizeAtOpen - position;
  return left > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(left);
}
