// Ctrl-C (and a polite kill) while `porter install` queues files. The library copies a file to
// a staging file in the user's directory and holds it until it is moved into place; a process
// that ends mid-copy would leave that copy there until the user's next install. While a guard
// lives, an interrupt stops the process at once and removes the staging copies this process
// made, so the queue holds each file whole or not at all and nothing else is left behind.
#pragma once

#include <string>

class InstallGuard {
 public:
  // `stagingDirectory`: the user's directory, as the terminal spells it; empty when it is not
  // known, and then nothing is removed.
  explicit InstallGuard(const std::string& stagingDirectory);
  ~InstallGuard();
  InstallGuard(const InstallGuard&) = delete;
  InstallGuard& operator=(const InstallGuard&) = delete;
  // The file being queued, named in the message that an interrupt prints.
  void Queuing(const std::string& file);
};

// The Windows side's helper process: waits for the interrupted client to end, then removes the
// staging copies it left (a copy held open cannot be removed while the client lives). Answers
// the exit code.
int RemoveStagingAfterExit(int argc, char** argv);
