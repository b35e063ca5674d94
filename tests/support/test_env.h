// What every test program shares: a private working directory and settings store for the whole
// process, and a fixture that gives each test a fresh data directory and an empty suite root.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace porter_test {

// The process's private directory (the working directory while tests run).
const std::string& ProcessDir();

// Removes the whole suite root from the settings store. On POSIX the store moves to a new
// private file instead, so nothing of an earlier test survives.
void ResetStore();

// Removes the directory tree at `path` (a native name) as far as it can, never following a link
// and never waiting on a name it cannot remove. Under Windows it also removes names that the
// system's own path rules cannot address (a dot or space at the end, which Wine can leave on
// disk), on which the standard library's walk would spin.
void RemoveTree(const std::string& path);

// Writes `bytes` to a file at `path` (native name, no conversion); false on failure.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
// The whole file at `path`, or an empty string.
std::string ReadFileBytes(const std::string& path);

// The names in the directory `dir` (native name) that begin with `prefix`, sorted; a save's
// temporary files, for one, carry a tag of their own after a fixed beginning.
std::vector<std::string> NamesStartingWith(const std::string& dir, const std::string& prefix);

// Switches the code page for as long as it lives, by the locale as the library reads it (on
// POSIX; under Wine the code page is the process's and stays). Code() tells what came of it.
class CodePageSwitch {
 public:
  explicit CodePageSwitch(const char* locale);
  ~CodePageSwitch();
  CodePageSwitch(const CodePageSwitch&) = delete;
  CodePageSwitch& operator=(const CodePageSwitch&) = delete;
  unsigned Code() const;

 private:
  bool hadOld_ = false;
  std::string old_;
};

// Code page 932 or 1252 for one test; Active() tells whether the process got it (and, for 932,
// the converter to UTF-8 that file names need).
class CodePage932 : public CodePageSwitch {
 public:
  CodePage932() : CodePageSwitch("ja_JP.UTF-8") {}
  bool Active() const;
};

class CodePage1252 : public CodePageSwitch {
 public:
  CodePage1252() : CodePageSwitch("C") {}
  bool Active() const { return Code() == 1252; }
};

class PorterTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A fresh directory for this test, ending without a separator.
  const std::string& DataDir() const { return dataDir_; }

 private:
  std::string dataDir_;
};

}  // namespace porter_test
