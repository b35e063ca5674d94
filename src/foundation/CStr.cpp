// CStr: growth of the movable block, the multibyte stepping behind every search, comparison and
// cut, printf-style formatting and loading string resources.
#include "foundation/CStr.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/codepage.h"

namespace {

// Shared by every string that owns no block; never written.
char emptyText[1] = {'\0'};

constexpr int kMinBlock = 256;
constexpr int kAssignSlack = 256;
constexpr int kGrowSlack = 64;
constexpr int kMaxRequest = INT_MAX - kAssignSlack - kGrowSlack;
constexpr int kResourceStep = 256;

int Clamp(long long n) { return n > kMaxRequest ? INT_MAX : static_cast<int>(n); }

int CharSize(const char* p) { return plat::CharSize(p); }

// A character's value: its byte, or lead * 256 + trail; 0 at the terminator.
unsigned CharValue(const char* p, int* size) {
  *size = CharSize(p);
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return *size == 2 ? (static_cast<unsigned>(u[0]) << 8) | u[1] : u[0];
}

bool IsWhite(const char* p) {
  return CharSize(p) == 1 && *p != '\0' && std::strchr(" \t\n\v\f\r", *p) != nullptr;
}

bool IsSingle(const char* p, char ch) { return ch != '\0' && CharSize(p) == 1 && *p == ch; }

// Whether the character at p occurs in set, comparing whole characters.
bool InSet(const char* p, const char* set) {
  if (!set) return false;
  int n = CharSize(p);
  if (n == 0) return false;
  for (const char* s = set; *s; s = plat::NextChar(s)) {
    if (CharSize(s) == n && std::memcmp(s, p, static_cast<size_t>(n)) == 0) return true;
  }
  return false;
}

template <class Pred>
int LeadingRun(const char* text, Pred pred) {
  const char* p = text;
  while (*p && pred(p)) p = plat::NextChar(p);
  return static_cast<int>(p - text);
}

// Offset where the trailing run of characters matching pred begins.
template <class Pred>
int TrailingRunStart(const char* text, Pred pred) {
  int cut = 0;
  for (const char* p = text; *p; p = plat::NextChar(p)) {
    if (!pred(p)) cut = static_cast<int>(plat::NextChar(p) - text);
  }
  return cut;
}

int CompareTexts(const char* a, const char* b, bool foldCase) {
  if (!b) b = "";
  for (;;) {
    int na, nb;
    unsigned ca = CharValue(a, &na);
    unsigned cb = CharValue(b, &nb);
    if (foldCase) {
      ca = plat::CharToUpper(ca);
      cb = plat::CharToUpper(cb);
    }
    if (ca != cb) return ca < cb ? -1 : 1;
    if (na == 0) return 0;
    a += na;
    b += nb;
  }
}

// Rewrites each character through map, keeping characters whose mapping changes their size.
char* MapCase(char* text, unsigned (*map)(unsigned)) {
  for (char* p = text; *p;) {
    int n;
    unsigned v = CharValue(p, &n);
    unsigned m = map(v);
    if (m != v) {
      if (n == 1 && m < 0x100) {
        p[0] = static_cast<char>(m);
      } else if (n == 2 && m >= 0x100 && m <= 0xFFFF) {
        p[0] = static_cast<char>(m >> 8);
        p[1] = static_cast<char>(m & 0xFF);
      }
    }
    p += n;
  }
  return text;
}

int BoundedFormat(char* out, size_t cap, const char* format, va_list args) {
#if defined(__MINGW32__)
  // msvcrt's own formatter answers -1 for a full buffer; mingw's answers the length needed.
  return __mingw_vsnprintf(out, cap, format, args);
#else
  return std::vsnprintf(out, cap, format, args);
#endif
}

// The first reservation of FormatArgs: a generous guess from the format and the arguments,
// walked as the formatter will walk them. Sets *aliased when a text argument lies inside
// [begin, end), which the formatter must not read while writing there.
long long EstimateFormat(const char* format, va_list args, const char* begin, const char* end,
                         bool* aliased) {
  long long total = 0;
  for (const char* p = format; *p; p = plat::NextChar(p)) {
    if (*p != '%' || *(p = plat::NextChar(p)) == '%') {
      total += CharSize(p);
      continue;
    }
    long long item = 0;
    for (; *p; ++p) {
      if (*p == '#') {
        total += 2;
      } else if (*p != '-' && *p != '+' && *p != '0' && *p != ' ') {
        break;
      }
    }
    long long width = 0;
    if (*p == '*') {
      long long w = va_arg(args, int);
      width = w < 0 ? -w : w;
      ++p;
    } else {
      for (; *p >= '0' && *p <= '9'; ++p) width = width < INT_MAX ? width * 10 + (*p - '0') : width;
    }
    long long precision = -1;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        int v = va_arg(args, int);
        precision = v < 0 ? -1 : v;
        ++p;
      } else {
        precision = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
          precision = precision < INT_MAX ? precision * 10 + (*p - '0') : precision;
        }
      }
    }
    // Size modifiers. Besides h, l, F, L and N, the ones C99 and the Windows runtime add are
    // taken, so that the arguments after a 64-bit or pointer-sized integer are still read
    // where they lie.
    int shorts = 0, longs = 0;
    bool wide64 = false, pointerSized = false, longDouble = false;
    for (;; ++p) {
      if (*p == 'h') {
        ++shorts;
      } else if (*p == 'l') {
        ++longs;
      } else if (*p == 'L') {
        longDouble = true;
      } else if (*p == 'q' || *p == 'j') {
        wide64 = true;
      } else if (*p == 'z' || *p == 't') {
        pointerSized = true;
      } else if (*p == 'I') {
        if (p[1] == '6' && p[2] == '4') {
          wide64 = true;
          p += 2;
        } else if (p[1] == '3' && p[2] == '2') {
          p += 2;
        } else {
          pointerSized = true;
        }
      } else if (*p != 'F' && *p != 'N') {
        break;
      }
    }
    if (longs >= 2) wide64 = true;
    const long long asked = width + (precision > 0 ? precision : 0);
    switch (*p) {
      case 'c':
      case 'C':
        (void)va_arg(args, int);
        item = 2;
        break;
      case 's':
      case 'S':
        if (longs > 0) {
          const wchar_t* w = va_arg(args, const wchar_t*);
          item = w ? static_cast<long long>(std::wcslen(w)) : 6;
        } else {
          const char* s = va_arg(args, const char*);
          if (s && s >= begin && s < end) *aliased = true;
          item = s ? static_cast<long long>(std::strlen(s)) : 6;
        }
        if (item < 1) item = 1;
        break;
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        if (wide64) {
          (void)va_arg(args, long long);
        } else if (pointerSized) {
          (void)va_arg(args, size_t);
        } else if (longs == 1) {
          (void)va_arg(args, long);
        } else {
          (void)va_arg(args, int);
        }
        item = asked > 32 ? asked : 32;
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (longDouble) {
          (void)va_arg(args, long double);
        } else {
          (void)va_arg(args, double);
        }
        item = asked > 128 ? asked : 128;
        break;
      case 'p':
        (void)va_arg(args, void*);
        item = asked > 32 ? asked : 32;
        break;
      case 'n':
        (void)va_arg(args, void*);
        break;
      default:
        break;
    }
    if (*p == 'c' || *p == 'C' || *p == 's' || *p == 'S') {
      if (item < width) item = width;
      if (precision >= 0 && precision < item) item = precision;
    }
    total += item;
    if (total > kMaxRequest) return kMaxRequest;
    if (!*p) break;
  }
  return total;
}

}  // namespace

