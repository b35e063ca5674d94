// porter users, and naming a user on the command line by name or by ID: the user query exports.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "output.h"
#include "porter.h"
#include "text.h"

// Leaves either an ID or a name in `user`; NeedUserId and NeedUserName look up the other form when
// a command needs it. With --id no positional is taken as USER. So "install Ann a.prc" and
// "install --id 7 a.prc" both leave a.prc as the first positional.
bool ParseUserCommand(const char* command, int argc, char** argv,
                      std::vector<const char*> withValue, const std::vector<const char*>& flags,
                      Arguments* args, UserArg* user, int* exitCode) {
  // `withValue` is a copy, so the caller's list stays as it was.
  withValue.push_back("--id");
  if (!ParseArguments(command, argc, argv, withValue, flags, args, exitCode)) return false;
  if (const char* id = args->Get("--id")) {
    if (!ParseUnsigned32(id, &user->id)) {
      *exitCode = Usage((std::string(command) + ": --id takes a user ID, 0 to 4294967295").c_str());
      return false;
    }
    user->haveId = true;
    return true;
  }
  if (args->positional.empty()) {
    *exitCode = Usage((std::string(command) + ": USER or --id N expected").c_str());
    return false;
  }
  if (!LibraryArg(args->positional[0], &user->name, exitCode)) return false;
  if (user->name.empty()) {
    *exitCode = Usage((std::string(command) + ": USER is empty").c_str());
    return false;
  }
  // The commands count and index the positionals that remain, so USER must be gone before they
  // look.
  args->positional.erase(args->positional.begin());
  user->haveName = true;
  return true;
}

// Answers 0 when user->name can be used, otherwise an exit code after printing the reason. The
// flag is set only on success, and a second call then returns at once.
int NeedUserName(UserArg* user) {
  if (user->haveName) return 0;
  int32_t r = ReadName([&](char* b, int16_t* s) { return OrbGetUserNameFromID(user->id, b, s); },
                       &user->name);
  if (r < 0) return Fail(r);
  // The name exports would take the empty name for no user, or for another nameless one.
  if (user->name.empty()) {
    std::fprintf(stderr, "porter: the user with ID %u has no name to be named by\n",
                 static_cast<unsigned>(user->id));
    return 1;
  }
  user->haveName = true;
  return 0;
}

// The counterpart of NeedUserName, with the same results: 0 when user->id can be used, or an exit
// code with the message already printed.
int NeedUserId(UserArg* user) {
  if (user->haveId) return 0;
  int32_t r = OrbGetUserIDFromName(user->name.c_str(), &user->id);
  // The export answers kStatusNoUserName for a name that no user has, too.
  if (r == kStatusNoUserName && !user->name.empty()) {
    std::fprintf(stderr, "porter: no user is named %s (%s)\n",
                 FromLibrary(user->name.c_str()).c_str(), StatusName(r).c_str());
    return 1;
  }
  if (r < 0) return Fail(r);
  user->haveId = true;
  return 0;
}

// Gathers all rows before printing, so a failure while listing users prints no partial table. A
// detail that fails for one user does not stop the command: it is shown as null in JSON and as "?"
// in the table.
int CmdUsers(int argc, char** argv) {
  Arguments args;
  int code = 0;
  if (!ParseArguments("users", argc, argv, {}, {"--json"}, &args, &code)) return code;
  if (!args.positional.empty()) return Usage("users: [--json] only");
  // Only a negative status matters here. The loop below finds the end by the index statuses and
  // does not use the count.
  int32_t count = TrnGetUserCount();
  if (count < 0) return Fail(count);
  struct Row {
    std::string name, directory;
    bool haveId, haveDirectory;
    uint32_t id;
    int32_t profile;  // 1, 0, or the status that kept it unknown
  };
  std::vector<Row> rows;
  for (uint32_t i = 0;; ++i) {
    Row row{};
    int32_t r = ReadName([&](char* b, int16_t* s) { return TrnGetUser(i, b, s); }, &row.name);
    if (r == kStatusIndexAtEnd || r == kStatusIndexPastEnd) break;
    if (r < 0) return Fail(r);
    // The three queries for ID, profile and directory need the name in the library's code page, so
    // row.name may be converted for the terminal only after them.
    row.haveId = OrbGetUserIDFromName(row.name.c_str(), &row.id) == 0;
    row.profile = TrnIsUserProfile(row.name.c_str());
    std::string dir;
    r = ReadText<int32_t>(
        [&](char* b, int32_t* s) { return TrnGetUserDirectory(row.name.c_str(), b, s); }, &dir,
        true);
    row.haveDirectory = r >= 0;
    if (row.haveDirectory) row.directory = FromLibrary(dir.c_str());
    row.name = FromLibrary(row.name.c_str());
    rows.push_back(row);
  }
  if (args.Has("--json")) {
    std::vector<std::string> objects;
    for (const Row& r : rows) {
      // Profile has three outcomes: 1 and 0 become true and false, and any other value, such as a
      // negative status, becomes null.
      objects.push_back(
          "{\"name\": " + JsonString(r.name) +
          ", \"id\": " + (r.haveId ? std::to_string(r.id) : "null") + ", \"profile\": " +
          (r.profile == 1   ? "true"
           : r.profile == 0 ? "false"
                            : "null") +
          ", \"directory\": " + (r.haveDirectory ? JsonString(r.directory) : "null") + "}");
    }
    OutJsonList(objects);
    return 0;
  }
  std::vector<std::vector<std::string>> table{{"NAME", "ID", "PROFILE", "DIRECTORY"}};
  for (const Row& r : rows) {
    table.push_back({r.name, r.haveId ? std::to_string(r.id) : "?",
                     r.profile == 1   ? "yes"
                     : r.profile == 0 ? "no"
                                      : "?",
                     r.haveDirectory ? r.directory : "?"});
  }
  OutTable(table);
  return 0;
}
