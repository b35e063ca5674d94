// Files and directories. Names are 8-bit text in the code page; on POSIX they are converted to
// UTF-8 at the system boundary, and a backslash that is not a trail byte is taken as a slash.
#pragma once

#include <cstdint>

namespace plat {

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// -1 stands for no file.
using FileHandle = intptr_t;
constexpr FileHandle kNoFile = -1;

enum class FileMode {
  Read,    // an existing file, for reading
  Create,  // created, or truncated when it exists, for writing
};
FileHandle FileOpen(const char* path, FileMode mode);
// Answer the bytes moved, or -1 on failure. Writes fail through plat::fault in test builds.
int32_t FileRead(FileHandle f, void* buffer, uint32_t n);
int32_t FileWrite(FileHandle f, const void* data, uint32_t n);
// Flushes what was written to the disk; false on failure.
bool FileFlush(FileHandle f);
void FileClose(FileHandle f);

// File attributes as Windows numbers them.
enum : uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrNormal = 0x80,
  kAttrInvalid = 0xFFFFFFFFu,
};
// kAttrInvalid when the name does not exist.
uint32_t FileGetAttributes(const char* path);
bool FileSetAttributes(const char* path, uint32_t attributes);

// CopyFileA: failIfExists refuses an existing target.
bool FileCopy(const char* from, const char* to, bool failIfExists);
// MoveFileA: fails when the target exists.
bool FileMove(const char* from, const char* to);
// Replaces `to` by `from` in one step, keeping `to`'s attributes and access rights; when `to`
// does not exist, moves `from` there.
bool FileReplace(const char* from, const char* to);
bool FileDelete(const char* path);
// CreateDirectoryA: one level; fails when it exists.
bool DirCreate(const char* path);
// GetCurrentDirectoryA: answers the length written (without terminator), the size needed with
// the terminator when cap is too small, 0 on failure.
uint32_t CurrentDirGet(char* buffer, uint32_t cap);
bool CurrentDirSet(const char* path);

// Directory listings: FindFirstFileA / FindNextFileA with Windows wildcards ("*", "?", "*.*"
// matches every name; letter case ignored), "." and ".." included as Windows includes them.
struct FoundFile {
  char name[260];  // code page
  uint32_t attributes;
  uint64_t size;
};
using FindHandle = struct FindRecord*;
// `pattern` is a path whose last component may hold wildcards; null when nothing matches.
FindHandle FindFirst(const char* pattern, FoundFile* found);
bool FindNext(FindHandle h, FoundFile* found);
void FindEnd(FindHandle h);

}  // namespace plat
