// Every call that changes files or settings, run again and again with one allocation, one file
// write or one store write failing, at each point the call reaches in turn: it answers a status,
// and what it leaves on disk and in the store is one of the states the call may leave.
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/core_fixture.h"
#include "platform/fault.h"

namespace fs = std::filesystem;

namespace {

using porter_test::CoreTest;
using porter_test::kSep;

constexpr uint32_t kId = 1234;
constexpr char kMaskKey[] = "Tandem Manager";
constexpr char kMaskValue[] = "Install1234";
constexpr uint32_t kHandheldBit = 1;  // the conduit that takes *.oap
constexpr uint32_t kCardBit = 4;      // the card conduit

const char kTwoSlots[] =
    "[ExpansionSlots]\r\nNumberOfSlots=2\r\n"
    "[Slot1]\r\nInstallDirName=CardA\r\n"
    "[Slot2]\r\nInstallDirName=CardB\r\n";

// What a call left: the files (with their bytes) and directories below the process's directory,
// named relative to the data directory, every value of the suite's store, and whatever the
// scenario asks the library afterwards.
struct Snapshot {
  std::map<std::string, std::string> files;
  std::set<std::string> dirs;
  std::map<std::string, std::string> store;  // "key\value" -> "n <number>" or "s <text>"
  std::string probe;

  const std::string* File(const std::string& name) const {
    auto it = files.find(name);
    return it == files.end() ? nullptr : &it->second;
  }
  const std::string* Value(const std::string& name) const {
    auto it = store.find(name);
    return it == store.end() ? nullptr : &it->second;
  }
  // The mask as stored, 0 when there is none.
  uint32_t Mask() const {
    const std::string* v = Value(std::string(kMaskKey) + "\\" + kMaskValue);
    return v && v->rfind("n ", 0) == 0 ? static_cast<uint32_t>(std::stoll(v->substr(2))) : 0;
  }
  std::string Describe() const {
    std::ostringstream s;
    for (const auto& d : dirs) s << "  dir " << d << "\n";
    for (const auto& f : files) s << "  file " << f.first << " (" << f.second.size() << " bytes)\n";
    for (const auto& v : store) s << "  value " << v.first << " = " << v.second << "\n";
    if (!probe.empty()) s << "  probe " << probe << "\n";
    return s.str();
  }
};

// Everything the call left outside the store equals `before`, except directories the call may
// make inside the user's directory (the directory chain is made before the steps that can fail).
bool FilesAsBefore(const Snapshot& before, const Snapshot& after) {
  if (after.files != before.files) return false;
  for (const std::string& d : after.dirs) {
    if (!before.dirs.count(d) && d != "Smith" && d.rfind("Smith/", 0) != 0) return false;
  }
  for (const std::string& d : before.dirs) {
    if (!after.dirs.count(d)) return false;
  }
  return true;
}

// The store as before, apart from the mask, which `MaskWithin` judges.
bool StoreAsBefore(const Snapshot& before, const Snapshot& after) {
  auto strip = [](std::map<std::string, std::string> m) {
    m.erase(std::string(kMaskKey) + "\\" + kMaskValue);
    m.erase(std::string(kMaskKey) + "\\");
    return m;
  };
  return strip(before.store) == strip(after.store);
}

// The files as before with `from` gone and `to` holding its bytes (a queued copy or a move).
bool FilesWith(const Snapshot& before, const Snapshot& after, const std::string& from,
               const std::string& to, const std::string& bytes) {
  Snapshot expected = before;
  if (!from.empty()) expected.files.erase(from);
  expected.files[to] = bytes;
  return FilesAsBefore(expected, after);
}

struct EndState {
  const char* name;
  // The status the call answers in this state: the scenario's success value, or any failure.
  bool success;
  std::function<bool(const Snapshot& before, const Snapshot& after)> holds;
};

struct Scenario {
  const char* name;
  bool usersFile = true;  // users.dat with Smith (ID 1234) before the call
  bool attached = true;   // the library attached before the failure is armed
  std::function<void()> setup;
  std::function<int32_t()> call;
  int32_t success = 0;                 // what the call answers when it did its work
  std::function<std::string()> probe;  // asked after the call, with no failure armed
  std::vector<EndState> allowed;       // the first is the state of a call that met no failure
  // After a failed call, the same call with nothing failing does the work: nothing the failure
  // left stands in its way.
  bool again = true;
};

struct FaultKind {
  const char* name;
  void (*arm)(long);
  long (*count)();
};

// The fewest points of each kind (allocations, file writes, store writes) that a scenario's
// call must meet, from what it has to do: a walk that meets fewer has lost its hook and proves
// nothing.
struct Reach {
  long points[3];
};
using Reaches = std::map<std::string, Reach>;

// The POSIX store's conversions of the names and texts it is given are allocations the walks
// meet; the registry's are the system's own.
#if defined(_WIN32)
constexpr bool kPosixStore = false;
#else
constexpr bool kPosixStore = true;
#endif
constexpr long PosixOr(long posix, long windows) { return kPosixStore ? posix : windows; }
const FaultKind kFaultKinds[] = {
    {"allocation", plat::fault::FailAllocationAt, plat::fault::AllocationCount},
    {"file write", plat::fault::FailWriteAt, plat::fault::WriteCount},
    {"store write", plat::fault::FailStoreWriteAt, plat::fault::StoreWriteCount},
};

bool IsStatus(int32_t r) {
  static const std::set<int32_t> codes = {kStatusIndexAtEnd,     kStatusIndexPastEnd,
                                          kStatusBufferTooSmall, kStatusCopyFailed,
                                          kStatusNoUserName,     kStatusNoFilePath,
                                          kStatusNoSuchFile,     kStatusBadPathKind,
                                          kStatusPathNotSet,     kStatusNoPath,
                                          kStatusAlreadyQueued,  kStatusSourceMissing,
                                          kStatusNoSuchEntry,    kStatusNoInstallDir,
                                          kStatusNoOutput,       kStatusNoSuchCreator,
                                          kStatusNoDataPath,     kStatusNoUsers,
                                          kStatusNoSuchUserId,   kStatusDeleteFailed,
                                          kStatusMoveFailed,     kStatusSettingsWriteFailed,
                                          kStatusNoSuchUser,     kConfigNoConduit};
  return codes.count(r) != 0;
}

class FaultScenarios : public CoreTest {
 protected:
  std::string Path(const std::string& name) const {
    std::string p = DataDir();
    for (char c : "/" + name) p += c == '/' ? plat::kPathSeparator : c;
    return p;
  }
  void Put(const std::string& name, const std::string& bytes) const {
    fs::create_directories(fs::u8path(Path(name)).parent_path());
    ASSERT_TRUE(porter_test::WriteFileBytes(Path(name), bytes));
  }
  static void SetMask(uint32_t bits) {
    ASSERT_EQ(SuiteRegWriteInt(kMaskKey, kMaskValue, static_cast<int32_t>(bits)), kRegOk);
  }

