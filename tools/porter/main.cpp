// porter: a command-line client of the library, built on its public header (only `porter reg`
// and the first-user request of `porter init` reach the library's settings functions). Exit
// codes: 0 success, 1 a status from the library, a missing item or failed output, 2 a usage
// error.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "output.h"
#include "porter.h"
#include "text.h"

namespace {

// Runs one command of the client per process. main hands the arguments to Run, which answers help
// and version itself and finds the other commands in a table of handlers; FinishOutput then
// settles the exit code. The parsers shared by the handlers answer false on bad input, and those
// that take an exitCode have by then printed the problem through Usage, so the caller only has to
// return that code. Negative statuses from the library go to Fail, which words them from one table
// and gives 1, where Usage gives 2.
struct StatusEntry {
  int32_t code;
  const char* name;
  const char* text;
};

// StatusName and StatusText both search this table from the top, so one entry serves both the
// wording and the constant's name. A status without an entry is still reported, by its number.
const StatusEntry kStatusNames[] = {
    {kStatusIndexAtEnd, "kStatusIndexAtEnd", "index at the end of the list"},
    {kStatusIndexPastEnd, "kStatusIndexPastEnd", "index past the end of the list"},
    {kStatusBufferTooSmall, "kStatusBufferTooSmall", "buffer too small"},
    {kStatusCopyFailed, "kStatusCopyFailed", "copy failed"},
    {kStatusNoUserName, "kStatusNoUserName", "no user name"},
    {kStatusNoFilePath, "kStatusNoFilePath", "no file path"},
    {kStatusNoSuchFile, "kStatusNoSuchFile", "no such file"},
    {kStatusBadPathKind, "kStatusBadPathKind", "bad path kind"},
    {kStatusPathNotSet, "kStatusPathNotSet", "path not set"},
    {kStatusNoPath, "kStatusNoPath", "no path"},
    {kStatusAlreadyQueued, "kStatusAlreadyQueued", "file already queued"},
    {kStatusSourceMissing, "kStatusSourceMissing", "source file missing"},
    {kStatusNoSuchEntry, "kStatusNoSuchEntry", "no such entry"},
    {kStatusNoInstallDir, "kStatusNoInstallDir", "no install directory"},
    {kStatusNoOutput, "kStatusNoOutput", "no output"},
    {kStatusNoSuchCreator, "kStatusNoSuchCreator", "no such creator"},
    {kStatusNoDataPath, "kStatusNoDataPath", "no desktop data path"},
    {kStatusNoUsers, "kStatusNoUsers", "no users"},
    {kStatusNoSuchUserId, "kStatusNoSuchUserId", "no such user ID"},
    {kStatusDeleteFailed, "kStatusDeleteFailed", "delete failed"},
    {kStatusMoveFailed, "kStatusMoveFailed", "move failed"},
    {kStatusSettingsWriteFailed, "kStatusSettingsWriteFailed",
     "the settings store did not take the write"},
    {kStatusNoSuchUser, "kStatusNoSuchUser", "no such user"},
    {kConfigNoConduit, "kConfigNoConduit", "no install conduit takes every file"},
};

// Goes to stdout when help is asked for and to stderr after a usage error. The text is separate
// from the command table in Run, so a new command has to be entered in both.
const char kUsage[] =
    "usage: porter COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  version, --version      print the library's version\n"
    "  init [DIR] [--user NAME]\n"
    "                          make a desktop in DIR (a new temporary directory without it):\n"
    "                          its data path, a first user and the built-in conduits\n"
    "  users [--json]          list the users: name, ID, profile or not, directory\n"
    "  install USER FILE... [--dest D | --slot N]\n"
    "                          queue files for the handheld, for a destination below the\n"
    "                          card directory, or for the card in slot N\n"
    "  queue USER [PATTERN | --slot N] [--json]\n"
    "                          list the waiting files with their sizes (without PATTERN,\n"
    "                          those of every conduit)\n"
    "  remove USER FILE [--slot N]\n"
    "                          remove a waiting file\n"
    "  move USER FILE (--to-slot N | --from-slot N [--to-slot M])\n"
    "                          move a waiting file from the handheld to a card, back, or\n"
    "                          from one card to another\n"
    "  path get KIND           print a path kept for the suite\n"
    "  path set KIND PATH      store a path kept for the suite\n"
    "  conduits [--json]       list the install conduits\n"
    "  conduits install-builtin\n"
    "                          write the built-in conduits into the settings store\n"
    "  filter [--user NAME]    print the install filter, a description and pattern a line\n"
    "  types                   print the file types the conduits take\n"
    "  mask get USER           print a user's pending-install mask\n"
    "  mask reset USER BITS    clear bits of a user's pending-install mask\n"
    "  reg query KEY [VALUE]   print a key's values (NAME TYPE DATA) or one value's data\n"
    "  reg add KEY VALUE (--string TEXT | --dword N)\n"
    "                          write a value, creating the key\n"
    "  reg delete KEY [VALUE] [--force]\n"
    "                          delete a value, or a key with everything below it (the\n"
    "                          whole suite, KEY \\, only with --force)\n"
    "  --help                  print this text\n"
    "\n"
    "USER is a user's name, or --id N for the user with ID N.\n"
    "KIND is 1 or data (the desktop data directory), 2 or tandem, 3 or tutorial.\n"
    "BITS, N and user IDs are 0 to 4294967295, slots 0 to 2147483647, in decimal or 0x hex.\n"
    "KEY is relative to the suite's settings root, with backslashes\n"
    "(\"Tandem Manager\\InstallConduit1\").\n";

}  // namespace

