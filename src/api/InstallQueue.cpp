// The install queue: files copied into a user's install directories, counted, listed and removed,
// and the path and tree helpers that the slot operations share.
#include <cstring>

#include "api/CInstallCore.h"
#include "api/KeptWalk.h"
#include "api/SizeRules.h"
#include "api/StagedCopy.h"
#include "foundation/PathText.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "porter.h"

namespace {

// A file that waits, or a source that can be copied: something other than a directory.
bool IsFile(const CStr& path) {
  uint32_t attributes = plat::FileGetAttributes(path.Text());
  return attributes != plat::kAttrInvalid && (attributes & plat::kAttrDirectory) == 0;
}

// Selects the user named and makes sure the selection took: a selection that could not be made
// leaves the previous user's, whose directories are not this user's.
bool SelectNamedUser(CDesktopConfig& config, const char* name) {
  config.SelectUserByName(CStr(name));
  const CSelectedUser* selected = config.SelectedUser();
  return selected && std::strcmp(selected->userName.Text(), name) == 0;
}

// Visits the files that match `pattern` in `directory` and in the subdirectories whose names
// match it, depth first in listing order, so that counting and finding number the same files
// alike (and as the kept walk, api/KeptWalk.h, does). `visit` answers 0 to go on; any other answer
// ends the walk and is its answer.
template <typename Visit>
int32_t WalkTree(const CStr& directory, const CStr& pattern, Visit& visit) {
  CStr query;
  if (!JoinName(directory, pattern.Text(), query)) return 0;
  plat::FoundFile found;
  plat::FindHandle h = plat::FindFirst(query.Text(), &found);
  if (!h) return 0;
  int32_t r = 0;
  do {
    if (IsDotEntry(found.name)) continue;
    if (found.attributes & plat::kAttrDirectory) {
      // A linked directory is not entered: a link that leads back up the tree would count its
      // files again at every level down to the longest path the system takes.
      CStr sub;
      if (JoinName(directory, found.name, sub) && !plat::PathIsLink(sub.Text())) {
        r = WalkTree(sub, pattern, visit);
      }
    } else {
      r = visit(found);
    }
  } while (r == 0 && plat::FindNext(h, &found));
  plat::FindEnd(h);
  return r;
}

}  // namespace

void CInstallCore::SplitSourcePath(const char* path) {
  const char* text = path ? path : "";
  // The name is what follows the last separator, or a drive's colon at the start; it is kept
  // whole however long it is, since a cut name would queue the file under another name.
  const char* name = text;
  if (text[0] && plat::CharSize(text) == 1 && text[1] == ':') name = text + 2;
  for (const char* p = name; *p; p = plat::NextChar(p)) {
    if (IsSeparatorAt(p)) name = p + 1;
  }
  if (sourcePath.Assign(text) != kStrOk || fileName.Assign(name) != kStrOk) {
    // Never leave the name of an earlier call in place for this one to act on.
    sourcePath.Clear();
    fileName.Clear();
  }
}

bool CInstallCore::FileNameIsEntry() const { return !NamesNoEntry(fileName.Text()); }

void CInstallCore::CreateDirectoryChain(const CStr& path, int* made) {
  if (made) *made = -1;
  // A directory that is there has every directory above it: nothing is left to make.
  const uint32_t attributes = plat::FileGetAttributes(path.Text());
  if (attributes != plat::kAttrInvalid && (attributes & plat::kAttrDirectory) != 0) return;
  // Each ancestor in turn from the top, then the path itself; a failure (it exists, or cannot
  // be made) is left for the later steps to notice. One copy is cut at each separator in turn.
  const int length = path.Length();
  char* chain = static_cast<char*>(plat::HeapGet(static_cast<size_t>(length) + 1));
  if (!chain) return;
  std::memcpy(chain, path.Text(), static_cast<size_t>(length) + 1);
  for (char* p = chain; *p; p = const_cast<char*>(plat::NextChar(p))) {
    if (p == chain || !IsSeparatorAt(p)) continue;
    const char separator = *p;
    *p = '\0';
    if (plat::DirCreate(chain) && made && *made < 0) *made = static_cast<int>(p - chain);
    *p = separator;
  }
  if (plat::DirCreate(chain) && made && *made < 0) *made = length;
  plat::HeapPut(chain);
}

void CInstallCore::RemoveDirectoryChain(const CStr& path, int made) {
  const int length = path.Length();
  if (made <= 0 || made > length) return;
  char* chain = static_cast<char*>(plat::HeapGet(static_cast<size_t>(length) + 1));
  if (!chain) return;
  std::memcpy(chain, path.Text(), static_cast<size_t>(length) + 1);
  // The ends of the chain's names from the deepest up: each separator that a name ends at.
  plat::DirRemove(chain);
  char* ends[256];
  int count = 0;
  for (char* p = chain + made; *p && count < 256; p = const_cast<char*>(plat::NextChar(p))) {
    if (IsSeparatorAt(p)) ends[count++] = p;
  }
  while (count > 0) {
    char* end = ends[--count];
    *end = '\0';
    plat::DirRemove(chain);
  }
  plat::HeapPut(chain);
}