CStr::CStr() : capacity(0), text(emptyText), block(nullptr), textModule(nullptr) {
  Reserve(kMinBlock);
}

CStr::CStr(const char* source) : capacity(0), text(emptyText), block(nullptr), textModule(nullptr) {
  Assign(source);
}

CStr::CStr(const CStr& other) : capacity(0), text(emptyText), block(nullptr), textModule(nullptr) {
  Assign(other);
}

CStr::CStr(int bytes) : capacity(0), text(emptyText), block(nullptr), textModule(nullptr) {
  Allocate(bytes);
}

CStr::~CStr() { Release(true); }

int CStr::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int status = FormatArgs(format, args);
  va_end(args);
  return status;
}

// ---- the block ------------------------------------------------------------------------------

bool CStr::InBlock(const char* p) const {
  auto at = reinterpret_cast<uintptr_t>(p);
  auto start = reinterpret_cast<uintptr_t>(text);
  return capacity > 0 && at >= start && at < start + static_cast<uintptr_t>(capacity);
}

// Back to owning nothing, without touching the block (it is gone or freed by the caller).
void CStr::Forget() {
  block = nullptr;
  text = emptyText;
  capacity = 0;
}

// After a failed reallocation: the old block is still ours.
void CStr::Relock() {
  char* p = plat::BlockLock(block);
  if (p) {
    text = p;
  } else {
    plat::BlockFree(block);
    Forget();
  }
}

