// Names made of separators, colons, dots, spaces, drive letters, double-byte characters whose
// trail byte is a backslash and over-long parts, handed to every export that takes a name and
// read from users.dat, sync.ini and the conduit keys: whatever they are, nothing outside the
// directory of the user a call names is created, changed, moved or deleted.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "api/core_fixture.h"
#include "platform/codepage.h"
#include "settings/SuiteReg.h"

namespace fs = std::filesystem;

namespace {

using porter_test::CoreTest;
using porter_test::kSep;

// What a file system entry looked like: its kind, size and modification time.
struct Entry {
  char kind;
  uintmax_t size;
  long long time;
  bool operator!=(const Entry& o) const {
    return kind != o.kind || size != o.size || time != o.time;
  }
};
using Listing = std::map<std::string, Entry>;

std::string Utf8(const std::string& cp) {
  const int n = plat::CodePageToUtf8(cp.data(), static_cast<int>(cp.size()), nullptr, 0);
  if (n < 0) return std::string();
  std::string out(static_cast<size_t>(n) + 1, '\0');
  const int m = plat::CodePageToUtf8(cp.data(), static_cast<int>(cp.size()), &out[0], n + 1);
  out.resize(m < 0 ? 0 : static_cast<size_t>(m));
  return out;
}

// The bytes of a name as a C string literal would show them.
std::string Show(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    char hex[8];
    if (c >= 0x20 && c < 0x7F && c != '"') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

// Path text compared as the system compares names: on Windows letter case is ignored.
std::string Key(std::string path) {
#if defined(_WIN32)
  for (char& c : path) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
#endif
  return path;
}

class PathEscapeTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The test command runs one fixed seed, so that its result repeats; PORTER_PATH_SEED names
    // another, and "random" draws one.
    const char* fixed = std::getenv("PORTER_PATH_SEED");
    if (!fixed) fixed = "1";
    seed_ = std::strcmp(fixed, "random") == 0
                ? static_cast<uint32_t>(std::random_device{}())
                : static_cast<uint32_t>(std::strtoul(fixed, nullptr, 10));
    std::printf("path names seeded with %u (PORTER_PATH_SEED=%u repeats the run)\n", seed_, seed_);
    rng_.seed(seed_);
    root_ = porter_test::ProcessDir();
    victim_ = root_ + kSep + "victim";
    fs::create_directories(fs::u8path(victim_ + kSep + "sub"));
    ASSERT_TRUE(porter_test::WriteFileBytes(victim_ + kSep + "Game.oap", "victim"));
    ASSERT_TRUE(porter_test::WriteFileBytes(victim_ + kSep + "sub" + kSep + "a.txt", "victim"));
  }

  uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }

  // One name from the pieces that make paths go astray.
  std::string Name(int maxPieces = 5) {
    static const char* const kPieces[] = {
        "\\",       "/",     ":",     ".",         "..",      " ",      "C:", "c:\\",
        "Z:",       "\\\\",  "a",     "Game",      ".oap",    ".txt",   "*",  "?",
        "\x83\x5C",  // a katakana whose trail byte is a backslash
        "\x95\x5C",  // a kanji, the same
        "\x83",      // a lead byte: takes whatever follows, or stands alone at the end
        "\x85\x5C",  // a lead byte of a row without characters, then a backslash
        "\x81/",    "\x81:", "\x81.",  // a lead byte before a byte no character has as its trail
        "victim",   "Owner", "Other", "users.dat", "Install", "SlotPut"};
    const uint32_t count = sizeof kPieces / sizeof kPieces[0];
    std::string out;
    const uint32_t pieces = 1 + Below(static_cast<uint32_t>(maxPieces));
    for (uint32_t i = 0; i < pieces; ++i) {
      const uint32_t pick = Below(count + 3);
      if (pick < count) {
        out += kPieces[pick];
      } else if (pick == count) {
        out += std::string(240 + Below(40), 'x');  // over-long
      } else if (pick == count + 1) {
        out += victim_;  // an absolute path to a place outside
      } else {
        out += ".." + kSep + ".." + kSep + "victim";
      }
    }
    return out;
  }

  struct User {
    std::string name, directory;
    uint32_t id;
  };

  // The directory a call for `user` may change; "" when the user should have none.
  std::string Allowed(const User* user) const {
    if (!user) return "";
    std::string name = Utf8(user->directory);
    // One separator may end a directory name: the user's directory is the name before it.
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
    // What separates names on disk: on POSIX a backslash or colon that reaches the file system
    // as a character is part of a name.
#if defined(_WIN32)
    const char* const breaks = "/\\:";
#else
    const char* const breaks = "/";
#endif
    if (name.empty() || name.find_first_of(breaks) != std::string::npos ||
        name.find_first_not_of(". ") == std::string::npos) {
      return "";
    }
    // The system drops dots and spaces at the end of a name (the POSIX layer as Windows does), so
    // "Owner." is Owner's directory: that is what the name means to every program of the suite.
    const std::string trimmed = name.substr(0, name.find_last_not_of(". ") + 1);
    return Key(fs::u8path(dataRoot_ + kSep + trimmed).lexically_normal().u8string());
  }

  Listing Snapshot() const {
    Listing out;
    std::error_code ec;
    const fs::path root = fs::u8path(root_);
    for (fs::recursive_directory_iterator
             it(root, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      if (p.parent_path() == root && p.filename().u8string().rfind("registry", 0) == 0) continue;
      const fs::file_status st = it->symlink_status(ec);
      Entry e{'?', 0, 0};
      if (fs::is_symlink(st)) {
        e.kind = 'l';
      } else if (fs::is_directory(st)) {
        // A directory's time follows its entries, which are compared themselves.
        e.kind = 'd';
      } else if (fs::is_regular_file(st)) {
        e.kind = 'f';
        e.size = it->file_size(ec);
      }
      if (e.kind != 'd') {
        e.time = static_cast<long long>(it->last_write_time(ec).time_since_epoch().count());
      }
      out[Key(p.lexically_normal().u8string())] = e;
    }
    return out;
  }

  // Every difference between the two listings outside `allowed` (empty: anywhere) but for the
  // one file `also`.
  static std::string Escapes(const Listing& before, const Listing& after,
                             const std::string& allowed, const std::string& also = "") {
    auto inside = [&](const std::string& path) {
      return (!also.empty() && path == also) ||
             (!allowed.empty() && (path == allowed || path.rfind(allowed + "/", 0) == 0 ||
                                   path.rfind(allowed + "\\", 0) == 0));
    };
    std::string out;
    for (const auto& [path, e] : before) {
      if (inside(path)) continue;
      auto it = after.find(path);
      if (it == after.end()) {
        out += "  gone: " + path + "\n";
      } else if (it->second != e) {
        out += "  changed: " + path + "\n";
      }
    }
    for (const auto& [path, e] : after) {
      if (!inside(path) && before.find(path) == before.end()) out += "  made: " + path + "\n";
    }
    return out;
  }

  // A fresh data directory and store for one round: Owner and Other, plain users with a queued
  // file and sync.ini slots whose first three names are generated, then the `extra` users, and
  // with `conduits` the store's conduits with those directories (handheld, second, card).
  void StartRound(int round, const std::vector<User>& extra,
                  const std::vector<std::string>& conduits = {}) {
    dataRoot_ = DataDir() + kSep + "r" + std::to_string(round);
    sources_ = DataDir() + kSep + "src" + std::to_string(round);
    fs::create_directories(fs::u8path(dataRoot_));
    fs::create_directories(fs::u8path(sources_));
    porter_test::ResetStore();
    ASSERT_EQ(SuiteRegWriteString("Core", "Path", (dataRoot_ + kSep).c_str()), kRegOk);
    users_ = {{"Owner", "Owner", 1001}, {"Other", "Other", 1002}};
    users_.insert(users_.end(), extra.begin(), extra.end());
    {
      CUserManager other;
      other.LoadUsers(CStr((dataRoot_ + kSep).c_str()));
      for (const User& u : users_) {
        CUser* record = plat::New<CUser>();
        record->userName = u.name.c_str();
        record->userId = u.id;
        record->directoryName = u.directory.c_str();
        ASSERT_EQ(other.AddUser(record), 0) << Show(u.directory);
      }
      ASSERT_EQ(other.SaveUsers(), 0);
    }
    for (const char* plain : {"Owner", "Other"}) {
      const std::string dir = dataRoot_ + kSep + plain;
      fs::create_directories(fs::u8path(dir + kSep + "Install"));
      ASSERT_TRUE(porter_test::WriteFileBytes(dir + kSep + "Install" + kSep + "Game.oap", "q"));
      std::string ini = "[ExpansionSlots]\r\nNumberOfSlots=4\r\n";
      for (int slot = 1; slot <= 3; ++slot) {
        ini += "[Slot" + std::to_string(slot) + "]\r\nInstallDirName=" + Name(4) + "\r\n";
      }
      ini += "[Slot4]\r\nInstallDirName=CardA\r\n";
      ASSERT_TRUE(porter_test::WriteFileBytes(dir + kSep + "sync.ini", ini));
    }
    struct Conduit {
      const char* extensions;
      int32_t mask, creator;
    };
    const Conduit kinds[] = {{"*.oap", 1, 0}, {"*.txt", 2, 1}, {"*.*", 4, 2}};
    for (size_t i = 0; i < conduits.size() && i < 3; ++i) {
      const std::string key = "Tandem Manager\\InstallConduit" + std::to_string(i + 1);
      ASSERT_EQ(SuiteRegWriteString(key.c_str(), "Directory", conduits[i].c_str()), kRegOk);
      ASSERT_EQ(SuiteRegWriteString(key.c_str(), "Extensions", kinds[i].extensions), kRegOk);
      ASSERT_EQ(SuiteRegWriteInt(key.c_str(), "Mask", kinds[i].mask), kRegOk);
      ASSERT_EQ(SuiteRegWriteInt(key.c_str(), "CreatorID", kinds[i].creator), kRegOk);
    }
    // Sources that exist: plain ones and generated names that make one entry.
    planted_ = {"Game.oap", "Song.mp3", "notes.txt"};
    for (int i = 0; i < 6; ++i) {
      const std::string n = Name(3);
      const std::string u = Utf8(n);
      if (u.empty() || u.size() > 200 || n.find_first_of("/\\:") != std::string::npos ||
          u.find_first_of("/\\:*?") != std::string::npos ||
          u.find_first_not_of(". ") == std::string::npos) {
        continue;
      }
      planted_.push_back(n);
    }
    for (const std::string& n : planted_) {
      porter_test::WriteFileBytes(sources_ + kSep + Utf8(n), "source " + n);
    }
    Attach();
    ASSERT_EQ(Core().RefreshStatus(), 0) << "round " << round;
    before_ = Snapshot();
  }

  void EndRound() {
    while (AttachCount() > 0) ProcessDetach();
    porter_test::RemoveTree(dataRoot_);
    porter_test::RemoveTree(sources_);
  }

  // What changed since the last look outside the directory of `user` (none: anywhere), as a
  // message naming the call; empty when nothing did.
  std::string Look(const std::string& call, const User* user, int32_t result,
                   const std::string& also = "") {
    const Listing after = Snapshot();
    std::string escapes = Escapes(before_, after, Allowed(user), also);
    before_ = after;
    if (escapes.empty()) return escapes;
    return call + " for " +
           (user ? Show(user->name) + " (directory " + Show(user->directory) + ")"
                 : std::string("no user")) +
           " answered " + std::to_string(result) + ", seed " + std::to_string(seed_) + ":\n" +
           escapes;
  }

  uint32_t seed_ = 0;
  std::mt19937 rng_;
  std::string root_, victim_, dataRoot_, sources_;
  std::vector<User> users_;
  std::vector<std::string> planted_;
  Listing before_;
};

