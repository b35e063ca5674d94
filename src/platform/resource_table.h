// The shape of a compiled-in string table: the library's own texts on Linux, and what a
// companion language library exports there as PorterStringTable.
#pragma once

namespace plat {
struct ResourceString {
  unsigned id;
  const char* utf8;  // null ends the table
};
}  // namespace plat

// The library keeps its own table to itself; a companion library defines this to export it.
#if !defined(PORTER_STRING_TABLE_LINKAGE)
#if defined(_WIN32)
#define PORTER_STRING_TABLE_LINKAGE
#else
#define PORTER_STRING_TABLE_LINKAGE __attribute__((visibility("hidden")))
#endif
#endif
