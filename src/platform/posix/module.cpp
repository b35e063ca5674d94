// POSIX: modules are shared objects opened with dlopen; string resources are compiled-in UTF-8
// tables (the library's own, or a companion's exported PorterStringTable) handed out in the
// current code page as LoadStringA would.
#include "platform/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"
#include "platform/resource_table.h"

extern "C" PORTER_STRING_TABLE_LINKAGE const plat::ResourceString porter_strings[];

namespace plat {
namespace {

struct ModuleRecord {
  void* dl;
  const ResourceString* table;
};

ModuleRecord ownRecord = {nullptr, porter_strings};
Module ownModule = &ownRecord;
Module resourceModule = nullptr;

bool DirectoryOf(const char* utf8Path, char* buffer, int cap) {
  const char* slash = std::strrchr(utf8Path, '/');
  if (!slash) return false;
  int len = static_cast<int>(slash - utf8Path);
  if (len == 0) len = 1;  // the root itself
  return Utf8ToCodePage(utf8Path, len, buffer, cap) >= 0 &&
         Utf8ToCodePage(utf8Path, len, nullptr, 0) < cap;
}

}  // namespace

Module OwnModule() { return ownModule; }
void SetOwnModule(Module m) { ownModule = m ? m : &ownRecord; }

Module ModuleLoad(const char* path) {
  if (!path || !*path) return nullptr;
  char utf8[PATH_MAX];
  int n = CodePageToUtf8(path, static_cast<int>(std::strlen(path)), utf8, sizeof utf8);
  if (n < 0 || n >= static_cast<int>(sizeof utf8)) return nullptr;
  // The loader opens what it is given and waits on a FIFO for ever; only a plain file loads.
  struct stat st;
  if (stat(utf8, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  void* dl = dlopen(utf8, RTLD_NOW | RTLD_LOCAL);
  if (!dl) return nullptr;
  auto* rec = static_cast<ModuleRecord*>(std::malloc(sizeof(ModuleRecord)));
  if (!rec) {
    dlclose(dl);
    return nullptr;
  }
  rec->dl = dl;
  rec->table = static_cast<const ResourceString*>(dlsym(dl, "PorterStringTable"));
  return rec;
}

void* ModuleSymbol(Module m, const char* name) {
  auto* rec = static_cast<ModuleRecord*>(m);
  if (!rec || !rec->dl || !name) return nullptr;
  return dlsym(rec->dl, name);
}

void* ModuleSymbolByOrdinal(Module, unsigned) { return nullptr; }

void ModuleFree(Module m) {
  auto* rec = static_cast<ModuleRecord*>(m);
  if (!rec || rec == &ownRecord) return;
  if (rec->dl) dlclose(rec->dl);
  std::free(rec);
}

Module ResourceModule() { return resourceModule; }
void SetResourceModule(Module m) { resourceModule = m; }

int ModuleLoadString(Module m, unsigned id, char* buffer, int cap) {
  auto* rec = static_cast<ModuleRecord*>(m);
  if (!buffer || cap <= 0) return 0;
  buffer[0] = '\0';
  if (!rec || !rec->table) return 0;
  const char* utf8 = nullptr;
  for (const ResourceString* e = rec->table; e->utf8; ++e) {
    if (e->id == id) {
      utf8 = e->utf8;
      break;
    }
  }
  if (!utf8) return 0;
  int ulen = static_cast<int>(std::strlen(utf8));
  int need = Utf8ToCodePage(utf8, ulen, nullptr, 0);
  char stackBuf[1024];
  char* text = need < static_cast<int>(sizeof stackBuf)
                   ? stackBuf
                   : static_cast<char*>(std::malloc(static_cast<size_t>(need) + 1));
  if (!text) return 0;
  Utf8ToCodePage(utf8, ulen, text, need + 1);
  // Cut at cap - 1 bytes, never between the two bytes of a character, as the system does.
  int n = 0;
  while (n < need) {
    int step = CharSize(text + n);
    if (n + step > cap - 1) break;
    n += step;
  }
  std::memcpy(buffer, text, static_cast<size_t>(n));
  buffer[n] = '\0';
  if (text != stackBuf) std::free(text);
  return n;
}

bool ExecutableDirectory(char* buffer, int cap) {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return DirectoryOf(path, buffer, cap);
}

bool ModuleDirectory(Module m, char* buffer, int cap) {
  auto* rec = static_cast<ModuleRecord*>(m);
  const void* probe = reinterpret_cast<const void*>(&ModuleDirectory);
  if (rec && rec->dl && rec->table) probe = rec->table;
  // The mapping that holds the probe names the file by its absolute path, whatever the loader
  // was given (a program started as ./name reports just that through dladdr).
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return false;
  char line[PATH_MAX + 128];
  bool found = false;
  uintptr_t at = reinterpret_cast<uintptr_t>(probe);
  while (!found && std::fgets(line, sizeof line, maps)) {
    unsigned long start = 0, end = 0;
    int nameAt = 0;
    if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &start, &end, &nameAt) < 2) continue;
    if (at < start || at >= end || nameAt <= 0 || line[nameAt] != '/') continue;
    char* name = line + nameAt;
    name[std::strcspn(name, "\n")] = '\0';
    found = DirectoryOf(name, buffer, cap);
  }
  std::fclose(maps);
  return found;
}

bool SystemDirectory(char*, int) { return false; }
bool WindowsDirectory(char*, int) { return false; }

}  // namespace plat
