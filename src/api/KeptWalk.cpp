// The kept walk of an install tree: its walk under a change watch, its proof, and its answers.
#include "api/KeptWalk.h"

#include <cstring>

#include "foundation/PathText.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/memory.h"

KeptWalk::~KeptWalk() { plat::WatchEnd(watch_); }

bool KeptWalk::FileNow(uint32_t i, const char** name, uint64_t* size) {
  // A listing by index asks for every file in turn, so the path is put together in a block kept
  // for it, from its directory's path already joined to a separator.
  const char* prefix = Text(directories_[files_[i].directory]);
  *name = Text(files_[i].name);
  path_.Empty();
  if (path_.Add(prefix, static_cast<uint32_t>(std::strlen(prefix))) &&
      path_.Add(*name, static_cast<uint32_t>(std::strlen(*name)) + 1) &&
      plat::FileSizeOf(path_.Data(), size)) {
    return true;
  }
  *name = nullptr;
  Clear();
  return false;
}

bool KeptWalk::Fill(const CStr& directory, const CStr& pattern) {
  Clear();
  // The watch of the walk before is aimed anew rather than ended, which costs more.
  if (watch_ ? !plat::WatchRestart(watch_, directory.Text())
             : !(watch_ = plat::WatchTree(directory.Text()))) {
    return false;
  }
  codePage_ = plat::CodePage();
  provable_ = true;
  if (!AddText(directory.Text()) || !AddText(pattern.Text()) || !FillTree(directory, pattern)) {
    Clear();
    return false;
  }
  return true;
}

bool KeptWalk::Serves(const CStr& directory, const CStr& pattern) {
  if (!watch_ || !provable_ || !IsFor(directory, pattern)) return false;
  if (plat::WatchQuiet(watch_)) return true;
  Clear();
  return false;
}

// The walk of the queue's own, each subdirectory watched before its listing. What cannot be
// proved later (a listing that failed, a link met) makes the walk right for this call only.
bool KeptWalk::FillTree(const CStr& directory, const CStr& pattern) {
  const uint32_t index = directories_.Count();
  CStr prefix, query;
  // Each directory's path joined to a separator, for the size lookups.
  if (!JoinName(directory, "", prefix)) return false;
  const uint32_t offset = text_.Count();
  if (!AddText(prefix.Text()) || !directories_.Add(&offset, 1)) return false;
  if (!JoinName(directory, pattern.Text(), query)) return false;
  // The names and kinds are all a count needs; the one size asked for is looked up then.
  plat::FoundFile found;
  plat::FindHandle h = plat::FindFirstNames(query.Text(), &found);
  // Nothing listed may also be a listing that failed: right for this call, never kept.
  if (!h) {
    provable_ = false;
    return true;
  }
  bool ok = true;
  do {
    if (IsDotEntry(found.name)) continue;
    if (found.attributes & plat::kAttrDirectory) {
      CStr sub;
      ok = JoinName(directory, found.name, sub);
      if (ok && !plat::PathIsLink(sub.Text())) {
        if (!plat::WatchSubdirectory(watch_, sub.Text())) provable_ = false;
        ok = FillTree(sub, pattern);
      }
    } else {
      File file{index, text_.Count()};
      ok = AddText(found.name) && files_.Add(&file, 1);
    }
  } while (ok && plat::FindNext(h, &found));
  // What a link leads to can change while no name in the tree does.
  if (plat::FindMetLink(h)) provable_ = false;
  plat::FindEnd(h);
  return ok;
}

bool KeptWalk::IsFor(const CStr& directory, const CStr& pattern) const {
  const char* kept = text_.Data();
  if (!kept || codePage_ != plat::CodePage() || std::strcmp(kept, directory.Text()) != 0) {
    return false;
  }
  return std::strcmp(kept + std::strlen(kept) + 1, pattern.Text()) == 0;
}

void KeptWalk::Clear() {
  text_.Release();
  directories_.Release();
  files_.Release();
  path_.Release();
}

bool KeptWalk::AddText(const char* text) {
  return text_.Add(text, static_cast<uint32_t>(std::strlen(text)) + 1);
}

KeptWalk* CurrentWalk(KeptWalk*& kept, const CStr& directory, const CStr& pattern) {
  if (!kept && !(kept = plat::New<KeptWalk>())) return nullptr;
  if (kept->Serves(directory, pattern)) return kept;
  return kept->Fill(directory, pattern) ? kept : nullptr;
}

void EndKeptWalk(KeptWalk* walk) { plat::Delete(walk); }
