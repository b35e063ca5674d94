// The command catalog, and the usage, help and suggestions made from it.
#include "catalog.h"

#include <algorithm>
#include <cctype>

namespace {

// CommandHelp adds this line to the options of a command that takes USER as an argument, to match
// the --id N that ParseSynopsis adds there. It does not go through Wrap, so it has to fit the
// terminal and bring its own newline, and its text starts at the same column as that of the --json
// lines.
const char kUserNote[] = "  --id N       name the user by ID instead of by name\n";

// The order here is the order of the usage text and of CommandNames. ParseSynopsis reads the
// synopses, so a placeholder has to begin with a capital and a literal word must not. Summaries
// start in lower case and have no full stop, because CommandHelp supplies both. Option lines come
// first in the details, each begun with two spaces and ended with a newline: CommandHelp finds the
// end of that block by stepping from newline to newline.
const std::vector<CommandInfo> kCommands = {
    {"version",
     {{"version", "print the library's version (also --version)"}},
     "Prints the major and minor version the library reports, as 4.0.\n",
     "porter version\n"},
    {"help",
     {{"help [COMMAND]", "print this text, or a command's help (also COMMAND --help)"}},
     "Without COMMAND, the list of commands; with it, that command's forms, options and an "
     "example. 'porter help status' lists the statuses the library answers.\n",
     "porter help install\n"},
    {"init",
     {{"init [DIR] [--user NAME]",
       "make a desktop in DIR (a new temporary directory without it): the data path, a first user "
       "and the built-in conduits"}},
     "  --user NAME  the first user's name (your login name without it)\n"
     "Stores DIR as the suite's data path, requests the first user as the suite's setup does and "
     "writes the built-in conduits. A DIR that already holds users.dat keeps its users and gets no "
     "new one. A data path set before is replaced; the old one is printed, and 'porter path set "
     "data OLD' goes back to it. The built-in conduits' names are Japanese: run it in a Japanese "
     "locale (LC_ALL=ja_JP.UTF-8), whose code page 932 holds them.\n",
     "porter init ~/desk --user Smith\n"},
    {"users",
     {{"users [--json]", "list the users: name, ID, profile or not, directory"}},
     "  --json       a JSON array of {name, id, profile, directory, ambiguous}\n"
     "The exports look users up by name, so users who share a name cannot be told apart: their "
     "rows say 'ambiguous' and show nothing that may be another's.\n",
     "porter users\nporter users --json\n"},
    {"install",
     {{"install USER FILE... [--dest D | --slot N]",
       "queue files for the handheld, for a destination below the card directory, or for the card "
       "in slot N"}},
     "  --dest D     queue for SlotPut\\D, a destination below the card directory\n"
     "  --slot N     queue for the card in slot N of the user's sync.ini\n"
     "Prints 'FILE: queued' for each file queued, or the file's status on stderr, and goes on with "
     "the next file. Ctrl-C stops at once and leaves no partial copy.\n",
     "porter install Smith Game.oap Notes.odb\nporter install Smith --slot 1 Song.mp3\n"},
    {"queue",
     {{"queue USER [PATTERN | --slot N] [--json]",
       "list the waiting files with their sizes (without PATTERN, those of every conduit)"}},
     "  --slot N     the files waiting for the card in slot N\n"
     "  --json       a JSON array of {pattern or slot, files: [{name, size}]}\n",
     "porter queue Smith\nporter queue Smith '*.oap'\nporter queue Smith --slot 1 --json\n"},
    {"remove",
     {{"remove USER FILE [--slot N]", "remove a waiting file"}},
     "  --slot N     a file waiting for the card in slot N\n",
     "porter remove Smith Notes.odb\n"},
    {"move",
     {{"move USER FILE (--to-slot N | --from-slot N [--to-slot M])",
       "move a waiting file from the handheld to a card, back, or from one card to another"}},
     "  --to-slot N    to the card in slot N (from the handheld, or with --from-slot)\n"
     "  --from-slot N  from the card in slot N (to the handheld, or with --to-slot)\n",
     "porter move Smith Game.oap --to-slot 1\nporter move Smith Game.oap --from-slot 1\n"},
    {"path",
     {{"path get KIND", "print a path kept for the suite"},
      {"path set KIND PATH", "store a path kept for the suite"}},
     "KIND is 1 or data (the desktop data directory), 2 or tandem, 3 or tutorial.\n",
     "porter path get data\nporter path set data ~/desk/\n"},
    {"conduits",
     {{"conduits [--json]", "list the install conduits"},
      {"conduits install-builtin", "write the built-in conduits into the settings store"}},
     "  --json       a JSON array of {index, name, directory, mask, creatorId, module, filter}\n",
     "porter conduits\n"},
    {"filter",
     {{"filter [--user USER]", "print the install filter, a description and pattern a line"}},
     "  --user USER  the filter of what that user's handheld takes\n",
     "porter filter\n"},
    {"types",
     {{"types", "print the file types the conduits take"}},
     "One pattern a line, as *.oap.\n",
     "porter types\n"},
    {"mask",
     {{"mask get USER", "print a user's pending-install mask"},
      {"mask reset USER BITS", "clear bits of a user's pending-install mask"}},
     "BITS is 0 to 4294967295, in decimal or 0x hex.\n",
     "porter mask get Smith\nporter mask reset Smith 0x1\n"},
    {"reg",
     {{"reg query KEY [VALUE]", "print a key's values (NAME TYPE DATA) or one value's data"},
      {"reg add KEY VALUE (--string TEXT | --dword N)", "write a value, creating the key"},
      {"reg delete KEY [VALUE] [--force]",
       "delete a value, or a key with everything below it (the whole suite, KEY \\, only with "
       "--force)"}},
     "  --string TEXT  a text value\n"
     "  --dword N      a number, 0 to 4294967295\n"
     "  --force        allow deleting the whole suite (KEY \\) KEY is relative to the suite's "
     "settings root, with backslashes (\"Tandem Manager\\InstallConduit1\"); '--' before KEY lets "
     "it begin with '--'.\n",
     "porter reg query 'Tandem Manager\\InstallConduit1' porter reg add 'Tandem "
     "Manager\\InstallConduit1' Mask --dword 0x1\n"},
};

// The first character alone decides, so "FILE..." counts as a placeholder. The cast is needed
// because isupper is undefined for a negative char, which a byte above 127 can be.
bool IsPlaceholder(const std::string& token) {
  return !token.empty() && std::isupper(static_cast<unsigned char>(token[0]));
}

// Edit distance with adjacent swaps, so that "intsall" is one step from "install".
size_t Distance(const std::string& a, const std::string& b) {
  // d[i][j] is the number of steps from the first i characters of a to the first j of b. The extra
  // row and column stand for the empty prefix, which costs one step per character to reach or to
  // leave.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // The cheapest of dropping a character of a, adding one of b, or replacing one by the other,
      // which is free when they are equal.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // For "intsall" and "install" this holds at i = j = 4, where "ts" meets "st": d[2][2] + 1
      // gives 1 where two replacements would give 2. The tests on i and j come first because the
      // comparison looks two characters back.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Counted in bytes, as Wrap adds up string sizes.
constexpr size_t kWidth = 79;

// Each line of `text` broken at spaces to fit the terminal, its further lines indented by
// `hang`; an option line ("  --opt V   text") hangs under its text.
std::string Wrap(const std::string& text, size_t hang) {
  std::string out;
  size_t start = 0;
  // A newline ends a line and does not start another, so "a\n" and "a" both give one line, an
  // empty line inside the text is kept, and empty text gives nothing.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    size_t indent = hang;
    if (line.compare(0, 4, "  --") == 0) {
      // The search starts after the two leading spaces and wants two spaces together, so the
      // single space between an option and its value is passed over. In "  --json       a JSON
      // array" the gap is found at 8 and the text at 15, which becomes the indent. Without a gap
      // the caller's hang stays.
      size_t gap = line.find("  ", 2);
      if (gap != std::string::npos) indent = line.find_first_not_of(' ', gap);
    }
    size_t column = 0;
    size_t at = 0;
    while (at < line.size()) {
      // Searching from at + 1 keeps the space in front of a word as part of it. In a run of spaces
      // each one becomes a piece of its own, so the padding that lines up columns comes through
      // unchanged.
      size_t next = line.find(' ', at + 1);
      if (next == std::string::npos) next = line.size();
      std::string word = line.substr(at, next - at);
      // A break needs something on the line beyond the indent. A word too long for any line is
      // therefore put out whole, and the padding before a summary is not split from its first
      // word. At column 75 a piece of 5 bytes would reach 80, so it moves to the next line.
      if (column > indent && column + word.size() > kWidth) {
        out += "\n" + std::string(indent, ' ');
        column = indent;
        // The indent replaces the space the word carried; left in, it would push the line one
        // column to the right.
        word.erase(0, word.find_first_not_of(' '));
      }
      out += word;
      column += word.size();
      at = next;
    }
    out += "\n";
  }
  return out;
}

}  // namespace

