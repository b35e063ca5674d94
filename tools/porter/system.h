// The few things the client itself asks of the operating system: a terminal test, file sizes
// and kinds, and making directories. Paths are as the terminal gives them (UTF-8 on Linux, the
// code page on Windows).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace os {

// The separator of the file system's paths.
char Separator();
bool IsTerminal(std::FILE* stream);

enum class Kind { Missing, File, Directory, Other };
// What stands at a path; Other for anything that is neither a file nor a directory, and for a
// name that cannot be examined.
Kind KindOf(const std::string& path);
// The size of a file, or 0 when it cannot be read.
uint64_t FileSize(const std::string& path);

// Creates a directory and its missing parents. False, with the system's reason, unless a
// directory stands at the path afterwards.
bool MakeDirectories(const std::string& path, std::string* reason);
// Creates a new, empty directory of the client's own below the system's temporary directory.
bool MakeTempDirectory(std::string* path, std::string* reason);
// The absolute form of an existing path.
bool AbsolutePath(const std::string& path, std::string* out, std::string* reason);

}  // namespace os
