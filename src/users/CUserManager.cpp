// The user manager: users.dat in and out, the walk, the lookups, new IDs and directory names.
#include "users/CUserManager.h"

#include <cstdio>
#include <cstring>

#include "foundation/CDiskFile.h"
#include "foundation/CObjArchive.h"
#include "foundation/PathText.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/tick.h"

const char CUserManager::kUsersFile[] = "users.dat";
const char CUserManager::kUsersTempFile[] = "users.dat.tmp";

namespace {
// Bytes a directory name may not hold: the name is cut before the first of them.
const char kIllegalInDirectory[] = "*+,./:;<=>?[]|\\^\"";

// Windows keeps these names for its devices, in any letter case, and makes no directory under
// them (Wine refuses the two console names as well); both builds refuse them alike, so that a
// user gets the same directory on either.
bool IsDeviceName(const char* name) {
  char up[8];
  size_t n = 0;
  for (; name[n] != '\0'; ++n) {
    if (n == sizeof up - 1) return false;
    char c = name[n];
    up[n] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  up[n] = '\0';
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    if (std::strcmp(up, device) == 0) return true;
  }
  return n == 4 && (std::strncmp(up, "COM", 3) == 0 || std::strncmp(up, "LPT", 3) == 0) &&
         up[3] >= '1' && up[3] <= '9';
}

// A save's temporary name that another file took meanwhile is passed by, a few times.
constexpr int kTempAttempts = 16;

// Six bytes after the first space, the initial, and a counter of at most ten digits.
constexpr size_t kCandidateSize = 6 + 1 + 10 + 1;

bool IsIllegalChar(const char* p) {
  return plat::CharSize(p) == 1 && std::strchr(kIllegalInDirectory, *p) != nullptr;
}

bool IsDirectory(const char* path) {
  uint32_t attributes = plat::FileGetAttributes(path);
  return attributes != plat::kAttrInvalid && (attributes & plat::kAttrDirectory) != 0;
}

// The system drops dots and spaces at the end of a name, so a directory name "Bob." that another
// program wrote to users.dat is the directory "Bob". A candidate never ends in either (a dot is
// an illegal character, and it is cut at its first space), and neither byte is ever a trail
// byte, so they go from the end of the stored name byte by byte.
bool NamesSameDirectory(const char* stored, const CStr& candidate) {
  char trimmed[4 * kCandidateSize];
  size_t n = std::strlen(stored);
  while (n > 0 && (stored[n - 1] == '.' || stored[n - 1] == ' ')) --n;
  // A name this long cannot be a candidate's, whatever its letter case.
  if (n >= sizeof trimmed) return false;
  std::memcpy(trimmed, stored, n);
  trimmed[n] = '\0';
  return candidate.CompareNoCase(trimmed) == 0;
}

// Lookups by name since the list changed before they go through a table of names.
constexpr uint32_t kLookupsBeforeIndex = 3;

// FNV-1a over the text's bytes.
uint32_t NameHash(const char* text) {
  uint32_t h = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    h = (h ^ *p) * 16777619u;
  }
  return h;
}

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
    : dataPath(""),
      cursor(-1),
      dataPathLost(false),
      loadIncomplete(false),
      fileFound(false),
      keptFile(""),
      keptBytes(nullptr),
      keptSize(0),
      leftoversRemovedIn(""),
      nameIndex(nullptr),
      nameSlots(0),
      lookupsSinceChange(0) {}

CUserManager::~CUserManager() { RemoveAllUsers(); }

int CUserManager::Serialize(CObjArchive& ar) {
  if (!ar.IsStoring()) ListChanged();
  return users.Serialize(ar);
}

void CUserManager::ListChanged() {
  plat::HeapPut(keptBytes);
  keptBytes = nullptr;
  keptSize = 0;
  plat::HeapPut(nameIndex);
  nameIndex = nullptr;
  nameSlots = 0;
  lookupsSinceChange = 0;
}

bool CUserManager::PathTo(const char* name, CStr& out) const {
  if (out.Assign(dataPath) != 0 || AppendSeparator(out) != 0) return false;
  return out.Append(name) == 0;
}

