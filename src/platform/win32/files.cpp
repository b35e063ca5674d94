// Windows: files and directory listings straight on the ANSI file functions.
#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/memory.h"

namespace plat {
namespace {

HANDLE ToHandle(FileHandle f) { return reinterpret_cast<HANDLE>(f); }

// The full form of a path in a fresh heap block, or null. ReplaceFileA under Wine refuses a
// bare relative name, so it is always handed full paths.
char* FullPath(const char* path) {
  DWORD need = GetFullPathNameA(path, 0, nullptr, nullptr);
  if (need == 0) return nullptr;
  char* full = static_cast<char*>(::HeapAlloc(GetProcessHeap(), 0, need + 1));
  if (!full) return nullptr;
  DWORD got = GetFullPathNameA(path, need + 1, full, nullptr);
  if (got == 0 || got > need) {
    ::HeapFree(GetProcessHeap(), 0, full);
    return nullptr;
  }
  return full;
}

void CopyFound(const WIN32_FIND_DATAA& d, FoundFile* found) {
  std::memcpy(found->name, d.cFileName, sizeof found->name);
  found->name[sizeof found->name - 1] = '\0';
  found->attributes = d.dwFileAttributes;
  found->size = (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

}  // namespace

FileHandle FileOpen(const char* path, FileMode mode) {
  HANDLE h = mode == FileMode::Read
                 ? CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                 : CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kNoFile;
  return reinterpret_cast<FileHandle>(h);
}

int32_t FileRead(FileHandle f, void* buffer, uint32_t n) {
  if (f == kNoFile) return -1;
  DWORD got = 0;
  if (!ReadFile(ToHandle(f), buffer, n, &got, nullptr)) return -1;
  return static_cast<int32_t>(got);
}

int32_t FileWrite(FileHandle f, const void* data, uint32_t n) {
  if (f == kNoFile) return -1;
  if (fault::NextWriteFails()) return -1;
  DWORD put = 0;
  if (!WriteFile(ToHandle(f), data, n, &put, nullptr)) return -1;
  return static_cast<int32_t>(put);
}

bool FileFlush(FileHandle f) { return f != kNoFile && FlushFileBuffers(ToHandle(f)) != 0; }

bool FileSize(FileHandle f, uint64_t* size) {
  LARGE_INTEGER n;
  if (f == kNoFile || !size || !GetFileSizeEx(ToHandle(f), &n)) return false;
  *size = static_cast<uint64_t>(n.QuadPart);
  return true;
}

void FileClose(FileHandle f) {
  if (f != kNoFile) CloseHandle(ToHandle(f));
}

uint32_t FileGetAttributes(const char* path) { return GetFileAttributesA(path); }

bool FileSizeOf(const char* path, uint64_t* size) {
  // One call, which opens nothing: a listing by index asks for every file's size in turn.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!size || !path || !GetFileAttributesExA(path, GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool FileSetAttributes(const char* path, uint32_t attributes) {
  return SetFileAttributesA(path, attributes) != 0;
}

bool FileCopy(const char* from, const char* to, bool failIfExists) {
  if (fault::NextWriteFails()) return false;
  return CopyFileA(from, to, failIfExists ? TRUE : FALSE) != 0;
}

namespace {
MoveFailure MoveFailureOf(DWORD error) {
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return MoveFailure::kTargetTaken;
  if (error == ERROR_NOT_SAME_DEVICE) return MoveFailure::kOtherVolume;
  return MoveFailure::kOther;
}

// The volume and index of the file at `path`, opened for no access so that a file held open by
// another program still answers; false when nothing opens there.
bool FileIdentity(const char* path, DWORD* volume, uint64_t* index) {
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  *volume = info.dwVolumeSerialNumber;
  *index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return ok;
}

// `to` is another link of the file at `from` rather than another spelling of its own name:
// Wine "moves" a file onto such a link by doing nothing, where Windows refuses the taken name.
bool OtherLinkOfSameFile(const char* from, const char* to) {
  DWORD fromVolume = 0, toVolume = 0;
  uint64_t fromIndex = 0, toIndex = 0;
  if (GetFileAttributesA(to) == INVALID_FILE_ATTRIBUTES ||
      !FileIdentity(from, &fromVolume, &fromIndex) || !FileIdentity(to, &toVolume, &toIndex) ||
      fromVolume != toVolume || fromIndex != toIndex) {
    return false;
  }
  char* fullFrom = FullPath(from);
  char* fullTo = FullPath(to);
  const bool other = !fullFrom || !fullTo || lstrcmpiA(fullFrom, fullTo) != 0;
  if (fullFrom) ::HeapFree(GetProcessHeap(), 0, fullFrom);
  if (fullTo) ::HeapFree(GetProcessHeap(), 0, fullTo);
  return other;
}
}  // namespace

bool FileMove(const char* from, const char* to, MoveFailure* why) {
  MoveFailure own;
  if (!why) why = &own;
  if (OtherLinkOfSameFile(from, to)) {
    *why = MoveFailure::kTargetTaken;
    return false;
  }
  // Without MOVEFILE_COPY_ALLOWED the system never copies across volumes, which would let the
  // file appear at the target bit by bit.
  if (MoveFileExA(from, to, 0)) {
    *why = MoveFailure::kNone;
    return true;
  }
  *why = MoveFailureOf(GetLastError());
  return false;
}

bool FileReplace(const char* from, const char* to) {
  // Only a file replaces, and only a file is replaced: Wine would put the file in place of an
  // empty directory.
  DWORD fromAttributes = GetFileAttributesA(from);
  if (fromAttributes == INVALID_FILE_ATTRIBUTES || (fromAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  DWORD toAttributes = GetFileAttributesA(to);
  if (toAttributes != INVALID_FILE_ATTRIBUTES && (toAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  if (toAttributes != INVALID_FILE_ATTRIBUTES) {
    // A read-only file is not replaced. The new file takes the old one's attributes, and then
    // its place in one rename: ReplaceFileA takes several steps, and a process ended between
    // them leaves no file at the name at all.
    if (toAttributes & FILE_ATTRIBUTE_READONLY) return false;
    const DWORD kept = toAttributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                       FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (!SetFileAttributesA(from, kept ? kept : FILE_ATTRIBUTE_NORMAL)) return false;
  }
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool FileDelete(const char* path) { return DeleteFileA(path) != 0; }

bool DirCreate(const char* path) { return CreateDirectoryA(path, nullptr) != 0; }

bool DirRemove(const char* path) { return RemoveDirectoryA(path) != 0; }

uint32_t CurrentDirGet(char* buffer, uint32_t cap) { return GetCurrentDirectoryA(cap, buffer); }

bool CurrentDirSet(const char* path) { return SetCurrentDirectoryA(path) != 0; }

struct FindRecord {
  HANDLE handle;
  bool metLink;
};

FindHandle FindFirst(const char* pattern, FoundFile* found) {
  if (!pattern || !found) return nullptr;
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA(pattern, &d);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  FindRecord* rec = static_cast<FindRecord*>(::HeapAlloc(GetProcessHeap(), 0, sizeof(FindRecord)));
  if (!rec) {
    FindClose(h);
    return nullptr;
  }
  rec->handle = h;
  rec->metLink = (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  CopyFound(d, found);
  return rec;
}

// The system finds every detail with the name, so nothing is spared here.
FindHandle FindFirstNames(const char* pattern, FoundFile* found) {
  return FindFirst(pattern, found);
}

bool FindNext(FindHandle h, FoundFile* found) {
  if (!h || !found) return false;
  WIN32_FIND_DATAA d;
  if (!FindNextFileA(h->handle, &d)) return false;
  if (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) h->metLink = true;
  CopyFound(d, found);
  return true;
}

void FindEnd(FindHandle h) {
  if (!h) return;
  FindClose(h->handle);
  ::HeapFree(GetProcessHeap(), 0, h);
}

bool FindMetLink(FindHandle h) { return h && h->metLink; }

bool FileIsPlain(const char* path) {
  DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES &&
         (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) ==
             0;
}

bool PathIsLink(const char* path) {
  DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A handle that does not share deletion keeps every other DeleteFileA off the file.
struct HeldRecord {
  HANDLE handle;
  char* path;  // as the maker named it, in a heap block
  bool renamesItself;
  bool moved;
};

namespace {
HeldFile Hold(HANDLE h, const char* path, bool renamesItself) {
  size_t n = std::strlen(path) + 1;
  HeldRecord* rec = static_cast<HeldRecord*>(::HeapAlloc(GetProcessHeap(), 0, sizeof(HeldRecord)));
  char* copy = rec ? static_cast<char*>(::HeapAlloc(GetProcessHeap(), 0, n)) : nullptr;
  if (!copy) {
    if (rec) ::HeapFree(GetProcessHeap(), 0, rec);
    return nullptr;
  }
  std::memcpy(copy, path, n);
  *rec = HeldRecord{h, copy, renamesItself, false};
  return rec;
}

void LetGo(HeldFile f) {
  if (f->handle != INVALID_HANDLE_VALUE) CloseHandle(f->handle);
  f->handle = INVALID_HANDLE_VALUE;
}

bool CopyThrough(HANDLE in, HANDLE out) {
  const DWORD kBuffer = 64 * 1024;
  char* buffer = static_cast<char*>(::HeapAlloc(GetProcessHeap(), 0, kBuffer));
  if (!buffer) return false;
  bool ok = true;
  for (;;) {
    DWORD got = 0, put = 0;
    if (!ReadFile(in, buffer, kBuffer, &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (!WriteFile(out, buffer, got, &put, nullptr) || put != got) {
      ok = false;
      break;
    }
  }
  ::HeapFree(GetProcessHeap(), 0, buffer);
  FILETIME written;
  return ok && GetFileTime(in, nullptr, nullptr, &written) &&
         SetFileTime(out, nullptr, nullptr, &written);
}

// Renames the file through its own handle, which holds it against deletion throughout; the
// system's error is left for the caller to read.
bool RenameThrough(HANDLE h, const char* to) {
  char* full = FullPath(to);
  if (!full) return false;
  int chars = MultiByteToWideChar(CP_ACP, 0, full, -1, nullptr, 0);
  bool ok = false;
  if (chars > 0) {
    DWORD size = sizeof(FILE_RENAME_INFO) + static_cast<DWORD>(chars) * sizeof(WCHAR);
    FILE_RENAME_INFO* info =
        static_cast<FILE_RENAME_INFO*>(::HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size));
    if (info) {
      info->ReplaceIfExists = FALSE;
      info->RootDirectory = nullptr;
      info->FileNameLength = static_cast<DWORD>(chars - 1) * sizeof(WCHAR);
      ok = MultiByteToWideChar(CP_ACP, 0, full, -1, info->FileName, chars) == chars &&
           SetFileInformationByHandle(h, FileRenameInfo, info, size) != 0;
      const DWORD error = GetLastError();
      ::HeapFree(GetProcessHeap(), 0, info);
      SetLastError(error);
    }
  }
  const DWORD error = GetLastError();
  ::HeapFree(GetProcessHeap(), 0, full);
  SetLastError(error);
  return ok;
}
}  // namespace

HeldFile FileCreateHeld(const char* path) {
  // Read access makes the handle count against deletion; sharing writes lets the maker write
  // the file through another handle of its own.
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  HeldFile held = Hold(h, path, false);
  if (!held) {
    CloseHandle(h);
    DeleteFileA(path);
  }
  return held;
}

HeldFile FileCopyHeld(const char* from, const char* to, CopyFailure* why) {
  CopyFailure own;
  if (!why) why = &own;
  *why = CopyFailure::kOther;
  if (fault::NextWriteFails()) return nullptr;
  HANDLE in = CreateFileA(from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE out = CreateFileA(to, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    CloseHandle(in);
    // A directory that is missing or takes no new file here may be replaced by another; a full
    // disk or a bad source fails wherever the copy goes.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) *why = CopyFailure::kNameTaken;
    if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ||
        error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME) {
      *why = CopyFailure::kPlaceRefused;
    }
    return nullptr;
  }
  bool ok = CopyThrough(in, out);
  CloseHandle(in);
  HeldFile held = ok ? Hold(out, to, true) : nullptr;
  if (!held) {
    CloseHandle(out);
    DeleteFileA(to);
  }
  if (held) *why = CopyFailure::kNone;
  return held;
}

bool HeldFileMove(HeldFile f, const char* to, MoveFailure* why) {
  MoveFailure own;
  if (!why) why = &own;
  *why = MoveFailure::kOther;
  if (!f || f->moved) return false;
  if (f->renamesItself) {
    f->moved = RenameThrough(f->handle, to);
    *why = f->moved ? MoveFailure::kNone : MoveFailureOf(GetLastError());
  } else {
    LetGo(f);
    f->moved = FileMove(f->path, to, why);
  }
  return f->moved;
}

bool HeldFileReplace(HeldFile f, const char* to) {
  if (!f || f->moved) return false;
  LetGo(f);
  f->moved = FileReplace(f->path, to);
  return f->moved;
}

void HeldFileEnd(HeldFile f) {
  if (!f) return;
  LetGo(f);
  if (!f->moved) DeleteFileA(f->path);
  ::HeapFree(GetProcessHeap(), 0, f->path);
  ::HeapFree(GetProcessHeap(), 0, f);
}

void DeleteUnheldLeftovers(const char* directory, const char* prefix) {
  // A held file does not share deletion, so DeleteFileA leaves it.
  const size_t dirLength = std::strlen(directory), prefixLength = std::strlen(prefix);
  const bool separated = dirLength > 0 && directory[dirLength - 1] == '\\' &&
                         CharPrevA(directory, directory + dirLength) == directory + dirLength - 1;
  char* path = static_cast<char*>(
      ::HeapAlloc(GetProcessHeap(), 0, dirLength + 1 + MAX_PATH + prefixLength + 2));
  if (!path) return;
  std::memcpy(path, directory, dirLength);
  char* name = path + dirLength;
  if (!separated) *name++ = '\\';
  std::memcpy(name, prefix, prefixLength);
  std::memcpy(name + prefixLength, "*", 2);
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA(path, &d);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      // The listing also matches short aliases; only the exact prefix is a leftover.
      if ((d.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                 FILE_ATTRIBUTE_DEVICE)) != 0 ||
          std::strncmp(d.cFileName, prefix, prefixLength) != 0) {
        continue;
      }
      std::memcpy(name, d.cFileName, std::strlen(d.cFileName) + 1);
      SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(path);
    } while (FindNextFileA(h, &d));
    FindClose(h);
  }
  ::HeapFree(GetProcessHeap(), 0, path);
}

char* FinalPath(const char* path) {
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  char* out = nullptr;
  DWORD need = GetFinalPathNameByHandleA(h, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  char* full = need ? static_cast<char*>(::HeapAlloc(GetProcessHeap(), 0, need + 1)) : nullptr;
  DWORD got = full ? GetFinalPathNameByHandleA(h, full, need + 1, FILE_NAME_NORMALIZED) : 0;
  CloseHandle(h);
  if (got > 0 && got <= need) {
    // The answer comes in the long form, \\?\C:\... or \\?\UNC\server\...; callers join
    // names to the usual form.
    const char* start = full;
    bool unc = false;
    if (std::strncmp(full, "\\\\?\\UNC\\", 8) == 0) {
      start = full + 7;
      unc = true;
    } else if (std::strncmp(full, "\\\\?\\", 4) == 0) {
      start = full + 4;
    }
    const size_t n = std::strlen(start);
    out = static_cast<char*>(HeapGet(n + 2));
    if (out) {
      char* p = out;
      if (unc) *p++ = '\\';
      std::memcpy(p, start, n + 1);
    }
  }
  if (full) ::HeapFree(GetProcessHeap(), 0, full);
  return out;
}

uint32_t ProcessTag() { return GetCurrentProcessId(); }

}  // namespace plat
