// The settings store: the current user's registry on Windows, an SQLite database on POSIX that
// answers as the registry does. Paths are relative to the top of the current user's hive and
// use backslashes; names are 8-bit text in the code page.
#pragma once

#include <cstdint>

namespace plat {

enum class StoreResult {
  Ok,
  NotFound,     // key or value missing (ERROR_FILE_NOT_FOUND)
  MoreData,     // the buffer is too small (ERROR_MORE_DATA)
  NoMoreItems,  // enumeration index past the end (ERROR_NO_MORE_ITEMS)
  Failed,       // anything else: access denied, a key with sub-keys, a broken store...
};

// Value types, numbered as the registry numbers them.
enum : uint32_t {
  kStoreNone = 0,
  kStoreText = 1,    // REG_SZ
  kStoreBinary = 3,  // REG_BINARY
  kStoreNumber = 4,  // REG_DWORD
};

using StoreKey = struct StoreKeyRecord*;

// Opens an existing key; path "" is the top of the hive.
StoreResult StoreOpenKey(const char* path, StoreKey* key);
// Opens a key, creating it and its missing parents; *created tells whether this call made it.
StoreResult StoreCreateKey(const char* path, StoreKey* key, bool* created);
void StoreCloseKey(StoreKey key);

// RegQueryValueExA: `type` and `data` may be null; *size holds the capacity in and the size of
// the value out (for text: its bytes in the code page with the terminator). A null data with a
// size asks for the size only and answers Ok; a too small buffer answers MoreData.
StoreResult StoreQueryValue(StoreKey key, const char* name, uint32_t* type, void* data,
                            uint32_t* size);
StoreResult StoreSetValue(StoreKey key, const char* name, uint32_t type, const void* data,
                          uint32_t size);
StoreResult StoreDeleteValue(StoreKey key, const char* name);
// Deletes the key at `path` (relative to the top of the hive); refused (Failed) when it has
// sub-keys, NotFound when it does not exist.
StoreResult StoreDeleteKey(const char* path);

// RegEnumKeyExA / RegEnumValueA (name only): *size holds the capacity in characters with the
// terminator, and receives the name's length without it on success.
StoreResult StoreEnumKey(StoreKey key, uint32_t index, char* name, uint32_t* size);
StoreResult StoreEnumValue(StoreKey key, uint32_t index, char* name, uint32_t* size);

struct StoreKeyInfo {
  uint32_t subKeys;
  uint32_t maxSubKeyLength;  // characters, without the terminator
  uint32_t values;
  uint32_t maxValueNameLength;
};
StoreResult StoreQueryInfo(StoreKey key, StoreKeyInfo* info);

// POSIX: forgets the open database so that the next call resolves the store's file afresh
// (PORTER_REGISTRY, then $XDG_CONFIG_HOME/porter/registry.db, then ~/.config/porter/...).
// Windows: nothing.
void StoreReset();

}  // namespace plat
