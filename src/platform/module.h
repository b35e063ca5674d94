// Loadable modules and their string resources.
#pragma once

namespace plat {

// Opaque module handle; null means none.
using Module = void*;

// This library's own module: the instance handle the entry point received on Windows, a
// handle standing for the built-in string table on Linux.
Module OwnModule();
void SetOwnModule(Module m);

// Loads a library by its full path; null on failure.
Module ModuleLoad(const char* path);
void* ModuleSymbol(Module m, const char* name);
// An export by its ordinal (Windows); null on POSIX, whose libraries have none.
void* ModuleSymbolByOrdinal(Module m, unsigned ordinal);
void ModuleFree(Module m);

// The module every string resource is loaded from: the companion language library when the
// library start loaded one, else the library itself; null before the first attachment. The
// start sets it before anything loads a text, and the end puts the own module back.
Module ResourceModule();
void SetResourceModule(Module m);

// LoadStringA: copies at most cap - 1 bytes of the text in the current code page, terminates
// and answers the bytes copied; 0 (and an empty buffer) when there is no such string.
int ModuleLoadString(Module m, unsigned id, char* buffer, int cap);

// Directories searched for a companion library, without a trailing separator; false when the
// system cannot tell.
bool ExecutableDirectory(char* buffer, int cap);
bool ModuleDirectory(Module m, char* buffer, int cap);
// Windows' system and Windows directories; false on POSIX, which has neither.
bool SystemDirectory(char* buffer, int cap);
bool WindowsDirectory(char* buffer, int cap);

}  // namespace plat
