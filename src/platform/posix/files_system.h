// POSIX: the steps of the file calls that Linux takes by calls of its own (linux_files.cpp);
// elsewhere the portable way stands beside the POSIX code that uses them.
#pragma once

#include <sys/stat.h>

#include <string>

namespace plat {
namespace posix {
namespace files {

// Reads the entries of the directory open at `dir`, from its start, until `take` accepts a name:
// that name goes to *found, which the caller gives empty and which stays so when none is taken.
// A descriptor that allows no reading (one for searching only) takes none.
void FindEntry(int dir, bool (*take)(const char* name, const void* context), const void* context,
               std::string* found);

// Copies the bytes of the open file `in` (whose status is `st`) to the new, empty file `out`,
// the fastest way the file systems allow.
bool CopyBytes(int in, int out, const struct stat& st);

// Renames `from` to `to` in one step unless something stands at `to`: 0, or the reason as an
// errno value. EINVAL or ENOSYS where the file system or the system cannot refuse to replace.
int RenameNoReplace(const char* from, const char* to);

}  // namespace files
}  // namespace posix
}  // namespace plat
