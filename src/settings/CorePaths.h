// The paths the suite keeps as text values of the Core key: the desktop data directory and the
// two further paths.
#pragma once

#include <cstdint>

constexpr char kCoreKey[] = "Core";
constexpr char kDataPathValue[] = "Path";
// Paths are read through a buffer of the system's path limit plus the terminator.
constexpr uint32_t kCorePathCapacity = 261;

// Reads one Core path into `path`; a path that is missing, not text or too long for the buffer
// reads as empty, since the buffer then holds nothing valid.
void ReadCorePath(const char* valueName, char (&path)[kCorePathCapacity]);
