// Movable memory blocks and the heap, both of which answer null when memory runs out. Test
// builds can make the N-th allocation fail to reach the library's out-of-memory paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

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

namespace fault {
// Makes the n-th allocation from now on fail (block or heap; 0 turns failing off) and counts
// allocations, so that a test can walk every failure point of an operation.
void FailAllocationAt(long n);
long AllocationCount();
// The same for file writes: the n-th write from now fails.
void FailWriteAt(long n);
long WriteCount();
// Called by the allocators and writers of each backend.
bool NextAllocationFails();
bool NextWriteFails();
}  // namespace fault

}  // namespace plat
