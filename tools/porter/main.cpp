// porter: a command-line client of the library, built on its public header (only `porter reg`
// and the first-user request of `porter init` reach the library's settings functions). Exit
// codes: 0 success, 1 a status from the library, a missing item or failed output, 2 a usage
// error.
#include <cstdio>
#include <cstring>

#include "catalog.h"
#include "commands.h"
#include "interrupt.h"
#include "output.h"
#include "porter.h"
#include "text.h"

namespace {

// The command of a form: its first word.
std::string CommandOf(const std::string& form) { return form.substr(0, form.find(' ')); }

}  // namespace

int Usage(const std::string& form, const std::string& problem) {
  std::string line = "porter " + form + ": " + problem + "\n";
  const std::string command = CommandOf(form);
  const CommandInfo* info = FindCommand(command);
  const Form* exact = FindForm(form);
  if (exact) {
    line += std::string("usage: porter ") + exact->synopsis + "  (more: porter " + command +
            " --help)\n";
  } else if (info) {
    // A command of several forms, none of them chosen yet: their words.
    std::string words;
    for (const Form& f : info->forms) {
      Synopsis s = ParseSynopsis(f.synopsis);
      if (s.words.size() > 1) words += (words.empty() ? "" : " | ") + s.words[1];
    }
    line += "usage: porter " + command + " " + (words.empty() ? "..." : "(" + words + ") ...") +
            "  (more: porter " + command + " --help)\n";
  } else {
    line += "Try 'porter --help' for the commands.\n";
  }
  std::fputs(line.c_str(), stderr);
  return 2;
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

bool LibraryArg(const char* form, const char* arg, std::string* out, int* exitCode) {
  if (ToLibraryExact(arg, out)) return true;
  *exitCode =
      Usage(form, std::string("'") + arg + "': the library's code page cannot hold this text");
  return false;
}

bool ParseArguments(const char* form, int argc, char** argv, Arguments* out, int* exitCode) {
  const Form* known = FindForm(form);
  std::vector<Option> options =
      known ? ParseSynopsis(known->synopsis).options : std::vector<Option>{};
  bool optionsEnd = false;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    if (optionsEnd || std::strncmp(a, "--", 2) != 0) {
      out->positional.push_back(a);
      continue;
    }
    if (std::strcmp(a, "--") == 0) {
      optionsEnd = true;
      continue;
    }
    // --name=value is --name value.
    std::string name = a;
    const char* inlineValue = nullptr;
    size_t equals = name.find('=');
    if (equals != std::string::npos) {
      inlineValue = a + equals + 1;
      name.resize(equals);
    }
    const Option* option = nullptr;
    for (const Option& o : options) {
      if (o.name == name) option = &o;
    }
    std::string problem;
    if (!option) {
      std::vector<std::string> names;
      for (const Option& o : options) names.push_back(o.name);
      std::string meant = Suggest(name, names);
      problem = "unknown option '" + name + "'" + DidYouMean(meant);
    } else if (option->value.empty() && inlineValue) {
      problem = name + " takes no value";
    } else if (!option->value.empty() && !inlineValue && i + 1 >= argc) {
      problem = name + " needs a value (" + name + " " + option->value + ")";
    } else {
      std::string value = option->value.empty() ? "" : inlineValue ? inlineValue : argv[++i];
      if (!out->options.emplace(name, value).second) problem = name + " given twice";
    }
    if (!problem.empty()) {
      *exitCode = Usage(form, problem);
      return false;
    }
  }
  return true;
}

