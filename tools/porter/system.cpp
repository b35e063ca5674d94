// The client's operating-system calls, through the C runtime on Windows and POSIX elsewhere.
#include "system.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace os {
namespace {

bool IsSeparator(char c) {
#if defined(_WIN32)
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

int MakeOne(const std::string& path) {
#if defined(_WIN32)
  return _mkdir(path.c_str());
#else
  return mkdir(path.c_str(), 0777);
#endif
}

}  // namespace

char Separator() {
#if defined(_WIN32)
  return '\\';
#else
  return '/';
#endif
}

bool IsTerminal(std::FILE* stream) {
#if defined(_WIN32)
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

Kind KindOf(const std::string& path) {
#if defined(_WIN32)
  struct _stati64 st;
  if (_stati64(path.c_str(), &st) != 0) return errno == ENOENT ? Kind::Missing : Kind::Other;
  if ((st.st_mode & _S_IFMT) == _S_IFDIR) return Kind::Directory;
  return (st.st_mode & _S_IFMT) == _S_IFREG ? Kind::File : Kind::Other;
#else
  // lstat: a link is looked at, not followed, so that a dangling one counts as taken.
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Kind::Missing : Kind::Other;
  if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) return Kind::Other;
  if (S_ISDIR(st.st_mode)) return Kind::Directory;
  return S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
#endif
}

uint64_t FileSize(const std::string& path) {
#if defined(_WIN32)
  struct _stati64 st;
  if (_stati64(path.c_str(), &st) != 0) return 0;
#else
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
#endif
  return st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool MakeDirectories(const std::string& given, std::string* reason,
                     std::vector<std::string>* made) {
  // Without its trailing separators (but for a root such as C:\): the C runtime of Windows
  // cannot examine a directory named with one.
  std::string path = given;
  while (path.size() > 1 && IsSeparator(path.back()) && !(path.size() == 3 && path[1] == ':')) {
    path.pop_back();
  }
  int error = 0;
  // Each parent in turn; a failure on the way matters only if the whole path is then missing.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    if (IsSeparator(path[i - 1])) continue;
    std::string prefix = path.substr(0, i);
#if defined(_WIN32)
    if (prefix.size() == 2 && prefix[1] == ':') continue;  // a drive
#endif
    if (MakeOne(prefix) == 0) {
      made->push_back(prefix);
    } else if (errno != EEXIST) {
      error = errno;
    }
  }
  if (KindOf(path) == Kind::Directory) return true;
  *reason = KindOf(path) == Kind::Missing ? std::strerror(error ? error : ENOENT)
                                          : "something that is no directory stands there";
  return false;
}

void RemoveEmptyDirectories(const std::vector<std::string>& made) {
  // rmdir removes only a directory that is empty: one another program put something into stays.
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
#if defined(_WIN32)
    _rmdir(it->c_str());
#else
    rmdir(it->c_str());
#endif
  }
}

bool MakeTempDirectory(std::string* path, std::string* reason) {
#if defined(_WIN32)
  const char* base = std::getenv("TEMP");
  if (!base || !*base) base = std::getenv("TMP");
  if (!base || !*base) base = ".";
  std::string dir = base;
  if (!IsSeparator(dir.back())) dir += '\\';
  // The C runtime has no mkdtemp: new names until one can be made.
  unsigned seed = static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^ (_getpid() << 16));
  for (int attempt = 0; attempt < 1000; ++attempt) {
    seed = seed * 1103515245u + 12345u;
    char name[32];
    std::snprintf(name, sizeof name, "porter-%08x", seed);
    if (_mkdir((dir + name).c_str()) == 0) {
      *path = dir + name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  *reason = std::strerror(errno);
  return false;
#else
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/porter-XXXXXX";
  if (!mkdtemp(&templ[0])) {
    *reason = std::strerror(errno);
    return false;
  }
  *path = templ;
  return true;
#endif
}

bool AbsolutePath(const std::string& path, std::string* out, std::string* reason) {
#if defined(_WIN32)
  char* full = _fullpath(nullptr, path.c_str(), 0);
#else
  char* full = realpath(path.c_str(), nullptr);
#endif
  if (!full) {
    *reason = std::strerror(errno);
    return false;
  }
  *out = full;
  std::free(full);
  return true;
}

}  // namespace os

namespace os {

bool StoreProblem(std::string* problem) {
#if defined(_WIN32)
  (void)problem;
  return false;
#else
  std::string file;
  const char* env = std::getenv("PORTER_REGISTRY");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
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
  char head[sizeof kHeader] = {};
  int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = read(fd, head, sizeof head);
  close(fd);
  if (n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kHeader, sizeof head) == 0) {
    return false;
  }
  *problem = file + ": the settings store is not a database" + named;
  return true;
#endif
}

}  // namespace os