int32_t CInstallCore::CountFilesInTree(const CStr& directory, const CStr& pattern) {
  if (KeptWalk* walk = CurrentWalk(keptWalk, directory, pattern)) {
    return walk->FileCount() > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(walk->FileCount());
  }
  int32_t count = 0;
  auto countOne = [&count](const plat::FoundFile&) {
    ++count;
    return 0;
  };
  WalkTree(directory, pattern, countOne);
  return count;
}

int32_t CInstallCore::FindFileInTree(uint32_t index, uint32_t* counter, const CStr& directory,
                                     const CStr& pattern, char* buffer, int16_t* size,
                                     uint32_t* fileSize) {
  uint32_t ownCounter = 0;
  if (!counter) counter = &ownCounter;
  // The kept walk numbers from 0, as the exports count.
  KeptWalk* walk = *counter == 0 ? CurrentWalk(keptWalk, directory, pattern) : nullptr;
  if (walk) {
    uint64_t bytes = 0;
    const char* name = nullptr;
    if (index >= walk->FileCount()) {
      *counter = walk->FileCount();
      return 0;
    }
    if (walk->FileNow(index, &name, &bytes)) {
      *counter = index;
      int32_t r = CopyRuleA(name, static_cast<int32_t>(std::strlen(name)), buffer, size);
      if (r >= 0 && fileSize) *fileSize = static_cast<uint32_t>(bytes);
      return r;
    }
    // The file went since its directory was listed, and the watch has not told yet: the kept
    // walk let itself go, and this call walks the tree afresh below.
  }
  auto findIndex = [&](const plat::FoundFile& found) -> int32_t {
    if (*counter != index) {
      ++*counter;
      return 0;
    }
    int32_t r = CopyRuleA(found.name, static_cast<int32_t>(std::strlen(found.name)), buffer, size);
    // The low 32 bits of the size, as the caller's 32-bit count holds.
    if (r >= 0 && fileSize) *fileSize = static_cast<uint32_t>(found.size);
    return r;
  };
  return WalkTree(directory, pattern, findIndex);
}

int32_t CInstallCore::InstallSequence(const CStr& directory, PendingMark mark, uint32_t userId) {
  // No directory means none to install into, never the current directory.
  if (directory.IsEmpty()) return kStatusNoInstallDir;
  if (mark == PendingMark::kCardSlot) config.SelectUserById(userId);
  // A directory that is there needs no chain made, nor a second look below.
  uint32_t directoryAttributes = plat::FileGetAttributes(directory.Text());
  const bool directoryWasThere = directoryAttributes != plat::kAttrInvalid &&
                                 (directoryAttributes & plat::kAttrDirectory) != 0;
  int made = -1;
  if (!directoryWasThere) CreateDirectoryChain(directory, &made);
  CStr target;
  if (!JoinName(directory, fileName.Text(), target)) return kStatusCopyFailed;
  // A name that is no entry ("", ".", "..") comes from a path that names a directory.
  if (!FileNameIsEntry()) return kStatusSourceMissing;
  // One look at the name serves both tests below: in a directory of many files each look for a
  // name that is not there lists the whole directory, to find it in another letter case. A file
  // another program queues after the look makes the move fail, which answers as this test does.
  const uint32_t targetAttributes = plat::FileGetAttributes(target.Text());
  const bool targetIsFile =
      targetAttributes != plat::kAttrInvalid && (targetAttributes & plat::kAttrDirectory) == 0;
  if (targetIsFile) return kStatusAlreadyQueued;
  if (!IsFile(sourcePath)) return kStatusSourceMissing;
  // A directory that could not be made, or one at the file's name, fails before anything changes.
  // A chain that stopped short is of no use to anyone: what this call made of it goes again.
  if (!directoryWasThere) directoryAttributes = plat::FileGetAttributes(directory.Text());
  if (directoryAttributes == plat::kAttrInvalid ||
      (directoryAttributes & plat::kAttrDirectory) == 0) {
    RemoveDirectoryChain(directory, made);
    return kStatusCopyFailed;
  }
  if (targetAttributes != plat::kAttrInvalid) return kStatusCopyFailed;

  // The copy is staged where it can move into the directory in one step and moved in without
  // replacing, so the file appears whole or not at all, and never over one that another program
  // put there. The staging copy has normal attributes: a read-only source gives a copy the
  // synchronisation can delete once installed.
  //
  // The pending bit is written once the copy is staged, before it is moved in: a process that
  // ends between the two leaves a bit with no file, which the synchronisation passes over, never
  // a file that waits unseen. The move can still fail after the bit is set (another program
  // took the name meanwhile, the directory took no new entry); the bit then stays, since it may
  // also stand for a file another program queued for the same conduit, and a bit with no file is
  // harmless. A bit the store refused leaves nothing in place.
  class MarkPending : public PlaceStep {
   public:
    MarkPending(CDesktopConfig& config, const CStr& name, bool toCard)
        : config_(config), name_(name), toCard_(toCard) {}
    bool BeforeMove() override {
      marked = config_.MarkInstallPending(name_, toCard_);
      if (toCard_ && marked != kStatusSettingsWriteFailed) {
        marked = config_.MarkInstallPending(name_, false);
      }
      return marked != kStatusSettingsWriteFailed;
    }
    int32_t marked = 0;

   private:
    CDesktopConfig& config_;
    const CStr& name_;
    bool toCard_;
  } pending(config, fileName, mark == PendingMark::kCardSlot);
  const Placed placed = PlaceCopy(*this, sourcePath, directory, target, &pending);
  if (placed == Placed::kRefused) return kStatusSettingsWriteFailed;
  // The answer comes from why the move failed, never from a second look at the name, which
  // another program may have emptied again meanwhile.
  if (placed == Placed::kTargetTaken) return kStatusAlreadyQueued;
  return placed == Placed::kPlaced ? 0 : kStatusCopyFailed;
}

