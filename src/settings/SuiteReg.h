// The suite's settings below HKEY_CURRENT_USER\Software\Norvale\Tern Desktop\: the only way the
// library reads, writes, enumerates and deletes them. Each call opens and closes what it needs,
// keeps no state and allocates nothing.
//
// Key names are relative to the suite root and appended to it unchanged (nested keys with
// backslashes); key and value names hold at most kRegNameMax bytes. Sizes passed through a
// size pointer are in bytes; where text is copied out they include the terminator, except for
// SuiteRegEnumValue, which hands back the name's length without it, as the registry does.
#pragma once

#include <cstdint>

constexpr int kRegOk = 0;
constexpr int kRegNullArgument = -1;    // a needed pointer is null (or a value without a key)
constexpr int kRegBufferTooSmall = -2;  // the size pointer then holds the size needed, if said
constexpr int kRegWrongType = -3;       // the value exists with another type
constexpr int kRegNoSuchItem = -4;      // enumeration index negative or past the last item
constexpr int kRegSystemError = -5;     // the store refused (other than a missing key or value)
constexpr int kRegBadValueName = -6;    // null, empty or longer than kRegNameMax
constexpr int kRegBadKeyName = -7;      // null, empty or longer than kRegNameMax

constexpr uint32_t kRegNameMax = 260;

// The suite root, with its trailing backslash.
inline constexpr char kSuiteRoot[] = "Software\\Norvale\\Tern Desktop\\";

// Reads a text value into `buffer` (capacity *size bytes; null asks for the size only). A
// missing key or value gives `defaultText`. On success and on kRegBufferTooSmall *size holds
// the bytes needed with the terminator. The text handed out is always terminated.
int SuiteRegReadString(const char* keyName, const char* valueName, char* buffer, uint32_t* size,
                       const char* defaultText);

// Reads a number value, or a text value of decimal digits (at most 15 characters), into *out;
// `defaultNumber` when the key or value is missing.
int SuiteRegReadInt(const char* keyName, const char* valueName, int32_t* out,
                    int32_t defaultNumber);

// Write a number or a text value, creating missing keys. A value of another type is left as it
// was (kRegWrongType); a failed write removes the key if this call created it.
int SuiteRegWriteInt(const char* keyName, const char* valueName, int32_t number);
int SuiteRegWriteString(const char* keyName, const char* valueName, const char* text);

// Sets and clears bits of a number value, creating missing keys: the value becomes (value AND
// NOT clear) OR set, a missing value counting as 0, and a value turned to 0 is deleted with its
// key when that is left empty. On POSIX this is one change of the store, so bits that another
// process sets or clears at the same moment are kept; the Windows registry has no such change,
// and there it is a read and then a write. A value of another type is left as it was
// (kRegWrongType); a failed write removes the key if this call created it.
int SuiteRegChangeBits(const char* keyName, const char* valueName, uint32_t set, uint32_t clear);

// With a value name: deletes that value, then the key if it is left empty. Without: deletes the
// key and everything below it; with neither, the whole suite root. Missing is success.
int SuiteRegDelete(const char* keyName, const char* valueName);

// The relative path of the key numbered `index` in a walk of the whole tree below the suite
// root (direct children first, then what lies below each child in turn). *size is the buffer's
// capacity and becomes the path's length plus one.
int SuiteRegEnumKey(int32_t index, char* buffer, uint32_t* size);

// Hands `visit` the relative path of every key below the suite root in SuiteRegEnumKey's
// numbering, walking the tree once. The walk ends where SuiteRegEnumKey with a buffer of
// `capacity` bytes would first answer anything but a path, or when `visit` answers false.
using SuiteRegKeyVisitor = bool (*)(const char* path, void* context);
void SuiteRegWalkKeys(uint32_t capacity, SuiteRegKeyVisitor visit, void* context);

// The name of the value numbered `index` in one key. *size is the capacity in bytes with the
// terminator and becomes the name's length without it.
int SuiteRegEnumValue(const char* keyName, int32_t index, char* nameBuffer, uint32_t* size);
