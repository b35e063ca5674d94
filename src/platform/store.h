// The settings store: the current user's registry on Windows, an SQLite database on POSIX that
// answers as the registry does. Paths are relative to the top of the current user's hive and
// use backslashes; names are 8-bit text in the code page.
#pragma once

#include <cstdint>

#include "platform/fault.h"

namespace plat {

enum class StoreResult {
  Ok,
  NotFound,     // key or value missing (ERROR_FILE_NOT_FOUND)
  MoreData,     // the buffer is too small (ERROR_MORE_DATA)
  NoMoreItems,  // enumeration index past the end (ERROR_NO_MORE_ITEMS)
  Failed,       // anything else: access denied, a key with sub-keys, a broken store...
  WrongType,    // StoreChangeBits: the value exists with another type and stays as it was
};

// Value types, numbered as the registry numbers them.
enum : uint32_t {
  kStoreNone = 0,
  kStoreText = 1,    // REG_SZ
  kStoreBinary = 3,  // REG_BINARY
  kStoreNumber = 4,  // REG_DWORD
};

// Names compare as the registry compares them: by their characters, letter case ignored
// (full-width, Greek and Cyrillic letters included), and keep the spelling they were created
// with. Sub-keys and values are enumerated in the order of those case-folded characters.
// A path may not begin with a backslash; empty steps ("a\\b", "a\") are skipped. A path longer
// than 260 characters answers MoreData; a key name longer than 256 or a value name longer than
// 16383 characters is refused (Failed).
using StoreKey = struct StoreKeyRecord*;

// Opens an existing key; path "" is the top of the hive.
StoreResult StoreOpenKey(const char* path, StoreKey* key);
// Opens a key, creating it and its missing parents; *created tells whether this call made it.
StoreResult StoreCreateKey(const char* path, StoreKey* key, bool* created);
void StoreCloseKey(StoreKey key);

// RegQueryValueExA: a null or empty name is the key's default value. `type` and `data` may be
// null; *size holds the capacity in and the size of the value out (for text: its bytes in the
// code page, as stored, normally with the terminator). A null data with a size asks for the size
// only and answers Ok; a too small buffer answers MoreData with the size needed and leaves the
// buffer untouched; data without a size is refused. The type is reported whenever the value
// exists. Every call on a key that was deleted after it was opened answers Failed.
StoreResult StoreQueryValue(StoreKey key, const char* name, uint32_t* type, void* data,
                            uint32_t* size);
// A text whose `size` leaves out the terminator right after it (the last byte counted is not 0,
// the next one is) is stored with that terminator, as the registry stores it; a text that stops
// short of a 0 is stored as counted.
StoreResult StoreSetValue(StoreKey key, const char* name, uint32_t type, const void* data,
                          uint32_t size);
StoreResult StoreDeleteValue(StoreKey key, const char* name);
// Deletes the key at `path` (relative to the top of the hive) with its values; refused (Failed)
// when it has sub-keys or is the top of the hive, NotFound when it does not exist.
StoreResult StoreDeleteKey(const char* path);

// RegEnumKeyExA / RegEnumValueA (name only): *size holds the capacity in bytes with the
// terminator, and receives the name's length without it on success; MoreData leaves it as it
// was.
StoreResult StoreEnumKey(StoreKey key, uint32_t index, char* name, uint32_t* size);
StoreResult StoreEnumValue(StoreKey key, uint32_t index, char* name, uint32_t* size);

struct StoreKeyInfo {
  uint32_t subKeys;
  uint32_t maxSubKeyLength;  // characters (not bytes), without the terminator
  uint32_t values;
  uint32_t maxValueNameLength;
};
StoreResult StoreQueryInfo(StoreKey key, StoreKeyInfo* info);

// Changes bits of a number value: it becomes (value AND NOT clear) OR set, a missing value (or
// a number longer than four bytes, which reads as none) counting as 0. Missing keys along
// `path` are made only when there is a bit to store; a value this call turns to 0 is deleted,
// and then its key too when nothing else is left in it (not the keys above it). A value that
// already holds the result is not written. *before, when given, receives the value found.
// POSIX: one transaction, so that bits another process changes at the same moment are never
// lost. Windows: the registry has no such operation; the value is read and then written under a
// mutex named after the value, which every process using this library takes for that value (a
// program that writes the value without it can still lose a change); a key this call made goes
// again when the write fails, and Failed is answered when the mutex cannot be had.
StoreResult StoreChangeBits(const char* path, const char* name, uint32_t set, uint32_t clear,
                            uint32_t* before);

// Makes the calls between the two one change that other processes see whole or not at all, and
// that is undone whole when it is not kept; calls that fail within it undo their own part.
// Begin answers NotFound when the store holds nothing yet (POSIX: no file, or an empty one), so
// there is nothing to change, and Failed within a read. Updates do not nest. Windows: the registry
// has no such change; both answer Ok, every call takes effect at once, and nothing is undone.
StoreResult StoreBeginUpdate();
// Ends the update: `keep` commits it (Failed when that fails, and then nothing was changed),
// otherwise everything since the beginning is undone.
StoreResult StoreEndUpdate(bool keep);

// Makes the reads between the two see one moment of the store, whatever other processes change
// meanwhile; on POSIX they are then one read transaction, which also spares each call its own.
// Begin answers NotFound when the store holds nothing yet (then there is nothing to hold, and
// End is not called). Reads nest, and a read within an update is part of the update. A change
// made within a read fails where another process changed the store since the read began.
// Windows: the registry has no such moment; each call reads what is there, but a key opened
// again within a read is the handle opened before (End answers Failed when no read was begun).
StoreResult StoreBeginRead();
StoreResult StoreEndRead();

// POSIX: forgets the open database so that the next call resolves the store's file afresh
// (PORTER_REGISTRY, then $XDG_CONFIG_HOME/porter/registry.db, then ~/.config/porter/...).
// Keys opened before stay closable but answer Failed. Windows: nothing.
void StoreReset();

}  // namespace plat
