// The private directories and store behind every test program, and the shared fixture.
#include "support/test_env.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/codepage.h"
#include "platform/store.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace porter_test {
namespace {

#if defined(_WIN32)
// Works on the \\?\ form of each name, which takes every name as it stands on disk.
void RemoveTreeAt(const std::wstring& path, int depth) {
  WIN32_FIND_DATAW found;
  // Past 100 levels the folder is not listed: the invalid handle skips the loop, and the
  // RemoveDirectoryW below fails on a folder that still has contents, which ends the recursion.
  HANDLE h = depth < 100 ? FindFirstFileW((path + L"\\*").c_str(), &found) : INVALID_HANDLE_VALUE;
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      const DWORD a = found.dwFileAttributes;
      // Only real folders are walked into. A folder that is a reparse point, such as a junction,
      // is removed as the link it is, so its target keeps its contents.
      if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveTreeAt(child, depth + 1);
      } else if (a & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(child.c_str());
      } else {
        // DeleteFileW refuses a read-only file, so the attributes are cleared first.
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(h, &found));
    FindClose(h);
  }
  RemoveDirectoryW(path.c_str());
}
#endif

// Empty until InitProcessDir sets it; SetUp and, on POSIX, ResetStore build their paths on it.
std::string processDir;
int testCounter = 0;
#if !defined(_WIN32)
int storeGeneration = 0;
#endif

// Empties the key at `path` depth first but leaves the key itself, which the caller deletes.
void DeleteTree(const std::string& path) {
  plat::StoreKey key = nullptr;
  if (plat::StoreOpenKey(path.c_str(), &key) != plat::StoreResult::Ok) return;
  for (;;) {
    char name[300];
    uint32_t size = sizeof name;
    // Index 0 each time, because deleting a child moves the next one into its place. For the same
    // reason a failed delete has to end the loop: the same child would come up again for ever.
    if (plat::StoreEnumKey(key, 0, name, &size) != plat::StoreResult::Ok) break;
    std::string child = path + "\\" + name;
    DeleteTree(child);
    if (plat::StoreDeleteKey(child.c_str()) != plat::StoreResult::Ok) break;
  }
  plat::StoreCloseKey(key);
}

}  // namespace

const std::string& ProcessDir() { return processDir; }

void ResetStore() {
#if defined(_WIN32)
  const std::string root = "Software\\Norvale\\Tern Desktop";
  DeleteTree(root);
  plat::StoreDeleteKey(root.c_str());
#else
  // Counts up before use, so the first reset gives registry-1.db and never meets the registry-0.db
  // that InitProcessDir names.
  std::string file = processDir + "/registry-" + std::to_string(++storeGeneration) + ".db";
  setenv("PORTER_REGISTRY", file.c_str(), 1);
  plat::StoreReset();
#endif
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open shows here too, since the stream is then already in its failed state and the
  // write does nothing.
  return static_cast<bool>(out);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> NamesStartingWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code a missing directory gives an empty list instead of an exception, and an
  // error midway ends the walk with the names found so far.
  for (fs::directory_iterator it(fs::u8path(dir), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().u8string();
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

CodePageSwitch::CodePageSwitch(const char* locale) {
#if defined(_WIN32)
  (void)locale;
#else
  const char* old = std::getenv("LC_ALL");
  hadOld_ = old != nullptr;
  // Copied before setenv, which may invalidate the pointer from getenv. hadOld_ keeps an unset
  // variable apart from an empty one, so the destructor can restore either.
  if (hadOld_) old_ = old;
  setenv("LC_ALL", locale, 1);
  plat::ResetCodePage();
#endif
}

CodePageSwitch::~CodePageSwitch() {
#if !defined(_WIN32)
  if (hadOld_) {
    setenv("LC_ALL", old_.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  plat::ResetCodePage();
#endif
}

unsigned CodePageSwitch::Code() const { return plat::CodePage(); }

bool CodePage932::Active() const {
  char out[8] = {};
  // The double-byte character 83 5C must come out as the three bytes E3 82 BD; the zeroed buffer
  // ends the string after them.
  return Code() == 932 && plat::CodePageToUtf8("\x83\x5C", 2, out, sizeof out) == 3 &&
         std::string(out) == "\xE3\x82\xBD";
}

void PorterTest::SetUp() {
  // The counter gives each test its own name (t1, t2, ...), so whatever TearDown could not remove
  // is not met by a later test.
  dataDir_ = (fs::path(processDir) / ("t" + std::to_string(++testCounter))).string();
  fs::create_directories(dataDir_);
  ResetStore();
}

void PorterTest::TearDown() { RemoveTree(dataDir_); }

// Made before main runs anything, so that even a test that loads the library at start finds a
// private store and working directory.
void InitProcessDir() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  std::string stem = "porter-test-";
  for (int i = 0;; ++i) {
    fs::path p = base / (stem + std::to_string(std::rand()) + "-" + std::to_string(i));
    // False when the name already exists, so a directory of another run is not shared; the next
    // round tries a new number.
    if (fs::create_directory(p, ec)) {
      processDir = p.string();
      break;
    }
  }
  fs::current_path(processDir, ec);
#if !defined(_WIN32)
  setenv("PORTER_REGISTRY", (processDir + "/registry-0.db").c_str(), 1);
#endif
}

void RemoveProcessDir() {
  std::error_code ec;
  // Steps out first, because Windows does not remove a directory that is a process's working
  // directory.
  fs::current_path(fs::temp_directory_path(ec), ec);
  RemoveTree(processDir);
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
#if defined(_WIN32)
  std::wstring full = fs::absolute(fs::path(path), ec).wstring();
  if (ec || full.empty()) return;
  for (wchar_t& c : full) {
    if (c == L'/') c = L'\\';
  }
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  RemoveTreeAt(full.compare(0, 4, L"\\\\?\\") == 0 ? full : L"\\\\?\\" + full, 0);
#else
  fs::remove_all(path, ec);
#endif
}

}  // namespace porter_test