// A null problem prints the usage text alone, as when no command is given. The result is always 2,
// so that a handler can end with "return Usage(...)".
int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "porter: %s\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
}

std::string StatusName(int32_t status) {
  std::string number = std::to_string(status);
  for (const StatusEntry& s : kStatusNames) {
    // The parentheses make a std::string first; s.name + ", " would add two char pointers, which
    // does not compile.
    if (s.code == status) return s.name + (", " + number);
  }
  return number;
}

// Puts the wording first and what StatusName gives in brackets after it, as in "no users
// (kStatusNoUsers, N)" with N the number.
std::string StatusText(int32_t status) {
  for (const StatusEntry& s : kStatusNames) {
    if (s.code == status) return std::string(s.text) + " (" + StatusName(status) + ")";
  }
  return "unexpected status " + std::to_string(status);
}

// The exit code is 1 whatever the status, and the message goes to stderr, so it never mixes with a
// listing on stdout.
int Fail(int32_t status) {
  std::fprintf(stderr, "porter: %s\n", StatusText(status).c_str());
  return 1;
}

// For failures that have no library status. Only the detail passes through FromLibrary; text is
// printed as it stands.
int FailText(const char* text, const char* detail) {
  std::fprintf(stderr, "porter: %s (%s)\n", text, FromLibrary(detail).c_str());
  return 1;
}