int CStr::Reallocate(int bytes, bool zeroFill) {
  if (!block || bytes <= 0) return kStrNoMemory;
  plat::BlockUnlock(block);
  plat::MemBlock resized = plat::BlockRealloc(block, static_cast<uint32_t>(bytes), zeroFill);
  if (!resized) {
    Relock();
    return kStrNoMemory;
  }
  char* p = plat::BlockLock(resized);
  if (!p) {
    plat::BlockFree(resized);
    Forget();
    return kStrLockFailed;
  }
  block = resized;
  text = p;
  capacity = bytes;
  return kStrOk;
}

int CStr::Reserve(int bytes) {
  if (capacity >= bytes) return kStrOk;
  if (!block) return Allocate(bytes);
  if (bytes > INT_MAX - kGrowSlack) return kStrNoMemory;
  return Reallocate(bytes + kGrowSlack, true);
}

int CStr::Allocate(int bytes) {
  if (block) return kStrOk;
  int size = bytes > kMinBlock ? bytes : kMinBlock;
  plat::MemBlock fresh = plat::BlockAlloc(static_cast<uint32_t>(size));
  if (!fresh) return kStrNoMemory;
  char* p = plat::BlockLock(fresh);
  if (!p) {
    plat::BlockFree(fresh);
    return kStrLockFailed;
  }
  block = fresh;
  text = p;
  capacity = size;
  return kStrOk;
}

void CStr::Release(bool freeBlock) {
  if (!block) return;
  if (freeBlock) {
    plat::BlockUnlock(block);
    plat::BlockFree(block);
    Forget();
  } else {
    std::memset(text, 0, static_cast<size_t>(capacity));
  }
}

int CStr::Resize(int bytes) {
  if (!block || bytes <= 0) return kStrNoMemory;
  int status = Reallocate(bytes, false);
  if (status != kStrOk) return status;
  text[bytes - 1] = '\0';
  return bytes;
}

// ---- assigning and appending ------------------------------------------------------------------

int CStr::AssignBytes(const char* bytes, int count) {
  if (count <= 0) {
    if (block) text[0] = '\0';
    return kStrOk;
  }
  if (count > kMaxRequest) return kStrNoMemory;
  // A source inside the block survives the move of a reallocation at the same offset.
  const bool own = InBlock(bytes);
  const ptrdiff_t offset = own ? bytes - text : 0;
  if (capacity < count + 1) {
    int status = Reserve(count + kAssignSlack);
    if (status != kStrOk) return status;
    if (own) bytes = text + offset;
  }
  std::memmove(text, bytes, static_cast<size_t>(count));
  text[count] = '\0';
  return kStrOk;
}

int CStr::Assign(const char* source) {
  if (!source || !*source) return AssignBytes(source, 0);
  size_t n = std::strlen(source);
  return n > static_cast<size_t>(kMaxRequest) ? kStrNoMemory
                                              : AssignBytes(source, static_cast<int>(n));
}

int CStr::Assign(const CStr& other) { return AssignBytes(other.Text(), other.GetLength()); }

int CStr::AssignCopy(const CStr& other) { return Assign(other); }

int CStr::Append(const char* source) {
  if (!source || !*source) return kStrOk;
  const int length = Length();
  const size_t added = std::strlen(source);
  if (added > static_cast<size_t>(kMaxRequest - length)) return kStrNoMemory;
  const int m = static_cast<int>(added);
  const bool own = InBlock(source);
  const ptrdiff_t offset = own ? source - text : 0;
  int status = Reserve(length + m + 2);
  if (status != kStrOk) return status;
  if (own) source = text + offset;
  std::memmove(text + length, source, added);
  text[length + m] = '\0';
  return kStrOk;
}

