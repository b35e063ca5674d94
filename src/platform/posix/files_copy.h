// POSIX: the copy engine of the file calls, which makes a file's copy with its content, mode
// and times.
#pragma once

#include <sys/stat.h>

#include <string>

namespace plat {
namespace posix {
namespace files {

// Moves what is left of `in` to `out` through a buffer, from where both stand.
bool CopyThroughBuffer(int in, int out);
// Copies the content, mode and modification time of the open file `in` to the new file `out`.
bool CopyContent(int in, int out, const struct stat& st);
// CopyFileA between two native names.
bool CopyNative(const std::string& from, const std::string& to, bool failIfExists);

}  // namespace files
}  // namespace posix
}  // namespace plat
