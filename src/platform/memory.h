// Movable memory blocks and the heap, both of which answer null when memory runs out. Test
// builds can make the N-th allocation fail to reach the library's out-of-memory paths
// (platform/fault.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "platform/fault.h"

namespace plat {

// Opaque handle of a movable block; null means none.
using MemBlock = void*;

// A new zero-filled movable block of `bytes` bytes, or null.
MemBlock BlockAlloc(uint32_t bytes);
// The block's current address, kept valid until the matching BlockUnlock; null on failure.
char* BlockLock(MemBlock block);
void BlockUnlock(MemBlock block);
// Resizes an unlocked block, keeping its content up to the smaller size; bytes added are zeroed
// when `zeroFill` is set. Answers the (possibly new) handle, or null with the old block intact.
MemBlock BlockRealloc(MemBlock block, uint32_t bytes, bool zeroFill);
void BlockFree(MemBlock block);
uint32_t BlockSize(MemBlock block);

// Plain heap memory for the library's objects.
void* HeapGet(size_t bytes);
void HeapPut(void* p);

// Constructs a T on the library heap; null when memory runs out.
template <class T, class... Args>
T* New(Args&&... args) {
  void* p = HeapGet(sizeof(T));
  return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void Delete(T* p) {
  if (p) {
    p->~T();
    HeapPut(p);
  }
}

}  // namespace plat
