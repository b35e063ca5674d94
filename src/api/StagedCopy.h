// Copies that appear whole in an install directory or not at all: staged on the volume of the
// directory they go to, in a place outside every install tree, and moved in without replacing.
#pragma once

#include "foundation/CStr.h"

class CInstallCore;

// A copy in progress lives under this prefix; only names that begin with it are ever removed as
// leftovers, and only from the places where copies are staged.
extern const char kStagingPrefix[];

enum class Placed {
  kPlaced,       // the copy stands at the target
  kTargetTaken,  // something stood at the target's name when the copy was to move there
  kRefused,      // the step before the move said no
  kFailed,       // no copy could be made, or none could move in
};

// What is done once a copy is staged, before it moves in; false leaves the target as it was.
class PlaceStep {
 public:
  virtual bool BeforeMove() = 0;

 protected:
  ~PlaceStep() = default;
};

// Copies `source` to `target` in `directory` (target = directory joined with the file's name)
// for the user selected in the core's configuration. The copy is staged in that user's
// directory, which holds the install directories; where that lies on another volume than the
// directory's files, or takes no new file, in the nearest directory above those files, on their
// volume, that lies in no install tree of any user. `step`, when given, runs once, before the
// first move.
Placed PlaceCopy(CInstallCore& core, const CStr& source, const CStr& directory, const CStr& target,
                 PlaceStep* step);

// Moves a waiting file to `target` in `directory` in one step, or across volumes as a copy
// placed whole followed by the removal of the original. True once the file stands at the target
// and no longer at `from`; `taken` tells a target's name that something held.
bool MoveWhole(CInstallCore& core, const CStr& from, const CStr& directory, const CStr& target,
               bool* taken = nullptr);
