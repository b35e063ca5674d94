// The rest of operator new's family for a program that replaces operator new itself (the test
// programs, through the test hooks, and test hosts of the shipped library): the delete that
// frees what it hands out, and the nothrow new that delete frees too. The shipped library has
// none of it.
#include "platform/plain_new.h"

#if defined(PORTER_TEST_HOOKS) || defined(PORTER_PLAIN_NEW_HOST)

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void operator delete(void* p) noexcept { plat::PlainDelete(p); }
void operator delete(void* p, std::size_t) noexcept { plat::PlainDelete(p); }

#endif
