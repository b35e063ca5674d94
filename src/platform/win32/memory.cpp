// Windows: movable global memory and the process heap.
#include "platform/memory.h"

#include <windows.h>

namespace plat {

// Blocks are movable global memory known by handle and need locking before use; heap memory is a
// plain pointer, and each kind goes back through its own free function. An allocation the fault
// hook fails returns null.
MemBlock BlockAlloc(uint32_t bytes) {
  if (fault::NextAllocationFails()) return nullptr;
  return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
}

char* BlockLock(MemBlock block) { return static_cast<char*>(GlobalLock(block)); }

void BlockUnlock(MemBlock block) { GlobalUnlock(block); }

// On null the old block is still valid and still the caller's to free.
MemBlock BlockRealloc(MemBlock block, uint32_t bytes, bool zeroFill) {
  if (fault::NextAllocationFails()) return nullptr;
  return GlobalReAlloc(block, bytes, GMEM_MOVEABLE | (zeroFill ? GMEM_ZEROINIT : 0));
}

void BlockFree(MemBlock block) {
  if (block) GlobalFree(block);
}

uint32_t BlockSize(MemBlock block) { return block ? static_cast<uint32_t>(GlobalSize(block)) : 0; }

void* HeapGet(size_t bytes) {
  if (fault::NextAllocationFails()) return nullptr;
  return ::HeapAlloc(GetProcessHeap(), 0, bytes ? bytes : 1);
}

void HeapPut(void* p) {
  if (p) ::HeapFree(GetProcessHeap(), 0, p);
}

}  // namespace plat
