// POSIX: the shared object's load and unload stand in for the DLL entry point's attach and
// detach notifications.
#include "api/Frame.h"

__attribute__((constructor)) static void PorterLoad() { ProcessAttach(plat::OwnModule()); }
__attribute__((destructor)) static void PorterUnload() { ProcessDetach(); }
