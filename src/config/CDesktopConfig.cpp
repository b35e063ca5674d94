// The desktop configuration: the conduit list is built once, at Init; everything else (the data
// path, the masks, sync.ini) is read afresh at each use, since other programs change it.
#include "config/CDesktopConfig.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "config/BuiltinConduits.h"
#include "foundation/PathText.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/guard.h"
#include "porter.h"
#include "settings/CorePaths.h"
#include "settings/SuiteReg.h"
#include "settings/SyncIni.h"
#include "users/CUser.h"
#include "users/CUserManager.h"

namespace {

const char kSyncManagerKey[] = "Tandem Manager";
const char kConduitKeyPrefix[] = "Tandem Manager\\InstallConduit";
const char kSyncManagerKeyPath[] = "Software\\Norvale\\Tern Desktop\\Tandem Manager";
const char kWildcard[] = "*";
const char kFilterSeparator[] = "|";
const char kCardDirectory[] = "SlotPut";
constexpr int32_t kCardCreatorId = 2;
constexpr int kUserPathLimit = 260;
constexpr uint32_t kEnumCapacity = 260;

}  // namespace

CDesktopConfig::CDesktopConfig() { filterUser.Clear(); }

CDesktopConfig::~CDesktopConfig() {
  plat::Delete(selectedUser);
  selectedUser = nullptr;
  conduits.DeleteAll();
}

void CDesktopConfig::Init(CUserManager* users) {
  userManager = users;
  RefreshDataPath();
  LoadConduits();
}

const CStr& CDesktopConfig::RefreshDataPath() {
  char path[kCorePathCapacity];
  ReadCorePath(kDataPathValue, path);
  dataPath = path;
  AppendSeparator(dataPath);
  return dataPath;
}

bool CDesktopConfig::GetExtension(const CStr& fileName, CStr& out) {
  return ExtensionOf(fileName, out) == kStrOk && !out.IsEmpty();
}

int CDesktopConfig::ExtensionOf(const CStr& fileName, CStr& out) {
  int dot = fileName.FindLast('.');
  if (dot < 0 || dot + 1 >= fileName.Length()) {
    out.Clear();
    return kStrOk;
  }
  // An extension that could not be held must not read as none: a file without one goes to the
  // wildcard conduit, which is another directory and another bit.
  int r = out.Assign(fileName.Text() + dot + 1);
  if (r != kStrOk) out.Clear();
  return r;
}

bool CDesktopConfig::FindConduitForExtension(const CStr& extension, CInstallConduit** out) {
  *out = nullptr;
  int count = conduits.GetCount();
  if (!extension.IsEmpty()) {
    for (int i = 0; i < count; ++i) {
      auto* c = static_cast<CInstallConduit*>(conduits.GetAt(i));
      if (c && c->MatchesExtension(extension)) {
        *out = c;
        return true;
      }
    }
  }
  const CStr wildcard(kWildcard);
  for (int i = 0; i < count; ++i) {
    auto* c = static_cast<CInstallConduit*>(conduits.GetAt(i));
    if (c && c->MatchesExtension(wildcard)) {
      *out = c;
      return true;
    }
  }
  // The registry's conduits take no file of every kind: fall back to the built-in one that does,
  // added for this purpose only and kept out of the offered filter.
  for (int row = 0; !IsBuiltinEnd(row); ++row) {
    CInstallConduit* c = ConduitFromBuiltin(row);
    if (!c) continue;
    if (c->MatchesExtension(wildcard)) {
      c->onDemand = 1;
      if (conduits.Add(c) < 0) {
        plat::Delete(c);
        return false;
      }
      *out = c;
      return true;
    }
    plat::Delete(c);
  }
  return false;
}

int CDesktopConfig::GetConduitCount() { return conduits.GetCount(); }

CInstallConduit* CDesktopConfig::GetConduit(int index) {
  if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(GetConduitCount())) return nullptr;
  return static_cast<CInstallConduit*>(conduits.GetAt(index));
}

