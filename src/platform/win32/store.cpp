// Windows: the settings store is the current user's registry; each call maps one registry
// function and its error code.
#include "platform/store.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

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

// Within a read, the keys opened last stay open, and opening one of them again hands out the
// same handle, whose close then only counts: a load that opens each key once for every value it
// reads makes one registry call where it made three. A key still in use stays until its last
// user closes it. Deleting keys forgets them all, so that a deleted key is missing, as it is
// when opened afresh.
constexpr int kKeptKeys = 4;
constexpr size_t kKeptPathBytes = 600;
struct KeptKey {
  HKEY h;
  int users;
  bool stale;  // no longer handed out; closed with its last user
  size_t length;
  char path[kKeptPathBytes];
};
struct Reads {
  int depth;
  KeptKey kept[kKeptKeys];
};
Reads reads;

KeptKey* KeptFor(HKEY h) {
  for (KeptKey& k : reads.kept) {
    if (k.h && k.h == h) return &k;
  }
  return nullptr;
}

void LetGo(KeptKey& k) {
  RegCloseKey(k.h);
  k.h = nullptr;
  k.users = 0;
  k.stale = false;
  k.length = 0;
}

void ForgetKept() {
  for (KeptKey& k : reads.kept) {
    if (!k.h) continue;
    if (k.users == 0) {
      LetGo(k);
    } else {
      k.stale = true;
    }
  }
}

void Keep(HKEY h, const char* path, size_t length) {
  KeptKey* slot = nullptr;
  for (KeptKey& k : reads.kept) {
    if (!k.h) {
      slot = &k;
      break;
    }
    if (!slot && k.users == 0) slot = &k;
  }
  if (!slot) return;  // all in use: this one is closed as usual
  if (slot->h) LetGo(*slot);
  slot->h = h;
  slot->users = 1;
  slot->stale = false;
  slot->length = length;
  std::memcpy(slot->path, path, length);
}

// Every process that uses this library changes the bits of a value under a mutex named after
// the value, so that no change falls between another's read and write. The name is a hash of the
// path and the value's name as the registry compares them (letter case ignored, empty steps
// skipped): two values that share a hash only wait for each other.
class ValueLock {
 public:
  ValueLock(const char* path, const char* name) {
    uint64_t hash = 0xcbf29ce484222325u;
    auto add = [&hash](const char* text, bool isPath) {
      if (!text || !*text) return true;
      const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
      if (n <= 0) return false;
      WCHAR* wide = static_cast<WCHAR*>(HeapAlloc(GetProcessHeap(), 0, n * sizeof(WCHAR)));
      if (!wide) return false;
      MultiByteToWideChar(CP_ACP, 0, text, -1, wide, n);
      CharUpperBuffW(wide, static_cast<DWORD>(n - 1));
      WCHAR previous = L'\\';
      for (int i = 0; i + 1 < n; ++i) {
        if (isPath && wide[i] == L'\\' && previous == L'\\') continue;
        previous = wide[i];
        hash = (hash ^ wide[i]) * 0x100000001b3u;
      }
      HeapFree(GetProcessHeap(), 0, wide);
      return true;
    };
    if (!add(path, true)) return;
    hash = (hash ^ 0xFFFFu) * 0x100000001b3u;  // between the path and the name, as no character
    if (!add(name, false)) return;
    char mutexName[48];
    std::snprintf(mutexName, sizeof mutexName, "PorterStoreBits-%016llx",
                  static_cast<unsigned long long>(hash));
    mutex_ = CreateMutexA(nullptr, FALSE, mutexName);
    if (!mutex_) return;
    // A process that ended while holding the mutex left the value whole: each registry call
    // takes effect whole. A holder that never lets go makes the change fail rather than hang.
    const DWORD waited = WaitForSingleObject(mutex_, kWaitMilliseconds);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  ~ValueLock() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_) CloseHandle(mutex_);
  }
  ValueLock(const ValueLock&) = delete;
  ValueLock& operator=(const ValueLock&) = delete;
  bool Held() const { return held_; }

 private:
  static constexpr DWORD kWaitMilliseconds = 30000;
  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

}  // namespace

