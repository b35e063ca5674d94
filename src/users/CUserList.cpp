// The user list's Serialize.
#include "users/CUserList.h"

#include "platform/memory.h"

namespace {
CBaseObject* NewUser() { return plat::New<CUser>(); }
}  // namespace

int CUserList::Serialize(CObjArchive& ar) { return SerializeList(ar, NewUser, kMinRecordBytes); }
