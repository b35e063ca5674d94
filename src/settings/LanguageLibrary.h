// The companion language library that may override the library's string resources.
#pragma once

#include <cstdint>

#include "platform/module.h"

// The companion's file name where the library looks for it.
extern const char kLanguageLibraryName[];

// The version reported for a companion that does not export GetDLLVersion.
constexpr int32_t kDefaultLanguageVersion = 16;

// Loads the companion library and answers its module, or `ownModule` when there is none or it
// cannot be loaded; stores its version (16 by default) through `version` when not null. A bare
// `name` is looked for by full path in the trusted places only (FindLanguageLibrary); a name
// with a directory is taken as it stands.
plat::Module LoadLanguageLibrary(const char* name, plat::Module ownModule, int32_t* version);
// Frees `resourceModule` unless it is the library itself; 1 when a library was freed, else 0.
int FreeLanguageLibrary(plat::Module resourceModule, plat::Module ownModule);

// The places a bare name is looked for, in order: on Windows the executable's directory, the
// library's own directory, the system directory and the Windows directory; on Linux the
// library's own directory, then the executable's. Never the current directory or PATH, where a
// planted file would run inside every program of the suite. Answers how many were filled.
constexpr int kLanguageLibraryMaxPlaces = 4;
constexpr int kLanguageLibraryPathSize = 261;
int LanguageLibraryPlaces(plat::Module ownModule,
                          char places[kLanguageLibraryMaxPlaces][kLanguageLibraryPathSize]);
// The full path of `name` in the first place that holds it; false when none does.
bool FindLanguageLibrary(const char* name, plat::Module ownModule, char* path, int cap);
