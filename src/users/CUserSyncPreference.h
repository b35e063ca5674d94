// One synchronisation preference of a user: two values that users.dat carries unchanged.
#pragma once

#include <cstdint>

#include "foundation/CBaseObject.h"

class CUserSyncPreference : public CBaseObject {
 public:
  CUserSyncPreference() = default;
  ~CUserSyncPreference() override;
  // Always 0: a record's failures show in its archive, not here.
  int Serialize(CObjArchive& ar) override;

  uint32_t valueA = 0;
  uint32_t valueB = 0;
};
