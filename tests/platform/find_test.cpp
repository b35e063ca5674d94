// Directory listings with Windows wildcards give the same entries, in the same order, on both
// systems.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "support/test_env.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class PlatFind : public porter_test::PorterTest {
 protected:
  std::string Path(const std::string& name) const {
    return DataDir() + plat::kPathSeparator + name;
  }
  static void Make(const std::string& path, const std::string& bytes) {
    plat::FileHandle f = plat::FileOpen(path.c_str(), plat::FileMode::Create);
    ASSERT_NE(f, plat::kNoFile) << path;
    plat::FileWrite(f, bytes.data(), static_cast<uint32_t>(bytes.size()));
    plat::FileClose(f);
  }
  static Names List(const std::string& pattern) {
    Names names;
    plat::FoundFile found;
    plat::FindHandle h = plat::FindFirst(pattern.c_str(), &found);
    if (!h) return names;
    do {
      names.push_back(found.name);
    } while (plat::FindNext(h, &found));
    EXPECT_FALSE(plat::FindNext(h, &found)) << "the end stays the end";
    plat::FindEnd(h);
    return names;
  }
};

struct PatternCase {
  std::string pattern;
  Names expected;
};

TEST_F(PlatFind, WildcardsMatchAsOnWindows) {
  for (const char* f : {"a.OAP", "a.oapx", "b.oap", "noext", "x.y.z"}) Make(Path(f), "abc");
  ASSERT_TRUE(plat::DirCreate(Path("Extra.oap").c_str()));
  ASSERT_TRUE(plat::DirCreate(Path("Extra").c_str()));

  const Names all = {".", "..", "a.OAP", "a.oapx", "b.oap", "Extra", "Extra.oap", "noext", "x.y.z"};
  const PatternCase cases[] = {
      {"*.*", all},
      {"*", all},
      {"*.", all},  // the trailing dot goes
      // "a.oapx" is also known by its short name, whose extension is "OAP".
      {"*.oap", {"a.OAP", "a.oapx", "b.oap", "Extra.oap"}},
      {"*.OaP", {"a.OAP", "a.oapx", "b.oap", "Extra.oap"}},
      {"*.oapx", {"a.oapx"}},
      {"*.oa", {}},
      {"A.oap", {"a.OAP"}},
      {"a.*", {"a.OAP", "a.oapx"}},
      {"noext.*", {"noext"}},  // ".*" also takes a name without a dot
      {"noext.", {"noext"}},
      {"?", {"."}},
      {"??", {".."}},
      {"?????", {"a.OAP", "b.oap", "Extra", "noext", "x.y.z"}},
      {"?.oap", {"a.OAP", "b.oap"}},
      {"e*", {"Extra", "Extra.oap"}},
      {"*x", {"a.oapx"}},
      {"x.*", {"x.y.z"}},
      {"*.z", {"x.y.z"}},
      {"*.y", {}},
      {"*~*", {"a.oapx", "x.y.z"}},  // the short names
      {"nothing*", {}},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(List(Path(c.pattern)), c.expected) << "pattern " << c.pattern;
  }
}

TEST_F(PlatFind, EntriesCarryAttributesAndSizes) {
  Make(Path("three"), "abc");
  ASSERT_TRUE(plat::DirCreate(Path("sub").c_str()));
  Make(Path(".hidden"), "");
  plat::FoundFile found;
  plat::FindHandle h = plat::FindFirst(Path("three").c_str(), &found);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(found.name, "three");
  EXPECT_EQ(found.attributes, plat::kAttrArchive);
  EXPECT_EQ(found.size, 3u);
  plat::FindEnd(h);

  h = plat::FindFirst(Path("su?").c_str(), &found);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(found.name, "sub");
  EXPECT_EQ(found.attributes, plat::kAttrDirectory);
  plat::FindEnd(h);

  h = plat::FindFirst(Path(".h*").c_str(), &found);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(found.attributes, plat::kAttrArchive | plat::kAttrHidden);
  plat::FindEnd(h);

  // Sizes beyond 32 bits come through whole.
  std::error_code ec;
  fs::resize_file(fs::u8path(Path("three")), 5000000000ull, ec);
  if (!ec) {
    h = plat::FindFirst(Path("three").c_str(), &found);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(found.size, 5000000000ull);
    plat::FindEnd(h);
  }
  plat::FindEnd(nullptr);
}

