// POSIX: a FIFO where a test wants one, watched so that code which opens it and waits for a
// writer is set free again and found out, instead of holding the test program up for ever.
#pragma once

#if !defined(_WIN32)

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace porter_test {

class FifoGuard {
 public:
  // Makes a FIFO at `path` (a native name).
  explicit FifoGuard(std::string path);
  ~FifoGuard();
  FifoGuard(const FifoGuard&) = delete;
  FifoGuard& operator=(const FifoGuard&) = delete;

  bool Made() const { return made_; }
  // Stops watching. True when something had opened the FIFO for reading and was still waiting
  // in that open when the watch ran out; the guard then let it go on (to an empty FIFO).
  bool ReleasedAWaiter();

 private:
  void Watch();

  std::string path_;
  bool made_ = false;
  bool stop_ = false;
  bool released_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread watcher_;
};

}  // namespace porter_test

#endif
