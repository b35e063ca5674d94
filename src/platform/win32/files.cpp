// Windows: files and directory listings straight on the ANSI file functions.
#include "platform/files.h"

#include <windows.h>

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

bool FileSetAttributes(const char* path, uint32_t attributes) {
  return SetFileAttributesA(path, attributes) != 0;
}

bool FileCopy(const char* from, const char* to, bool failIfExists) {
  if (fault::NextWriteFails()) return false;
  return CopyFileA(from, to, failIfExists ? TRUE : FALSE) != 0;
}

bool FileMove(const char* from, const char* to) { return MoveFileA(from, to) != 0; }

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
  if (toAttributes == INVALID_FILE_ATTRIBUTES) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  char* fullFrom = FullPath(from);
  char* fullTo = FullPath(to);
  bool ok = fullFrom && fullTo &&
            ReplaceFileA(fullTo, fullFrom, nullptr, REPLACEFILE_WRITE_THROUGH, nullptr, nullptr);
  if (fullFrom) ::HeapFree(GetProcessHeap(), 0, fullFrom);
  if (fullTo) ::HeapFree(GetProcessHeap(), 0, fullTo);
  return ok;
}

bool FileDelete(const char* path) { return DeleteFileA(path) != 0; }

bool DirCreate(const char* path) { return CreateDirectoryA(path, nullptr) != 0; }

uint32_t CurrentDirGet(char* buffer, uint32_t cap) { return GetCurrentDirectoryA(cap, buffer); }

bool CurrentDirSet(const char* path) { return SetCurrentDirectoryA(path) != 0; }

struct FindRecord {
  HANDLE handle;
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
  CopyFound(d, found);
  return rec;
}

bool FindNext(FindHandle h, FoundFile* found) {
  if (!h || !found) return false;
  WIN32_FIND_DATAA d;
  if (!FindNextFileA(h->handle, &d)) return false;
  CopyFound(d, found);
  return true;
}

void FindEnd(FindHandle h) {
  if (!h) return;
  FindClose(h->handle);
  ::HeapFree(GetProcessHeap(), 0, h);
}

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

}  // namespace plat
