// The suite's registry functions over the platform's settings store. Every key opened is
// closed again before the function returns, on every path, and no memory is allocated.
#include "settings/SuiteReg.h"

#include <cstring>

#include "platform/store.h"

namespace {

using plat::StoreKey;
using plat::StoreResult;

constexpr uint32_t kRootLength = sizeof kSuiteRoot - 1;
// Internal name buffers hold the longest name and its terminator.
constexpr uint32_t kNameBuffer = kRegNameMax + 1;

// The length of `s`, counted no further than one past the limit.
uint32_t BoundedLength(const char* s) {
  uint32_t n = 0;
  while (n <= kRegNameMax && s[n]) ++n;
  return n;
}

bool BadName(const char* s) { return !s || !*s || BoundedLength(s) > kRegNameMax; }

// The root text followed by the key name, unchanged.
class FullPath {
 public:
  explicit FullPath(const char* keyName) {
    std::memcpy(text_, kSuiteRoot, kRootLength);
    uint32_t n = keyName ? BoundedLength(keyName) : 0;
    if (n > kRegNameMax) n = kRegNameMax;  // callers check names first; this only bounds the copy
    std::memcpy(text_ + kRootLength, keyName ? keyName : "", n);
    text_[kRootLength + n] = '\0';
  }
  const char* c_str() const { return text_; }

 private:
  char text_[kRootLength + kRegNameMax + 1];
};

// Holds one read of the store for as long as it lives: the calls within it see one moment of
// the store, and on POSIX share one transaction instead of taking one each. A store that holds
// nothing yet has nothing to hold, and a store that refuses answers each call as before.
class ReadScope {
 public:
  ReadScope() : held_(plat::StoreBeginRead() == StoreResult::Ok) {}
  ~ReadScope() {
    if (held_) plat::StoreEndRead();
  }
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;