  Snapshot Take(const Scenario& s) const {
    Snapshot snap;
    const fs::path data = fs::u8path(DataDir());
    for (auto& e : fs::recursive_directory_iterator(fs::u8path(porter_test::ProcessDir()))) {
      if (e.path().filename().u8string().rfind("registry", 0) == 0) continue;
      const std::string name = e.path().lexically_relative(data).generic_u8string();
      if (e.is_directory()) {
        snap.dirs.insert(name);
      } else {
        snap.files[name] = porter_test::ReadFileBytes(e.path().u8string());
      }
    }
    for (int32_t i = 0;; ++i) {
      char key[600];
      uint32_t size = sizeof key;
      if (SuiteRegEnumKey(i, key, &size) != kRegOk) break;
      snap.store[std::string(key) + "\\"] = "key";
      for (int32_t j = 0;; ++j) {
        char value[300];
        uint32_t vsize = sizeof value;
        if (SuiteRegEnumValue(key, j, value, &vsize) != kRegOk) break;
        char text[2048];
        uint32_t tsize = sizeof text;
        const std::string name = std::string(key) + "\\" + value;
        int32_t number = 0;
        if (SuiteRegReadString(key, value, text, &tsize, "") == kRegOk) {
          snap.store[name] = std::string("s ") + text;
        } else if (SuiteRegReadInt(key, value, &number, 0) == kRegOk) {
          snap.store[name] = "n " + std::to_string(static_cast<uint32_t>(number));
        } else {
          snap.store[name] = "unreadable";
        }
      }
    }
    if (s.probe) snap.probe = s.probe();
    return snap;
  }

  // A fresh data directory and store, users.dat as another program wrote it, the scenario's
  // own files and values, and (as the scenario says) the library attached.
  void Prepare(const Scenario& s) {
    while (AttachCount() > 0) ProcessDetach();
    for (auto& e : fs::directory_iterator(fs::u8path(DataDir()))) fs::remove_all(e.path());
    ASSERT_EQ(SuiteRegDelete(nullptr, nullptr), kRegOk);
    ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
    if (s.usersFile) WriteUserRecords(DataDir(), {{"Smith", kId, "Smith"}});
    if (s.attached) Attach();
    if (s.setup) s.setup();
  }

