// Reading a path kept below the Core key.
#include "settings/CorePaths.h"

#include "settings/SuiteReg.h"

void ReadCorePath(const char* valueName, char (&path)[kCorePathCapacity]) {
  uint32_t size = kCorePathCapacity;
  if (SuiteRegReadString(kCoreKey, valueName, path, &size, "") != kRegOk) path[0] = '\0';
}
