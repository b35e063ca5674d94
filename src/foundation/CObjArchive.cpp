// The archive's primitives and their encoding.
#include "foundation/CObjArchive.h"

#include <cstring>

#include "foundation/ArrayStatus.h"
#include "platform/codepage.h"
#include "platform/memory.h"

namespace {
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassReference = 0x8000;
// The highest table index that a reference word can carry without becoming the new-class
// marker.
constexpr int kHighestReference = 0x7FFE;
constexpr uint16_t kLongCount = 0xFFFF;
constexpr uint8_t kLongString = 0xFF;
constexpr uint32_t kLongestString = 0xFFFF;
// One more than the longest text of the short length form.
constexpr uint32_t kShortString = 0x100;

// The longest leading part of text, at most `limit` bytes, that does not split a character.
uint32_t WholeCharacters(const char* text, uint32_t limit) {
  const char* p = text;
  while (*p) {
    const char* q = plat::NextChar(p);
    if (static_cast<uint32_t>(q - text) > limit) break;
    p = q;
  }
  return static_cast<uint32_t>(p - text);
}
}  // namespace

CObjArchive::CObjArchive(CDiskFile* diskFile, bool isStoring)
    : fileName(""),
      file(diskFile),
      ownsFile(false),
      storing(isStoring),
      streamStatus(0),
      failed(false),
      incomplete(false),
      atEnd(false),
      knownCount(0) {}

CObjArchive::~CObjArchive() { Close(); }

const char* CObjArchive::TakeHeld(uint32_t n) {
  return file && !DataEnded() ? file->TakeBuffered(n) : nullptr;
}

int32_t CObjArchive::Transfer(void* buffer, uint32_t n) {
  if (!file) return -1;
  // Once the data has ended, or a load has gone wrong, nothing more is asked of the system.
  if (DataEnded()) return 0;
  if (const char* held = TakeHeld(n)) {
    std::memcpy(buffer, held, n);
    return static_cast<int32_t>(n);
  }
  int32_t got = file->Read(buffer, n);
  if (got >= 0 && static_cast<uint32_t>(got) < n) atEnd = true;
  return got;
}

int32_t CObjArchive::TransferOut(const void* data, uint32_t n) {
  if (!file) return -1;
  return file->Append(data, n);
}

int CObjArchive::ValueStatus(int32_t moved, int size) {
  if (moved == size) return 0;
  if (moved == 0) return kArchiveNoTransfer;
  return moved;
}

int CObjArchive::WriteClassTag(const char* className, bool flag) {
  if (!className) return kArchiveNullPointer;
  int before = nameTable.GetCount();
  int index = KnownClass(className);
  bool found = index > 0;
  if (found) {
    // The entry that every lookup appends, as FindOrAdd would append it before finding.
    nameTable.AddEmpty();
  } else {
    found = nameTable.FindOrAdd(className, &index);
    if (index > 0 && knownCount < kKnownClasses) known[knownCount++] = index;
  }
  // A table that missed an entry would number the later classes differently from a reader.
  if (nameTable.GetCount() != before + (found ? 1 : 2)) MarkFailed();
  if (found && index > 0 && index <= kHighestReference) {
    return WriteWord(static_cast<uint16_t>(kClassReference | index));
  }
  // A new class, or one whose index no reference word can carry: the full tag, which every
  // reader takes as it comes.
  uint32_t length = WholeCharacters(className, kLongestString);
  int status = WriteWord(kNewClassTag);
  if (status != 0) return status;
  status = WriteWord(flag ? 3 : 1);
  if (status != 0) return status;
  status = WriteWord(static_cast<uint16_t>(length));
  if (status != 0) return status;
  status = WriteBytes(className, static_cast<int>(length));
  return status < 0 ? status : 0;
}

int CObjArchive::KnownClass(const char* className) {
  for (int i = 0; i < knownCount; ++i) {
    const CStr* entry = nameTable.GetAt(known[i]);
    if (entry && std::strcmp(entry->Text(), className) == 0) return known[i];
  }
  return 0;
}

int CObjArchive::PutString(const char* text) { return WriteString(text); }

int CObjArchive::WriteBytes(const void* data, int n) {
  if (!data || n < 0) return -1;
  if (n == 0) return 0;
  return TransferOut(data, static_cast<uint32_t>(n));
}

int CObjArchive::WriteString(const char* text) {
  if (!text) text = "";
  uint32_t length = static_cast<uint32_t>(std::strlen(text));
  // No encoding holds more than 65535 bytes; a longer text keeps its whole characters up to
  // there.
  if (length > kLongestString) length = WholeCharacters(text, kLongestString);
  int status;
  if (length < kLongString) {
    status = WriteByte(static_cast<uint8_t>(length));
  } else {
    status = WriteByte(kLongString);
    if (status == 0) status = WriteWord(static_cast<uint16_t>(length));
  }
  if (status != 0) return status;
  if (length == 0) return 0;
  return TransferOut(text, length);
}

