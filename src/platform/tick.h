// Milliseconds since an arbitrary start, wrapping at 2^32 as the system's tick count does.
#pragma once

#include <cstdint>

namespace plat {
uint32_t TickCount();
}
