// Copies that appear whole in an install directory: where they are staged, and how they are
// moved in, also across volumes.
#include "api/StagedCopy.h"

#include <cstring>

#include "api/CInstallCore.h"
#include "foundation/PathText.h"
#include "platform/files.h"
#include "platform/memory.h"

const char kStagingPrefix[] = "~porter-copy-";

namespace {

const char kStagingSuffix[] = ".tmp";
constexpr int kStagingAttempts = 16;

// A path from FinalPath, put back when it goes.
class FinalPathText {
 public:
  explicit FinalPathText(const char* path) : text_(path ? plat::FinalPath(path) : nullptr) {}
  ~FinalPathText() {
    if (text_) plat::HeapPut(text_);
  }
  FinalPathText(const FinalPathText&) = delete;
  FinalPathText& operator=(const FinalPathText&) = delete;
  const char* Text() const { return text_; }

 private:
  char* text_;
};

// `inner` is `outer` or lies below it. Both are final paths, spelled alike by the system.
bool IsWithin(const char* inner, const char* outer) {
  const size_t n = std::strlen(outer);
  if (std::strncmp(inner, outer, n) != 0) return false;
  return inner[n] == '\0' || EndsWithSeparator(outer) || IsSeparatorAt(inner + n);
}

// The place lies in the tree of an install directory of some user: a synchronisation of that
// directory would take a copy staged there for a file. Only directories that are there count,
// by where their files really lie.
bool InAnyInstallTree(CInstallCore& core, const char* place) {
  CDesktopConfig& config = core.Config();
  CUserManager& users = core.Users();
  CUser* user = nullptr;
  for (int s = users.GetFirstUser(&user); s == 0 && user; s = users.GetNextUser(&user)) {
    if (!IsDirectoryName(user->directoryName.Text())) continue;
    for (int i = 0; i < config.GetConduitCount(); ++i) {
      CInstallConduit* conduit = config.GetConduit(i);
      if (!conduit || !IsNestedName(conduit->Directory.Text())) continue;
      CStr tree;
      if (tree.Assign(config.DataPath()) != kStrOk ||
          tree.Append(user->directoryName.Text()) != kStrOk || AppendSeparator(tree) != kStrOk ||
          tree.Append(conduit->Directory.Text()) != kStrOk) {
        return true;  // not known to be outside
      }
      FinalPathText final(tree.Text());
      if (final.Text() && IsWithin(place, final.Text())) return true;
    }
  }
  return false;
}

// Cuts the last name off `path` (and the separator before it, but for the root's own); false
// when no name is left to cut or memory ran out.
bool CutLastName(CStr& path) {
  const char* text = path.Text();
  const char* cut = nullptr;
  for (const char* p = text; *p; p = plat::NextChar(p)) {
    // A separator at the end belongs to the name before it.
    if (IsSeparatorAt(p) && plat::NextChar(p)[0] != '\0') cut = p;
  }
  if (!cut) return false;
  const bool root = cut == text || (cut == text + 2 && text[1] == ':');
  const size_t keep = static_cast<size_t>(cut - text) + (root ? 1 : 0);
  char* copy = static_cast<char*>(plat::HeapGet(keep + 1));
  if (!copy) return false;
  std::memcpy(copy, text, keep);
  copy[keep] = '\0';
  const bool ok = path.Assign(copy) == kStrOk;
  plat::HeapPut(copy);
  return ok;
}

// Copies the source to a new staging file in `place` and holds it until it is in place. The
// process's tag and a counter keep two processes, or two calls, apart; a name that another file
// took meanwhile is passed by.
plat::HeldFile StageCopy(const CStr& place, const CStr& source, plat::CopyFailure* why) {
  static uint32_t serial = 0;
  const uint32_t tag = plat::ProcessTag();
  *why = plat::CopyFailure::kOther;
  for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
    CStr name, staging;
    if (name.Format("%s%08x%04x%s", kStagingPrefix, tag, ++serial & 0xFFFF, kStagingSuffix) !=
            kStrOk ||
        staging.Assign(place) != kStrOk || AppendSeparator(staging) != kStrOk ||
        staging.Append(name.Text()) != kStrOk) {
      *why = plat::CopyFailure::kOther;
      return nullptr;
    }
    plat::HeldFile held = plat::FileCopyHeld(source.Text(), staging.Text(), why);
    if (held || *why != plat::CopyFailure::kNameTaken) return held;
  }
  return nullptr;
}

