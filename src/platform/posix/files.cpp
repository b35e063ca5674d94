// POSIX: the plain file calls, which answer as the Windows file functions do. Names arrive in the
// code page and live on disk as UTF-8; letter case is ignored when a name is looked up. The
// lookup, the copy engine, the listings and the held files each have a file of their own beside
// this one, and what only Linux has is in linux_files.cpp.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/guard.h"
#include "platform/memory.h"
#include "platform/posix/files_calls.h"
#include "platform/posix/files_copy.h"
#include "platform/posix/files_disk.h"
#include "platform/posix/files_lookup.h"
#include "platform/posix/files_names.h"
#include "platform/posix/files_system.h"

namespace plat {
using namespace posix::files;

#if !defined(__linux__)
namespace posix {
namespace files {

// Without a rename that refuses to replace, FileMove links a file in instead.
int RenameNoReplace(const char*, const char*) { return ENOSYS; }

}  // namespace files
}  // namespace posix
#endif

namespace {

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string ParentOf(const std::string& native) {
  size_t slash = native.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return native.substr(0, slash);
}

// Two native names of one directory entry: the same name in the same directory, however the
// directory was reached. Two links of one file are two entries.
bool SameEntry(const std::string& a, const std::string& b) {
  struct stat da, db;
  return std::strcmp(BaseName(a), BaseName(b)) == 0 && stat(ParentOf(a).c_str(), &da) == 0 &&
         stat(ParentOf(b).c_str(), &db) == 0 && da.st_dev == db.st_dev && da.st_ino == db.st_ino;
}

void SyncDirectory(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace

// ---- file handles ---------------------------------------------------------------------------

namespace body {
FileHandle FileOpen(const char* path, FileMode mode) {
  if (mode == FileMode::Create && HoldsRefusedCharacter(path)) return kNoFile;
  std::string native = Native(path);
  if (native.empty()) return kNoFile;
  struct stat before;
  bool exists = stat(native.c_str(), &before) == 0;
  // Only plain files open; Windows will not truncate a read-only file, whoever asks.
  if (exists &&
      (!S_ISREG(before.st_mode) || (mode == FileMode::Create && ReadOnlyMode(before.st_mode)))) {
    return kNoFile;
  }
  int fd = OpenPlain(native, mode == FileMode::Read ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC);
  return fd < 0 ? kNoFile : fd;
}
}  // namespace body

int32_t FileRead(FileHandle f, void* buffer, uint32_t n) {
  if (f == kNoFile) return -1;
  for (;;) {
    ssize_t r = read(static_cast<int>(f), buffer, n > 0x7FFFFFFFu ? 0x7FFFFFFFu : n);
    if (r < 0 && errno == EINTR) continue;
    return r < 0 ? -1 : static_cast<int32_t>(r);
  }
}

int32_t FileWrite(FileHandle f, const void* data, uint32_t n) {
  if (f == kNoFile) return -1;
  if (fault::NextWriteFails()) return -1;
  if (n > 0x7FFFFFFFu) n = 0x7FFFFFFFu;
  const char* p = static_cast<const char*>(data);
  uint32_t done = 0;
  while (done < n) {
    ssize_t w = write(static_cast<int>(f), p + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return done > 0 ? static_cast<int32_t>(done) : -1;
    if (w == 0) break;
    done += static_cast<uint32_t>(w);
  }
  return static_cast<int32_t>(done);
}

bool FileFlush(FileHandle f) { return f != kNoFile && fsync(static_cast<int>(f)) == 0; }

bool FileSize(FileHandle f, uint64_t* size) {
  struct stat st;
  if (f == kNoFile || !size || fstat(static_cast<int>(f), &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

void FileClose(FileHandle f) {
  if (f != kNoFile) close(static_cast<int>(f));
}

// ---- names ----------------------------------------------------------------------------------

namespace body {
uint32_t FileGetAttributes(const char* path) {
  std::string native;
  struct stat st;
  // Whatever stands at the name exists: a FIFO, a socket or a link to nothing counts as a file
  // (that does not open), so that nobody takes the name for free and writes over it.
  Seen seen;
  if (HoldsRefusedCharacter(path)) return kAttrInvalid;
  if (!StatNative(path, &native, &st, &seen) &&
      (native.empty() || seen == Seen::Missing || lstat(native.c_str(), &st) != 0)) {
    return kAttrInvalid;
  }
  // A name given with a trailing separator must be a directory.
  if (native.back() == '/' && !S_ISDIR(st.st_mode)) return kAttrInvalid;
  return AttributesOf(st, BaseName(native));
}
}  // namespace body

namespace body {
bool FileSizeOf(const char* path, uint64_t* size) {
  std::string native;
  struct stat st;
  if (!size || !StatNative(path, &native, &st) || S_ISDIR(st.st_mode)) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}
}  // namespace body

namespace body {
bool FileSetAttributes(const char* path, uint32_t attributes) {
  std::string native = Native(path);
  struct stat st;
  if (native.empty() || stat(native.c_str(), &st) != 0) return false;
  // Only the read-only bit has a home on disk, and Wine leaves directories writable.
  if (S_ISDIR(st.st_mode)) return true;
  mode_t mode = st.st_mode & 07777;
  mode_t want = (attributes & kAttrReadOnly) ? (mode & ~static_cast<mode_t>(0222))
                                             : (ReadOnlyMode(mode) ? mode | S_IWUSR : mode);
  return want == mode || chmod(native.c_str(), want) == 0;
}
}  // namespace body

namespace body {
bool FileCopy(const char* from, const char* to, bool failIfExists) {
  if (fault::NextWriteFails() || HoldsRefusedCharacter(to)) return false;
  std::string src = Native(from), dst = Native(to);
  if (src.empty() || dst.empty()) return false;
  return CopyNative(src, dst, failIfExists);
}
}  // namespace body

namespace body {
bool FileMove(const char* from, const char* to, MoveFailure* why) {
  MoveFailure own;
  if (!why) why = &own;
  *why = MoveFailure::kOther;
  if (HoldsRefusedCharacter(from) || HoldsRefusedCharacter(to)) return false;
  // What the lookups learnt of either name is not asked for again.
  Seen fromSeen, toSeen;
  std::string src = Native(from, &fromSeen), dst = Native(to, &toSeen);
  if (src.empty() || dst.empty() || fromSeen == Seen::Missing) return false;
  if (fromSeen == Seen::Unknown && !Exists(src)) return false;
  if (toSeen == Seen::There || (toSeen == Seen::Unknown && Exists(dst))) {
    // Renaming to another spelling of the same name is allowed; a rename onto another link of
    // the same file would succeed and change nothing.
    if (!SameEntry(src, dst)) {
      *why = MoveFailure::kTargetTaken;
      return false;
    }
    std::string spelled = ToUtf8(NormalizeSeparators(to));
    std::string literal = ParentOf(dst) + "/" + BaseName(spelled);
    if (rename(src.c_str(), literal.c_str()) != 0) return false;
    *why = MoveFailure::kNone;
    return true;
  }
  int error = RenameNoReplace(src.c_str(), dst.c_str());
  if (error == 0) {
    *why = MoveFailure::kNone;
    return true;
  }
  if (error == EINVAL || error == ENOSYS) {
    // A file system that cannot refuse to replace: a file is linked in, which never replaces,
    // and only then unlinked at its old name; a directory is renamed after a look.
    struct stat st;
    if (Exists(dst)) {
      error = EEXIST;
    } else if (lstat(src.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               link(src.c_str(), dst.c_str()) == 0) {
      unlink(src.c_str());
      error = 0;
    } else if (errno == EEXIST || errno == EXDEV) {
      error = errno;
    } else {
      error = rename(src.c_str(), dst.c_str()) == 0 ? 0 : errno;
    }
    if (error == 0) {
      *why = MoveFailure::kNone;
      return true;
    }
  }
  // A move never copies: across volumes a caller copies to a place on the target's volume
  // first, so that the file appears there whole or not at all.
  if (error == EEXIST || error == ENOTEMPTY) *why = MoveFailure::kTargetTaken;
  if (error == EXDEV) *why = MoveFailure::kOtherVolume;
  return false;
}
}  // namespace body

namespace body {
bool FileReplace(const char* from, const char* to) {
  if (HoldsRefusedCharacter(to)) return false;
  std::string src = Native(from), dst = Native(to);
  struct stat sst;
  if (src.empty() || dst.empty() || stat(src.c_str(), &sst) != 0 || !S_ISREG(sst.st_mode)) {
    return false;
  }
  int fd = OpenPlain(src, O_RDONLY);
  if (fd < 0) return false;
  struct stat old;
  if (stat(dst.c_str(), &old) == 0) {
    // As ReplaceFileA: never over a directory or a read-only file; the new content takes the old
    // file's mode and, where allowed, its owner.
    if (!S_ISREG(old.st_mode) || ReadOnlyMode(old.st_mode) || SameFile(src, dst)) {
      close(fd);
      return false;
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) {
      close(fd);
      return false;
    }
    if (old.st_uid != sst.st_uid || old.st_gid != sst.st_gid) {
      if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not ours to give away; the mode still holds.
      }
    }
  }
  bool ok = fsync(fd) == 0;
  close(fd);
  // Everything that allocates comes before the rename, so that a replace that took place is
  // never answered as one that failed.
  const std::string parent = ParentOf(dst);
  if (!ok || rename(src.c_str(), dst.c_str()) != 0) return false;
  SyncDirectory(parent);
  return true;
}
}  // namespace body

namespace body {
bool FileDelete(const char* path) {
  std::string native = Native(path);
  struct stat st;
  if (native.empty() || lstat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  // Windows will not delete a read-only file.
  if (S_ISREG(st.st_mode) && ReadOnlyMode(st.st_mode)) return false;
  return unlink(native.c_str()) == 0;
}
}  // namespace body

namespace body {
bool DirCreate(const char* path) {
  if (HoldsRefusedCharacter(path)) return false;
  std::string native = Native(path);
  return !native.empty() && mkdir(native.c_str(), 0777) == 0;
}
}  // namespace body

namespace body {
bool DirRemove(const char* path) {
  std::string native = Native(path);
  return !native.empty() && rmdir(native.c_str()) == 0;
}
}  // namespace body

namespace body {
uint32_t CurrentDirGet(char* buffer, uint32_t cap) {
  std::vector<char> cwd(4096);
  while (!getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE || cwd.size() > (1u << 20)) return 0;
    cwd.resize(cwd.size() * 2);
  }
  std::string cp = ToCodePage(cwd.data());
  if (cp.empty()) return 0;
  uint32_t len = static_cast<uint32_t>(cp.size());
  if (!buffer || len + 1 > cap) return len + 1;
  std::memcpy(buffer, cp.c_str(), len + 1);
  return len;
}
}  // namespace body

namespace body {
bool CurrentDirSet(const char* path) {
  std::string native = Native(path);
  return !native.empty() && chdir(native.c_str()) == 0;
}
}  // namespace body

namespace body {
bool FileIsPlain(const char* path) {
  std::string native = Native(path);
  struct stat st;
  return !native.empty() && native.back() != '/' && lstat(native.c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}
}  // namespace body

namespace body {
bool PathIsLink(const char* path) {
  std::string native = Native(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  struct stat st;
  return !native.empty() && lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
}  // namespace body

namespace body {
char* FinalPath(const char* path) {
  std::string native = Native(path);
  const FreesBlock real{native.empty() ? nullptr : realpath(native.c_str(), nullptr)};
  if (!real.block) return nullptr;
  std::string cp = IsAscii(real.block) ? std::string(real.block) : ToCodePage(real.block);
  if (cp.empty()) return nullptr;
  char* out = static_cast<char*>(HeapGet(cp.size() + 1));
  if (out) std::memcpy(out, cp.c_str(), cp.size() + 1);
  return out;
}
}  // namespace body

uint32_t ProcessTag() { return static_cast<uint32_t>(getpid()); }

// The calls that use the containers, each guarded: memory that runs out answers the call's own
// failure, and every resource a call holds meanwhile is let go by its scope.
FileHandle FileOpen(const char* path, FileMode mode) {
  return Guarded(kNoFile, [&] { return body::FileOpen(path, mode); });
}

uint32_t FileGetAttributes(const char* path) {
  return Guarded(uint32_t{kAttrInvalid}, [&] { return body::FileGetAttributes(path); });
}

bool FileSizeOf(const char* path, uint64_t* size) {
  return Guarded(false, [&] { return body::FileSizeOf(path, size); });
}

bool FileSetAttributes(const char* path, uint32_t attributes) {
  return Guarded(false, [&] { return body::FileSetAttributes(path, attributes); });
}

bool FileCopy(const char* from, const char* to, bool failIfExists) {
  return Guarded(false, [&] { return body::FileCopy(from, to, failIfExists); });
}

bool FileMove(const char* from, const char* to, MoveFailure* why) {
  return Guarded(false, [&] { return body::FileMove(from, to, why); });
}

bool FileReplace(const char* from, const char* to) {
  return Guarded(false, [&] { return body::FileReplace(from, to); });
}

bool FileDelete(const char* path) {
  return Guarded(false, [&] { return body::FileDelete(path); });
}

bool DirCreate(const char* path) {
  return Guarded(false, [&] { return body::DirCreate(path); });
}

bool DirRemove(const char* path) {
  return Guarded(false, [&] { return body::DirRemove(path); });
}

uint32_t CurrentDirGet(char* buffer, uint32_t cap) {
  return Guarded(0, [&] { return body::CurrentDirGet(buffer, cap); });
}

bool CurrentDirSet(const char* path) {
  return Guarded(false, [&] { return body::CurrentDirSet(path); });
}

bool FileIsPlain(const char* path) {
  return Guarded(false, [&] { return body::FileIsPlain(path); });
}

bool PathIsLink(const char* path) {
  return Guarded(false, [&] { return body::PathIsLink(path); });
}

char* FinalPath(const char* path) {
  return Guarded(static_cast<char*>(nullptr), [&] { return body::FinalPath(path); });
}

}  // namespace plat