  // The allowed state that `after` is in, given what the call answered; null (and a failure)
  // when there is none.
  const EndState* Judge(const Scenario& s, int32_t r, const Snapshot& before,
                        const Snapshot& after) {
    if (r != s.success) {
      EXPECT_TRUE(IsStatus(r)) << r;
    }
    for (const EndState& state : s.allowed) {
      if (state.success == (r == s.success) && state.holds(before, after)) return &state;
    }
    ADD_FAILURE() << "answered " << r << " and left a state not allowed:\n"
                  << after.Describe() << "before:\n"
                  << before.Describe();
    return nullptr;
  }

  // Runs the scenario failing at the n-th point of one kind, for n = 1, 2, ... until the call no
  // longer reaches n; that last run met no failure and must have done its work.
  void Walk(const Scenario& s, const FaultKind& kind, long least) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::string(s.name) + ", " + kind.name + " " + std::to_string(n));
      Prepare(s);
      if (HasFatalFailure()) return;
      const Snapshot before = Take(s);
      kind.arm(n);
      const int32_t r = s.call();
      const bool reached = kind.count() >= n;
      kind.arm(0);
      const Snapshot after = Take(s);
      const EndState* found = Judge(s, r, before, after);
      if (!found) return;
      if (!reached) {
        EXPECT_EQ(found, &s.allowed[0]) << found->name;
        EXPECT_GE(n - 1, least) << "points met";
        return;
      }
      if (r != s.success && s.again) {
        SCOPED_TRACE("called again");
        const int32_t again = s.call();
        EXPECT_EQ(again, s.success);
        if (!Judge(s, again, before, Take(s))) return;
      }
    }
  }

  // The reaches of the scenarios the next WalkAll is given, by name.
  void Least(const Reaches& reaches) { reaches_ = reaches; }

  void WalkAll(const std::vector<Scenario>& scenarios) {
    for (const Scenario& s : scenarios) {
      auto reach = reaches_.find(s.name);
      ASSERT_NE(reach, reaches_.end()) << s.name;
      for (size_t k = 0; k < sizeof kFaultKinds / sizeof kFaultKinds[0]; ++k) {
        Walk(s, kFaultKinds[k], reach->second.points[k]);
      }
    }
  }

  // Smith's queued Game.oap at `at` (relative to the data directory) and his mask.
  void Queued(const std::string& at, uint32_t mask) {
    Put(at, "game");
    SetMask(mask);
  }
  std::string Source() const { return Path("work/Game.oap"); }

  Reaches reaches_;
};

// A file queued for the handheld, a destination or a card.
TEST_F(FaultScenarios, QueuingAFile) {
  const std::string source = Source();
  const auto withSource = [this] { Put("work/Game.oap", "game"); };
  const auto withSlots = [this] {
    Put("work/Game.oap", "game");
    Put("Smith/sync.ini", kTwoSlots);
  };
  // Not queued: the files as they were (directories may have been made) and no bit set but
  // those the scenario allows. The bits are set before the final move, so a move that memory
  // cut short leaves them pointing at no file, which the synchronisation passes over; clearing
  // them again could hide a file another process queued under the same bit.
  const auto notQueued = [](uint32_t maybeBits) {
    return EndState{"not queued", false, [maybeBits](const Snapshot& b, const Snapshot& a) {
                      return FilesAsBefore(b, a) && StoreAsBefore(b, a) &&
                             (a.Mask() & ~maybeBits) == b.Mask();
                    }};
  };
  const auto queued = [](const std::string& to, uint32_t bits) {
    return EndState{"queued", true, [to, bits](const Snapshot& b, const Snapshot& a) {
                      return FilesWith(b, a, "", to, "game") && StoreAsBefore(b, a) &&
                             a.Mask() == (b.Mask() | bits);
                    }};
  };
  Least({{"handheld", {5, 1, 1}}, {"destination", {5, 1, 1}}, {"card", {5, 1, 2}}});
  WalkAll({
      {"handheld",
       true,
       true,
       withSource,
       [source] { return TrnInstallFile("Smith", source.c_str()); },
       0,
       nullptr,
       {queued("Smith/Install/Game.oap", kHandheldBit), notQueued(kHandheldBit)}},
      {"destination",
       true,
       true,
       withSource,
       [source] { return TrnInstallFileToDest("Smith", source.c_str(), "7"); },
       0,
       nullptr,
       {queued("Smith/SlotPut/SlotPut7/Game.oap", kHandheldBit), notQueued(kHandheldBit)}},
      // The card's bit is set first; when the handheld's then fails the copy goes back and the
      // card's bit stays, pointing at no file.
      {"card",
       true,
       true,
       withSlots,
       [source] { return OrbSlotInstallFile(kId, 1, source.c_str()); },
       0,
       nullptr,
       {queued("Smith/SlotPut/CardA/Game.oap", kCardBit | kHandheldBit),
        notQueued(kCardBit | kHandheldBit)}},
  });
}

