// POSIX: the name on disk that a code-page path stands for, shared by the stand-ins that look a
// path up beside the file calls (the change watches among them); the lookup itself is in
// files_lookup.cpp.
#pragma once

#include <string>

namespace plat {
namespace posix {

// The UTF-8 path on disk for a code-page path, each name found whatever its letter case, as the
// file calls look it up; empty when the text does not convert.
std::string NativePath(const char* path);

}  // namespace posix
}  // namespace plat
