// The users of users.dat, in the file's order.
#pragma once

#include "foundation/CPtrArray.h"
#include "users/CUser.h"

class CUserList : public CPtrArray {
 public:
  // A count, then the users; loading makes new CUser records. 0, or kArchiveNoMemory when a
  // record cannot be made.
  virtual int Serialize(CObjArchive& ar);

  CUser* UserAt(int index) { return static_cast<CUser*>(GetAt(index)); }

  // The least a stored user takes: a class reference, the ID, two empty strings, the aux word
  // and length, and two empty preference lists.
  static constexpr uint32_t kMinRecordBytes = 2 + 4 + 1 + 1 + 2 + 4 + 2 + 2;
};
