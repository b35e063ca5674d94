// The install queue: files copied into a user's install directories, counted, listed and removed,
// and the path and tree helpers that the slot operations share.
#include <algorithm>
#include <cstring>

#include "api/CInstallCore.h"
#include "api/SizeRules.h"
#include "foundation/PathText.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "porter.h"

namespace {

// A copy in progress lives under this prefix in the user's directory, which no install directory
// is, so the synchronisation never sees half a file; only names that begin with it are ever
// removed as leftovers.
const char kStagingPrefix[] = "~porter-copy-";
const char kStagingSuffix[] = ".tmp";
constexpr int kStagingAttempts = 16;

// `out` = directory, the platform's separator unless the directory ends with one, and name.
// False when memory ran out, so that no caller acts on a path that lost its tail.
bool Join(const CStr& directory, const char* name, CStr& out) {
  return out.Assign(directory) == kStrOk && AppendSeparator(out) == kStrOk &&
         out.Append(name) == kStrOk;
}

bool IsDotEntry(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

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

// The selected user's directory: the parent of every install directory of that user.
bool SelectedUserDirectory(CDesktopConfig& config, CStr& out) {
  const CSelectedUser* selected = config.SelectedUser();
  // A directory name from users.dat that is not one name would lead outside the data directory.
  if (!selected || !IsDirectoryName(selected->directoryName.Text())) return false;
  if (out.Assign(config.DataPath()) != kStrOk || out.Append(selected->directoryName.Text()) != 0) {
    return false;
  }
  return !out.IsEmpty();
}

// Copies the source to a new staging file in the user's directory and holds it until it is in
// place. The process's tag and a counter keep two processes, or two calls, apart; a name that
// another file took meanwhile is passed by.
plat::HeldFile StageCopy(const CStr& userDirectory, const CStr& source) {
  static uint32_t serial = 0;
  const uint32_t tag = plat::ProcessTag();
  for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
    CStr name, staging;
    if (name.Format("%s%08x%04x%s", kStagingPrefix, tag, ++serial & 0xFFFF, kStagingSuffix) !=
            kStrOk ||
        !Join(userDirectory, name.Text(), staging)) {
      return nullptr;
    }
    plat::HeldFile held = plat::FileCopyHeld(source.Text(), staging.Text());
    if (held || plat::FileGetAttributes(staging.Text()) == plat::kAttrInvalid) return held;
  }
  return nullptr;
}

// Visits the files that match `pattern` in `directory` and in the subdirectories whose names
// match it, depth first in listing order, so that counting and finding number the same files
// alike. `visit` answers 0 to go on; any other answer ends the walk and is its answer.
template <typename Visit>
int32_t WalkTree(const CStr& directory, const CStr& pattern, Visit& visit) {
  CStr query;
  if (!Join(directory, pattern.Text(), query)) return 0;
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
      if (Join(directory, found.name, sub) && !plat::PathIsLink(sub.Text())) {
        r = WalkTree(sub, pattern, visit);
      }
    } else {
      r = visit(found);
    }
  } while (r == 0 && plat::FindNext(h, &found));
  plat::FindEnd(h);
  return r;
}

// Plain values on the library's heap in one block, doubled as it fills. Nothing throws: a growth
// that memory did not allow answers false and leaves what was there.
template <typename T>
class PlainList {
 public:
  PlainList() = default;
  PlainList(const PlainList&) = delete;
  PlainList& operator=(const PlainList&) = delete;
  ~PlainList() { Release(); }

  bool Add(const T* from, uint32_t n) {
    if (n > capacity_ - count_) {
      uint64_t want = std::max<uint64_t>(uint64_t{capacity_} * 2, uint64_t{count_} + n);
      if (want < 16) want = 16;
      if (want > 0x7FFFFFFFu / sizeof(T)) return false;
      T* grown = static_cast<T*>(plat::HeapGet(static_cast<size_t>(want) * sizeof(T)));
      if (!grown) return false;
      if (count_ > 0) std::memcpy(grown, items_, count_ * sizeof(T));
      if (items_) plat::HeapPut(items_);
      items_ = grown;
      capacity_ = static_cast<uint32_t>(want);
    }
    std::memcpy(items_ + count_, from, n * sizeof(T));
    count_ += n;
    return true;
  }
  void Release() {
    if (items_) plat::HeapPut(items_);
    items_ = nullptr;
    count_ = capacity_ = 0;
  }
  // Empty again, keeping the block for the next values.
  void Empty() { count_ = 0; }
  uint32_t Count() const { return count_; }
  const T& operator[](uint32_t i) const { return items_[i]; }
  const T* Data() const { return items_; }