// A queued file removed from the handheld or a card: there or gone, the mask as it was.
TEST_F(FaultScenarios, RemovingAFile) {
  const auto states = [](const std::string& at) {
    return std::vector<EndState>{
        {"removed", true,
         [at](const Snapshot& b, const Snapshot& a) {
           Snapshot expected = b;
           expected.files.erase(at);
           return FilesAsBefore(expected, a) && a.store == b.store;
         }},
        {"kept", false,
         [](const Snapshot& b, const Snapshot& a) {
           return FilesAsBefore(b, a) && a.store == b.store;
         }},
    };
  };
  Least({{"handheld", {3, 0, 0}}, {"card", {3, 0, 0}}});
  WalkAll({
      {"handheld", true, true, [this] { Queued("Smith/Install/Game.oap", kHandheldBit); },
       [] { return TrnRemoveInstallFile("Smith", "Game.oap"); }, 0, nullptr,
       states("Smith/Install/Game.oap")},
      {"card", true, true,
       [this] {
         Put("Smith/sync.ini", kTwoSlots);
         Queued("Smith/SlotPut/CardA/Game.oap", kCardBit);
       },
       [] { return OrbSlotRemoveInstallFile(kId, 1, "Game.oap"); }, 0, nullptr,
       states("Smith/SlotPut/CardA/Game.oap")},
  });
}

// The three moves: the file whole at one end; at the new end only with its bit.
TEST_F(FaultScenarios, MovingAFile) {
  const std::string hand = "Smith/Install/Game.oap", cardA = "Smith/SlotPut/CardA/Game.oap",
                    cardB = "Smith/SlotPut/CardB/Game.oap";
  const auto at = [this](const std::string& where) {
    return [this, where] {
      Put("Smith/sync.ini", kTwoSlots);
      Queued(where, 0);
    };
  };
  const auto states = [](const std::string& from, const std::string& to, uint32_t bits) {
    return std::vector<EndState>{
        {"moved", true,
         [from, to, bits](const Snapshot& b, const Snapshot& a) {
           return FilesWith(b, a, from, to, "game") && StoreAsBefore(b, a) &&
                  a.Mask() == (b.Mask() | bits);
         }},
        {"not moved", false,
         [](const Snapshot& b, const Snapshot& a) {
           return FilesAsBefore(b, a) && StoreAsBefore(b, a) && a.Mask() == b.Mask();
         }},
    };
  };
  Least({{"to slot", {5, 0, 1}}, {"to handheld", {5, 0, 1}}, {"between slots", {5, 0, 0}}});
  WalkAll({
      {"to slot", true, true, at(hand), [] { return OrbMoveInstallFileToSlot(kId, "Game.oap", 1); },
       0, nullptr, states(hand, cardA, kCardBit)},
      {"to handheld", true, true, at(cardA),
       [] { return OrbMoveInstallFileToHandheld(kId, 1, "Game.oap"); }, 0, nullptr,
       states(cardA, hand, kHandheldBit)},
      {"between slots", true, true, at(cardA),
       [] { return OrbSlotMoveInstallFile(kId, 1, "Game.oap", 2); }, 0, nullptr,
       states(cardA, cardB, 0)},
  });
}

