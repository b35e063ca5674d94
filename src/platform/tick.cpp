// The tick count both backends hand out, which a test can hold still.
#include "platform/tick.h"

namespace plat {
namespace {
bool frozen = false;
uint32_t frozenValue = 0;
}  // namespace

uint32_t TickCount() { return frozen ? frozenValue : SystemTickCount(); }

namespace fault {
void FreezeTickCount(uint32_t value) {
  frozen = true;
  frozenValue = value;
}
void ThawTickCount() { frozen = false; }
}  // namespace fault
}  // namespace plat
