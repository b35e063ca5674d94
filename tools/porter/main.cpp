// porter: a command-line client of the library, built on its public header (only `porter reg`
// reaches the library's settings functions). Exit codes: 0 success, 1 a status from the library
// or a missing item, 2 a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "porter.h"
#include "text.h"

namespace {

struct StatusName {
  int32_t code;
  const char* name;
  const char* text;
};

const StatusName kStatusNames[] = {
    {kStatusIndexAtEnd, "kStatusIndexAtEnd", "index at the end of the list"},
    {kStatusIndexPastEnd, "kStatusIndexPastEnd", "index past the end of the list"},
    {kStatusBufferTooSmall, "kStatusBufferTooSmall", "buffer too small"},
    {kStatusCopyFailed, "kStatusCopyFailed", "copy failed"},
    {kStatusNoUserName, "kStatusNoUserName", "no user name"},
    {kStatusNoFilePath, "kStatusNoFilePath", "no file path"},
    {kStatusNoSuchFile, "kStatusNoSuchFile", "no such file"},
    {kStatusBadPathKind, "kStatusBadPathKind", "bad path kind"},
    {kStatusPathNotSet, "kStatusPathNotSet", "path not set"},
    {kStatusNoPath, "kStatusNoPath", "no path"},
    {kStatusAlreadyQueued, "kStatusAlreadyQueued", "file already queued"},
    {kStatusSourceMissing, "kStatusSourceMissing", "source file missing"},
    {kStatusNoSuchEntry, "kStatusNoSuchEntry", "no such entry"},
    {kStatusNoInstallDir, "kStatusNoInstallDir", "no install directory"},
    {kStatusNoOutput, "kStatusNoOutput", "no output"},
    {kStatusNoSuchCreator, "kStatusNoSuchCreator", "no such creator"},
    {kStatusNoDataPath, "kStatusNoDataPath", "no desktop data path"},
    {kStatusNoUsers, "kStatusNoUsers", "no users"},
    {kStatusNoSuchUserId, "kStatusNoSuchUserId", "no such user ID"},
    {kStatusDeleteFailed, "kStatusDeleteFailed", "delete failed"},
    {kStatusMoveFailed, "kStatusMoveFailed", "move failed"},
    {kStatusNoSuchUser, "kStatusNoSuchUser", "no such user"},
    {kConfigNoConduit, "kConfigNoConduit", "no install conduit takes every file"},
};

const char kUsage[] =
    "usage: porter COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  version                 print the library's version\n"
    "  path get KIND           print a path kept for the suite\n"
    "  path set KIND PATH      store a path kept for the suite\n"
    "  conduits [--json]       list the install conduits\n"
    "  conduits install-builtin\n"
    "                          write the built-in conduits into the settings store\n"
    "  filter [--user NAME]    print the install filter, a description and pattern a line\n"
    "  types                   print the file types the conduits take\n"
    "  mask get USER           print a user's pending-install mask\n"
    "  mask reset USER BITS    clear bits of a user's pending-install mask\n"
    "  reg query KEY [VALUE]   print a key's values (NAME TYPE DATA) or one value's data\n"
    "  reg add KEY VALUE (--string TEXT | --dword N)\n"
    "                          write a value, creating the key\n"
    "  reg delete KEY [VALUE]  delete a value, or a key with everything below it\n"
    "  --help                  print this text\n"
    "\n"
    "KIND is 1 or data (the desktop data directory), 2 or tandem, 3 or tutorial.\n"
    "BITS and N are 0 to 4294967295, in decimal or 0x hex.\n"
    "KEY is relative to the suite's settings root, with backslashes\n"
    "(\"Tandem Manager\\InstallConduit1\").\n";

}  // namespace

int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "porter: %s\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
}

int Fail(int32_t status) {
  for (const StatusName& s : kStatusNames) {
    if (s.code == status) {
      std::fprintf(stderr, "porter: %s (%s, %d)\n", s.text, s.name, static_cast<int>(status));
      return 1;
    }
  }
  std::fprintf(stderr, "porter: unexpected status %d\n", static_cast<int>(status));
  return 1;
}

int FailText(const char* text, const char* detail) {
  std::fprintf(stderr, "porter: %s (%s)\n", text, FromLibrary(detail).c_str());
  return 1;
}

bool ParseUnsigned32(const char* text, uint32_t* value) {
  if (!text || !*text || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 0);
  if (*end || v > 0xFFFFFFFFull) return false;
  // strtoull reads a leading 0 as octal; only decimal and 0x hex are numbers here.
  if (text[0] == '0' && text[1] && text[1] != 'x' && text[1] != 'X') return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

namespace {

// Parses a path kind by number or by name; false when it is neither.
bool ParseKind(const char* text, uint32_t* kind) {
  static const char* const kNames[] = {"none", "data", "tandem", "tutorial"};
  for (uint32_t i = 0; i < 4; ++i) {
    if (std::strcmp(text, kNames[i]) == 0) {
      *kind = i;
      return true;
    }
  }
  return ParseUnsigned32(text, kind);
}

int CmdVersion() {
  int32_t major = 0, minor = 0;
  int32_t r = OrbGetLibVersion(&major, &minor);
  if (r < 0) return Fail(r);
  std::printf("%d.%d\n", static_cast<int>(major), static_cast<int>(minor));
  return 0;
}

int CmdPath(int argc, char** argv) {
  if (argc < 1) return Usage("path: get or set?");
  uint32_t kind = 0;
  if (std::strcmp(argv[0], "get") == 0) {
    if (argc != 2) return Usage("path get: one KIND expected");
    if (!ParseKind(argv[1], &kind)) return Usage("path get: unknown KIND");
    char buffer[32767];
    int16_t size = static_cast<int16_t>(sizeof buffer - 1);
    int32_t r = TrnGetPath(kind, buffer, &size);
    if (r < 0) return Fail(r);
    PrintLine(buffer);
    return 0;
  }
  if (std::strcmp(argv[0], "set") == 0) {
    if (argc != 3) return Usage("path set: KIND and PATH expected");
    if (!ParseKind(argv[1], &kind)) return Usage("path set: unknown KIND");
    int32_t r = TrnSetPath(kind, ToLibrary(argv[2]).c_str());
    if (r < 0) return Fail(r);
    return 0;
  }
  return Usage("path: get or set?");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage(nullptr);
  const char* cmd = argv[1];
  if (std::strcmp(cmd, "--help") == 0 || std::strcmp(cmd, "-h") == 0 ||
      std::strcmp(cmd, "help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (std::strcmp(cmd, "version") == 0) {
    if (argc != 2) return Usage("version takes no arguments");
    return CmdVersion();
  }
  if (std::strcmp(cmd, "path") == 0) return CmdPath(argc - 2, argv + 2);
  if (std::strcmp(cmd, "reg") == 0) return CmdReg(argc - 2, argv + 2);
  if (std::strcmp(cmd, "conduits") == 0) return CmdConduits(argc - 2, argv + 2);
  if (std::strcmp(cmd, "filter") == 0) return CmdFilter(argc - 2, argv + 2);
  if (std::strcmp(cmd, "types") == 0) return CmdTypes(argc - 2, argv + 2);
  if (std::strcmp(cmd, "mask") == 0) return CmdMask(argc - 2, argv + 2);
  return Usage("unknown command");
}
