// Attach and detach: the order matters, because the core already loads string resources while
// it is being made, so the language library comes first and goes last.
#include "api/Frame.h"

#include "api/CInstallCore.h"
#include "platform/codepage.h"
#include "platform/memory.h"
#include "platform/store.h"
#include "settings/LanguageLibrary.h"

namespace {
int32_t attachCount = 0;
plat::Module moduleHandle = nullptr;
CInstallCore* theCore = nullptr;
}  // namespace

int32_t AttachCount() { return attachCount; }
plat::Module ModuleHandle() { return moduleHandle; }
CInstallCore* TheCore() { return theCore; }

int ProcessAttach(plat::Module instance) {
  if (attachCount == 0) {
    moduleHandle = instance;
    plat::SetOwnModule(instance);
    // A new attachment may be pointed at another settings store.
    plat::StoreReset();
    int32_t version = 0;
    plat::SetResourceModule(LoadLanguageLibrary(kLanguageLibraryName, moduleHandle, &version));
    // The core's construction reads the store and users.dat; an exception from where memory
    // ran out with nothing to catch it leaves no core, as memory refused for the core does.
    try {
      theCore = plat::New<CInstallCore>();
    } catch (...) {
      theCore = nullptr;
    }
    // The conduit list is built once for as long as the library stays loaded: one that memory
    // did not allow whole would send files to the wrong directories all that time, so it counts
    // as no core, and every export answers kStatusNoUsers.
    if (theCore && !theCore->Config().ConduitsWhole()) {
      plat::Delete(theCore);
      theCore = nullptr;
    }
  }
  ++attachCount;
  return 1;
}

int ProcessDetach() {
  // The loader balances attachments; a stray detach must not drive the count below zero.
  if (attachCount <= 0) return 1;
  --attachCount;
  if (attachCount == 0) {
    plat::Delete(theCore);
    theCore = nullptr;
    FreeLanguageLibrary(plat::ResourceModule(), moduleHandle);
    plat::SetResourceModule(moduleHandle);
    // The store's connection and the code page's converters belong to this attachment; an
    // unloaded library must not keep them.
    plat::StoreReset();
    plat::ResetCodePage();
  }
  return 1;
}