 private:
  bool held_;
};

// Decimal value of a text as the C runtime's atoi reads it: leading white space, one sign,
// digits up to the first non-digit, no digits giving 0. It reads no further than `n` bytes (the
// value need not be terminated) and wraps modulo 2^32 where a longer number would overflow.
int32_t DecimalValue(const char* text, uint32_t n) {
  uint32_t i = 0;
  while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

// Falls back to the caller's default text for a missing key or value.
int ReadStringDefault(StoreResult failure, char* buffer, uint32_t* size, const char* defaultText) {
  if (failure != StoreResult::NotFound) return kRegSystemError;
  if (!size || !buffer || !defaultText) return kRegNullArgument;
  uint32_t need = static_cast<uint32_t>(std::strlen(defaultText)) + 1;
  uint32_t old = *size;
  *size = need;
  if (old < need) return kRegBufferTooSmall;
  std::memcpy(buffer, defaultText, need);
  return kRegOk;
}

int ReadIntDefault(StoreResult failure, int32_t* out, int32_t defaultNumber) {
  if (failure != StoreResult::NotFound) return kRegSystemError;
  if (!out) return kRegNullArgument;
  *out = defaultNumber;
  return kRegOk;
}

int WriteKeyValue(const FullPath& path, const char* valueName, uint32_t type, const void* data,
                  uint32_t size);

// A write's steps (the key made, the type asked, the value set or the key made taken back) are
// one update where the store offers one: other processes see the write whole, and on POSIX it
// takes one transaction instead of three. A store that holds nothing yet, or that refuses an
// update, takes the steps one by one, each as its own change.
int WriteValue(const char* keyName, const char* valueName, uint32_t type, const void* data,
               uint32_t size) {
  if (BadName(keyName)) return kRegBadKeyName;
  if (BadName(valueName)) return kRegBadValueName;
  FullPath path(keyName);
  if (plat::StoreBeginUpdate() != StoreResult::Ok) {
    return WriteKeyValue(path, valueName, type, data, size);
  }
  // Each step that fails undoes its own part, so what is left is kept, as it would be without
  // the update; a commit that fails leaves nothing changed.
  int result = WriteKeyValue(path, valueName, type, data, size);
  if (plat::StoreEndUpdate(true) != StoreResult::Ok && result == kRegOk) return kRegSystemError;
  return result;
}

int WriteKeyValue(const FullPath& path, const char* valueName, uint32_t type, const void* data,
                  uint32_t size) {
  StoreKey key = nullptr;
  bool created = false;
  if (plat::StoreCreateKey(path.c_str(), &key, &created) != StoreResult::Ok) {
    return kRegSystemError;
  }
  uint32_t existing = plat::kStoreNone;
  StoreResult r = plat::StoreQueryValue(key, valueName, &existing, nullptr, nullptr);
  if (r == StoreResult::Ok && existing != type) {
    plat::StoreCloseKey(key);
    return kRegWrongType;
  }
  if (r != StoreResult::Ok && r != StoreResult::NotFound) {
    plat::StoreCloseKey(key);
    if (created) plat::StoreDeleteKey(path.c_str());
    return kRegSystemError;
  }
  // A null text is refused only now, so a key this call created stays, as it always has.
  if (!data) {
    plat::StoreCloseKey(key);
    return kRegNullArgument;
  }
  r = plat::StoreSetValue(key, valueName, type, data, size);
  plat::StoreCloseKey(key);
  if (r != StoreResult::Ok) {
    // Only the key named by the path goes; parents the creation added stay.
    if (created) plat::StoreDeleteKey(path.c_str());
    return kRegSystemError;
  }
  return kRegOk;
}

// The tree walk of SuiteRegEnumKey. `rel` holds the relative path of the key being visited;
// children are appended to it in place and cut off again, so the walk needs no buffer per
// level.
struct KeyWalk {
  int64_t index;
  int64_t base;
  char* buffer;
  uint32_t* size;
  char rel[kNameBuffer];
  int answer;
};

enum class Step { Next, Answered, Stopped };

StoreResult OpenRelative(const char* rel, StoreKey* key) {
  FullPath path(rel);
  return plat::StoreOpenKey(path.c_str(), key);
}

// Writes rel\name (name alone below the root) with its terminator into out; answers its length.
uint32_t JoinPath(char* out, const char* rel, uint32_t relLen, const char* name, uint32_t nameLen) {
  uint32_t at = 0;
  if (relLen) {
    std::memcpy(out, rel, relLen);
    out[relLen] = '\\';
    at = relLen + 1;
  }
  std::memcpy(out + at, name, nameLen);
  out[at + nameLen] = '\0';
  return at + nameLen;
}

Step Answer(KeyWalk& w, StoreKey key, uint32_t relLen) {
  char name[kNameBuffer];
  uint32_t nameLen = kNameBuffer;
  StoreResult r = plat::StoreEnumKey(key, static_cast<uint32_t>(w.index - w.base), name, &nameLen);
  plat::StoreCloseKey(key);
  if (r != StoreResult::Ok) {
    w.answer = kRegSystemError;
    return Step::Answered;
  }
  // The separator is counted even for a direct child of the root.
  if (static_cast<uint64_t>(relLen) + nameLen + 1 >= *w.size) {
    w.answer = kRegBufferTooSmall;
    return Step::Answered;
  }
  *w.size = JoinPath(w.buffer, w.rel, relLen, name, nameLen) + 1;
  w.answer = kRegOk;
  return Step::Answered;
}

Step Visit(KeyWalk& w, uint32_t relLen) {
  StoreKey key = nullptr;
  if (OpenRelative(w.rel, &key) != StoreResult::Ok) return Step::Stopped;
  plat::StoreKeyInfo info;
  if (plat::StoreQueryInfo(key, &info) != StoreResult::Ok) {
    plat::StoreCloseKey(key);
    return Step::Stopped;
  }
  if (w.index < w.base + info.subKeys) return Answer(w, key, relLen);
  w.base += info.subKeys;
  for (uint32_t i = 0; i < info.subKeys; ++i) {
    // The child's name goes straight behind the parent's path; a name that does not fit the
    // 260 bytes of a relative path stops the walk, as does one that cannot be enumerated.
    uint32_t at = relLen ? relLen + 1 : 0;
    if (at >= kNameBuffer) {
      plat::StoreCloseKey(key);
      return Step::Stopped;
    }
    uint32_t nameLen = kNameBuffer - at;
    if (relLen) w.rel[relLen] = '\\';
    if (plat::StoreEnumKey(key, i, w.rel + at, &nameLen) != StoreResult::Ok) {
      w.rel[relLen] = '\0';
      plat::StoreCloseKey(key);
      return Step::Stopped;
    }
    Step s = Visit(w, at + nameLen);
    w.rel[relLen] = '\0';
    if (s != Step::Next) {
      plat::StoreCloseKey(key);
      return s;
    }
  }
  plat::StoreCloseKey(key);
  return Step::Next;
}

// The single walk of SuiteRegWalkKeys: each key's children as one block, then what lies below
// each child in turn, with the stops of KeyWalk.
struct KeyListing {
  uint32_t capacity;
  SuiteRegKeyVisitor visit;
  void* context;
  char rel[kNameBuffer];
  char path[2 * kNameBuffer + 1];
};

bool ListBelow(KeyListing& w, uint32_t relLen) {
  StoreKey key = nullptr;
  if (OpenRelative(w.rel, &key) != StoreResult::Ok) return false;
  plat::StoreKeyInfo info;
  bool going = plat::StoreQueryInfo(key, &info) == StoreResult::Ok;
  for (uint32_t i = 0; going && i < info.subKeys; ++i) {
    char name[kNameBuffer];
    uint32_t nameLen = kNameBuffer;
    if (plat::StoreEnumKey(key, i, name, &nameLen) != StoreResult::Ok ||
        static_cast<uint64_t>(relLen) + nameLen + 1 >= w.capacity) {
      going = false;
      break;
    }
    JoinPath(w.path, w.rel, relLen, name, nameLen);
    going = w.visit(w.path, w.context);
  }
  for (uint32_t i = 0; going && i < info.subKeys; ++i) {
    uint32_t at = relLen ? relLen + 1 : 0;
    if (at >= kNameBuffer) {
      going = false;
      break;
    }
    uint32_t nameLen = kNameBuffer - at;
    if (relLen) w.rel[relLen] = '\\';
    going = plat::StoreEnumKey(key, i, w.rel + at, &nameLen) == StoreResult::Ok &&
            ListBelow(w, at + nameLen);
    w.rel[relLen] = '\0';
  }
  plat::StoreCloseKey(key);
  return going;
}

// The delete of a key with everything below it, taken twice: first as a dry run that takes
// every step of the delete but changes nothing, then, only when all of them passed, for real.
// So a name or a path too long for a step never leaves a tree half deleted. `rel` holds the
// relative path of the key being visited, children appended in place as in KeyWalk.
struct TreeDelete {
  bool deleting;
  char rel[kNameBuffer];
  char value[kNameBuffer];
};

int DeleteKeyTree(TreeDelete& d, uint32_t relLen) {
  FullPath path(relLen ? d.rel : nullptr);
  StoreKey key = nullptr;
  StoreResult r = plat::StoreOpenKey(path.c_str(), &key);
  if (r == StoreResult::NotFound) return kRegOk;
  if (r != StoreResult::Ok) return kRegSystemError;
  plat::StoreKeyInfo info;
  if (plat::StoreQueryInfo(key, &info) != StoreResult::Ok ||
      info.maxValueNameLength > kRegNameMax || info.maxSubKeyLength > kRegNameMax) {
    plat::StoreCloseKey(key);
    return kRegSystemError;
  }
  // The dry run looks at each item in turn; the delete always takes position 0, since each
  // deletion moves the next item to the front.
  for (uint32_t i = 0; i < info.values; ++i) {
    uint32_t n = kNameBuffer;
    if (plat::StoreEnumValue(key, d.deleting ? 0 : i, d.value, &n) != StoreResult::Ok ||
        (d.deleting && plat::StoreDeleteValue(key, d.value) != StoreResult::Ok)) {
      plat::StoreCloseKey(key);
      return kRegSystemError;
    }
  }
  for (uint32_t i = 0; i < info.subKeys; ++i) {
    // The child's relative name goes behind the parent's; one that does not fit a key name
    // fails as SuiteRegDelete fails for such a name.
    uint32_t at = relLen ? relLen + 1 : 0;
    uint32_t n = at < kNameBuffer ? kNameBuffer - at : 0;
    if (relLen) d.rel[relLen] = '\\';
    int result = kRegSystemError;
    if (n && plat::StoreEnumKey(key, d.deleting ? 0 : i, d.rel + at, &n) == StoreResult::Ok &&
        at + n <= kRegNameMax) {
      result = DeleteKeyTree(d, at + n);
    }
    d.rel[relLen] = '\0';
    if (result != kRegOk) {
      plat::StoreCloseKey(key);
      return kRegSystemError;
    }
  }
  plat::StoreCloseKey(key);
  if (!d.deleting) return kRegOk;
  return plat::StoreDeleteKey(path.c_str()) == StoreResult::Ok ? kRegOk : kRegSystemError;
}

// Both runs are one update of the store, so that no other program changes the tree between
// them, sees it half deleted, or (on POSIX) keeps half of it after a failure on the way.
int DeleteTree(const char* keyName, uint32_t keyLen) {
  // A key that is not there needs no update, which a store that cannot change could refuse.
  FullPath path(keyName);
  StoreKey key = nullptr;
  StoreResult r = plat::StoreOpenKey(path.c_str(), &key);
  plat::StoreCloseKey(key);
  if (r == StoreResult::NotFound) return kRegOk;
  if (r != StoreResult::Ok) return kRegSystemError;
  r = plat::StoreBeginUpdate();
  if (r == StoreResult::NotFound) return kRegOk;  // an empty store holds no key to delete
  if (r != StoreResult::Ok) return kRegSystemError;
  TreeDelete d;
  if (keyLen) std::memcpy(d.rel, keyName, keyLen);
  d.rel[keyLen] = '\0';
  d.deleting = false;
  int result = DeleteKeyTree(d, keyLen);
  if (result == kRegOk) {
    d.deleting = true;
    result = DeleteKeyTree(d, keyLen);
  }
  r = plat::StoreEndUpdate(result == kRegOk);
  return result == kRegOk && r != StoreResult::Ok ? kRegSystemError : result;
}

}  // namespace

int SuiteRegReadString(const char* keyName, const char* valueName, char* buffer, uint32_t* size,
                       const char* defaultText) {
  if (BadName(keyName)) return kRegBadKeyName;
  if (BadName(valueName)) return kRegBadValueName;
  FullPath path(keyName);
  ReadScope read;
  StoreKey key = nullptr;
  StoreResult r = plat::StoreOpenKey(path.c_str(), &key);
  if (r != StoreResult::Ok) return ReadStringDefault(r, buffer, size, defaultText);
  if (!size) {
    plat::StoreCloseKey(key);
    return kRegNullArgument;
  }
  uint32_t type = plat::kStoreNone;
  uint32_t n = *size;
  r = plat::StoreQueryValue(key, valueName, &type, buffer, &n);
  plat::StoreCloseKey(key);
  if (r == StoreResult::Ok && type != plat::kStoreText) return kRegWrongType;
  if (!buffer || r == StoreResult::MoreData) {
    *size = n;
    return kRegBufferTooSmall;
  }
  if (r != StoreResult::Ok) return ReadStringDefault(r, buffer, size, defaultText);
  // Another program may have stored the text without its terminator; the caller still gets a
  // terminated text, or is told the size that holds one.
  if (n == 0 || buffer[n - 1] != '\0') {
    if (n >= *size) {
      *size = n + 1;
      return kRegBufferTooSmall;
    }
    buffer[n++] = '\0';
  }
  *size = n;
  return kRegOk;
}

int SuiteRegReadInt(const char* keyName, const char* valueName, int32_t* out,
                    int32_t defaultNumber) {
  if (BadName(keyName)) return kRegBadKeyName;
  if (BadName(valueName)) return kRegBadValueName;
  FullPath path(keyName);
  ReadScope read;
  StoreKey key = nullptr;
  StoreResult r = plat::StoreOpenKey(path.c_str(), &key);
  if (r != StoreResult::Ok) return ReadIntDefault(r, out, defaultNumber);
  char small[4] = {};
  uint32_t type = plat::kStoreNone;
  uint32_t n = sizeof small;
  r = plat::StoreQueryValue(key, valueName, &type, small, &n);
  if (r == StoreResult::MoreData && type == plat::kStoreText) {
    // A text too long for four bytes gets one more try with room for 15 characters.
    char text[16];
    n = sizeof text;
    r = plat::StoreQueryValue(key, valueName, &type, text, &n);
    plat::StoreCloseKey(key);
    if (r != StoreResult::Ok) return kRegSystemError;
    if (type != plat::kStoreText) return kRegWrongType;  // changed by someone in between
    if (!out) return kRegNullArgument;
    *out = DecimalValue(text, n);
    return kRegOk;
  }
  plat::StoreCloseKey(key);
  if (r != StoreResult::Ok) return ReadIntDefault(r, out, defaultNumber);
  if (type == plat::kStoreNumber) {
    if (!out) return kRegNullArgument;
    uint32_t v;
    std::memcpy(&v, small, sizeof v);
    *out = static_cast<int32_t>(v);
    return kRegOk;
  }
  if (type == plat::kStoreText) {
    if (!out) return kRegNullArgument;
    *out = DecimalValue(small, n);
    return kRegOk;
  }
  return kRegWrongType;
}

int SuiteRegWriteInt(const char* keyName, const char* valueName, int32_t number) {
  uint32_t v = static_cast<uint32_t>(number);
  return WriteValue(keyName, valueName, plat::kStoreNumber, &v, sizeof v);
}

int SuiteRegWriteString(const char* keyName, const char* valueName, const char* text) {
  uint32_t size = text ? static_cast<uint32_t>(std::strlen(text)) + 1 : 0;
  return WriteValue(keyName, valueName, plat::kStoreText, text, size);
}

int SuiteRegChangeBits(const char* keyName, const char* valueName, uint32_t set, uint32_t clear) {
  if (BadName(keyName)) return kRegBadKeyName;
  if (BadName(valueName)) return kRegBadValueName;
  FullPath path(keyName);
  switch (plat::StoreChangeBits(path.c_str(), valueName, set, clear, nullptr)) {
    case StoreResult::Ok:
      return kRegOk;
    case StoreResult::WrongType:
      return kRegWrongType;
    default:
      return kRegSystemError;
  }
}

int SuiteRegDelete(const char* keyName, const char* valueName) {
  uint32_t keyLen = keyName ? BoundedLength(keyName) : 0;
  if (keyName && (keyLen == 0 || keyLen > kRegNameMax)) return kRegBadKeyName;
  if (valueName && !*valueName) return kRegBadValueName;
  if (valueName && !keyName) return kRegNullArgument;
  if (!valueName) return DeleteTree(keyName, keyLen);

  FullPath path(keyName);
  StoreKey key = nullptr;
  StoreResult r = plat::StoreOpenKey(path.c_str(), &key);
  if (r == StoreResult::NotFound) return kRegOk;
  if (r != StoreResult::Ok) return kRegSystemError;
  plat::StoreDeleteValue(key, valueName);  // a missing value is no failure
  plat::StoreKeyInfo info;
  r = plat::StoreQueryInfo(key, &info);
  plat::StoreCloseKey(key);
  if (r == StoreResult::NotFound) return kRegOk;
  if (r != StoreResult::Ok) return kRegSystemError;
  if (info.subKeys || info.values) return kRegOk;
  r = plat::StoreDeleteKey(path.c_str());
  return r == StoreResult::Ok || r == StoreResult::NotFound ? kRegOk : kRegSystemError;
}

int SuiteRegEnumKey(int32_t index, char* buffer, uint32_t* size) {
  if (index < 0) return kRegNoSuchItem;
  if (!buffer || !size) return kRegNullArgument;
  KeyWalk w;
  w.index = index;
  w.base = 0;
  w.buffer = buffer;
  w.size = size;
  w.rel[0] = '\0';
  w.answer = kRegNoSuchItem;
  ReadScope read;  // the whole walk sees one tree
  return Visit(w, 0) == Step::Answered ? w.answer : kRegNoSuchItem;
}

void SuiteRegWalkKeys(uint32_t capacity, SuiteRegKeyVisitor visit, void* context) {
  if (!visit) return;
  KeyListing w;
  w.capacity = capacity;
  w.visit = visit;
  w.context = context;
  w.rel[0] = '\0';
  // One read for the whole walk, visits included: what the visitor reads of each key belongs
  // to the tree walked, and a key that another process adds or removes meanwhile is seen once
  // or not at all.
  ReadScope read;
  ListBelow(w, 0);
}

int SuiteRegEnumValue(const char* keyName, int32_t index, char* nameBuffer, uint32_t* size) {
  if (BadName(keyName)) return kRegBadKeyName;
  if (!nameBuffer || !size) return kRegNullArgument;
  FullPath path(keyName);
  ReadScope read;
  StoreKey key = nullptr;
  if (plat::StoreOpenKey(path.c_str(), &key) != StoreResult::Ok) return kRegSystemError;
  // The enumeration itself tells an index past the last value, with the same answer and the
  // size left alone, so the key is not asked for its counts first; a negative index reaches no
  // value either.
  if (index < 0) {
    plat::StoreCloseKey(key);
    return kRegNoSuchItem;
  }
  uint32_t n = *size;
  StoreResult r = plat::StoreEnumValue(key, static_cast<uint32_t>(index), nameBuffer, &n);
  plat::StoreCloseKey(key);
  *size = n;
  switch (r) {
    case StoreResult::Ok:
      return kRegOk;
    case StoreResult::MoreData:
      return kRegBufferTooSmall;
    case StoreResult::NoMoreItems:
      return kRegNoSuchItem;
    default:
      return kRegSystemError;
  }
}