StoreResult StoreOpenKey(const char* path, StoreKey* key) {
  const size_t length = path ? std::strlen(path) : 0;
  if (reads.depth > 0 && path) {
    for (KeptKey& k : reads.kept) {
      if (k.h && !k.stale && k.length == length && !std::memcmp(k.path, path, length)) {
        ++k.users;
        *key = reinterpret_cast<StoreKey>(k.h);
        return StoreResult::Ok;
      }
    }
  }
  HKEY h = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &h);
  *key = rc == ERROR_SUCCESS ? reinterpret_cast<StoreKey>(h) : nullptr;
  if (rc == ERROR_SUCCESS && reads.depth > 0 && path && length <= kKeptPathBytes) {
    Keep(h, path, length);
  }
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
  if (!key) return;
  KeptKey* k = KeptFor(Handle(key));
  if (!k) {
    RegCloseKey(Handle(key));
    return;
  }
  if (--k->users == 0 && (k->stale || reads.depth == 0)) LetGo(*k);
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
  ForgetKept();
  return Map(RegDeleteKeyA(HKEY_CURRENT_USER, path));
}

// The registry has no operation that changes a value in one step, so this is a read and then a
// write, made under the value's lock so that no other process's change falls in between.
StoreResult StoreChangeBits(const char* path, const char* name, uint32_t set, uint32_t clear,
                            uint32_t* before) {
  if (before) *before = 0;
  ValueLock lock(path, name);
  if (!lock.Held()) return StoreResult::Failed;
  ForgetKept();  // the key may go with its last bit
  HKEY h = nullptr;
  bool created = false;
  LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &h);
  if (rc == ERROR_FILE_NOT_FOUND) {
    if (set == 0) return StoreResult::Ok;  // nothing to clear
    if (fault::NextStoreWriteFails()) return StoreResult::Failed;
    DWORD disposition = 0;
    rc = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS, nullptr, &h, &disposition);
    created = rc == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY;
  }
  if (rc != ERROR_SUCCESS) return rc == ERROR_FILE_NOT_FOUND ? StoreResult::Failed : Map(rc);
  DWORD type = REG_NONE;
  uint32_t old = 0;
  DWORD size = sizeof old;
  rc = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(&old), &size);
  const bool found = rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA;
  if (rc == ERROR_MORE_DATA) old = 0;  // a number longer than four bytes reads as none
  if ((found && type != REG_DWORD) || (!found && rc != ERROR_FILE_NOT_FOUND)) {
    RegCloseKey(h);
    if (created) RegDeleteKeyA(HKEY_CURRENT_USER, path);
    return found ? StoreResult::WrongType : StoreResult::Failed;
  }
  if (before) *before = old;
  const uint32_t now = (old & ~clear) | set;
  if (found ? now == old : now == 0) {
    RegCloseKey(h);
    return StoreResult::Ok;
  }
  if (now != 0) {
    rc = fault::NextStoreWriteFails()
             ? ERROR_ACCESS_DENIED
             : RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&now),
                              sizeof now);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS && created) RegDeleteKeyA(HKEY_CURRENT_USER, path);
    return rc == ERROR_SUCCESS ? StoreResult::Ok : StoreResult::Failed;
  }
  rc = fault::NextStoreWriteFails() ? ERROR_ACCESS_DENIED : RegDeleteValueA(h, name);
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
    RegCloseKey(h);
    return StoreResult::Failed;
  }
  // The key goes with its last value; one that stays empty because it cannot go holds no bit.
  DWORD subKeys = 1, values = 1;
  rc = RegQueryInfoKeyA(h, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                        nullptr, nullptr, nullptr);
  RegCloseKey(h);
  if (rc == ERROR_SUCCESS && subKeys == 0 && values == 0 && path && *path &&
      !fault::NextStoreWriteFails()) {
    RegDeleteKeyA(HKEY_CURRENT_USER, path);
  }
  return StoreResult::Ok;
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

StoreResult StoreBeginRead() {
  ++reads.depth;
  return StoreResult::Ok;
}

StoreResult StoreEndRead() {
  if (reads.depth == 0) return StoreResult::Failed;
  if (--reads.depth == 0) ForgetKept();
  return StoreResult::Ok;
}

void StoreReset() {}

}  // namespace plat
