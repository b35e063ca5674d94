// Loads the companion language library by full path from the trusted places.
#include "settings/LanguageLibrary.h"

#include <cstring>

#include "platform/codepage.h"
#include "platform/files.h"

#if defined(_WIN32)
// Chooses the module that language resources come from. A bare name is searched for in a fixed
// list of directories, a name with a separator is used as given, and where nothing can be loaded
// the caller's own module is returned instead. FreeLanguageLibrary later tells the two outcomes
// apart by comparing handles.
const char kLanguageLibraryName[] = "PORTLANG.DLL";
#else
const char kLanguageLibraryName[] = "PORTLANG.so";
#endif

namespace {
bool HasSeparator(const char* name) {
  for (const char* p = name; *p; p = plat::NextChar(p)) {
    if (*p == '\\' || *p == '/') return true;
  }
  return false;
}
}  // namespace

int LanguageLibraryPlaces(plat::Module ownModule,
                          char places[kLanguageLibraryMaxPlaces][kLanguageLibraryPathSize]) {
  int n = 0;
#if defined(_WIN32)
  // The order is the search priority. A lookup that fails leaves n alone, so the next one reuses
  // the slot and the list has no gaps.
  if (plat::ExecutableDirectory(places[n], kLanguageLibraryPathSize)) ++n;
  if (plat::ModuleDirectory(ownModule, places[n], kLanguageLibraryPathSize)) ++n;
  if (plat::SystemDirectory(places[n], kLanguageLibraryPathSize)) ++n;
  if (plat::WindowsDirectory(places[n], kLanguageLibraryPathSize)) ++n;
#else
  if (plat::ModuleDirectory(ownModule, places[n], kLanguageLibraryPathSize)) ++n;
  if (plat::ExecutableDirectory(places[n], kLanguageLibraryPathSize)) ++n;
#endif
  return n;
}

// The first existing match wins. After false, path may still hold the last candidate tried.
bool FindLanguageLibrary(const char* name, plat::Module ownModule, char* path, int cap) {
  char places[kLanguageLibraryMaxPlaces][kLanguageLibraryPathSize];
  int n = LanguageLibraryPlaces(ownModule, places);
  size_t nameLen = std::strlen(name);
  for (int i = 0; i < n; ++i) {
    size_t dirLen = std::strlen(places[i]);
    bool needSep = dirLen > 0 && places[i][dirLen - 1] != '\\' && places[i][dirLen - 1] != '/';
    size_t total = dirLen + (needSep ? 1 : 0) + nameLen;
    // C:\App with PORTLANG.DLL makes 6 + 1 + 12 = 19 characters and needs a cap of 20. A place
    // that is too long is skipped, not cut short, and later ones are still tried.
    if (total + 1 > static_cast<size_t>(cap)) continue;
    std::memcpy(path, places[i], dirLen);
    if (needSep) path[dirLen] = plat::kPathSeparator;
    std::memcpy(path + dirLen + (needSep ? 1 : 0), name, nameLen + 1);
    if (plat::FileGetAttributes(path) != plat::kAttrInvalid) return true;
  }
  return false;
}

plat::Module LoadLanguageLibrary(const char* name, plat::Module ownModule, int32_t* version) {
  // Set before any return, so that each fallback to ownModule reports the default version.
  if (version) *version = kDefaultLanguageVersion;
  if (!name || !*name) return ownModule;
  char path[kLanguageLibraryPathSize];
  if (HasSeparator(name)) {
    size_t len = std::strlen(name);
    if (len + 1 > sizeof path) return ownModule;
    std::memcpy(path, name, len + 1);
    if (plat::FileGetAttributes(path) == plat::kAttrInvalid) return ownModule;
  } else if (!FindLanguageLibrary(name, ownModule, path, sizeof path)) {
    return ownModule;
  }
  plat::Module lib = plat::ModuleLoad(path);
  if (!lib) return ownModule;
  // GetDLLVersion takes no arguments, so either calling convention calls it alike.
  using VersionFn = int32_t (*)();
  // The export is optional: a library without it is still used and keeps the default version.
  if (void* fn = plat::ModuleSymbol(lib, "GetDLLVersion")) {
    int32_t v = reinterpret_cast<VersionFn>(fn)();
    if (version) *version = v;
  }
  return lib;
}

// Returns 1 if a library was released and 0 if the own module was in use. Pass the same ownModule
// as when loading, since that handle marks the fallback.
int FreeLanguageLibrary(plat::Module resourceModule, plat::Module ownModule) {
  if (resourceModule == ownModule) return 0;
  plat::ModuleFree(resourceModule);
  return 1;
}
