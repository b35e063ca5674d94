// The built library as a program of the suite loads it: a copy of its file in a folder of the
// test's own, with a test companion language library beside it when one is asked for.
#pragma once

#include <string>

#include "platform/module.h"

namespace porter_test {

// The built library's file name, and the folder of the test programs (and so of the library).
extern const char kLibraryFile[];
std::string ProgramDir();

// Copies the library, and testlibs/<companion>/ with the companion's file when `companion` is
// not null, into `dir` (made when missing) and loads the copy; null when any step fails.
plat::Module LoadLibraryCopy(const std::string& dir, const char* companion);

}  // namespace porter_test
