/* A C program of the suite calling the library while the C++ runtime's operator new fails: the
   n-th allocation from the start of a round of calls fails, for n = 1, 2, ... until a round no
   longer reaches n. Every call must answer 0 or more or one of the library's statuses, and the
   program must end by itself. Arguments: the user's name and the path of a file to queue. It
   prints "points P failed F" (rounds that met their failure, calls among them that answered a
   status) and exits 0 when every answer was one of those. */
#include <stdint.h>
#include <stdio.h>

#include "porter.h"

/* The program's operator new (oom_new.cpp): the n-th allocation from now fails, 0 for none. */
void OomFailNewAt(long n);
long OomNewCount(void);

static int IsAnswer(int32_t r) {
  static const int32_t statuses[] = {
      kStatusIndexAtEnd,    kStatusIndexPastEnd,        kStatusBufferTooSmall, kStatusCopyFailed,
      kStatusNoUserName,    kStatusNoFilePath,          kStatusNoSuchFile,     kStatusAlreadyQueued,
      kStatusSourceMissing, kStatusNoInstallDir,        kStatusNoDataPath,     kStatusNoUsers,
      kStatusDeleteFailed,  kStatusSettingsWriteFailed, kStatusNoSuchUser};
  if (r >= 0) return 1;
  for (size_t i = 0; i < sizeof statuses / sizeof statuses[0]; ++i) {
    if (r == statuses[i]) return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: oom_caller USER SOURCE\n");
    return 2;
  }
  const char* user = argv[1];
  const char* source = argv[2];
  long points = 0, failed = 0;
  int bad = 0;
  for (long n = 1; n <= 300; ++n) {
    int32_t r[5];
    OomFailNewAt(n);
    r[0] = TrnGetUserCount();
    r[1] = TrnInstallFile(user, source);
    r[2] = TrnGetFileCount(user, "*.*");
    r[3] = TrnIsInstallMaskSet(user, 0xFFFFFFFFu);
    r[4] = TrnRemoveInstallFile(user, source);
    const int reached = OomNewCount() >= n;
    OomFailNewAt(0);
    for (int i = 0; i < 5; ++i) {
      if (!IsAnswer(r[i])) {
        fprintf(stderr, "round %ld, call %d answered %d\n", n, i, (int)r[i]);
        bad = 1;
      }
      if (reached && r[i] < 0) ++failed;
    }
    if (!reached) break;
    ++points;
    /* What the round left (a queued file, a refresh status) does not carry over. */
    TrnRemoveInstallFile(user, source);
    TrnGetUserCount();
  }
  printf("points %ld failed %ld\n", points, failed);
  return bad;
}
