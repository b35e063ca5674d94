// Fuzzes the users.dat reader: each input is loaded as users.dat, saved, and loaded and saved
// again; the second load must give the same records and the second save the same bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/CStr.h"
#include "platform/fault.h"
#include "platform/files.h"
#include "users/CUserManager.h"

namespace {

namespace fs = std::filesystem;

// A private directory for the whole run; a RAM disk when there is one, since every record item
// is a system call of its own.
// Never destroyed: the handler that removes the directory at exit still needs its name.
const std::string& WorkDir() {
  static const std::string* dir = [] {
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path d = base / ("usersdat_fuzz." + std::to_string(static_cast<long>(getpid())));
    fs::create_directories(d);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(WorkDir(), ec);
    });
    return new std::string(d.string() + plat::kPathSeparator);
  }();
  return *dir;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Describe(CUser* u) {
  std::string s = std::to_string(u->userId) + "|" + u->userName.Text() + "|" +
                  u->directoryName.Text() + "|" + std::to_string(u->auxWord) + "|" +
                  std::to_string(u->auxDataLength) + "|" +
                  std::string(reinterpret_cast<const char*>(u->auxData), sizeof u->auxData);
  for (CSyncPrefList* list : {&u->syncPreferences2, &u->syncPreferences1}) {
    s += "|" + std::to_string(list->GetCount()) + ":";
    int index = 0;
    for (CBaseObject* e = list->First(&index); e; e = list->Next(&index)) {
      auto* p = static_cast<CUserSyncPreference*>(e);
      s += std::to_string(p->valueA) + "," + std::to_string(p->valueB) + ";";
    }
  }
  return s;
}

std::vector<std::string> Describe(CUserManager& m) {
  std::vector<std::string> out;
  CUser* u = nullptr;
  for (int st = m.GetFirstUser(&u); st == 0; st = m.GetNextUser(&u)) out.push_back(Describe(u));
  return out;
}

// A count that the data cannot back still makes its records, as new empty ones; an input of a
// few bytes can so ask for tens of thousands, in each of its lists. Making, walking and freeing
// them tells nothing that a smaller count does not, and would bring the fuzzer to a crawl, so
// the load is given an allocation budget: a load that runs out of it before its list is
// whole must refuse to be saved (what it holds is not the whole file), and the input is kept
// out of the corpus (-1) so that the fuzzer does not dwell on such inputs. A load within the
// budget is saved and read back when it holds few records: a save costs a system call per
// item, and a round trip of many records finds nothing that one of a few dozen does not.
constexpr long kAllocationBudget = 600;
constexpr int kRoundTripRecords = 64;

// Records of the loaded file (users and their preferences).
int RecordCount(CUserManager& m) {
  int n = 0;
  CUser* u = nullptr;
  for (int st = m.GetFirstUser(&u); st == 0; st = m.GetNextUser(&u)) {
    n += 1 + u->syncPreferences1.GetCount() + u->syncPreferences2.GetCount();
  }
  return n;
}

void Fail(const char* what) {
  std::fprintf(stderr, "usersdat_fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = WorkDir();
  const std::string usersDat = dir + CUserManager::kUsersFile;
  WriteAll(usersDat, std::string(reinterpret_cast<const char*>(data), size));
  CStr dirText(dir.c_str());

  CUserManager first;
  plat::fault::FailAllocationAt(kAllocationBudget);
  const int loaded = first.LoadUsers(dirText);
  const bool outOfBudget = plat::fault::AllocationCount() >= kAllocationBudget;
  plat::fault::FailAllocationAt(0);
  if (loaded != 0) Fail("the input could not be loaded");
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (outOfBudget) {
    if (first.SaveUsers() != 0) {
      if (ReadAll(usersDat) != input) Fail("a refused save changed the file");
      return -1;
    }
    // The budget may run out only after the list is whole, in what the manager keeps beside it
    // for its next refresh; the save is then right, and the list must be the whole file's.
    WriteAll(usersDat, input);
    CUserManager whole;
    if (whole.LoadUsers(dirText) != 0 || Describe(whole) != Describe(first)) {
      Fail("a load cut short by want of memory was saved");
    }
    return -1;
  }
  std::vector<std::string> records = Describe(first);
  if (static_cast<int>(records.size()) != first.GetUserCount()) Fail("the walk missed users");
  if (RecordCount(first) > kRoundTripRecords) return 0;
  if (first.SaveUsers() != 0) Fail("the first save failed");
  std::string saved = ReadAll(usersDat);

  CUserManager second;
  if (second.LoadUsers(dirText) != 0) Fail("the saved file could not be loaded");
  if (Describe(second) != records) Fail("the saved file reads back as other records");
  if (second.SaveUsers() != 0) Fail("the second save failed");
  if (ReadAll(usersDat) != saved) Fail("the second save wrote other bytes");
  return 0;
}
