// POSIX: files and directory listings that answer as the Windows file functions do. Names arrive
// in the code page and live on disk as UTF-8; letter case is ignored when a name is looked up.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/guard.h"
#include "platform/memory.h"
#include "platform/posix/native_path.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace plat {
namespace {

using Chars = std::vector<unsigned>;

// What is opened while the containers allocate is let go when the scope ends, also when memory
// running out cuts the scope short.
struct ClosesFd {
  int fd;
  ~ClosesFd() {
    if (fd >= 0) close(fd);
  }
};
struct ClosesDir {
  DIR* dir;
  ~ClosesDir() {
    if (dir) closedir(dir);
  }
};
struct FreesBlock {
  char* block;
  ~FreesBlock() { std::free(block); }
};

// The characters of code-page text, double-byte ones as lead * 256 + trail.
Chars SplitChars(const char* p, size_t len) {
  Chars out;
  const char* end = p + len;
  while (p < end && *p) {
    const char* next = NextChar(p);
    if (next > end) next = end;
    unsigned ch = static_cast<unsigned char>(*p);
    if (next - p == 2) ch = ch * 256 + static_cast<unsigned char>(p[1]);
    out.push_back(ch);
    p = next;
  }
  return out;
}

// File names compare as Windows compares them, by the upper case of their Unicode letters. For
// the single-byte code page that takes in the accented letters, which text in general does not
// change.
unsigned FoldName(unsigned ch) {
  if (ch >= 0x80 && ch <= 0xFF && CodePage() != 932) {
    if (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7) return ch - 0x20;
    if (ch == 0x9A || ch == 0x9C || ch == 0x9E) return ch - 0x10;
    if (ch == 0xFF) return 0x9F;
    return ch;
  }
  return CharToUpper(ch);
}

Chars UpperChars(const std::string& s) {
  Chars c = SplitChars(s.data(), s.size());
  for (unsigned& ch : c) ch = FoldName(ch);
  return c;
}

bool IsAscii(const char* s) {
  for (; *s; ++s) {
    if (static_cast<unsigned char>(*s) >= 0x80) return false;
  }
  return true;
}

// ASCII text reads the same in either code page and in UTF-8, so it needs no conversion, nor a
// copy when it is handed over.
std::string ToUtf8(std::string cp) {
  if (IsAscii(cp.c_str())) return cp;
  int n = CodePageToUtf8(cp.data(), static_cast<int>(cp.size()), nullptr, 0);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n) + 1, '\0');
  n = CodePageToUtf8(cp.data(), static_cast<int>(cp.size()), &out[0], n + 1);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::string ToCodePage(const char* utf8) {
  int len = static_cast<int>(std::strlen(utf8));
  int n = Utf8ToCodePage(utf8, len, nullptr, 0);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n) + 1, '\0');
  n = Utf8ToCodePage(utf8, len, &out[0], n + 1);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

bool IsSeparator(const char* p) { return *p == '/' || *p == '\\'; }

// A path holding a character that Windows refuses in every name. None of them is a trail byte
// but '|', so the text is stepped by characters.
bool HoldsRefusedCharacter(const char* path) {
  if (!path) return false;
  for (const char* p = path; *p; p = NextChar(p)) {
    if (NextChar(p) - p == 1 && std::strchr("*?<>|\"", *p)) return true;
  }
  return false;
}

// Code-page path with every separator as '/'. A backslash that trails a lead byte is part of a
// character, not a separator. As Windows does, the last name loses every dot and space at its
// end, and each name before it one dot at its end ("d." and "d.." name the directories "d" and
// "d."; "d " stays as it is). No trail byte is a dot or a space, so bytes can be looked at.
std::string NormalizeSeparators(const char* path) {
  std::string out;
  if (IsAscii(path)) {
    out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
  }
  for (const char* p = out.empty() ? path : ""; *p;) {
    const char* next = NextChar(p);
    if (next - p == 1 && IsSeparator(p)) {
      out += '/';
    } else {
      out.append(p, static_cast<size_t>(next - p));
    }
    p = next;
  }
  size_t start = out.rfind('/');
  start = start == std::string::npos ? 0 : start + 1;
  const char* last = out.c_str() + start;
  if (std::strcmp(last, ".") != 0 && std::strcmp(last, "..") != 0) {
    size_t keep = out.find_last_not_of(". ");
    out.resize(keep == std::string::npos || keep < start ? start : keep + 1);
  }
  // The names before the last: most paths have none that ends in a dot, and are left as they are.
  for (size_t end = out.find("./"); end != std::string::npos; end = out.find("./", end + 1)) {
    size_t begin = out.rfind('/', end);
    begin = begin == std::string::npos ? 0 : begin + 1;
    const size_t length = end + 1 - begin;
    if ((length == 1 || length == 2) && out.compare(begin, length, "..", length) == 0) continue;
    out.erase(end, 1);
  }
  return out;
}

bool Exists(const std::string& native) {
  struct stat st;
  return lstat(native.c_str(), &st) == 0;
}

