// The registry's names in the store's form: code page to UTF-8 and back, the case fold, and
// paths split into names.
#include "platform/posix/store_names.h"

#include <locale.h>
#include <wctype.h>

#include <cstring>

#include "platform/codepage.h"

namespace plat::store {
namespace {

// The case fold of the registry: each character to lower case as the C.UTF-8 locale maps it,
// except for the few whose lower case is first of all another letter's, which the registry
// leaves alone: dotted capital I, the title-case digraphs, the capital theta symbol, capital
// sharp s, and the ohm, kelvin and angstrom signs. (Compared over every character of the
// Basic Multilingual Plane with Wine's registry, this is the whole difference.)
locale_t FoldLocale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

unsigned FoldChar(unsigned cp) {
  switch (cp) {
    case 0x0130:
    case 0x01C5:
    case 0x01C8:
    case 0x01CB:
    case 0x01F2:
    case 0x03F4:
    case 0x1E9E:
    case 0x2126:
    case 0x212A:
    case 0x212B:
      return cp;
    default:
      break;
  }
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 0x20 : cp;
  locale_t loc = FoldLocale();
  // Without a UTF-8 locale only ASCII letters fold.
  return loc ? static_cast<unsigned>(towlower_l(static_cast<wint_t>(cp), loc)) : cp;
}

void AppendUtf8(unsigned cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one character of the UTF-8 that the code page conversion wrote; a stray byte stands
// for itself.
size_t NextUtf8(const std::string& s, size_t i, unsigned* cp) {
  unsigned c = static_cast<unsigned char>(s[i]);
  size_t extra = c < 0xC0 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF8 ? 3 : 0;
  *cp = c;
  if (extra == 0 || i + extra >= s.size()) return i + 1;
  unsigned v = c & (0x3Fu >> extra);
  for (size_t k = 1; k <= extra; ++k) {
    unsigned b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return i + 1;
    v = (v << 6) | (b & 0x3F);
  }
  *cp = v;
  return i + extra + 1;
}

// The length of a text in UTF-16 units, what the registry counts.
uint32_t Units(const std::string& utf8) {
  uint32_t units = 0;
  for (size_t i = 0; i < utf8.size();) {
    unsigned cp;
    i = NextUtf8(utf8, i, &cp);
    units += cp >= 0x10000 ? 2 : 1;
  }
  return units;
}

bool MakeName(const char* text, size_t len, Name* name) {
  if (!ToUtf8(text, len, &name->utf8)) return false;
  FoldUtf8(name->utf8, name);
  return true;
}

}  // namespace

bool ToUtf8(const char* text, size_t len, std::string* out) {
  out->clear();
  if (len == 0) return true;
  if (IsAscii(text, len)) {
    out->assign(text, len);
    return true;
  }
  int need = SystemToUtf8(TextBoundary::Registry, text, static_cast<int>(len), nullptr, 0);
  if (need < 0) return false;
  out->resize(static_cast<size_t>(need) + 1);
  int got = SystemToUtf8(TextBoundary::Registry, text, static_cast<int>(len), &(*out)[0], need + 1);
  if (got < 0) return false;
  out->resize(static_cast<size_t>(got));
  return true;
}

bool FromUtf8(const std::string& utf8, std::string* out) {
  out->clear();
  if (utf8.empty()) return true;
  if (IsAscii(utf8.data(), utf8.size())) {
    *out = utf8;
    return true;
  }
  int need = SystemFromUtf8(utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (need < 0) return false;
  out->resize(static_cast<size_t>(need) + 1);
  int got = SystemFromUtf8(utf8.data(), static_cast<int>(utf8.size()), &(*out)[0], need + 1);
  if (got < 0) return false;
  out->resize(static_cast<size_t>(got));
  return true;
}

void FoldUtf8(const std::string& utf8, Name* name) {
  name->fold.clear();
  name->fold.reserve(utf8.size());
  name->units = 0;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      name->fold.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c));
      ++name->units;
      ++i;
      continue;
    }
    unsigned cp;
    i = NextUtf8(utf8, i, &cp);
    name->units += cp >= 0x10000 ? 2 : 1;
    AppendUtf8(FoldChar(cp), &name->fold);
  }
}

StoreResult ParsePath(const char* path, Path* out) {
  out->count = 0;
  out->steps.clear();
  out->steps.reserve(8);
  if (!path) return StoreResult::Ok;
  std::string utf8;
  if (!ToUtf8(path, std::strlen(path), &utf8)) return StoreResult::Failed;
  if (Units(utf8) > kMaxPathUnits) return StoreResult::MoreData;
  if (!utf8.empty() && utf8[0] == '\\') return StoreResult::Failed;
  size_t start = 0;
  while (start <= utf8.size()) {
    size_t end = utf8.find('\\', start);
    if (end == std::string::npos) end = utf8.size();
    if (end > start) {
      out->steps.emplace_back();
      Name& step = out->steps[static_cast<size_t>(out->count++)];
      step.utf8.assign(utf8, start, end - start);
      FoldUtf8(step.utf8, &step);
      if (step.units > kMaxKeyNameUnits) return StoreResult::Failed;
    }
    start = end + 1;
  }
  return StoreResult::Ok;
}

bool MakeValueName(const char* name, Name* out) {
  if (!name) name = "";
  if (!MakeName(name, std::strlen(name), out)) return false;
  return out->units <= kMaxValueNameUnits;
}

bool IsTextType(uint32_t type) { return type == 1 || type == 2 || type == 7; }

}  // namespace plat::store
