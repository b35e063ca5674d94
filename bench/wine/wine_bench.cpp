// The library's costly operations timed on Windows (under Wine), each beside a baseline measured
// in the same run, printed as the same table rows as the native benchmarks. Google Benchmark is
// not built for Win32, so the timing is our own: each operation repeated until a round lasts
// about --min-time seconds (0.2 by default), the median of --rounds rounds (5).
//
// It works in the current user's registry below the suite root, which it empties first and
// removes at the end; it refuses to start where that root already exists unless given
// --replace, so that it only ever runs in a Wine prefix of its own.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/Frame.h"
#include "platform/memory.h"
#include "platform/module.h"
#include "porter.h"
#include "ratio_row.h"
#include "settings/SuiteReg.h"
#include "users/CUser.h"
#include "users/CUserManager.h"

namespace {

const char kRoot[] = "Software\\Norvale\\Tern Desktop";

double minSeconds = 0.2;
int rounds = 5;
std::string dataDir;  // the data directory, with a trailing backslash

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "bench_wine: %s\n", what);
  std::exit(1);
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

double Seconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// One operation to time: false from it means a wrong answer, which ends the run, since the
// time of a failing call means nothing.
struct Timed {
  const char* name;
  std::function<bool()> op;
};

// Seconds for n calls.
double Run(int64_t n, const Timed& t) {
  const double start = Seconds();
  for (int64_t i = 0; i < n; ++i) {
    if (!t.op()) {
      std::fprintf(stderr, "bench_wine: %s answered wrongly\n", t.name);
      std::exit(1);
    }
  }
  return Seconds() - start;
}

// Nanoseconds per call of each operation: for each, the count of calls grows until one round
// lasts minSeconds; then the rounds are taken in turn, one of each operation at a time, so that
// a change in the machine's load falls on an operation and its baseline alike; the median of
// each one's rounds.
std::vector<double> Measure(const std::vector<Timed>& ops) {
  std::vector<int64_t> counts;
  for (const Timed& t : ops) {
    int64_t n = 1;
    for (;;) {
      const double took = Run(n, t);
      if (took >= minSeconds || n >= (int64_t{1} << 40)) break;
      const double grow = took > 0 ? minSeconds * 1.2 / took : 10.0;
      n = static_cast<int64_t>(static_cast<double>(n) * std::min(10.0, std::max(2.0, grow)));
    }
    counts.push_back(n);
  }
  std::vector<std::vector<double>> perCall(ops.size());
  for (int r = 0; r < rounds; ++r) {
    for (size_t i = 0; i < ops.size(); ++i) {
      perCall[i].push_back(Run(counts[i], ops[i]) * 1e9 / static_cast<double>(counts[i]));
    }
  }
  std::vector<double> medians;
  for (std::vector<double>& times : perCall) {
    std::sort(times.begin(), times.end());
    medians.push_back(times[times.size() / 2]);
  }
  return medians;
}

// The row the native benchmarks print, flushed at once so that a long run shows its progress.
void Row(const char* label, const char* size, double ns, const char* baseline, double baselineNs,
         const char* goal) {
  PrintRatioRow(label, size, ns, baseline, baselineNs, goal);
  std::fflush(stdout);
}

// ---- the registry, through its own calls ---------------------------------------------------

// A key of the current user's hive, opened (or made) for the life of the object.
class Key {
 public:
  Key(const std::string& path, bool create) {
    const LONG r = create ? RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                            KEY_ALL_ACCESS, nullptr, &key_, nullptr)
                          : RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key_);
    if (r != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }

  void SetText(const char* name, const std::string& text) const {
    Check(RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS,
          "a text value not written");
  }
  void SetNumber(const char* name, DWORD n) const {
    Check(RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n) ==
              ERROR_SUCCESS,
          "a number value not written");
  }

 private:
  HKEY key_ = nullptr;
};

std::string Below(const std::string& relative) {
  return relative.empty() ? std::string(kRoot) : std::string(kRoot) + "\\" + relative;
}

