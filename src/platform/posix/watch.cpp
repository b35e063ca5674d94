// POSIX: change watches where the system gives none this library knows (Linux has its own in
// linux_watch.cpp). No watch is had, so nothing kept is vouched for by one, and callers read
// afresh at every call.
#if !defined(__linux__)

#include "platform/watch.h"

namespace plat {

TreeWatch WatchTree(const char*) { return nullptr; }

bool WatchRestart(TreeWatch, const char*) { return false; }

bool WatchSubdirectory(TreeWatch, const char*) { return false; }

bool WatchQuiet(TreeWatch) { return false; }

void WatchEnd(TreeWatch) {}

}  // namespace plat

#endif
