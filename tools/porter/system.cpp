// The client's operating-system routines that read alike on every system, over the calls of
// each (system_calls.h).
#include "system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "system_calls.h"

namespace os {

bool MakeDirectories(const std::string& given, std::string* reason,
                     std::vector<std::string>* made) {
  // Without its trailing separators (but for a root such as C:\): the C runtime of Windows
  // cannot examine a directory named with one.
  std::string path = given;
  while (path.size() > 1 && sys::IsSeparator(path.back()) &&
         !(path.size() == 3 && path[1] == ':')) {
    path.pop_back();
  }
  int error = 0;
  // Each parent in turn; a failure on the way matters only if the whole path is then missing.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && !sys::IsSeparator(path[i])) continue;
    if (sys::IsSeparator(path[i - 1])) continue;
    std::string prefix = path.substr(0, i);
    if (sys::IsDrive(prefix)) continue;
    if (sys::MakeOneDirectory(prefix) == 0) {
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
  // Only a directory that is empty is removed: one another program put something into stays.
  for (auto it = made.rbegin(); it != made.rend(); ++it) sys::RemoveOneDirectory(*it);
}

bool AbsolutePath(const std::string& path, std::string* out, std::string* reason) {
  char* full = sys::FullPath(path);
  if (!full) {
    *reason = std::strerror(errno);
    return false;
  }
  *out = full;
  std::free(full);
  return true;
}

}  // namespace os