namespace {

// The name of the selected user's mask value; false without a user or the memory for the name.
bool MaskValueName(const CSelectedUser* user, CStr& valueName) {
  valueName.Clear();
  return user && user->GetMaskValueName(valueName) == 0 && !valueName.IsEmpty();
}

}  // namespace

uint32_t CDesktopConfig::StoredMask(CStr& valueName) {
  valueName.Clear();
  if (!selectedUser || selectedUser->GetMaskValueName(valueName) != 0) return 0;
  int32_t stored = 0;
  if (SuiteRegReadInt(kSyncManagerKey, valueName.Text(), &stored, 0) != kRegOk) return 0;
  return static_cast<uint32_t>(stored);
}

int32_t CDesktopConfig::IsInstallMaskSet(uint32_t bits) {
  CStr valueName;
  const unsigned long shortfalls = plat::MemoryShortfalls();
  const uint32_t stored = StoredMask(valueName);
  // A value that cannot be read counts as no bits; one that memory did not allow to be read is
  // not known, and "nothing pending" would hide the files that wait.
  if (plat::MemoryShortfalls() != shortfalls) return kStatusNoUsers;
  return static_cast<int32_t>(stored & bits);
}

int CDesktopConfig::ResetInstallMask(uint32_t bits) {
  CStr valueName;
  // Without the value's name nothing could be reset.
  if (!MaskValueName(selectedUser, valueName)) return kStatusSettingsWriteFailed;
  // Clearing, not flipping: a reset of bits that are not set must not mark a conduit pending.
  // The store clears them in one step, so that bits another program sets meanwhile stay; the
  // value goes when no bit is left.
  int changed = SuiteRegChangeBits(kSyncManagerKey, valueName.Text(), 0, bits);
  if (changed != kRegWrongType) return changed == kRegOk ? 0 : kStatusSettingsWriteFailed;
  // A mask another program kept as text reads as its number but takes no number: it can only
  // go whole.
  uint32_t stored = StoredMask(valueName);
  if ((stored & bits) == 0) return 0;
  if ((stored & ~bits) != 0) return kStatusSettingsWriteFailed;
  // The store's delete keeps quiet about a value it could not remove, and fails for an emptied
  // key it could not remove after the value went; what counts is that the bits are gone.
  SuiteRegDelete(kSyncManagerKey, valueName.Text());
  int32_t now = 0;
  bool cleared = SuiteRegReadInt(kSyncManagerKey, valueName.Text(), &now, 0) == kRegOk &&
                 (static_cast<uint32_t>(now) & bits) == 0;
  return cleared ? 0 : kStatusSettingsWriteFailed;
}

void CDesktopConfig::GetUserPath(const char* userName, CStr& out) {
  out.Clear();
  CUser* user = nullptr;
  // An unknown name gives no path at all, never the directory of the user selected before.
  if (!userName || !userManager || userManager->FindUserByName(CStr(userName), &user) != 0 ||
      !user) {
    return;
  }
  SelectUserByName(CStr(userName));
  // A directory name from users.dat that is not one name would lead outside the data
  // directory: such a user has no directory.
  if (!IsDirectoryName(user->directoryName.Text())) return;
  // The path is built from the user found, so that a selection that could not be made (memory
  // ran out) never lends the previous user's directory.
  if (out.Assign(dataPath) != kStrOk || out.Append(user->directoryName.Text()) != kStrOk) {
    out.Clear();
  }
}