bool RootExists() {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kRoot, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

void RemoveRoot() {
  const LONG r = RegDeleteTreeA(HKEY_CURRENT_USER, kRoot);
  Check(r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND, "the suite root not removed");
  Check(!RootExists(), "the suite root is still there");
}

// An empty suite root holding only the data path, with the library not loaded.
void FreshRoot() {
  while (AttachCount() > 0) ProcessDetach();
  const LONG r = RegDeleteTreeA(HKEY_CURRENT_USER, kRoot);
  Check(r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND, "the suite root not emptied");
  Key core(Below("Core"), true);
  Check(core.get() != nullptr, "no Core key");
  core.SetText("Path", dataDir);
}

// The names of a key's sub-keys, each opened key enumerated by index as a caller lists them.
DWORD ListSubKeys(HKEY key) {
  char name[MAX_PATH];
  DWORD i = 0;
  for (;; ++i) {
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
  }
  return i;
}

// ---- the trees -----------------------------------------------------------------------------

int conduitsMade = 0;

// Adds conduit keys until `count` are there; each gets the values the library reads.
void GrowConduits(int count) {
  Key manager(Below("Tandem Manager"), true);
  Check(manager.get() != nullptr, "no Tandem Manager key");
  char name[64];
  for (int n = conduitsMade; n < count; ++n) {
    std::snprintf(name, sizeof name, "InstallConduit%04d", n);
    Key k(Below(std::string("Tandem Manager\\") + name), true);
    Check(k.get() != nullptr, "no conduit key");
    const std::string dir = "T" + std::to_string(n);
    k.SetText("Directory", dir);
    k.SetText("Extensions", dir + " files|*.t" + std::to_string(n));
    k.SetText("Name", dir);
    k.SetText("Module", "t.dll");
    k.SetNumber("Mask", 1);
    k.SetNumber("CreatorID", static_cast<DWORD>(n));
  }
  conduitsMade = std::max(conduitsMade, count);
}

// The library loaded over the tree in place, and checked to hold `conduits` conduits.
void Attach(int conduits) {
  while (AttachCount() > 0) ProcessDetach();
  ProcessAttach(plat::OwnModule());
  Check(TrnGetInstallConduitCount() == conduits, "the conduits not loaded");
}

// The library's load: the first attachment reads the store and builds the conduit list.
Timed Load(int conduits) {
  while (AttachCount() > 0) ProcessDetach();
  return {"loading the library", [conduits] {
            ProcessAttach(plat::OwnModule());
            const bool ok = TrnGetInstallConduitCount() == conduits;
            ProcessDetach();
            return ok;
          }};
}

// ---- the measurements ----------------------------------------------------------------------

// A settings read and write through the library's registry functions, which open the key for
// each call, beside the registry's own calls on a kept key and on a key opened per call.
void Settings() {
  FreshRoot();
  Key core(Below("Core"), false);
  Key manager(Below("Tandem Manager"), true);
  Check(core.get() && manager.get(), "no keys to time");
  manager.SetNumber("Install1", 0);

  char buffer[261];
  const std::string corePath = Below("Core");
  const std::vector<double> reads = Measure({
      {"SuiteRegReadString",
       [&] {
         uint32_t size = sizeof buffer;
         return SuiteRegReadString("Core", "Path", buffer, &size, "") == kRegOk;
       }},
      {"RegQueryValueExA",
       [&] {
         DWORD size = sizeof buffer, type = 0;
         return RegQueryValueExA(core.get(), "Path", nullptr, &type,
                                 reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
                type == REG_SZ;
       }},
      {"RegOpenKeyExA",
       [&] {
         HKEY k = nullptr;
         DWORD size = sizeof buffer;
         const bool ok =
             RegOpenKeyExA(HKEY_CURRENT_USER, corePath.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS &&
             RegQueryValueExA(k, "Path", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                              &size) == ERROR_SUCCESS;
         if (k) RegCloseKey(k);
         return ok;
       }},
  });
  Row("settings read", "one value", reads[0], "RegQueryValueExA, kept key", reads[1], "≤ 1.5×");
  Row("settings read", "one value", reads[0], "RegOpenKeyExA + RegQueryValueExA", reads[2], "-");

  int32_t n = 0;
  const std::vector<double> writes = Measure({
      {"SuiteRegWriteInt",
       [&] { return SuiteRegWriteInt("Tandem Manager", "Install1", ++n) == kRegOk; }},
      {"RegSetValueExA",
       [&] {
         const DWORD v = static_cast<DWORD>(++n);
         return RegSetValueExA(manager.get(), "Install1", 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&v), sizeof v) == ERROR_SUCCESS;
       }},
  });
  Row("settings write", "one value", writes[0], "RegSetValueExA, kept key", writes[1], "≤ 1.5×");
}

// Tandem Manager and every conduit key below it opened once, and each value read once: what a
// load cannot do without.
Timed ConduitReads(int conduits) {
  return {"conduit values", [conduits] {
            Key manager(Below("Tandem Manager"), false);
            if (!manager.get()) return false;
            char name[MAX_PATH];
            BYTE data[512];
            int read = 0;
            for (DWORD i = 0;; ++i) {
              DWORD size = sizeof name;
              if (RegEnumKeyExA(manager.get(), i, name, &size, nullptr, nullptr, nullptr,
                                nullptr) != ERROR_SUCCESS) {
                break;
              }
              HKEY k = nullptr;
              if (RegOpenKeyExA(manager.get(), name, 0, KEY_READ, &k) != ERROR_SUCCESS)
                return false;
              for (const char* value :
                   {"Directory", "Extensions", "Name", "Module", "Mask", "CreatorID"}) {
                DWORD length = sizeof data;
                if (RegQueryValueExA(k, value, nullptr, nullptr, data, &length) != ERROR_SUCCESS) {
                  RegCloseKey(k);
                  return false;
                }
              }
              RegCloseKey(k);
              ++read;
            }
            return read == conduits;
          }};
}

// The parents' sub-keys listed, each parent opened once: `parents` relative to the suite root.
Timed Listing(const std::vector<std::string>& parents, DWORD expected) {
  return {"listing", [parents, expected] {
            DWORD listed = 0;
            for (const std::string& p : parents) {
              Key k(Below(p), false);
              if (!k.get()) return false;
              listed += ListSubKeys(k.get());
            }
            return listed == expected;
          }};
}

// Loading the library over three trees: 1,000 conduit keys, 5,000 other keys directly below the
// suite root, and 50 keys of 99 sub-keys each.
void Loads() {
  FreshRoot();
  conduitsMade = 0;
  GrowConduits(1000);
  const std::vector<double> conduits =
      Measure({Load(1000), ConduitReads(1000), Listing({"Tandem Manager"}, 1000)});
  Row("loading the library", "1,000 conduit keys", conduits[0],
      "reading each conduit's values once", conduits[1], "≤ 3×");
  Row("loading the library", "1,000 conduit keys", conduits[0], "listing the keys", conduits[2],
      "-");

  FreshRoot();
  conduitsMade = 0;
  {
    char name[32];
    for (int n = 0; n < 5000; ++n) {
      std::snprintf(name, sizeof name, "Sibling%04d", n);
      Key(Below(name), true).SetNumber("Value", static_cast<DWORD>(n));
    }
  }
  const std::vector<double> siblings = Measure({Load(3), Listing({""}, 5001)});
  Row("loading the library", "5,000 keys below the root", siblings[0], "listing them", siblings[1],
      "≤ 10×");

  FreshRoot();
  std::vector<std::string> parents = {""};
  {
    char name[32];
    for (int g = 0; g < 50; ++g) {
      std::snprintf(name, sizeof name, "Group%02d", g);
      parents.push_back(name);
      for (int k = 0; k < 99; ++k) {
        char sub[64];
        std::snprintf(sub, sizeof sub, "%s\\Sub%02d", name, k);
        Key(Below(sub), true).SetNumber("Value", static_cast<DWORD>(k));
      }
    }
  }
  const std::vector<double> nested = Measure({Load(3), Listing(parents, 51 + 50 * 99)});
  Row("loading the library", "50 keys of 99 sub-keys", nested[0], "listing them", nested[1],
      "≤ 10×");
}

// A call per conduit measured at two sizes, ten calls at the small one to each call at the
// large, so that the ratio is the cost per conduit at the large size to that at the small.
template <class Op>
void PerConduit(const char* label, int small, int large, const char* size, const char* goal,
                Op op) {
  FreshRoot();
  conduitsMade = 0;
  GrowConduits(small);
  Attach(small);
  const double atSmall = Measure({{label, [&] {
                                     for (int i = 0; i < 10; ++i) {
                                       if (!op(small)) return false;
                                     }
                                     return true;
                                   }}})[0];
  GrowConduits(large);
  Attach(large);
  const double atLarge = Measure({{label, [&] { return op(large); }}})[0];
  char baseline[64];
  std::snprintf(baseline, sizeof baseline, "ten calls at %d", small);
  Row(label, size, atLarge, baseline, atSmall, goal);
}

void Conduits() {
  std::vector<char> filter(1 << 20);
  PerConduit("TrnGetInstallFileFilter", 100, 1000, "1,000 vs 100 conduits, per conduit",
             "≤ 1.5× per conduit", [&](int) {
               int32_t size = static_cast<int32_t>(filter.size());
               return TrnGetInstallFileFilter(filter.data(), &size) == 0;
             });
  PerConduit("TrnGetFileTypesCount", 500, 5000, "5,000 vs 500 conduits, per conduit",
             "linear (≤ 1.5× per conduit)",
             [](int conduits) { return TrnGetFileTypesCount() == conduits; });
  PerConduit("last TrnGetFileTypeExtension", 500, 5000, "5,000 vs 500 conduits, per conduit",
             "linear (≤ 1.5× per conduit)", [](int conduits) {
               char type[64];
               int32_t size = sizeof type;
               return TrnGetFileTypeExtension(conduits - 1, type, &size) == 0;
             });
}

// users.dat of 1,000 users loaded and saved, beside reading its bytes and writing them to a
// temporary file that is flushed and moved over the old one.
void Users() {
  FreshRoot();
  const int users = 1000;
  const std::string dir = dataDir + "users\\";
  Check(CreateDirectoryA(dir.c_str(), nullptr) != 0, "no users directory");
  CUserManager m;
  m.LoadUsers(CStr(dir.c_str()));
  for (int i = 0; i < users; ++i) {
    CUser* u = plat::New<CUser>();
    Check(u != nullptr, "no memory");
    u->userId = 1000 + static_cast<uint32_t>(i);
    u->userName = ("User Number " + std::to_string(i)).c_str();
    u->directoryName = ("U" + std::to_string(i)).c_str();
    Check(m.AddUser(u) == 0, "a user not added");
  }
  Check(m.SaveUsers() == 0, "users.dat not saved");

  const std::string file = dir + "users.dat";
  auto readAll = [&](std::vector<char>& bytes) {
    HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const DWORD size = GetFileSize(h, nullptr);
    bytes.resize(size);
    DWORD got = 0;
    const bool ok =
        size != INVALID_FILE_SIZE && ReadFile(h, bytes.data(), size, &got, nullptr) && got == size;
    CloseHandle(h);
    return ok;
  };
  std::vector<char> bytes;
  Check(readAll(bytes) && !bytes.empty(), "users.dat not read");

  CUserManager loader;
  const CStr path(dir.c_str());
  std::vector<char> scratch;
  const std::vector<double> loads = Measure({
      {"LoadUsers", [&] { return loader.LoadUsers(path) == 0 && loader.GetUserCount() == users; }},
      {"read", [&] { return readAll(scratch); }},
  });
  Row("LoadUsers", "1,000 users", loads[0], "reading the file's bytes", loads[1], "≤ 20×");

  const std::string temp = dir + "plain.tmp";
  const std::string target = dir + "plain.dat";
  const std::vector<double> saves = Measure({
      {"SaveUsers", [&] { return loader.SaveUsers() == 0; }},
      {"plain save",
       [&] {
         HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
         if (h == INVALID_HANDLE_VALUE) return false;
         DWORD put = 0;
         const bool written =
             WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
             put == bytes.size() && FlushFileBuffers(h);
         const bool closed = CloseHandle(h) != 0;
         return written && closed &&
                MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
       }},
  });
  Row("SaveUsers", "1,000 users", saves[0], "write + flush + move of the bytes", saves[1], "≤ 2×");
}

// The queue of a user among 1,000, with 10,000 files waiting in Install: the mask query with
// users.dat unchanged beside its floor (the two settings reads it makes and one read of
// users.dat), the listing by index beside one listing of the directory, and the count right
// after a change (which no kept walk may answer) beside the same listing.
void Queue() {
  FreshRoot();
  const std::string desk =
      dataDir + "queue\\";
      Check(CreateDirectoryA(desk.c_str(), nullptr) != 0, "no queue directory");
  Key core(Below("Core"), true);
  core.SetText("Path", desk);
  const int users = 1000, waiting = 10000;
  {
    CUserManager m;
    m.LoadUsers(CStr(desk.c_str()));
    for (int i = 0; i < users; ++i) {
      CUser* u = plat::New<CUser>();
      Check(u != nullptr, "no memory");
      u->userId = 1000 + static_cast<uint32_t>(i);
      u->userName = i == 0 ? "Full" : ("User Number " + std::to_string(i)).c_str();
      u->directoryName = ("U" + std::to_string(i)).c_str();
      Check(m.AddUser(u) == 0, "a user not added");
    }
    Check(m.SaveUsers() == 0, "users.dat not saved");
  }
  const std::string install = desk + "U0\\Install\\";
                              Check(CreateDirectoryA((desk + "U0").c_str(), nullptr) &&
                                        CreateDirectoryA(install.c_str(), nullptr),
                                    "no install directory");
  for (int i = 0; i < waiting; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.oap", i);
    HANDLE h = CreateFileA((install + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    Check(h != INVALID_HANDLE_VALUE, "a waiting file not made");
    DWORD put = 0;
    WriteFile(h, "x", 1, &put, nullptr);
    CloseHandle(h);
  }
  Key manager(Below("Tandem Manager"), true);
  manager.SetNumber("Install1000", 1);
  Attach(3);
  Check(TrnGetFileCount("Full", "*.oap") == waiting, "the queue not counted");

  const std::string file = desk + "users.dat";
  std::vector<char> bytes;
  auto scan = [&] {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((install + "*.oap").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return false;
    int n = 0;
    do ++n;
    while (FindNextFileA(h, &found));
    FindClose(h);
    return n == waiting;
  };
  const std::vector<double> masks = Measure({
      {"TrnIsInstallMaskSet", [] { return TrnIsInstallMaskSet("Full", 1) == 1; }},
      {"floor",
       [&] {
         char path[MAX_PATH];
         uint32_t size = sizeof path;
         int32_t mask = 0;
         HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
         if (h == INVALID_HANDLE_VALUE) return false;
         bytes.resize(GetFileSize(h, nullptr));
         DWORD got = 0;
         const bool read =
             ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) != 0;
         CloseHandle(h);
         return read && SuiteRegReadString("Core", "Path", path, &size, "") == kRegOk &&
                SuiteRegReadInt("Tandem Manager", "Install1000", &mask, 0) == kRegOk;
       }},
  });
  Row("TrnIsInstallMaskSet", "1,000 users, users.dat unchanged", masks[0],
      "two settings reads and one read of users.dat", masks[1], "≤ 1.5×");

  const std::vector<double> listing = Measure({
      {"TrnGetFileInfo",
       [] {
         char name[64];
         for (uint32_t i = 0; i < waiting; ++i) {
           int16_t size = sizeof name;
           uint32_t bytes = 0;
           if (TrnGetFileInfo("Full", i, "*.oap", name, &size, &bytes) <= 0 || bytes != 1) {
             return false;
           }
         }
         return true;
       }},
      {"scan", scan},
  });
  Row("TrnGetFileInfo", "10,000 waiting files, index 0 to 9,999", listing[0], "one listing",
      listing[1], "≤ 20×");

  const std::string extra = install + "extra.txt";
  const std::vector<double> counts = Measure({
      {"TrnGetFileCount after a change",
       [&] {
         HANDLE h = CreateFileA(extra.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
         CloseHandle(h);
         DeleteFileA(extra.c_str());
         return TrnGetFileCount("Full", "*.oap") == waiting;
       }},
      {"a change and one listing",
       [&] {
         HANDLE h = CreateFileA(extra.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
         CloseHandle(h);
         DeleteFileA(extra.c_str());
         return scan();
       }},
  });
  Row("TrnGetFileCount", "10,000 waiting files, changed", counts[0], "a change and one listing",
      counts[1], "≤ 1.5×");

  while (AttachCount() > 0) ProcessDetach();
  for (int i = 0; i < waiting; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.oap", i);
    DeleteFileA((install + name).c_str());
  }
  RemoveDirectoryA(install.c_str());
  RemoveDirectoryA((desk + "U0").c_str());
  DeleteFileA(file.c_str());
  RemoveDirectoryA(desk.c_str());
}

// A fresh directory in the system's temporary directory; the data path points there.
void MakeDataDir() {
  char temp[MAX_PATH];
  const DWORD n = GetTempPathA(sizeof temp, temp);
  Check(n > 0 && n < sizeof temp, "no temporary directory");
  for (unsigned i = 0;; ++i) {
    const std::string dir = std::string(temp) + "porter-bench-" +
                            std::to_string(GetCurrentProcessId()) + "-" + std::to_string(i);
    if (CreateDirectoryA(dir.c_str(), nullptr)) {
      dataDir = dir + "\\";
      return;
    }
    Check(GetLastError() == ERROR_ALREADY_EXISTS && i < 100, "no data directory");
  }
}

void RemoveDataDir() {
  const std::string users = dataDir + "users\\";
  for (const char* name : {"users.dat", "plain.dat", "plain.tmp"}) {
    DeleteFileA((users + name).c_str());
  }
  RemoveDirectoryA(users.c_str());
  RemoveDirectoryA(dataDir.c_str());
}

// The groups of measurements, each run when --only names it or when there is no --only.
struct Group {
  const char* name;
  void (*run)();
};
const Group kGroups[] = {{"settings", Settings},
                         {"load", Loads},
                         {"conduits", Conduits},
                         {"users", Users},
                         {"queue", Queue}};

// The names of a comma-separated list.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> names;
  for (size_t start = 0;;) {
    const size_t end = list.find(',', start);
    names.push_back(list.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return names;
    start = end + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool replace = false;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--only=", 7) == 0) {
      only = Split(argv[i] + 7);
    } else if (std::strncmp(argv[i], "--min-time=", 11) == 0) {
      minSeconds = std::atof(argv[i] + 11);
    } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::atoi(argv[i] + 9);
    } else if (std::strcmp(argv[i], "--replace") == 0) {
      replace = true;
    } else {
      std::fprintf(stderr,
                   "usage: bench_wine [--min-time=SECONDS] [--rounds=N] [--replace] "
                   "[--only=settings,load,conduits,users,queue]\n");
      return 2;
    }
  }
  if (!(minSeconds > 0) || minSeconds > 60 || rounds < 1 || rounds > 100) {
    std::fprintf(stderr, "bench_wine: --min-time must lie in (0, 60] and --rounds in [1, 100]\n");
    return 2;
  }
  for (const std::string& name : only) {
    if (std::none_of(std::begin(kGroups), std::end(kGroups),
                     [&](const Group& g) { return name == g.name; })) {
      std::fprintf(stderr, "bench_wine: no group %s\n", name.c_str());
      return 2;
    }
  }
  if (RootExists() && !replace) {
    Fail(
        "the suite root already exists in this registry; run in a prefix of its own, or give "
        "--replace to empty it");
  }
  MakeDataDir();
  std::printf("| operation | size | time | baseline | ratio | goal |\n|---|---|---|---|---|---|\n");
  for (const Group& g : kGroups) {
    if (only.empty() || std::find(only.begin(), only.end(), g.name) != only.end()) g.run();
  }
  while (AttachCount() > 0) ProcessDetach();
  RemoveRoot();
  RemoveDataDir();
  return 0;
}
