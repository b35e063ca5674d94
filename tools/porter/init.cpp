// porter init: a ready desktop for trying the client, made through the exports, with the
// first-user request written as the suite's setup program writes it.
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "output.h"
#include "porter.h"
#include "settings/SuiteReg.h"
#include "system.h"
#include "text.h"

namespace {

// The name of the first user when none is given: the login name, else a plain one.
std::string DefaultUserName() {
  for (const char* variable : {"USER", "USERNAME", "LOGNAME"}) {
    const char* login = std::getenv(variable);
    std::string name;
    if (login && *login && ToLibraryExact(login, &name)) return name;
  }
  return "User";
}

// The lines that describe the users, as `porter users` sees them: a user who shares a name
// with another is shown by name only.
bool PrintUsers() {
  std::vector<UserRow> rows;
  if (ReadUserRows(&rows) < 0) return true;
  std::string lines;
  for (const UserRow& u : rows) {
    lines += "user: " + FromLibrary(u.name.c_str()) + "\n";
    if (u.ambiguous) {
      lines += "user ID: ? (ambiguous: another user has this name)\n";
      continue;
    }
    if (u.haveId) lines += "user ID: " + std::to_string(u.id) + "\n";
    if (u.haveDirectory) lines += "user directory: " + u.directory + "\n";
  }
  return Out(lines);
}

// The data path stored before, or "" when there was none.
std::string StoredDataPath() {
  std::string path;
  if (ReadName([](char* b, int16_t* s) { return TrnGetPath(kPathData, b, s); }, &path) < 0) {
    return "";
  }
  return path;
}

int InitIn(const std::string& dir, const Arguments& args, const std::string& name) {
  std::string absolute, reason;
  int code = 0;
  if (!os::AbsolutePath(dir, &absolute, &reason)) return FailText(dir, reason);
  if (absolute.back() != os::Separator()) absolute += os::Separator();
  std::string dataPath;
  if (!LibraryArg("init", absolute.c_str(), &dataPath, &code)) return code;

  // A desktop that already has users gets no request: it would wait in the store and make a
  // user at some later refresh that finds no users.dat.
  bool hasUsers = os::KindOf(absolute + "users.dat") != os::Kind::Missing;
  if (hasUsers && args.Has("--user")) {
    return FailText(absolute, "the directory already holds users.dat; no user is made");
  }
  const std::string before = StoredDataPath();
  int32_t r = TrnSetPath(kPathData, dataPath.c_str());
  if (r < 0) return FailAbout("the data path", r);
  // A desktop that could not be made is not left as the suite's data path, nor its request
  // waiting to make a user in another.
  bool requested = false;
  auto restore = [&](int exitCode) {
    if (requested) SuiteRegDelete("Setup", "NewUser");
    if (!before.empty()) TrnSetPath(kPathData, before.c_str());
    return exitCode;
  };
  if (!hasUsers && !(requested = SuiteRegWriteString("Setup", "NewUser", name.c_str()) == kRegOk)) {
    return restore(FailStore("Setup", "the store refused the first-user request"));
  }
  // The refresh of the user count makes the requested user.
  int32_t count = TrnGetUserCount();
  if (count < 0) return restore(Fail(count));
  r = TrnSetInstallRegistry();
  if (r < 0) return restore(Fail(r));

  std::string lines = "data path: " + absolute + "\n";
  // The suite has one data path: a desktop made before is no longer the one the suite uses,
  // and its users are no longer listed.
  if (!before.empty() && before != dataPath) {
    lines += "previous data path: " + FromLibrary(before.c_str()) +
             " (its users are no longer listed; 'porter path set data " +
             FromLibrary(before.c_str()) + "' goes back to it)\n";
  }
  if (!Out(lines) || !PrintUsers()) return 1;
  Out("conduits: the built-in conduits, written below Tandem Manager\n");
  if (!hasUsers) {
    uint32_t id = 0;
    if (OrbGetUserIDFromName(name.c_str(), &id) != 0) {
      return FailText(FromLibrary(name.c_str()), "the first user was not made");
    }
  }
  return 0;
}

}  // namespace

int CmdInit(int argc, char** argv) {
  Arguments args;
  int code = 0;
  if (!ParseArguments("init", argc, argv, &args, &code)) return code;
  if (args.positional.size() > 1) return Usage("init", "one DIR at most");
  std::string name;
  if (args.Has("--user")) {
    if (!LibraryArg("init", args.Get("--user"), &name, &code)) return code;
    if (name.empty()) return Usage("init", "--user needs a name");
  } else {
    name = DefaultUserName();
  }
  // Nothing is made or written when the texts to write would lose characters.
  if ((code = BuiltinTextsGuard("init")) != 0) return code;

  // The directory stands before the library looks for users.dat, so that its fallback to the
  // current directory never applies. What this command made goes again when it fails.
  std::string dir, reason;
  std::vector<std::string> made;
  if (!args.positional.empty()) {
    dir = args.positional[0];
    if (!os::MakeDirectories(dir, &reason, &made)) {
      os::RemoveEmptyDirectories(made);
      return FailText(dir, "the directory cannot be made: " + reason);
    }
  } else if (!os::MakeTempDirectory(&dir, &reason)) {
    return FailText("", "no temporary directory can be made: " + reason);
  } else {
    made.push_back(dir);
  }
  code = InitIn(dir, args, name);
  if (code != 0) os::RemoveEmptyDirectories(made);
  return code;
}
