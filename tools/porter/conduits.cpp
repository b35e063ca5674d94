// porter conduits, filter, types and mask: the conduit, filter and pending-install mask exports.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "catalog.h"
#include "commands.h"
#include "config/BuiltinConduits.h"
#include "config/FileTypes.h"
#include "output.h"
#include "platform/codepage.h"
#include "platform/resource_table.h"
#include "porter.h"
#include "text.h"

// The library's own string table, compiled into the client as well from the same list, in UTF-8:
// what the built-in conduits' texts are before any code page has touched them.
extern "C" PORTER_STRING_TABLE_LINKAGE const plat::ResourceString porter_cli_strings[];

namespace {

// A text field of a conduit record, read no further than the field even without a terminator.
template <size_t N>
std::string Field(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

int ListConduits(bool json) {
  int32_t count = TrnGetInstallConduitCount();
  if (count < 0) return Fail(count);
  struct Row {
    std::string index, name, directory, mask, creator, module, filter;
    uint32_t maskValue;
  };
  std::vector<Row> rows;
  for (int32_t i = 0; i < count; ++i) {
    ConduitInfo info;
    uint32_t size = sizeof info;
    int32_t r = TrnGetInstallConduitInfo(i, &info, &size);
    if (r < 0) return Fail(r);
    char mask[16], creator[16];
    std::snprintf(mask, sizeof mask, "0x%x", static_cast<unsigned>(info.mask));
    std::snprintf(creator, sizeof creator, "%u", static_cast<unsigned>(info.creatorId));
    rows.push_back({std::to_string(i), FromLibrary(Field(info.name).c_str()),
                    FromLibrary(Field(info.directory).c_str()), mask, creator,
                    FromLibrary(Field(info.module).c_str()),
                    FromLibrary(Field(info.filter).c_str()), info.mask});
  }
  if (json) {
    std::vector<std::string> objects;
    for (const Row& r : rows) {
      objects.push_back("{\"index\": " + r.index + ", \"name\": " + JsonString(r.name) +
                        ", \"directory\": " + JsonString(r.directory) +
                        ", \"mask\": " + std::to_string(r.maskValue) +
                        ", \"creatorId\": " + r.creator + ", \"module\": " + JsonString(r.module) +
                        ", \"filter\": " + JsonString(r.filter) + "}");
    }
    OutJsonList(objects);
    return 0;
  }
  std::vector<std::vector<std::string>> table{
      {"INDEX", "NAME", "DIRECTORY", "MASK", "CREATOR", "MODULE", "FILTER"}};
  for (const Row& r : rows) {
    table.push_back({r.index, r.name, r.directory, r.mask, r.creator, r.module, r.filter});
  }
  OutTable(table);
  return 0;
}

// The description and pattern items of a filter text ("description|pattern|...").
std::vector<std::string> FilterItems(const char* filter) { return SplitWhole(filter, '|'); }

}  // namespace

int BuiltinTextsGuard(const char* form) {
  for (unsigned id : kBuiltinFilterResources) {
    for (const plat::ResourceString* s = porter_cli_strings; s->utf8; ++s) {
      if (s->id != id || CodePageHolds(s->utf8)) continue;
      std::fprintf(stderr,
                   "porter %s: code page %u cannot hold the built-in conduits' Japanese texts:\n"
                   "they would be stored as question marks, for every reader. Nothing was "
                   "written.\n",
                   form, plat::CodePage());
#if defined(_WIN32)
      std::fprintf(stderr,
                   "Set the language for non-Unicode programs to Japanese (code page 932); "
                   "under Wine: LC_ALL=ja_JP.UTF-8 wine porter.exe %s\n",
                   form);
#else
      std::fprintf(stderr,
                   "Run it in a Japanese locale (code page 932): LC_ALL=ja_JP.UTF-8 porter %s\n",
                   form);
#endif
      return 1;
    }
  }
  return 0;
}

int CmdConduits(int argc, char** argv) {
  Arguments args;
  int code = 0;
  if (argc >= 1 && std::strcmp(argv[0], "install-builtin") == 0) {
    if (!ParseArguments("conduits install-builtin", argc - 1, argv + 1, &args, &code)) return code;
    if (!args.positional.empty()) return Usage("conduits install-builtin", "takes no arguments");
    if ((code = BuiltinTextsGuard("conduits install-builtin")) != 0) return code;
    int32_t r = TrnSetInstallRegistry();
    return r < 0 ? Fail(r) : 0;
  }
  if (!ParseArguments("conduits", argc, argv, &args, &code)) return code;
  if (!args.positional.empty()) {
    return UnknownSubcommand("conduits", args.positional[0], {"install-builtin"});
  }
  return ListConduits(args.Has("--json"));
}

int CmdFilter(int argc, char** argv) {
  Arguments args;
  int code = 0;
  if (!ParseArguments("filter", argc, argv, &args, &code)) return code;
  if (!args.positional.empty()) return Usage("filter", "takes no arguments but --user USER");
  std::string user;
  bool forUser = args.Has("--user");
  if (forUser && !LibraryArg("filter", args.Get("--user"), &user, &code)) return code;
  std::string filter;
  int32_t r = ReadText<int32_t>(
      [&](char* b, int32_t* s) {
        return forUser ? TrnGetInstallFileFilterForUser(user.c_str(), b, s)
                       : TrnGetInstallFileFilter(b, s);
      },
      &filter);
  if (r < 0) return forUser ? FailAbout(args.Get("--user"), r) : Fail(r);
  // One description and pattern pair a line.
  std::vector<std::string> items = FilterItems(filter.c_str());
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    if (items[i].empty() && items[i + 1].empty()) break;  // the closing "|"
    std::string line = items[i] + "\t" + items[i + 1];
    if (!PrintLine(line.c_str())) break;
  }
  return 0;
}