int CUserManager::MakeDirectoryName(CStr& out, const CStr& userName) {
  // The candidate is worked in a buffer of its own, so that no step can lose it to a failed
  // allocation and hand out a name that was never derived (an empty one is the data directory).
  char s[kCandidateSize];
  const char* name = userName.Text();
  // The name up to its first illegal character, and the part of it after the first space.
  const char* end = name;
  while (*end && !IsIllegalChar(end)) end = plat::NextChar(end);
  const char* begin = name;
  bool space = false;
  for (const char* p = name; p < end && !space; p = plat::NextChar(p)) {
    if (*p == ' ') {
      begin = p + 1;
      space = true;
    }
  }
  int available = static_cast<int>(end - begin);
  int n = plat::WholeCharBytes(begin, available < 6 ? available : 6);
  std::memcpy(s, begin, static_cast<size_t>(n));
  // The initial: the first byte of the full name unless it is illegal or begins a double-byte
  // character.
  if (space && plat::CharSize(name) == 1 && !IsIllegalChar(name)) s[n++] = name[0];
  s[n] = '\0';
  // Cut before the first space that is left.
  for (int i = 0; s[i] != '\0'; i += plat::CharSize(s + i)) {
    if (s[i] == ' ') {
      s[i] = '\0';
      break;
    }
  }
  if (s[0] == '\0') std::strcpy(s, "0");

  // Each pass builds on the candidate of the pass before.
  for (int counter = 0;; ++counter) {
    bool noMemory = false;
    bool taken = DirectoryNameTaken(s, &noMemory);
    if (noMemory) return kUserRefused;
    if (!taken) break;
    int keep = 8 - DecimalDigits(counter);
    int kept = plat::WholeCharBytes(s, keep < 0 ? 0 : keep);
    std::snprintf(s + kept, sizeof s - static_cast<size_t>(kept), "%d", counter);
  }
  return out.Assign(s) == 0 ? kUserOk : kUserRefused;
}

bool CUserManager::DirectoryNameTaken(const char* name, bool* noMemory) {
  if (IsDeviceName(name)) return true;
  CStr candidate;
  if (candidate.Assign(name) != 0) {
    *noMemory = true;
    return false;
  }
  CUser* user = nullptr;
  for (int status = GetFirstUser(&user); status == 0; status = GetNextUser(&user)) {
    if (NamesSameDirectory(user->directoryName.Text(), candidate)) return true;
  }
  // A file that is no directory cannot become the user's directory.
  CStr path("");
  if (!PathTo(name, path)) {
    *noMemory = true;
    return false;
  }
  uint32_t attributes = plat::FileGetAttributes(path.Text());
  return attributes != plat::kAttrInvalid && !(attributes & plat::kAttrDirectory);
}

uint32_t CUserManager::NewUserId() {
  // The C runtime's generator, seeded with the tick count, and its first number.
  uint32_t state = plat::TickCount() * 214013u + 2531011u;
  uint32_t id = (state >> 16) & 0x7FFF;
  CUser* holder = nullptr;
  while (id <= 255 || FindUserById(id, &holder) == 0) ++id;
  return id;
}

void CUserManager::RemoveAllUsers() {
  ListChanged();
  users.DeleteAll();
}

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
    if (MakeDirectoryName(name, user->userName) != kUserOk) return kUserRefused;
    if (user->directoryName.Assign(name) != 0) return kUserRefused;
    CStr path("");
    if (!PathTo(name.Text(), path)) return kUserNoDirectory;
    // Another process may make the same directory between the look and the create.
    if (!IsDirectory(path.Text()) && !plat::DirCreate(path.Text()) && !IsDirectory(path.Text())) {
      return kUserNoDirectory;
    }
  }
  ListChanged();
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

bool CUserManager::BuildNameIndex() {
  const int count = GetUserCount();
  if (count > (1 << 28)) return false;
  uint32_t slots = 16;
  while (slots < 2 * static_cast<uint32_t>(count)) slots <<= 1;
  auto* table = static_cast<int32_t*>(plat::HeapGet(slots * sizeof(int32_t)));
  if (!table) return false;
  std::memset(table, 0xFF, slots * sizeof(int32_t));
  const uint32_t mask = slots - 1;
  for (int i = 0; i < count; ++i) {
    CUser* user = users.UserAt(i);
    if (!user) continue;
    const char* text = user->userName.Text();
    uint32_t slot = NameHash(text) & mask;
    // Only the first user of a name goes in: the walk finds that one.
    while (table[slot] >= 0 && std::strcmp(users.UserAt(table[slot])->userName.Text(), text) != 0) {
      slot = (slot + 1) & mask;
    }
    if (table[slot] < 0) table[slot] = i;
  }
  nameIndex = table;
  nameSlots = slots;
  return true;
}

int CUserManager::FindUserByName(const CStr& name, CUser** out) {
  CUser* scratch = nullptr;
  if (!out) out = &scratch;
  const int count = GetUserCount();
  if (!nameIndex && count > 0 && ++lookupsSinceChange >= kLookupsBeforeIndex) BuildNameIndex();
  if (nameIndex) {
    // The walk's answer, with the cursor where the walk leaves it: at the user found, or just
    // past the last.
    const char* wanted = name.Text();
    const uint32_t mask = nameSlots - 1;
    for (uint32_t slot = NameHash(wanted) & mask; nameIndex[slot] >= 0; slot = (slot + 1) & mask) {
      CUser* user = users.UserAt(nameIndex[slot]);
      if (std::strcmp(user->userName.Text(), wanted) == 0) {
        cursor = nameIndex[slot];
        *out = user;
        return kUserOk;
      }
    }
    cursor = count;
    *out = nullptr;
    return kUserNotFound;
  }
  CUser* user = nullptr;
  // The string's exact comparison steps whole characters, and a character's value names its
  // bytes, so it finds two texts equal exactly when their bytes are: the bytes are compared
  // here, which costs a fraction of the stepping in a list of thousands.
  for (int status = GetFirstUser(&user); status == kUserOk; status = GetNextUser(&user)) {
    if (user && std::strcmp(user->userName.Text(), name.Text()) == 0) {
      *out = user;
      return kUserOk;
    }
  }
  *out = nullptr;
  return kUserNotFound;
}