int CStr::Concat(const char* left, const char* right) {
  if (!left) left = "";
  if (!right) right = "";
  // A side taken from this string's own block is copied out first, as the block may move and
  // is written from its start.
  if (InBlock(left) || InBlock(right)) {
    CStr leftCopy(static_cast<const char*>(nullptr));
    CStr rightCopy(static_cast<const char*>(nullptr));
    if (leftCopy.Assign(left) != kStrOk || rightCopy.Assign(right) != kStrOk) return kStrNoMemory;
    return Concat(leftCopy.Text(), rightCopy.Text());
  }
  const size_t a = std::strlen(left);
  const size_t b = std::strlen(right);
  if (a + b == 0) return kStrOk;
  if (a > static_cast<size_t>(kMaxRequest) || b > static_cast<size_t>(kMaxRequest) - a) {
    return kStrNoMemory;
  }
  int status = Reserve(static_cast<int>(a + b) + 2);
  if (status != kStrOk) return status;
  std::memcpy(text, left, a);
  std::memcpy(text + a, right, b);
  text[a + b] = '\0';
  return kStrOk;
}

// ---- formatting -------------------------------------------------------------------------------

int CStr::FormatArgs(const char* format, va_list args) {
  if (!format) return kStrOk;
  bool aliased = false;
  va_list walk;
  va_copy(walk, args);
  long long estimate = EstimateFormat(format, walk, text, text + capacity, &aliased);
  va_end(walk);
  if (aliased) return FormatAliased(format, args, estimate);

  // The guess is the first reservation; the formatter's own count then decides. Nothing is
  // written before the block is large enough, so a failed growth keeps the previous text.
  int status = Reserve(Clamp(estimate + 1));
  if (status != kStrOk) return status;
  va_list measure;
  va_copy(measure, args);
  int needed = BoundedFormat(nullptr, 0, format, measure);
  va_end(measure);
  if (needed < 0 || needed > kMaxRequest) return kStrNoMemory;
  if (needed + 1 > capacity) {
    status = Reserve(needed + 1);
    if (status != kStrOk) return status;
  }
  va_list out;
  va_copy(out, args);
  BoundedFormat(text, static_cast<size_t>(capacity), format, out);
  va_end(out);
  CommitBuffer(-1);
  return kStrOk;
}

// Formatting with a text argument that lies in this string's block: the result is made aside
// before the block is touched.
int CStr::FormatAliased(const char* format, va_list args, long long estimate) {
  va_list measure;
  va_copy(measure, args);
  int needed = BoundedFormat(nullptr, 0, format, measure);
  va_end(measure);
  if (needed < 0 || needed > kMaxRequest) return kStrNoMemory;
  char* scratch = static_cast<char*>(plat::HeapGet(static_cast<size_t>(needed) + 1));
  if (!scratch) return kStrNoMemory;
  va_list out;
  va_copy(out, args);
  BoundedFormat(scratch, static_cast<size_t>(needed) + 1, format, out);
  va_end(out);
  int status = Reserve(Clamp(estimate + 1));
  if (status == kStrOk && needed + 1 > capacity) status = Reserve(needed + 1);
  if (status == kStrOk) {
    std::memcpy(text, scratch, static_cast<size_t>(needed) + 1);
    CommitBuffer(-1);
  }
  plat::HeapPut(scratch);
  return status;
}

// ---- length and characters --------------------------------------------------------------------

int CStr::Length() const { return static_cast<int>(std::strlen(text)); }

int CStr::GetLength() const { return Length(); }

int CStr::ByteLength() const { return Length(); }

char CStr::CharAt(int index) const {
  if (index < 0) return '\0';
  const char* p = text;
  for (int i = 0; i < index && *p; ++i) p = plat::NextChar(p);
  return *p;
}

char CStr::operator[](int index) const { return CharAt(index); }

int CStr::SetCharAt(int index, char ch) {
  if (index < 0) return 0;
  const char* p = text;
  for (int i = 0; i < index && *p; ++i) p = plat::NextChar(p);
  if (*p) text[p - text] = ch;
  return 0;
}

CStr CStr::Mid(int start, int count) const {
  const int length = Length();
  if (start < 0) start = 0;
  if (start > length) start = length;
  const int available = length - start;
  const int wanted = count < 0 || count > available ? available : count;
  CStr result(static_cast<const char*>(nullptr));
  result.AssignBytes(text + start, plat::WholeCharBytes(text + start, wanted));
  return result;
}

CStr CStr::Left(int count) const { return Mid(0, count < 0 ? 0 : count); }

CStr CStr::Right(int count) const {
  CStr result(static_cast<const char*>(nullptr));
  const int length = Length();
  if (count <= 0 || length == 0) return result;
  const int n = count < length ? count : length;
  result.AssignBytes(text + length - n, n);
  return result;
}

plat::Module CStr::TextModule() const { return textModule; }

void CStr::SetTextModule(plat::Module module) { textModule = module; }

