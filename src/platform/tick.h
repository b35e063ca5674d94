// Milliseconds since an arbitrary start, wrapping at 2^32 as the system's tick count does. Test
// builds can hold it still (plat::fault::FreezeTickCount).
#pragma once

#include <cstdint>

#include "platform/fault.h"

namespace plat {
uint32_t TickCount();

// The backend's own count, behind TickCount.
uint32_t SystemTickCount();
}  // namespace plat
