// The client's operating-system calls on Linux, through POSIX.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "system.h"
#include "system_calls.h"

namespace os {

namespace sys {

// Answers the client's questions about paths, terminals and the settings store with POSIX calls.
// The functions in sys pass on the result of a single call and leave errno as it was set, because
// MakeDirectories and AbsolutePath in system.cpp read it. Those in os interpret the results
// themselves, and nothing is kept between calls.
bool IsSeparator(char c) { return c == '/'; }
bool IsDrive(const std::string&) { return false; }
// The process's umask narrows these permissions.
int MakeOneDirectory(const std::string& path) { return mkdir(path.c_str(), 0777); }
int RemoveOneDirectory(const std::string& path) { return rmdir(path.c_str()); }
// Given a null buffer, realpath allocates the result with malloc, which is why AbsolutePath frees
// it.
char* FullPath(const std::string& path) { return realpath(path.c_str(), nullptr); }

}  // namespace sys

char Separator() { return '/'; }

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

Kind KindOf(const std::string& path) {
  // lstat: a link is looked at, not followed, so that a dangling one counts as taken.
  struct stat st;
  // Only ENOENT counts as missing; a parent that may not be searched, for one, gives Other.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Kind::Missing : Kind::Other;
  // The second call overwrites st with the link's target, so a link to a directory answers
  // Directory and MakeDirectories accepts it.
  if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) return Kind::Other;
  if (S_ISDIR(st.st_mode)) return Kind::Directory;
  return S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
}

uint64_t FileSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool MakeTempDirectory(std::string* path, std::string* reason) {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp replaces the six X's in place, so it needs a writable string.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/porter-XXXXXX";
  if (!mkdtemp(&templ[0])) {
    *reason = std::strerror(errno);
    return false;
  }
  *path = templ;
  return true;
}

bool StoreProblem(std::string* problem) {
  std::string file;
  const char* env = std::getenv("PORTER_REGISTRY");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // The first variable that is set and not empty decides; a file missing there does not lead to
  // the next.
  if (env && *env) {
    file = env;
  } else if (xdg && *xdg) {
    file = std::string(xdg) + "/porter/registry.db";
  } else if (home && *home) {
    file = std::string(home) + "/.config/porter/registry.db";
  } else {
    return false;
  }
  const std::string named = env && *env ? " (named by PORTER_REGISTRY)" : "";
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return false;  // missing: made at the first write
  if (S_ISDIR(st.st_mode)) {
    *problem = file + ": the settings store is a directory, not a database file" + named;
    return true;
  }
  if (!S_ISREG(st.st_mode)) {
    *problem = file + ": the settings store is not a regular file" + named;
    return true;
  }
  // An empty file is an empty database; any other begins with the database format's header.
  if (st.st_size == 0) return false;
  static const char kHeader[] = "SQLite format 3";
  // 16 bytes: the 15 characters and the terminating zero, which is compared too.
  char head[sizeof kHeader] = {};
  // O_NONBLOCK keeps the open from waiting should a FIFO have taken the file's place since the
  // stat.
  int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = read(fd, head, sizeof head);
  close(fd);
  // A file shorter than 16 bytes gives a short read and is reported as no database.
  if (n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kHeader, sizeof head) == 0) {
    return false;
  }
  *problem = file + ": the settings store is not a database" + named;
  return true;
}

}  // namespace os
