// porter conduits, filter, types and mask: the conduit, filter and pending-install mask exports.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "platform/codepage.h"
#include "porter.h"
#include "text.h"

namespace {

// JSON string: the text (already UTF-8 for the terminal) with quotes, backslashes and control
// characters escaped.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Reads a text through a rule-B export, growing the buffer until it fits.
template <class Call>
int32_t ReadGrowing(Call call, std::string* out) {
  std::vector<char> buffer(1024);
  for (;;) {
    int32_t size = static_cast<int32_t>(buffer.size());
    int32_t r = call(buffer.data(), &size);
    if (r == kStatusBufferTooSmall && size > static_cast<int32_t>(buffer.size())) {
      buffer.resize(static_cast<size_t>(size));
      continue;
    }
    if (r < 0) return r;
    *out = buffer.data();
    return r;
  }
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
    rows.push_back({std::to_string(i), FromLibrary(info.name), FromLibrary(info.directory), mask,
                    creator, FromLibrary(info.module), FromLibrary(info.filter), info.mask});
  }
  if (json) {
    std::printf("[");
    for (size_t i = 0; i < rows.size(); ++i) {
      const Row& r = rows[i];
      std::printf(
          "%s\n  {\"index\": %s, \"name\": %s, \"directory\": %s, \"mask\": %s, "
          "\"creatorId\": %s, \"module\": %s, \"filter\": %s}",
          i ? "," : "", r.index.c_str(), JsonString(r.name).c_str(),
          JsonString(r.directory).c_str(), std::to_string(r.maskValue).c_str(), r.creator.c_str(),
          JsonString(r.module).c_str(), JsonString(r.filter).c_str());
    }
    std::printf("%s]\n", rows.empty() ? "" : "\n");
    return 0;
  }
  // A plain table: each column as wide as its widest entry, the filter last and unpadded.
  Row header{"INDEX", "NAME", "DIRECTORY", "MASK", "CREATOR", "MODULE", "FILTER", 0};
  std::vector<Row> all{header};
  all.insert(all.end(), rows.begin(), rows.end());
  size_t w[6] = {0, 0, 0, 0, 0, 0};
  for (const Row& r : all) {
    const std::string* cols[6] = {&r.index, &r.name, &r.directory, &r.mask, &r.creator, &r.module};
    for (int c = 0; c < 6; ++c) w[c] = std::max(w[c], cols[c]->size());
  }
  for (const Row& r : all) {
    std::printf("%-*s  %-*s  %-*s  %-*s  %-*s  %-*s  %s\n", static_cast<int>(w[0]), r.index.c_str(),
                static_cast<int>(w[1]), r.name.c_str(), static_cast<int>(w[2]), r.directory.c_str(),
                static_cast<int>(w[3]), r.mask.c_str(), static_cast<int>(w[4]), r.creator.c_str(),
                static_cast<int>(w[5]), r.module.c_str(), r.filter.c_str());
  }
  return 0;
}

}  // namespace

int CmdConduits(int argc, char** argv) {
  if (argc == 0) return ListConduits(false);
  if (argc == 1 && std::strcmp(argv[0], "--json") == 0) return ListConduits(true);
  if (argc == 1 && std::strcmp(argv[0], "install-builtin") == 0) {
    int32_t r = TrnSetInstallRegistry();
    return r < 0 ? Fail(r) : 0;
  }
  return Usage("conduits: [--json] or install-builtin");
}

int CmdFilter(int argc, char** argv) {
  std::string user;
  bool forUser = false;
  if (argc == 2 && std::strcmp(argv[0], "--user") == 0) {
    user = ToLibrary(argv[1]);
    forUser = true;
  } else if (argc != 0) {
    return Usage("filter: [--user NAME]");
  }
  std::string filter;
  int32_t r = ReadGrowing(
      [&](char* b, int32_t* s) {
        return forUser ? TrnGetInstallFileFilterForUser(user.c_str(), b, s)
                       : TrnGetInstallFileFilter(b, s);
      },
      &filter);
  if (r < 0) return Fail(r);
  // One description and pattern pair a line. The bars are found by whole characters: in 932 a
  // trail byte can be 0x7C.
  std::vector<std::string> items;
  std::string item;
  for (const char* p = filter.c_str(); *p;) {
    const char* next = plat::NextChar(p);
    if (next - p == 1 && *p == '|') {
      items.push_back(item);
      item.clear();
    } else {
      item.append(p, static_cast<size_t>(next - p));
    }
    p = next;
  }
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    if (items[i].empty() && items[i + 1].empty()) break;  // the closing "|"
    std::string line = items[i] + "\t" + items[i + 1];
    PrintLine(line.c_str());
  }
  return 0;
}

int CmdTypes(int argc, char**) {
  if (argc != 0) return Usage("types takes no arguments");
  int32_t count = TrnGetFileTypesCount();
  if (count < 0) return Fail(count);
  for (int32_t i = 0; i < count; ++i) {
    std::vector<char> buffer(64);
    for (;;) {
      int32_t size = static_cast<int32_t>(buffer.size());
      int32_t r = TrnGetFileTypeExtension(i, buffer.data(), &size);
      // Rule C reports the length without the terminator.
      if (r == kStatusBufferTooSmall) {
        buffer.resize(static_cast<size_t>(size) + 1);
        continue;
      }
      if (r < 0) return Fail(r);
      break;
    }
    PrintLine(buffer.data());
  }
  return 0;
}

int CmdMask(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[0], "get") == 0) {
    std::string user = ToLibrary(argv[1]);
    // Bit 31 is asked for on its own: the answer is the masked value, which would be negative
    // (and could be taken for a status) with bit 31 among the others.
    int32_t low = TrnIsInstallMaskSet(user.c_str(), 0x7FFFFFFFu);
    if (low < 0) return Fail(low);
    int32_t high = TrnIsInstallMaskSet(user.c_str(), 0x80000000u);
    if (high < 0 && high != static_cast<int32_t>(0x80000000u)) return Fail(high);
    uint32_t mask = static_cast<uint32_t>(low) | (high != 0 ? 0x80000000u : 0u);
    std::printf("0x%x\n", mask);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[0], "reset") == 0) {
    uint32_t bits = 0;
    if (!ParseUnsigned32(argv[2], &bits)) return Usage("mask reset: BITS is 0 to 4294967295");
    std::string user = ToLibrary(argv[1]);
    int32_t r = TrnResetInstallMask(user.c_str(), bits);
    return r < 0 ? Fail(r) : 0;
  }
  return Usage("mask: get USER or reset USER BITS");
}
