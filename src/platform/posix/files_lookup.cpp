// POSIX: the lookup of names whatever their letter case.
#include "platform/posix/files_lookup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#if !defined(__linux__)
#include <dirent.h>
#endif

#include "platform/codepage.h"
#include "platform/posix/files_disk.h"
#include "platform/posix/files_names.h"
#include "platform/posix/files_system.h"
#include "platform/posix/native_path.h"

namespace plat {
namespace posix {
namespace files {

#if !defined(__linux__)
// The entries are read through a stream of their own, so that the caller's descriptor stays its
// own to close.
void FindEntry(int dir, bool (*take)(const char* name, const void* context), const void* context,
               std::string* found) {
  const int own = dup(dir);
  DIR* d = own < 0 ? nullptr : fdopendir(own);
  if (!d) {
    if (own >= 0) close(own);
    return;
  }
  const ClosesDir closes{d};
  while (dirent* e = readdir(d)) {
    if (take(e->d_name, context)) {
      *found = e->d_name;
      return;
    }
  }
}
#endif

namespace {

// An ASCII name on disk reads as the same bytes in either code page and folds to ASCII, while
// every character beyond ASCII folds to one beyond it: such a name is compared byte by byte,
// and only the others go through the conversion.
bool AsciiSameName(const char* onDisk, const char* want) {
  for (; *onDisk && *want; ++onDisk, ++want) {
    if (CharToUpper(static_cast<unsigned char>(*onDisk)) !=
        CharToUpper(static_cast<unsigned char>(*want))) {
      return false;
    }
  }
  return *onDisk == *want;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The name a lookup ignoring letter case wants, as each entry is compared with it.
struct WantedName {
  const std::string& component;
  bool ascii;
  Chars upper;
};

bool SameName(const char* onDisk, const void* context) {
  const auto* want = static_cast<const WantedName*>(context);
  return IsAscii(onDisk) ? want->ascii && AsciiSameName(onDisk, want->component.c_str())
                         : UpperChars(ToCodePage(onDisk)) == want->upper;
}

// Looks `component` (code page) up in `dir` (UTF-8) ignoring letter case: `found` is the UTF-8
// name on disk, or empty. False when the directory could not be opened.
//
// An ASCII name without '?' can be spelled on disk only by its own bytes with other letter
// cases: every character beyond ASCII folds to one beyond it, and one the code page lacks reads
// as '?'. In a directory of many entries, asking for each such spelling costs far less than
// reading every entry, and a directory's size grows with its entries on every file system (by
// some tens of bytes each), so that is where the spellings are asked for, relative to the
// directory. Elsewhere the entries are read, from the same opening of the directory.
bool FindIgnoringCase(const std::string& dir, const std::string& component, std::string* found) {
  found->clear();
  const char* name = dir.empty() ? "." : dir.c_str();
  int d = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#if defined(O_PATH)
  // A directory that may be searched but not read still answers for the spellings.
  if (d < 0 && errno == EACCES) d = open(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
  if (d < 0) return false;
  const ClosesFd closes{d};
  const bool wantAscii = IsAscii(component.c_str());
  std::vector<size_t> letters;
  for (size_t i = 0; wantAscii && i < component.size(); ++i) {
    if (IsAsciiLetter(component[i])) letters.push_back(i);
  }
  struct stat st;
  if (wantAscii && component.find('?') == std::string::npos && letters.size() <= 16 &&
      fstat(d, &st) == 0 &&
      (uint64_t{1} << letters.size()) <= static_cast<uint64_t>(st.st_size) / 256) {
    std::string spelled = component;
    for (uint64_t m = 0; m < (uint64_t{1} << letters.size()); ++m) {
      for (size_t k = 0; k < letters.size(); ++k) {
        const char c = component[letters[k]];
        spelled[letters[k]] = (m >> k) & 1 ? static_cast<char>(c ^ 0x20) : c;
      }
      struct stat entry;
      if (fstatat(d, spelled.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
        *found = spelled;
        break;
      }
    }
    return true;
  }
  const WantedName want{component, wantAscii, UpperChars(component)};
  FindEntry(d, SameName, &want, found);
  return true;
}

std::string NativeOfMissing(const std::string& cp, const std::string& direct, Seen* seen);

}  // namespace

std::string Native(const char* path, Seen* seen) {
  Seen own;
  if (!seen) seen = &own;
  *seen = Seen::Unknown;
  if (!path) return std::string();
  std::string cp = NormalizeSeparators(path);
  std::string direct = ToUtf8(cp);
  if (direct.empty()) return direct;
  if (Exists(direct)) {
    *seen = Seen::There;
    return direct;
  }
  return NativeOfMissing(cp, direct, seen);
}

namespace {

// Native for a path (`cp`, normalized, and `direct`, its UTF-8) that is not there as spelled.
std::string NativeOfMissing(const std::string& cp, const std::string& direct, Seen* seen) {
  // Mostly only the last name is missing as spelled (a file about to be made, or one spelled
  // otherwise on disk): its directory is then looked at once, not every directory above it. No
  // trail byte of the code page is a slash, so the UTF-8 path parts where the text does.
  const size_t cpSlash = cp.rfind('/'), slash = direct.rfind('/');
  if (cpSlash != std::string::npos && cpSlash > 0 && cpSlash + 1 < cp.size() &&
      slash != std::string::npos) {
    const std::string last = cp.substr(cpSlash + 1);
    const std::string parent = direct.substr(0, slash);
    std::string match;
    if (last != "." && last != ".." && !parent.empty()) {
      // A directory that opens answers for every spelling; one that is there but does not open
      // leaves the name as spelled, and one that is not there is looked for further up.
      if (FindIgnoringCase(parent, last, &match)) {
        *seen = match.empty() ? Seen::Missing : Seen::There;
        return parent + "/" + (match.empty() ? direct.substr(slash + 1) : match);
      }
      if (Exists(parent)) return parent + "/" + direct.substr(slash + 1);
    }
  }
  std::string out;
  size_t pos = 0;
  if (cp[0] == '/') {
    out = "/";
    pos = 1;
  }
  bool searching = true;
  while (pos <= cp.size()) {
    size_t slash = cp.find('/', pos);
    if (slash == std::string::npos) slash = cp.size();
    std::string comp = cp.substr(pos, slash - pos);
    pos = slash + 1;
    if (comp.empty()) continue;
    std::string name = ToUtf8(comp);
    std::string joined = out.empty() || out.back() == '/' ? out + name : out + "/" + name;
    if (searching && comp != "." && comp != ".." && !Exists(joined)) {
      std::string match;
      FindIgnoringCase(out, comp, &match);
      if (match.empty()) {
        searching = false;
      } else {
        joined = out.empty() || out.back() == '/' ? out + match : out + "/" + match;
      }
    }
    out = joined;
  }
  if (!cp.empty() && cp.back() == '/' && (out.empty() || out.back() != '/')) out += '/';
  return out;
}

}  // namespace

bool StatNative(const char* path, std::string* native, struct stat* st, Seen* seen) {
  Seen own;
  if (!seen) seen = &own;
  *seen = Seen::Unknown;
  if (!path) return false;
  std::string direct = ToUtf8(NormalizeSeparators(path));
  if (direct.empty()) {
    native->clear();
    return false;
  }
  // One look tells a name that is there from one that is not; only a link is looked through.
  if (lstat(direct.c_str(), st) == 0) {
    *seen = Seen::There;
    const bool found = !S_ISLNK(st->st_mode) || stat(direct.c_str(), st) == 0;
    *native = std::move(direct);
    return found;
  }
  *native = NativeOfMissing(NormalizeSeparators(path), direct, seen);
  return !native->empty() && *seen != Seen::Missing && stat(native->c_str(), st) == 0;
}

}  // namespace files
}  // namespace posix
}  // namespace plat

namespace plat {
namespace posix {
std::string NativePath(const char* path) { return files::Native(path); }
}  // namespace posix
}  // namespace plat