// Directory names from users.dat that the system reads otherwise than the library's own stepping
// of characters: a lead byte at the end takes the separator joined after it as its trail byte,
// and one before a slash leaves the slash a separator of its own.
TEST_F(PathEscapeTest, AStrayLeadByteInAUserDirectoryIsNoWayOut) {
  int round = 0;
  for (const char* directory : {"Owner\x83", "a\x81/..", "\x81/.."}) {
    SCOPED_TRACE(Show(directory));
    StartRound(round++, {{"Hostile", directory, 1003}});
    const User* user = &users_.back();
    // The directory the slash would climb out of, as another user's might stand there.
    if (std::strchr(directory, '/')) {
      fs::create_directories(
          fs::u8path(dataRoot_ + kSep +
                     Utf8(std::string(directory, std::strchr(directory, '/') - directory))));
    }
    before_ = Snapshot();
    const std::string source = sources_ + kSep + "Game.oap";
    int32_t r = TrnInstallFile(user->name.c_str(), source.c_str());
    EXPECT_EQ(Look("TrnInstallFile", user, r), "");
    EXPECT_LT(r, 0);
    r = TrnInstallFileToDest(user->name.c_str(), source.c_str(), "CardA");
    EXPECT_EQ(Look("TrnInstallFileToDest", user, r), "");
    r = OrbMoveInstallFileToSlot(user->id, "Game.oap", 4);
    EXPECT_EQ(Look("OrbMoveInstallFileToSlot", user, r), "");
    EndRound();
  }
}

