// Failure injection shared by both backends: the counters behind plat::fault.
#include "platform/memory.h"

namespace plat {
namespace fault {
namespace {
long allocCount = 0;
long allocFailAt = 0;
long writeCount = 0;
long writeFailAt = 0;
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
bool NextWriteFails() {
  ++writeCount;
  return writeFailAt > 0 && writeCount == writeFailAt;
}
}  // namespace fault
}  // namespace plat
