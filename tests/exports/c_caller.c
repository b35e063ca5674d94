/* A C program that links the library through its import library, as the suite's programs do,
   and calls an export: it exits 0 when the version is 4.0. */
#include "porter.h"

int main(void) {
  int32_t major = 0, minor = -1;
  if (OrbGetLibVersion(&major, &minor) != 0) return 1;
  return major == 4 && minor == 0 ? 0 : 2;
}
