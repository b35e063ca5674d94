// The slot block under the owning arrays.
#include "foundation/SlotBlock.h"

#include <cstring>

#include "platform/memory.h"

namespace {
constexpr uint32_t kGrowStep = 200;
constexpr uint32_t kMaxSlots = 0x7FFFFFFFu;

// A zero-filled block of `slots` pointers, or null.
void** NewBlock(uint32_t slots) {
  if (slots == 0 || static_cast<size_t>(slots) > SIZE_MAX / sizeof(void*)) return nullptr;
  size_t bytes = static_cast<size_t>(slots) * sizeof(void*);
  auto* block = static_cast<void**>(plat::HeapGet(bytes));
  if (block) std::memset(block, 0, bytes);
  return block;
}
}  // namespace

SlotBlock::SlotBlock()
    : capacity(0),
      used(0),
      highWater(0),
      block(nullptr),
      cursor(0),
      growStep(kGrowStep),
      freeHint(0) {}

void* SlotBlock::Next(int* index) {
  for (uint32_t i = cursor; i < highWater; ++i) {
    if (block[i]) {
      cursor = i + 1;
      if (index) *index = static_cast<int>(i);
      return block[i];
    }
  }
  cursor = highWater;
  return nullptr;
}

uint32_t SlotBlock::FreeSlot() const {
  uint32_t slot = freeHint;
  while (slot < capacity && block[slot]) ++slot;
  return slot;
}

uint32_t SlotBlock::SizeToHold(uint32_t index) const {
  // Growing step by step until the index fits ends at this size; one allocation does it.
  uint32_t steps = (index - capacity) / growStep + 1;
  if (steps > (kMaxSlots - capacity) / growStep) return 0;
  return capacity + steps * growStep;
}

void SlotBlock::Take(uint32_t slot, void* element) {
  block[slot] = element;
  freeHint = slot + 1;
  RaiseHighWater(slot + 1);
  ++used;
}

void* SlotBlock::Exchange(uint32_t index, void* element) {
  void* old = block[index];
  block[index] = element;
  if (!old) ++used;
  // Raised here too, so that no element ever lies beyond the reach of iteration.
  RaiseHighWater(index + 1);
  return old;
}

void* SlotBlock::Remove(uint32_t index) {
  void* element = block[index];
  if (element) {
    block[index] = nullptr;
    --used;
    LowerFreeHint(index);
  }
  return element;
}

void SlotBlock::Swap(uint32_t i, uint32_t j) {
  void* t = block[i];
  block[i] = block[j];
  block[j] = t;
  LowerFreeHint(i);
  LowerFreeHint(j);
  uint32_t top = i > j ? i : j;
  if (block[top]) RaiseHighWater(top + 1);
}

int SlotBlock::Grow(int slots, int noMemory) {
  if (Holds(slots)) return 0;
  void** fresh = NewBlock(static_cast<uint32_t>(slots));
  if (!fresh) return noMemory;
  if (block) {
    std::memcpy(fresh, block, capacity * sizeof(void*));
    plat::HeapPut(block);
  }
  block = fresh;
  capacity = static_cast<uint32_t>(slots);
  return 0;
}

int SlotBlock::Allocate(int slots, int noMemory) {
  void** fresh = slots > 0 ? NewBlock(static_cast<uint32_t>(slots)) : nullptr;
  if (!fresh) return noMemory;
  block = fresh;
  capacity = static_cast<uint32_t>(slots);
  return 0;
}

void SlotBlock::Clear(void (*destroy)(void*)) {
  if (block) {
    // The whole block, not only up to highWater, so that nothing is ever left behind.
    for (uint32_t i = 0; i < capacity; ++i) {
      void* element = block[i];
      block[i] = nullptr;
      destroy(element);
    }
    plat::HeapPut(block);
  }
  block = nullptr;
  capacity = 0;
  used = 0;
  highWater = 0;
  cursor = 0;
  growStep = kGrowStep;
  freeHint = 0;
}
