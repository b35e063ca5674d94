// Separators in path text, found as whole characters so that the trail byte of a double-byte
// character is never taken for one. Both separators count, as the system's own splitting does.
#pragma once

#include "foundation/CStr.h"
#include "platform/codepage.h"

// The character at p is a backslash or a slash.
inline bool IsSeparatorAt(const char* p) {
  return plat::CharSize(p) == 1 && (*p == '\\' || *p == '/');
}

// The character at p is a separator or a colon: joined to a directory, a text holding one would
// reach another directory, a drive or a stream.
inline bool IsPathBreakAt(const char* p) {
  return IsSeparatorAt(p) || (plat::CharSize(p) == 1 && *p == ':');
}

// The text holds a separator or a colon, found as whole characters.
bool HoldsPathBreak(const char* text);

// The text's last character is a separator.
bool EndsWithSeparator(const char* text);

// Appends the platform's separator to a path that is not empty and does not end with one;
// answers the string's status.
int AppendSeparator(CStr& path);

// `out` = directory, the platform's separator unless the directory ends with one, and name.
// False when memory ran out, so that no caller acts on a path that lost its tail.
bool JoinName(const CStr& directory, const char* name, CStr& out);

// The name is "." or "..", the entries a listing gives for the directory and its parent.
bool IsDotEntry(const char* name);

// The text is empty or made only of dots and spaces, which the system drops at the end of a
// name: joined to a directory, such a name names that directory or its parent.
bool NamesNoEntry(const char* text);

// The text is one name inside a directory: it names an entry and holds no separator and no
// colon (which would make it a drive or a stream), and no lead byte that makes no character
// with the byte after it (one below 0x40, the terminator included): the system's conversion
// keeps such a byte (a slash, a colon, a dot) as a character of its own, and a lead byte at the
// end takes a separator joined after it as its trail byte.
bool IsSingleName(const char* text);

// The text is one single name, or one followed by one separator: a user's directory name,
// which the directory built on it takes with or without its separator.
bool IsDirectoryName(const char* text);

// The text is one or more single names joined by separators: a path that stays below the
// directory it is joined to.
bool IsNestedName(const char* text);
