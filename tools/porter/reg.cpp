// porter reg: reads and edits the settings store below the suite root, in the manner of
// Windows' reg command. With the first-user request of porter init the only code that reaches
// past the public header, because the exports offer no general access to the store.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "output.h"
#include "settings/SuiteReg.h"
#include "text.h"

namespace {

// Value names as long as the registry allows (16383 characters), in double-byte characters.
constexpr uint32_t kLongestName = 2 * 16383 + 1;

enum class Kind { Missing, Text, Number, Other, BadName, Error };

struct Value {
  Kind kind = Kind::Error;
  std::string text;
  uint32_t number = 0;
};

// What a value holds. A text of any length is read whole: the buffer grows to the size the
// store reports, for as long as that size grows.
Value ReadValue(const char* key, const char* name) {
  Value v;
  std::vector<char> buffer(256);
  for (;;) {
    uint32_t size = static_cast<uint32_t>(buffer.size());
    int r = SuiteRegReadString(key, name, buffer.data(), &size, nullptr);
    if (r == kRegBufferTooSmall && size > buffer.size()) {
      buffer.resize(size);
      continue;
    }
    if (r == kRegOk) {
      v.kind = Kind::Text;
      v.text.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
      return v;
    }
    // Without a default, a missing value answers kRegNullArgument.
    if (r == kRegNullArgument) v.kind = Kind::Missing;
    if (r == kRegBadKeyName || r == kRegBadValueName) v.kind = Kind::BadName;
    if (r != kRegWrongType) return v;
    int32_t n = 0;
    // Not a text: a number, or something the settings functions do not read.
    v.kind = SuiteRegReadInt(key, name, &n, 0) == kRegOk ? Kind::Number : Kind::Other;
    v.number = static_cast<uint32_t>(n);
    return v;
  }
}

// Why a value cannot be shown, or null when it can.
const char* Unshown(const std::string& name, const Value& v) {
  if (name.empty()) return "the settings functions read no default value";
  if (name.size() > kRegNameMax) return "its name is longer than 260 bytes";
  switch (v.kind) {
    case Kind::Text:
    case Kind::Number:
      return nullptr;
    case Kind::Other:
      return "it is neither text nor a number";
    default:
      return "the store did not answer the read";
  }
}

// A key exists when its values can be enumerated (an empty key answers "no such item").
bool KeyExists(const char* key) {
  char name[kRegNameMax + 1];
  uint32_t size = sizeof name;
  int r = SuiteRegEnumValue(key, 0, name, &size);
  return r == kRegOk || r == kRegNoSuchItem || r == kRegBufferTooSmall;
}

std::string Data(const Value& v) {
  if (v.kind == Kind::Text) return FromLibrary(v.text.c_str());
  char number[16];
  std::snprintf(number, sizeof number, "0x%x", static_cast<unsigned>(v.number));
  return number;
}

// A key or value name as the terminal shows it, for the messages.
std::string Shown(const char* name) { return FromLibrary(name); }

int QueryOne(const char* key, const char* name) {
  if (!*name) return FailText(Shown(key), "the settings functions read no default value");
  Value v = ReadValue(key, name);
  if (v.kind == Kind::Missing) return FailStore(Shown(name), "no such value");
  if (v.kind == Kind::BadName) return FailText(Shown(name), "bad key or value name");
  if (const char* why = Unshown(name, v)) return FailStore(Shown(name), why);
  Out(Data(v) + "\n");
  return 0;
}

int Query(int argc, char** argv) {
  Arguments args;
  int code = 0;
  if (!ParseArguments("reg query", argc, argv, &args, &code)) return code;
  size_t n = args.positional.size();
  if (n < 1 || n > 2) return Usage("reg query", "KEY [VALUE] expected");
  const char* key = args.positional[0];
  if (n == 2) return QueryOne(key, args.positional[1]);
  if (std::strlen(key) > kRegNameMax) return FailText(Shown(key), "bad key name");
  if (!KeyExists(key)) return FailStore(Shown(key), "no such key");
  // Every value gets a line: its data, or why it is not shown.
  std::vector<char> buffer(kLongestName + 1);
  for (int32_t i = 0;; ++i) {
    uint32_t size = static_cast<uint32_t>(buffer.size());
    int r = SuiteRegEnumValue(key, i, buffer.data(), &size);
    if (r == kRegNoSuchItem) break;
    if (r != kRegOk) return FailStore(Shown(key), "the key cannot be listed");
    std::string name(buffer.data(), strnlen(buffer.data(), buffer.size()));
    Value v;
    if (!name.empty() && name.size() <= kRegNameMax) {
      v = ReadValue(key, name.c_str());
      if (v.kind == Kind::Missing) continue;  // deleted since it was listed
    }
    std::string line = name.empty() ? "(Default)" : FromLibrary(name.c_str());
    if (const char* why = Unshown(name, v)) {
      line += std::string(" (not shown: ") + why + ")";
    } else {
      line += std::string(v.kind == Kind::Text ? " REG_SZ " : " REG_DWORD ") + Data(v);
    }
    if (!Out(line + "\n")) break;
  }
  return 0;
}

int Add(int argc, char** argv) {
  Arguments args;
  int code = 0;
  if (!ParseArguments("reg add", argc, argv, &args, &code)) return code;
  if (args.positional.size() != 2) return Usage("reg add", "KEY and VALUE expected");
  const char* key = args.positional[0];
  const char* value = args.positional[1];
  bool isText = args.Has("--string");
  if (isText == args.Has("--dword")) return Usage("reg add", "--string TEXT or --dword N expected");
  uint32_t number = 0;
  if (!isText && !ParseUnsigned32(args.Get("--dword"), &number)) {
    return Usage("reg add", std::string("N is 0 to 4294967295, not '") + args.Get("--dword") + "'");
  }
  // As reg add does, a value of the other kind is replaced.
  Kind kind = ReadValue(key, value).kind;
  if ((isText && kind != Kind::Text && kind != Kind::Missing) ||
      (!isText && kind != Kind::Number && kind != Kind::Missing)) {
    SuiteRegDelete(key, value);
  }
  int r = isText ? SuiteRegWriteString(key, value, args.Get("--string"))
                 : SuiteRegWriteInt(key, value, static_cast<int32_t>(number));
  if (r == kRegBadKeyName) return FailText(Shown(key), "bad key name");
  if (r == kRegBadValueName) return FailText(Shown(value), "bad value name");
  if (r != kRegOk) return FailStore(Shown(key), "the store refused the write");
  return 0;
}

// A key of backslashes only is the suite root itself: deleting it deletes every setting.
bool IsSuiteRoot(const char* key) { return *key && std::strspn(key, "\\") == std::strlen(key); }

int Delete(int argc, char** argv) {
  Arguments args;
  int code = 0;
  if (!ParseArguments("reg delete", argc, argv, &args, &code)) return code;
  size_t n = args.positional.size();
  if (n < 1 || n > 2) return Usage("reg delete", "KEY [VALUE] expected");
  const char* key = args.positional[0];
  const char* value = n == 2 ? args.positional[1] : nullptr;
  if (!value && IsSuiteRoot(key) && !args.Has("--force")) {
    return Usage("reg delete", "KEY names the whole suite; --force deletes every setting");
  }
  if (value) {
    if (ReadValue(key, value).kind == Kind::Missing)
      return FailStore(Shown(value), "no such value");
  } else if (!KeyExists(key)) {
    return FailStore(Shown(key), "no such key");
  }
  int r = SuiteRegDelete(key, value);
  if (r != kRegOk) return FailStore(Shown(key), "the store refused the delete");
  return 0;
}

}  // namespace

int CmdReg(int argc, char** argv) {
  if (argc < 1) return Usage("reg", "query, add or delete expected");
  // Key and value names and texts go to the store in the library's code page.
  std::vector<std::string> converted(static_cast<size_t>(argc));
  std::vector<char*> args;
  int code = 0;
  const std::string form = std::string("reg ") + argv[0];
  for (int i = 0; i < argc; ++i) {
    if (!LibraryArg(form.c_str(), argv[i], &converted[static_cast<size_t>(i)], &code)) return code;
  }
  for (std::string& a : converted) args.push_back(&a[0]);
  argv = args.data();
  if (std::strcmp(argv[0], "query") == 0) return Query(argc - 1, argv + 1);
  if (std::strcmp(argv[0], "add") == 0) return Add(argc - 1, argv + 1);
  if (std::strcmp(argv[0], "delete") == 0) return Delete(argc - 1, argv + 1);
  return UnknownSubcommand("reg", argv[0], {"query", "add", "delete"});
}
