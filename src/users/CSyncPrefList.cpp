// The preference list's Serialize.
#include "users/CSyncPrefList.h"

#include "platform/memory.h"

namespace {
// The context goes unused: Serialize passes null, as this list keeps no records for reuse.
CBaseObject* NewPreference(void*) { return plat::New<CUserSyncPreference>(); }
}  // namespace

int CSyncPrefList::Serialize(CObjArchive& ar) {
  return SerializeList(ar, NewPreference, nullptr, kMinRecordBytes);
}
