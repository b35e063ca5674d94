// POSIX: the code page taken from the locale as Wine takes it, with 932 through iconv's CP932
// (not SJIS, which maps 0x5C to a yen sign) and 1252 by table.
#include "platform/codepage.h"

#include <iconv.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/codepage_tables.h"

namespace plat {
namespace {

// Plain values only, never an object with a destructor: a program that exits without unloading
// the library runs its last detach after the C++ runtime destroyed the library's static
// objects, and that detach (and any late call) still uses what is here.
unsigned cachedCodePage = 0;
iconv_t toUtf8 = reinterpret_cast<iconv_t>(-1);
iconv_t fromUtf8 = reinterpret_cast<iconv_t>(-1);

// A lead byte that the code page cannot read as part of a character travels as U+F700 + byte,
// so that a name read from disk comes back with the bytes it had. Only bytes 0x80-0xFF ever
// need it: U+F780-U+F7FF. The rest of the block is text like any other.
constexpr unsigned kRawBase = 0xF700;
bool IsRaw(unsigned cp) { return cp >= kRawBase + 0x80 && cp < kRawBase + 0x100; }

// What the system makes of a pair that is no character of 932 (・).
constexpr unsigned kDefault932 = 0x30FB;

// The characters 1252 puts at 0x80-0x9F; 0 marks the five bytes it leaves undefined, which
// Windows maps to the control characters of the same value.
constexpr unsigned short k1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool Open932() {
  if (toUtf8 == reinterpret_cast<iconv_t>(-1)) toUtf8 = iconv_open("UTF-8", "CP932");
  if (fromUtf8 == reinterpret_cast<iconv_t>(-1)) fromUtf8 = iconv_open("CP932", "UTF-8");
  return toUtf8 != reinterpret_cast<iconv_t>(-1) && fromUtf8 != reinterpret_cast<iconv_t>(-1);
}

// Bytes `n` in, at most `cap` out; answers the bytes written, or -1.
int Iconv(iconv_t cd, const char* in, size_t n, char* out, size_t cap) {
  char* ip = const_cast<char*>(in);
  char* op = out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &n, &op, &cap) == static_cast<size_t>(-1) || n != 0) return -1;
  return static_cast<int>(op - out);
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

// Decodes one UTF-8 character; 0 when the bytes are no UTF-8 (a stray byte, a cut sequence,
// an overlong form, which would smuggle in ASCII such as a backslash, or a code point past
// U+10FFFF). Surrogates count only where `surrogates` allows them: the UTF-8 that Unicode text
// with a lone surrogate gives.
int DecodeUtf8(const unsigned char* p, int len, unsigned* cp, bool surrogates) {
  unsigned c = p[0];
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  int need = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
  if (need == 0 || need >= len) return 0;
  unsigned v = c & (0x3Fu >> need);
  for (int i = 1; i <= need; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (p[i] & 0x3F);
  }
  static const unsigned kLeast[4] = {0, 0x80, 0x800, 0x10000};
  if (v < kLeast[need] || v > 0x10FFFF) return 0;
  if (!surrogates && v >= 0xD800 && v < 0xE000) return 0;
  *cp = v;
  return need + 1;
}

// A byte of the code page that is no lead byte.
unsigned DecodeSingle(unsigned char b) {
  if (b < 0x80) return b;
  if (CodePage() != 932) return b < 0xA0 && k1252High[b - 0x80] ? k1252High[b - 0x80] : b;
  if (b == 0x80) return 0x80;
  if (b == 0xA0) return 0xF8F0;
  if (b >= 0xFD) return 0xF8F1 + (b - 0xFD);
  return 0xFF61 + (b - 0xA1);  // the half-width katakana
}

// A lead byte and the byte after it, when together they name a character of 932.
bool DecodePair(unsigned char lead, unsigned char trail, unsigned* cp) {
  if (trail == 0 || !Open932()) return false;
  const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  char out[8];
  int n = Iconv(toUtf8, in, 2, out, sizeof out);
  return n > 0 && DecodeUtf8(reinterpret_cast<unsigned char*>(out), n, cp, false) == n;
}

// The code page's own bytes for a character, or 0 when it lacks the character. Where several
// byte sequences read as one character, this gives the one the system gives.
int EncodeExact(unsigned cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (CodePage() != 932) {
    // Bytes 0xA0-0xFF are their own characters, as are the five that 1252 leaves undefined; the
    // rest of 0x80-0x9F stand for the characters of the table.
    if (cp >= 0xA0 && cp <= 0xFF) {
      out[0] = static_cast<char>(cp);
      return 1;
    }
    for (unsigned b = 0x80; b < 0xA0; ++b) {
      const unsigned mapped = k1252High[b - 0x80];
      if (mapped == cp || (mapped == 0 && b == cp)) {
        out[0] = static_cast<char>(b);
        return 1;
      }
    }
    return 0;
  }
  if (cp == 0x80 || cp == 0xF8F0 || (cp >= 0xF8F1 && cp <= 0xF8F3) ||
      (cp >= 0xFF61 && cp <= 0xFF9F)) {
    out[0] = static_cast<char>(cp == 0x80     ? 0x80
                               : cp == 0xF8F0 ? 0xA0
                               : cp < 0xFF61  ? 0xFD + (cp - 0xF8F1)
                                              : 0xA1 + (cp - 0xFF61));
    return 1;
  }
  if (cp >= 0x10000 || !Open932()) return 0;
  char in[4];
  int n = Iconv(fromUtf8, in, static_cast<size_t>(EncodeUtf8(cp, in)), out, 2);
  // iconv also gives a few near neighbours (0x5C for the yen sign, 0x815C for the em dash);
  // only bytes that read back as the same character are the code page's own.
  unsigned back;
  if (n == 2 &&
      DecodePair(static_cast<unsigned char>(out[0]), static_cast<unsigned char>(out[1]), &back) &&
      back == cp) {
    return 2;
  }
  return 0;
}

// The default character '?', once for each UTF-16 unit, as the system counts.
int EncodeDefault(unsigned cp, char* out) {
  out[0] = out[1] = '?';
  return cp < 0x10000 ? 1 : 2;
}

// The system's own answer for a character: its bytes, else the best fit the system gives for
// it, else the default character.
int EncodeBestFit(unsigned cp, char* out) {
  int n = EncodeExact(cp, out);
  if (n > 0) return n;
  unsigned fit = cp < 0x10000 ? BestFit(CodePage(), cp) : 0;
  if (fit == 0) return EncodeDefault(cp, out);
  if (fit > 0xFF) {
    out[0] = static_cast<char>(fit >> 8);
    out[1] = static_cast<char>(fit & 0xFF);
    return 2;
  }
  out[0] = static_cast<char>(fit);
  return 1;
}

// Collects the output of a conversion: fails once it does not fit `cap` (or an int), and sizes
// only when there is no buffer.
class Sink {
 public:
  Sink(char* out, int cap) : out_(out), cap_(cap) {}
  bool Put(const char* bytes, int n) {
    if (n > INT_MAX - written_) return false;
    if (out_) {
      if (n > cap_ - written_) return false;
      std::memcpy(out_ + written_, bytes, static_cast<size_t>(n));
    }
    written_ += n;
    return true;
  }
  bool PutUtf8(unsigned cp) {
    char buf[4];
    return Put(buf, EncodeUtf8(cp, buf));
  }
  int Finish() {
    if (out_ && written_ < cap_) out_[written_] = '\0';
    return written_;
  }

