// POSIX: the bodies of the file calls that another call runs inside its own guard, which one
// guard around both keeps whole.
#pragma once

#include "platform/files.h"

namespace plat {
namespace body {

bool FileMove(const char* from, const char* to, MoveFailure* why);

}  // namespace body
}  // namespace plat
