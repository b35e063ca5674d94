// POSIX: the opening of plain files and the looks at entries on disk that the file calls share.
#include "platform/posix/files_disk.h"

#include <fcntl.h>

#include "platform/files.h"

namespace plat {
namespace posix {
namespace files {

int OpenPlain(const std::string& native, int flags, struct stat* st) {
  int fd = open(native.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat own;
  if (!st) st = &own;
  // The status flags are those it was opened with: only O_NONBLOCK needs to go.
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || fcntl(fd, F_SETFL, flags) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Wine shows a plain file as archived, and a name that starts with a dot as hidden.
uint32_t AttributesOf(const struct stat& st, const char* base) {
  uint32_t a = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (ReadOnlyMode(st.st_mode)) a |= kAttrReadOnly;
  if (base[0] == '.' && !IsDotName(base)) a |= kAttrHidden;
  return a;
}

const char* BaseName(const std::string& native) {
  size_t slash = native.find_last_of('/');
  if (slash == std::string::npos) return native.c_str();
  if (slash + 1 == native.size()) return "";
  return native.c_str() + slash + 1;
}

}  // namespace files
}  // namespace posix
}  // namespace plat
