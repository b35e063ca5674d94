// A desktop user as users.dat records it: ID, name, directory, two preference lists and a few
// values carried along unchanged.
#pragma once

#include <cstdint>

#include "foundation/CBaseObject.h"
#include "foundation/CStr.h"
#include "users/CSyncPrefList.h"

class CUser : public CBaseObject {
 public:
  static constexpr int kAuxDataSize = 32;

  CUser();
  ~CUser() override;
  CUser(const CUser&) = delete;
  CUser& operator=(const CUser&) = delete;
  // Always 0: a record's failures show in its archive, not here.
  int Serialize(CObjArchive& ar) override;
  // Back to the values of a new record, keeping the blocks its texts hold.
  void Reset();

  uint32_t userId;  // below 256: a profile
  CStr userName;
  CStr directoryName;  // relative to the data directory
  CSyncPrefList syncPreferences1;
  CSyncPrefList syncPreferences2;  // the one that comes first in the file
  uint8_t auxData[kAuxDataSize];
  uint16_t auxWord;
  // Bytes of auxData in use: 0 to 32, or a negative value read from a file, which means none
  // and is written back as it was.
  int32_t auxDataLength;
};
