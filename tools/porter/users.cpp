// porter users, and naming a user on the command line by name or by ID: the user query exports.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "output.h"
#include "porter.h"
#include "text.h"

bool ParseUserCommand(const char* form, int argc, char** argv, Arguments* args, UserArg* user,
                      int* exitCode) {
  if (!ParseArguments(form, argc, argv, args, exitCode)) return false;
  if (const char* id = args->Get("--id")) {
    if (!ParseUnsigned32(id, &user->id)) {
      *exitCode =
          Usage(form, std::string("--id takes a user ID, 0 to 4294967295, not '") + id + "'");
      return false;
    }
    user->haveId = true;
    return true;
  }
  if (args->positional.empty()) {
    *exitCode = Usage(form, "USER or --id N expected");
    return false;
  }
  if (!LibraryArg(form, args->positional[0], &user->name, exitCode)) return false;
  if (user->name.empty()) {
    *exitCode = Usage(form, "USER is empty");
    return false;
  }
  args->positional.erase(args->positional.begin());
  user->haveName = true;
  return true;
}

namespace {

std::string IdSubject(uint32_t id) { return "user ID " + std::to_string(id); }

}  // namespace

int NeedUserName(UserArg* user) {
  if (user->haveName) return 0;
  int32_t r = ReadName([&](char* b, int16_t* s) { return OrbGetUserNameFromID(user->id, b, s); },
                       &user->name);
  if (r < 0) return FailAbout(IdSubject(user->id), r);
  // The name exports would take the empty name for no user, or for another nameless one.
  if (user->name.empty()) {
    return FailText(IdSubject(user->id), "the user has no name to be named by");
  }
  // The name exports find the first user of a name: when that is another user, this one cannot
  // be reached through them, and the command would act on the other.
  uint32_t first = 0;
  r = OrbGetUserIDFromName(user->name.c_str(), &first);
  if (r < 0) return FailAbout(IdSubject(user->id), r);
  if (first != user->id) {
    return FailText(IdSubject(user->id),
                    "user ID " + std::to_string(first) + " has the same name, " +
                        FromLibrary(user->name.c_str()) +
                        ", and the exports that take a name reach that user only");
  }
  user->haveName = true;
  return 0;
}

int NeedUserId(UserArg* user) {
  if (user->haveId) return 0;
  int32_t r = OrbGetUserIDFromName(user->name.c_str(), &user->id);
  // The export answers kStatusNoUserName for a name that no user has, too.
  if (r == kStatusNoUserName && !user->name.empty()) {
    return FailLine(FromLibrary(user->name.c_str()) + ": no such user", r);
  }
  if (r < 0) return FailAbout(FromLibrary(user->name.c_str()), r);
  user->haveId = true;
  return 0;
}

int32_t ReadUserRows(std::vector<UserRow>* rows) {
  int32_t count = TrnGetUserCount();
  if (count < 0) return count;
  for (uint32_t i = 0;; ++i) {
    UserRow row;
    int32_t r = ReadName([&](char* b, int16_t* s) { return TrnGetUser(i, b, s); }, &row.name);
    if (r == kStatusIndexAtEnd || r == kStatusIndexPastEnd) break;
    if (r < 0) return r;
    rows->push_back(row);
  }
  // Rows of one name are told apart by nothing the exports take: the name lookups answer the
  // first user of that name for each of them.
  for (UserRow& row : *rows) {
    int same = 0;
    for (const UserRow& other : *rows) same += other.name == row.name ? 1 : 0;
    row.ambiguous = same > 1;
  }
  for (UserRow& row : *rows) {
    if (row.ambiguous) continue;
    row.haveId = OrbGetUserIDFromName(row.name.c_str(), &row.id) == 0;
    row.profile = TrnIsUserProfile(row.name.c_str());
    std::string dir;
    int32_t r = ReadText<int32_t>(
        [&](char* b, int32_t* s) { return TrnGetUserDirectory(row.name.c_str(), b, s); }, &dir,
        true);
    row.haveDirectory = r >= 0;
    if (row.haveDirectory) row.directory = FromLibrary(dir.c_str());
  }
  return 0;
}

int CmdUsers(int argc, char** argv) {
  Arguments args;
  int code = 0;
  if (!ParseArguments("users", argc, argv, &args, &code)) return code;
  if (!args.positional.empty()) {
    return Usage("users", std::string("takes no USER ('") + args.positional[0] + "'), only --json");
  }
  std::vector<UserRow> rows;
  int32_t r = ReadUserRows(&rows);
  if (r < 0) return Fail(r);
  if (args.Has("--json")) {
    std::vector<std::string> objects;
    for (const UserRow& u : rows) {
      objects.push_back("{\"name\": " + JsonString(FromLibrary(u.name.c_str())) + ", \"id\": " +
                        (u.haveId ? std::to_string(u.id) : "null") + ", \"profile\": " +
                        (u.ambiguous      ? "null"
                         : u.profile == 1 ? "true"
                         : u.profile == 0 ? "false"
                                          : "null") +
                        ", \"directory\": " + (u.haveDirectory ? JsonString(u.directory) : "null") +
                        ", \"ambiguous\": " + (u.ambiguous ? "true" : "false") + "}");
    }
    OutJsonList(objects);
    return 0;
  }
  std::vector<std::vector<std::string>> table{{"NAME", "ID", "PROFILE", "DIRECTORY"}};
  for (const UserRow& u : rows) {
    if (u.ambiguous) {
      table.push_back(
          {FromLibrary(u.name.c_str()), "?", "?", "(ambiguous: another user has this name)"});
      continue;
    }
    table.push_back({FromLibrary(u.name.c_str()), u.haveId ? std::to_string(u.id) : "?",
                     u.profile == 1   ? "yes"
                     : u.profile == 0 ? "no"
                                      : "?",
                     u.haveDirectory ? u.directory : "?"});
  }
  OutTable(table);
  return 0;
}