int32_t CInstallCore::TrnInstallFile(const char* user, const char* source) {
  return TrnInstallFileToDest(user, source, nullptr);
}

int32_t CInstallCore::TrnInstallFileToDest(const char* user, const char* source,
                                           const char* destination) {
  if (refreshStatus != 0) return refreshStatus;
  if (!user) return kStatusNoUserName;
  int32_t r = FindUserWithRetry(user, nullptr);
  if (r != 0) return r;
  if (!source) return kStatusNoFilePath;
  // The destination names one card directory beside the others, never a path out of them.
  if (destination && HoldsPathBreak(destination)) return kStatusNoInstallDir;
  SplitSourcePath(source);
  if (!SelectNamedUser(config, user)) return kStatusNoInstallDir;
  CStr directory;
  config.BuildInstallDirectory(fileName, directory, destination);
  return InstallSequence(directory, PendingMark::kHandheld, 0);
}

int32_t CInstallCore::TrnRemoveInstallFile(const char* user, const char* path) {
  if (refreshStatus != 0) return refreshStatus;
  if (!user) return kStatusNoUserName;
  int32_t r = FindUserWithRetry(user, nullptr);
  if (r != 0) return r;
  if (!path) return kStatusNoFilePath;
  bool selected = SelectNamedUser(config, user);
  // Only the name of the path counts; one that names a directory deletes nothing.
  SplitSourcePath(path);
  if (!selected || !FileNameIsEntry()) return kStatusDeleteFailed;
  CStr directory, target;
  config.BuildInstallDirectory(fileName, directory, nullptr);
  if (directory.IsEmpty() || !JoinName(directory, fileName.Text(), target))
    return kStatusDeleteFailed;
  return plat::FileDelete(target.Text()) ? 0 : kStatusDeleteFailed;
}

int32_t CInstallCore::TrnGetFileCount(const char* user, const char* pattern) {
  if (refreshStatus != 0) return refreshStatus;
  if (!user) return kStatusNoUserName;
  int32_t r = FindUserWithRetry(user, nullptr);
  if (r != 0) return r;
  bool selected = SelectNamedUser(config, user);
  if (fileName.Assign(pattern ? pattern : "") != kStrOk) fileName.Clear();
  // A pattern selects names in one directory; one that reaches elsewhere matches no name there.
  if (!selected || !FileNameIsEntry() || HoldsPathBreak(fileName.Text())) return 0;
  int32_t mask = 0;
  if (config.GetConduitMaskForFile(fileName, &mask) != 0) return 0;
  // Files wait unseen while their conduit's pending bit is clear.
  if (config.IsInstallMaskSet(static_cast<uint32_t>(mask)) == 0) return 0;
  CStr directory;
  config.BuildInstallDirectory(fileName, directory, nullptr);
  if (directory.IsEmpty()) return 0;
  return CountFilesInTree(directory, fileName);
}

int32_t CInstallCore::TrnGetFileName(const char* user, uint32_t index, const char* pattern,
                                     char* buffer, int16_t* size) {
  uint32_t fileSize = 0;
  return TrnGetFileInfo(user, index, pattern, buffer, size, &fileSize);
}

int32_t CInstallCore::TrnGetFileInfo(const char* user, uint32_t index, const char* pattern,
                                     char* buffer, int16_t* size, uint32_t* fileSize) {
  if (refreshStatus != 0) return refreshStatus;
  if (!user) return kStatusNoUserName;
  int32_t r = FindUserWithRetry(user, nullptr);
  if (r != 0) return r;
  if (!size || !fileSize) return kStatusNoOutput;
  bool selected = SelectNamedUser(config, user);
  if (fileName.Assign(pattern ? pattern : "") != kStrOk) fileName.Clear();
  if (!selected || !FileNameIsEntry() || HoldsPathBreak(fileName.Text())) return kStatusNoSuchFile;
  CStr directory;
  config.BuildInstallDirectory(fileName, directory, nullptr);
  if (directory.IsEmpty()) return kStatusNoSuchFile;
  uint32_t counter = 0;
  r = FindFileInTree(index, &counter, directory, fileName, buffer, size, fileSize);
  return r == 0 ? kStatusNoSuchFile : r;
}
