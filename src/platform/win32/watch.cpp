// Windows: change watches on change notifications. The file system signals a notification
// while the call that makes the change runs, on a local volume for every program of the system,
// whatever the times say. Each directory of the tree has a notification for its names; each
// directory above it one for the names of its subdirectories, from the drive's root down, each
// set before the next name is looked at. A notification holds its directory open: one that
// another program removes goes once the watch ends, at the next walk or the last detachment.
#include "platform/watch.h"

#include <windows.h>

#include <cstring>

#include "platform/fault.h"
#include "platform/memory.h"

namespace plat {

struct TreeWatchRecord {
  HANDLE handles[MAXIMUM_WAIT_OBJECTS];
  DWORD count = 0;
  bool fired = false;
};

namespace {

// A volume of this system whose every change the file system itself reports: a network share
// is changed by other machines, which notifications need not report.
bool LocalVolume(const char* full) {
  char root[4] = {full[0], ':', '\\', '\0'};
  const UINT type = GetDriveTypeA(root);
  if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE && type != DRIVE_RAMDISK) return false;
  // Asked of a handle, which reads only the file system's name: asked of the root's name, the
  // system also reads the volume's label from the device.
  HANDLE h = CreateFileA(root, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  wchar_t fileSystem[MAX_PATH + 1];
  const BOOL named = GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, nullptr,
                                                   fileSystem, MAX_PATH + 1);
  CloseHandle(h);
  if (!named) return false;
  for (const wchar_t* known : {L"NTFS", L"FAT", L"FAT32", L"exFAT", L"ReFS"}) {
    if (lstrcmpiW(fileSystem, known) == 0) return true;
  }
  return false;
}

// The changes that concern a directory of the tree: names of files and of directories.
constexpr DWORD kTreeNames = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

bool Add(TreeWatchRecord* w, const char* directory, BOOL subtree, DWORD filter) {
  if (w->count == MAXIMUM_WAIT_OBJECTS) return false;
  HANDLE h = FindFirstChangeNotificationA(directory, subtree, filter);
  if (h == INVALID_HANDLE_VALUE) return false;
  w->handles[w->count++] = h;
  return true;
}

// A directory that is itself, not a link (a junction or symbolic link may be pointed elsewhere
// without any name changing).
bool PlainDirectory(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

namespace {

// Sets `w`'s notifications on the tree at `path` and on the directories above it; false when
// the tree cannot be watched as it must.
bool Aim(TreeWatchRecord* w, const char* path) {
  if (!path) return false;
  const DWORD need = GetFullPathNameA(path, 0, nullptr, nullptr);
  if (need < 4) return false;
  char* full = static_cast<char*>(HeapGet(need + 1));
  if (!full) return false;
  const DWORD got = GetFullPathNameA(path, need + 1, full, nullptr);
  // Only a path on a drive: one on a share (\\server\...) or a device is not watched.
  const bool onDrive = got > 2 && got <= need && full[1] == ':' && full[2] == '\\' &&
                       ((full[0] >= 'A' && full[0] <= 'Z') || (full[0] >= 'a' && full[0] <= 'z'));
  bool ok = onDrive && LocalVolume(full);
  // Each directory above the tree, from the drive's root down: each is watched before the name
  // below it is looked at. The path is cut at each separator in turn, stepping whole characters
  // so that a trail byte is never taken for one.
  if (ok) {
    char root[4] = {full[0], ':', '\\', '\0'};
    ok = Add(w, root, FALSE, FILE_NOTIFY_CHANGE_DIR_NAME);
    for (char* p = full + 3; ok && *p; p = CharNextA(p)) {
      if (*p != '\\' || p[1] == '\0') continue;
      *p = '\0';
      ok = PlainDirectory(full) && Add(w, full, FALSE, FILE_NOTIFY_CHANGE_DIR_NAME);
      *p = '\\';
    }
  }
  if (ok) ok = PlainDirectory(full) && Add(w, full, FALSE, kTreeNames);
  HeapPut(full);
  return ok;
}

void Disarm(TreeWatchRecord* w) {
  for (DWORD i = 0; i < w->count; ++i) FindCloseChangeNotification(w->handles[i]);
  w->count = 0;
  w->fired = false;
}

}  // namespace

TreeWatch WatchTree(const char* path) {
  if (fault::WatchesRefused()) return nullptr;
  TreeWatchRecord* w = New<TreeWatchRecord>();
  if (w && !WatchRestart(w, path)) {
    WatchEnd(w);
    return nullptr;
  }
  return w;
}

bool WatchRestart(TreeWatch w, const char* path) {
  if (!w) return false;
  Disarm(w);
  if (fault::WatchesRefused() || !Aim(w, path)) {
    w->fired = true;
    return false;
  }
  return true;
}

bool WatchSubdirectory(TreeWatch w, const char* path) {
  if (!w) return false;
  // Each directory of the tree has a notification of its own: Wine reports no change below the
  // directory that a notification for a whole subtree names.
  if (!w->fired && !(PlainDirectory(path) && Add(w, path, FALSE, kTreeNames))) w->fired = true;
  return !w->fired;
}

bool WatchQuiet(TreeWatch w) {
  if (!w) return false;
  if (!w->fired && WaitForMultipleObjects(w->count, w->handles, FALSE, 0) != WAIT_TIMEOUT) {
    w->fired = true;
  }
  return !w->fired;
}

void WatchEnd(TreeWatch w) {
  if (!w) return;
  Disarm(w);
  Delete(w);
}

}  // namespace plat
