// Files and directories. Names are 8-bit text in the code page; on POSIX they are converted to
// UTF-8 at the system boundary, a backslash that is not a trail byte is taken as a slash, letter
// case is ignored when a name is looked up, and dots and spaces at the end of a name go, all as
// on Windows. No length limit below the system's own applies.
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
// Opens plain files only, and never waits: a FIFO or device at the name does not open (on POSIX
// not even for a moment). A read-only file does not open for Create.
FileHandle FileOpen(const char* path, FileMode mode);
// Answer the bytes moved, or -1 on failure. Each write first asks plat::fault::NextWriteFails()
// and, when told to, fails without writing anything.
int32_t FileRead(FileHandle f, void* buffer, uint32_t n);
int32_t FileWrite(FileHandle f, const void* data, uint32_t n);
// Flushes what was written to the disk; false on failure.
bool FileFlush(FileHandle f);
// The size of an open file in bytes; false when the system cannot tell.
bool FileSize(FileHandle f, uint64_t* size);
void FileClose(FileHandle f);

// The size of the file at `path` now; false when no file stands there (a directory is none).
bool FileSizeOf(const char* path, uint64_t* size);

// Nothing here tells by a file's times whether it changed: FAT, exFAT and many network shares
// keep no change time apart from the modification time or do not move a directory's times at
// all, and any program can put a time back. What is kept from a file is proved by reading it
// again and comparing the bytes; what is kept from a directory tree, by a change watch
// (platform/watch.h), where the file system gives one.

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
// kAttrInvalid when nothing stands at the name. A plain file shows kAttrArchive, as under Wine.
// On POSIX whatever else stands there (a FIFO, a socket, a device, a link to nothing) exists as
// well and shows as a file that does not open, so that nobody takes its name for free; Wine
// itself reports those as missing, but no such thing can stand in a Windows file system.
uint32_t FileGetAttributes(const char* path);
// On POSIX only the read-only bit is kept (in the write permissions), and never on a directory.
bool FileSetAttributes(const char* path, uint32_t attributes);

// Names that Windows refuses to make or to move to (one holding *, ?, <, >, | or "), as the
// POSIX layer refuses them too: no file made here carries a name that no Windows build, and no
// card's FAT, could hold. Such a name is also not found by FileGetAttributes, as under Wine.

// CopyFileA: failIfExists refuses an existing target; the copy takes the source's attributes.
// A copy counts as one write for plat::fault, so that a failed copy can be staged.
bool FileCopy(const char* from, const char* to, bool failIfExists);
// Why a move did not take place, so that a caller answers from the cause and not from a second
// look at names another process may change meanwhile.
enum class MoveFailure {
  kNone,
  kTargetTaken,  // something stands at the target's name, another link of the same file too
  kOtherVolume,  // the target lies on another volume, which a move never crosses
  kOther,        // anything else: no source, a directory that takes no new entries, a bad name
};
// MoveFileExA without copying: in one step, on one volume, never over anything that stands at
// the target's name; only another spelling of the source's own name renames it in place.
bool FileMove(const char* from, const char* to, MoveFailure* why = nullptr);
// Replaces `to` by `from` in one step, keeping `to`'s attributes and access rights; when `to`
// does not exist, moves `from` there. A read-only `to` is not replaced.
bool FileReplace(const char* from, const char* to);
// DeleteFileA: a read-only file or a directory is not deleted.
bool FileDelete(const char* path);
// CreateDirectoryA: one level; fails when it exists.
bool DirCreate(const char* path);
// RemoveDirectoryA: only an empty directory goes.
bool DirRemove(const char* path);
// GetCurrentDirectoryA: answers the length written (without terminator), the size needed with
// the terminator when cap is too small, 0 on failure.
uint32_t CurrentDirGet(char* buffer, uint32_t cap);
bool CurrentDirSet(const char* path);

