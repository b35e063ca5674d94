// The user that the desktop configuration computes install directories and masks for: ID, name
// and directory name, made whole at each selection and never changed afterwards.
#pragma once

#include <cstdint>

#include "foundation/CBaseObject.h"
#include "foundation/CStr.h"

class CSelectedUser : public CBaseObject {
 public:
  CSelectedUser();
  ~CSelectedUser() override;
  CSelectedUser(const CSelectedUser&) = delete;
  CSelectedUser& operator=(const CSelectedUser&) = delete;

  // A new record, or null when memory runs out. A null text counts as empty.
  static CSelectedUser* Create(const char* name, int32_t id, const char* directoryName);

  // The name of the user's pending-install mask value: Install and the ID in decimal
  // (Install3021, Install-7). Answers kStrOk or the string's status.
  virtual int GetMaskValueName(CStr& out) const;

  int32_t userId;
  CStr userName;
  CStr directoryName;  // the user's directory below the desktop data directory
};
