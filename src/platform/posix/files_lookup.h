// POSIX: the name on disk that a code-page path stands for, found whatever the letter case of
// each of its names, as Windows finds it.
#pragma once

#include <sys/stat.h>

#include <string>

namespace plat {
namespace posix {
namespace files {

// What a lookup learnt of the name it answers: that something stands there, that nothing does
// in any letter case, or neither, when it did not look.
enum class Seen { There, Missing, Unknown };

// The UTF-8 name on disk for a code-page path. Windows finds a name whatever its letter case, so
// a component missing as spelled is looked for ignoring case; what cannot be found stays as
// spelled, for creating. `seen`, when asked, tells what the lookup learnt of the last name.
std::string Native(const char* path, Seen* seen = nullptr);

// The native name of a path and what stat tells of it. A name that is there as spelled needs
// no lookup of its letter case, so it is looked at first and Native asked only when it is not.
// False when stat fails; `native` is then what Native gives, and `seen`, when asked, what it
// learnt: a name it found in no letter case is not asked for again.
bool StatNative(const char* path, std::string* native, struct stat* st, Seen* seen = nullptr);

}  // namespace files
}  // namespace posix
}  // namespace plat
