// The path operations: the desktop data directory and the two further paths kept as text values
// below the Core key.
#include <cstring>

#include "api/CInstallCore.h"
#include "api/SizeRules.h"
#include "porter.h"
#include "settings/CorePaths.h"
#include "settings/SuiteReg.h"

namespace {
constexpr unsigned kTandemPathResource = 30077;
constexpr unsigned kTutorialPathResource = 30078;
}  // namespace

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
  char path[kCorePathCapacity];
  // A path that does not fit the read (261 bytes or more) counts as not set.
  ReadCorePath(valueName.Text(), path);
  int32_t length = static_cast<int32_t>(std::strlen(path));
  if (length == 0) return kStatusPathNotSet;
  return CopyRuleA(path, length, buffer, size);
}

int32_t CInstallCore::TrnSetPath(uint32_t kind, const char* path) {
  if (!path) return kStatusNoPath;
  unsigned k = kind & 0xFFFF;
  if (k > 3) return kStatusBadPathKind;
  CStr valueName;
  PathValueName(k, &valueName);
  // Kind 0 names no value, nor does a kind whose name a companion library lacks: there is
  // nothing to write.
  if (valueName.IsEmpty()) return 0;
  int r = SuiteRegWriteString(kCoreKey, valueName.Text(), path);
  // A value of another type at the name is no path anyone can use, and the writer leaves it
  // alone; this call exists to set the path, so the value is replaced.
  if (r == kRegWrongType) {
    SuiteRegDelete(kCoreKey, valueName.Text());
    r = SuiteRegWriteString(kCoreKey, valueName.Text(), path);
  }
  return r == kRegOk ? 0 : kStatusSettingsWriteFailed;
}
