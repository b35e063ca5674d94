// The operator new and delete a program would have had without its own: for the programs that
// replace them to make allocations fail (the test hooks, and test hosts of the shipped library;
// plain_new.cpp holds the rest of the family they replace).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace plat {

// The sanitizers' operator new when they are in, whose operator delete must free what it hands
// out, else the C++ runtime's; where neither can be found, malloc, which the runtime's uses too.
inline void* PlainNew(std::size_t size) {
#if !defined(_WIN32)
  using New = void* (*)(std::size_t);
  static const New next =
      reinterpret_cast<New>(dlsym(RTLD_NEXT, sizeof(std::size_t) == 8 ? "_Znwm" : "_Znwj"));
  if (next) return next(size);
#endif
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

// The operator delete that goes with PlainNew: a program that replaces operator new replaces
// delete with this too, and the nothrow new that delete also frees, so that what one runtime
// handed out goes back to the same one.
inline void PlainDelete(void* p) noexcept {
#if !defined(_WIN32)
  using Delete = void (*)(void*);
  static const Delete next = reinterpret_cast<Delete>(dlsym(RTLD_NEXT, "_ZdlPv"));
  if (next) {
    next(p);
    return;
  }
#endif
  std::free(p);
}

}  // namespace plat
