// The baselines that set the library's file work beside what the system itself costs: a file's
// bytes read in one go, and a save at its safest and simplest.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

// The whole file at `path`; empty when it cannot be read.
inline std::vector<char> ReadAllBytes(const std::string& path) {
  std::vector<char> bytes;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return bytes;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
  close(fd);
  return bytes;
}

// What a safe save of `bytes` costs at the least, timed in `state`: a new file in `dir`,
// written, flushed and renamed over the old one.
inline void TimePlainSafeWrite(benchmark::State& state, const std::string& dir,
                               const std::vector<char>& bytes) {
  const std::string temp = dir + "plain.tmp", target = dir + "plain.dat";
  for (auto _ : state) {
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        fsync(fd) != 0) {
      state.SkipWithError("write");
    }
    if (fd >= 0) close(fd);
    if (rename(temp.c_str(), target.c_str()) != 0) state.SkipWithError("rename");
  }
  unlink(target.c_str());
}
