// Failure injection shared by both backends: the counters behind plat::fault (allocations,
// file writes and changing store calls).
#include "platform/memory.h"
#include "platform/store.h"

namespace plat {
namespace fault {
namespace {
long allocCount = 0;
long allocFailAt = 0;
long writeCount = 0;
long writeFailAt = 0;
long storeWriteCount = 0;
long storeWriteFailAt = 0;
}  // namespace

void FailAllocationAt(long n) {
  allocCount = 0;
  allocFailAt = n;
}
long AllocationCount() { return allocCount; }
void FailWriteAt(long n) {
  writeCount = 0;
  writeFailAt = n;
}
long WriteCount() { return writeCount; }

bool NextAllocationFails() {
  ++allocCount;
  return allocFailAt > 0 && allocCount == allocFailAt;
}
void FailStoreWriteAt(long n) {
  storeWriteCount = 0;
  storeWriteFailAt = n;
}
long StoreWriteCount() { return storeWriteCount; }

bool NextStoreWriteFails() {
  ++storeWriteCount;
  return storeWriteFailAt > 0 && storeWriteCount == storeWriteFailAt;
}

bool NextWriteFails() {
  ++writeCount;
  return writeFailAt > 0 && writeCount == writeFailAt;
}
}  // namespace fault
}  // namespace plat
