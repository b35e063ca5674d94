// The expansion-card slot operations: files waiting for the card in a slot of a user's handheld,
// counted, listed, queued, removed and moved between the cards and the handheld.
#include "api/CInstallCore.h"
#include "api/StagedCopy.h"
#include "foundation/PathText.h"
#include "platform/files.h"
#include "porter.h"
#include "settings/SyncIni.h"

namespace {

constexpr int16_t kUserNameCapacity = 261;
// A user directory path of this many bytes or more is refused, as the directory query refuses
// it with a buffer of this size.
constexpr int kUserDirectoryCapacity = 260;
// Characters of a slot's directory name, without the terminator.
constexpr int32_t kSlotNameCapacity = 260;
const char kEveryFile[] = "*.*";

// The directory of a path that ends in a file's name: the text before its last separator.
bool ParentOf(const CStr& path, CStr& out) {
  const char* text = path.Text();
  const char* cut = nullptr;
  for (const char* p = text; *p; p = plat::NextChar(p)) {
    if (IsSeparatorAt(p)) cut = p;
  }
  if (!cut) return false;
  out = path.Left(static_cast<int>(cut - text));
  return out.Length() == static_cast<int>(cut - text);
}

// The directory with a separator unless it ends with one, then the name. False when memory ran
// out: a path cut short would name the directory itself.
bool JoinPath(CStr& directory, const char* name) {
  return AppendSeparator(directory) == kStrOk && directory.Append(name) == kStrOk;
}

// Takes up the user of an ID: the name query (which refreshes once on a miss and refuses names
// of 261 bytes or more), then the selection by the ID itself, so that two users who share a
// name keep their own directories and masks. `userDirectory`, when given, receives the user's
// directory.
int32_t SelectSlotUser(CInstallCore& core, uint32_t userId, CStr* userDirectory = nullptr) {
  char name[kUserNameCapacity];
  int16_t size = kUserNameCapacity;
  const int32_t r = core.OrbGetUserNameFromID(userId, name, &size);
  if (r < 0) return r;
  // A user without a name is taken as none: the directories built for such a user could not be
  // told from the empty directory, and no file may be put, listed or moved against that.
  if (r == 0) return kStatusNoSuchUserId;
  CUser* user = nullptr;
  if (core.Users().FindUserById(userId, &user) != 0 || !user) return kStatusNoSuchUserId;
  CDesktopConfig& config = core.Config();
  config.SelectUserById(userId);
  const CSelectedUser* selected = config.SelectedUser();
  // When memory did not allow the selection, the user selected before is still in place; its
  // directories must not serve this one. The frame answers kStatusNoUsers for memory, too.
  if (!selected || static_cast<uint32_t>(selected->userId) != userId) return kStatusNoUsers;
  // A directory name from users.dat that is not one name would lead outside the data directory.
  if (!IsDirectoryName(user->directoryName.Text())) return kStatusNoSuchUserId;
  if (userDirectory && (userDirectory->Assign(config.DataPath()) != kStrOk ||
                        userDirectory->Append(user->directoryName.Text()) != kStrOk)) {
    return kStatusNoUsers;
  }
  return 0;
}

// Moves a waiting file from one end to the other and marks the conduit of its new place. A
// file waiting without its bit is never looked for, so when no bit was set (the store refused
// it, or no conduit was found for the file) the file goes back where it was; should that fail
// too, it stays where it went.
int32_t MoveAndMark(CInstallCore& core, uint32_t userId, const CStr& from, const CStr& to,
                    const CStr& markName, bool toCard) {
  CStr fromDirectory, toDirectory;
  if (!ParentOf(from, fromDirectory) || !ParentOf(to, toDirectory) ||
      !MoveWhole(core, from, toDirectory, to)) {
    return kStatusMoveFailed;
  }
  CDesktopConfig& config = core.Config();
  config.SelectUserById(userId);
  const int32_t marked = config.MarkInstallPending(markName, toCard);
  if (marked == 0) return 0;
  MoveWhole(core, to, fromDirectory, from);
  return marked == kStatusSettingsWriteFailed ? kStatusSettingsWriteFailed : kStatusNoInstallDir;
}

// The start the install, the removal and the slot move share: the refresh's status, the path
// and its name, then the slot's directory.
int32_t StartPathCall(CInstallCore& core, uint32_t userId, int32_t slot, const char* path,
                      CStr& directory) {
  if (core.RefreshStatus() != 0) return core.RefreshStatus();
  if (!path) return kStatusNoFilePath;
  core.SplitSourcePath(path);
  return core.GetSlotDirectory(userId, slot, directory);
}

}  // namespace

int32_t CInstallCore::GetSlotDirectory(uint32_t userId, int32_t slot, CStr& out) {
  out.Clear();
  CStr userDirectory;
  const int32_t r = SelectSlotUser(*this, userId, &userDirectory);
  if (r != 0) return r;
  config.BuildInstallDirectory(CStr(kEveryFile), out, nullptr);
  // Without a card conduit there is no card directory: the slot's name alone would be a path
  // relative to the current directory.
  if (out.IsEmpty()) return kStatusNoInstallDir;
  if (userDirectory.Length() >= kUserDirectoryCapacity) {
    out.Clear();
    return kStatusBufferTooSmall;
  }
  // The reader refuses names that would lead out of the card directory (rooted, a drive, a
  // component of dots), as it refuses missing and empty ones.
  char slotName[kSlotNameCapacity + 1] = "";
  int32_t size = kSlotNameCapacity;
  if (SyncIniGetSlotInstallDir(userDirectory.Text(), slot, slotName, &size) != 0 ||
      slotName[0] == '\0' || !JoinPath(out, slotName)) {
    out.Clear();
    return kStatusNoPath;
  }
  return 0;
}

