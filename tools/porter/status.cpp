// The library's statuses as the client names them, and the error lines that report them: each
// names what it is about and, where one is plain, the next step.
#include <cstdio>
#include <string>

#include "commands.h"
#include "output.h"
#include "porter.h"
#include "system.h"

namespace {

// Turns status numbers into words and into porter's stderr lines, with Find looking each code up
// in one table. Fail and FailAbout build a line from the table entry and pass it to FailLine,
// while FailStore ends in FailText. FailLine, for certain statuses, and FailStore first ask
// os::StoreProblem and print its answer in place of the caller's text. The failure functions all
// return 1, so a command can return their result as its exit code.
struct StatusEntry {
  int32_t code;
  const char* name;
  const char* text;
  const char* hint;  // the next step, or null
};

// The order here is the order PrintStatusTable prints. Find stops at the first match, so a code
// entered twice would show only its first entry. Two entries may share a text, as the two "no such
// user" ones do, since the printed name tells them apart.
const StatusEntry kStatusNames[] = {
    {kStatusIndexAtEnd, "kStatusIndexAtEnd", "index at the end of the list", nullptr},
    {kStatusIndexPastEnd, "kStatusIndexPastEnd", "index past the end of the list", nullptr},
    {kStatusBufferTooSmall, "kStatusBufferTooSmall", "buffer too small", nullptr},
    {kStatusCopyFailed, "kStatusCopyFailed", "copy failed", nullptr},
    {kStatusNoUserName, "kStatusNoUserName", "no user name", nullptr},
    {kStatusNoFilePath, "kStatusNoFilePath", "no file path", nullptr},
    {kStatusNoSuchFile, "kStatusNoSuchFile", "no such file", nullptr},
    {kStatusBadPathKind, "kStatusBadPathKind", "bad path kind", nullptr},
    {kStatusPathNotSet, "kStatusPathNotSet", "path not set", nullptr},
    {kStatusNoPath, "kStatusNoPath", "no path", nullptr},
    {kStatusAlreadyQueued, "kStatusAlreadyQueued", "file already queued", nullptr},
    {kStatusSourceMissing, "kStatusSourceMissing", "source file missing", nullptr},
    {kStatusNoSuchEntry, "kStatusNoSuchEntry", "no such entry", nullptr},
    {kStatusNoInstallDir, "kStatusNoInstallDir", "no install directory", nullptr},
    {kStatusNoOutput, "kStatusNoOutput", "no output", nullptr},
    {kStatusNoSuchCreator, "kStatusNoSuchCreator", "no such creator", nullptr},
    {kStatusNoDataPath, "kStatusNoDataPath", "no desktop data path",
     "run 'porter init' or 'porter path set data DIR'"},
    {kStatusNoUsers, "kStatusNoUsers", "users.dat cannot be read and no first user can be made",
     nullptr},
    {kStatusNoSuchUserId, "kStatusNoSuchUserId", "no such user", nullptr},
    {kStatusDeleteFailed, "kStatusDeleteFailed", "delete failed", nullptr},
    {kStatusMoveFailed, "kStatusMoveFailed", "move failed", nullptr},
    {kStatusSettingsWriteFailed, "kStatusSettingsWriteFailed",
     "the settings store did not take the write", nullptr},
    {kStatusNoSuchUser, "kStatusNoSuchUser", "no such user", nullptr},
    {kConfigNoConduit, "kConfigNoConduit", "no install conduit takes every file", nullptr},
};

// The result points into the static table, so it stays valid; callers must handle null for a code
// that is not listed.
const StatusEntry* Find(int32_t status) {
  for (const StatusEntry& s : kStatusNames) {
    if (s.code == status) return &s;
  }
  return nullptr;
}

// Statuses that a store the library cannot use would explain: it reads no data path from it
// and writes nothing into it.
bool StoreMayExplain(int32_t status) {
  return status == kStatusNoDataPath || status == kStatusPathNotSet ||
         status == kStatusSettingsWriteFailed || status == kStatusNoUsers;
}

}  // namespace

std::string StatusName(int32_t status) {
  const StatusEntry* s = Find(status);
  // The inner parentheses make a std::string first; without them two char pointers would be added,
  // which does not compile.
  return s ? s->name + (", " + std::to_string(status)) : std::to_string(status);
}

// A listed status reads like "copy failed (kStatusCopyFailed, N)"; an unlisted one carries its
// number in the sentence instead.
std::string StatusText(int32_t status) {
  const StatusEntry* s = Find(status);
  if (!s) return "unexpected status " + std::to_string(status);
  return std::string(s->text) + " (" + StatusName(status) + ")";
}

int Fail(int32_t status) { return FailAbout("", status); }

int FailAbout(const std::string& subject, int32_t status) {
  const StatusEntry* s = Find(status);
  std::string line = subject.empty() ? "" : subject + ": ";
  // No number is put in here, because FailLine appends it through StatusName.
  if (!s) return FailLine(line + "unexpected status", status);
  line += s->text;
  if (s->hint) line += std::string(": ") + s->hint;
  return FailLine(line, status);
}

int FailLine(const std::string& text, int32_t status) {
  std::string problem;
  // The status is tested first, so the store is examined only when it could be the cause. Its
  // problem then replaces the whole text, subject and hint included, but the status stays in
  // parentheses.
  if (StoreMayExplain(status) && os::StoreProblem(&problem)) {
    std::fprintf(stderr, "porter: %s (%s)\n", problem.c_str(), StatusName(status).c_str());
    return 1;
  }
  std::fprintf(stderr, "porter: %s (%s)\n", text.c_str(), StatusName(status).c_str());
  return 1;
}

int FailStore(const std::string& subject, const std::string& text) {
  std::string problem;
  // With no status to filter by, the store is examined on every call, and a problem found there
  // drops the subject.
  if (os::StoreProblem(&problem)) {
    std::fprintf(stderr, "porter: %s\n", problem.c_str());
    return 1;
  }
  return FailText(subject, text);
}

// Never examines the store, so it suits errors in the input itself, such as the bad key names of
// porter reg.
int FailText(const std::string& subject, const std::string& text) {
  std::fprintf(stderr, "porter: %s%s\n", subject.empty() ? "" : (subject + ": ").c_str(),
               text.c_str());
  return 1;
}

int PrintStatusTable() {
  std::vector<std::vector<std::string>> rows{{"CODE", "NAME", "MEANING"}};
  // The hint is left out of the table; only FailAbout prints it.
  for (const StatusEntry& s : kStatusNames)
    rows.push_back({std::to_string(s.code), s.name, s.text});
  OutTable(rows);
  return 0;
}