// No users.dat and a request for the first user: the refresh saves a whole users.dat holding
// Smith and drops the request, or leaves no users.dat and keeps the request.
TEST_F(FaultScenarios, MakingTheFirstUser) {
  const auto smithSaved = [this] {
    CUserManager reader;
    CUser* user = nullptr;
    return reader.LoadUsers(CStr(DataDir().c_str())) == 0 && reader.GetUserCount() == 1 &&
           reader.FindUserByName(CStr("Smith"), &user) == 0 && user &&
           std::strcmp(user->directoryName.Text(), "Smith") == 0;
  };
  // Apart from users.dat, only Smith's directory may be new.
  const auto filesBesideUsers = [](const Snapshot& b, const Snapshot& a) {
    Snapshot without = a;
    without.files.erase("users.dat");
    without.dirs.erase("Smith");
    return FilesAsBefore(b, without);
  };
  const std::string request = "Setup\\NewUser";
  const auto requested = [] {
    ASSERT_EQ(SuiteRegWriteString("Setup", "NewUser", "Smith"), kRegOk);
  };
  const std::vector<EndState> made = {
      {"made", true,
       [=](const Snapshot& b, const Snapshot& a) {
         return a.File("users.dat") && smithSaved() && filesBesideUsers(b, a) &&
                !a.Value(request) && !a.Value("Setup\\");
       }},
      {"request kept", false,
       [=](const Snapshot& b, const Snapshot& a) {
         return !a.File("users.dat") && filesBesideUsers(b, a) && a.store == b.store;
       }},
      // The request went, but not the key it leaves empty (two steps of the Windows
      // registry).
      {"made, empty request key left", true,
       [=](const Snapshot& b, const Snapshot& a) {
         return a.File("users.dat") && smithSaved() && filesBesideUsers(b, a) &&
                !a.Value(request) && a.Value("Setup\\");
       }},
      // Saved, but the request could not be deleted: users.dat now stands, so the request
      // is never answered again.
      {"made, request kept", true,
       [=](const Snapshot& b, const Snapshot& a) {
         return a.File("users.dat") && smithSaved() && filesBesideUsers(b, a) && a.store == b.store;
       }},
  };
  // At the first attachment the user may be made and saved before memory fails for the rest of
  // the core: then there is no core for this load, and the next load finds Smith.
  std::vector<EndState> madeAtAttach = made;
  madeAtAttach.push_back({"made, no core", false, [=](const Snapshot& b, const Snapshot& a) {
                            return a.File("users.dat") && smithSaved() && filesBesideUsers(b, a) &&
                                   !a.Value(request) && TheCore() == nullptr;
                          }});
  Least({{"refresh", {5, 2, 1}}, {"refresh at the first attachment", {10, 2, 1}}});
  WalkAll({
      {"refresh", false, true, requested, [] { return TrnGetUserCount(); }, 1, nullptr, made},
      // Made while the library is loaded; without a core (its memory refused) a second call
      // cannot do better.
      {"refresh at the first attachment", false, false, requested,
       [] {
         ProcessAttach(plat::OwnModule());
         return TheCore() ? TheCore()->RefreshStatus() : kStatusNoUsers;
       },
       0, nullptr, madeAtAttach, false},
  });
}