int CObjArchive::WriteByte(uint8_t value) { return ValueStatus(TransferOut(&value, 1), 1); }

int CObjArchive::WriteWord(uint16_t value) {
  unsigned char bytes[2] = {static_cast<unsigned char>(value),
                            static_cast<unsigned char>(value >> 8)};
  return ValueStatus(TransferOut(bytes, 2), 2);
}

int CObjArchive::WriteDWord(uint32_t value) {
  unsigned char bytes[4] = {
      static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
      static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  return ValueStatus(TransferOut(bytes, 4), 4);
}

int CObjArchive::WriteCount(uint32_t n) {
  if (n < kLongCount) return WriteWord(static_cast<uint16_t>(n));
  WriteWord(kLongCount);
  return WriteDWord(n);
}

int CObjArchive::ReadClassTag(CStr& name) {
  uint16_t tag = 0;
  int status = ReadWord(&tag);
  // Anything but the new-class marker is a reference, a word that could not be read included.
  if (status != 0 || tag != kNewClassTag) return status;
  uint16_t schema = 0;
  uint16_t length = 0;
  ReadWord(&schema);
  ReadWord(&length);
  // The name is not kept by anyone: a name that could not be held loses nothing.
  bool heldAll = !incomplete;
  int result = ReadIntoString(name, length);
  if (heldAll) incomplete = failed;
  return result;
}

int CObjArchive::GetString(CStr& s) { return ReadString(s); }

int CObjArchive::ReadBytes(void* buffer, int* size, int n) {
  if (!size) return kArchiveNullPointer;
  if (*size < n) {
    *size = n;
    return kArchiveBufferTooSmall;
  }
  if (!buffer) return kArchiveNullPointer;
  if (n <= 0) return 0;
  return Transfer(buffer, static_cast<uint32_t>(n));
}

int CObjArchive::ReadIntoString(CStr& s, uint32_t n) {
  const uint32_t room = s.Capacity() > 0 ? static_cast<uint32_t>(s.Capacity()) : 0;
  if (n > 0 && n < kShortString && room > n) {
    // A short text, as nearly every name is, that the string's block holds already (a record
    // filled again by a reload) goes into that block, which costs no allocation; a string
    // without such a block gets one of the text's size below. Bytes the file holds in memory
    // are copied straight in: the text ends at its first zero byte either way.
    if (const char* held = TakeHeld(n)) {
      char* p = s.WritableBuffer(0);
      std::memcpy(p, held, n);
      p[n] = '\0';
      return static_cast<int>(n);
    }
    char bytes[kShortString];
    int32_t got = Transfer(bytes, n);
    bytes[got > 0 ? got : 0] = '\0';
    if (s.Assign(bytes) != 0) {
      s.Clear();
      incomplete = true;
      return kArchiveNoMemory;
    }
    return got;
  }
  s.Clear();
  if (n == 0) return 0;
  if (n > 0x7FFFFFFEu || s.Reserve(static_cast<int>(n + 1)) != 0 ||
      static_cast<uint32_t>(s.Capacity()) < n + 1) {
    // No room: the string stays empty, and the bytes are still taken so that the stream stays
    // in step.
    s.Clear();
    SkipBytes(n);
    incomplete = true;
    return kArchiveNoMemory;
  }
  char* p = s.WritableBuffer(0);
  int32_t got = Transfer(p, n);
  p[got > 0 ? got : 0] = '\0';
  s.CommitBuffer(-1);
  return got;
}

int CObjArchive::ReadFixedString(CStr& s, int n) {
  if (n <= 0) {
    s.Clear();
    return 0;
  }
  return ReadIntoString(s, static_cast<uint32_t>(n));
}

int CObjArchive::ReadDWord(uint32_t* value) {
  if (!value) return kArchiveNullPointer;
  unsigned char b[4];
  int32_t got = Transfer(b, 4);
  if (got == 4) {
    *value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
             static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  }
  return ValueStatus(got, 4);
}

int CObjArchive::ReadWord(uint16_t* value) {
  if (!value) return kArchiveNullPointer;
  unsigned char b[2];
  int32_t got = Transfer(b, 2);
  if (got == 2) *value = static_cast<uint16_t>(b[0] | b[1] << 8);
  return ValueStatus(got, 2);
}

int CObjArchive::ReadByte(uint8_t* value) {
  if (!value) return kArchiveNullPointer;
  unsigned char b;
  int32_t got = Transfer(&b, 1);
  if (got == 1) *value = b;
  return ValueStatus(got, 1);
}

bool CObjArchive::ReadStringLength(uint32_t* length, int32_t* failure) {
  // A byte, or the escape byte and a word.
  unsigned char prefix = 0;
  int32_t got = Transfer(&prefix, 1);
  if (got != 1) {
    *failure = got;
    return false;
  }
  *length = prefix;
  if (prefix == kLongString) {
    uint16_t word = 0;
    int status = ReadWord(&word);
    if (status != 0) {
      *failure = status;
      return false;
    }
    *length = word;
  }
  return true;
}

int CObjArchive::ReadString(char* buffer, int* size) {
  if (!buffer || !size) return kArchiveNullPointer;
  buffer[0] = '\0';
  uint32_t length = 0;
  int32_t got = 0;
  if (!ReadStringLength(&length, &got)) return got;
  if (*size < 0 || length > static_cast<uint32_t>(*size)) {
    *size = static_cast<int>(length);
    return kArchiveBufferTooSmall;
  }
  if (length == 0) {
    *size = 0;
    return 0;
  }
  got = Transfer(buffer, length);
  if (got == static_cast<int32_t>(length)) {
    buffer[length] = '\0';
    *size = static_cast<int>(length);
    return got;
  }
  // A text cut short by the end of the data is still terminated.
  if (got > 0) buffer[got] = '\0';
  return got;
}

int CObjArchive::ReadString(CStr& s) {
  s = "";
  uint32_t length = 0;
  int32_t got = 0;
  if (!ReadStringLength(&length, &got)) return got;
  if (length == 0) return 0;
  return ReadIntoString(s, length);
}

uint32_t CObjArchive::ReadCountForm(bool* longForm) {
  *longForm = false;
  uint16_t word = 0;
  if (ReadWord(&word) != 0) return 0;
  if (word != kLongCount) return word;
  *longForm = true;
  uint32_t dword = 0;
  if (ReadDWord(&dword) != 0) return 0;
  return dword;
}

uint32_t CObjArchive::ReadCount() {
  bool longForm = false;
  return ReadCountForm(&longForm);
}

uint32_t CObjArchive::ReadCountBounded(uint32_t minItemBytes) {
  bool longForm = false;
  uint32_t n = ReadCountForm(&longForm);
  if (longForm && minItemBytes > 0) {
    uint32_t left = (!file || atEnd || failed) ? 0 : file->BytesLeft();
    uint32_t most = left / minItemBytes;
    if (n > most) n = most;
  }
  return n;
}

uint32_t CObjArchive::SkipBytes(uint32_t n) {
  char scratch[256];
  uint32_t skipped = 0;
  while (skipped < n) {
    uint32_t chunk = n - skipped < sizeof scratch ? n - skipped : sizeof scratch;
    int32_t got = Transfer(scratch, chunk);
    if (got <= 0) break;
    skipped += static_cast<uint32_t>(got);
    if (static_cast<uint32_t>(got) < chunk) break;
  }
  return skipped;
}

int CObjArchive::Close() {
  if (file) {
    file->Close();
    if (ownsFile) {
      plat::Delete(file);
      file = nullptr;
      ownsFile = false;
    }
  }
  return 0;
}

int CObjArchive::OpenByName() {
  if (file) return 0;
  if (fileName.IsEmpty()) return kArchiveNoFile;
  CDiskFile* opened = plat::New<CDiskFile>(fileName);
  if (!opened) return kArchiveNoMemory;
  // The archive made this file object, so it is the archive's to delete at Close.
  if (opened->Path().Length() != fileName.Length() ||
      !opened->Open(storing ? kDiskFileCreate : kDiskFileRead)) {
    plat::Delete(opened);
    return kArchiveNoFile;
  }
  file = opened;
  ownsFile = true;
  atEnd = false;
  return 0;
}

CObjArchive& operator<<(CObjArchive& ar, uint16_t value) {
  ar.SetStreamStatus(ar.WriteWord(value));
  return ar;
}

CObjArchive& operator<<(CObjArchive& ar, int32_t value) {
  ar.SetStreamStatus(ar.WriteDWord(static_cast<uint32_t>(value)));
  return ar;
}

CObjArchive& operator<<(CObjArchive& ar, uint32_t value) {
  ar.SetStreamStatus(ar.WriteDWord(value));
  return ar;
}

CObjArchive& operator>>(CObjArchive& ar, uint16_t& value) {
  ar.SetStreamStatus(ar.ReadWord(&value));
  return ar;
}

CObjArchive& operator>>(CObjArchive& ar, int32_t& value) {
  uint32_t raw = static_cast<uint32_t>(value);
  ar.SetStreamStatus(ar.ReadDWord(&raw));
  value = static_cast<int32_t>(raw);
  return ar;
}

CObjArchive& operator>>(CObjArchive& ar, uint32_t& value) {
  ar.SetStreamStatus(ar.ReadDWord(&value));
  return ar;
}
