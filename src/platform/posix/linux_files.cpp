// Linux: the file calls' steps that this kernel takes by calls of its own: directory entries
// read straight from the descriptor, blocks shared or copied inside the kernel, and a rename
// that refuses to replace.
#if defined(__linux__)

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/posix/files_copy.h"
#include "platform/posix/files_system.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace plat {
namespace posix {
namespace files {

namespace {

// One entry as the system hands out a directory's entries, name last.
struct DirectoryEntry {
  uint64_t inode;
  int64_t next;
  unsigned short length;
  unsigned char type;
  char name[1];
};

// The file system cannot do what was asked between these two files, or does not know the call:
// the bytes are then moved the next way down.
bool CopyRefused(int error) {
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP ||
         error == ENOTTY || error == EPERM || error == EBADF;
}

}  // namespace

// The entries are read straight from the opened directory: a DIR stream would look at the
// directory twice more before reading it.
void FindEntry(int dir, bool (*take)(const char* name, const void* context), const void* context,
               std::string* found) {
  std::vector<char> block(32 * 1024);
  for (bool more = true; more && found->empty();) {
    const long n = syscall(SYS_getdents64, dir, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    more = n > 0;
    for (long at = 0; at < n;) {
      const auto* e = reinterpret_cast<const DirectoryEntry*>(block.data() + at);
      at += e->length;
      if (take(e->name, context)) {
        *found = e->name;
        break;
      }
    }
  }
}

// Copies the bytes of the open file `in` (whose status is `st`) to the new, empty file `out`:
// the file system shares the source's blocks where it can (a reflink), else the kernel copies
// them without bringing them up to the process, else they go through a buffer. A copy the
// kernel begins and then refuses goes on through the buffer from where it stopped, since both
// offsets moved with it. Once the source's file system has refused to share blocks it is not
// asked again; the kernel's copy still shares them wherever that can be done.
bool CopyBytes(int in, int out, const struct stat& st) {
  static dev_t noClone = 0;
  static bool noCloneKnown = false;
  if (!noCloneKnown || noClone != st.st_dev) {
    if (ioctl(out, FICLONE, in) == 0) return true;
    if (!CopyRefused(errno)) return false;
    noClone = st.st_dev;
    noCloneKnown = true;
  }
  // The copy ends with the size the source had when it was opened, without asking for more; a
  // file that claims no size is read until it ends.
  const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  uint64_t copied = 0;
  bool copiedAny = false;
  for (;;) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (n > 0) {
      copiedAny = true;
      copied += static_cast<uint64_t>(n);
      if (size > 0 && copied >= size) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && !CopyRefused(errno)) return false;
    // An end found before any byte moved is asked again by reading: some files that claim to be
    // plain and empty (those of /proc) hold bytes that only a read brings.
    if (n == 0 && copiedAny) return true;
    return CopyThroughBuffer(in, out);
  }
}

int RenameNoReplace(const char* from, const char* to) {
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

}  // namespace files
}  // namespace posix
}  // namespace plat

#endif