// The listing of names gives the entries of the full listing, in its order, with the same
// directory bit, whatever stands in the directory; on POSIX also links, a link to nothing (left
// out by both) and a FIFO. Whether a listing met a link is told once it is read.
TEST_F(PlatFind, TheListingOfNamesIsTheFullListingsNamesAndKinds) {
  Make(Path("b.txt"), "bb");
  Make(Path("A.txt"), "a");
  ASSERT_TRUE(plat::DirCreate(Path("dir.txt").c_str()));
  Make(Path("dir.txt") + plat::kPathSeparator + "inner", "i");
  bool links = false;
#if !defined(_WIN32)
  std::error_code ec;
  fs::create_directory_symlink(fs::u8path(Path("dir.txt")), fs::u8path(Path("linked.txt")), ec);
  fs::create_symlink(fs::u8path(Path("nowhere")), fs::u8path(Path("dangling.txt")), ec);
  links = !ec;
  ASSERT_EQ(mkfifo(fs::u8path(Path("pipe.txt")).c_str(), 0600), 0);
#endif
  using Kinds = std::vector<std::pair<std::string, bool>>;
  auto list = [](plat::FindHandle (*first)(const char*, plat::FoundFile*),
                 const std::string& pattern, bool* metLink) {
    Kinds kinds;
    plat::FoundFile found;
    plat::FindHandle h = first(pattern.c_str(), &found);
    if (!h) return kinds;
    do {
      kinds.emplace_back(found.name, (found.attributes & plat::kAttrDirectory) != 0);
    } while (plat::FindNext(h, &found));
    *metLink = plat::FindMetLink(h);
    plat::FindEnd(h);
    return kinds;
  };
  for (const char* pattern : {"*.txt", "*", "b*"}) {
    bool fullMet = false, namesMet = false;
    const Kinds full = list(plat::FindFirst, Path(pattern), &fullMet);
    EXPECT_FALSE(full.empty()) << pattern;
    EXPECT_EQ(list(plat::FindFirstNames, Path(pattern), &namesMet), full) << pattern;
    EXPECT_EQ(fullMet, namesMet) << pattern;
    EXPECT_EQ(namesMet, links && std::string(pattern) != "b*") << pattern;
  }
}

TEST_F(PlatFind, NothingToListGivesNoHandle) {
  plat::FoundFile found;
  EXPECT_EQ(plat::FindFirst(Path("missing\\*").c_str(), &found), nullptr);
  EXPECT_EQ(plat::FindFirst(Path("*.none").c_str(), &found), nullptr);
  EXPECT_EQ(plat::FindFirst("", &found), nullptr);
  ASSERT_TRUE(plat::DirCreate(Path("dir").c_str()));
  EXPECT_EQ(plat::FindFirst((Path("dir") + plat::kPathSeparator).c_str(), &found), nullptr);
  EXPECT_EQ(List(Path("dir\\*")), (Names{".", ".."}));
  EXPECT_EQ(List(Path("dir/*.*")), (Names{".", ".."}));
  // A pattern that ends in "." names the directory itself.
  EXPECT_EQ(List(Path("dir\\.")), (Names{"dir"}));
  EXPECT_EQ(List(Path("dir\\..")), (Names{fs::path(DataDir()).filename().string()}));
}

TEST_F(PlatFind, DoubleByteNamesMatchByCharacter) {
  porter_test::CodePageSwitch codePage("ja_JP.UTF-8");
  char probe[8] = {};
  bool have932 = plat::CodePage() == 932 && plat::CodePageToUtf8("\x83\x5C", 2, probe, 8) == 3;
  if (have932) {
    const std::string so = "\x83\x5C";        // its trail byte is a backslash
    const std::string a = "\x83\x41";         // its trail byte is an 'A'
    const std::string di = "\x83\x61";        // its trail byte is an 'a'
    const std::string wideA = "\x82\x60";     // full-width A
    const std::string wideLowA = "\x82\x81";  // full-width a
    Make(Path(so + ".txt"), "");
    Make(Path(wideLowA + ".txt"), "");
    Make(Path(a), "");
    Make(Path(di), "");
    ASSERT_TRUE(plat::DirCreate(Path(so).c_str()));
    Make(Path(so + "\\in.txt"), "");

    const PatternCase cases[] = {
        // Unicode order of the upper-cased names: U+30A2, U+30BD, U+30C2, U+FF21.
        {"*", {".", "..", a, so, so + ".txt", di, wideLowA + ".txt"}},
        {"?.txt", {so + ".txt", wideLowA + ".txt"}},
        {"?", {".", a, so, di}},
        {wideA + "*", {wideLowA + ".txt"}},
        {"*A", {}},
        {"*a", {}},
        {a, {a}},
        {so, {so}},
        {so + "\\*", {".", "..", "in.txt"}},
        {so + "\\*.TXT", {"in.txt"}},
    };
    for (const PatternCase& c : cases) {
      EXPECT_EQ(List(Path(c.pattern)), c.expected) << "pattern " << c.pattern;
    }
  }
  if (!have932) GTEST_SKIP() << "code page 932 is not available";
}

TEST_F(PlatFind, AccentedLettersMatchEitherCaseInCodePage1252) {
  porter_test::CodePageSwitch codePage("C.UTF-8");
  bool have1252 = plat::CodePage() == 1252;
  if (have1252) {
    Make(Path("\xE9t\xE9.txt"), "");  // "ete" with acute accents, in lower case
    Make(Path("\xFF"), "");           // y with diaeresis, whose capital sits at 0x9F
    EXPECT_EQ(List(Path("\xC9T\xC9.TXT")), (Names{"\xE9t\xE9.txt"}));
    EXPECT_EQ(List(Path("\x9F")), (Names{"\xFF"}));
    EXPECT_EQ(List(Path("*")), (Names{".", "..", "\xE9t\xE9.txt", "\xFF"}));
    EXPECT_NE(plat::FileGetAttributes(Path("\xC9T\xC9.txt").c_str()), plat::kAttrInvalid);
    EXPECT_TRUE(fs::exists(fs::u8path(DataDir()) / fs::u8path("\xC3\xA9t\xC3\xA9.txt")));
  }
  if (!have1252) GTEST_SKIP() << "code page 1252 is not in use";
}

}  // namespace
