// Windows: GetTickCount.
#include "platform/tick.h"

#include <windows.h>

namespace plat {
uint32_t SystemTickCount() { return GetTickCount(); }
}  // namespace plat
