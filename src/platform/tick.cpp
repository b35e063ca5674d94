// The tick count both backends hand out, which a test can hold still.
#include "platform/tick.h"

namespace plat {
uint32_t TickCount() {
  uint32_t held = 0;
  return fault::HeldTickCount(&held) ? held : SystemTickCount();
}
}  // namespace plat
