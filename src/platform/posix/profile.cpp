// POSIX: reads settings files of sections and keys with the answers of GetPrivateProfileStringA
// and GetPrivateProfileIntA, as Wine gives them.
#include "platform/profile.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/guard.h"

namespace plat {
namespace {

bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The whole file, or false when it cannot be read.
bool ReadWhole(const char* file, std::string* out) {
  if (!file) return false;
  // A file that memory did not allow to be opened is not a missing file, which reads as the
  // default: the reader's own guard answers it as memory running out.
  const unsigned long shortfalls = MemoryShortfalls();
  FileHandle f = FileOpen(file, FileMode::Read);
  if (f == kNoFile && MemoryShortfalls() != shortfalls) throw std::bad_alloc();
  if (f == kNoFile) return false;
  char buf[16384];
  try {
    for (;;) {
      int32_t n = FileRead(f, buf, sizeof buf);
      if (n < 0) {
        FileClose(f);
        return false;
      }
      if (n == 0) break;
      out->append(buf, static_cast<size_t>(n));
    }
  } catch (...) {
    FileClose(f);
    throw;
  }
  FileClose(f);
  return true;
}

void AppendUtf8(unsigned cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf16ToUtf8(const std::string& in, size_t start, bool bigEndian) {
  std::string out;
  for (size_t i = start; i + 1 < in.size(); i += 2) {
    unsigned a = static_cast<unsigned char>(in[i]), b = static_cast<unsigned char>(in[i + 1]);
    unsigned u = bigEndian ? (a << 8) | b : (b << 8) | a;
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < in.size()) {
      unsigned c = static_cast<unsigned char>(in[i + 2]), d = static_cast<unsigned char>(in[i + 3]);
      unsigned low = bigEndian ? (c << 8) | d : (d << 8) | c;
      if (low >= 0xDC00 && low < 0xE000) {
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(u, &out);
  }
  return out;
}

// Text larger than this is left as it is: the conversions count in int.
constexpr size_t kMaxConverted = 0x10000000;

// What the system gives back in the code page for Unicode text: never more bytes than the
// UTF-8 has.
std::string Utf8ToCp(const std::string& in) {
  if (in.size() > kMaxConverted) return in;
  std::string out(in.size() + 1, '\0');
  int n =
      SystemFromUtf8(in.data(), static_cast<int>(in.size()), &out[0], static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// One character of the code page as the system reads and writes it back: through Unicode.
std::string CharThroughUnicode(const char* in, int n) {
  char utf8[8];
  int m = SystemToUtf8(TextBoundary::General, in, n, utf8, sizeof utf8);
  return m > 0 ? Utf8ToCp(std::string(utf8, static_cast<size_t>(m))) : std::string();
}

// What a character beyond ASCII reads back as: found once per process and code page, since
// the conversion of one character takes many steps (several calls of the converter for a
// double-byte one). An entry is 0 while unknown, else 0x80000000 | (bytes << 16) | the bytes
// (at most two; a character may read back as nothing). Atomic, so that threads reading
// settings files at once never see half an entry.
std::atomic<uint32_t> pairCache[0x10000];   // 932's double-byte characters, by their bytes
std::atomic<uint32_t> singleCache[2][256];  // single bytes, in 1252 and in 932

std::string CachedThroughUnicode(std::atomic<uint32_t>& slot, const char* in, int n) {
  uint32_t entry = slot.load(std::memory_order_relaxed);
  if (entry == 0) {
    std::string out = CharThroughUnicode(in, n);
    if (out.size() > 2) return out;
    entry = 0x80000000u | (static_cast<uint32_t>(out.size()) << 16);
    for (size_t i = 0; i < out.size(); ++i) {
      entry |= static_cast<uint32_t>(static_cast<unsigned char>(out[i])) << (8 * (1 - i));
    }
    slot.store(entry, std::memory_order_relaxed);
  }
  const char bytes[2] = {static_cast<char>((entry >> 8) & 0xFF), static_cast<char>(entry & 0xFF)};
  return std::string(bytes, (entry >> 16) & 0x3);
}

// The system reads a file in the code page through Unicode too, and that is not reversible: a
// lead byte with a byte after it that makes no character becomes the default character (・ in
// 932), and a character that 932 spells twice comes back in the system's spelling. The reading
// goes character by character (a lead byte takes the byte after it unless that is a zero byte
// or there is none), so each character is converted on its own: ASCII stands as it is, and
// every other character is converted once per process.
std::string ThroughUnicode(const std::string& raw) {
  if (raw.size() > kMaxConverted) return raw;
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    const unsigned char b = static_cast<unsigned char>(raw[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
    } else if (IsLeadByte(b) && i + 1 < raw.size() && raw[i + 1] != '\0') {
      // Only 932 has lead bytes.
      const unsigned char trail = static_cast<unsigned char>(raw[i + 1]);
      out += CachedThroughUnicode(pairCache[(b << 8) | trail], raw.data() + i, 2);
      i += 2;
    } else {
      out += CachedThroughUnicode(singleCache[CodePage() == 932][b], raw.data() + i, 1);
      ++i;
    }
  }
  return out;
}

// A file that starts with a byte-order mark is Unicode text; everything else is in the code
// page already.
std::string ToCodePageText(const std::string& raw) {
  if (raw.compare(0, 3, "\xEF\xBB\xBF") == 0) return Utf8ToCp(raw.substr(3));
  if (raw.compare(0, 2, "\xFF\xFE") == 0) return Utf8ToCp(Utf16ToUtf8(raw, 2, false));
  if (raw.compare(0, 2, "\xFE\xFF") == 0) return Utf8ToCp(Utf16ToUtf8(raw, 2, true));
  return ThroughUnicode(raw);
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && IsSpace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// One pair of like quotes around the whole text goes.
std::string Unquote(const std::string& s) {
  if (s.size() >= 2 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0]) {
    return s.substr(1, s.size() - 2);
  }
  return s;
}

// Names compare ignoring the case of single-byte letters only; double-byte characters, and so
// trail bytes that look like letters, must be equal.
bool SameName(const std::string& a, const std::string& b) {
  const char* p = a.c_str();
  const char* q = b.c_str();
  for (;;) {
    int n = CharSize(p), m = CharSize(q);
    if (n != m) return false;
    if (n == 0) return true;
    if (n == 1) {
      unsigned char x = static_cast<unsigned char>(*p), y = static_cast<unsigned char>(*q);
      if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 0x20);
      if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 0x20);
      if (x != y) return false;
    } else if (p[0] != q[0] || p[1] != q[1]) {
      return false;
    }
    p += n;
    q += m;
  }
}

// Steps one character in text that may hold zero bytes; a lead byte before a zero byte or the
// end stands alone, as CharNextA has it.
size_t Step(const std::string& s, size_t i) {
  return IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() && s[i + 1] != '\0'
             ? i + 2
             : i + 1;
}

// Position of the first (or last) single-byte `c` in the line at or after `from`, or npos.
size_t FindChar(const std::string& line, char c, size_t from, bool last) {
  size_t found = std::string::npos;
  for (size_t i = from; i < line.size(); i = Step(line, i)) {
    if (line[i] == c && Step(line, i) == i + 1) {
      found = i;
      if (!last) break;
    }
  }
  return found;
}

// A part of a line, trimmed, and then read up to its first zero byte.
std::string Part(const std::string& line, size_t from, size_t to) {
  std::string t = Trim(line.substr(from, to - from));
  return t.substr(0, std::strlen(t.c_str()));
}

// The value of key in section, trimmed and unquoted. Only the first section of a name is
// searched, and the first line of the key in it counts. Lines before any section belong to the
// section with the empty name. A zero byte does not end a line: it ends the name or value
// that holds it.
bool Lookup(const char* section, const char* key, const char* file, std::string* value) {
  std::string raw;
  if (!ReadWhole(file, &raw)) return false;
  std::string text = ToCodePageText(raw);
  std::string wantSection = Trim(section), wantKey = Trim(key);
  bool sectionSeen = false;
  bool inSection = wantSection.empty();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t b = 0;
    while (b < line.size() && IsSpace(static_cast<unsigned char>(line[b]))) ++b;
    // A section line needs its closing bracket; without one it is a key like any other.
    size_t close =
        b < line.size() && line[b] == '[' ? FindChar(line, ']', b, true) : std::string::npos;
    if (close != std::string::npos) {
      if (inSection) return false;
      if (!sectionSeen && SameName(Part(line, b + 1, close), wantSection)) {
        inSection = true;
        sectionSeen = true;
      }
      continue;
    }
    if (!inSection || b >= line.size() || line[b] == ';') continue;
    // A key without '=' has no value, and it hides any later line of the same key.
    size_t eq = FindChar(line, '=', b, false);
    if (SameName(Part(line, b, eq == std::string::npos ? line.size() : eq), wantKey)) {
      if (eq == std::string::npos) return false;
      *value = Unquote(Part(line, eq + 1, line.size()));
      return true;
    }
  }
  return false;
}

}  // namespace

// The readers' bodies; each runs guarded by the reader of its name below.
namespace body {

uint32_t ProfileReadString(const char* section, const char* key, const char* fallback, char* buffer,
                           uint32_t cap, const char* file) {
  if (!buffer || cap == 0) return 0;
  if (!section || !key) {
    buffer[0] = '\0';
    return 0;
  }
  std::string value;
  if (!Lookup(section, key, file, &value)) {
    std::string text = fallback ? fallback : "";
    size_t e = text.size();
    while (e > 0 && IsSpace(static_cast<unsigned char>(text[e - 1]))) --e;
    value = Unquote(text.substr(0, e));
  }
  // A cut text ends on a whole character, so a double-byte character that does not fit is left
  // out entirely and the count says what was stored.
  size_t n = 0;
  const char* p = value.c_str();
  while (*p) {
    size_t size = static_cast<size_t>(CharSize(p));
    if (n + size > cap - 1) break;
    n += size;
    p += size;
  }
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return static_cast<uint32_t>(n);
}

uint32_t ProfileReadInt(const char* section, const char* key, int fallback, const char* file) {
  std::string value;
  if (!section || !key || !Lookup(section, key, file, &value) || value.empty())
    return static_cast<uint32_t>(fallback);
  // The system reads the value through a 30-character buffer, then takes an optional sign, a
  // base prefix ("0x", "0o", "0b") and the digits of that base up to the first other
  // character; the number wraps at 32 bits.
  if (value.size() > 29) value.resize(29);
  const char* p = value.c_str();
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  unsigned base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'o' || p[1] == 'b')) {
    base = p[1] == 'x' ? 16 : p[1] == 'o' ? 8 : 2;
    p += 2;
  }
  uint32_t v = 0;
  for (;; ++p) {
    unsigned d;
    if (*p >= '0' && *p <= '9') {
      d = static_cast<unsigned>(*p - '0');
    } else if (*p >= 'a' && *p <= 'f') {
      d = static_cast<unsigned>(*p - 'a' + 10);
    } else if (*p >= 'A' && *p <= 'F') {
      d = static_cast<unsigned>(*p - 'A' + 10);
    } else {
      break;
    }
    if (d >= base) break;
    v = v * base + d;
  }
  return negative ? 0u - v : v;
}

}  // namespace body

// Where memory ran out in the standard library's containers the readers have read nothing: the
// text is empty and the number the fallback.
uint32_t ProfileReadString(const char* section, const char* key, const char* fallback, char* buffer,
                           uint32_t cap, const char* file) {
  constexpr uint32_t kNothingRead = UINT32_MAX;
  const uint32_t n = Guarded(kNothingRead, [&] {
    return body::ProfileReadString(section, key, fallback, buffer, cap, file);
  });
  if (n != kNothingRead) return n;
  if (buffer && cap > 0) buffer[0] = '\0';
  return 0;
}

uint32_t ProfileReadInt(const char* section, const char* key, int fallback, const char* file) {
  return Guarded(static_cast<uint32_t>(fallback),
                 [&] { return body::ProfileReadInt(section, key, fallback, file); });
}

}  // namespace plat
