// The sync.ini readers over the platform's profile readers, and the check that keeps a slot's
// directory name below the card directory.
#include "settings/SyncIni.h"

#include <cstring>

#include "foundation/PathText.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace {

constexpr char kSlotKey[] = "InstallDirName";
constexpr char kSlotsSection[] = "ExpansionSlots";
constexpr char kSlotCountKey[] = "NumberOfSlots";
constexpr int32_t kNoSlotCount = -1;

// What the profile reader would store for a missing file: the default, cut to the whole
// characters that fit the buffer.
uint32_t CopyDefault(const char* defaultText, char* text) {
  uint32_t n = 0;
  for (const char* p = defaultText; *p;) {
    const uint32_t size = static_cast<uint32_t>(plat::CharSize(p));
    if (n + size > kSyncIniTextBuffer - 1) break;
    n += size;
    p += size;
  }
  std::memcpy(text, defaultText, n);
  text[n] = '\0';
  return n;
}

// The size of the character at p for the slot-name check. A lead byte followed by a byte
// below 0x40 stands alone: no double-byte code page has such a trail byte, and the system's
// conversion of the name may keep that byte (a colon, a slash, a dot) as a character of its own.
int SlotCharSize(const char* p) {
  const int size = plat::CharSize(p);
  return size == 2 && static_cast<unsigned char>(p[1]) < 0x40 ? 1 : size;
}

bool IsSlotSeparatorAt(const char* p) { return SlotCharSize(p) == 1 && (*p == '\\' || *p == '/'); }

// Rooted names, drives and components of dots would put a slot's files outside the card
// directory. A component of dots and spaces only ("...", ".. ") counts as dots too: Windows
// trims dots and spaces at the ends of components, so such a name can come to mean the
// directory itself or its parent.
bool IsSafeSlotDirName(const char* name) {
  if (IsSlotSeparatorAt(name)) return false;
  bool sawDot = false;
  bool onlyDots = true;
  for (const char* p = name;; p += SlotCharSize(p)) {
    if (!*p || IsSlotSeparatorAt(p)) {
      if (sawDot && onlyDots) return false;
      if (!*p) return true;
      sawDot = false;
      onlyDots = true;
      continue;
    }
    const bool single = SlotCharSize(p) == 1;
    if (single && *p == ':') return false;
    if (single && *p == '.') {
      sawDot = true;
    } else if (!single || *p != ' ') {
      onlyDots = false;
    }
  }
}

}  // namespace

int SyncIniPath(const char* directory, char* out, int32_t* size) {
  if (!size) return kIniBufferTooSmall;
  if (!directory) directory = "";
  const size_t dirLength = std::strlen(directory);
  const bool separator = EndsWithSeparator(directory);
  const size_t fileLength = sizeof kSyncIniFile - 1;
  const size_t length = dirLength + (separator ? 0 : 1) + fileLength;
  if (length > static_cast<size_t>(INT32_MAX)) {
    *size = INT32_MAX;
    return kIniBufferTooSmall;
  }
  if (!out || *size < 0 || length > static_cast<size_t>(*size)) {
    *size = static_cast<int32_t>(length);
    return kIniBufferTooSmall;
  }
  std::memcpy(out, directory, dirLength);
  size_t at = dirLength;
  if (!separator) out[at++] = plat::kPathSeparator;
  std::memcpy(out + at, kSyncIniFile, fileLength + 1);
  return static_cast<int>(length);
}

int SyncIniReadString(const char* directory, const char* section, const char* key, char* out,
                      int32_t* size, const char* defaultText) {
  char path[kSyncIniPathCapacity + 1];
  int32_t pathSize = kSyncIniPathCapacity;
  const int r = SyncIniPath(directory, path, &pathSize);
  if (r <= 0) return r;

  if (!defaultText) defaultText = "";
  char text[kSyncIniTextBuffer];
  const uint32_t count =
      directory && *directory
          ? plat::ProfileReadString(section, key, defaultText, text, kSyncIniTextBuffer, path)
          : CopyDefault(defaultText, text);
  // The reader fills its buffer to one of these counts when it had to cut the text.
  if (count == kSyncIniTextBuffer - 1 || count == kSyncIniTextBuffer - 2) return kIniTextCut;
  text[kSyncIniTextBuffer - 1] = '\0';

  const size_t length = std::strlen(text);
  if (!size) return kIniBufferTooSmall;
  if (!out || *size < 0 || length > static_cast<size_t>(*size)) {
    *size = static_cast<int32_t>(length);
    return kIniBufferTooSmall;
  }
  std::memcpy(out, text, length + 1);
  return 0;
}

int SyncIniReadInt(const char* directory, const char* section, const char* key, int32_t* out,
                   int32_t defaultNumber) {
  char path[kSyncIniPathCapacity + 1];
  int32_t pathSize = kSyncIniPathCapacity;
  const int r = SyncIniPath(directory, path, &pathSize);
  if (r <= 0) return r;
  if (!out) return kIniBufferTooSmall;
  *out = directory && *directory
             ? static_cast<int32_t>(plat::ProfileReadInt(section, key, defaultNumber, path))
             : defaultNumber;
  return 0;
}

int SlotSectionName(int32_t slot, char* out) {
  if (!out) return 0;
  std::memcpy(out, "Slot", 4);
  char* p = out + 4;
  // Counted as unsigned, so that the lowest number has a magnitude too.
  uint32_t magnitude = static_cast<uint32_t>(slot);
  if (slot < 0) {
    *p++ = '-';
    magnitude = 0u - magnitude;
  }
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  while (n) *p++ = digits[--n];
  *p = '\0';
  return 0;
}

int SyncIniGetSlotInstallDir(const char* directory, int32_t slot, char* out, int32_t* size) {
  char section[kSlotSectionNameSize];
  SlotSectionName(slot, section);
  const int r = SyncIniReadString(directory, section, kSlotKey, out, size, "");
  if (!out) return r;
  if (!*out) return kIniNoSlotEntry;
  if (r == 0 && !IsSafeSlotDirName(out)) {
    *out = '\0';
    return kIniNoSlotEntry;
  }
  return r;
}

int SyncIniGetSlotCount(const char* directory, int16_t* out) {
  int32_t count = kNoSlotCount;
  if (SyncIniReadInt(directory, kSlotsSection, kSlotCountKey, &count, kNoSlotCount) != 0 ||
      count == kNoSlotCount || !out) {
    return kIniNoSlotEntry;
  }
  *out = static_cast<int16_t>(static_cast<uint16_t>(count));
  return 0;
}
