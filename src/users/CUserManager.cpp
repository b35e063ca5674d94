// The user manager: users.dat in and out, the walk, the lookups, new IDs and directory names.
#include "users/CUserManager.h"

#include "foundation/CDiskFile.h"
#include "foundation/CObjArchive.h"
#include "foundation/PathText.h"
#include "platform/files.h"
#include "platform/tick.h"

const char CUserManager::kUsersFile[] = "users.dat";
const char CUserManager::kUsersTempFile[] = "users.dat.tmp";

namespace {
// Bytes a directory name may not hold: the name is cut before the first of them.
const char kIllegalInDirectory[] = "*+,./:;<=>?[]|\\^\"";

int DecimalDigits(int n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}
}  // namespace

CUserManager::CUserManager()
    : dataPath(""), cursor(-1), dataPathLost(false), loadIncomplete(false) {}

CUserManager::~CUserManager() { RemoveAllUsers(); }

int CUserManager::Serialize(CObjArchive& ar) { return users.Serialize(ar); }

bool CUserManager::PathTo(const char* name, CStr& out) const {
  if (out.Assign(dataPath) != 0 || AppendSeparator(out) != 0) return false;
  return out.Append(name) == 0;
}

int CUserManager::MakeDirectoryName(CStr& out, const CStr& userName) {
  CStr s = userName.SpanNotOf(kIllegalInDirectory);
  int space = s.FindAny(" ");
  s = s.Right(s.Length() - (space + 1));
  s = s.Left(6);
  if (space != -1) s = s + userName.Left(1).SpanNotOf(kIllegalInDirectory);
  s = s.SpanNotOf(" ");
  if (s.IsEmpty()) s = "0";

  // Each pass builds on the candidate of the pass before, and every clash starts the walk again
  // from the first user.
  int n = 0;
  bool clash = true;
  while (clash) {
    clash = false;
    CUser* user = nullptr;
    for (int status = GetFirstUser(&user); status == 0; status = GetNextUser(&user)) {
      if (user->directoryName.CompareNoCase(s.Text()) == 0) {
        int keep = 8 - DecimalDigits(n);
        CStr number("");
        number.Format("%d", n);
        s = s.Left(keep < 0 ? 0 : keep) + number;
        ++n;
        clash = true;
        break;
      }
    }
  }
  out = s;
  return 0;
}

uint32_t CUserManager::NewUserId() {
  // The C runtime's generator, seeded with the tick count, and its first number.
  uint32_t state = plat::TickCount() * 214013u + 2531011u;
  uint32_t id = (state >> 16) & 0x7FFF;
  CUser* holder = nullptr;
  while (id <= 255 || FindUserById(id, &holder) == 0) ++id;
  return id;
}

void CUserManager::RemoveAllUsers() { users.DeleteAll(); }

int CUserManager::AddUser(CUser* user) {
  if (!user) return kUserRefused;
  // A record the list holds already would be deleted twice.
  for (int i = 0; i < GetUserCount(); ++i) {
    if (users.UserAt(i) == user) return kUserRefused;
  }
  if (user->userId == 0) user->userId = NewUserId();
  if (user->directoryName.IsEmpty()) {
    if (dataPathLost) return kUserNoDirectory;
    CStr name("");
    MakeDirectoryName(name, user->userName);
    if (user->directoryName.Assign(name) != 0) return kUserRefused;
    CStr path("");
    if (!PathTo(name.Text(), path)) return kUserNoDirectory;
    uint32_t attributes = plat::FileGetAttributes(path.Text());
    if (attributes == plat::kAttrInvalid || !(attributes & plat::kAttrDirectory)) {
      if (!plat::DirCreate(path.Text())) return kUserNoDirectory;
    }
  }
  if (users.Add(user) < 0) return kUserRefused;
  return kUserOk;
}

int CUserManager::GetFirstUser(CUser** out) {
  CUser* scratch = nullptr;
  if (!out) out = &scratch;
  if (GetUserCount() == 0) {
    *out = nullptr;
    return kUserNoUsers;
  }
  cursor = 0;
  *out = users.UserAt(0);
  return kUserOk;
}

int CUserManager::GetNextUser(CUser** out) {
  CUser* scratch = nullptr;
  if (!out) out = &scratch;
  if (cursor < 0) return kUserNotFound;
  if (cursor < 0x7FFFFFFF) ++cursor;
  if (cursor < GetUserCount()) {
    *out = users.UserAt(cursor);
    return kUserOk;
  }
  *out = nullptr;
  return kUserNotFound;
}

int CUserManager::FindUserById(uint32_t id, CUser** out) {
  CUser* scratch = nullptr;
  if (!out) out = &scratch;
  int status = GetFirstUser(out);
  while (status == kUserOk && (!*out || (*out)->userId != id)) status = GetNextUser(out);
  return status;
}

int CUserManager::FindUserByName(const CStr& name, CUser** out) {
  CUser* scratch = nullptr;
  if (!out) out = &scratch;
  CUser* user = nullptr;
  for (int status = GetFirstUser(&user); status == kUserOk; status = GetNextUser(&user)) {
    if (user && user->userName.Compare(name) == 0) {
      *out = user;
      return kUserOk;
    }
  }
  *out = nullptr;
  return kUserNotFound;
}

int CUserManager::GetUserCount() const { return users.GetCount(); }

int CUserManager::LoadUsers(const CStr& dir) {
  RemoveAllUsers();
  // A reload of the directory already held keeps it as it is.
  if (&dir != &dataPath) {
    dataPath.Clear();
    if (dataPath.Assign(dir) != 0) {
      dataPath.Clear();
      dataPathLost = true;
      return kUserFileError;
    }
  }
  dataPathLost = false;
  loadIncomplete = true;
  CStr path("");
  if (!PathTo(kUsersFile, path)) return kUserFileError;
  CDiskFile file("");
  if (!file.Open(path, kDiskFileRead)) {
    // Only a file that is not there is no loss; one that is there but cannot be read is kept.
    loadIncomplete = plat::FileGetAttributes(path.Text()) != plat::kAttrInvalid;
    return kUserFileError;
  }
  CObjArchive ar(&file, false);
  Serialize(ar);
  loadIncomplete = ar.Incomplete();
  ar.Close();
  file.Close();
  return kUserOk;
}

int CUserManager::SaveUsers() {
  if (dataPathLost || loadIncomplete) return kUserFileError;
  CStr path("");
  CStr temp("");
  if (!PathTo(kUsersFile, path) || !PathTo(kUsersTempFile, temp)) return kUserFileError;
  // The new file is written beside the old one and takes its place in one step, so that a save
  // that fails half way leaves the old file whole.
  if (plat::FileGetAttributes(temp.Text()) != plat::kAttrInvalid) {
    plat::FileSetAttributes(temp.Text(), plat::kAttrNormal);
    plat::FileDelete(temp.Text());
  }
  CDiskFile file("");
  if (!file.Open(temp, kDiskFileCreate)) return kUserFileError;
  bool complete;
  {
    CObjArchive ar(&file, true);
    Serialize(ar);
    file.Flush();
    complete = !ar.Failed() && !file.WriteFailed();
    ar.Close();
  }
  file.Close();
  if (!complete || !plat::FileReplace(temp.Text(), path.Text())) {
    plat::FileDelete(temp.Text());
    return kUserFileError;
  }
  return kUserOk;
}
