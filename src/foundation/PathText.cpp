// Separators in path text, stepped by whole characters.
#include "foundation/PathText.h"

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
