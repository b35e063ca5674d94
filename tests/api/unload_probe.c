/* A host program that loads the shared library as a program of the suite would, uses the
   settings store through it, and then ends in the way named by its first argument: "close"
   unloads every copy before returning from main, "keep" leaves them loaded for the exit to
   unload. Each further argument is one copy of the library to load. It exits 0 only when every
   call answered as expected; a fault at the unload shows as a signal or a sanitizer's exit. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "porter.h"

typedef int32_t (*SetPathFn)(uint32_t, const char*);
typedef int32_t (*GetPathFn)(uint32_t, char*, int16_t*);

int main(int argc, char** argv) {
  if (argc < 3 || (strcmp(argv[1], "close") != 0 && strcmp(argv[1], "keep") != 0)) {
    fprintf(stderr, "usage: unload_probe close|keep LIBRARY...\n");
    return 2;
  }
  void* libs[8] = {0};
  int count = argc - 2 < 8 ? argc - 2 : 8;
  for (int i = 0; i < count; ++i) {
    libs[i] = dlopen(argv[i + 2], RTLD_NOW | RTLD_LOCAL);
    if (!libs[i]) {
      fprintf(stderr, "%s\n", dlerror());
      return 3;
    }
    SetPathFn set = (SetPathFn)dlsym(libs[i], "TrnSetPath");
    GetPathFn get = (GetPathFn)dlsym(libs[i], "TrnGetPath");
    if (!set || !get) return 4;
    /* Each copy writes and reads back its own text, so both hold an open store; the text is
       Japanese (ソ, whose trail byte is a backslash) so that the code page's converters are
       open too when the library goes. */
    char want[32];
    snprintf(want, sizeof want, "/probe/\x83\x5C%d", i);
    if (set(kPathTutorial, want) != 0) return 5;
    char got[64] = {0};
    int16_t size = sizeof got;
    if (get(kPathTutorial, got, &size) < 0 || strcmp(got, want) != 0) return 6;
  }
  if (strcmp(argv[1], "close") == 0) {
    for (int i = count - 1; i >= 0; --i) {
      if (dlclose(libs[i]) != 0) return 7;
    }
  }
  return 0;
}
