// POSIX: what the file calls share below the names: the scopes that let go of what a call
// holds, the one way a plain file is opened, and how an entry on disk is told apart and shown.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plat {
namespace posix {
namespace files {

// What is opened while the containers allocate is let go when the scope ends, also when memory
// running out cuts the scope short.
struct ClosesFd {
  int fd;
  ~ClosesFd() {
    if (fd >= 0) close(fd);
  }
};
struct ClosesDir {
  DIR* dir;
  ~ClosesDir() {
    if (dir) closedir(dir);
  }
};
struct FreesBlock {
  char* block;
  ~FreesBlock() { std::free(block); }
};

inline bool Exists(const std::string& native) {
  struct stat st;
  return lstat(native.c_str(), &st) == 0;
}

// Opens a plain file without ever waiting: a FIFO, or a device, put where a file should be (even
// between a look at the name and the open) must not hold the caller up. Answers the descriptor,
// back in blocking mode, with its status in *st when asked; -1 for anything but a plain file.
int OpenPlain(const std::string& native, int flags, struct stat* st = nullptr);

inline bool ReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

inline bool IsDotName(const char* base) {
  return std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0;
}

// The attributes Windows shows for what `st` tells of the entry named `base`.
uint32_t AttributesOf(const struct stat& st, const char* base);
// The last name of a native path, empty after a trailing slash.
const char* BaseName(const std::string& native);

}  // namespace files
}  // namespace posix
}  // namespace plat
