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

// The lines that describe one user.
bool PrintUser(const std::string& name) {
  std::string lines = "user: " + FromLibrary(name.c_str()) + "\n";
  uint32_t id = 0;
  if (OrbGetUserIDFromName(name.c_str(), &id) == 0)
    lines += "user ID: " + std::to_string(id) + "\n";
  std::string dir;
  if (ReadText<int32_t>(
          [&](char* b, int32_t* s) { return TrnGetUserDirectory(name.c_str(), b, s); }, &dir,
          true) >= 0) {
    lines += "user directory: " + FromLibrary(dir.c_str()) + "\n";
  }
  return Out(lines);
}

}  // namespace

int CmdInit(int argc, char** argv) {
  Arguments args;
  int code = 0;
  if (!ParseArguments("init", argc, argv, {"--user"}, {}, &args, &code)) return code;
  if (args.positional.size() > 1) return Usage("init: one DIR at most");
  std::string name;
  if (args.Has("--user")) {
    if (!LibraryArg(args.Get("--user"), &name, &code)) return code;
    if (name.empty()) return Usage("init: --user needs a name");
  } else {
    name = DefaultUserName();
  }

  // The directory stands before the library looks for users.dat, so that its fallback to the
  // current directory never applies.
  std::string dir, reason;
  if (!args.positional.empty()) {
    dir = args.positional[0];
    if (!os::MakeDirectories(dir, &reason)) {
      return FailText(("the directory cannot be made: " + reason).c_str(), dir.c_str());
    }
  } else if (!os::MakeTempDirectory(&dir, &reason)) {
    return FailText("no temporary directory can be made", reason.c_str());
  }
  std::string absolute;
  if (!os::AbsolutePath(dir, &absolute, &reason)) return FailText(reason.c_str(), dir.c_str());
  if (absolute.back() != os::Separator()) absolute += os::Separator();
  std::string dataPath;
  if (!LibraryArg(absolute.c_str(), &dataPath, &code)) return code;

  // A desktop that already has users gets no request: it would wait in the store and make a
  // user at some later refresh that finds no users.dat.
  bool hasUsers = os::KindOf(absolute + "users.dat") != os::Kind::Missing;
  if (hasUsers && args.Has("--user")) {
    return FailText("the directory already holds users.dat; no user is made", absolute.c_str());
  }
  int32_t r = TrnSetPath(kPathData, dataPath.c_str());
  if (r < 0) return Fail(r);
  if (!hasUsers && SuiteRegWriteString("Setup", "NewUser", name.c_str()) != kRegOk) {
    return FailText("the store refused the first-user request", "Setup");
  }
  // The refresh of the user count makes the requested user.
  int32_t count = TrnGetUserCount();
  if (count < 0) return Fail(count);
  r = TrnSetInstallRegistry();
  if (r < 0) return Fail(r);

  if (!Out("data path: " + absolute + "\n")) return 1;
  std::vector<std::string> users;
  for (uint32_t i = 0;; ++i) {
    std::string user;
    r = ReadName([&](char* b, int16_t* s) { return TrnGetUser(i, b, s); }, &user);
    if (r < 0) break;
    users.push_back(user);
  }
  for (const std::string& user : users) {
    if (!PrintUser(user)) return 1;
  }
  Out("conduits: the built-in conduits, written below Tandem Manager\n");
  if (!hasUsers) {
    uint32_t id = 0;
    if (OrbGetUserIDFromName(name.c_str(), &id) != 0) {
      return FailText("the first user was not made", name.c_str());
    }
  }
  return 0;
}
