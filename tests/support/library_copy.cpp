// Loading a private copy of the built library, so that its start looks for a companion in a
// folder that the test controls.
#include "support/library_copy.h"

#include <filesystem>
#include <system_error>

#include "settings/LanguageLibrary.h"

namespace fs = std::filesystem;

namespace porter_test {

#if defined(_WIN32)
const char kLibraryFile[] = "PORTER.dll";
#else
const char kLibraryFile[] = "libporter.so";
#endif

std::string ProgramDir() {
  char dir[600];
  return plat::ExecutableDirectory(dir, sizeof dir) ? dir : "";
}

plat::Module LoadLibraryCopy(const std::string& dir, const char* companion) {
  std::error_code ec;
  const fs::path to = fs::u8path(dir);
  const fs::path from = fs::u8path(ProgramDir());
  fs::create_directories(to, ec);
  if (!fs::copy_file(from / kLibraryFile, to / kLibraryFile, ec)) return nullptr;
  if (companion && !fs::copy_file(from / "testlibs" / companion / kLanguageLibraryName,
                                  to / kLanguageLibraryName, ec)) {
    return nullptr;
  }
  return plat::ModuleLoad((to / kLibraryFile).string().c_str());
}

}  // namespace porter_test
