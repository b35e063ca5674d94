// The client's operating-system calls on Windows, through the C runtime.
#include <direct.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "system.h"
#include "system_calls.h"

namespace os {

namespace sys {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsDrive(const std::string& path) { return path.size() == 2 && path[1] == ':'; }
int MakeOneDirectory(const std::string& path) { return _mkdir(path.c_str()); }
int RemoveOneDirectory(const std::string& path) { return _rmdir(path.c_str()); }
char* FullPath(const std::string& path) { return _fullpath(nullptr, path.c_str(), 0); }

}  // namespace sys

char Separator() { return '\\'; }

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

Kind KindOf(const std::string& path) {
  struct _stati64 st;
  if (_stati64(path.c_str(), &st) != 0) return errno == ENOENT ? Kind::Missing : Kind::Other;
  if ((st.st_mode & _S_IFMT) == _S_IFDIR) return Kind::Directory;
  return (st.st_mode & _S_IFMT) == _S_IFREG ? Kind::File : Kind::Other;
}

uint64_t FileSize(const std::string& path) {
  struct _stati64 st;
  if (_stati64(path.c_str(), &st) != 0) return 0;
  return st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool MakeTempDirectory(std::string* path, std::string* reason) {
  const char* base = std::getenv("TEMP");
  if (!base || !*base) base = std::getenv("TMP");
  if (!base || !*base) base = ".";
  std::string dir = base;
  if (!sys::IsSeparator(dir.back())) dir += '\\';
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
}

// Windows keeps its settings in its own registry, which nothing outside it can make unusable.
bool StoreProblem(std::string*) { return false; }

}  // namespace os
