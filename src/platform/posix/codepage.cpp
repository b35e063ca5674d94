// POSIX: the code page taken from the locale as Wine takes it, with 932 through iconv's CP932
// (not SJIS, which maps 0x5C to a yen sign) and 1252 by table.
#include "platform/codepage.h"

#include <iconv.h>

#include <cstdlib>
#include <cstring>

#include "platform/codepage_tables.h"

namespace plat {
namespace {

unsigned cachedCodePage = 0;

// Bytes the code page does not map travel as these private-use characters, so that a name
// read from disk or the store comes back with the bytes it had.
constexpr unsigned kRawBase = 0xF700;

// The characters 1252 puts at 0x80-0x9F; 0 marks the five bytes it leaves undefined, which
// Windows maps to the control characters of the same value.
constexpr unsigned short k1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

iconv_t toUtf8 = reinterpret_cast<iconv_t>(-1);
iconv_t fromUtf8 = reinterpret_cast<iconv_t>(-1);

bool Open932() {
  if (toUtf8 == reinterpret_cast<iconv_t>(-1)) toUtf8 = iconv_open("UTF-8", "CP932");
  if (fromUtf8 == reinterpret_cast<iconv_t>(-1)) fromUtf8 = iconv_open("CP932", "UTF-8");
  return toUtf8 != reinterpret_cast<iconv_t>(-1) && fromUtf8 != reinterpret_cast<iconv_t>(-1);
}

int EncodeUtf8(unsigned cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Decodes one UTF-8 character; an invalid byte stands for itself as a raw byte.
int DecodeUtf8(const unsigned char* p, int len, unsigned* cp) {
  unsigned c = p[0];
  int need = c < 0x80             ? 0
             : (c & 0xE0) == 0xC0 ? 1
             : (c & 0xF0) == 0xE0 ? 2
             : (c & 0xF8) == 0xF0 ? 3
                                  : -1;
  if (need == 0) {
    *cp = c;
    return 1;
  }
  if (need > 0 && need < len) {
    unsigned v = c & (0x3F >> need);
    int i = 1;
    for (; i <= need && (p[i] & 0xC0) == 0x80; ++i) v = (v << 6) | (p[i] & 0x3F);
    if (i > need) {
      *cp = v;
      return need + 1;
    }
  }
  *cp = kRawBase + c;
  return 1;
}

// One code-page character (1 or 2 bytes) to a code point; false when unmapped.
bool DecodeChar(const char* p, int n, unsigned* cp) {
  unsigned char b = static_cast<unsigned char>(p[0]);
  if (CodePage() != 932) {
    if (b >= 0x80 && b < 0xA0) {
      *cp = k1252High[b - 0x80] ? k1252High[b - 0x80] : b;
    } else {
      *cp = b;
    }
    return true;
  }
  if (n == 1 && b < 0x80) {
    *cp = b;
    return true;
  }
  if (!Open932()) return false;
  char in[2] = {p[0], n > 1 ? p[1] : '\0'};
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = static_cast<size_t>(n), ol = sizeof out;
  iconv(toUtf8, nullptr, nullptr, nullptr, nullptr);
  if (iconv(toUtf8, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
  int used = static_cast<int>(op - out);
  if (used <= 0) return false;
  return DecodeUtf8(reinterpret_cast<unsigned char*>(out), used, cp) == used;
}

// One code point to code-page bytes; answers their count (0 when unmapped).
int EncodeChar(unsigned cp, char* out) {
  if (cp >= kRawBase && cp < kRawBase + 0x100) {
    out[0] = static_cast<char>(cp - kRawBase);
    return 1;
  }
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (CodePage() != 932) {
    for (int i = 0; i < 32; ++i) {
      if (k1252High[i] == cp || (k1252High[i] == 0 && cp == 0x80u + i)) {
        out[0] = static_cast<char>(0x80 + i);
        return 1;
      }
    }
    if (cp >= 0xA0 && cp <= 0xFF) {
      out[0] = static_cast<char>(cp);
      return 1;
    }
    return 0;
  }
  if (!Open932()) return 0;
  char in[4];
  int n = EncodeUtf8(cp, in);
  char* ip = in;
  char* op = out;
  size_t il = static_cast<size_t>(n), ol = 2;
  iconv(fromUtf8, nullptr, nullptr, nullptr, nullptr);
  if (iconv(fromUtf8, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return 0;
  return static_cast<int>(op - out);
}

}  // namespace

unsigned CodePage() {
  if (cachedCodePage == 0) {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    const char* locale = "";
    for (const char* n : names) {
      const char* v = std::getenv(n);
      if (v && *v) {
        locale = v;
        break;
      }
    }
    cachedCodePage = std::strncmp(locale, "ja", 2) == 0 ? 932 : 1252;
  }
  return cachedCodePage;
}

void ResetCodePage() {
  cachedCodePage = 0;
  // The converters go too, so that a library unloaded after this holds none of them.
  if (toUtf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(toUtf8);
  if (fromUtf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(fromUtf8);
  toUtf8 = fromUtf8 = reinterpret_cast<iconv_t>(-1);
}

bool IsLeadByte(unsigned char b) {
  return CodePage() == 932 && ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC));
}

const char* NextChar(const char* p) {
  if (!*p) return p;
  if (IsLeadByte(static_cast<unsigned char>(*p)) && p[1]) return p + 2;
  return p + 1;
}

unsigned CharToUpper(unsigned ch) {
  if (ch < 0x100) return (ch >= 'a' && ch <= 'z') ? ch - 0x20 : ch;
  return CodePage() == 932 ? cp932::ToUpper(ch) : ch;
}

unsigned CharToLower(unsigned ch) {
  if (ch < 0x100) return (ch >= 'A' && ch <= 'Z') ? ch + 0x20 : ch;
  return CodePage() == 932 ? cp932::ToLower(ch) : ch;
}

int CodePageToUtf8(const char* in, int inLen, char* out, int outCap) {
  int written = 0;
  for (int i = 0; i < inLen;) {
    int n = 1;
    if (IsLeadByte(static_cast<unsigned char>(in[i])) && i + 1 < inLen) n = 2;
    unsigned cp;
    if (!DecodeChar(in + i, n, &cp)) {
      // An unmapped pair may still hold a mapped trail byte; carry the lead byte alone.
      n = 1;
      if (!DecodeChar(in + i, 1, &cp)) cp = kRawBase + static_cast<unsigned char>(in[i]);
    }
    char buf[4];
    int m = EncodeUtf8(cp, buf);
    if (out) {
      if (written + m > outCap) return -1;
      std::memcpy(out + written, buf, static_cast<size_t>(m));
    }
    written += m;
    i += n;
  }
  if (out && written < outCap) out[written] = '\0';
  return written;
}

int Utf8ToCodePage(const char* in, int inLen, char* out, int outCap) {
  int written = 0;
  for (int i = 0; i < inLen;) {
    unsigned cp;
    i += DecodeUtf8(reinterpret_cast<const unsigned char*>(in) + i, inLen - i, &cp);
    char buf[2];
    int m = EncodeChar(cp, buf);
    if (m == 0) {
      buf[0] = '?';  // what Windows substitutes for a character the code page lacks
      m = 1;
    }
    if (out) {
      if (written + m > outCap) return -1;
      std::memcpy(out + written, buf, static_cast<size_t>(m));
    }
    written += m;
  }
  if (out && written < outCap) out[written] = '\0';
  return written;
}

}  // namespace plat
