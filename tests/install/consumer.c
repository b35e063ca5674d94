/* A program outside the tree, built against the installed package: it exits 0 when the library
   it finds reports version 4.0. */
#include <porter.h>
#include <stdio.h>

int main(void) {
  int32_t major = 0, minor = -1;
  if (OrbGetLibVersion(&major, &minor) != 0) {
    fprintf(stderr, "OrbGetLibVersion failed\n");
    return 1;
  }
  printf("%d.%d\n", (int)major, (int)minor);
  return major == 4 && minor == 0 ? 0 : 2;
}
