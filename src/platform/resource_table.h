// The shape of a compiled-in string table: the library's own texts on Linux, and what a
// companion language library exports there as PorterStringTable.
#pragma once

namespace plat {
struct ResourceString {
  unsigned id;
  const char* utf8;  // null ends the table
};
}  // namespace plat

#if defined(_WIN32)
#define PORTER_STRING_TABLE_LINKAGE
#else
#define PORTER_STRING_TABLE_LINKAGE __attribute__((visibility("hidden")))
#endif
