// Linux: change watches on inotify. The kernel queues an event while the call that makes
// a change runs, for a change by any process of this system through any of its mounts, so a
// quiet watch proves the tree unchanged on a file system whose every change passes through this
// kernel. The directories above the tree are watched for the renames and removals of the names
// that lead to it, from the root down, each before the next name is looked at.
#if defined(__linux__)

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fault.h"
#include "platform/guard.h"
#include "platform/memory.h"
#include "platform/posix/native_path.h"
#include "platform/watch.h"

namespace plat {

struct TreeWatchRecord {
  // The inotify descriptor, kept from one watch to the next: closing one waits for the kernel to
  // retire its watches, which costs more than a walk of a large directory.
  int queue = -1;
  // The watches of the directories above the tree, whose entries other than the next name on
  // the path do not matter: the first `aboveCount` of `above`, and the next name below each.
  static constexpr int kMaxAbove = 64;
  int above[kMaxAbove];
  std::string nextName[kMaxAbove];
  int aboveCount = 0;
  // The watches of the tree's directories. Events of any other descriptor are those of an
  // earlier watch on the same queue, whose numbers the kernel does not give out again soon.
  std::vector<int> tree;
  bool fired = false;
};

namespace {

// File systems whose every change passes through this kernel, so that a watch sees it. Network
// file systems, FUSE (whose files may live anywhere) and overlays (whose layers may be changed
// beneath them) are left out.
bool LocalFileSystem(const char* path) {
  struct statfs fs;
  if (statfs(path, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x4D44:      // vfat, msdos
    case 0x2011BAB0:  // exfat
    case 0x5346544E:  // ntfs, ntfs3
    case 0xF2F52010:  // f2fs
    case 0x3153464A:  // jfs
    case 0x52654973:  // reiserfs
    case 0x2FC12FC1:  // zfs
    case 0xCA451A4E:  // bcachefs
    case 0x482B:      // hfsplus
    case 0x15013346:  // udf
      return true;
    default:
      return false;
  }
}

constexpr uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF;

// A name as a lookup that ignores letter case, and the dots and spaces at the end, may take it:
// an event under another spelling of the next name on the path may change what the path names.
std::string Folded(const char* name, size_t length) {
  while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' ')) --length;
  std::string out(name, length);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsAscii(const std::string& s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Watches `native` on `w`'s queue with `events`, not through a link at its end; the descriptor,
// or -1.
int AddWatch(TreeWatchRecord* w, const std::string& native, uint32_t events) {
  if (!LocalFileSystem(native.c_str())) return -1;
  return inotify_add_watch(w->queue, native.c_str(),
                           events | kSelfEvents | IN_ONLYDIR | IN_DONT_FOLLOW | IN_MASK_ADD);
}

// Whether `wd` is one of the watches above the tree.
bool Above(const TreeWatchRecord* w, int wd) {
  for (int i = 0; i < w->aboveCount; ++i) {
    if (w->above[i] == wd) return true;
  }
  return false;
}

bool InTree(const TreeWatchRecord* w, int wd) {
  for (int t : w->tree) {
    if (t == wd) return true;
  }
  return false;
}

// Whether an event read from the queue tells of a change the watch covers.
bool Covered(const TreeWatchRecord* w, const inotify_event* e) {
  // The queue overflowed.
  if (e->wd < 0 || (e->mask & IN_Q_OVERFLOW)) return true;
  const bool above = Above(w, e->wd);
  if (!above && !InTree(w, e->wd)) return false;
  // A watch was dropped (its directory gone or unmounted), or a watched directory itself was
  // moved or removed.
  if (e->mask & (IN_IGNORED | IN_UNMOUNT | kSelfEvents)) return true;
  if (!above) return true;
  // Above the tree only directories matter, and only under a spelling of the next name.
  if (!(e->mask & IN_ISDIR)) return false;
  const std::string name = Folded(e->name, strnlen(e->name, e->len));
  for (int i = 0; i < w->aboveCount; ++i) {
    if (w->above[i] != e->wd) continue;
    const std::string& next = w->nextName[i];
    if (!IsAscii(name) || !IsAscii(next) || name == Folded(next.data(), next.size())) return true;
  }
  return false;
}

}  // namespace

namespace {

// Sets `w`'s watches on the tree at `path` and on the directories above it; false when the
// tree cannot be watched as it must.
bool Aim(TreeWatchRecord* w, const char* path) {
  const std::string native = posix::NativePath(path);
  if (native.size() < 2 || native[0] != '/') return false;
  // From the root down: each directory is watched before the name below it is looked at, so
  // that a rename of that name after the look is reported by the watch above it.
  bool ok = true;
  size_t at = 0;
  while (ok) {
    const size_t next = native.find('/', at + 1);
    std::string directory = native.substr(0, at == 0 ? 1 : at);
    size_t nameEnd = next == std::string::npos ? native.size() : next;
    std::string name = native.substr(at + 1, nameEnd - at - 1);
    if (name.empty()) {
      // The end of the path (a trailing slash), or two slashes in a row.
      if (next == std::string::npos) break;
      at = next;
      continue;
    }
    // A name that steps back up would watch one directory twice, for two names.
    if (name == "." || name == ".." || w->aboveCount == TreeWatchRecord::kMaxAbove) return false;
    const int wd = AddWatch(w, directory, kEntryEvents);
    if (wd < 0) return false;
    w->above[w->aboveCount] = wd;
    w->nextName[w->aboveCount] = name;
    ++w->aboveCount;
    struct stat st;
    const std::string below = native.substr(0, nameEnd);
    // A link along the path leads where the watches above do not look.
    if (lstat(below.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (next == std::string::npos) break;
    at = next;
  }
  const int wd = AddWatch(w, native, kEntryEvents);
  if (wd < 0 || Above(w, wd)) return false;
  w->tree.push_back(wd);
  return true;
}

// Drops every watch of `w`, and the events already queued for them.
void Disarm(TreeWatchRecord* w) {
  for (int i = 0; i < w->aboveCount; ++i) inotify_rm_watch(w->queue, w->above[i]);
  for (int wd : w->tree) inotify_rm_watch(w->queue, wd);
  w->aboveCount = 0;
  w->tree.clear();
  alignas(inotify_event) char buffer[4096];
  while (read(w->queue, buffer, sizeof buffer) > 0) {
  }
  w->fired = false;
}

}  // namespace

TreeWatch WatchTree(const char* path) {
  if (fault::WatchesRefused()) return nullptr;
  TreeWatchRecord* w = New<TreeWatchRecord>();
  if (!w) return nullptr;
  w->queue = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (w->queue < 0 || !WatchRestart(w, path)) {
    WatchEnd(w);
    return nullptr;
  }
  return w;
}

bool WatchRestart(TreeWatch w, const char* path) {
  if (!w) return false;
  Disarm(w);
  // Memory that runs out part way leaves some watches set and others not: never quiet then.
  if (fault::WatchesRefused() || !Guarded(false, [&] { return Aim(w, path); })) {
    w->fired = true;
    return false;
  }
  return true;
}

bool WatchSubdirectory(TreeWatch w, const char* path) {
  if (!w) return false;
  if (!w->fired && !Guarded(false, [&] {
        const std::string native = posix::NativePath(path);
        struct stat st;
        // The same directory above the tree and in it (a bind mount) would have its events
        // taken for the one above only.
        int wd = -1;
        if (native.empty() || lstat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            (wd = AddWatch(w, native, kEntryEvents)) < 0 || Above(w, wd)) {
          return false;
        }
        w->tree.push_back(wd);
        return true;
      })) {
    w->fired = true;
  }
  return !w->fired;
}

bool WatchQuiet(TreeWatch w) {
  if (!w) return false;
  // The events are read as they come, so that the queue never fills with ones that do not
  // matter (renames elsewhere in a directory above the tree).
  alignas(inotify_event) char buffer[4096];
  while (!w->fired) {
    const ssize_t n = read(w->queue, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      w->fired = true;
      break;
    }
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      // An event that memory did not allow to be weighed counts as a change.
      if (Guarded(true, [&] { return Covered(w, e); })) w->fired = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return !w->fired;
}

void WatchEnd(TreeWatch w) {
  if (!w) return;
  if (w->queue >= 0) close(w->queue);
  Delete(w);
}

}  // namespace plat

#endif
