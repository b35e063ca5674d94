// Failure injection for the test programs: the N-th allocation, file write or changing store call
// can be made to fail, and the tick count held still. Only objects built with PORTER_TEST_HOOKS
// (the ones the test programs link) carry it; in the shipped library every hook is a constant
// "no failure" that the compiler removes, so no call site needs to know which build it is in.
#pragma once

#include <cstdint>

namespace plat {
namespace fault {

#if defined(PORTER_TEST_HOOKS)

// Makes the n-th allocation from now on fail (block or heap; 0 or less turns failing off) and
// counts allocations, so that a test can walk every failure point of an operation. The counts
// stop at their largest value rather than overflow.
void FailAllocationAt(long n);
long AllocationCount();
// The same for file writes: the n-th write from now fails.
void FailWriteAt(long n);
long WriteCount();
// The same for the changing store calls (create key, set value, delete value or key), which
// then answer Failed without changing anything. It reaches the paths that undo a half-done
// write, which neither store can be made to take otherwise.
void FailStoreWriteAt(long n);
long StoreWriteCount();
// Makes TickCount answer `value` until ThawTickCount, so that what is drawn from it can be
// foreseen by a test.
void FreezeTickCount(uint32_t value);
void ThawTickCount();
// Makes every change watch unavailable, as on a file system that reports no changes, so that a
// test shows what is answered when nothing kept may serve. The environment variable
// PORTER_TEST_NO_WATCHES, set to anything, does the same for a whole test program.
void RefuseWatches(bool on);

// While the platform runs a guarded call (platform/guard.h) the standard library's allocations
// (operator new) are allocations as well: counted and failed with the others, so that a walk of
// the failure points reaches what such a call answers when memory runs out. Elsewhere, in the
// test programs themselves for one, they are left alone.
struct GuardedCall {
  GuardedCall();
  ~GuardedCall();
  GuardedCall(const GuardedCall&) = delete;
  GuardedCall& operator=(const GuardedCall&) = delete;
};

// Asked by the allocators, writers and changing store calls of each backend, and by TickCount.
bool NextAllocationFails();
bool NextWriteFails();
bool NextStoreWriteFails();
// True, with the value held, while the tick count is frozen.
bool HeldTickCount(uint32_t* value);
bool WatchesRefused();

#else

struct GuardedCall {};

// Inlined even where nothing else is, so that no build of the shipped library keeps a trace.
[[gnu::always_inline]] constexpr bool NextAllocationFails() { return false; }
[[gnu::always_inline]] constexpr bool NextWriteFails() { return false; }
[[gnu::always_inline]] constexpr bool NextStoreWriteFails() { return false; }
[[gnu::always_inline]] constexpr bool HeldTickCount(uint32_t*) { return false; }
[[gnu::always_inline]] constexpr bool WatchesRefused() { return false; }

#endif

}  // namespace fault
}  // namespace plat
