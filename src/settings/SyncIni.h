// Readers of a user's sync.ini, which other programs of the suite keep: the number of the
// handheld's expansion slots and the directory name of each slot's card installs. The file is
// read afresh at every call and never written.
//
// A size pointer here holds the characters (bytes) a buffer takes without its terminator; the
// buffer has one byte more. Null buffers and size pointers count as too small.
#pragma once

#include <cstdint>

constexpr int kIniBufferTooSmall = -504;  // the path or the caller's buffer is too small
constexpr int kIniTextCut = -527;         // the text read may have been cut
constexpr int kIniNoSlotEntry = -529;     // the slot entry is missing, empty, unreadable or unsafe

// The path is built with room for this many characters, and texts are read into a buffer of
// this many characters (with the terminator).
constexpr int32_t kSyncIniPathCapacity = 261;
constexpr int kSyncIniTextBuffer = 261;
// Bytes SlotSectionName writes at most: "Slot", a sign, ten digits and the terminator.
constexpr int kSlotSectionNameSize = 16;

inline constexpr char kSyncIniFile[] = "sync.ini";

// The directory, a separator unless it already ends with one (either separator, never a trail
// byte), and sync.ini. Answers the path's length, or kIniBufferTooSmall with the length needed
// in *size when it has more characters than *size.
int SyncIniPath(const char* directory, char* out, int32_t* size);

// The text of key in section of the directory's sync.ini, or `defaultText` when the file, the
// section or the key is missing. 0, kIniBufferTooSmall (the length needed in *size) or
// kIniTextCut for a text that filled the reader's buffer. An empty directory names no file:
// the default is the answer.
int SyncIniReadString(const char* directory, const char* section, const char* key, char* out,
                      int32_t* size, const char* defaultText);

// The integer the system's profile reader gives for key in section, `defaultNumber` when it is
// missing or empty. 0, or kIniBufferTooSmall for a path that does not fit or a null out.
int SyncIniReadInt(const char* directory, const char* section, const char* key, int32_t* out,
                   int32_t defaultNumber);

// "Slot" and the slot number in decimal, into a buffer of kSlotSectionNameSize bytes. Answers 0.
int SlotSectionName(int32_t slot, char* out);

// The InstallDirName of the slot's section: 0 with the name, or kIniNoSlotEntry when the entry
// is missing, empty or could not be read whole (callers pass an empty buffer). A name that
// would lead out of the card directory (rooted, naming a drive, or with a component of dots) is
// refused the same way and leaves the buffer empty.
int SyncIniGetSlotInstallDir(const char* directory, int32_t slot, char* out, int32_t* size);

// NumberOfSlots of section ExpansionSlots as a 16-bit number: 0, or kIniNoSlotEntry when the
// key or the file is missing (or the value is -1). A count of 0 is a success.
int SyncIniGetSlotCount(const char* directory, int16_t* out);
