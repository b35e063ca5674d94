// The install progress bar.
#include "progress.h"

#include <cstdio>

#include "system.h"

namespace {

// Work that is large: many files or many bytes. Smaller work gets a bar once it has run this
// long, so that a slow disk still shows that something happens.
constexpr uint64_t kManyFiles = 50;
constexpr uint64_t kManyBytes = 64ull << 20;
constexpr auto kLong = std::chrono::milliseconds(700);
constexpr int kBarWidth = 30;

std::string Amount(uint64_t bytes) {
  char text[32];
  if (bytes < (1u << 20)) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
  } else if (bytes < (1ull << 30)) {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  } else {
    std::snprintf(text, sizeof text, "%.2f GiB", static_cast<double>(bytes) / (1 << 30));
  }
  return text;
}

}  // namespace

Progress::Progress(uint64_t files, uint64_t bytes)
    : terminal_(os::IsTerminal(stderr)),
      files_(files),
      bytes_(bytes),
      start_(std::chrono::steady_clock::now()) {
  wanted_ = terminal_ && (files >= kManyFiles || bytes >= kManyBytes);
  Show();
}

Progress::~Progress() {
  Hide();
  if (wanted_) std::fflush(stderr);
}

void Progress::Advance(uint64_t bytes) {
  ++filesDone_;
  bytesDone_ += bytes;
  if (terminal_ && !wanted_ && filesDone_ < files_ &&
      std::chrono::steady_clock::now() - start_ >= kLong) {
    wanted_ = true;
  }
  Show();
}

void Progress::Hide() {
  if (!visible_) return;
  // Spaces rather than an escape sequence, which not every Windows console understands.
  std::fprintf(stderr, "\r%s\r", std::string(drawn_, ' ').c_str());
  std::fflush(stderr);
  visible_ = false;
  drawn_ = 0;
}

void Progress::Show() {
  if (!wanted_) return;
  Draw();
}

void Progress::Draw() {
  // By bytes where there are any, so that one large file counts for what it is.
  double done = bytes_   ? static_cast<double>(bytesDone_) / static_cast<double>(bytes_)
                : files_ ? static_cast<double>(filesDone_) / static_cast<double>(files_)
                         : 1.0;
  if (done > 1.0) done = 1.0;
  int filled = static_cast<int>(done * kBarWidth);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '.');
  std::string line = "[" + bar + "] " + std::to_string(filesDone_) + "/" + std::to_string(files_) +
                     " files, " + Amount(bytesDone_) + " of " + Amount(bytes_);
  // A shorter line than the last one leaves no remains of it.
  size_t width = line.size();
  if (width < drawn_) line.append(drawn_ - width, ' ');
  std::fprintf(stderr, "\r%s", line.c_str());
  drawn_ = line.size();
  std::fflush(stderr);
  visible_ = true;
}
