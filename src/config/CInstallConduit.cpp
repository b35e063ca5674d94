// The install conduit record: making it, copying it, laying it out for callers, the extension
// test that picks a conduit for a file, and reading one from a conduit key.
#include "config/CInstallConduit.h"

#include <cstddef>
#include <cstring>

#include "platform/codepage.h"
#include "platform/guard.h"
#include "platform/memory.h"
#include "settings/SuiteReg.h"

namespace {

// Buffers of the key reader: a value name of up to 260 bytes, a text of up to 255.
constexpr uint32_t kValueNameBuffer = 261;
constexpr uint32_t kValueTextBuffer = 256;

// Hands out, one at a time, the bytes that lower-casing the whole text would give. Case is
// mapped per character and keeps each character's size, as the string's own ToLower does, so
// the bytes from any character boundary on are those of the lower-cased whole.
class LoweredBytes {
 public:
  explicit LoweredBytes(const char* text) : next_(text) {}
  // The next byte, or -1 at the end.
  int Next() {
    if (pos_ == count_ && !Load()) return -1;
    return bytes_[pos_++];
  }

 private:
  bool Load() {
    const int size = plat::CharSize(next_);
    if (size == 0) return false;
    const auto* u = reinterpret_cast<const unsigned char*>(next_);
    const unsigned value = size == 2 ? (static_cast<unsigned>(u[0]) << 8) | u[1] : u[0];
    const unsigned lower = plat::CharToLower(value);
    bytes_[0] = u[0];
    bytes_[1] = size == 2 ? u[1] : 0;
    if (size == 1 && lower < 0x100) {
      bytes_[0] = static_cast<unsigned char>(lower);
    } else if (size == 2 && lower >= 0x100 && lower <= 0xFFFF) {
      bytes_[0] = static_cast<unsigned char>(lower >> 8);
      bytes_[1] = static_cast<unsigned char>(lower & 0xFF);
    }
    count_ = size;
    pos_ = 0;
    next_ += size;
    return true;
  }

  const char* next_;
  unsigned char bytes_[2] = {0, 0};
  int count_ = 0;
  int pos_ = 0;
};

// Whether the lower-cased "*." + extension starts at `at`, a character boundary of the filter.
bool PatternAt(const char* at, const char* extension) {
  LoweredBytes filter(at);
  if (filter.Next() != '*' || filter.Next() != '.') return false;
  LoweredBytes ext(extension);
  for (int b = ext.Next(); b >= 0; b = ext.Next()) {
    if (filter.Next() != b) return false;
  }
  return true;
}

// Writes `text` into a field of `fieldSize` bytes with its terminator, cut to the whole
// characters that fit; nothing after the terminator is touched.
void PutText(char* field, size_t fieldSize, const char* text) {
  size_t n = 0;
  for (const char* p = text; *p;) {
    const size_t size = static_cast<size_t>(plat::CharSize(p));
    if (n + size > fieldSize - 1) break;
    n += size;
    p += size;
  }
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// The text of a field up to its first zero byte, or the whole characters that fit before the
// field's last byte when another program left it without one. Stepping looks at no byte past
// the field.
int GetText(const char* field, size_t fieldSize, CStr& out) {
  char text[kValueTextBuffer];
  size_t n = 0;
  while (n < fieldSize && field[n]) {
    size_t size =
        plat::IsLeadByte(static_cast<unsigned char>(field[n])) && n + 1 < fieldSize && field[n + 1]
            ? 2
            : 1;
    if (n + size > fieldSize - 1) break;
    n += size;
  }
  std::memcpy(text, field, n);
  text[n] = '\0';
  return out.Assign(text);
}

void PutNumber(ConduitInfo* info, size_t offset, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  std::memcpy(reinterpret_cast<char*>(info) + offset, &v, sizeof v);
}

int32_t GetNumber(const ConduitInfo& info, size_t offset) {
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const char*>(&info) + offset, sizeof v);
  return static_cast<int32_t>(v);
}

}  // namespace

// The strings start without a block, so an empty record allocates nothing.
CInstallConduit::CInstallConduit()
    : Directory(""),
      Extensions(""),
      Mask(0),
      Name(""),
      CreatorID(0),
      Module(""),
      onDemand(0),
      Prerequisites(0),
      keyPath("") {}

CInstallConduit::~CInstallConduit() = default;

CInstallConduit* CInstallConduit::Create(const char* directory, const char* extensions,
                                         int32_t mask, const char* name, int32_t creatorId,
                                         const char* module) {
  CInstallConduit* record = plat::New<CInstallConduit>();
  if (record && record->Assign(directory, extensions, mask, name, creatorId, module) != kStrOk) {
    plat::Delete(record);
    record = nullptr;
  }
  return record;
}

CInstallConduit* CInstallConduit::Clone() const {
  CInstallConduit* record = plat::New<CInstallConduit>();
  if (record && record->CopyFrom(*this) != kStrOk) {
    plat::Delete(record);
    record = nullptr;
  }
  return record;
}

int CInstallConduit::Assign(const char* directory, const char* extensions, int32_t mask,
                            const char* name, int32_t creatorId, const char* module) {
  int status = Directory.Assign(directory);
  if (status == kStrOk) status = Extensions.Assign(extensions);
  if (status == kStrOk) status = Name.Assign(name);
  if (status == kStrOk) status = Module.Assign(module);
  Mask = mask;
  CreatorID = creatorId;
  return status;
}