// Opens a plain file without ever waiting: a FIFO, or a device, put where a file should be (even
// between a look at the name and the open) must not hold the caller up. Answers the descriptor,
// back in blocking mode, with its status in *st when asked; -1 for anything but a plain file.
int OpenPlain(const std::string& native, int flags, struct stat* st = nullptr) {
  int fd = open(native.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat own;
  if (!st) st = &own;
  // The status flags are those it was opened with: only O_NONBLOCK needs to go.
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || fcntl(fd, F_SETFL, flags) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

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

// One entry as the system hands out a directory's entries, name last.
struct DirectoryEntry {
  uint64_t inode;
  int64_t next;
  unsigned short length;
  unsigned char type;
  char name[1];
};

// What a lookup learnt of the name it answers: that something stands there, that nothing does
// in any letter case, or neither, when it did not look.
enum class Seen { There, Missing, Unknown };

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
  // A directory that may be searched but not read still answers for the spellings.
  if (d < 0 && errno == EACCES) d = open(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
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
  // The entries are read straight from the opened directory: a DIR stream would look at the
  // directory twice more before reading it.
  Chars want = UpperChars(component);
  std::vector<char> block(32 * 1024);
  for (bool more = true; more && found->empty();) {
    const long n = syscall(SYS_getdents64, d, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    more = n > 0;
    for (long at = 0; at < n;) {
      const auto* e = reinterpret_cast<const DirectoryEntry*>(block.data() + at);
      at += e->length;
      const bool same = IsAscii(e->name) ? wantAscii && AsciiSameName(e->name, component.c_str())
                                         : UpperChars(ToCodePage(e->name)) == want;
      if (same) {
        *found = e->name;
        break;
      }
    }
  }
  return true;
}

std::string NativeOfMissing(const std::string& cp, const std::string& direct, Seen* seen);

// The UTF-8 name on disk for a code-page path. Windows finds a name whatever its letter case, so
// a component missing as spelled is looked for ignoring case; what cannot be found stays as
// spelled, for creating. `seen`, when asked, tells what the lookup learnt of the last name.
std::string Native(const char* path, Seen* seen = nullptr) {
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

// The native name of a path and what stat tells of it. A name that is there as spelled needs
// no lookup of its letter case, so it is looked at first and Native asked only when it is not.
// False when stat fails; `native` is then what Native gives, and `seen`, when asked, what it
// learnt: a name it found in no letter case is not asked for again.
bool StatNative(const char* path, std::string* native, struct stat* st, Seen* seen = nullptr) {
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

bool ReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

bool IsDotName(const char* base) {
  return std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0;
}

// Wine shows a plain file as archived, and a name that starts with a dot as hidden.
uint32_t AttributesOf(const struct stat& st, const char* base) {
  uint32_t a = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (ReadOnlyMode(st.st_mode)) a |= kAttrReadOnly;
  if (base[0] == '.' && !IsDotName(base)) a |= kAttrHidden;
  return a;
}

const char* BaseName(const std::string& native) {
  size_t slash = native.find_last_of('/');
  if (slash == std::string::npos) return native.c_str();
  if (slash + 1 == native.size()) return "";
  return native.c_str() + slash + 1;
}

int WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return -1;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

// The file system cannot do what was asked between these two files, or does not know the call:
// the bytes are then moved the next way down.
bool CopyRefused(int error) {
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP ||
         error == ENOTTY || error == EPERM || error == EBADF;
}

// Moves what is left of `in` to `out` through a buffer, from where both stand.
// The buffer comes from the heap, which answers null: a copy half done is never cut short by
// a container's exception, which would leave its target behind.
bool CopyThroughBuffer(int in, int out) {
  constexpr size_t kBuffer = 64 * 1024;
  char* buf = static_cast<char*>(HeapGet(kBuffer));
  if (!buf) return false;
  bool ok = false;
  for (;;) {
    ssize_t r = read(in, buf, kBuffer);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == 0) {
      ok = true;
      break;
    }
    if (WriteAll(out, buf, static_cast<size_t>(r)) != 0) break;
  }
  HeapPut(buf);
  return ok;
}

// Copies the bytes of the open file `in` (whose status is `st`) to the new, empty file `out`:
// the file system shares the source's blocks where it can (a reflink), else the kernel copies
// them without bringing them up to the process, else they go through a buffer. A copy the
// kernel begins and then refuses goes on through the buffer from where it stopped, since both
// offsets moved with it. Once the source's file system has refused to share blocks it is not
// asked again; the kernel's copy still shares them wherever that can be done.
bool CopyBytes(int in, int out, const struct stat& st) {
  static dev_t noClone = 0;
  static bool noCloneKnown = false;
  if (!noCloneKnown || noClone != st.st_dev) {
    if (ioctl(out, FICLONE, in) == 0) return true;
    if (!CopyRefused(errno)) return false;
    noClone = st.st_dev;
    noCloneKnown = true;
  }
  // The copy ends with the size the source had when it was opened, without asking for more; a
  // file that claims no size is read until it ends.
  const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  uint64_t copied = 0;
  bool copiedAny = false;
  for (;;) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (n > 0) {
      copiedAny = true;
      copied += static_cast<uint64_t>(n);
      if (size > 0 && copied >= size) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && !CopyRefused(errno)) return false;
    // An end found before any byte moved is asked again by reading: some files that claim to be
    // plain and empty (those of /proc) hold bytes that only a read brings.
    if (n == 0 && copiedAny) return true;
    return CopyThroughBuffer(in, out);
  }
}

// Copies the content, mode and modification time of the open file `in` to the new file `out`.
bool CopyContent(int in, int out, const struct stat& st) {
  if (!CopyBytes(in, out, st)) return false;
  // The copy carries the source's times, as CopyFileA's does; one that cannot take them is not
  // the copy that was asked for.
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  return fchmod(out, st.st_mode & 07777) == 0 && futimens(out, times) == 0;
}

bool CopyNative(const std::string& from, const std::string& to, bool failIfExists) {
  struct stat st;
  int in = OpenPlain(from, O_RDONLY, &st);
  if (in < 0) return false;
  struct stat old;
  bool existed = stat(to.c_str(), &old) == 0;
  // Windows refuses to write over a directory, a read-only file or the source itself.
  if (existed && (failIfExists || !S_ISREG(old.st_mode) || ReadOnlyMode(old.st_mode) ||
                  (old.st_dev == st.st_dev && old.st_ino == st.st_ino))) {
    close(in);
    return false;
  }
  int out = OpenPlain(to, O_WRONLY | O_CREAT | O_TRUNC | (existed ? 0 : O_EXCL));
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = CopyContent(in, out, st);
  close(in);
  if (close(out) != 0) ok = false;
  if (!ok) unlink(to.c_str());
  return ok;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string ParentOf(const std::string& native) {
  size_t slash = native.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return native.substr(0, slash);
}

// Two native names of one directory entry: the same name in the same directory, however the
// directory was reached. Two links of one file are two entries.
bool SameEntry(const std::string& a, const std::string& b) {
  struct stat da, db;
  return std::strcmp(BaseName(a), BaseName(b)) == 0 && stat(ParentOf(a).c_str(), &da) == 0 &&
         stat(ParentOf(b).c_str(), &db) == 0 && da.st_dev == db.st_dev && da.st_ino == db.st_ino;
}

void SyncDirectory(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// ---- wildcard matching ----------------------------------------------------------------------

// Stands for the hash characters of a short name, which only a wildcard matches.
constexpr unsigned kHashChar = 0x10000;

// Windows wildcards: '*' any run of characters, '?' one character. Once the name is used up,
// what is left of the pattern may still be dots and stars ("a.*" takes "a").
bool Match(const Chars& pat, const Chars& name) {
  size_t i = 0, j = 0, star = std::string::npos, mark = 0;
  while (j < name.size()) {
    if (i < pat.size() && pat[i] == '*') {
      star = i++;
      mark = j;
    } else if (i < pat.size() && (pat[i] == '?' || pat[i] == name[j])) {
      ++i;
      ++j;
    } else if (star != std::string::npos) {
      i = star + 1;
      j = ++mark;
    } else {
      return false;
    }
  }
  while (i < pat.size() && (pat[i] == '*' || pat[i] == '.')) ++i;
  return i == pat.size();
}

bool Legal83(unsigned ch) {
  if (ch >= 0x80) return false;
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) return true;
  return std::strchr("!#$%&'()-@^_`{}~", static_cast<int>(ch)) != nullptr;
}

// A tilde is legal in a name, but in an alias it would look like the mark of one.
unsigned ShortChar(unsigned ch) { return Legal83(ch) && ch != '~' ? CharToUpper(ch) : '_'; }

// The 8.3 alias Wine gives a name that is not one already: four characters of the base, tildes
// to five, three hash characters, and three characters of the extension. Patterns are matched
// against it too, which is why "*.oap" also finds "a.oapx".
bool ShortName(const Chars& name, Chars* out) {
  size_t dot = std::string::npos;
  for (size_t k = 0; k < name.size(); ++k) {
    if (name[k] == '.') dot = k;
  }
  if (dot == 0) dot = std::string::npos;
  size_t baseLen = dot == std::string::npos ? name.size() : dot;
  size_t extLen = dot == std::string::npos ? 0 : name.size() - dot - 1;
  bool legal = baseLen >= 1 && baseLen <= 8 && extLen <= 3;
  for (size_t k = 0; legal && k < name.size(); ++k) {
    if (k != dot && !Legal83(name[k])) legal = false;
  }
  if (legal) return false;
  out->clear();
  for (size_t k = 0; k < baseLen && k < 4; ++k) out->push_back(ShortChar(name[k]));
  while (out->size() < 5) out->push_back('~');
  for (int k = 0; k < 3; ++k) out->push_back(kHashChar);
  if (extLen > 0) {
    out->push_back('.');
    for (size_t k = dot + 1; k < name.size() && k < dot + 4; ++k)
      out->push_back(ShortChar(name[k]));
  }
  return true;
}

struct Entry {
  std::string key;  // UTF-8 of the upper-cased name: the order Wine lists in
  FoundFile found;
};

}  // namespace

// ---- file handles ---------------------------------------------------------------------------

namespace body {
FileHandle FileOpen(const char* path, FileMode mode) {
  if (mode == FileMode::Create && HoldsRefusedCharacter(path)) return kNoFile;
  std::string native = Native(path);
  if (native.empty()) return kNoFile;
  struct stat before;
  bool exists = stat(native.c_str(), &before) == 0;
  // Only plain files open; Windows will not truncate a read-only file, whoever asks.
  if (exists &&
      (!S_ISREG(before.st_mode) || (mode == FileMode::Create && ReadOnlyMode(before.st_mode)))) {
    return kNoFile;
  }
  int fd = OpenPlain(native, mode == FileMode::Read ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC);
  return fd < 0 ? kNoFile : fd;
}
}  // namespace body

int32_t FileRead(FileHandle f, void* buffer, uint32_t n) {
  if (f == kNoFile) return -1;
  for (;;) {
    ssize_t r = read(static_cast<int>(f), buffer, n > 0x7FFFFFFFu ? 0x7FFFFFFFu : n);
    if (r < 0 && errno == EINTR) continue;
    return r < 0 ? -1 : static_cast<int32_t>(r);
  }
}

int32_t FileWrite(FileHandle f, const void* data, uint32_t n) {
  if (f == kNoFile) return -1;
  if (fault::NextWriteFails()) return -1;
  if (n > 0x7FFFFFFFu) n = 0x7FFFFFFFu;
  const char* p = static_cast<const char*>(data);
  uint32_t done = 0;
  while (done < n) {
    ssize_t w = write(static_cast<int>(f), p + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return done > 0 ? static_cast<int32_t>(done) : -1;
    if (w == 0) break;
    done += static_cast<uint32_t>(w);
  }
  return static_cast<int32_t>(done);
}

bool FileFlush(FileHandle f) { return f != kNoFile && fsync(static_cast<int>(f)) == 0; }

bool FileSize(FileHandle f, uint64_t* size) {
  struct stat st;
  if (f == kNoFile || !size || fstat(static_cast<int>(f), &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

void FileClose(FileHandle f) {
  if (f != kNoFile) close(static_cast<int>(f));
}

// ---- names ----------------------------------------------------------------------------------

namespace body {
uint32_t FileGetAttributes(const char* path) {
  std::string native;
  struct stat st;
  // Whatever stands at the name exists: a FIFO, a socket or a link to nothing counts as a file
  // (that does not open), so that nobody takes the name for free and writes over it.
  Seen seen;
  if (HoldsRefusedCharacter(path)) return kAttrInvalid;
  if (!StatNative(path, &native, &st, &seen) &&
      (native.empty() || seen == Seen::Missing || lstat(native.c_str(), &st) != 0)) {
    return kAttrInvalid;
  }
  // A name given with a trailing separator must be a directory.
  if (native.back() == '/' && !S_ISDIR(st.st_mode)) return kAttrInvalid;
  return AttributesOf(st, BaseName(native));
}
}  // namespace body

namespace body {
bool FileSizeOf(const char* path, uint64_t* size) {
  std::string native;
  struct stat st;
  if (!size || !StatNative(path, &native, &st) || S_ISDIR(st.st_mode)) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}
}  // namespace body

namespace body {
bool FileSetAttributes(const char* path, uint32_t attributes) {
  std::string native = Native(path);
  struct stat st;
  if (native.empty() || stat(native.c_str(), &st) != 0) return false;
  // Only the read-only bit has a home on disk, and Wine leaves directories writable.
  if (S_ISDIR(st.st_mode)) return true;
  mode_t mode = st.st_mode & 07777;
  mode_t want = (attributes & kAttrReadOnly) ? (mode & ~static_cast<mode_t>(0222))
                                             : (ReadOnlyMode(mode) ? mode | S_IWUSR : mode);
  return want == mode || chmod(native.c_str(), want) == 0;
}
}  // namespace body

namespace body {
bool FileCopy(const char* from, const char* to, bool failIfExists) {
  if (fault::NextWriteFails() || HoldsRefusedCharacter(to)) return false;
  std::string src = Native(from), dst = Native(to);
  if (src.empty() || dst.empty()) return false;
  return CopyNative(src, dst, failIfExists);
}
}  // namespace body

namespace body {
bool FileMove(const char* from, const char* to, MoveFailure* why) {
  MoveFailure own;
  if (!why) why = &own;
  *why = MoveFailure::kOther;
  if (HoldsRefusedCharacter(from) || HoldsRefusedCharacter(to)) return false;
  // What the lookups learnt of either name is not asked for again.
  Seen fromSeen, toSeen;
  std::string src = Native(from, &fromSeen), dst = Native(to, &toSeen);
  if (src.empty() || dst.empty() || fromSeen == Seen::Missing) return false;
  if (fromSeen == Seen::Unknown && !Exists(src)) return false;
  if (toSeen == Seen::There || (toSeen == Seen::Unknown && Exists(dst))) {
    // Renaming to another spelling of the same name is allowed; a rename onto another link of
    // the same file would succeed and change nothing.
    if (!SameEntry(src, dst)) {
      *why = MoveFailure::kTargetTaken;
      return false;
    }
    std::string spelled = ToUtf8(NormalizeSeparators(to));
    std::string literal = ParentOf(dst) + "/" + BaseName(spelled);
    if (rename(src.c_str(), literal.c_str()) != 0) return false;
    *why = MoveFailure::kNone;
    return true;
  }
  int error = 0;
  if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) {
    *why = MoveFailure::kNone;
    return true;
  }
  error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // A file system that cannot refuse to replace: a file is linked in, which never replaces,
    // and only then unlinked at its old name; a directory is renamed after a look.
    struct stat st;
    if (Exists(dst)) {
      error = EEXIST;
    } else if (lstat(src.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               link(src.c_str(), dst.c_str()) == 0) {
      unlink(src.c_str());
      error = 0;
    } else if (errno == EEXIST || errno == EXDEV) {
      error = errno;
    } else {
      error = rename(src.c_str(), dst.c_str()) == 0 ? 0 : errno;
    }
    if (error == 0) {
      *why = MoveFailure::kNone;
      return true;
    }
  }
  // A move never copies: across volumes a caller copies to a place on the target's volume
  // first, so that the file appears there whole or not at all.
  if (error == EEXIST || error == ENOTEMPTY) *why = MoveFailure::kTargetTaken;
  if (error == EXDEV) *why = MoveFailure::kOtherVolume;
  return false;
}
}  // namespace body

namespace body {
bool FileReplace(const char* from, const char* to) {
  if (HoldsRefusedCharacter(to)) return false;
  std::string src = Native(from), dst = Native(to);
  struct stat sst;
  if (src.empty() || dst.empty() || stat(src.c_str(), &sst) != 0 || !S_ISREG(sst.st_mode)) {
    return false;
  }
  int fd = OpenPlain(src, O_RDONLY);
  if (fd < 0) return false;
  struct stat old;
  if (stat(dst.c_str(), &old) == 0) {
    // As ReplaceFileA: never over a directory or a read-only file; the new content takes the old
    // file's mode and, where allowed, its owner.
    if (!S_ISREG(old.st_mode) || ReadOnlyMode(old.st_mode) || SameFile(src, dst)) {
      close(fd);
      return false;
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) {
      close(fd);
      return false;
    }
    if (old.st_uid != sst.st_uid || old.st_gid != sst.st_gid) {
      if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not ours to give away; the mode still holds.
      }
    }
  }
  bool ok = fsync(fd) == 0;
  close(fd);
  // Everything that allocates comes before the rename, so that a replace that took place is
  // never answered as one that failed.
  const std::string parent = ParentOf(dst);
  if (!ok || rename(src.c_str(), dst.c_str()) != 0) return false;
  SyncDirectory(parent);
  return true;
}
}  // namespace body

namespace body {
bool FileDelete(const char* path) {
  std::string native = Native(path);
  struct stat st;
  if (native.empty() || lstat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  // Windows will not delete a read-only file.
  if (S_ISREG(st.st_mode) && ReadOnlyMode(st.st_mode)) return false;
  return unlink(native.c_str()) == 0;
}
}  // namespace body

namespace body {
bool DirCreate(const char* path) {
  if (HoldsRefusedCharacter(path)) return false;
  std::string native = Native(path);
  return !native.empty() && mkdir(native.c_str(), 0777) == 0;
}
}  // namespace body

namespace body {
bool DirRemove(const char* path) {
  std::string native = Native(path);
  return !native.empty() && rmdir(native.c_str()) == 0;
}
}  // namespace body

namespace body {
uint32_t CurrentDirGet(char* buffer, uint32_t cap) {
  std::vector<char> cwd(4096);
  while (!getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE || cwd.size() > (1u << 20)) return 0;
    cwd.resize(cwd.size() * 2);
  }
  std::string cp = ToCodePage(cwd.data());
  if (cp.empty()) return 0;
  uint32_t len = static_cast<uint32_t>(cp.size());
  if (!buffer || len + 1 > cap) return len + 1;
  std::memcpy(buffer, cp.c_str(), len + 1);
  return len;
}
}  // namespace body

namespace body {
bool CurrentDirSet(const char* path) {
  std::string native = Native(path);
  return !native.empty() && chdir(native.c_str()) == 0;
}
}  // namespace body

// ---- directory listings ---------------------------------------------------------------------

struct FindRecord {
  std::vector<Entry> entries;
  std::vector<uint32_t> order;  // the entries in the order they are listed
  size_t next = 0;
  bool metLink = false;
};

namespace {
// A pattern that ends in "." or ".." names a directory, and Windows lists that directory under
// its own name.
FindHandle FindDirectoryItself(const std::string& cp, FoundFile* found) {
  std::string native = Native(cp.c_str());
  const FreesBlock real{native.empty() ? nullptr : realpath(native.c_str(), nullptr)};
  if (!real.block) return nullptr;
  std::string path = real.block;
  struct stat st;
  const char* base = BaseName(path);
  std::string name = ToCodePage(base);
  if (stat(path.c_str(), &st) != 0 || name.empty() || name.size() >= sizeof found->name) {
    return nullptr;
  }
  FindRecord* rec = new (std::nothrow) FindRecord;
  if (!rec) return nullptr;
  Entry entry;
  std::memcpy(entry.found.name, name.c_str(), name.size() + 1);
  entry.found.attributes = AttributesOf(st, base);
  entry.found.size = 0;
  rec->entries.push_back(entry);
  rec->order.push_back(0);
  *found = entry.found;
  rec->next = 1;
  return rec;
}
}  // namespace

namespace {
// FindFirst, and FindFirstNames without `details`.
FindHandle FindListing(const char* pattern, FoundFile* found, bool details) {
  if (!pattern || !found) return nullptr;
  std::string cp = NormalizeSeparators(pattern);
  size_t slash = cp.rfind('/');
  std::string dirPart = slash == std::string::npos ? std::string() : cp.substr(0, slash + 1);
  std::string namePart = slash == std::string::npos ? cp : cp.substr(slash + 1);
  if (namePart.empty()) return nullptr;
  if (namePart == "." || namePart == "..") return FindDirectoryItself(cp, found);
  std::string dir = dirPart.empty() ? std::string(".") : Native(dirPart.c_str());
  if (dir.empty()) return nullptr;
  if (dir.back() != '/') dir += '/';
  DIR* d = opendir(dir.c_str());
  if (!d) return nullptr;
  const ClosesDir closes{d};

  Chars pat = UpperChars(namePart);
  std::unique_ptr<FindRecord> rec(new (std::nothrow) FindRecord);
  if (!rec) return nullptr;
  Chars alias, upper;
  std::string name, upperName;
  while (dirent* e = readdir(d)) {
    // An ASCII name is its own code-page text and its own sort key once upper-cased; only the
    // others need the conversions.
    const bool ascii = IsAscii(e->d_name);
    name = ascii ? std::string(e->d_name) : ToCodePage(e->d_name);
    if (name.empty() || name.size() >= sizeof found->name) continue;
    upper.clear();
    if (ascii) {
      for (char c : name) upper.push_back(CharToUpper(static_cast<unsigned char>(c)));
    } else {
      upper = UpperChars(name);
    }
    bool dots = IsDotName(e->d_name);
    if (!Match(pat, upper) && (dots || !ShortName(upper, &alias) || !Match(pat, alias))) continue;
    struct stat st;
    if (e->d_type == DT_LNK ||
        (e->d_type == DT_UNKNOWN && fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(st.st_mode))) {
      rec->metLink = true;
    }
    Entry entry;
    std::memcpy(entry.found.name, name.c_str(), name.size() + 1);
    entry.found.size = 0;
    if (!details && (e->d_type == DT_DIR || e->d_type == DT_REG)) {
      entry.found.attributes = e->d_type == DT_DIR ? kAttrDirectory : kAttrArchive;
    } else if (fstatat(dirfd(d), e->d_name, &st, 0) != 0) {
      // Wine leaves out what it cannot stat, such as a link to nothing.
      continue;
    } else if (!details) {
      entry.found.attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
    } else {
      entry.found.attributes = AttributesOf(st, e->d_name);
      if (!S_ISDIR(st.st_mode)) entry.found.size = static_cast<uint64_t>(st.st_size);
    }
    upperName.clear();
    for (unsigned ch : upper) {
      if (ch > 0xFF) upperName += static_cast<char>(ch >> 8);
      upperName += static_cast<char>(ch & 0xFF);
    }
    entry.key = dots    ? std::string(std::strlen(e->d_name), '\0')
                : ascii ? upperName
                        : ToUtf8(upperName);
    rec->entries.push_back(std::move(entry));
  }
  if (rec->entries.empty()) return nullptr;
  // Wine lists "." and ".." first and then sorts by the upper-cased Unicode name. The entries
  // stay where they are and only their numbers are sorted, which moves far fewer bytes.
  rec->order.resize(rec->entries.size());
  for (uint32_t i = 0; i < rec->order.size(); ++i) rec->order[i] = i;
  const std::vector<Entry>& entries = rec->entries;
  std::stable_sort(rec->order.begin(), rec->order.end(),
                   [&entries](uint32_t a, uint32_t b) { return entries[a].key < entries[b].key; });
  *found = rec->entries[rec->order[0]].found;
  rec->next = 1;
  return rec.release();
}
}  // namespace

namespace body {
FindHandle FindFirst(const char* pattern, FoundFile* found) {
  return FindListing(pattern, found, true);
}
}  // namespace body

namespace body {
FindHandle FindFirstNames(const char* pattern, FoundFile* found) {
  return FindListing(pattern, found, false);
}
}  // namespace body

bool FindNext(FindHandle h, FoundFile* found) {
  if (!h || !found || h->next >= h->order.size()) return false;
  *found = h->entries[h->order[h->next++]].found;
  return true;
}

void FindEnd(FindHandle h) { delete h; }

bool FindMetLink(FindHandle h) { return h && h->metLink; }

namespace body {
bool FileIsPlain(const char* path) {
  std::string native = Native(path);
  struct stat st;
  return !native.empty() && native.back() != '/' && lstat(native.c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}
}  // namespace body

namespace body {
bool PathIsLink(const char* path) {
  std::string native = Native(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  struct stat st;
  return !native.empty() && lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
}  // namespace body

// ---- held files -----------------------------------------------------------------------------

struct HeldRecord {
  int fd;
  std::string path;    // code page, as the maker named it; the target once moved
  std::string native;  // the name on disk it was made at, for letting go without a lookup
  bool moved;
};

namespace {
// The open file is still the one at `native`: not removed, nor replaced by another.
bool StillAt(int fd, const std::string& native) {
  struct stat open, named;
  return fstat(fd, &open) == 0 && lstat(native.c_str(), &named) == 0 && open.st_nlink > 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// A new file at `native`, locked. Between the create and the lock another process may take the
// file for a leftover: the lock then waits the moment that process takes to delete it, and the
// name, free again, is made once more.
int CreateLocked(const std::string& native) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    int locked;
    while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked == 0 && StillAt(fd, native)) return fd;
    close(fd);
  }
  return -1;
}

HeldFile Hold(int fd, const char* path, const std::string& native) {
  std::unique_ptr<HeldRecord> rec(new (std::nothrow) HeldRecord);
  // A name that memory did not allow is no hold: the maker lets go of the file itself.
  try {
    if (!rec) return nullptr;
    rec->path.assign(path);
    rec->native = native;
  } catch (...) {
    return nullptr;
  }
  rec->fd = fd;
  rec->moved = false;
  return rec.release();
}
}  // namespace

namespace body {
HeldFile FileCreateHeld(const char* path) {
  if (HoldsRefusedCharacter(path)) return nullptr;
  std::string native = Native(path);
  if (native.empty()) return nullptr;
  int fd = CreateLocked(native);
  if (fd < 0) return nullptr;
  HeldFile held = Hold(fd, path, native);
  if (!held) {
    unlink(native.c_str());
    close(fd);
  }
  return held;
}
}  // namespace body

namespace body {
HeldFile FileCopyHeld(const char* from, const char* to, CopyFailure* why) {
  CopyFailure own;
  if (!why) why = &own;
  *why = CopyFailure::kOther;
  if (fault::NextWriteFails()) return nullptr;
  if (HoldsRefusedCharacter(to)) {
    *why = CopyFailure::kPlaceRefused;
    return nullptr;
  }
  std::string src = Native(from), dst = Native(to);
  if (src.empty() || dst.empty()) return nullptr;
  struct stat st;
  int in = OpenPlain(src, O_RDONLY, &st);
  if (in < 0) return nullptr;
  int out = CreateLocked(dst);
  if (out < 0) {
    const int error = errno;
    close(in);
    // A directory that is missing, read-only or on a read-only mount takes no file here, while
    // another may; a full disk or a bad source fails wherever the copy goes.
    if (error == EEXIST) *why = CopyFailure::kNameTaken;
    if (error == EACCES || error == EPERM || error == EROFS || error == ENOENT ||
        error == ENOTDIR) {
      *why = CopyFailure::kPlaceRefused;
    }
    return nullptr;
  }
  // Normal attributes: a read-only source gives a copy its owner can write and delete.
  if (ReadOnlyMode(st.st_mode)) st.st_mode |= S_IWUSR;
  bool ok = CopyContent(in, out, st);
  close(in);
  HeldFile held = ok ? Hold(out, to, dst) : nullptr;
  if (!held) {
    unlink(dst.c_str());
    close(out);
  }
  if (held) *why = CopyFailure::kNone;
  return held;
}
}  // namespace body

namespace body {
bool HeldFileMove(HeldFile f, const char* to, MoveFailure* why) {
  if (why) *why = MoveFailure::kOther;
  if (!f || f->moved || !body::FileMove(f->path.c_str(), to, why)) return false;
  f->moved = true;
  return true;
}
}  // namespace body

namespace body {
bool HeldFileReplace(HeldFile f, const char* to) {
  if (!f || f->moved || !FileReplace(f->path.c_str(), to)) return false;
  f->moved = true;
  return true;
}
}  // namespace body

void HeldFileEnd(HeldFile f) {
  if (!f) return;
  // The name on disk was kept when the file was made, so that letting go needs no memory.
  if (!f->moved && StillAt(f->fd, f->native)) unlink(f->native.c_str());
  close(f->fd);
  delete f;
}

namespace body {
void DeleteUnheldLeftovers(const char* directory, const char* prefix) {
  std::string dir = Native(directory);
  DIR* d = dir.empty() ? nullptr : opendir(dir.c_str());
  if (!d) return;
  const ClosesDir closes{d};
  if (dir.back() != '/') dir += '/';
  const size_t prefixLength = std::strlen(prefix);
  while (dirent* e = readdir(d)) {
    const bool named = IsAscii(e->d_name)
                           ? std::strncmp(e->d_name, prefix, prefixLength) == 0
                           : ToCodePage(e->d_name).compare(0, prefixLength, prefix) == 0;
    if (!named) continue;
    const std::string native = dir + e->d_name;
    int fd = OpenPlain(native, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) continue;
    // The lock is free only when no maker holds the file; once it is ours no maker can take the
    // file back, and the name must still be the file that was locked.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && StillAt(fd, native)) unlink(native.c_str());
    close(fd);
  }
}
}  // namespace body

namespace body {
char* FinalPath(const char* path) {
  std::string native = Native(path);
  const FreesBlock real{native.empty() ? nullptr : realpath(native.c_str(), nullptr)};
  if (!real.block) return nullptr;
  std::string cp = IsAscii(real.block) ? std::string(real.block) : ToCodePage(real.block);
  if (cp.empty()) return nullptr;
  char* out = static_cast<char*>(HeapGet(cp.size() + 1));
  if (out) std::memcpy(out, cp.c_str(), cp.size() + 1);
  return out;
}
}  // namespace body

uint32_t ProcessTag() { return static_cast<uint32_t>(getpid()); }

// The calls that use the containers, each guarded: memory that runs out answers the call's own
// failure, and every resource a call holds meanwhile is let go by its scope.
FileHandle FileOpen(const char* path, FileMode mode) {
  return Guarded(kNoFile, [&] { return body::FileOpen(path, mode); });
}

uint32_t FileGetAttributes(const char* path) {
  return Guarded(uint32_t{kAttrInvalid}, [&] { return body::FileGetAttributes(path); });
}

bool FileSizeOf(const char* path, uint64_t* size) {
  return Guarded(false, [&] { return body::FileSizeOf(path, size); });
}

bool FileSetAttributes(const char* path, uint32_t attributes) {
  return Guarded(false, [&] { return body::FileSetAttributes(path, attributes); });
}

bool FileCopy(const char* from, const char* to, bool failIfExists) {
  return Guarded(false, [&] { return body::FileCopy(from, to, failIfExists); });
}

bool FileMove(const char* from, const char* to, MoveFailure* why) {
  return Guarded(false, [&] { return body::FileMove(from, to, why); });
}

bool FileReplace(const char* from, const char* to) {
  return Guarded(false, [&] { return body::FileReplace(from, to); });
}

bool FileDelete(const char* path) {
  return Guarded(false, [&] { return body::FileDelete(path); });
}

bool DirCreate(const char* path) {
  return Guarded(false, [&] { return body::DirCreate(path); });
}

bool DirRemove(const char* path) {
  return Guarded(false, [&] { return body::DirRemove(path); });
}

uint32_t CurrentDirGet(char* buffer, uint32_t cap) {
  return Guarded(0, [&] { return body::CurrentDirGet(buffer, cap); });
}

bool CurrentDirSet(const char* path) {
  return Guarded(false, [&] { return body::CurrentDirSet(path); });
}

FindHandle FindFirst(const char* pattern, FoundFile* found) {
  return Guarded(FindHandle{}, [&] { return body::FindFirst(pattern, found); });
}

FindHandle FindFirstNames(const char* pattern, FoundFile* found) {
  return Guarded(FindHandle{}, [&] { return body::FindFirstNames(pattern, found); });
}

bool FileIsPlain(const char* path) {
  return Guarded(false, [&] { return body::FileIsPlain(path); });
}

bool PathIsLink(const char* path) {
  return Guarded(false, [&] { return body::PathIsLink(path); });
}

HeldFile FileCreateHeld(const char* path) {
  return Guarded(HeldFile{}, [&] { return body::FileCreateHeld(path); });
}

HeldFile FileCopyHeld(const char* from, const char* to, CopyFailure* why) {
  return Guarded(HeldFile{}, [&] { return body::FileCopyHeld(from, to, why); });
}

bool HeldFileMove(HeldFile f, const char* to, MoveFailure* why) {
  return Guarded(false, [&] { return body::HeldFileMove(f, to, why); });
}

bool HeldFileReplace(HeldFile f, const char* to) {
  return Guarded(false, [&] { return body::HeldFileReplace(f, to); });
}

void DeleteUnheldLeftovers(const char* directory, const char* prefix) {
  Guarded([&] { body::DeleteUnheldLeftovers(directory, prefix); });
}

char* FinalPath(const char* path) {
  return Guarded(static_cast<char*>(nullptr), [&] { return body::FinalPath(path); });
}

namespace posix {
std::string NativePath(const char* path) { return Native(path); }
}  // namespace posix

}  // namespace plat
