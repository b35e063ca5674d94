// The preference record of users.dat: its class tag and two dwords.
#include "users/CUserSyncPreference.h"

#include "foundation/CObjArchive.h"

CUserSyncPreference::~CUserSyncPreference() {}

int CUserSyncPreference::Serialize(CObjArchive& ar) {
  CBaseObject::Serialize(ar);
  if (ar.IsStoring()) {
    if (ar.WriteClassTag("CUserSyncPreference", false) < 0) return 0;
    ar << valueA << valueB;
  } else {
    CStr tag("");
    if (ar.ReadClassTag(tag) < 0) return 0;
    ar >> valueA >> valueB;
  }
  return 0;
}
