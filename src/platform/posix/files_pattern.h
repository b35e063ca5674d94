// POSIX: Windows wildcards and the 8.3 aliases they are matched against too.
#pragma once

#include "platform/posix/files_names.h"

namespace plat {
namespace posix {
namespace files {

// Stands for the hash characters of a short name, which only a wildcard matches.
constexpr unsigned kHashChar = 0x10000;

// Windows wildcards: '*' any run of characters, '?' one character. Once the name is used up,
// what is left of the pattern may still be dots and stars ("a.*" takes "a").
bool Match(const Chars& pat, const Chars& name);

// The 8.3 alias of a name (upper-cased) that is not one already, in *out; false for a name that
// is a valid 8.3 name itself.
bool ShortName(const Chars& name, Chars* out);

}  // namespace files
}  // namespace posix
}  // namespace plat
