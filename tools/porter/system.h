// The few things the client itself asks of the operating system: a terminal test, file sizes
// and kinds, and making directories. Paths are as the terminal gives them (UTF-8 on Linux, the
// code page on Windows).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
// directory stands at the path afterwards. `made` receives the directories this call created,
// parents first, also when it fails.
bool MakeDirectories(const std::string& path, std::string* reason, std::vector<std::string>* made);
// Removes the directories of `made` that are still empty, the last made first: what a command
// that failed had made for itself.
void RemoveEmptyDirectories(const std::vector<std::string>& made);
// Creates a new, empty directory of the client's own below the system's temporary directory.
bool MakeTempDirectory(std::string* path, std::string* reason);
// The absolute form of an existing path.
bool AbsolutePath(const std::string& path, std::string* out, std::string* reason);

// Why the settings store at its file (Linux: PORTER_REGISTRY, else $XDG_CONFIG_HOME/porter/
// registry.db, else ~/.config/porter/registry.db) cannot be one: a directory, something else
// that is no regular file, or a file that is not a database. False when nothing is wrong with
// it that can be seen from outside, and always on Windows, whose registry is the system's.
bool StoreProblem(std::string* problem);

}  // namespace os
