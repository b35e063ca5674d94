// Fuzzes the sync.ini readers: each input is written as a user's sync.ini and every reader runs
// over it, the slot count, each slot's install directory name at several buffer sizes, and the
// entries the input itself names. Every answer must be one the readers may give, and a slot
// name handed out must stay below the card directory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "settings/SyncIni.h"

namespace {

namespace fs = std::filesystem;

// A private directory for the whole run; a RAM disk when there is one.
// Never destroyed: the handler that removes the directory at exit still needs its name.
const std::string& WorkDir() {
  static const std::string* dir = [] {
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path d = base / ("syncini_fuzz." + std::to_string(static_cast<long>(getpid())));
    fs::create_directories(d);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(WorkDir(), ec);
    });
    return new std::string(d.string());
  }();
  return *dir;
}

void Fail(const char* what, const std::string& detail = std::string()) {
  std::fprintf(stderr, "syncini_fuzzer: %s %s\n", what, detail.c_str());
  std::abort();
}

// Code page 932 for inputs of even length, 1252 for the others, so that both ways of splitting
// bytes into characters meet every kind of file.
void PickCodePage(size_t size) {
  static int current = -1;
  const int want = size % 2 == 0 ? 932 : 1252;
  if (want == current) return;
  setenv("LC_ALL", want == 932 ? "ja_JP.UTF-8" : "C", 1);
  plat::ResetCodePage();
  current = want;
}

// The name's components, split at single-byte separators, stepping whole characters; a lead
// byte followed by a byte below 0x40 (never a trail byte) stands alone, as the system's
// conversion may keep that byte as a character of its own.
std::vector<std::string> Components(const std::string& name) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const size_t n = plat::IsLeadByte(c) && i + 1 < name.size() &&
                             static_cast<unsigned char>(name[i + 1]) >= 0x40
                         ? 2
                         : 1;
    if (n == 1 && (c == '\\' || c == '/')) {
      parts.emplace_back();
    } else {
      parts.back().append(name, i, n);
    }
    i += n;
  }
  return parts;
}

// A slot name the reader gave out: not rooted, no drive, no component of dots (and spaces).
void CheckSlotName(const std::string& name) {
  if (name.empty()) Fail("an empty slot name was given out");
  if (name.size() > 258) Fail("a slot name too long to be whole was given out", name);
  std::vector<std::string> parts = Components(name);
  if (parts.front().empty()) Fail("a rooted slot name was given out", name);
  for (const std::string& p : parts) {
    if (p.find(':') != std::string::npos) {
      // A colon as the trail byte of a character would be no drive, but 932 has none.
      Fail("a slot name with a drive was given out", name);
    }
    if (!p.empty() && p.find_first_not_of(". ") == std::string::npos &&
        p.find('.') != std::string::npos) {
      Fail("a slot name with a component of dots was given out", name);
    }
  }
}

// One entry read at several sizes: the answers must agree with each other.
void CheckReadString(const char* dir, const char* section, const char* key) {
  char full[kSyncIniTextBuffer + 8];
  int32_t fullSize = 260;
  const int whole = SyncIniReadString(dir, section, key, full, &fullSize, "dflt");
  if (whole != 0 && whole != kIniTextCut) Fail("a full-size read gave", std::to_string(whole));
  if (whole == 0 && (fullSize != 260 || std::strlen(full) > 258)) Fail("a full read's size");
  for (int32_t cap : {0, 1, 7, 100}) {
    char out[kSyncIniTextBuffer + 8];
    std::memset(out, 'z', sizeof out);
    out[0] = '\0';
    int32_t size = cap;
    const int r = SyncIniReadString(dir, section, key, out, &size, "dflt");
    if (whole == kIniTextCut) {
      if (r != kIniTextCut) Fail("a cut text read at a smaller size gave", std::to_string(r));
      continue;
    }
    const int32_t length = static_cast<int32_t>(std::strlen(full));
    if (length > cap) {
      if (r != kIniBufferTooSmall || size != length || out[0] != '\0') {
        Fail("a text longer than the buffer was not refused with its length");
      }
    } else if (r != 0 || size != cap || std::string(out) != full) {
      Fail("a text that fits was not read whole");
    }
  }
}

void CheckSlot(const char* dir, int32_t slot) {
  char section[kSlotSectionNameSize];
  SlotSectionName(slot, section);
  char name[kSyncIniTextBuffer + 8];
  name[0] = '\0';
  int32_t size = 260;
  const int r = SyncIniGetSlotInstallDir(dir, slot, name, &size);
  if (r != 0 && r != kIniNoSlotEntry) Fail("a slot read gave", std::to_string(r));
  if (r == 0) {
    CheckSlotName(name);
  } else if (name[0] != '\0') {
    Fail("a refused slot left a name in the buffer", name);
  }
  CheckReadString(dir, section, "InstallDirName");
}

// The first section name and the first key the input holds, to read entries it really has.
void NamesInInput(const std::string& text, std::string* section, std::string* key) {
  size_t open = text.find('[');
  if (open != std::string::npos) {
    size_t close = text.find(']', open);
    if (close != std::string::npos) *section = text.substr(open + 1, close - open - 1);
  }
  size_t eq = text.find('=');
  if (eq != std::string::npos) {
    size_t start = text.find_last_of("\r\n", eq);
    start = start == std::string::npos ? 0 : start + 1;
    *key = text.substr(start, eq - start);
  }
  // Names end at a zero byte anyway; cut there so the readers see what the file says.
  *section = section->c_str();
  *key = key->c_str();
}

// The path of a directory taken from the input: its length, or a refusal with the length.
void CheckPath(const std::string& text) {
  std::string dir = std::string(text.c_str()).substr(0, 300);
  char out[kSyncIniPathCapacity + 8];
  int32_t size = kSyncIniPathCapacity;
  const int r = SyncIniPath(dir.c_str(), out, &size);
  if (r > 0) {
    if (r > kSyncIniPathCapacity || static_cast<size_t>(r) != std::strlen(out) ||
        std::string(out, 0, dir.size()) != dir || std::strcmp(out + r - 8, "sync.ini") != 0) {
      Fail("a path was built wrongly", out);
    }
  } else if (r != kIniBufferTooSmall || size <= kSyncIniPathCapacity) {
    Fail("a path that fits was refused");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PickCodePage(size);
  const std::string& dir = WorkDir();
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(dir + plat::kPathSeparator + kSyncIniFile,
                      std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }

  int16_t count = 0;
  const int r = SyncIniGetSlotCount(dir.c_str(), &count);
  if (r != 0 && r != kIniNoSlotEntry) Fail("the slot count gave", std::to_string(r));
  int32_t raw = 0;
  if (SyncIniReadInt(dir.c_str(), "ExpansionSlots", "NumberOfSlots", &raw, -1) != 0) {
    Fail("the number reader failed");
  }
  if ((r == 0) != (raw != -1) || (r == 0 && count != static_cast<int16_t>(raw))) {
    Fail("the slot count disagrees with the number read");
  }

  for (int32_t slot : {-1, 0, 1, 2, INT32_MIN, INT32_MAX}) CheckSlot(dir.c_str(), slot);
  for (int32_t slot = 3; r == 0 && slot <= count && slot <= 32; ++slot) {
    CheckSlot(dir.c_str(), slot);
  }

  std::string section, key;
  NamesInInput(text, &section, &key);
  CheckReadString(dir.c_str(), section.c_str(), key.c_str());
  CheckPath(text);
  return 0;
}
