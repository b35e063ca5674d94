// A list of plain values (copied byte for byte, never constructed) on the library's heap, in one
// block doubled as it fills. Nothing throws: a growth that memory did not allow answers false and
// leaves what was there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The untyped block under PlainList, so that the growth is compiled once for every element type.
class PlainBlock {
 public:
  PlainBlock() = default;
  PlainBlock(const PlainBlock&) = delete;
  PlainBlock& operator=(const PlainBlock&) = delete;
  ~PlainBlock() { Release(); }

  // Appends n elements of `size` bytes from `from`; false, with nothing changed, when the list
  // would pass 2^31 bytes or memory did not allow the growth. Inline, since a kept list is
  // mostly appended to within the block it has.
  bool Add(const void* from, uint32_t n, size_t size) {
    if (n > capacity_ - count_ && !Grow(n, size)) return false;
    std::memcpy(static_cast<char*>(items_) + count_ * size, from, n * size);
    count_ += n;
    return true;
  }
  // Lets go of the block.
  void Release();
  // Empty again, keeping the block for the next values.
  void Empty() { count_ = 0; }
  uint32_t Count() const { return count_; }
  void* Data() const { return items_; }

 private:
  // Makes room for n more elements of `size` bytes.
  bool Grow(uint32_t n, size_t size);

  void* items_ = nullptr;
  uint32_t count_ = 0, capacity_ = 0;
};

template <typename T>
class PlainList {
 public:
  bool Add(const T* from, uint32_t n) { return block_.Add(from, n, sizeof(T)); }
  void Release() { block_.Release(); }
  void Empty() { block_.Empty(); }
  uint32_t Count() const { return block_.Count(); }
  const T& operator[](uint32_t i) const { return Data()[i]; }
  const T* Data() const { return static_cast<const T*>(block_.Data()); }

 private:
  PlainBlock block_;
};