// The table is constant and lasts until the program ends, so the pointers FindCommand and FindForm
// return into it stay valid as long.
const std::vector<CommandInfo>& Commands() { return kCommands; }

// The match is exact, case included; null means there is no such command.
const CommandInfo* FindCommand(const std::string& name) {
  for (const CommandInfo& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// The argument is a form's literal words joined by single spaces, such as "path set" or "conduits
// install-builtin", without placeholders or options. "path" alone gives null, since both of its
// forms have a second word.
const Form* FindForm(const std::string& words) {
  for (const CommandInfo& c : kCommands) {
    for (const Form& f : c.forms) {
      std::string typed;
      for (const std::string& w : ParseSynopsis(f.synopsis).words)
        typed += (typed.empty() ? "" : " ") + w;
      if (typed == words) return &f;
    }
  }
  return nullptr;
}

// Splits a synopsis into tokens, then sorts them into literal words, positional placeholders and
// options. "install USER FILE... [--dest D | --slot N]" gives the word install, the positionals
// USER and FILE..., and the options --dest D, --slot N and the added --id N.
Synopsis ParseSynopsis(const char* synopsis) {
  // Brackets, parentheses and bars only group; they stay tokens so that a flag before a closing
  // bracket is not taken for an option with the placeholder after it.
  std::vector<std::string> tokens;
  std::string token;
  for (const char* p = synopsis;; ++p) {
    bool grouping = *p == '[' || *p == ']' || *p == '(' || *p == ')' || *p == '|';
    // The closing null counts as a separator, so the last token is stored before the loop ends.
    if (!*p || *p == ' ' || grouping) {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
      if (grouping) tokens.push_back(std::string(1, *p));
      if (!*p) break;
      continue;
    }
    token += *p;
  }
  Synopsis s;
  bool user = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (t.size() == 1 && std::string("[]()|").find(t) != std::string::npos) continue;
    if (t.compare(0, 2, "--") == 0) {
      Option o{t, ""};
      // Taking the value moves i past it, which keeps it out of the positionals. In "[--json]" the
      // next token is the bracket, so the value stays empty and marks a flag.
      if (i + 1 < tokens.size() && IsPlaceholder(tokens[i + 1])) o.value = tokens[++i];
      bool seen = false;
      // The move synopsis names --to-slot twice, with N and with M; the first one is kept.
      for (const Option& known : s.options) seen = seen || known.name == o.name;
      if (!seen) s.options.push_back(o);
    } else if (IsPlaceholder(t)) {
      s.positional.push_back(t);
      // Just a positional USER counts. In "filter [--user USER]" it was taken as the option's
      // value, so that command gets no --id.
      user = user || t == "USER";
    } else {
      s.words.push_back(t);
    }
  }
  if (user) s.options.push_back({"--id", "N"});
  return s;
}

std::string UsageText() {
  std::string out =
      "usage: porter COMMAND [ARGUMENTS]\n"
      "\n"
      "Commands:\n";
  // The summary beside a short synopsis, below a long one.
  constexpr size_t kColumn = 26;
  for (const CommandInfo& c : kCommands) {
    for (const Form& f : c.forms) {
      std::string synopsis = std::string("  ") + f.synopsis;
      // At least two spaces must remain between synopsis and summary. "  users [--json]" has 16
      // characters and is padded with 10; "  init [DIR] [--user NAME]" has 26, so its summary goes
      // below.
      if (synopsis.size() + 2 <= kColumn) {
        out += Wrap(synopsis + std::string(kColumn - synopsis.size(), ' ') + f.summary, kColumn);
      } else {
        out += synopsis + "\n" + Wrap(std::string(kColumn, ' ') + f.summary, kColumn);
      }
    }
  }
  out +=
      "\n" +
      Wrap(
          "USER is a user's name, or --id N for the user with ID N.\n"
          "KIND is 1 or data (the desktop data directory), 2 or tandem, 3 or tutorial.\n"
          "BITS, N and user IDs are 0 to 4294967295, slots 0 to 2147483647, in decimal or 0x hex.\n"
          "--opt=value is the same as --opt value; -- ends the options.\n"
          "'porter COMMAND --help' shows a command's options and an example, 'porter help status' "
          "the library's statuses, 'man porter' the manual.\n",
          0);
  return out;
}

std::string CommandHelp(const CommandInfo& command) {
  std::string out = "usage:";
  // The six spaces put a further form under the first one, past "usage:". The resize below removes
  // the six that follow the last form and leaves its newline.
  for (const Form& f : command.forms) out += std::string(" porter ") + f.synopsis + "\n      ";
  out.resize(out.size() - 6);
  out += "\n";
  for (const Form& f : command.forms) {
    std::string words;
    for (const std::string& w : ParseSynopsis(f.synopsis).words)
      words += (words.empty() ? "" : " ") + w;
    std::string summary = f.summary;
    summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    // The words are put in front just where there are several forms to tell apart, as in "path
    // get: Print a path kept for the suite."
    out += Wrap((command.forms.size() > 1 ? words + ": " : "") + summary + ".", 0);
  }
  std::string details = command.details;
  bool user = false;
  for (const Form& f : command.forms) {
    for (const std::string& p : ParseSynopsis(f.synopsis).positional) user = user || p == "USER";
  }
  // USER alone is enough for this section. The details of mask have no option lines, so notes
  // stays 0, the --id line stands by itself, and the text on BITS follows as a paragraph.
  if (user || details.compare(0, 2, "  ") == 0) {
    out += "\nOptions:\n";
    size_t notes = 0;
    while (notes < details.size() && details.compare(notes, 2, "  ") == 0) {
      notes = details.find('\n', notes) + 1;
    }
    out += Wrap(details.substr(0, notes), 0);
    if (user) out += kUserNote;
    details = details.substr(notes);
  }
  if (!details.empty()) out += "\n" + Wrap(details, 0);
  out += "\nExample:\n";
  // Example lines are indented but not wrapped, so a command is not broken in two. A newline at
  // the end adds no empty line.
  for (const char* p = command.example; *p;) {
    const char* end = p;
    while (*end && *end != '\n') ++end;
    out += "  " + std::string(p, end) + "\n";
    p = *end ? end + 1 : end;
  }
  return out;
}

std::string Suggest(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  size_t bestDistance = 0;
  for (const std::string& c : candidates) {
    // A prefix of one candidate alone is what was meant ("inst" for "install").
    size_t d = word.size() >= 2 && c.compare(0, word.size(), word) == 0 ? 1 : Distance(word, c);
    // The comparison is strict, so the earlier of two equally close candidates wins, and the order
    // of the list matters.
    if (best.empty() || d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  // Up to a third of the word may be wrong, and at most two letters of it.
  size_t allowed = std::min<size_t>(2, std::max<size_t>(1, word.size() / 3));
  // Words of up to five letters may be one step off, longer ones two. An empty answer means
  // nothing was close enough, and DidYouMean turns it into no text at all.
  return !best.empty() && bestDistance <= allowed ? best : std::string();
}

// The result starts with its own separator, so it can be put straight after a message whether or
// not there is a suggestion.
std::string DidYouMean(const std::string& meant) {
  return meant.empty() ? "" : "; did you mean '" + meant + "'?";
}

std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const CommandInfo& c : kCommands) names.push_back(c.name);
  return names;
}
