// Separators in path text, stepped by whole characters.
#include "foundation/PathText.h"

#include <cstring>

#include "platform/files.h"

bool EndsWithSeparator(const char* text) {
  const char* last = nullptr;
  for (const char* p = text; *p; p = plat::NextChar(p)) last = p;
  return last && IsSeparatorAt(last);
}

int AppendSeparator(CStr& path) {
  if (path.IsEmpty() || EndsWithSeparator(path.Text())) return 0;
  const char separator[2] = {plat::kPathSeparator, '\0'};
  return path.Append(separator);
}

bool JoinName(const CStr& directory, const char* name, CStr& out) {
  return out.Assign(directory) == kStrOk && AppendSeparator(out) == kStrOk &&
         out.Append(name) == kStrOk;
}

bool IsDotEntry(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

bool HoldsPathBreak(const char* text) {
  for (const char* p = text; *p; p = plat::NextChar(p)) {
    if (IsPathBreakAt(p)) return true;
  }
  return false;
}

bool NamesNoEntry(const char* text) {
  for (const char* p = text; *p; p = plat::NextChar(p)) {
    if (plat::CharSize(p) != 1 || (*p != '.' && *p != ' ')) return false;
  }
  return true;
}

namespace {
// The bytes from `text` up to `end` hold a lead byte that makes no character with the byte
// after it; the byte after the span is looked at, since a lead byte's partner decides.
bool HoldsStrayLeadByte(const char* text, const char* end) {
  for (const char* p = text; p < end && *p; ++p) {
    if (plat::IsLeadByte(static_cast<unsigned char>(*p))) {
      if (static_cast<unsigned char>(p[1]) < 0x40) return true;
      ++p;
    }
  }
  return false;
}

// The text from `text` up to `end` is one name, stepped by whole characters.
bool IsNameSpan(const char* text, const char* end) {
  if (HoldsStrayLeadByte(text, end)) return false;
  bool entry = false;
  for (const char* p = text; p < end; p = plat::NextChar(p)) {
    if (IsPathBreakAt(p)) return false;
    if (plat::CharSize(p) != 1 || (*p != '.' && *p != ' ')) entry = true;
  }
  return entry;
}
}  // namespace

bool IsSingleName(const char* text) { return IsNameSpan(text, text + std::strlen(text)); }

bool IsDirectoryName(const char* text) {
  const char* last = nullptr;
  for (const char* p = text; *p; p = plat::NextChar(p)) last = p;
  return IsNameSpan(text, last && IsSeparatorAt(last) ? last : text + std::strlen(text));
}

bool IsNestedName(const char* text) {
  const char* start = text;
  for (const char* p = text;; p = plat::NextChar(p)) {
    if (*p == '\0' || IsSeparatorAt(p)) {
      // One separator may end the path ("Install\"); anywhere else an empty part would make
      // it rooted or is no name.
      bool trailing = *p == '\0' && p == start && start != text;
      if (!trailing && !IsNameSpan(start, p)) return false;
      if (*p == '\0') return true;
      start = p + 1;
    }
  }
}
