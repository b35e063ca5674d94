// The user list's Serialize, and the records it keeps for the next load.
#include "users/CUserList.h"

#include "platform/memory.h"

CUserList::~CUserList() { DropSetAside(); }

CBaseObject* CUserList::NextRecord(void* context) {
  auto* list = static_cast<CUserList*>(context);
  if (list->setAsideTaken < list->setAsideCount) {
    CUser* user = list->setAside[list->setAsideTaken];
    list->setAside[list->setAsideTaken++] = nullptr;
    // CUser::Serialize can return before it reads any field, so values of the earlier load must
    // not survive here.
    user->Reset();
    return user;
  }
  return plat::New<CUser>();
}

int CUserList::Serialize(CObjArchive& ar) {
  return SerializeList(ar, NextRecord, this, kMinRecordBytes);
}

void CUserList::SetAsideForReuse() {
  DropSetAside();
  const uint32_t slots = HighWater();
  auto* kept = slots ? static_cast<CUser**>(plat::HeapGet(slots * sizeof(CUser*))) : nullptr;
  if (kept) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < slots; ++i) {
      CUser* user = UserAt(static_cast<int>(i));
      if (!user) continue;
      // Detached before RemoveAll runs below, which would otherwise delete a user that kept now
      // holds.
      DetachAt(static_cast<int>(i));
      kept[n++] = user;
    }
    setAside = kept;
    setAsideCount = n;
  }
  RemoveAll();
}

void CUserList::DropSetAside() {
  // Users before setAsideTaken were handed to the load: with 5 set aside and 3 taken, only those
  // at 3 and 4 are deleted.
  for (uint32_t i = setAsideTaken; i < setAsideCount; ++i) plat::Delete(setAside[i]);
  plat::HeapPut(setAside);
  setAside = nullptr;
  setAsideCount = setAsideTaken = 0;
}