void CDesktopConfig::LoadConduits() {
  struct Load {
    CDesktopConfig* config;
    bool found;
  } load{this, false};
  // A walk that memory cut short looks like one that reached the last key.
  const unsigned long shortfalls = plat::MemoryShortfalls();
  // One walk of the tree in the numbering of the keys, instead of a walk from the root for
  // every index.
  SuiteRegWalkKeys(
      kEnumCapacity,
      [](const char* path, void* context) {
        auto& l = *static_cast<Load*>(context);
        if (std::strncmp(path, kConduitKeyPrefix, sizeof kConduitKeyPrefix - 1) != 0) return true;
        bool noMemory = false;
        CInstallConduit* c = ConduitFromRegistryKey(path, &noMemory);
        if (noMemory) l.config->conduitsWhole = false;
        if (!c) return true;
        if (l.config->conduits.Add(c) < 0) {
          plat::Delete(c);
          l.config->conduitsWhole = false;
          return true;
        }
        l.found = true;
        return true;
      },
      &load);
  if (plat::MemoryShortfalls() != shortfalls) conduitsWhole = false;
  const bool found = load.found;
  if (!found) {
    for (int row = 0; !IsBuiltinEnd(row); ++row) {
      CInstallConduit* c = ConduitFromBuiltin(row);
      if (!c || conduits.Add(c) < 0) {
        plat::Delete(c);
        conduitsWhole = false;
      }
    }
  }

  // The first wildcard conduit goes last: its copy is inserted at the end, which moves the
  // former last entry into the hole the original left.
  const CStr wildcard(kWildcard);
  if (wildcard.IsEmpty()) conduitsWhole = false;
  int count = conduits.GetCount();
  for (int i = 0; i < count; ++i) {
    auto* c = static_cast<CInstallConduit*>(conduits.GetAt(i));
    if (!c || !c->MatchesExtension(wildcard)) continue;
    if (i == count - 1) break;
    CInstallConduit* copy = c->Clone();
    if (!copy) {
      conduitsWhole = false;
      break;
    }
    conduits.RemoveAt(i, true);
    // Should the insertion fail, the copy goes back into the hole the original left.
    if (conduits.InsertAt(conduits.GetCount(), copy) < 0) {
      conduitsWhole = false;
      if (conduits.Add(copy) < 0) plat::Delete(copy);
    }
    break;
  }
}

bool CDesktopConfig::ArePrerequisitesMet(const CInstallConduit& conduit) {
  if ((conduit.Prerequisites & 1) == 0) return true;
  if (filterUser.IsEmpty()) return true;
  CStr directory;
  GetUserPath(filterUser.Text(), directory);
  if (directory.IsEmpty() || directory.Length() >= kUserPathLimit) return false;
  int16_t slots = 0;
  return SyncIniGetSlotCount(directory.Text(), &slots) == 0 && slots != 0;
}

void CDesktopConfig::GetSyncManagerKeyPath(CStr& out) { out = kSyncManagerKeyPath; }

namespace {

// Writes pieces one after another into a string. The filter of a thousand conduits is tens of
// kilobytes: appending would look for the end of the text at every piece and move the block
// every 64 bytes, so the length is kept here, the room is taken once, and the block at least
// doubles should it still have to grow.
class TextBuilder {
 public:
  explicit TextBuilder(CStr& out) : out_(out) {}

  // False when memory ran out; the text is then whole up to the previous piece.
  bool Put(const char* piece, size_t count) {
    if (count > static_cast<size_t>(INT_MAX - 1 - length_)) return false;
    const int need = length_ + static_cast<int>(count) + 1;
    if (need > out_.Capacity()) {
      const int doubled = out_.Capacity() < INT_MAX / 4 ? 2 * out_.Capacity() : need;
      out_.WritableBuffer(doubled > need ? doubled : need);
      if (out_.Capacity() < need) return false;
    }
    char* text = out_.WritableBuffer(0);
    std::memcpy(text + length_, piece, count);
    length_ += static_cast<int>(count);
    text[length_] = '\0';
    return true;
  }
  bool Put(const CStr& piece) { return Put(piece.Text(), static_cast<size_t>(piece.Length())); }
  // Makes room for `count` bytes of text at once, so that they need no growth at all.
  bool Reserve(uint64_t count) {
    if (count > static_cast<uint64_t>(INT_MAX - 1)) return false;
    out_.WritableBuffer(static_cast<int>(count) + 1);
    return out_.Capacity() > static_cast<int>(count);
  }

 private:
  CStr& out_;
  int length_ = 0;
};

}  // namespace