enum class Try { kPlaced, kTargetTaken, kRefused, kFailed, kPlaceRefused, kOtherVolume };

// Stages the copy in `place` and moves it to the target.
Try TryPlace(const CStr& place, const CStr& source, const CStr& target, PlaceStep* step,
             bool* stepDone) {
  // What an interrupted copy left goes: plain files under the staging prefix only, never a
  // directory, a link or anything below, and never a copy another process is making now.
  plat::DeleteUnheldLeftovers(place.Text(), kStagingPrefix);
  plat::CopyFailure copyWhy;
  plat::HeldFile staging = StageCopy(place, source, &copyWhy);
  if (!staging)
    return copyWhy == plat::CopyFailure::kPlaceRefused ? Try::kPlaceRefused : Try::kFailed;
  if (step && !*stepDone) {
    *stepDone = true;
    if (!step->BeforeMove()) {
      plat::HeldFileEnd(staging);
      return Try::kRefused;
    }
  }
  plat::MoveFailure why;
  const bool moved = plat::HeldFileMove(staging, target.Text(), &why);
  plat::HeldFileEnd(staging);
  if (moved) return Try::kPlaced;
  if (why == plat::MoveFailure::kTargetTaken) return Try::kTargetTaken;
  return why == plat::MoveFailure::kOtherVolume ? Try::kOtherVolume : Try::kFailed;
}

Placed Answer(Try t) {
  switch (t) {
    case Try::kPlaced:
      return Placed::kPlaced;
    case Try::kTargetTaken:
      return Placed::kTargetTaken;
    case Try::kRefused:
      return Placed::kRefused;
    default:
      return Placed::kFailed;
  }
}

}  // namespace

Placed PlaceCopy(CInstallCore& core, const CStr& source, const CStr& directory, const CStr& target,
                 PlaceStep* step) {
  CDesktopConfig& config = core.Config();
  const CSelectedUser* selected = config.SelectedUser();
  // A directory name from users.dat that is not one name would lead outside the data directory.
  if (!selected || !IsDirectoryName(selected->directoryName.Text())) return Placed::kFailed;
  CStr userDirectory;
  if (userDirectory.Assign(config.DataPath()) != kStrOk ||
      userDirectory.Append(selected->directoryName.Text()) != kStrOk || userDirectory.IsEmpty()) {
    return Placed::kFailed;
  }
  bool stepDone = false;
  // The user's directory holds the install directories and lies in none of them: in the usual
  // layout the copy is staged there.
  Try t = TryPlace(userDirectory, source, target, step, &stepDone);
  if (t != Try::kPlaceRefused && t != Try::kOtherVolume) return Answer(t);

  // The directory's files lie on another volume (a link or a mount leads there), or the user's
  // directory takes no new file: the places above where those files lie are tried, nearest
  // first, up to the top of their volume. A copy never goes into the directory itself, where it
  // would wait half made.
  FinalPathText home(directory.Text());
  FinalPathText tried(userDirectory.Text());
  CStr place;
  if (!home.Text() || place.Assign(home.Text()) != kStrOk) return Placed::kFailed;
  while (CutLastName(place)) {
    if (tried.Text() && std::strcmp(place.Text(), tried.Text()) == 0) continue;
    if (InAnyInstallTree(core, place.Text())) continue;
    t = TryPlace(place, source, target, step, &stepDone);
    // A place on another volume lies above the top of the directory's volume.
    if (t == Try::kOtherVolume) return Placed::kFailed;
    if (t != Try::kPlaceRefused) return Answer(t);
  }
  return Placed::kFailed;
}

bool MoveWhole(CInstallCore& core, const CStr& from, const CStr& directory, const CStr& target,
               bool* taken) {
  bool own;
  if (!taken) taken = &own;
  *taken = false;
  plat::MoveFailure why;
  if (plat::FileMove(from.Text(), target.Text(), &why)) return true;
  *taken = why == plat::MoveFailure::kTargetTaken;
  if (why != plat::MoveFailure::kOtherVolume || !plat::FileIsPlain(from.Text())) return false;
  const Placed placed = PlaceCopy(core, from, directory, target, nullptr);
  *taken = placed == Placed::kTargetTaken;
  if (placed != Placed::kPlaced) return false;
  // The file now waits at both ends; one that cannot leave its old place is not moved, and the
  // copy goes again.
  if (plat::FileDelete(from.Text())) return true;
  plat::FileDelete(target.Text());
  return false;
}