int UnknownSubcommand(const char* command, const char* word,
                      const std::vector<std::string>& known) {
  std::string meant = Suggest(word, known);
  return Usage(command, std::string("unknown subcommand '") + word + "'" + DidYouMean(meant));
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

std::string UnknownKind(const char* text) {
  std::string meant = Suggest(text, {"data", "tandem", "tutorial"});
  return std::string("unknown KIND '") + text + "' (data, tandem, tutorial or 1 to 3" +
         DidYouMean(meant) + ")";
}

int CmdVersion(int argc, char** argv) {
  Arguments args;
  int code = 0;
  if (!ParseArguments("version", argc, argv, &args, &code)) return code;
  if (!args.positional.empty()) return Usage("version", "takes no arguments");
  int32_t major = 0, minor = 0;
  int32_t r = OrbGetLibVersion(&major, &minor);
  if (r < 0) return Fail(r);
  Out(std::to_string(major) + "." + std::to_string(minor) + "\n");
  return 0;
}

// The name of a path kind as the messages give it.
std::string KindName(uint32_t kind) {
  static const char* const kNames[] = {"no", "data", "tandem", "tutorial"};
  return kind < 4 ? std::string(kNames[kind]) + " path" : "path kind " + std::to_string(kind);
}

int CmdPath(int argc, char** argv) {
  if (argc < 1) return Usage("path", "get or set expected");
  uint32_t kind = 0;
  Arguments args;
  int code = 0;
  if (std::strcmp(argv[0], "get") == 0) {
    if (!ParseArguments("path get", argc - 1, argv + 1, &args, &code)) return code;
    if (args.positional.size() != 1) return Usage("path get", "one KIND expected");
    if (!ParseKind(args.positional[0], &kind))
      return Usage("path get", UnknownKind(args.positional[0]));
    std::string path;
    int32_t r = ReadName([&](char* b, int16_t* s) { return TrnGetPath(kind, b, s); }, &path);
    if (r == kStatusPathNotSet && kind >= kPathData && kind <= kPathTutorial) {
      return FailLine(
          "the " + KindName(kind) + " is not set" +
              (kind == kPathData ? ": run 'porter init' or 'porter path set data DIR'" : ""),
          r);
    }
    if (r < 0) return Fail(r);
    PrintLine(path.c_str());
    return 0;
  }
  if (std::strcmp(argv[0], "set") == 0) {
    if (!ParseArguments("path set", argc - 1, argv + 1, &args, &code)) return code;
    if (args.positional.size() != 2) return Usage("path set", "KIND and PATH expected");
    if (!ParseKind(args.positional[0], &kind))
      return Usage("path set", UnknownKind(args.positional[0]));
    // Kind 0 names no path: the library answers 0 and stores nothing.
    if (kind == kPathNone) return Usage("path set", "KIND none names no path");
    std::string path;
    if (!LibraryArg("path set", args.positional[1], &path, &code)) return code;
    int32_t r = TrnSetPath(kind, path.c_str());
    if (r < 0) return Fail(r);
    return 0;
  }
  return UnknownSubcommand("path", argv[0], {"get", "set"});
}

int CmdHelp(int argc, char** argv) {
  if (argc == 0) {
    Out(UsageText());
    return 0;
  }
  if (std::strcmp(argv[0], "status") == 0 && argc == 1) return PrintStatusTable();
  if (const CommandInfo* c = FindCommand(argv[0])) {
    // "help reg query" is the help of reg, which shows every form.
    Out(CommandHelp(*c));
    return 0;
  }
  std::string meant = Suggest(argv[0], CommandNames());
  return Usage("help", std::string("unknown command '") + argv[0] + "'" + DidYouMean(meant));
}

struct Command {
  const char* name;
  int (*run)(int, char**);
};
const Command kRunners[] = {
    {"version", CmdVersion}, {"help", CmdHelp},         {"init", CmdInit},     {"users", CmdUsers},
    {"install", CmdInstall}, {"queue", CmdQueue},       {"remove", CmdRemove}, {"move", CmdMove},
    {"path", CmdPath},       {"conduits", CmdConduits}, {"filter", CmdFilter}, {"types", CmdTypes},
    {"mask", CmdMask},       {"reg", CmdReg},
};

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: porter COMMAND [ARGUMENTS]\nTry 'porter --help' for the commands.\n",
               stderr);
    return 2;
  }
  std::string cmd = argv[1];
  int n = argc - 2;
  char** rest = argv + 2;
  if (cmd == "--help" || cmd == "-h") return CmdHelp(n, rest);
  if (cmd == "--version") cmd = "version";
  // Internal: the shell's completion, and the Windows helper that removes an interrupted
  // install's staging copies.
  if (cmd == "__complete") return CmdComplete(n, rest);
  if (cmd == "__unstage") return RemoveStagingAfterExit(n, rest);
  for (const Command& c : kRunners) {
    if (cmd != c.name) continue;
    // COMMAND --help, anywhere before "--", is that command's help, and never an argument.
    for (int i = 0; i < n && std::strcmp(rest[i], "--") != 0; ++i) {
      if (std::strcmp(rest[i], "--help") == 0 || std::strcmp(rest[i], "-h") == 0) {
        Out(CommandHelp(*FindCommand(c.name)));
        return 0;
      }
    }
    return c.run(n, rest);
  }
  std::string meant = Suggest(cmd, CommandNames());
  std::string problem = "porter: unknown command '" + cmd + "'" + DidYouMean(meant) +
                        "\nTry 'porter --help' for the commands.\n";
  std::fputs(problem.c_str(), stderr);
  return 2;
}

}  // namespace

// Run has finished before FinishOutput starts, so text still in the buffer is flushed and a
// failure there still reaches the exit code.
int main(int argc, char** argv) { return FinishOutput(Run(argc, argv)); }
