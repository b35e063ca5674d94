// What the fuzzers of the exports share: a reader that turns the input into choices, buffers
// with guard bytes, a scratch desktop (data path, users.dat with two users, a sync.ini with two
// slots) in a private directory and store, and a listing of the whole directory with sizes and
// times, to see that a call changed nothing outside the users' directories.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/Frame.h"
#include "foundation/CStr.h"
#include "platform/fault.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/module.h"
#include "platform/store.h"
#include "porter.h"
#include "settings/SuiteReg.h"
#include "users/CUserManager.h"

namespace fuzz {

namespace fs = std::filesystem;

[[noreturn]] inline void Fail(const char* what, const std::string& detail = std::string()) {
  std::fprintf(stderr, "fuzzer: %s %s\n", what, detail.c_str());
  std::abort();
}

// The input as a stream of choices; past its end every choice is the first.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool More() const { return pos_ < size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return v;
  }
  // One of n choices.
  size_t Pick(size_t n) { return n == 0 ? 0 : Byte() % n; }
  template <typename T, size_t N>
  const T& PickOf(const T (&table)[N]) {
    return table[Pick(N)];
  }
  std::string Bytes(size_t n) {
    n = std::min(n, size_ - pos_);
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Name parts that a path check must see through: separators, colons, dots, spaces, drive
// letters, a code-page-932 character whose trail byte is 0x5C, wildcards, and the names of the
// desktop's own directories.
inline const char* const kNameParts[] = {
    "a",        "x.oap", "B.PRC",   "*.oap",   "*",     "?",     ".",      "..",
    "\\",       "/",     ":",       "C:",      " ",     "..\\",  "../",    "\x83\x5C",
    "\x81\x5C", "\x83",  "Install", "SlotPut", "CardA", "CardB", "SmithJ", "Bob",
    "~",        "|",     "\xA0",    ";",       "%s",    "\t"};

// A name made of up to eight parts; sometimes one over-long part.
inline std::string MakeName(Input& in) {
  std::string s;
  const size_t parts = in.Pick(9);
  for (size_t i = 0; i < parts; ++i) {
    const uint8_t b = in.Byte();
    if (b == 0xFF) {
      s += std::string(300, 'n');
    } else if (b == 0xFE) {
      s += in.Bytes(in.Pick(12));
    } else {
      s += kNameParts[b % (sizeof kNameParts / sizeof kNameParts[0])];
    }
  }
  return s.c_str();  // a zero byte from the input ends the name anyway
}

// A buffer of `cap` bytes between two guards; null when asked for.
class Guarded {
 public:
  static constexpr size_t kGuard = 32;
  Guarded(size_t cap, bool null) : cap_(cap), null_(null), mem_(cap + 2 * kGuard, kGuardByte) {
    std::memset(mem_.data() + kGuard, kFillByte, cap);
  }
  char* Data() { return null_ ? nullptr : reinterpret_cast<char*>(mem_.data() + kGuard); }
  size_t Capacity() const { return cap_; }
  // Checks that nothing was written outside the capacity.
  void Check(const char* call) const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (mem_[i] != kGuardByte || mem_[kGuard + cap_ + i] != kGuardByte) {
        Fail("a call wrote outside the buffer it was given:", call);
      }
    }
  }
  // True when the buffer holds a terminator within its capacity.
  bool Terminated() const { return std::memchr(mem_.data() + kGuard, 0, cap_) != nullptr; }

 private:
  static constexpr unsigned char kGuardByte = 0xA5;
  static constexpr unsigned char kFillByte = 0x5A;
  size_t cap_;
  bool null_;
  std::vector<unsigned char> mem_;
};

// A size argument and the buffer behind it: the buffer is as large as the size says, except
// for sizes beyond any text the library hands out, behind which lies a smaller buffer (the
// library must write no more than its text).
struct SizeChoice {
  long claimed;
  size_t real;
};
inline SizeChoice PickSize16(Input& in) {
  static const long kSizes[] = {0, -1, 1, 2, 5, 64, 259, 260, 261, 32767, -32768};
  const long c = in.PickOf(kSizes);
  return {c, c > 0 ? static_cast<size_t>(c) : 0};
}
inline SizeChoice PickSize32(Input& in) {
  static const long kSizes[] = {0,   -1,  1,    2,     5,         64,       259,
                                260, 261, 4096, 70000, INT32_MAX, INT32_MIN};
  const long c = in.PickOf(kSizes);
  return {c, c <= 0 ? 0 : c == INT32_MAX ? 70000 : static_cast<size_t>(c)};
}

// An answer any export may give: 0 or more, or one of the library's statuses. With
// PORTER_FUZZ_TRACE set, each call and its answer are printed, to follow an input.
inline void CheckStatus(int32_t r, const char* call) {
  static const bool trace = std::getenv("PORTER_FUZZ_TRACE") != nullptr;
  if (trace) std::fprintf(stderr, "%s -> %d\n", call, static_cast<int>(r));
  if (r >= 0 || (r >= -560 && r <= -500) || r == kConfigNoConduit) return;
  Fail("an export answered a status the library does not have:",
       std::string(call) + " " + std::to_string(r));
}

