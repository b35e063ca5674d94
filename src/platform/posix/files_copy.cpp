// POSIX: the copy engine. Where the system has calls of its own for the bytes, they are in
// linux_files.cpp; the buffer here is the way every system has.
#include "platform/posix/files_copy.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/memory.h"
#include "platform/posix/files_disk.h"
#include "platform/posix/files_system.h"

namespace plat {
namespace posix {
namespace files {

namespace {

int WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return -1;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

}  // namespace

// Moves what is left of `in` to `out` through a buffer, from where both stand.
// The buffer comes from the heap, which answers null: a copy half done is never cut short by
// a container's exception, which would leave its target behind.
bool CopyThroughBuffer(int in, int out) {
  constexpr size_t kBuffer = 64 * 1024;
  char* buf = static_cast<char*>(HeapGet(kBuffer));
  if (!buf) return false;
  bool ok = false;
  for (;;) {
    ssize_t r = read(in, buf, kBuffer);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == 0) {
      ok = true;
      break;
    }
    if (WriteAll(out, buf, static_cast<size_t>(r)) != 0) break;
  }
  HeapPut(buf);
  return ok;
}

#if !defined(__linux__)
bool CopyBytes(int in, int out, const struct stat&) { return CopyThroughBuffer(in, out); }
#endif

bool CopyContent(int in, int out, const struct stat& st) {
  if (!CopyBytes(in, out, st)) return false;
  // The copy carries the source's times, as CopyFileA's does; one that cannot take them is not
  // the copy that was asked for.
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  return fchmod(out, st.st_mode & 07777) == 0 && futimens(out, times) == 0;
}

bool CopyNative(const std::string& from, const std::string& to, bool failIfExists) {
  struct stat st;
  int in = OpenPlain(from, O_RDONLY, &st);
  if (in < 0) return false;
  struct stat old;
  bool existed = stat(to.c_str(), &old) == 0;
  // Windows refuses to write over a directory, a read-only file or the source itself.
  if (existed && (failIfExists || !S_ISREG(old.st_mode) || ReadOnlyMode(old.st_mode) ||
                  (old.st_dev == st.st_dev && old.st_ino == st.st_ino))) {
    close(in);
    return false;
  }
  int out = OpenPlain(to, O_WRONLY | O_CREAT | O_TRUNC | (existed ? 0 : O_EXCL));
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = CopyContent(in, out, st);
  close(in);
  if (close(out) != 0) ok = false;
  if (!ok) unlink(to.c_str());
  return ok;
}

}  // namespace files
}  // namespace posix
}  // namespace plat
