// The slot machinery that the pointer array and the string array share: a heap block of element
// pointers where an element keeps its slot until removed, holes that later adds fill, and a
// cursor that walks the occupied slots.
#pragma once

#include <cstdint>

// Not virtual and not typed: the arrays own the elements, choose the statuses and keep every
// call that their operation tables route through themselves. It holds the arrays' fields in
// their order. The owner empties it with Clear before it goes, since only the owner knows how its
// elements are deleted.
class SlotBlock {
 public:
  SlotBlock();
  SlotBlock(const SlotBlock&) = delete;
  SlotBlock& operator=(const SlotBlock&) = delete;

  uint32_t Capacity() const { return capacity; }
  uint32_t Used() const { return used; }
  uint32_t HighWater() const { return highWater; }
  bool HasBlock() const { return block != nullptr; }
  bool ValidIndex(int index) const { return index >= 0 && static_cast<uint32_t>(index) < capacity; }
  // True when there is nothing to grow: slots is not positive or fits already.
  bool Holds(int slots) const { return slots <= 0 || static_cast<uint32_t>(slots) <= capacity; }

  // The slot's element or null; i below capacity.
  void* At(uint32_t i) const { return block[i]; }
  // The slot's element, or null for a hole or an index outside the block.
  void* Get(int index) const { return ValidIndex(index) ? block[index] : nullptr; }
  // Writes the slot and nothing else; i below capacity.
  void Put(uint32_t i, void* element) { block[i] = element; }

  // From the cursor upwards, the first element below highWater; its index goes to *index (when
  // given) and the cursor past it. Null when none is left.
  void* Next(int* index);
  void Rewind() { cursor = 0; }

  // The lowest hole, or capacity when every slot is taken.
  uint32_t FreeSlot() const;
  // The capacity that whole growth steps reach to hold index (at or above capacity); 0 when it
  // would pass the int range.
  uint32_t SizeToHold(uint32_t index) const;
  // Stores element into the hole FreeSlot found.
  void Take(uint32_t slot, void* element);
  // Stores element at index (below capacity) and hands back the one it replaces; an empty slot
  // answers null and counts as used from now on.
  void* Exchange(uint32_t index, void* element);
  // Empties the slot and hands back what it held (null for a hole).
  void* Remove(uint32_t index);
  // Exchanges two slots, holes included; both below capacity.
  void Swap(uint32_t i, uint32_t j);
  void RaiseHighWater(uint32_t top) {
    if (highWater < top) highWater = top;
  }

  // A new zero-filled block of slots pointers holding the old ones (noMemory when it cannot be
  // had, nothing changed); 0 with nothing done when the block holds slots already.
  int Grow(int slots, int noMemory);
  // The first block, of slots pointers, for a slot block that has none; noMemory when slots is
  // not positive or the block cannot be had.
  int Allocate(int slots, int noMemory);
  // Hands every slot to destroy (empty ones as null), frees the block and starts over.
  void Clear(void (*destroy)(void*));

 private:
  void LowerFreeHint(uint32_t index) {
    if (index < freeHint) freeHint = index;
  }

  uint32_t capacity;
  uint32_t used;
  uint32_t highWater;
  void** block;
  uint32_t cursor;
  uint32_t growStep;
  // Every slot below freeHint is occupied, so that the search for the lowest hole starts there
  // rather than at slot 0.
  uint32_t freeHint;
};