// The first user, made at the refresh when users.dat is missing, gets a directory named after
// the name the store requests: whatever that name, only users.dat and that directory appear.
TEST_F(PathEscapeTest, TheFirstUserGetsADirectoryInTheDataDirectoryOnly) {
#if defined(_WIN32)
  const int kNames = 100;
#else
  const int kNames = 150;
#endif
  int made = 0;
  for (int i = 0; i < kNames; ++i) {
    dataRoot_ = DataDir() + kSep + "f" + std::to_string(i);
    fs::create_directories(fs::u8path(dataRoot_));
    porter_test::ResetStore();
    ASSERT_EQ(SuiteRegWriteString("Core", "Path", (dataRoot_ + kSep).c_str()), kRegOk);
    const std::string name = Below(4) == 0 ? Name(3) + "\x83" : Name(4);
    ASSERT_EQ(SuiteRegWriteString("Setup", "NewUser", name.c_str()), kRegOk);
    before_ = Snapshot();
    Attach();
    CUser* first = nullptr;
    User user{name, "", 0};
    if (Core().Users().GetFirstUser(&first) == 0 && first) {
      user.directory = first->directoryName.Text();
      ++made;
    }
    const std::string usersDat =
        Key(fs::u8path(dataRoot_ + kSep + "users.dat").lexically_normal().u8string());
    EXPECT_EQ(Look("the first user named " + Show(name), &user, Core().RefreshStatus(), usersDat),
              "");
    while (AttachCount() > 0) ProcessDetach();
    porter_test::RemoveTree(dataRoot_);
  }
  EXPECT_GT(made, 0);
}