 private:
  T* items_ = nullptr;
  uint32_t count_ = 0, capacity_ = 0;
};

// The files of one walk of a directory tree for one pattern, in the walk's numbering, kept from
// one call to the next: a client that lists the queue by index asks for every index in turn,
// and each walk would list the whole tree again. The walk is used again only while every
// directory it listed has the stamp it had then, taken before its listing and settled; any
// change to a directory (a file added, removed or renamed, by anyone) gives it another stamp.
// A file's size is not part of its directory's stamp, so it is looked up when answered.
class KeptWalk {
 public:
  // Walks `directory` afresh; false when memory did not allow the whole walk.
  bool Fill(const CStr& directory, const CStr& pattern) {
    Clear();
    codePage_ = plat::CodePage();
    reusable_ = true;
    if (!AddText(directory.Text()) || !AddText(pattern.Text()) || !FillTree(directory, pattern)) {
      Clear();
      return false;
    }
    fresh_ = true;
    return true;
  }

  // This walk may answer for `directory` and `pattern` now.
  bool Serves(const CStr& directory, const CStr& pattern) {
    if (files_.Count() == 0 && directories_.Count() == 0) return false;
    if (fresh_) return IsFor(directory, pattern);
    if (!reusable_ || !IsFor(directory, pattern)) return false;
    for (uint32_t i = 0; i < directories_.Count(); ++i) {
      plat::FileStamp now;
      if (!plat::FileStampOf(Text(directories_[i].path), &now) || now != directories_[i].stamp) {
        return false;
      }
    }
    return true;
  }
  // The next call must look at the directories again.
  void Used() { fresh_ = false; }

  uint32_t FileCount() const { return files_.Count(); }
  const char* Name(uint32_t i) const { return Text(files_[i].name); }
  // The file's size now; false when it cannot be looked at, so that the caller walks afresh.
  // A listing by index asks for every file in turn, so the path is put together in a block kept
  // for it, from its directory's path already joined to a separator.
  bool SizeNow(uint32_t i, uint64_t* size) {
    const char* prefix = Text(directories_[files_[i].directory].prefix);
    const char* name = Name(i);
    plat::FileStamp stamp;
    path_.Empty();
    if (!path_.Add(prefix, static_cast<uint32_t>(std::strlen(prefix))) ||
        !path_.Add(name, static_cast<uint32_t>(std::strlen(name)) + 1) ||
        !plat::FileStampOf(path_.Data(), &stamp)) {
      return false;
    }
    *size = stamp.size;
    return true;
  }

 private:
  struct Directory {
    uint32_t path, prefix;  // offsets into text_: the path, and the path joined to a separator
    plat::FileStamp stamp;
  };
  struct File {
    uint32_t directory, name;
  };

  void Clear() {
    text_.Release();
    directories_.Release();
    files_.Release();
    path_.Release();
    fresh_ = false;
  }
  const char* Text(uint32_t offset) const { return text_.Data() + offset; }
  bool AddText(const char* text) {
    return text_.Add(text, static_cast<uint32_t>(std::strlen(text)) + 1);
  }
  bool IsFor(const CStr& directory, const CStr& pattern) const {
    const char* kept = text_.Data();
    if (!kept || codePage_ != plat::CodePage() || std::strcmp(kept, directory.Text()) != 0) {
      return false;
    }
    return std::strcmp(kept + std::strlen(kept) + 1, pattern.Text()) == 0;
  }

  // The walk of WalkTree, recording each directory's stamp before its listing.
  bool FillTree(const CStr& directory, const CStr& pattern) {
    Directory entry{text_.Count(), 0, {}};
    if (!plat::FileStampOf(directory.Text(), &entry.stamp) || !entry.stamp.settled) {
      reusable_ = false;
    }
    const uint32_t index = directories_.Count();
    CStr prefix, query;
    if (!AddText(directory.Text()) || !Join(directory, "", prefix)) return false;
    entry.prefix = text_.Count();
    if (!AddText(prefix.Text()) || !directories_.Add(&entry, 1)) return false;
    if (!Join(directory, pattern.Text(), query)) return false;
    // The names and kinds are all a count needs; the one size asked for is looked up then.
    plat::FoundFile found;
    plat::FindHandle h = plat::FindFirstNames(query.Text(), &found);
    // Nothing listed may also be a listing that failed: right for this call, never kept.
    if (!h) {
      reusable_ = false;
      return true;
    }
    bool ok = true;
    do {
      if (IsDotEntry(found.name)) continue;
      if (found.attributes & plat::kAttrDirectory) {
        CStr sub;
        ok = Join(directory, found.name, sub);
        if (ok && !plat::PathIsLink(sub.Text())) ok = FillTree(sub, pattern);
      } else {
        File file{index, text_.Count()};
        ok = AddText(found.name) && files_.Add(&file, 1);
      }
    } while (ok && plat::FindNext(h, &found));
    if (plat::FindMetLink(h)) reusable_ = false;
    plat::FindEnd(h);
    return ok;
  }

