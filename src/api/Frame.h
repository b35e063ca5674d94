// The library's start and end in a process: attachments counted, the resource module chosen and
// the single core object made at the first, both undone at the last.
#pragma once

#include <cstdint>

#include "platform/module.h"

class CInstallCore;

// Process attach and detach; both report success (1). On Windows the DLL entry point calls
// them, on Linux the shared object's load and unload do; tests call them directly.
int ProcessAttach(plat::Module instance);
int ProcessDetach();

int32_t AttachCount();
plat::Module ModuleHandle();
// The core, or null before the first attachment or when it could not be made.
CInstallCore* TheCore();
