// The boundary of the platform's calls that use the standard library's containers: those report
// memory running out by throwing, and no exception may reach the library above this layer,
// which is built without them. Such a call runs its body through Guarded, which answers the
// call's own failure instead; the files holding such calls are built with exceptions.
#pragma once

#include "platform/fault.h"

namespace plat {

namespace guarded {
inline unsigned long shortfalls = 0;
}

// How many guarded calls have run out of memory so far. A call's failure does not tell memory
// from what it answers otherwise (a read that fails may also be a value of another kind, which
// counts as none), so a caller that must tell them apart compares the count before and after.
inline unsigned long MemoryShortfalls() { return guarded::shortfalls; }

// The guarded calls themselves live in the files built with exceptions; the rest of the library
// only asks MemoryShortfalls.
#if defined(__cpp_exceptions)

// Runs `body` and answers what it answers, or `failed` when it threw.
template <typename Result, typename Body>
Result Guarded(Result failed, Body&& body) noexcept {
  [[maybe_unused]] fault::GuardedCall call;
  try {
    return body();
  } catch (...) {
    ++guarded::shortfalls;
    return failed;
  }
}

// The same for a call that answers nothing: one that ran out of memory just stops.
template <typename Body>
void Guarded(Body&& body) noexcept {
  [[maybe_unused]] fault::GuardedCall call;
  try {
    body();
  } catch (...) {
    ++guarded::shortfalls;
  }
}

#endif

}  // namespace plat
