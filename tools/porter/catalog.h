// The client's commands as the person at the terminal meets them: each form's synopsis, what it
// does, its options and an example. The usage text, each command's help, the options a command
// accepts, the suggestions for a mistyped word and the shell completion are all read from here.
#pragma once

#include <string>
#include <vector>

// One way of calling a command: "install USER FILE... [--dest D | --slot N]". Lower-case words
// are typed as they stand, upper-case ones are placeholders ("..." repeats one), words that begin
// with "--" are options, followed by their value's placeholder when they take one. A USER
// placeholder implies the option --id N.
struct Form {
  const char* synopsis;
  const char* summary;  // one line of the command list
};

struct CommandInfo {
  const char* name;
  std::vector<Form> forms;
  const char* details;  // the help's body: options and notes, lines of at most 78 columns
  const char* example;  // command lines, one a line
};

// Every command, in the order the command list shows them.
const std::vector<CommandInfo>& Commands();
const CommandInfo* FindCommand(const std::string& name);
// The form whose typed words are `words` ("mask reset"); null when there is none.
const Form* FindForm(const std::string& words);

// What a synopsis says: its typed words, its placeholders in order, and its options.
struct Option {
  std::string name;   // "--slot"
  std::string value;  // its placeholder ("N"), empty for a flag
};
struct Synopsis {
  std::vector<std::string> words;       // "mask", "reset"
  std::vector<std::string> positional;  // "USER", "FILE..."
  std::vector<Option> options;
};
Synopsis ParseSynopsis(const char* synopsis);

// The usage text of `porter --help`.
std::string UsageText();
// A command's help: its forms, what they do, options and an example.
std::string CommandHelp(const CommandInfo& command);

// The closest of `candidates` to a mistyped `word`, or "" when none is close enough to be meant.
std::string Suggest(const std::string& word, const std::vector<std::string>& candidates);
// "; did you mean 'MEANT'?" after a word that is not known, or "" when nothing was meant.
std::string DidYouMean(const std::string& meant);
// The names of the commands, for suggestions and completion.
std::vector<std::string> CommandNames();
