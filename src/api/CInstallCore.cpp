// The core object: construction and the path operations.
#include "api/CInstallCore.h"

#include <cstring>

#include "porter.h"
#include "settings/SuiteReg.h"

namespace {
const char kCoreKey[] = "Core";
const char kDataPathValue[] = "Path";
constexpr unsigned kTandemPathResource = 30077;
constexpr unsigned kTutorialPathResource = 30078;
// Paths are read through a buffer of the system's path limit plus the terminator.
constexpr uint32_t kPathCapacity = 261;
}  // namespace

CInstallCore::CInstallCore() {}

CInstallCore::~CInstallCore() {}

void CInstallCore::PathValueName(unsigned kind, CStr* name) {
  switch (kind) {
    case 1:
      *name = kDataPathValue;
      break;
    case 2:
      name->LoadResourceText(kTandemPathResource);
      break;
    case 3:
      name->LoadResourceText(kTutorialPathResource);
      break;
    default:
      name->Clear();
      break;
  }
}

int32_t CInstallCore::TrnGetPath(uint32_t kind, char* buffer, int16_t* size) {
  unsigned k = kind & 0xFFFF;
  if (k > 3) return kStatusBadPathKind;
  if (!size) return kStatusNoOutput;
  CStr valueName;
  PathValueName(k, &valueName);
  char path[kPathCapacity];
  uint32_t capacity = kPathCapacity;
  // A path that does not fit the read (261 bytes or more), or any other failure, counts as
  // not set: the buffer holds nothing valid then.
  if (SuiteRegReadString(kCoreKey, valueName.Text(), path, &capacity, "") != kRegOk) {
    path[0] = '\0';
  }
  int32_t length = static_cast<int32_t>(std::strlen(path));
  if (length == 0) return kStatusPathNotSet;
  if (length + 1 > *size) {
    *size = static_cast<int16_t>(length + 1);
    return kStatusBufferTooSmall;
  }
  if (!buffer) return kStatusNoOutput;
  std::memcpy(buffer, path, static_cast<size_t>(length) + 1);
  *size = static_cast<int16_t>(length);
  return length;
}

int32_t CInstallCore::TrnSetPath(uint32_t kind, const char* path) {
  if (!path) return kStatusNoPath;
  unsigned k = kind & 0xFFFF;
  if (k > 3) return kStatusBadPathKind;
  CStr valueName;
  PathValueName(k, &valueName);
  // The store's answer is not examined: a refused write (kind 0 has no value name, or a value
  // of another type is in the way) still answers success, as callers expect.
  SuiteRegWriteString(kCoreKey, valueName.Text(), path);
  return 0;
}
