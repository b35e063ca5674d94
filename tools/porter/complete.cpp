// porter __complete CWORD WORD...: the words that may stand at position CWORD of the command
// line WORD... (WORD 0 being porter itself), one a line, for the shell's completion. It reads
// the commands, subcommands and options from the catalog, and the user names from the library.
// A line "::files" or "::dirs" asks the shell to offer names from the file system instead.
#include <cstdlib>
#include <string>
#include <vector>

#include "catalog.h"
#include "commands.h"
#include "output.h"
#include "porter.h"
#include "text.h"

namespace {

std::vector<std::string> UserNames() {
  std::vector<std::string> names;
  for (uint32_t i = 0;; ++i) {
    std::string name;
    if (ReadName([&](char* b, int16_t* s) { return TrnGetUser(i, b, s); }, &name) < 0) break;
    if (!name.empty()) names.push_back(FromLibrary(name.c_str()));
  }
  return names;
}

// The candidates for a placeholder of a synopsis.
std::vector<std::string> ForPlaceholder(std::string placeholder) {
  if (placeholder.size() > 3 && placeholder.compare(placeholder.size() - 3, 3, "...") == 0) {
    placeholder.resize(placeholder.size() - 3);
  }
  if (placeholder == "USER") return UserNames();
  if (placeholder == "KIND") return {"data", "tandem", "tutorial"};
  if (placeholder == "COMMAND") return CommandNames();
  if (placeholder == "FILE" || placeholder == "PATH") return {"::files"};
  if (placeholder == "DIR") return {"::dirs"};
  return {};
}

bool TakesValue(const Synopsis& s, const std::string& word) {
  for (const Option& o : s.options) {
    if (o.name == word) return !o.value.empty();
  }
  return false;
}

std::vector<std::string> Candidates(const std::vector<std::string>& words, size_t current) {
  if (current <= 1) {
    std::vector<std::string> names = CommandNames();
    names.push_back("--help");
    names.push_back("--version");
    return names;
  }
  const CommandInfo* command = FindCommand(words[1]);
  if (!command) return {};
  // The forms whose typed words agree with what stands before the current word.
  std::vector<Synopsis> forms;
  for (const Form& f : command->forms) {
    Synopsis s = ParseSynopsis(f.synopsis);
    // Typed word k of a form stands at position k + 1 of the line (after "porter").
    bool agrees = true;
    for (size_t k = 1; k < s.words.size() && k + 1 < current; ++k) {
      agrees = agrees && words[k + 1] == s.words[k];
    }
    if (agrees) forms.push_back(s);
  }
  std::vector<std::string> out;
  const std::string& word = words[current];
  for (const Synopsis& s : forms) {
    // A subcommand still to be typed.
    if (current - 1 < s.words.size()) {
      out.push_back(s.words[current - 1]);
      continue;
    }
    const std::string& previous = words[current - 1];
    if (TakesValue(s, previous)) {
      for (const Option& o : s.options) {
        if (o.name != previous) continue;
        std::vector<std::string> values = ForPlaceholder(o.value);
        out.insert(out.end(), values.begin(), values.end());
        break;
      }
      continue;
    }
    if (word.compare(0, 1, "-") == 0) {
      for (const Option& o : s.options) out.push_back(o.name);
      out.push_back("--help");
      continue;
    }
    // The placeholder this word stands for: count the other arguments before it.
    size_t index = 0;
    bool optionsEnd = false;
    for (size_t k = s.words.size() + 1; k < current; ++k) {
      if (!optionsEnd && words[k] == "--") {
        optionsEnd = true;
      } else if (!optionsEnd && words[k].compare(0, 2, "--") == 0) {
        if (words[k].find('=') == std::string::npos && TakesValue(s, words[k])) ++k;
      } else {
        ++index;
      }
    }
    // --id N stands for USER.
    bool byId = false;
    for (size_t k = 2; k < current; ++k)
      byId = byId || words[k] == "--id" || words[k].compare(0, 5, "--id=") == 0;
    size_t at = index;
    if (byId && !s.positional.empty() && s.positional[0] == "USER") ++at;
    if (at < s.positional.size()) {
      std::vector<std::string> values = ForPlaceholder(s.positional[at]);
      out.insert(out.end(), values.begin(), values.end());
    } else if (!s.positional.empty() && s.positional.back().size() > 3 &&
               s.positional.back().compare(s.positional.back().size() - 3, 3, "...") == 0) {
      std::vector<std::string> values = ForPlaceholder(s.positional.back());
      out.insert(out.end(), values.begin(), values.end());
    }
  }
  return out;
}

}  // namespace

int CmdComplete(int argc, char** argv) {
  if (argc < 2) return 2;
  char* end = nullptr;
  unsigned long current = std::strtoul(argv[0], &end, 10);
  if (*end || current < 1) return 2;
  std::vector<std::string> words(argv + 1, argv + argc);
  while (words.size() <= current) words.emplace_back();
  const std::string& word = words[current];
  std::vector<std::string> seen;
  for (const std::string& c : Candidates(words, current)) {
    bool special = c.compare(0, 2, "::") == 0;
    if (!special && c.compare(0, word.size(), word) != 0) continue;
    bool repeated = false;
    for (const std::string& s : seen) repeated = repeated || s == c;
    if (repeated) continue;
    seen.push_back(c);
    if (!Out(c + "\n")) return 1;
  }
  return 0;
}