// Directory listings: FindFirstFileA / FindNextFileA with Windows wildcards ("*", "?", "*.*"
// matches every name; letter case ignored), "." and ".." included when the pattern takes them.
// Directories are listed like files. A pattern is also matched against a name's 8.3 alias, so
// "*.oap" finds "a.oapx". On POSIX the order is Wine's: "." and "..", then by upper-cased name.
struct FoundFile {
  char name[260];  // code page
  uint32_t attributes;
  uint64_t size;
};
using FindHandle = struct FindRecord*;
// `pattern` is a path whose last component may hold wildcards; null when nothing matches. A
// last component of "." or ".." lists that directory itself, under its own name.
FindHandle FindFirst(const char* pattern, FoundFile* found);
// FindFirst for a walk that needs only the names and which of them are directories: the other
// attributes and the sizes are not looked up (a size reads as 0), which on POSIX spares a look
// at every entry.
FindHandle FindFirstNames(const char* pattern, FoundFile* found);
bool FindNext(FindHandle h, FoundFile* found);
void FindEnd(FindHandle h);
// Once the listing is read to its end: whether it met a link (a reparse point on Windows) among
// the names the pattern takes, listed or passed over. What a link leads to can change while the
// directory holding it does not, so a listing that met one cannot be vouched for by a watch of
// that directory.
bool FindMetLink(FindHandle h);

// The name is a plain file itself: not a directory, and not a link, pipe or device, whatever it
// leads to. What is removed without being asked for (leftovers of an interrupted copy) must be
// one, so that nothing it points at is touched.
bool FileIsPlain(const char* path);
// The name is a link (a reparse point on Windows) rather than the file or directory itself. A
// walk down a directory tree does not follow one, since a link can lead back up the tree.
bool PathIsLink(const char* path);

// A file made new under a name of its maker's own and held until the maker lets go, so that a
// leftover of a maker that is gone (crashed, killed) can be told from a file still being written
// by another process: DeleteUnheldLeftovers, in any process, leaves a held file alone. POSIX holds
// it by an exclusive lock on the open file; Windows by a handle that does not share deletion.
using HeldFile = struct HeldRecord*;
// Creates an empty file at `path`, never over anything that stands there (not even a link to
// nothing), and holds it; null on failure. Others may open it for writing meanwhile.
HeldFile FileCreateHeld(const char* path);
// Why a held copy was not made: something already had the name, the directory took no new file
// (another directory may), or anything else (the source, the disk, memory).
enum class CopyFailure { kNone, kNameTaken, kPlaceRefused, kOther };
// Copies `from` into a new file at `to` (as FileCreateHeld) with the source's modification time
// and the normal attributes, and holds it; null on failure, with nothing left at `to`. It counts
// as one write for plat::fault, as FileCopy does.
HeldFile FileCopyHeld(const char* from, const char* to, CopyFailure* why = nullptr);
// Moves the held file to `to`, never over a file that stands there (HeldFileMove, as FileMove),
// or over it as FileReplace does (HeldFileReplace). On POSIX the file stays held through the
// move. On Windows a copy is renamed through its own handle and stays held; a created file is
// let go just before its move, since the system moves no file that a handle holds against
// deletion.
bool HeldFileMove(HeldFile f, const char* to, MoveFailure* why = nullptr);
bool HeldFileReplace(HeldFile f, const char* to);
// Lets go of the file; one that was not moved is deleted first.
void HeldFileEnd(HeldFile f);
// Deletes the leftovers of makers that are gone: the plain files directly in `directory` whose
// names begin with `prefix` (exactly, letter case counted) and that no maker holds, read-only
// ones too; never a directory, a link or anything below.
void DeleteUnheldLeftovers(const char* directory, const char* prefix);
// The path that the directory `path` resolves to once every link on the way is followed, in a
// block from HeapGet that the caller puts back; null when it cannot be told. It tells where a
// directory's files lie, whatever name leads to it.
char* FinalPath(const char* path);

// A number that tells this process from every other one running: names made from it do not meet
// another process's.
uint32_t ProcessTag();

}  // namespace plat
