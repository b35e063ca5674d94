// The client's commands, one family per file, and the argument and reporting helpers they share.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "porter.h"

// A usage error of a command or form ("install", "mask reset"): "porter FORM: PROBLEM" and a
// line with its synopsis and where its help is, on stderr; answers the usage exit code, 2.
int Usage(const std::string& form, const std::string& problem);
// Reports a negative library status on stderr, after `subject` (what it is about, as the
// terminal shows it) when there is one, with the next step where one is plain; answers exit
// code 1. A settings store that cannot be one is named instead of the status it caused.
int Fail(int32_t status);
int FailAbout(const std::string& subject, int32_t status);
// "porter: TEXT (NAME, N)", for a status that the caller words itself.
int FailLine(const std::string& text, int32_t status);
// The words, name and number of a status: "no such user (kStatusNoSuchUser, -554)".
std::string StatusText(int32_t status);
// Only its name and number: "kStatusNoSuchUser, -554".
std::string StatusName(int32_t status);
// Reports a failure that has no library status: "porter: SUBJECT: TEXT"; answers exit code 1.
int FailText(const std::string& subject, const std::string& text);
// The same for a failure of the settings store, which names the store's file when that is what
// is wrong.
int FailStore(const std::string& subject, const std::string& text);
// A subcommand of `command` that is none of `known`: named, with the one meant where one is
// close; answers 2.
int UnknownSubcommand(const char* command, const char* word, const std::vector<std::string>& known);
// Before the built-in conduits are written: 0 when the code page holds their texts; else, with
// nothing written, says which locale to use and answers 1.
int BuiltinTextsGuard(const char* form);
// The statuses as a table: code, name and the client's words.
int PrintStatusTable();
// Parses an unsigned 32-bit number in decimal or 0x hex, nothing before or after it; false for
// anything else.
bool ParseUnsigned32(const char* text, uint32_t* value);
// A slot number: 0 to 2147483647, as ParseUnsigned32 reads it.
bool ParseSlot(const char* text, int32_t* slot);

// An argument of `form` converted for the library. False, with the problem reported as a usage
// error in *exitCode, when the library's code page cannot hold it.
bool LibraryArg(const char* form, const char* arg, std::string* out, int* exitCode);

// The options and the other arguments of a command. Options are "--name", those that take a
// value are followed by it or written "--name=value"; "--" ends the options.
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
// missing value. The options are those of the form's synopsis in the catalog.
bool ParseArguments(const char* form, int argc, char** argv, Arguments* out, int* exitCode);

// A user named on the command line: by name (the first other argument) or by ID with --id N.
// The commands need the name for the Trn exports and the ID for the Orb ones.
struct UserArg {
  uint32_t id = 0;
  std::string name;  // in the library's code page
  bool haveName = false;
  bool haveId = false;
};
// The start of every command that names a user: its arguments, and the user from --id or from
// the first other argument, which is taken off. False, with the exit code in *exitCode, for a
// usage error.
bool ParseUserCommand(const char* form, int argc, char** argv, Arguments* args, UserArg* user,
                      int* exitCode);
// Fill in the name or the ID through the exports; 0, or the exit code of the failure reported.
// A user named by ID whose name leads the name exports to another user is refused: they would
// act on that user.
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
int CmdComplete(int argc, char** argv);

// How the user lookups see one row of the user list. The exports look users up by name, so
// users who share a name cannot be told apart: such a row is ambiguous and carries nothing
// else, since whatever a lookup answered might be another user's.
struct UserRow {
  std::string name;       // in the library's code page
  std::string directory;  // as the terminal shows it
  bool ambiguous = false;
  bool haveId = false, haveDirectory = false;
  uint32_t id = 0;
  int32_t profile = 0;  // 1, 0, or the status that kept it unknown
};
// The rows of every user; 0 or the failing status.
int32_t ReadUserRows(std::vector<UserRow>* rows);

// The patterns of every conduit's filter (each item of a pattern list on its own, without
// repeats), in the library's code page, and the status when the conduits could not be read.
int32_t ConduitPatterns(std::vector<std::string>* patterns);
