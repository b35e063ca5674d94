// porter install, queue, remove and move: the install queue and expansion-card slot exports.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "commands.h"
#include "interrupt.h"
#include "output.h"
#include "porter.h"
#include "progress.h"
#include "system.h"
#include "text.h"

namespace {

// Statuses that concern the user or the desktop rather than one file: every further file of
// the command would get the same answer.
bool ConcernsEveryFile(int32_t r) {
  return r == kStatusNoUserName || r == kStatusNoDataPath || r == kStatusNoUsers ||
         r == kStatusNoSuchUser || r == kStatusNoSuchUserId || r == kStatusNoPath ||
         r == kStatusBufferTooSmall;
}

// Reports a status that concerns the user or a slot rather than one file, named by what it is
// about: the user, or the slot that the user's sync.ini does not describe.
int UserFailure(const UserArg& user, int32_t status, const int32_t* slot) {
  std::string name =
      user.haveName ? FromLibrary(user.name.c_str()) : "user ID " + std::to_string(user.id);
  if (status == kStatusNoPath && slot) {
    std::string where = "the user's sync.ini";
    std::string dir;
    if (user.haveName &&
        ReadText<int32_t>(
            [&](char* b, int32_t* s) { return TrnGetUserDirectory(user.name.c_str(), b, s); }, &dir,
            true) >= 0) {
      where = FromLibrary(dir.c_str()) + std::string(1, os::Separator()) + "sync.ini";
      if (os::KindOf(where) == os::Kind::Missing) {
        return FailLine("slot " + std::to_string(*slot) + ": there is no " + where +
                            " to describe the handheld's slots",
                        status);
      }
    }
    return FailLine("slot " + std::to_string(*slot) + ": " + where + " names no such slot", status);
  }
  if (status == kStatusNoSuchUser || status == kStatusNoSuchUserId) return FailAbout(name, status);
  return Fail(status);
}

// Reports a status that one file got; answers exit code 1.
int FileFailure(const UserArg& user, const char* file, int32_t status, const int32_t* slot) {
  if (ConcernsEveryFile(status)) return UserFailure(user, status, slot);
  std::fprintf(stderr, "porter: %s: %s\n", file, StatusText(status).c_str());
  return 1;
}

// A slot option's value, or a usage error.
bool TakeSlot(const char* form, const Arguments& args, const char* option, int32_t* slot,
              int* exitCode) {
  if (ParseSlot(args.Get(option), slot)) return true;
  *exitCode = Usage(
      form, std::string(option) + " takes a slot, 0 to 2147483647, not '" + args.Get(option) + "'");
  return false;
}

// Where the library stages the copies of a user's files: the user's directory. Empty when it
// cannot be told, or when the user, named by ID only, shares a name whose lookups reach another.
std::string StagingDirectory(UserArg user) {
  if (!user.haveName) {
    uint32_t first = 0;
    if (ReadName([&](char* b, int16_t* s) { return OrbGetUserNameFromID(user.id, b, s); },
                 &user.name) < 0 ||
        user.name.empty() || OrbGetUserIDFromName(user.name.c_str(), &first) != 0 ||
        first != user.id) {
      return "";
    }
  }
  std::string dir;
  if (ReadText<int32_t>(
          [&](char* b, int32_t* s) { return TrnGetUserDirectory(user.name.c_str(), b, s); }, &dir,
          true) < 0) {
    return "";
  }
  return FromLibrary(dir.c_str());
}

struct WaitingFile {
  std::string name;  // in the library's code page
  uint32_t size = 0;
};

// The files of one listing, by index until the export answers kStatusNoSuchFile: the count
// exports answer 0 while the conduit's pending bit is clear, though files wait.
using FileInfoCall = std::function<int32_t(uint32_t index, char*, int16_t*, uint32_t* size)>;
// Appends to `files` and answers 0, or the negative status that stopped the listing. With two
// files waiting, indexes 0 and 1 fill entries and index 2 answers kStatusNoSuchFile, which is the
// normal end; an empty queue ends the same way at index 0. After an error the entries read so far
// stay in `files`, so a caller must check the result before using them.
int32_t ListFiles(const FileInfoCall& info, std::vector<WaitingFile>* files) {
  for (uint32_t i = 0;; ++i) {
    WaitingFile f;
    // The export writes the size straight into f while ReadName obtains the name, so one entry is
    // complete after this statement.
    int32_t r = ReadName([&](char* b, int16_t* s) { return info(i, b, s, &f.size); }, &f.name);
    if (r == kStatusNoSuchFile) return 0;
    if (r < 0) return r;
    files->push_back(f);
  }
}

// What one pattern or one slot has waiting. `slot` tells PrintListings whether the label is a
// number or a text to be quoted and converted.
struct Listing {
  std::string label;  // the pattern (library code page) or the slot number
  bool slot = false;
  std::vector<WaitingFile> files;
};

// Renders what CmdQueue collected and answers 0 even when nothing waits: JSON then shows an empty
// "files" array for each listing, and the table has its heading row only. Names and patterns are
// converted for the terminal here and not earlier.
int PrintListings(const std::vector<Listing>& listings, bool json) {
  if (json) {
    std::vector<std::string> objects;
    for (const Listing& l : listings) {
      std::string files;
      for (const WaitingFile& f : l.files) {
        files += std::string(files.empty() ? "" : ", ") +
                 "{\"name\": " + JsonString(FromLibrary(f.name.c_str())) +
                 ", \"size\": " + std::to_string(f.size) + "}";
      }
      // A slot label comes from std::to_string, so it can stand unquoted as a JSON number; a
      // pattern may hold any character and goes through JsonString.
      objects.push_back(std::string("{") +
                        (l.slot ? "\"slot\": " + l.label
                                : "\"pattern\": " + JsonString(FromLibrary(l.label.c_str()))) +
                        ", \"files\": [" + files + "]}");
    }
    OutJsonList(objects);
    return 0;
  }
  // The first listing decides the heading for all, which holds because CmdQueue never mixes slots
  // and patterns in one run. With no listings at all the heading is PATTERN.
  bool slot = !listings.empty() && listings[0].slot;
  std::vector<std::vector<std::string>> table{{slot ? "SLOT" : "PATTERN", "SIZE", "NAME"}};
  for (const Listing& l : listings) {
    // A listing without files adds no row, so its pattern shows up in the JSON form only.
    for (const WaitingFile& f : l.files) {
      table.push_back(
          {FromLibrary(l.label.c_str()), std::to_string(f.size), FromLibrary(f.name.c_str())});
    }
  }
  OutTable(table);
  return 0;
}

}  // namespace

