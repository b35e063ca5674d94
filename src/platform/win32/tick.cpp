// Windows: GetTickCount.
#include <windows.h>

#include "platform/tick.h"

namespace plat {
uint32_t TickCount() { return GetTickCount(); }
}  // namespace plat
