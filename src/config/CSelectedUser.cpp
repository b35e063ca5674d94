// The selected-user record and the name of its pending-install mask value.
#include "config/CSelectedUser.h"

#include "platform/memory.h"

// Builds a user record completely or not at all, and derives its mask value name from the ID.
CSelectedUser::CSelectedUser() : userId(0), userName(""), directoryName("") {}

CSelectedUser::~CSelectedUser() = default;

CSelectedUser* CSelectedUser::Create(const char* name, int32_t id, const char* directoryName) {
  CSelectedUser* user = plat::New<CSelectedUser>();
  if (!user) return nullptr;
  user->userId = id;
  // A failed name skips the directory; either failure discards the partly filled record.
  if (user->userName.Assign(name) != kStrOk ||
      user->directoryName.Assign(directoryName) != kStrOk) {
    plat::Delete(user);
    return nullptr;
  }
  return user;
}

int CSelectedUser::GetMaskValueName(CStr& out) const {
  // Names and directories play no part, so records with equal IDs share one value.
  return out.Format("Install%d", static_cast<int>(userId));
}
