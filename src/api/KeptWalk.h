// The walk of an install directory tree kept from one listing call to the next: a client that
// lists the queue by index asks for every index in turn, and each walk would list the whole tree
// again. What proves a kept walk is a change watch on the tree (platform/watch.h), set before
// each directory was listed: while it stays quiet no name in the tree, nor on the path to it,
// has changed. Where the file system gives no such watch the tree is walked at every call.
#pragma once

#include <cstdint>

#include "foundation/CStr.h"
#include "foundation/PlainList.h"
#include "platform/watch.h"

// The files of one walk of a tree for one pattern, in the numbering of the queue's own walk:
// depth first in listing order, linked directories not entered. Only CurrentWalk hands one out,
// after proving it; a use that finds it wrong lets it go by itself, so that no caller has to.
class KeptWalk {
 public:
  KeptWalk() = default;
  KeptWalk(const KeptWalk&) = delete;
  KeptWalk& operator=(const KeptWalk&) = delete;
  ~KeptWalk();

  uint32_t FileCount() const { return files_.Count(); }
  // The name of file i (below FileCount) and its size now, which the watch does not cover. False
  // when the file cannot be looked at: it went since its directory was listed and the watch has
  // not told yet. The walk is then wrong and is emptied, never to serve again until walked
  // afresh; the caller walks the tree itself. *name holds until the walk's next use.
  bool FileNow(uint32_t i, const char** name, uint64_t* size);

 private:
  friend KeptWalk* CurrentWalk(KeptWalk*& kept, const CStr& directory, const CStr& pattern);

  struct File {
    uint32_t directory, name;
  };

  // Walks `directory` afresh under a new watch; false when no watch can be had there or memory
  // did not allow the whole walk, and nothing is kept.
  bool Fill(const CStr& directory, const CStr& pattern);
  // This walk, made by an earlier call, may answer for `directory` and `pattern` now: its watch
  // has stayed quiet since before each of its directories was listed.
  bool Serves(const CStr& directory, const CStr& pattern);
  bool FillTree(const CStr& directory, const CStr& pattern);
  bool IsFor(const CStr& directory, const CStr& pattern) const;
  void Clear();
  const char* Text(uint32_t offset) const { return text_.Data() + offset; }
  bool AddText(const char* text);

  plat::TreeWatch watch_ = nullptr;
  PlainList<char> text_;
  PlainList<uint32_t> directories_;  // offsets into text_: each directory's path and separator
  PlainList<File> files_;
  PlainList<char> path_;  // the path of the file whose size was asked for last
  unsigned codePage_ = 0;
  bool provable_ = false;  // nothing met in the walk that its watch does not cover
};

// The walk of `directory` for `pattern` as it stands: the one `kept` holds while its watch proves
// it, else a fresh one kept there under a new watch (made on first use). Null where no watch can
// be had or memory allowed no whole walk, and the caller walks the tree itself.
KeptWalk* CurrentWalk(KeptWalk*& kept, const CStr& directory, const CStr& pattern);
// Ends a kept walk and lets go of what it holds; null is none.
void EndKeptWalk(KeptWalk* walk);
