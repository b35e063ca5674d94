// A progress bar on stderr for `porter install`: drawn only on a terminal and only when the
// work is large or has taken a while. Each file is copied by one call of the library, so the
// bar moves a file at a time and shows the bytes done of the total.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class Progress {
 public:
  Progress(uint64_t files, uint64_t bytes);
  ~Progress();
  // One more file done (queued or not), with its size.
  void Advance(uint64_t bytes);
  // Takes the bar off the screen before a line is written, and puts it back after.
  void Hide();
  void Show();

 private:
  void Draw();
  bool terminal_;
  bool visible_ = false;
  bool wanted_ = false;
  uint64_t files_, bytes_;
  uint64_t filesDone_ = 0, bytesDone_ = 0;
  size_t drawn_ = 0;  // the length of the line on the screen
  std::chrono::steady_clock::time_point start_;
};
