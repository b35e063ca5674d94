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

  // Empties the list, keeping its users aside for the next load to fill again instead of making
  // new records: a list read again then costs no allocation for the users it held before. When
  // memory for keeping them is lacking they are deleted, as RemoveAll does.
  void SetAsideForReuse();
  // Deletes the users set aside that no load took.
  void DropSetAside();

  CUserList() = default;
  ~CUserList() override;
  CUserList(const CUserList&) = delete;
  CUserList& operator=(const CUserList&) = delete;

  // The least a stored user takes: a class reference, the ID, two empty strings, the aux word
  // and length, and two empty preference lists.
  static constexpr uint32_t kMinRecordBytes = 2 + 4 + 1 + 1 + 2 + 4 + 2 + 2;

 private:
  // A set-aside user, made as new, or a new one.
  static CBaseObject* NextRecord(void* list);

  CUser** setAside = nullptr;
  uint32_t setAsideCount = 0;
  uint32_t setAsideTaken = 0;
};
