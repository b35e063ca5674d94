// The FIFO guard: a watcher thread that, should the test still be running long after it ought
// to be done, opens the FIFO itself so that an open waiting there returns.
#include "support/fifo_guard.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <utility>

namespace porter_test {
namespace {
// Far longer than any call under test takes; only a call that waits for ever reaches it.
constexpr std::chrono::seconds kPatience(20);
}  // namespace

FifoGuard::FifoGuard(std::string path) : path_(std::move(path)) {
  made_ = mkfifo(path_.c_str(), 0644) == 0;
  if (made_) watcher_ = std::thread([this] { Watch(); });
}

FifoGuard::~FifoGuard() { ReleasedAWaiter(); }

bool FifoGuard::ReleasedAWaiter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  return released_;
}

void FifoGuard::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (wake_.wait_for(lock, kPatience, [this] { return stop_; })) return;
  // From now on every open that waits is let go, until the test stops the watch. A writer that
  // does not wait opens only while a reader has the FIFO open; one opened by code that returned
  // at once would have been closed long ago.
  do {
    int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      released_ = true;
      close(fd);
    }
  } while (!wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stop_; }));
}

}  // namespace porter_test

#endif
