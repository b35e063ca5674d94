// The calls of each system that the client's shared routines (system.cpp) are made of, defined
// in system_posix.cpp or system_win32.cpp, whichever the build is for.
#pragma once

#include <string>

namespace os {
namespace sys {

// The character separates names in a path: on Windows a slash does as well as a backslash.
bool IsSeparator(char c);
// The path is a drive's name alone ("C:"), which cannot be made; never on Linux.
bool IsDrive(const std::string& path);
// Makes one directory, or removes one that is empty; 0, or -1 with errno set.
int MakeOneDirectory(const std::string& path);
int RemoveOneDirectory(const std::string& path);
// The absolute form of an existing path on the C runtime's heap, or null with errno set.
char* FullPath(const std::string& path);

}  // namespace sys
}  // namespace os
