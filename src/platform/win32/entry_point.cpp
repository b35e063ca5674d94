// Windows: the DLL entry point; the loader's attach and detach notifications drive
// ProcessAttach and ProcessDetach.
#include <windows.h>

#include "api/Frame.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      ProcessAttach(instance);
      break;
    case DLL_PROCESS_DETACH:
      ProcessDetach();
      break;
    default:
      break;
  }
  return TRUE;
}
