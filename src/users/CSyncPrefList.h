// A user's list of synchronisation preferences, as users.dat holds it.
#pragma once

#include "foundation/CPtrArray.h"
#include "users/CUserSyncPreference.h"

class CSyncPrefList : public CPtrArray {
 public:
  // A count, then the preferences; loading makes new CUserSyncPreference records. 0, or
  // kArchiveNoMemory when a record cannot be made.
  virtual int Serialize(CObjArchive& ar);

  CUserSyncPreference* PreferenceAt(int index) {
    return static_cast<CUserSyncPreference*>(GetAt(index));
  }

  // The least a stored preference takes: a class reference and two dwords.
  static constexpr uint32_t kMinRecordBytes = 2 + 4 + 4;
};