int CmdTypes(int argc, char** argv) {
  Arguments args;
  int code = 0;
  if (!ParseArguments("types", argc, argv, &args, &code)) return code;
  if (!args.positional.empty()) return Usage("types", "takes no arguments");
  // The file types are the filter's, walked as the type exports walk it; asking for them one by
  // one would build and walk the filter again for every type.
  std::string filter;
  int32_t r =
      ReadText<int32_t>([](char* b, int32_t* s) { return TrnGetInstallFileFilter(b, s); }, &filter);
  if (r < 0) return Fail(r);
  ForEachFileType(filter.c_str(), [](const char* item, int length) {
    return PrintLine(std::string(item, static_cast<size_t>(length)).c_str());
  });
  return 0;
}

int CmdMask(int argc, char** argv) {
  int code = 0;
  const char* sub = argc > 0 ? argv[0] : "";
  Arguments args;
  UserArg user;
  if (std::strcmp(sub, "get") == 0) {
    if (!ParseUserCommand("mask get", argc - 1, argv + 1, &args, &user, &code)) return code;
    if (!args.positional.empty()) return Usage("mask get", "USER only");
    if ((code = NeedUserName(&user)) != 0) return code;
    // Bit 31 is asked for on its own: the answer is the masked value, which would be negative
    // (and could be taken for a status) with bit 31 among the others.
    int32_t low = TrnIsInstallMaskSet(user.name.c_str(), 0x7FFFFFFFu);
    if (low < 0) return FailAbout(FromLibrary(user.name.c_str()), low);
    int32_t high = TrnIsInstallMaskSet(user.name.c_str(), 0x80000000u);
    if (high < 0 && high != static_cast<int32_t>(0x80000000u)) {
      return FailAbout(FromLibrary(user.name.c_str()), high);
    }
    uint32_t mask = static_cast<uint32_t>(low) | (high != 0 ? 0x80000000u : 0u);
    char text[16];
    std::snprintf(text, sizeof text, "0x%x\n", static_cast<unsigned>(mask));
    Out(text);
    return 0;
  }
  if (std::strcmp(sub, "reset") == 0) {
    if (!ParseUserCommand("mask reset", argc - 1, argv + 1, &args, &user, &code)) return code;
    uint32_t bits = 0;
    if (args.positional.size() != 1) return Usage("mask reset", "USER and BITS expected");
    if (!ParseUnsigned32(args.positional[0], &bits)) {
      return Usage("mask reset",
                   std::string("BITS is 0 to 4294967295, not '") + args.positional[0] + "'");
    }
    if ((code = NeedUserName(&user)) != 0) return code;
    int32_t r = TrnResetInstallMask(user.name.c_str(), bits);
    return r < 0 ? FailAbout(FromLibrary(user.name.c_str()), r) : 0;
  }
  if (!*sub) return Usage("mask", "get or reset expected");
  return UnknownSubcommand("mask", sub, {"get", "reset"});
}

int32_t ConduitPatterns(std::vector<std::string>* patterns) {
  int32_t count = TrnGetInstallConduitCount();
  if (count < 0) return count;
  // A set, so that a thousand conduits' patterns are not each compared with all before them.
  std::set<std::string> seen;
  for (int32_t i = 0; i < count; ++i) {
    ConduitInfo info;
    uint32_t size = sizeof info;
    int32_t r = TrnGetInstallConduitInfo(i, &info, &size);
    if (r < 0) return r;
    std::vector<std::string> items = FilterItems(Field(info.filter).c_str());
    // Items alternate between a description and a pattern, which may list several (*.a;*.b).
    for (size_t k = 1; k < items.size(); k += 2) {
      for (std::string pattern : SplitWhole(items[k], ';')) {
        pattern.erase(0, pattern.find_first_not_of(' '));
        pattern.erase(pattern.find_last_not_of(' ') + 1);
        if (pattern.empty()) continue;
        // Listings match names without regard to letter case, so *.OAP repeats *.oap.
        std::string folded;
        for (const char* p = pattern.c_str(); *p; p = plat::NextChar(p)) {
          unsigned ch = plat::CharSize(p) == 2 ? static_cast<unsigned char>(p[0]) * 256u +
                                                     static_cast<unsigned char>(p[1])
                                               : static_cast<unsigned char>(p[0]);
          folded += std::to_string(plat::CharToUpper(ch)) + ",";
        }
        if (seen.insert(folded).second) patterns->push_back(pattern);
      }
    }
  }
  return 0;
}
