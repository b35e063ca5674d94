// Milliseconds since an arbitrary start, wrapping at 2^32 as the system's tick count does.
#pragma once

#include <cstdint>

namespace plat {
uint32_t TickCount();

// The backend's own count, behind TickCount.
uint32_t SystemTickCount();

namespace fault {
// Makes TickCount answer `value` until ThawTickCount, so that what is drawn from it can be
// foreseen by a test.
void FreezeTickCount(uint32_t value);
void ThawTickCount();
}  // namespace fault
}  // namespace plat