TEST_F(PathEscapeTest, NoNameLeadsOutsideTheUsersDirectory) {
  // About 2,000 calls natively in a few seconds; under Wine, where each listing of the root
  // costs more, about 1,400 in some fifteen.
#if defined(_WIN32)
  const int kRounds = 16, kCallsPerRound = 90;
#else
  const int kRounds = 24, kCallsPerRound = 90;
#endif
  std::map<std::string, int> succeeded;
  for (int round = 0; round < kRounds; ++round) {
    // Three users whose names and directory names are generated; each name ends in its own
    // digit so that no two compare equal in any letter case. Half the rounds take the conduits
    // from the store, with generated directories.
    std::vector<User> extra;
    for (uint32_t i = 0; i < 3; ++i) {
      std::string dir = Below(3) == 0 ? Name(2) + "\x83" : Name(3);
      extra.push_back({Name(3) + "#" + std::to_string(i), dir, 1003 + i});
    }
    std::vector<std::string> conduits;
    if (round % 2 == 1) {
      for (int i = 0; i < 3; ++i) conduits.push_back(Below(4) == 0 ? "Install" : Name(3));
    }
    StartRound(round, extra, conduits);
    std::vector<std::string> queuedSources;  // the sources of the installs that took

    for (int call = 0; call < kCallsPerRound; ++call) {
      // Mostly the plain owner, whose directories work; else any user, or a name no user has.
      const uint32_t pick = Below(8);
      const User* user = pick < 3   ? &users_[0]
                         : pick < 7 ? &users_[Below(static_cast<uint32_t>(users_.size()))]
                                    : nullptr;
      const std::string userName = user ? user->name : Name(3) + "#9";
      const uint32_t id = user ? user->id : 77777;
      const int32_t slots[] = {4, 4, 1, 2, 3, 5, 0, -1};
      const int32_t slot = slots[Below(8)], slot2 = slots[Below(8)];
      auto plantedName = [&] { return planted_[Below(static_cast<uint32_t>(planted_.size()))]; };
      auto source = [&] {
        switch (Below(4)) {
          case 0:
            return sources_ + kSep + Name();
          case 1:
            return Name();
          default:
            return sources_ + kSep + plantedName();
        }
      };
      // A name queued before, a planted one, or any; the directory part of a path is dropped.
      auto queued = [&] {
        const uint32_t kind = Below(3);
        if (kind == 0 && !queuedSources.empty()) {
          return queuedSources[Below(static_cast<uint32_t>(queuedSources.size()))];
        }
        return kind == 1 ? plantedName() : Name();
      };
      // Each call with what it takes: a source, a queued name, or any name (a pattern, or none).
      enum Takes { kSource, kQueued, kAny };
      char buffer[300];
      int16_t size16 = sizeof buffer;
      int32_t size32 = sizeof buffer;
      uint32_t fileSize = 0, count = 0, found = 0;
      const std::string dest = Name(3);
      const char* u = userName.c_str();
      struct Call {
        const char* what;
        Takes takes;
        std::function<int32_t(const char*)> run;
      };
      const Call calls[] = {
          {"TrnInstallFile", kSource, [&](const char* a) { return TrnInstallFile(u, a); }},
          {"TrnInstallFileToDest", kSource,
           [&](const char* a) { return TrnInstallFileToDest(u, a, dest.c_str()); }},
          {"TrnRemoveInstallFile", kQueued,
           [&](const char* a) { return TrnRemoveInstallFile(u, a); }},
          {"TrnGetFileCount/Name/Info", kAny,
           [&](const char* a) {
             TrnGetFileName(u, Below(4), a, buffer, &size16);
             size16 = sizeof buffer;
             TrnGetFileInfo(u, Below(4), a, buffer, &size16, &fileSize);
             return TrnGetFileCount(u, a);
           }},
          {"OrbSlotInstallFile", kSource,
           [&](const char* a) { return OrbSlotInstallFile(id, slot, a); }},
          {"OrbSlotRemoveInstallFile", kQueued,
           [&](const char* a) { return OrbSlotRemoveInstallFile(id, slot, a); }},
          {"OrbSlotMoveInstallFile", kQueued,
           [&](const char* a) { return OrbSlotMoveInstallFile(id, slot, a, slot2); }},
          {"OrbMoveInstallFileToSlot", kQueued,
           [&](const char* a) { return OrbMoveInstallFileToSlot(id, a, slot); }},
          {"OrbMoveInstallFileToHandheld", kQueued,
           [&](const char* a) { return OrbMoveInstallFileToHandheld(id, slot, a); }},
          {"OrbSlotGetFileCount/Info", kAny,
           [&](const char*) {
             OrbSlotGetFileInfo(id, slot, Below(3), buffer, &size32, &fileSize);
             return OrbSlotGetFileCount(id, slot, &count);
           }},
          {"TrnGetUserDirectory/TrnGetInstallFileFilterForUser", kAny,
           [&](const char*) {
             TrnGetInstallFileFilterForUser(u, buffer, &size32);
             size32 = sizeof buffer;
             return TrnGetUserDirectory(u, buffer, &size32);
           }},
          {"OrbGetUserIDFromName/TrnIsUserProfile", kAny,
           [&](const char*) {
             TrnIsUserProfile(u);
             return OrbGetUserIDFromName(u, &found);
           }},
          {"TrnIsInstallMaskSet/TrnResetInstallMask", kAny,
           [&](const char*) {
             TrnResetInstallMask(u, 1u << Below(3));
             return TrnIsInstallMaskSet(u, 7);
           }},
      };
      // The installs and the moves to a card twice as often: they fill the queue the others
      // work on.
      const uint32_t weighted[] = {0, 0, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 11, 12};
      const Call& c = calls[weighted[Below(sizeof weighted / sizeof weighted[0])]];
      std::string arg = c.takes == kSource   ? source()
                        : c.takes == kQueued ? queued()
                        : Below(5) == 0      ? std::string()
                                             : Name();
      const int32_t r = c.run(arg.c_str());
      const std::string what = c.what;
      if (r >= 0) ++succeeded[what];
      if (r == 0 && c.takes == kSource) queuedSources.push_back(arg);
      if (&c == &calls[1]) arg += " -> " + dest;
      const std::string escapes =
          Look(what + " with " + Show(arg) + ", ID " + std::to_string(id) + ", slots " +
                   std::to_string(slot) + "/" + std::to_string(slot2) + ", round " +
                   std::to_string(round),
               user, r);
      ASSERT_EQ(escapes, "");
    }
    EndRound();
  }
  for (const auto& [what, n] : succeeded) std::printf("  %s: %d answered >= 0\n", what.c_str(), n);
  // The names must reach the file system, or the run proves nothing.
  for (const char* what : {"TrnInstallFile", "OrbSlotInstallFile", "TrnRemoveInstallFile",
                           "OrbMoveInstallFileToSlot"}) {
    EXPECT_GT(succeeded[what], 0) << what;
  }
}

}  // namespace
