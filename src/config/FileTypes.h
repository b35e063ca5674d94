// The file types of an install filter: its pattern items that name a kind of file rather than
// every file. The file-type exports and the client's listing of all types walk it this one way.
#pragma once

#include <cstring>

#include "platform/codepage.h"

namespace filetypes {

// The first "|" at or after p that is a whole character (in code page 932 a trail byte can be
// a bar); null at the end of the text.
inline const char* NextBar(const char* p) {
  for (; *p; p = plat::NextChar(p)) {
    if (*p == '|') return p;
  }
  return nullptr;
}

// Whether "*.*" begins at a character start in [p, end).
inline bool NamesEveryFile(const char* p, const char* end) {
  for (; p < end; p = plat::NextChar(p)) {
    if (std::strncmp(p, "*.*", 3) == 0) return true;
  }
  return false;
}

}  // namespace filetypes

// Calls visit(item, length) for each file type of the filter in filter order, until visit
// answers false. The filter alternates description and pattern, each followed by "|"; a pattern
// with no "|" after it ends the walk. Each character is read once, so listing every type costs
// what finding the last one costs.
template <class Visit>
void ForEachFileType(const char* filter, Visit visit) {
  for (const char* p = filter;;) {
    const char* bar = filetypes::NextBar(p);
    if (!bar) return;
    const char* item = bar + 1;
    const char* next = filetypes::NextBar(item);
    if (!next) return;
    p = next + 1;
    if (next == item || filetypes::NamesEveryFile(item, next)) continue;
    if (!visit(item, static_cast<int>(next - item))) return;
  }
}