// Stores the number only on success, so a caller's variable keeps its earlier value when the text
// is refused. "0x1F" gives 1 * 16 + 15 = 31, "0" is accepted, and "010", "+5" and null are
// refused.
bool ParseUnsigned32(const char* text, uint32_t* value) {
  if (!text) return false;
  // Only digits are read: no white space, sign or other prefix of any kind before them.
  bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* p = hex ? text + 2 : text;
  // Nothing left to read means an empty text or a bare "0x", neither of which is a number.
  if (!*p) return false;
  // A leading 0 would read as octal to C; only decimal and 0x hex are numbers here.
  if (!hex && p[0] == '0' && p[1]) return false;
  // 64 bits wide so that the range check sees the overflow: "4294967296" reaches 429496729 * 10 +
  // 6, one above the limit, where 32 bits would have wrapped to 0. The check after every digit
  // keeps v small enough that the next step cannot overflow either.
  uint64_t v = 0;
  for (; *p; ++p) {
    unsigned digit;
    if (*p >= '0' && *p <= '9') {
      digit = static_cast<unsigned>(*p - '0');
    } else if (hex && *p >= 'a' && *p <= 'f') {
      digit = static_cast<unsigned>(*p - 'a' + 10);
    } else if (hex && *p >= 'A' && *p <= 'F') {
      digit = static_cast<unsigned>(*p - 'A' + 10);
    } else {
      return false;
    }
    v = v * (hex ? 16 : 10) + digit;
    if (v > 0xFFFFFFFFull) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

// The upper limit keeps the cast to int32_t from turning negative: 2147483647 is the last slot
// accepted, 2147483648 is refused.
bool ParseSlot(const char* text, int32_t* slot) {
  uint32_t v = 0;
  if (!ParseUnsigned32(text, &v) || v > 0x7FFFFFFFu) return false;
  *slot = static_cast<int32_t>(v);
  return true;
}

// On failure the problem is already printed and *exitCode is 2; on success *exitCode is left
// alone.
bool LibraryArg(const char* arg, std::string* out, int* exitCode) {
  if (ToLibraryExact(arg, out)) return true;
  std::string problem = std::string(arg) + ": the library's code page cannot hold this text";
  *exitCode = Usage(problem.c_str());
  return false;
}

// Expects argv to start after the command's own name. Options and positionals may come in any
// order: with --user in withValue, "DIR --user Ann" gives the positional DIR and the option --user
// with the value Ann. Parsing stops at the first problem, and out then holds only what was read
// before it, so it must not be used after false.
bool ParseArguments(const char* command, int argc, char** argv,
                    const std::vector<const char*>& withValue,
                    const std::vector<const char*>& flags, Arguments* out, int* exitCode) {
  // Cleared by a bare "--", after which everything is positional, so that a file name beginning
  // with "--" can be given.
  bool options = true;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    // An argument with a single dash, such as "-x", counts as positional, not as an unknown
    // option.
    if (!options || std::strncmp(a, "--", 2) != 0) {
      out->positional.push_back(a);
      continue;
    }
    if (std::strcmp(a, "--") == 0) {
      options = false;
      continue;
    }
    std::string problem;
    bool known = false;
    for (const char* name : withValue) {
      if (std::strcmp(a, name) != 0) continue;
      known = true;
      if (i + 1 >= argc) {
        problem = std::string(command) + ": " + a + " needs a value";
      } else if (!out->options.emplace(a, argv[++i]).second) {
        problem = std::string(command) + ": " + a + " given twice";
      }
    }
    for (const char* name : flags) {
      if (std::strcmp(a, name) != 0) continue;
      known = true;
      if (!out->options.emplace(a, "").second) {
        problem = std::string(command) + ": " + a + " given twice";
      }
    }
    // Names are compared whole, so "--slot=3" ends here; the value has to be an argument of its
    // own.
    if (!known) problem = std::string(command) + ": unknown option " + a;
    if (!problem.empty()) {
      *exitCode = Usage(problem.c_str());
      return false;
    }
  }
  return true;
}

namespace {

// Parses a path kind by number or by name; false when it is neither. The library reads only the
// low 16 bits of a kind, so a larger number would name another kind than the one typed.
bool ParseKind(const char* text, uint32_t* kind) {
  // The position in the array is the kind's number: "tandem" is found at index 2 and gives kind 2.
  // The order must therefore stay as it is, and the loop's bound of 4 must follow the array's
  // length.
  static const char* const kNames[] = {"none", "data", "tandem", "tutorial"};
  for (uint32_t i = 0; i < 4; ++i) {
    if (std::strcmp(text, kNames[i]) == 0) {
      *kind = i;
      return true;
    }
  }
  // 65538 is 0x10002, whose low 16 bits are 2, so it would pass for tandem without the limit.
  // *kind has been overwritten by then, so callers must not use it after false.
  return ParseUnsigned32(text, kind) && *kind <= 0xFFFF;
}

int CmdVersion() {
  int32_t major = 0, minor = 0;
  int32_t r = OrbGetLibVersion(&major, &minor);
  if (r < 0) return Fail(r);
  // The result can be ignored because FinishOutput in main turns a 0 into 1 when a write has
  // failed.
  Out(std::to_string(major) + "." + std::to_string(minor) + "\n");
  return 0;
}

// get passes kind 0 on to the library, while set refuses it before any call.
int CmdPath(int argc, char** argv) {
  if (argc < 1) return Usage("path: get or set?");
  uint32_t kind = 0;
  if (std::strcmp(argv[0], "get") == 0) {
    if (argc != 2) return Usage("path get: one KIND expected");
    if (!ParseKind(argv[1], &kind)) return Usage("path get: unknown KIND");
    std::string path;
    int32_t r = ReadName([&](char* b, int16_t* s) { return TrnGetPath(kind, b, s); }, &path);
    if (r < 0) return Fail(r);
    PrintLine(path.c_str());
    return 0;
  }
  if (std::strcmp(argv[0], "set") == 0) {
    if (argc != 3) return Usage("path set: KIND and PATH expected");
    if (!ParseKind(argv[1], &kind)) return Usage("path set: unknown KIND");
    // Kind 0 names no path: the library answers 0 and stores nothing.
    if (kind == kPathNone) return Usage("path set: KIND none names no path");
    std::string path;
    int code = 0;
    if (!LibraryArg(argv[2], &path, &code)) return code;
    int32_t r = TrnSetPath(kind, path.c_str());
    if (r < 0) return Fail(r);
    return 0;
  }
  return Usage("path: get or set?");
}

// Handlers receive only what follows the command name: for "porter path get 1", argc is 4, so
// CmdPath gets n = 2 with "get" as its argv[0].
int Run(int argc, char** argv) {
  // Must come before argv[1] is used as text, since it is null when no command is given.
  if (argc < 2) return Usage(nullptr);
  const char* cmd = argv[1];
  int n = argc - 2;
  char** rest = argv + 2;
  if (std::strcmp(cmd, "--help") == 0 || std::strcmp(cmd, "-h") == 0 ||
      std::strcmp(cmd, "help") == 0) {
    Out(kUsage);
    return 0;
  }
  if (std::strcmp(cmd, "version") == 0 || std::strcmp(cmd, "--version") == 0) {
    if (n != 0) return Usage("version takes no arguments");
    return CmdVersion();
  }
  struct Command {
    const char* name;
    int (*run)(int, char**);
  };
  static const Command kCommands[] = {
      {"path", CmdPath},     {"reg", CmdReg},         {"conduits", CmdConduits},
      {"filter", CmdFilter}, {"types", CmdTypes},     {"mask", CmdMask},
      {"users", CmdUsers},   {"install", CmdInstall}, {"queue", CmdQueue},
      {"remove", CmdRemove}, {"move", CmdMove},       {"init", CmdInit},
  };
  for (const Command& c : kCommands) {
    if (std::strcmp(cmd, c.name) == 0) return c.run(n, rest);
  }
  return Usage("unknown command");
}

}  // namespace

// Run has finished before FinishOutput starts, so text still in the buffer is flushed and a
// failure there still reaches the exit code.
int main(int argc, char** argv) { return FinishOutput(Run(argc, argv)); }
