// POSIX: movable blocks are heap records that hold their size; the heap is malloc.
#include "platform/memory.h"

#include <cstdlib>
#include <cstring>

namespace plat {
namespace {
// The handle callers hold points to this record, not to the bytes, so data can move while the
// handle stays the same.
struct BlockRecord {
  uint32_t size;
  int locks;
  char* data;
};
}  // namespace

MemBlock BlockAlloc(uint32_t bytes) {
  if (fault::NextAllocationFails()) return nullptr;
  auto* b = static_cast<BlockRecord*>(std::malloc(sizeof(BlockRecord)));
  if (!b) return nullptr;
  // A zero-byte request still gets one byte, so null means failure, while size records 0.
  b->data = static_cast<char*>(std::calloc(bytes ? bytes : 1, 1));
  if (!b->data) {
    std::free(b);
    return nullptr;
  }
  b->size = bytes;
  b->locks = 0;
  return b;
}

char* BlockLock(MemBlock block) {
  auto* b = static_cast<BlockRecord*>(block);
  if (!b) return nullptr;
  ++b->locks;
  return b->data;
}

void BlockUnlock(MemBlock block) {
  auto* b = static_cast<BlockRecord*>(block);
  if (b && b->locks > 0) --b->locks;
}

// On failure this returns null and leaves the old block intact, still the caller's to free.
MemBlock BlockRealloc(MemBlock block, uint32_t bytes, bool zeroFill) {
  auto* b = static_cast<BlockRecord*>(block);
  if (!b || fault::NextAllocationFails()) return nullptr;
  // The bytes may move here, so pointers from an earlier BlockLock must be fetched again.
  char* data = static_cast<char*>(std::realloc(b->data, bytes ? bytes : 1));
  if (!data) return nullptr;
  // Needs the old size: growing from 8 to 20 clears 12 bytes at offset 8.
  if (zeroFill && bytes > b->size) std::memset(data + b->size, 0, bytes - b->size);
  b->data = data;
  b->size = bytes;
  return b;
}

void BlockFree(MemBlock block) {
  auto* b = static_cast<BlockRecord*>(block);
  if (!b) return;
  std::free(b->data);
  std::free(b);
}

uint32_t BlockSize(MemBlock block) {
  auto* b = static_cast<BlockRecord*>(block);
  return b ? b->size : 0;
}

// Unlike BlockAlloc, the bytes are not zeroed.
void* HeapGet(size_t bytes) {
  if (fault::NextAllocationFails()) return nullptr;
  return std::malloc(bytes ? bytes : 1);
}

void HeapPut(void* p) { std::free(p); }

}  // namespace plat
