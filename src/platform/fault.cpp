// Failure injection shared by both backends: the counters behind plat::fault, and the test
// programs' operator new that fails with them. Compiled into the test programs' objects only;
// the shipped library has the constant hooks of fault.h instead, and the system's operator new.
#include "platform/fault.h"

#include <climits>
#include <cstdlib>

#if defined(PORTER_TEST_HOOKS)

#include <new>

#include "platform/plain_new.h"

namespace plat {
namespace fault {
namespace {

// Counts every call of one kind and says whether this one is the call chosen to fail. The count
// stops at its largest value: a long-lived test host must never see it wrap.
struct Counter {
  long count = 0;
  long failAt = 0;

  void Arm(long n) {
    count = 0;
    failAt = n;
  }
  bool Next() {
    if (count < LONG_MAX) ++count;
    return failAt > 0 && count == failAt;
  }
};

Counter allocations;
int guardedCalls = 0;  // guarded calls under way, nested ones counted
Counter writes;
Counter storeWrites;
bool tickFrozen = false;
uint32_t tickHeld = 0;

}  // namespace

void FailAllocationAt(long n) { allocations.Arm(n); }
long AllocationCount() { return allocations.count; }
bool NextAllocationFails() { return allocations.Next(); }

GuardedCall::GuardedCall() { ++guardedCalls; }
GuardedCall::~GuardedCall() { --guardedCalls; }

void FailWriteAt(long n) { writes.Arm(n); }
long WriteCount() { return writes.count; }
bool NextWriteFails() { return writes.Next(); }

void FailStoreWriteAt(long n) { storeWrites.Arm(n); }
long StoreWriteCount() { return storeWrites.count; }
bool NextStoreWriteFails() { return storeWrites.Next(); }

void FreezeTickCount(uint32_t value) {
  tickFrozen = true;
  tickHeld = value;
}
void ThawTickCount() { tickFrozen = false; }
bool HeldTickCount(uint32_t* value) {
  if (tickFrozen) *value = tickHeld;
  return tickFrozen;
}

static bool watchesRefused = false;
void RefuseWatches(bool on) { watchesRefused = on; }
bool WatchesRefused() {
  static const bool refusedForTheProgram = std::getenv("PORTER_TEST_NO_WATCHES") != nullptr;
  return watchesRefused || refusedForTheProgram;
}

}  // namespace fault
}  // namespace plat

// Replaces the program's operator new, and with it every allocation of the standard library's
// containers, so that the platform's guarded calls meet the failures the tests arm.
void* operator new(std::size_t size) {
  if (plat::fault::guardedCalls > 0 && plat::fault::NextAllocationFails()) {
    throw std::bad_alloc();
  }
  return plat::PlainNew(size);
}

#endif