 private:
  char* out_;
  int cap_;
  int written_ = 0;
};

// How a lead byte is read that makes no character with the byte after it, or has none.
enum class Reading {
  Reversible,  // alone, as U+F700 + byte; the byte after it is read on its own
  General,     // with the byte after it as the default character; alone before a zero byte
  Registry,    // with any byte after it as the default character; U+0000 at the very end
};

int ReadCodePage(Reading how, const char* in, int inLen, char* out, int outCap) {
  Sink sink(out, outCap);
  for (int i = 0; i < inLen;) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    unsigned cp = DecodeSingle(b);
    int n = 1;
    if (IsLeadByte(b)) {
      bool last = i + 1 == inLen;
      unsigned char next = last ? 0 : static_cast<unsigned char>(in[i + 1]);
      if (!last && DecodePair(b, next, &cp)) {
        n = 2;
      } else if (how == Reading::Reversible) {
        cp = kRawBase + b;
      } else if (last) {
        cp = how == Reading::Registry ? 0 : kDefault932;
      } else {
        cp = kDefault932;
        n = how == Reading::General && next == 0 ? 1 : 2;
      }
    }
    if (!sink.PutUtf8(cp)) return -1;
    i += n;
  }
  return sink.Finish();
}

// UTF-8 to the code page: as the system writes it (`system`: best fits, and '?' for bytes that
// are no UTF-8), or keeping U+F780-U+F7FF and bytes that are no UTF-8 as the bytes they stand
// for, which are never below 0x80.
int WriteCodePage(bool system, const char* in, int inLen, char* out, int outCap) {
  Sink sink(out, outCap);
  for (int i = 0; i < inLen;) {
    unsigned cp;
    int n = DecodeUtf8(reinterpret_cast<const unsigned char*>(in) + i, inLen - i, &cp, system);
    char buf[2] = {'?', '?'};
    int m = 1;
    if (n == 0) {
      if (!system) buf[0] = in[i];
      n = 1;
    } else if (!system && IsRaw(cp)) {
      buf[0] = static_cast<char>(cp - kRawBase);
    } else if (system) {
      m = EncodeBestFit(cp, buf);
    } else if ((m = EncodeExact(cp, buf)) == 0) {
      // Never a near neighbour, which could be a separator or a terminator.
      m = EncodeDefault(cp, buf);
    }
    if (!sink.Put(buf, m)) return -1;
    i += n;
  }
  return sink.Finish();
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
  // The converters go too, so that a library unloaded after this holds none of them; a later
  // call opens them again.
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
  return ReadCodePage(Reading::Reversible, in, inLen, out, outCap);
}

int Utf8ToCodePage(const char* in, int inLen, char* out, int outCap) {
  return WriteCodePage(false, in, inLen, out, outCap);
}

int SystemToUtf8(TextBoundary where, const char* in, int inLen, char* out, int outCap) {
  return ReadCodePage(where == TextBoundary::Registry ? Reading::Registry : Reading::General, in,
                      inLen, out, outCap);
}

int SystemFromUtf8(const char* in, int inLen, char* out, int outCap) {
  return WriteCodePage(true, in, inLen, out, outCap);
}

}  // namespace plat
