// Windows: GetTickCount.
#include "platform/tick.h"

#include <windows.h>

namespace plat {
uint32_t TickCount() { return GetTickCount(); }
}  // namespace plat
