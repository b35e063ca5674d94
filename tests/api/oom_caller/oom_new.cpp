// The operator new of the C program that calls the library short of memory (oom_caller.c): the
// one the library's own C++ runtime calls reach, failing at the allocation the program names.
#include <new>

#include "platform/plain_new.h"

namespace {
long count = 0;
long failAt = 0;
}  // namespace

extern "C" void OomFailNewAt(long n) {
  count = 0;
  failAt = n;
}

extern "C" long OomNewCount(void) { return count; }

void* operator new(std::size_t size) {
  if (++count == failAt && failAt > 0) throw std::bad_alloc();
  return plat::PlainNew(size);
}
