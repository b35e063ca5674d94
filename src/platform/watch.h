// Change watches: the system's own report that a directory tree, and the names that lead to it,
// changed. A result read from the tree may be kept while its watch stays quiet. The system
// reports a change while the call that makes it runs, whatever the files' times then say, so a
// watch proves what a time stamp cannot: FAT and network shares keep no change time of their
// own, and any program can put a time back.
//
// What a watch covers: the entries of the watched directory and of each subdirectory added to
// it (a name made, removed or renamed, by any program of this machine), and the names of the
// directories above it, so that a rename anywhere along the path is seen too. The sizes of the
// files are not covered: Windows reports a size only once the file's cache is written out, so a
// caller that answers a size looks it up.
#pragma once

namespace plat {

using TreeWatch = struct TreeWatchRecord*;

// Starts watching the directory at `path`, to be called before it is listed. Null where nothing
// could prove a kept listing: a file system that another machine, or a process outside this
// system, can change unseen (a network share, a user-space file system), a relative path (the
// current directory may change), a path through a link (its target may change unseen), or no
// watch to be had. The caller then reads afresh at every call.
TreeWatch WatchTree(const char* path);
// Watches the directory at `path` instead of what `w` watched, as WatchTree does, reusing what
// it holds; false where WatchTree would give none, and `w` is then never quiet until restarted.
bool WatchRestart(TreeWatch w, const char* path);
// Adds `path`, a subdirectory of the tree reached by its name from a directory already watched,
// to be called before it is listed. False when it cannot be watched; the watch then stays
// unquiet for good.
bool WatchSubdirectory(TreeWatch w, const char* path);
// Nothing the watch covers has changed since it began. Once false it stays false.
bool WatchQuiet(TreeWatch w);
void WatchEnd(TreeWatch w);

}  // namespace plat