void CDesktopConfig::BuildInstallFilter(CStr& out) {
  out.Clear();
  TextBuilder filter(out);
  const size_t bar = std::strlen(kFilterSeparator);
  int count = conduits.GetCount();
  // Room for every conduit that may be offered, taken before any is asked about its
  // prerequisites: at most the card conduits' texts too many.
  uint64_t most = bar;
  for (int i = 0; i < count; ++i) {
    auto* c = static_cast<CInstallConduit*>(conduits.GetAt(i));
    if (c && c->onDemand == 0) most += static_cast<uint64_t>(c->Extensions.Length()) + bar;
  }
  bool whole = filter.Reserve(most);
  for (int i = 0; whole && i < count; ++i) {
    auto* c = static_cast<CInstallConduit*>(conduits.GetAt(i));
    if (!c || c->onDemand != 0 || !ArePrerequisitesMet(*c)) continue;
    whole = filter.Put(c->Extensions) && filter.Put(kFilterSeparator, bar);
  }
  // A filter short of a conduit's text would pair its descriptions and patterns wrongly, so one
  // that memory did not allow whole is no filter at all: empty, where a built one holds at
  // least the closing bar.
  if (!whole || !filter.Put(kFilterSeparator, bar)) out.Clear();
}

bool CDesktopConfig::Select(const char* name, uint32_t id, const char* directoryName) {
  CSelectedUser* next = CSelectedUser::Create(name, static_cast<int32_t>(id), directoryName);
  if (!next) return false;
  plat::Delete(selectedUser);
  selectedUser = next;
  return true;
}

void CDesktopConfig::SelectUserById(uint32_t id) {
  CUser* user = nullptr;
  if (!userManager || userManager->FindUserById(id, &user) != 0 || !user) return;
  Select(user->userName.Text(), id, user->directoryName.Text());
}

void CDesktopConfig::SelectUserByName(const CStr& userName) {
  CUser* user = nullptr;
  if (!userManager || userManager->FindUserByName(userName, &user) != 0 || !user) return;
  Select(userName.Text(), user->userId, user->directoryName.Text());
}

void CDesktopConfig::SetFilterUser(const char* userName) {
  if (!userName) {
    filterUser.Clear();
  } else {
    filterUser = userName;
  }
}

void CDesktopConfig::BuildInstallDirectory(const CStr& fileName, CStr& out,
                                           const char* destination) {
  lastStatus = 0;
  if (destination) {
    out = kCardDirectory;
    out += plat::kPathSeparator;
    out += kCardDirectory;
    out += destination;
  } else {
    GetConduitDirectory(fileName, out);
    if (lastStatus != 0) lastStatus = GetWildcardDirectory(out);
  }
  if (out.IsEmpty() && lastStatus != 0) return;
  // Without a selected user there is no user directory to build on; an empty result with a
  // status keeps files out of the data directory itself. So does a user directory or conduit
  // directory, read from files and settings others write, that would lead outside the user's.
  if (!selectedUser || !IsDirectoryName(selectedUser->directoryName.Text()) ||
      !IsNestedName(out.Text())) {
    out.Clear();
    lastStatus = kConfigNoConduit;
    return;
  }
  // A path that could not be built whole is no directory: a cut one would name another place.
  CStr relative;
  if (relative.Assign(out) != kStrOk || out.Assign(dataPath) != kStrOk ||
      out.Append(selectedUser->directoryName.Text()) != kStrOk || AppendSeparator(out) != kStrOk ||
      out.Append(relative.Text()) != kStrOk) {
    out.Clear();
    lastStatus = kConfigNoConduit;
  }
}

int CDesktopConfig::GetWildcardDirectory(CStr& out) {
  CInstallConduit* c = nullptr;
  if (FindConduitForExtension(CStr(kWildcard), &c) && c) {
    out = c->Directory;
    return 0;
  }
  out.Clear();
  return kConfigNoConduit;
}

void CDesktopConfig::GetConduitDirectory(const CStr& fileName, CStr& out) {
  lastStatus = 0;
  CStr extension;
  CInstallConduit* c = nullptr;
  if (ExtensionOf(fileName, extension) == kStrOk && FindConduitForExtension(extension, &c) && c &&
      out.Assign(c->Directory) == kStrOk) {
    return;
  } else {
    out.Clear();
    lastStatus = kConfigNoConduit;
  }
}