// The conduits written into the store, and read from it when the library is loaded.
TEST_F(FaultScenarios, TheConduitsInTheStore) {
  // The conduits the library offers, by directory, in list order.
  const auto conduits = [] {
    std::string list;
    const int32_t count = TrnGetInstallConduitCount();
    if (count < 0) return "status " + std::to_string(count);
    for (int32_t i = 0; i < count; ++i) {
      ConduitInfo info{};
      uint32_t size = sizeof info;
      if (TrnGetInstallConduitInfo(i, &info, &size) < 0) return list + " unreadable";
      list += std::string(info.directory) + " ";
    }
    return list;
  };
  // The built-in table as the store holds it once written, with its first conduit's directory
  // changed (so that a list read from the store differs from the built-in one) and a fourth
  // conduit after the wildcard one, which the load moves last.
  const auto writeTable = [] {
    ASSERT_EQ(TrnSetInstallRegistry(), 0);
    ASSERT_EQ(SuiteRegWriteString("Tandem Manager\\InstallConduit1", "Directory", "Apps"), kRegOk);
    const char key[] = "Tandem Manager\\InstallConduit4";
    ASSERT_EQ(SuiteRegWriteString(key, "Directory", "Net"), kRegOk);
    ASSERT_EQ(SuiteRegWriteString(key, "Extensions", "Net (*.net)|*.net"), kRegOk);
    ASSERT_EQ(SuiteRegWriteString(key, "Name", "Net"), kRegOk);
    ASSERT_EQ(SuiteRegWriteString(key, "Module", "net.dll"), kRegOk);
    ASSERT_EQ(SuiteRegWriteInt(key, "Mask", 8), kRegOk);
    ASSERT_EQ(SuiteRegWriteInt(key, "CreatorID", 3), kRegOk);
  };
  // Loaded by the first attachment: the list whole, or no core at all (never a list that lacks
  // a conduit, which would send its files elsewhere for as long as the library stays loaded).
  const auto load = [] {
    ProcessAttach(plat::OwnModule());
    return TrnGetInstallConduitCount();
  };
  const auto loadStates = [](const std::string& list) {
    return std::vector<EndState>{
        {"loaded", true,
         [list](const Snapshot& b, const Snapshot& a) {
           return FilesAsBefore(b, a) && a.store == b.store && a.probe == list;
         }},
        {"no core", false,
         [](const Snapshot& b, const Snapshot& a) {
           return FilesAsBefore(b, a) && a.store == b.store && a.probe == "status -519";
         }},
    };
  };
  std::map<std::string, std::string> table;
  {
    Prepare(Scenario{});
    ASSERT_EQ(TrnSetInstallRegistry(), 0);
    table = Take(Scenario{}).store;
  }
  Least({{"write", {PosixOr(30, 1), 0, 15}},
         {"load", {10, 0, 0}},
         {"load the built-in table", {10, 0, 0}}});
  WalkAll({
      // Each value is written whole or not at all; the call answers success only for the whole
      // table.
      {"write",
       true,
       true,
       nullptr,
       [] { return TrnSetInstallRegistry(); },
       0,
       nullptr,
       {
           {"written", true,
            [table](const Snapshot&, const Snapshot& a) { return a.store == table; }},
           {"partly written", false,
            [table](const Snapshot& b, const Snapshot& a) {
              if (!FilesAsBefore(b, a)) return false;
              for (const auto& v : a.store) {
                auto it = table.find(v.first);
                if (it == table.end() || it->second != v.second) return false;
              }
              return true;
            }},
       }},
      {"load", true, false,
       [=] {
         Attach();
         writeTable();
         ProcessDetach();
       },
       load, 4, conduits, loadStates("Apps TCP Net SlotPut "), false},
      {"load the built-in table", true, false, nullptr, load, 3, conduits,
       loadStates("Install TCP SlotPut "), false},
  });
}

// A mask reset and a path write: the value as it was, or as the call made it.
TEST_F(FaultScenarios, MaskResetsAndPathWrites) {
  // A stored value as "n <number>" or "s <text>"; "" for none.
  const auto value = [](const std::string& name, const std::string& was,
                        const std::string& becomes) {
    const auto is = [name](const Snapshot& a, const std::string& v) {
      const std::string* stored = a.Value(name);
      return v.empty() ? !stored : stored && *stored == v;
    };
    const auto othersAsBefore = [name](const Snapshot& b, const Snapshot& a) {
      auto strip = [name](std::map<std::string, std::string> m) {
        m.erase(name);
        m.erase(name.substr(0, name.rfind('\\') + 1));
        return m;
      };
      return FilesAsBefore(b, a) && strip(b.store) == strip(a.store);
    };
    return std::vector<EndState>{
        {"changed", true,
         [=](const Snapshot& b, const Snapshot& a) {
           return othersAsBefore(b, a) && is(a, becomes);
         }},
        {"unchanged", false,
         [=](const Snapshot& b, const Snapshot& a) { return othersAsBefore(b, a) && is(a, was); }},
    };
  };
  const std::string mask = std::string(kMaskKey) + "\\" + kMaskValue;
  const std::string other = Path("Other");
  Least({{"reset one bit", {PosixOr(11, 1), 0, 1}},
         {"reset the last bit", {PosixOr(11, 1), 0, 1}},
         {"data path", {PosixOr(3, 1), 0, 1}},
         {"tandem path", {PosixOr(3, 1), 0, 1}}});
  WalkAll({
      {"reset one bit", true, true, [this] { SetMask(5); },
       [] { return TrnResetInstallMask("Smith", 1); }, 0, nullptr, value(mask, "n 5", "n 4")},
      {"reset the last bit", true, true, [this] { SetMask(1); },
       [] { return TrnResetInstallMask("Smith", 1); }, 0, nullptr, value(mask, "n 1", "")},
      {"data path", true, true, nullptr, [other] { return TrnSetPath(kPathData, other.c_str()); },
       0, nullptr, value("Core\\Path", "s " + DataDir(), "s " + other)},
      {"tandem path", true, true, nullptr, [] { return TrnSetPath(kPathTandem, "T"); }, 0, nullptr,
       value("Core\\TandemPath", "", "s T")},
  });
}

}  // namespace