  PlainList<char> text_;
  PlainList<Directory> directories_;
  PlainList<File> files_;
  PlainList<char> path_;  // the path of the file whose size was asked for last
  unsigned codePage_ = 0;
  bool reusable_ = false;  // every stamp settled, and no link met
  bool fresh_ = false;     // filled by the call now answering
};

KeptWalk& TheKeptWalk() {
  static KeptWalk kept;
  return kept;
}

// The walk of `directory` for `pattern` as it stands: the kept one while it may serve, else a
// fresh one. Null when memory allowed neither, and the caller walks the tree itself.
KeptWalk* CurrentWalk(const CStr& directory, const CStr& pattern) {
  KeptWalk& kept = TheKeptWalk();
  if (kept.Serves(directory, pattern)) return &kept;
  return kept.Fill(directory, pattern) ? &kept : nullptr;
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

void CInstallCore::CreateDirectoryChain(const CStr& path) {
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
    plat::DirCreate(chain);
    *p = separator;
  }
  plat::DirCreate(chain);
  plat::HeapPut(chain);
}

int32_t CInstallCore::CountFilesInTree(const CStr& directory, const CStr& pattern) {
  if (KeptWalk* walk = CurrentWalk(directory, pattern)) {
    walk->Used();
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
  KeptWalk* walk = *counter == 0 ? CurrentWalk(directory, pattern) : nullptr;
  if (walk) {
    uint64_t bytes = 0;
    if (index >= walk->FileCount()) {
      *counter = walk->FileCount();
      walk->Used();
      return 0;
    }
    if (walk->SizeNow(index, &bytes)) {
      walk->Used();
      *counter = index;
      const char* name = walk->Name(index);
      int32_t r = CopyRuleA(name, static_cast<int32_t>(std::strlen(name)), buffer, size);
      if (r >= 0 && fileSize) *fileSize = static_cast<uint32_t>(bytes);
      return r;
    }
    // The file went since its directory was looked at: the tree is walked afresh below.
    walk->Used();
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
  if (!directoryWasThere) CreateDirectoryChain(directory);
  CStr target;
  if (!Join(directory, fileName.Text(), target)) return kStatusCopyFailed;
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
  // The pending bit is set before the move, so the move must find its directory and a free name:
  // a directory that could not be made, or one at the file's name, fails before anything changes.
  if (!directoryWasThere) directoryAttributes = plat::FileGetAttributes(directory.Text());
  if (directoryAttributes == plat::kAttrInvalid ||
      (directoryAttributes & plat::kAttrDirectory) == 0 || targetAttributes != plat::kAttrInvalid) {
    return kStatusCopyFailed;
  }

  // The copy is made beside the install directories and moved into place without replacing, so
  // the file appears whole or not at all, and never over one that another program put there.
  // The staging copy has normal attributes: a read-only source gives a copy the synchronisation
  // can delete once installed.
  CStr userDirectory;
  if (!SelectedUserDirectory(config, userDirectory)) return kStatusCopyFailed;
  // What an interrupted copy left goes: plain files under the staging prefix only, never a
  // directory, a link or anything below, and never a copy another process is making now.
  plat::DeleteUnheldLeftovers(userDirectory.Text(), kStagingPrefix);
  plat::HeldFile staging = StageCopy(userDirectory, sourcePath);
  if (!staging) return kStatusCopyFailed;

  // The pending bit is written before the file is moved in: a process that ends between the two
  // leaves a bit with no file, which the synchronisation passes over, never a file that waits
  // unseen. A bit the store refused leaves nothing in place.
  int32_t marked = config.MarkInstallPending(fileName, mark == PendingMark::kCardSlot);
  if (mark == PendingMark::kCardSlot && marked != kStatusSettingsWriteFailed) {
    marked = config.MarkInstallPending(fileName, false);
  }
  const bool placed =
      marked != kStatusSettingsWriteFailed && plat::HeldFileMove(staging, target.Text());
  plat::HeldFileEnd(staging);
  if (marked == kStatusSettingsWriteFailed) return kStatusSettingsWriteFailed;
  if (!placed) return IsFile(target) ? kStatusAlreadyQueued : kStatusCopyFailed;
  return 0;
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
  if (directory.IsEmpty() || !Join(directory, fileName.Text(), target)) return kStatusDeleteFailed;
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