int32_t CDesktopConfig::MarkInstallPending(const CStr& fileName, bool toCard) {
  lastStatus = 0;
  CStr extension;
  // Without the extension the bit to set is unknown, so nothing is written: the caller learns
  // the mark is missing, as when the store refuses it.
  if (ExtensionOf(fileName, extension) != kStrOk) return kStatusSettingsWriteFailed;
  CInstallConduit* c = nullptr;
  if (toCard) FindConduitByCreator(kCardCreatorId, &c);
  if (!c && (!FindConduitForExtension(extension, &c) || !c)) {
    lastStatus = kConfigNoConduit;
    return lastStatus;
  }
  CStr valueName;
  if (!MaskValueName(selectedUser, valueName)) return kStatusSettingsWriteFailed;
  // One step of the store, so that no bit another program sets or clears meanwhile is lost.
  if (SuiteRegChangeBits(kSyncManagerKey, valueName.Text(), static_cast<uint32_t>(c->Mask), 0) !=
      kRegOk) {
    return kStatusSettingsWriteFailed;
  }
  return 0;
}

bool CDesktopConfig::FindConduitByCreator(int32_t creatorId, CInstallConduit** out) {
  *out = nullptr;
  // Creator ID 0 stands for none, so it finds nothing here.
  if (creatorId == 0) return false;
  int count = conduits.GetCount();
  for (int i = 0; i < count; ++i) {
    auto* c = static_cast<CInstallConduit*>(conduits.GetAt(i));
    if (c && c->HasCreatorID(creatorId)) {
      *out = c;
      return true;
    }
  }
  return false;
}

int CDesktopConfig::WriteBuiltinConduits() {
  bool written = true;
  for (int row = 0; !IsBuiltinEnd(row); ++row) {
    char key[64];
    std::snprintf(key, sizeof key, "%s%d", kConduitKeyPrefix, row + 1);
    CInstallConduit* c = ConduitFromBuiltin(row);
    if (!c) {
      written = false;
      continue;
    }
    // Every value is tried, also after one was refused, so that the store holds as much of the
    // table as it takes.
    written = SuiteRegWriteInt(key, "CreatorID", c->CreatorID) == kRegOk && written;
    written = SuiteRegWriteString(key, "Directory", c->Directory.Text()) == kRegOk && written;
    written = SuiteRegWriteString(key, "Extensions", c->Extensions.Text()) == kRegOk && written;
    written = SuiteRegWriteInt(key, "Mask", c->Mask) == kRegOk && written;
    written = SuiteRegWriteString(key, "Module", c->Module.Text()) == kRegOk && written;
    written = SuiteRegWriteString(key, "Name", c->Name.Text()) == kRegOk && written;
    if (c->Prerequisites != 0) {
      written = SuiteRegWriteInt(key, "Prerequisites", c->Prerequisites) == kRegOk && written;
    } else {
      // A key that held another row keeps its Prerequisites otherwise, and this conduit would
      // then wait for expansion slots. The store's delete keeps quiet about a value it could
      // not remove, so the value is read back: gone (or 0) is what counts.
      SuiteRegDelete(key, "Prerequisites");
      int32_t stale = 0;
      written = SuiteRegReadInt(key, "Prerequisites", &stale, 0) == kRegOk && stale == 0 && written;
    }
    plat::Delete(c);
  }
  return written ? 0 : kStatusSettingsWriteFailed;
}

int CDesktopConfig::GetConduitMaskForFile(const CStr& fileName, int32_t* out) {
  CStr extension;
  CInstallConduit* c = nullptr;
  if (ExtensionOf(fileName, extension) == kStrOk && FindConduitForExtension(extension, &c) && c) {
    *out = c->Mask;
    return 0;
  }
  *out = 0;
  lastStatus = kConfigNoConduit;
  return kConfigNoConduit;
}