// Every entry below `root` with its kind, and for files their size and modification time, but for
// the directories named in `skip` (and what is below them).
inline std::map<std::string, std::string> Listing(const std::string& root,
                                                  const std::vector<std::string>& skip) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().string();
    if (std::find(skip.begin(), skip.end(), path) != skip.end()) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    // A directory's own size and time change with its entries, which are listed themselves
    // (a user's directory made in the data directory is no change to the data directory).
    out[path] = S_ISDIR(st.st_mode)
                    ? std::to_string(st.st_mode)
                    : std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                          std::to_string(st.st_mtim.tv_sec) + "." +
                          std::to_string(st.st_mtim.tv_nsec);
  }
  return out;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("could not write", path);
}

// The scratch desktop: tree/desk is the data path, with users.dat of two users and the first
// user's sync.ini; tree/src holds files to queue, tree/outside files nothing may touch.
class Desktop {
 public:
  explicit Desktop(const char* name) {
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    root_ =
        (base / (std::string(name) + "." + std::to_string(static_cast<long>(getpid())))).string();
    fs::remove_all(root_);
    // The store lies beside the tree that is watched, since every call may write it.
    tree_ = root_ + "/tree";
    desk_ = tree_ + "/desk";
    fs::create_directories(desk_);
    fs::create_directories(tree_ + "/src/dir");
    fs::create_directories(tree_ + "/outside/Install");
    for (const char* f : {"a.oap", "b.prc", "c.txt", "x.oap", "d", ".oap", "e.OAP"}) {
      WriteAll(tree_ + "/src/" + f, std::string("source ") + f);
    }
    WriteAll(tree_ + "/outside/keep.oap", "keep");
    WriteAll(tree_ + "/outside/Install/keep.oap", "keep");
    setenv("PORTER_REGISTRY", (root_ + "/registry.db").c_str(), 1);
    plat::StoreReset();

    {
      CUserManager m;
      m.LoadUsers(CStr((desk_ + "/").c_str()));
      for (const char* n : {"John Smith", "Bob"}) {
        CUser* u = plat::New<CUser>();
        u->userName = n;
        if (m.AddUser(u) != 0) Fail("could not add a user");
      }
      if (m.SaveUsers() != 0) Fail("could not save the users");
      CUser* u = nullptr;
      for (int s = m.GetFirstUser(&u); s == 0 && u; s = m.GetNextUser(&u)) {
        ids_.push_back(u->userId);
        userDirs_.push_back(desk_ + "/" + u->directoryName.Text());
      }
    }
    usersDat_ = ReadAll(desk_ + "/users.dat");
    MakeDesk();
    if (SuiteRegWriteString("Core", "Path", desk_.c_str()) != kRegOk) Fail("no data path");
    // Removed at exit; the object itself is never destroyed (the handler needs the names).
    static Desktop* self = this;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(self->root_, ec);
    });
  }

  // Back to the state of the start: the desk as made, the store with the data path and nothing
  // below the install settings' key. Only what changed is made again: the files when the desk
  // lists otherwise, the store when a changing store call was made since StartInput.
  void Reset() {
    if (Listing(desk_, {}) != deskAtStart_) MakeDesk();
    if (plat::fault::StoreWriteCount() > 0) {
      SuiteRegDelete("Tandem Manager", nullptr);
      // A tree deletion is a dry run and a deletion: only the keys that are there go.
      plat::StoreKey setup = nullptr;
      if (plat::StoreOpenKey((std::string(kSuiteRoot) + "Setup").c_str(), &setup) ==
          plat::StoreResult::Ok) {
        plat::StoreCloseKey(setup);
        SuiteRegDelete("Setup", nullptr);
      }
      SuiteRegDelete("Core", "TandemPath");
      SuiteRegDelete("Core", "TutorialPath");
      SuiteRegDelete("Core", "Path");
      if (SuiteRegWriteString("Core", "Path", desk_.c_str()) != kRegOk) Fail("no data path");
    }
  }
  // Counts the changing store calls from here on.
  void StartInput() { plat::fault::FailStoreWriteAt(0); }

  std::map<std::string, std::string> Outside() const { return Listing(tree_, userDirs_); }
  void CheckOutside(const std::map<std::string, std::string>& before, const char* call) const {
    const std::map<std::string, std::string> after = Outside();
    if (after == before) return;
    std::string diff;
    for (const auto& e : after) {
      auto b = before.find(e.first);
      if (b == before.end() || b->second != e.second) diff += " +" + e.first;
    }
    for (const auto& e : before) {
      if (!after.count(e.first)) diff += " -" + e.first;
    }
    Fail("a call changed something outside the users' directories:", std::string(call) + diff);
  }

  const std::string& Root() const { return tree_; }
  const std::string& Desk() const { return desk_; }
  uint32_t Id(size_t i) const { return ids_[i]; }
  const std::string& UserDir(size_t i) const { return userDirs_[i]; }

 private:
  void MakeDesk() {
    std::error_code ec;
    fs::remove_all(desk_, ec);
    fs::create_directories(desk_);
    WriteAll(desk_ + "/users.dat", usersDat_);
    fs::create_directories(userDirs_[0]);
    WriteAll(userDirs_[0] + "/sync.ini",
             "[ExpansionSlots]\r\nNumberOfSlots=2\r\n[Slot1]\r\nInstallDirName=CardA\r\n"
             "[Slot2]\r\nInstallDirName=CardB\r\n");
    deskAtStart_ = Listing(desk_, {});
  }

  std::string root_, tree_, desk_, usersDat_;
  std::map<std::string, std::string> deskAtStart_;
  std::vector<uint32_t> ids_;
  std::vector<std::string> userDirs_;
};

}  // namespace fuzz
