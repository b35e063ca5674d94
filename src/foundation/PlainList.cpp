// The growth of the plain lists.
#include "foundation/PlainList.h"

#include <algorithm>
#include <cstring>

#include "platform/memory.h"

bool PlainBlock::Grow(uint32_t n, size_t size) {
  uint64_t want = std::max<uint64_t>(uint64_t{capacity_} * 2, uint64_t{count_} + n);
  if (want < 16) want = 16;
  if (want > 0x7FFFFFFFu / size) return false;
  void* grown = plat::HeapGet(static_cast<size_t>(want) * size);
  if (!grown) return false;
  if (count_ > 0) std::memcpy(grown, items_, count_ * size);
  if (items_) plat::HeapPut(items_);
  items_ = grown;
  capacity_ = static_cast<uint32_t>(want);
  return true;
}

void PlainBlock::Release() {
  if (items_) plat::HeapPut(items_);
  items_ = nullptr;
  count_ = capacity_ = 0;
}
