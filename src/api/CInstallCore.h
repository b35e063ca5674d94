// The single object behind the exports: it holds the library's state between calls and offers
// one operation per export, with the export's arguments and result.
#pragma once

#include <cstdint>

#include "foundation/CStr.h"

class CInstallCore {
 public:
  CInstallCore();
  virtual ~CInstallCore();
  CInstallCore(const CInstallCore&) = delete;
  CInstallCore& operator=(const CInstallCore&) = delete;

  // Paths kept below the Core key.
  int32_t TrnGetPath(uint32_t kind, char* buffer, int16_t* size);
  int32_t TrnSetPath(uint32_t kind, const char* path);

  int32_t RefreshStatus() const { return refreshStatus; }

 private:
  // The value name below Core for a path kind of 0 to 3 (empty for kind 0).
  void PathValueName(unsigned kind, CStr* name);

  int32_t refreshStatus = 0;
  CStr dataPath;
  CStr sourcePath;
  CStr fileName;
};
