// Windows: LoadLibraryA, GetProcAddress, FreeLibrary and LoadStringA.
#include "platform/module.h"

#include <windows.h>

#include <cstring>

namespace plat {
namespace {
// Wraps module loading and symbol lookup, and finds the directories of modules and of the system.
// Two handles are kept for the whole process: the own module, which falls back to the running
// program's until it is set, and the resource module, which stays null until it is set.
Module ownModule = nullptr;
Module resourceModule = nullptr;

// The result has no trailing separator: C:\App\x.exe gives C:\App and needs a cap of 7, and
// C:\x.exe gives just C:, so a caller joining a name must add one.
bool StripFileName(char* path, DWORD n, char* buffer, int cap) {
  if (n == 0) return false;
  // The last backslash that is not the trail byte of a double-byte character.
  char* last = nullptr;
  for (char* p = path; *p; p = CharNextA(p)) {
    if (*p == '\\' || *p == '/') last = p;
  }
  if (!last) return false;
  int len = static_cast<int>(last - path);
  if (len + 1 > cap) return false;
  std::memcpy(buffer, path, static_cast<size_t>(len));
  buffer[len] = '\0';
  return true;
}
}  // namespace

// Test programs link the library statically and carry its string table themselves.
Module OwnModule() { return ownModule ? ownModule : GetModuleHandleA(nullptr); }
void SetOwnModule(Module m) { ownModule = m; }

Module ModuleLoad(const char* path) {
  if (!path || !*path) return nullptr;
  return LoadLibraryA(path);
}

void* ModuleSymbol(Module m, const char* name) {
  if (!m || !name) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m), name));
}

void* ModuleSymbolByOrdinal(Module m, unsigned ordinal) {
  // An ordinal travels in the low word of the name pointer. Without this check the cast would turn
  // 0x10001 into ordinal 1.
  if (!m || ordinal == 0 || ordinal > 0xFFFF) return nullptr;
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(m), MAKEINTRESOURCEA(static_cast<WORD>(ordinal))));
}

void ModuleFree(Module m) {
  // Comparing with OwnModule() also covers the fallback, so the program's own handle is not
  // released.
  if (m && m != OwnModule()) FreeLibrary(static_cast<HMODULE>(m));
}

Module ResourceModule() { return resourceModule; }
void SetResourceModule(Module m) { resourceModule = m; }

int ModuleLoadString(Module m, unsigned id, char* buffer, int cap) {
  if (!buffer || cap <= 0) return 0;
  int n = LoadStringA(static_cast<HINSTANCE>(m), id, buffer, cap);
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  return n;
}

bool ExecutableDirectory(char* buffer, int cap) {
  char path[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A result of MAX_PATH means the path was cut off. A failed call gives 0, which StripFileName
  // turns away.
  if (n >= MAX_PATH) return false;
  path[n] = '\0';
  return StripFileName(path, n, buffer, cap);
}

bool ModuleDirectory(Module m, char* buffer, int cap) {
  char path[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(static_cast<HMODULE>(m), path, MAX_PATH);
  if (n >= MAX_PATH) return false;
  path[n] = '\0';
  return StripFileName(path, n, buffer, cap);
}

bool SystemDirectory(char* buffer, int cap) {
  UINT n = GetSystemDirectoryA(buffer, static_cast<UINT>(cap));
  // When the buffer is too small the call returns the size needed, terminator included.
  // C:\Windows\System32 has 19 characters: cap 20 returns 19 and passes, cap 19 returns 20 and
  // fails.
  return n > 0 && static_cast<int>(n) < cap;
}

bool WindowsDirectory(char* buffer, int cap) {
  UINT n = GetWindowsDirectoryA(buffer, static_cast<UINT>(cap));
  return n > 0 && static_cast<int>(n) < cap;
}

}  // namespace plat