int CmdInstall(int argc, char** argv) {
  Arguments args;
  UserArg user;
  int code = 0;
  if (!ParseUserCommand("install", argc, argv, &args, &user, &code)) return code;
  if (args.positional.empty()) return Usage("install", "FILE expected");
  if (args.Has("--dest") && args.Has("--slot"))
    return Usage("install", "--dest or --slot, not both");
  int32_t slot = 0;
  if (args.Has("--slot") && !TakeSlot("install", args, "--slot", &slot, &code)) return code;
  std::string dest;
  if (args.Has("--dest") && !LibraryArg("install", args.Get("--dest"), &dest, &code)) return code;
  // Every name is checked before the first file is queued.
  std::vector<std::string> sources;
  std::vector<uint64_t> sizes;
  uint64_t bytes = 0;
  for (const char* file : args.positional) {
    sources.emplace_back();
    if (!LibraryArg("install", file, &sources.back(), &code)) return code;
    sizes.push_back(os::FileSize(file));
    bytes += sizes.back();
  }
  code = args.Has("--slot") ? NeedUserId(&user) : NeedUserName(&user);
  if (code) return code;
  std::string done = args.Has("--slot") ? ": queued for the card in slot " + std::to_string(slot)
                     : args.Has("--dest")
                         ? ": queued for destination \"" + std::string(args.Get("--dest")) + "\""
                         : ": queued";
  InstallGuard guard(StagingDirectory(user));
  Progress progress(sources.size(), bytes);
  int failed = 0;
  const int32_t* slotNamed = args.Has("--slot") ? &slot : nullptr;
  for (size_t i = 0; i < sources.size(); ++i) {
    const char* file = args.positional[i];
    const char* source = sources[i].c_str();
    guard.Queuing(file);
    int32_t r = args.Has("--slot")   ? OrbSlotInstallFile(user.id, slot, source)
                : args.Has("--dest") ? TrnInstallFileToDest(user.name.c_str(), source, dest.c_str())
                                     : TrnInstallFile(user.name.c_str(), source);
    progress.Advance(sizes[i]);
    progress.Hide();
    if (r < 0 && ConcernsEveryFile(r)) return UserFailure(user, r, slotNamed);
    if (r < 0) {
      failed = FileFailure(user, file, r, slotNamed);
    } else if (!OutNow(file + done)) {
      return 1;  // no file is queued once its line cannot be written
    }
    progress.Show();
  }
  return failed;
}

