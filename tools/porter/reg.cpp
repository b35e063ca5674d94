// porter reg: reads and edits the settings store below the suite root, in the manner of
// Windows' reg command. The only command that reaches past the public header, because the
// exports offer no general access to the store.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "settings/SuiteReg.h"
#include "text.h"

namespace {

constexpr uint32_t kDataMax = 4096;

enum class Kind { Missing, Text, Number, Other, Error };

// What a value holds; text goes to `text`, a number to `number`.
Kind ReadValue(const char* key, const char* value, char* text, uint32_t cap, uint32_t* number) {
  uint32_t size = cap;
  int r = SuiteRegReadString(key, value, text, &size, nullptr);
  if (r == kRegOk) return Kind::Text;
  // Without a default, a missing value answers kRegNullArgument.
  if (r == kRegNullArgument) return Kind::Missing;
  if (r == kRegBufferTooSmall) return Kind::Error;
  if (r != kRegWrongType) return Kind::Error;
  int32_t n = 0;
  r = SuiteRegReadInt(key, value, &n, 0);
  if (r == kRegOk) {
    *number = static_cast<uint32_t>(n);
    return Kind::Number;
  }
  return r == kRegWrongType ? Kind::Other : Kind::Error;
}

// A key exists when its values can be enumerated (an empty key answers "no such item").
bool KeyExists(const char* key) {
  char name[kRegNameMax + 1];
  uint32_t size = sizeof name;
  int r = SuiteRegEnumValue(key, 0, name, &size);
  return r == kRegOk || r == kRegNoSuchItem || r == kRegBufferTooSmall;
}

void PrintValue(const char* name, Kind kind, const char* text, uint32_t number, bool withName) {
  if (withName) std::printf("%s ", FromLibrary(name).c_str());
  switch (kind) {
    case Kind::Text:
      std::printf(withName ? "REG_SZ %s\n" : "%s\n", FromLibrary(text).c_str());
      break;
    case Kind::Number:
      std::printf(withName ? "REG_DWORD 0x%x\n" : "0x%x\n", number);
      break;
    default:
      std::printf(withName ? "REG_OTHER\n" : "\n");
      break;
  }
}

int Query(int argc, char** argv) {
  if (argc < 1 || argc > 2) return Usage("reg query: KEY [VALUE] expected");
  const char* key = argv[0];
  static char text[kDataMax];
  uint32_t number = 0;
  if (argc == 2) {
    Kind kind = ReadValue(key, argv[1], text, sizeof text, &number);
    if (kind == Kind::Missing) return FailText("no such value", argv[1]);
    if (kind == Kind::Error) return FailText("the value cannot be read", argv[1]);
    PrintValue(argv[1], kind, text, number, false);
    return 0;
  }
  if (!KeyExists(key)) return FailText("no such key", key);
  for (int32_t i = 0;; ++i) {
    char name[kRegNameMax + 1];
    uint32_t size = sizeof name;
    int r = SuiteRegEnumValue(key, i, name, &size);
    if (r == kRegNoSuchItem) break;
    if (r != kRegOk) return FailText("the key cannot be listed", key);
    Kind kind = ReadValue(key, name, text, sizeof text, &number);
    if (kind == Kind::Missing || kind == Kind::Error) continue;
    PrintValue(name, kind, text, number, true);
  }
  return 0;
}

int Add(int argc, char** argv) {
  if (argc != 4) return Usage("reg add: KEY VALUE (--string TEXT | --dword N) expected");
  const char* key = argv[0];
  const char* value = argv[1];
  bool isText = std::strcmp(argv[2], "--string") == 0;
  uint32_t number = 0;
  if (!isText) {
    if (std::strcmp(argv[2], "--dword") != 0) return Usage("reg add: --string or --dword?");
    if (!ParseUnsigned32(argv[3], &number)) return Usage("reg add: N is 0 to 4294967295");
  }
  // As reg add does, a value of the other kind is replaced.
  static char text[kDataMax];
  uint32_t old = 0;
  Kind kind = ReadValue(key, value, text, sizeof text, &old);
  if ((isText && kind != Kind::Text && kind != Kind::Missing) ||
      (!isText && kind != Kind::Number && kind != Kind::Missing)) {
    SuiteRegDelete(key, value);
  }
  int r = isText ? SuiteRegWriteString(key, value, argv[3])
                 : SuiteRegWriteInt(key, value, static_cast<int32_t>(number));
  if (r == kRegBadKeyName) return FailText("bad key name", key);
  if (r == kRegBadValueName) return FailText("bad value name", value);
  if (r != kRegOk) return FailText("the store refused the write", key);
  return 0;
}

int Delete(int argc, char** argv) {
  if (argc < 1 || argc > 2) return Usage("reg delete: KEY [VALUE] expected");
  const char* key = argv[0];
  if (argc == 2) {
    static char text[kDataMax];
    uint32_t number = 0;
    if (ReadValue(key, argv[1], text, sizeof text, &number) == Kind::Missing) {
      return FailText("no such value", argv[1]);
    }
  } else if (!KeyExists(key)) {
    return FailText("no such key", key);
  }
  int r = SuiteRegDelete(key, argc == 2 ? argv[1] : nullptr);
  if (r != kRegOk) return FailText("the store refused the delete", key);
  return 0;
}

}  // namespace

int CmdReg(int argc, char** argv) {
  if (argc < 1) return Usage("reg: query, add or delete?");
  // Key and value names and texts go to the store in the library's code page.
  std::vector<std::string> converted;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) converted.push_back(ToLibrary(argv[i]));
  for (std::string& a : converted) args.push_back(&a[0]);
  argv = args.data();
  if (std::strcmp(argv[0], "query") == 0) return Query(argc - 1, argv + 1);
  if (std::strcmp(argv[0], "add") == 0) return Add(argc - 1, argv + 1);
  if (std::strcmp(argv[0], "delete") == 0) return Delete(argc - 1, argv + 1);
  return Usage("reg: query, add or delete?");
}
