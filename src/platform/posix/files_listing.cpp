// POSIX: directory listings that answer as FindFirstFileA and FindNextFileA do, in the order
// Wine gives.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/guard.h"
#include "platform/posix/files_disk.h"
#include "platform/posix/files_lookup.h"
#include "platform/posix/files_names.h"
#include "platform/posix/files_pattern.h"

namespace plat {
using namespace posix::files;

namespace {
struct Entry {
  std::string key;  // UTF-8 of the upper-cased name: the order Wine lists in
  FoundFile found;
};
}  // namespace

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

// The calls that use the containers, each guarded as the other file calls are.
FindHandle FindFirst(const char* pattern, FoundFile* found) {
  return Guarded(FindHandle{}, [&] { return body::FindFirst(pattern, found); });
}

FindHandle FindFirstNames(const char* pattern, FoundFile* found) {
  return Guarded(FindHandle{}, [&] { return body::FindFirstNames(pattern, found); });
}

}  // namespace plat
