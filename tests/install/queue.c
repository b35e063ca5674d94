/* Queues a file for a user's handheld: queue USER FILE */
#include <porter.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 3) return fprintf(stderr, "usage: queue USER FILE\n"), 2;
  int32_t r = TrnInstallFile(argv[1], argv[2]);
  if (r < 0) {
    fprintf(stderr, "%s: status %d (porter help status)\n", argv[2], (int)r);
    return 1;
  }
  printf("%s: queued\n", argv[2]);
  return 0;
}
