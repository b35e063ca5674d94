// Windows: the settings store is the current user's registry; each call maps one registry
// function and its error code.
#include "platform/store.h"

#include <windows.h>

namespace plat {
namespace {

StoreResult Map(LONG rc) {
  switch (rc) {
    case ERROR_SUCCESS:
      return StoreResult::Ok;
    case ERROR_FILE_NOT_FOUND:
      return StoreResult::NotFound;
    case ERROR_MORE_DATA:
      return StoreResult::MoreData;
    case ERROR_NO_MORE_ITEMS:
      return StoreResult::NoMoreItems;
    default:
      return StoreResult::Failed;
  }
}

HKEY Handle(StoreKey key) { return reinterpret_cast<HKEY>(key); }

}  // namespace

StoreResult StoreOpenKey(const char* path, StoreKey* key) {
  HKEY h = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &h);
  *key = rc == ERROR_SUCCESS ? reinterpret_cast<StoreKey>(h) : nullptr;
  return Map(rc);
}

StoreResult StoreCreateKey(const char* path, StoreKey* key, bool* created) {
  *key = nullptr;
  if (created) *created = false;
  if (fault::NextStoreWriteFails()) return StoreResult::Failed;
  HKEY h = nullptr;
  DWORD disposition = 0;
  LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &h, &disposition);
  *key = rc == ERROR_SUCCESS ? reinterpret_cast<StoreKey>(h) : nullptr;
  if (created) *created = rc == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY;
  return Map(rc);
}

void StoreCloseKey(StoreKey key) {
  if (key) RegCloseKey(Handle(key));
}

StoreResult StoreQueryValue(StoreKey key, const char* name, uint32_t* type, void* data,
                            uint32_t* size) {
  // The caller's own values go in, so that what the registry leaves alone stays as it was.
  DWORD t = type ? *type : 0;
  DWORD n = size ? *size : 0;
  LONG rc = RegQueryValueExA(Handle(key), name, nullptr, type ? &t : nullptr,
                             static_cast<BYTE*>(data), size ? &n : nullptr);
  if (type) *type = t;
  if (size) *size = n;
  return Map(rc);
}

StoreResult StoreSetValue(StoreKey key, const char* name, uint32_t type, const void* data,
                          uint32_t size) {
  if (fault::NextStoreWriteFails()) return StoreResult::Failed;
  return Map(RegSetValueExA(Handle(key), name, 0, type, static_cast<const BYTE*>(data), size));
}

StoreResult StoreDeleteValue(StoreKey key, const char* name) {
  if (fault::NextStoreWriteFails()) return StoreResult::Failed;
  return Map(RegDeleteValueA(Handle(key), name));
}

StoreResult StoreDeleteKey(const char* path) {
  if (fault::NextStoreWriteFails()) return StoreResult::Failed;
  return Map(RegDeleteKeyA(HKEY_CURRENT_USER, path));
}

StoreResult StoreEnumKey(StoreKey key, uint32_t index, char* name, uint32_t* size) {
  DWORD n = *size;
  LONG rc = RegEnumKeyExA(Handle(key), index, name, &n, nullptr, nullptr, nullptr, nullptr);
  *size = n;
  return Map(rc);
}

StoreResult StoreEnumValue(StoreKey key, uint32_t index, char* name, uint32_t* size) {
  DWORD n = *size;
  LONG rc = RegEnumValueA(Handle(key), index, name, &n, nullptr, nullptr, nullptr, nullptr);
  *size = n;
  return Map(rc);
}

StoreResult StoreQueryInfo(StoreKey key, StoreKeyInfo* info) {
  DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0;
  LONG rc = RegQueryInfoKeyA(Handle(key), nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr,
                             &values, &maxValueName, nullptr, nullptr, nullptr);
  info->subKeys = subKeys;
  info->maxSubKeyLength = maxSubKey;
  info->values = values;
  info->maxValueNameLength = maxValueName;
  return Map(rc);
}

// The registry has no change made of several calls: each takes effect at once.
StoreResult StoreBeginUpdate() { return StoreResult::Ok; }
StoreResult StoreEndUpdate(bool) { return StoreResult::Ok; }

void StoreReset() {}

}  // namespace plat