int CUserManager::GetUserCount() const { return users.GetCount(); }

int CUserManager::LoadUsers(const CStr& dir) {
  // The list is empty from here on, as after RemoveAllUsers; its records wait to be filled again
  // by this load, and those it does not take are deleted when it ends.
  ListChanged();
  users.SetAsideForReuse();
  const int status = ReadUsersFile(dir);
  users.DropSetAside();
  return status;
}

int CUserManager::ReadUsersFile(const CStr& dir) {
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
  fileFound = false;
  CStr path("");
  if (!PathTo(kUsersFile, path)) return kUserFileError;
  CDiskFile file("");
  if (!file.Open(path, kDiskFileRead)) {
    // Only a file that is not there is no loss; one that is there but cannot be read is kept.
    loadIncomplete = plat::FileGetAttributes(path.Text()) != plat::kAttrInvalid;
    return kUserFileError;
  }
  fileFound = true;
  CObjArchive ar(&file, false);
  Serialize(ar);
  loadIncomplete = ar.Incomplete();
  uint32_t size = 0;
  char* bytes = file.TakeWholeFile(&size);
  ar.Close();
  file.Close();
  // A list that lacks something is never kept. The bytes kept are the very ones the list was
  // read from, read through the one handle.
  if (loadIncomplete || keptFile.Assign(path) != 0) {
    plat::HeapPut(bytes);
    return kUserOk;
  }
  keptBytes = bytes;
  keptSize = size;
  return kUserOk;
}

bool CUserManager::FileHoldsKeptBytes() {
  CDiskFile file("");
  if (!file.Open(keptFile, kDiskFileRead)) return false;
  uint32_t size = 0;
  char* bytes = file.TakeWholeFile(&size);
  const bool same = bytes && size == keptSize && std::memcmp(bytes, keptBytes, size) == 0;
  plat::HeapPut(bytes);
  return same;
}

int CUserManager::RefreshUsers(const CStr& dir) {
  // The bytes are read at every refresh: no stamp of the file proves what it holds, since times
  // stand still on some file systems and can be put back on any, and one read costs less than
  // the look at a stamp does under some systems.
  if (keptBytes && std::strcmp(dir.Text(), dataPath.Text()) == 0 && FileHoldsKeptBytes()) {
    return kUserOk;
  }
  return LoadUsers(dir);
}

int CUserManager::SaveUsers() {
  if (dataPathLost || loadIncomplete) return kUserFileError;
  CStr path(""), directory("");
  if (!PathTo(kUsersFile, path) || !PathTo("", directory)) return kUserFileError;
  // The new file is written beside the old one under a name of this save's own, held while it is
  // written, and takes the old one's place in one step: a save that fails half way leaves the old
  // file whole, and two processes saving at once never write into, nor remove, each other's.
  // Looking for leftovers reads the whole directory, which holds a directory for every user:
  // it is done at the first save there, and again after a save that failed.
  const char* where = directory.IsEmpty() ? "." : directory.Text();
  if (std::strcmp(leftoversRemovedIn.Text(), where) != 0) {
    plat::DeleteUnheldLeftovers(where, kUsersTempFile);
    if (leftoversRemovedIn.Assign(where) != 0) leftoversRemovedIn.Clear();
  }
  static uint32_t serial = 0;
  CStr temp("");
  plat::HeldFile held = nullptr;
  for (int attempt = 0; attempt < kTempAttempts && !held; ++attempt) {
    CStr name("");
    if (name.Format("%s-%08x%04x", kUsersTempFile, plat::ProcessTag(), ++serial & 0xFFFF) != 0 ||
        !PathTo(name.Text(), temp)) {
      return kUserFileError;
    }
    held = plat::FileCreateHeld(temp.Text());
  }
  // A save that fails may leave its file behind, should its removal fail too: the next save
  // looks for leftovers again.
  if (!held) {
    leftoversRemovedIn.Clear();
    return kUserFileError;
  }
  CDiskFile file("");
  bool complete = file.Open(temp, kDiskFileCreate) != 0;
  if (complete) {
    CObjArchive ar(&file, true);
    Serialize(ar);
    file.Flush();
    complete = !ar.Failed() && !file.WriteFailed();
    ar.Close();
  }
  file.Close();
  // A users.dat that the latest load did not find is made, never put over one that another
  // program made since: that one holds users this list has never seen.
  bool placed = complete && (fileFound ? plat::HeldFileReplace(held, path.Text())
                                       : plat::HeldFileMove(held, path.Text()));
  plat::HeldFileEnd(held);
  if (!placed) {
    leftoversRemovedIn.Clear();
    return kUserFileError;
  }
  fileFound = true;
  return kUserOk;
}