int CmdQueue(int argc, char** argv) {
  Arguments args;
  UserArg user;
  int code = 0;
  if (!ParseUserCommand("queue", argc, argv, &args, &user, &code)) return code;
  if (args.positional.size() > 1) return Usage("queue", "one PATTERN at most");
  std::vector<Listing> listings;
  if (args.Has("--slot")) {
    if (!args.positional.empty()) return Usage("queue", "PATTERN or --slot, not both");
    int32_t slot = 0;
    if (!TakeSlot("queue", args, "--slot", &slot, &code)) return code;
    if ((code = NeedUserId(&user)) != 0) return code;
    listings.push_back({std::to_string(slot), true, {}});
    int32_t r = ListFiles(
        [&](uint32_t i, char* b, int16_t* s, uint32_t* size) {
          // The slot export holds the 16-bit capacity in a 32-bit integer.
          int32_t wide = *s;
          int32_t answer = OrbSlotGetFileInfo(user.id, slot, i, b, &wide, size);
          *s = static_cast<int16_t>(wide);
          return answer;
        },
        &listings.back().files);
    if (r < 0) return UserFailure(user, r, &slot);
    return PrintListings(listings, args.Has("--json"));
  }
  if ((code = NeedUserName(&user)) != 0) return code;
  std::vector<std::string> patterns;
  if (args.positional.empty()) {
    int32_t r = ConduitPatterns(&patterns);
    if (r < 0) return Fail(r);
  } else {
    patterns.emplace_back();
    if (!LibraryArg("queue", args.positional[0], &patterns.back(), &code)) return code;
  }
  for (const std::string& pattern : patterns) {
    listings.push_back({pattern, false, {}});
    int32_t r = ListFiles(
        [&](uint32_t i, char* b, int16_t* s, uint32_t* size) {
          return TrnGetFileInfo(user.name.c_str(), i, pattern.c_str(), b, s, size);
        },
        &listings.back().files);
    if (r < 0) return UserFailure(user, r, nullptr);
  }
  return PrintListings(listings, args.Has("--json"));
}

int CmdRemove(int argc, char** argv) {
  Arguments args;
  UserArg user;
  int code = 0;
  if (!ParseUserCommand("remove", argc, argv, &args, &user, &code)) return code;
  if (args.positional.size() != 1) return Usage("remove", "one FILE expected");
  int32_t slot = 0;
  if (args.Has("--slot") && !TakeSlot("remove", args, "--slot", &slot, &code)) return code;
  const char* file = args.positional[0];
  std::string name;
  if (!LibraryArg("remove", file, &name, &code)) return code;
  code = args.Has("--slot") ? NeedUserId(&user) : NeedUserName(&user);
  if (code) return code;
  int32_t r = args.Has("--slot") ? OrbSlotRemoveInstallFile(user.id, slot, name.c_str())
                                 : TrnRemoveInstallFile(user.name.c_str(), name.c_str());
  if (r < 0) return FileFailure(user, file, r, args.Has("--slot") ? &slot : nullptr);
  return OutNow(std::string(file) + ": removed") ? 0 : 1;
}

int CmdMove(int argc, char** argv) {
  Arguments args;
  UserArg user;
  int code = 0;
  if (!ParseUserCommand("move", argc, argv, &args, &user, &code)) return code;
  if (args.positional.size() != 1) return Usage("move", "one FILE expected");
  bool to = args.Has("--to-slot"), from = args.Has("--from-slot");
  if (!to && !from) return Usage("move", "--to-slot N, --from-slot N, or both");
  int32_t toSlot = 0, fromSlot = 0;
  if (to && !TakeSlot("move", args, "--to-slot", &toSlot, &code)) return code;
  if (from && !TakeSlot("move", args, "--from-slot", &fromSlot, &code)) return code;
  const char* file = args.positional[0];
  std::string name;
  if (!LibraryArg("move", file, &name, &code)) return code;
  if ((code = NeedUserId(&user)) != 0) return code;
  int32_t r;
  std::string done;
  if (to && from) {
    r = OrbSlotMoveInstallFile(user.id, fromSlot, name.c_str(), toSlot);
    done = ": moved from slot " + std::to_string(fromSlot) + " to slot " + std::to_string(toSlot);
  } else if (to) {
    r = OrbMoveInstallFileToSlot(user.id, name.c_str(), toSlot);
    done = ": moved to the card in slot " + std::to_string(toSlot);
  } else {
    r = OrbMoveInstallFileToHandheld(user.id, fromSlot, name.c_str());
    done = ": moved from slot " + std::to_string(fromSlot) + " to the handheld";
  }
  // A slot that the user's sync.ini lacks is the one a move goes to, or else the one it comes from.
  if (r < 0) return FileFailure(user, file, r, to ? &toSlot : &fromSlot);
  return OutNow(file + done) ? 0 : 1;
}
