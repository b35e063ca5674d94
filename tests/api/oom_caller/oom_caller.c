/* A C program of the suite calling the library while the C++ runtime's operator new fails: the
   n-th allocation from the start of a round of calls fails, for n = 1, 2, ... until a round no
   longer reaches n. Every call must answer 0 or more or one of the library's statuses, and the
   program must end by itself. Arguments: the user's name, the path of a file to queue, the
   beginning of two versions of users.dat (…0 and …1, the same user) and users.dat itself. It
   prints "points P failed F" (rounds that met their failure, calls among them that answered a
   status) and exits 0 when every answer was one of those. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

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

/* Copies the file `from` over `to`; 0 when that failed. */
static int CopyFile(const char* from, const char* to) {
  FILE* in = fopen(from, "rb");
  FILE* out = in ? fopen(to, "wb") : NULL;
  char block[4096];
  size_t n = 0;
  int ok = in && out;
  while (ok && (n = fread(block, 1, sizeof block, in)) > 0) ok = fwrite(block, 1, n, out) == n;
  if (in) fclose(in);
  if (out && fclose(out) != 0) ok = 0;
  return ok;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: oom_caller USER SOURCE USERS_DAT_VERSIONS USERS_DAT\n");
    return 2;
  }
  const char* user = argv[1];
  const char* source = argv[2];
  long points = 0, failed = 0;
  int bad = 0;
  for (long n = 1; n <= 300; ++n) {
    int32_t r[5];
    /* users.dat as another program of the suite writes it, other bytes each round, so that the
       refresh reads it afresh. */
    char version[4096];
    snprintf(version, sizeof version, "%s%ld", argv[3], n % 2);
    if (!CopyFile(version, argv[4])) return 3;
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
    /* The one user is counted as one or not at all, and what the calls left of the list is the
       user or a status, never fewer users as if the desktop had them. */
    char name[64] = {0};
    int16_t size = sizeof name;
    const int32_t first = TrnGetUser(0, name, &size);
    if ((r[0] >= 0 && r[0] != 1) ||
        (first >= 0 ? strcmp(name, user) != 0
                    : first != kStatusNoUsers && first != kStatusNoDataPath)) {
      fprintf(stderr, "round %ld: %d users, the first answered %d\n", n, (int)r[0], (int)first);
      bad = 1;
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