int CInstallConduit::CopyFrom(const CInstallConduit& other) {
  if (&other == this) return kStrOk;
  onDemand = other.onDemand;
  Prerequisites = other.Prerequisites;
  int status = Assign(other.Directory.Text(), other.Extensions.Text(), other.Mask,
                      other.Name.Text(), other.CreatorID, other.Module.Text());
  if (status == kStrOk) status = keyPath.Assign(other.keyPath);
  return status;
}

int CInstallConduit::AssignFromInfo(const ConduitInfo& info) {
  int status = GetText(info.directory, sizeof info.directory, Directory);
  if (status == kStrOk) status = GetText(info.filter, sizeof info.filter, Extensions);
  if (status == kStrOk) status = GetText(info.name, sizeof info.name, Name);
  if (status == kStrOk) status = GetText(info.module, sizeof info.module, Module);
  Mask = GetNumber(info, offsetof(ConduitInfo, mask));
  CreatorID = GetNumber(info, offsetof(ConduitInfo, creatorId));
  return status;
}

void CInstallConduit::CopyToInfo(ConduitInfo* info) const {
  if (!info) return;
  // Callers hand in any memory of 840 bytes, so nothing relies on its alignment.
  char* base = reinterpret_cast<char*>(info);
  PutText(base + offsetof(ConduitInfo, directory), sizeof info->directory, Directory.Text());
  PutText(base + offsetof(ConduitInfo, filter), sizeof info->filter, Extensions.Text());
  PutNumber(info, offsetof(ConduitInfo, mask), Mask);
  PutText(base + offsetof(ConduitInfo, module), sizeof info->module, Module.Text());
  PutNumber(info, offsetof(ConduitInfo, creatorId), CreatorID);
  PutText(base + offsetof(ConduitInfo, name), sizeof info->name, Name.Text());
}

// The search runs over the lower-cased texts without copying them, so that running out of
// memory can never send a file to another conduit. A match can only begin at a character
// boundary: '*' is never the trail byte of a double-byte character.
bool CInstallConduit::MatchesExtension(const CStr& extension) const {
  for (const char* p = Extensions.Text(); *p; p = plat::NextChar(p)) {
    if (PatternAt(p, extension.Text())) return true;
  }
  return false;
}

CInstallConduit* ConduitFromRegistryKey(const char* keyPath, bool* noMemory) {
  if (noMemory) *noMemory = false;
  const unsigned long shortfalls = plat::MemoryShortfalls();
  char directory[kValueTextBuffer] = "";
  char extensions[kValueTextBuffer] = "";
  char name[kValueTextBuffer] = "";
  char module[kValueTextBuffer] = "";
  int32_t mask = 0, creatorId = 0, prerequisites = 0;

  struct TextField {
    const char* valueName;
    char* text;
  };
  const TextField texts[] = {
      {"Directory", directory}, {"Extensions", extensions}, {"Name", name}, {"Module", module}};
  struct NumberField {
    const char* valueName;
    int32_t* number;
  };
  const NumberField numbers[] = {
      {"Mask", &mask}, {"CreatorID", &creatorId}, {"Prerequisites", &prerequisites}};

  // Other programs keep their own values in a conduit key (a default value, a long comment, a
  // name longer than any field's), so a value that is no field is never read, and a field that
  // cannot be read is left out; neither ends the reading of the key.
  for (int32_t i = 0;; ++i) {
    char valueName[kValueNameBuffer];
    uint32_t size = kValueNameBuffer;
    const int listed = SuiteRegEnumValue(keyPath, i, valueName, &size);
    if (listed == kRegBufferTooSmall) continue;  // a name longer than any field's
    if (listed != kRegOk) break;
    valueName[size < kValueNameBuffer ? size : kValueNameBuffer - 1] = '\0';

    // Names compare exactly. A text field takes only a text; a number field takes a number or
    // a text of decimal digits, as the store's number reader reads it.
    for (const TextField& f : texts) {
      if (std::strcmp(valueName, f.valueName) != 0) continue;
      char text[kValueTextBuffer];
      size = kValueTextBuffer;
      if (SuiteRegReadString(keyPath, valueName, text, &size, "") == kRegOk) {
        text[kValueTextBuffer - 1] = '\0';
        std::memcpy(f.text, text, std::strlen(text) + 1);
      }
    }
    for (const NumberField& f : numbers) {
      if (std::strcmp(valueName, f.valueName) != 0) continue;
      int32_t number = 0;
      if (SuiteRegReadInt(keyPath, valueName, &number, 0) == kRegOk) *f.number = number;
    }
  }

  // A listing or a read that ran out of memory leaves the record unknown, and the list not
  // whole; one left out for the value's kind is what the key holds.
  if (plat::MemoryShortfalls() != shortfalls) {
    if (noMemory) *noMemory = true;
    return nullptr;
  }
  if (!*directory || !*extensions || !*name || !*module || mask == 0) return nullptr;
  CInstallConduit* record =
      CInstallConduit::Create(directory, extensions, mask, name, creatorId, module);
  if (record) record->Prerequisites = prerequisites;
  if (record && record->keyPath.Assign(keyPath) != kStrOk) {
    plat::Delete(record);
    record = nullptr;
  }
  if (!record && noMemory) *noMemory = true;
  return record;
}
