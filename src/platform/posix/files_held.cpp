// POSIX: held files, made new under their maker's name and held by an exclusive lock until the
// maker lets go, and the deletion of the leftovers that no maker holds.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/fault.h"
#include "platform/files.h"
#include "platform/guard.h"
#include "platform/posix/files_calls.h"
#include "platform/posix/files_copy.h"
#include "platform/posix/files_disk.h"
#include "platform/posix/files_lookup.h"
#include "platform/posix/files_names.h"

namespace plat {
using namespace posix::files;

struct HeldRecord {
  int fd;
  std::string path;    // code page, as the maker named it; the target once moved
  std::string native;  // the name on disk it was made at, for letting go without a lookup
  bool moved;
};

namespace {
// The open file is still the one at `native`: not removed, nor replaced by another.
bool StillAt(int fd, const std::string& native) {
  struct stat open, named;
  return fstat(fd, &open) == 0 && lstat(native.c_str(), &named) == 0 && open.st_nlink > 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// A new file at `native`, locked. Between the create and the lock another process may take the
// file for a leftover: the lock then waits the moment that process takes to delete it, and the
// name, free again, is made once more.
int CreateLocked(const std::string& native) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    int locked;
    while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked == 0 && StillAt(fd, native)) return fd;
    close(fd);
  }
  return -1;
}

HeldFile Hold(int fd, const char* path, const std::string& native) {
  std::unique_ptr<HeldRecord> rec(new (std::nothrow) HeldRecord);
  // A name that memory did not allow is no hold: the maker lets go of the file itself.
  try {
    if (!rec) return nullptr;
    rec->path.assign(path);
    rec->native = native;
  } catch (...) {
    return nullptr;
  }
  rec->fd = fd;
  rec->moved = false;
  return rec.release();
}
}  // namespace

namespace body {
HeldFile FileCreateHeld(const char* path) {
  if (HoldsRefusedCharacter(path)) return nullptr;
  std::string native = Native(path);
  if (native.empty()) return nullptr;
  int fd = CreateLocked(native);
  if (fd < 0) return nullptr;
  HeldFile held = Hold(fd, path, native);
  if (!held) {
    unlink(native.c_str());
    close(fd);
  }
  return held;
}
}  // namespace body

namespace body {
HeldFile FileCopyHeld(const char* from, const char* to, CopyFailure* why) {
  CopyFailure own;
  if (!why) why = &own;
  *why = CopyFailure::kOther;
  if (fault::NextWriteFails()) return nullptr;
  if (HoldsRefusedCharacter(to)) {
    *why = CopyFailure::kPlaceRefused;
    return nullptr;
  }
  std::string src = Native(from), dst = Native(to);
  if (src.empty() || dst.empty()) return nullptr;
  struct stat st;
  int in = OpenPlain(src, O_RDONLY, &st);
  if (in < 0) return nullptr;
  int out = CreateLocked(dst);
  if (out < 0) {
    const int error = errno;
    close(in);
    // A directory that is missing, read-only or on a read-only mount takes no file here, while
    // another may; a full disk or a bad source fails wherever the copy goes.
    if (error == EEXIST) *why = CopyFailure::kNameTaken;
    if (error == EACCES || error == EPERM || error == EROFS || error == ENOENT ||
        error == ENOTDIR) {
      *why = CopyFailure::kPlaceRefused;
    }
    return nullptr;
  }
  // Normal attributes: a read-only source gives a copy its owner can write and delete.
  if (ReadOnlyMode(st.st_mode)) st.st_mode |= S_IWUSR;
  bool ok = CopyContent(in, out, st);
  close(in);
  HeldFile held = ok ? Hold(out, to, dst) : nullptr;
  if (!held) {
    unlink(dst.c_str());
    close(out);
  }
  if (held) *why = CopyFailure::kNone;
  return held;
}
}  // namespace body

namespace body {
bool HeldFileMove(HeldFile f, const char* to, MoveFailure* why) {
  if (why) *why = MoveFailure::kOther;
  if (!f || f->moved || !body::FileMove(f->path.c_str(), to, why)) return false;
  f->moved = true;
  return true;
}
}  // namespace body

namespace body {
bool HeldFileReplace(HeldFile f, const char* to) {
  if (!f || f->moved || !FileReplace(f->path.c_str(), to)) return false;
  f->moved = true;
  return true;
}
}  // namespace body

void HeldFileEnd(HeldFile f) {
  if (!f) return;
  // The name on disk was kept when the file was made, so that letting go needs no memory.
  if (!f->moved && StillAt(f->fd, f->native)) unlink(f->native.c_str());
  close(f->fd);
  delete f;
}

namespace body {
void DeleteUnheldLeftovers(const char* directory, const char* prefix) {
  std::string dir = Native(directory);
  DIR* d = dir.empty() ? nullptr : opendir(dir.c_str());
  if (!d) return;
  const ClosesDir closes{d};
  if (dir.back() != '/') dir += '/';
  const size_t prefixLength = std::strlen(prefix);
  while (dirent* e = readdir(d)) {
    const bool named = IsAscii(e->d_name)
                           ? std::strncmp(e->d_name, prefix, prefixLength) == 0
                           : ToCodePage(e->d_name).compare(0, prefixLength, prefix) == 0;
    if (!named) continue;
    const std::string native = dir + e->d_name;
    int fd = OpenPlain(native, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) continue;
    // The lock is free only when no maker holds the file; once it is ours no maker can take the
    // file back, and the name must still be the file that was locked.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && StillAt(fd, native)) unlink(native.c_str());
    close(fd);
  }
}
}  // namespace body

// The calls that use the containers, each guarded as the other file calls are.
HeldFile FileCreateHeld(const char* path) {
  return Guarded(HeldFile{}, [&] { return body::FileCreateHeld(path); });
}

HeldFile FileCopyHeld(const char* from, const char* to, CopyFailure* why) {
  return Guarded(HeldFile{}, [&] { return body::FileCopyHeld(from, to, why); });
}

bool HeldFileMove(HeldFile f, const char* to, MoveFailure* why) {
  return Guarded(false, [&] { return body::HeldFileMove(f, to, why); });
}

bool HeldFileReplace(HeldFile f, const char* to) {
  return Guarded(false, [&] { return body::HeldFileReplace(f, to); });
}

void DeleteUnheldLeftovers(const char* directory, const char* prefix) {
  Guarded([&] { body::DeleteUnheldLeftovers(directory, prefix); });
}

}  // namespace plat