// ---- direct writing ---------------------------------------------------------------------------

char* CStr::WritableBuffer(int minBytes) {
  if (minBytes > 0) Reserve(minBytes);
  return text;
}

void CStr::CommitBuffer(int newLength) {
  if (!block) return;
  // A caller that filled the whole block without a terminator loses its last byte rather than
  // have the length read past the block.
  const void* end = std::memchr(text, '\0', static_cast<size_t>(capacity));
  if (!end) text[capacity - 1] = '\0';
  const int length = end ? static_cast<int>(static_cast<const char*>(end) - text) : capacity - 1;
  if (capacity > length + kGrowSlack) Resize(length + kGrowSlack);
  if (newLength >= 0 && newLength < length) {
    char* p = text;
    for (int i = 0; i < newLength && *p; ++i) p += CharSize(p);
    *p = '\0';
  }
}

char* CStr::SetLength(int length) {
  if (IsEmpty()) {
    Reserve(length);
    if (block) text[0] = '\0';
  } else if (length < 0) {
    // -1 (and any other negative length) only gives back slack.
    int keep = Length() + kGrowSlack;
    if (capacity > keep) Resize(keep);
  } else if (length >= capacity) {
    // A terminator at byte `length` would lie outside the block.
    Reserve(length);
  } else {
    if (capacity > length + kGrowSlack) Resize(length + kGrowSlack);
    text[length] = '\0';
  }
  return text;
}

void CStr::DoNothing() {}

// ---- operators --------------------------------------------------------------------------------

CStr& CStr::operator=(char ch) {
  const char one[2] = {ch, '\0'};
  Assign(one);
  return *this;
}

CStr& CStr::operator=(const CStr& other) {
  if (other.text != text) Assign(other);
  return *this;
}

CStr& CStr::operator=(const char* source) {
  if (!source || !*source) {
    Release(false);
  } else if (source != text) {
    Assign(source);
  }
  return *this;
}

CStr& CStr::operator+=(char ch) {
  const char one[2] = {ch, '\0'};
  Append(one);
  return *this;
}

CStr& CStr::operator+=(const char* source) {
  if (source && *source) Append(source);
  return *this;
}

CStr& CStr::operator+=(const CStr& other) {
  Append(other.Text());
  return *this;
}

// ---- comparing, case, order -------------------------------------------------------------------

int CStr::Compare(const CStr& other) const { return CompareTexts(text, other.Text(), false); }

int CStr::Compare(const char* other) const { return CompareTexts(text, other, false); }

int CStr::CompareNoCase(const char* other) const { return CompareTexts(text, other, true); }

CStr CStr::SpanOf(const char* set) const {
  return Left(LeadingRun(text, [set](const char* p) { return InSet(p, set); }));
}

CStr CStr::SpanNotOf(const char* set) const {
  return Left(LeadingRun(text, [set](const char* p) { return !InSet(p, set); }));
}

char* CStr::ToUpper() { return MapCase(text, plat::CharToUpper); }

char* CStr::ToLower() { return MapCase(text, plat::CharToLower); }

char* CStr::Reverse() {
  // Each double-byte character is swapped first, so that reversing all bytes puts its two
  // bytes back in order.
  const int length = Length();
  for (char* p = text; *p;) {
    int n = CharSize(p);
    if (n == 2) {
      char lead = p[0];
      p[0] = p[1];
      p[1] = lead;
    }
    p += n;
  }
  for (int i = 0, j = length - 1; i < j; ++i, --j) {
    char c = text[i];
    text[i] = text[j];
    text[j] = c;
  }
  return text;
}

// ---- trimming ---------------------------------------------------------------------------------

void CStr::TrimRight() {
  int cut = TrailingRunStart(text, IsWhite);
  if (text[cut]) text[cut] = '\0';
}

void CStr::TrimRight(char ch) {
  int cut = TrailingRunStart(text, [ch](const char* p) { return IsSingle(p, ch); });
  if (text[cut]) text[cut] = '\0';
}

void CStr::TrimRight(const char* set) {
  int cut = TrailingRunStart(text, [set](const char* p) { return InSet(p, set); });
  if (text[cut]) text[cut] = '\0';
}

namespace {
void RemoveLeading(char* text, int count) {
  if (count > 0) std::memmove(text, text + count, std::strlen(text + count) + 1);
}
}  // namespace

void CStr::TrimLeft(const char* set) {
  RemoveLeading(text, LeadingRun(text, [set](const char* p) { return InSet(p, set); }));
}

