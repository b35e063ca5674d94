// The client's commands, one family per file, and the argument and reporting helpers they share.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "porter.h"

// Prints a problem and the usage text on stderr; answers the usage exit code, 2.
int Usage(const char* problem);
// Reports a negative library status on stderr; answers exit code 1.
int Fail(int32_t status);
// The words, name and number of a status: "no such user (kStatusNoSuchUser, -554)".
std::string StatusText(int32_t status);
// Only its name and number: "kStatusNoSuchUser, -554".
std::string StatusName(int32_t status);
// Reports a failure that has no library status (a missing key, say); answers exit code 1.
int FailText(const char* text, const char* detail);
// Parses an unsigned 32-bit number in decimal or 0x hex, nothing before or after it; false for
// anything else.
bool ParseUnsigned32(const char* text, uint32_t* value);
// A slot number: 0 to 2147483647, as ParseUnsigned32 reads it.
bool ParseSlot(const char* text, int32_t* slot);

// An argument converted for the library. False, with the problem reported as a usage error in
// *exitCode, when the library's code page cannot hold it.
bool LibraryArg(const char* arg, std::string* out, int* exitCode);

// The options and the other arguments of a command. Options are "--name", those that take a
// value are followed by it; "--" ends the options.
struct Arguments {
  std::map<std::string, std::string> options;
  std::vector<const char*> positional;
  bool Has(const char* name) const { return options.count(name) != 0; }
  const char* Get(const char* name) const {
    auto it = options.find(name);
    return it == options.end() ? nullptr : it->second.c_str();
  }
};
// False, with the usage error's exit code in *exitCode, for an unknown or repeated option or a
// missing value. `withValue` and `flags` list the options the command takes.
bool ParseArguments(const char* command, int argc, char** argv,
                    const std::vector<const char*>& withValue,
                    const std::vector<const char*>& flags, Arguments* out, int* exitCode);

// A user named on the command line: by name (the first other argument) or by ID with --id N.
// The commands need the name for the Trn exports and the ID for the Orb ones.
struct UserArg {
  uint32_t id = 0;
  std::string name;  // in the library's code page
  bool haveName = false;
  bool haveId = false;
};
// The start of every command that names a user: its arguments (--id is added to `withValue`),
// and the user from --id or from the first other argument, which is taken off. False, with the
// exit code in *exitCode, for a usage error.
bool ParseUserCommand(const char* command, int argc, char** argv,
                      std::vector<const char*> withValue, const std::vector<const char*>& flags,
                      Arguments* args, UserArg* user, int* exitCode);
// Fill in the name or the ID through the exports; 0, or the exit code of the failure reported.
int NeedUserName(UserArg* user);
int NeedUserId(UserArg* user);

// Reads a text through an export that answers kStatusBufferTooSmall with the size it needs,
// growing the buffer as told: a size with the terminator (rules A and B), or without it (rule
// C, `sizeWithoutTerminator`). Answers the export's result (a length, 0 or a status).
template <class Size, class Call>
int32_t ReadText(Call call, std::string* out, bool sizeWithoutTerminator = false) {
  std::vector<char> buffer(261);
  for (;;) {
    Size size = static_cast<Size>(buffer.size());
    int32_t r = call(buffer.data(), &size);
    // A 16-bit size that would need more than its 16 bits comes back negative and ends here.
    int64_t need = static_cast<int64_t>(size) + (sizeWithoutTerminator ? 1 : 0);
    if (r == kStatusBufferTooSmall && need > static_cast<int64_t>(buffer.size())) {
      buffer.resize(static_cast<size_t>(need));
      continue;
    }
    if (r < 0) return r;
    out->assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
    return r;
  }
}
// A name under the 16-bit size rule (A).
template <class Call>
int32_t ReadName(Call call, std::string* out) {
  return ReadText<int16_t>(call, out);
}

int CmdReg(int argc, char** argv);
int CmdConduits(int argc, char** argv);
int CmdFilter(int argc, char** argv);
int CmdTypes(int argc, char** argv);
int CmdMask(int argc, char** argv);
int CmdUsers(int argc, char** argv);
int CmdInstall(int argc, char** argv);
int CmdQueue(int argc, char** argv);
int CmdRemove(int argc, char** argv);
int CmdMove(int argc, char** argv);
int CmdInit(int argc, char** argv);

// The patterns of every conduit's filter (each item of a pattern list on its own, without
// repeats), in the library's code page, and the status when the conduits could not be read.
int32_t ConduitPatterns(std::vector<std::string>* patterns);