int32_t CInstallCore::ResolveMovePaths(uint32_t userId, const char* path, int32_t slot,
                                       CStr& handheldPath, CStr& slotPath) {
  handheldPath.Clear();
  slotPath.Clear();
  if (!path) return kStatusNoFilePath;
  int32_t r = SelectSlotUser(*this, userId);
  if (r != 0) return r;
  SplitSourcePath(path);
  // Joined to a directory, a name that is no entry names the directory or its parent.
  if (!FileNameIsEntry()) return kStatusMoveFailed;
  config.BuildInstallDirectory(fileName, handheldPath, nullptr);
  if (handheldPath.IsEmpty()) return kStatusNoInstallDir;
  r = GetSlotDirectory(userId, slot, slotPath);
  if (r != 0) return r;
  // Both ends are known before either directory is made, so that a refused resolution leaves
  // nothing behind.
  CreateDirectoryChain(handheldPath);
  CreateDirectoryChain(slotPath);
  if (!JoinPath(handheldPath, fileName.Text()) || !JoinPath(slotPath, fileName.Text())) {
    return kStatusMoveFailed;
  }
  return 0;
}

int32_t CInstallCore::OrbSlotGetFileCount(uint32_t userId, int32_t slot, uint32_t* count) {
  if (!count) return kStatusNoOutput;
  *count = 0;
  if (refreshStatus != 0) return refreshStatus;
  int32_t r = SelectSlotUser(*this, userId);
  if (r != 0) return r;
  int32_t mask = 0;
  r = config.GetConduitMaskForFile(CStr(kEveryFile), &mask);
  if (r != 0) return r;
  // While the card conduit's bit is clear the slot's files are not counted, and sync.ini is not
  // read.
  if (config.IsInstallMaskSet(static_cast<uint32_t>(mask)) == 0) return 0;
  CStr directory;
  r = GetSlotDirectory(userId, slot, directory);
  if (r != 0) return r;
  const int32_t files = CountFilesInTree(directory, CStr(kEveryFile));
  *count = files > 0 ? static_cast<uint32_t>(files) : 0;
  return 0;
}

int32_t CInstallCore::OrbSlotGetFileInfo(uint32_t userId, int32_t slot, uint32_t index,
                                         char* buffer, int32_t* size, uint32_t* fileSize) {
  if (refreshStatus != 0) return refreshStatus;
  if (!buffer || !size || !fileSize) return kStatusNoOutput;
  CStr directory;
  int32_t r = GetSlotDirectory(userId, slot, directory);
  if (r != 0) return r;
  // The 32-bit count holds a 16-bit capacity in its low half; the search's count goes back
  // sign-extended, whatever the search found.
  int16_t capacity = static_cast<int16_t>(static_cast<uint16_t>(*size & 0xFFFF));
  uint32_t counter = 0;
  r = FindFileInTree(index, &counter, directory, CStr(kEveryFile), buffer, &capacity, fileSize);
  *size = capacity;
  return r == 0 ? kStatusNoSuchFile : r;
}

int32_t CInstallCore::OrbSlotInstallFile(uint32_t userId, int32_t slot, const char* source) {
  CStr directory;
  const int32_t r = StartPathCall(*this, userId, slot, source, directory);
  if (r != 0) return r;
  return InstallSequence(directory, PendingMark::kCardSlot, userId);
}

int32_t CInstallCore::OrbSlotRemoveInstallFile(uint32_t userId, int32_t slot, const char* path) {
  // Only the name counts; the directory part of the path is not looked at.
  CStr target;
  const int32_t r = StartPathCall(*this, userId, slot, path, target);
  if (r != 0) return r;
  if (!FileNameIsEntry() || !JoinPath(target, fileName.Text())) return kStatusDeleteFailed;
  return plat::FileDelete(target.Text()) ? 0 : kStatusDeleteFailed;
}

int32_t CInstallCore::OrbSlotMoveInstallFile(uint32_t userId, int32_t fromSlot, const char* path,
                                             int32_t toSlot) {
  CStr from, to;
  int32_t r = StartPathCall(*this, userId, fromSlot, path, from);
  if (r != 0) return r;
  r = GetSlotDirectory(userId, toSlot, to);
  if (r != 0) return r;
  if (!FileNameIsEntry()) return kStatusMoveFailed;
  CreateDirectoryChain(to);
  if (!JoinPath(from, fileName.Text()) || !JoinPath(to, fileName.Text())) {
    return kStatusMoveFailed;
  }
  // Both ends are the card conduit's, whose bit is already set for the file: the mask stays.
  CStr toDirectory;
  if (!ParentOf(to, toDirectory)) return kStatusMoveFailed;
  return MoveWhole(*this, from, toDirectory, to) ? 0 : kStatusMoveFailed;
}

int32_t CInstallCore::OrbMoveInstallFileToSlot(uint32_t userId, const char* path, int32_t slot) {
  if (!path) return kStatusNoFilePath;
  CStr handheldPath, slotPath;
  const int32_t r = ResolveMovePaths(userId, path, slot, handheldPath, slotPath);
  if (r != 0) return r;
  return MoveAndMark(*this, userId, handheldPath, slotPath, CStr(kEveryFile), true);
}

int32_t CInstallCore::OrbMoveInstallFileToHandheld(uint32_t userId, int32_t slot,
                                                   const char* path) {
  if (!path) return kStatusNoFilePath;
  CStr handheldPath, slotPath;
  const int32_t r = ResolveMovePaths(userId, path, slot, handheldPath, slotPath);
  if (r != 0) return r;
  // The bit of the conduit whose directory the file now lies in: that of its name.
  return MoveAndMark(*this, userId, slotPath, handheldPath, fileName, false);
}