void CStr::TrimLeft(char ch) {
  RemoveLeading(text, LeadingRun(text, [ch](const char* p) { return IsSingle(p, ch); }));
}

void CStr::TrimLeft() { RemoveLeading(text, LeadingRun(text, IsWhite)); }

CStr CStr::SplitFirstWord() {
  CStr rest(static_cast<const char*>(nullptr));
  if (IsWhite(text)) return rest;
  const int word = LeadingRun(text, [](const char* p) { return !IsWhite(p); });
  const char* after = text + word;
  after += LeadingRun(after, IsWhite);
  // Without room for the rest, the text stays whole rather than lose it.
  if (rest.Assign(after) != kStrOk) return rest;
  if (text[word]) text[word] = '\0';
  return rest;
}

// ---- searching --------------------------------------------------------------------------------

int CStr::Find(const char* needle) const {
  if (!needle || !*needle || !*text) return -1;
  const size_t n = std::strlen(needle);
  for (const char* p = text; *p; p = plat::NextChar(p)) {
    if (std::strncmp(p, needle, n) == 0) return static_cast<int>(p - text);
  }
  return -1;
}

int CStr::Find(char ch) const {
  for (const char* p = text; *p; p = plat::NextChar(p)) {
    if (IsSingle(p, ch)) return static_cast<int>(p - text);
  }
  return -1;
}

int CStr::Find(const CStr& needle) const { return Find(needle.Text()); }

int CStr::FindChar(char ch) const { return Find(ch); }

int CStr::FindText(const CStr& needle) const { return Find(needle); }

int CStr::FindLast(char ch) const {
  int last = -1;
  for (const char* p = text; *p; p = plat::NextChar(p)) {
    if (IsSingle(p, ch)) last = static_cast<int>(p - text);
  }
  return last;
}

int CStr::FindAny(const char* set) const {
  for (const char* p = text; *p; p = plat::NextChar(p)) {
    if (InSet(p, set)) return static_cast<int>(p - text);
  }
  return -1;
}

// ---- resources --------------------------------------------------------------------------------

namespace {
bool CodePageHasLeadBytes() {
  for (unsigned b = 0x81; b <= 0xFE; ++b) {
    if (plat::IsLeadByte(static_cast<unsigned char>(b))) return true;
  }
  return false;
}

// Whether a load of n bytes into a buffer of `size` bytes holds the whole text. The loader
// fills at most size - 1 bytes, so one byte to spare proves it. But it never splits a
// double-byte character, so where the code page has lead bytes a text cut at a full buffer can
// end one byte short of it, and only two bytes to spare prove it there.
bool WholeResourceText(int size, int n) {
  int spare = size - n;
  return spare > 2 || (spare == 2 && !CodePageHasLeadBytes());
}
}  // namespace

bool CStr::LoadResourceText(unsigned id) {
  if (!textModule) textModule = plat::ResourceModule();
  if (!textModule) return false;
  char local[kResourceStep];
  int n = plat::ModuleLoadString(textModule, id, local, kResourceStep);
  if (WholeResourceText(kResourceStep, n)) {
    if (Assign(local) != kStrOk) {
      Assign("");
      return false;
    }
    return n > 0;
  }
  for (int size = 2 * kResourceStep;; size += kResourceStep) {
    if (Reserve(size) != kStrOk) {
      Assign("");
      return false;
    }
    n = plat::ModuleLoadString(textModule, id, text, size);
    if (WholeResourceText(size, n)) break;
  }
  CommitBuffer(-1);
  return n > 0;
}

bool CStr::IsEmpty() const { return text[0] == '\0'; }

void CStr::Clear() { Release(false); }

// ---- building new strings ---------------------------------------------------------------------

// Each answers a copy of the joined text, as every operation that makes a new string does.
CStr operator+(const CStr& left, const CStr& right) {
  CStr joined;
  joined.Concat(left.Text(), right.Text());
  return CStr(joined);
}

CStr operator+(const CStr& left, const char* right) {
  CStr joined;
  joined.Concat(left.Text(), right);
  return CStr(joined);
}

CStr operator+(const char* left, const CStr& right) {
  CStr joined;
  joined.Concat(left, right.Text());
  return CStr(joined);
}

CStr operator+(const CStr& left, char right) {
  const char one[2] = {right, '\0'};
  CStr joined;
  joined.Concat(left.Text(), one);
  return CStr(joined);
}
