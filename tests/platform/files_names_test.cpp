// Names and moves as the system takes them on both sides: characters no Windows name holds, the
// dots that go from the end of a directory's name, and why a move did not take place.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using porter_test::ReadFileBytes;
using porter_test::WriteFileBytes;

class PlatNames : public porter_test::PorterTest {
 protected:
  std::string Path(const std::string& name) const {
    return DataDir() + plat::kPathSeparator + name;
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(fs::u8path(DataDir()))) {
      names.push_back(e.path().filename().u8string());
    }
    return names;
  }
};

TEST_F(PlatNames, NamesWindowsRefusesAreMadeByNoCall) {
  ASSERT_TRUE(WriteFileBytes(Path("source"), "s"));
  for (const char* bad : {"wild?.*", "a*b", "a<b", "a>b", "a|b", "a\"b", "dir?\\inner"}) {
    SCOPED_TRACE(bad);
    const std::string target = Path(bad);
    EXPECT_EQ(plat::FileOpen(target.c_str(), plat::FileMode::Create), plat::kNoFile);
    EXPECT_FALSE(plat::FileCopy(Path("source").c_str(), target.c_str(), false));
    EXPECT_FALSE(plat::FileMove(Path("source").c_str(), target.c_str()));
    EXPECT_FALSE(plat::DirCreate(target.c_str()));
    EXPECT_EQ(plat::FileCreateHeld(target.c_str()), nullptr);
    EXPECT_EQ(plat::FileCopyHeld(Path("source").c_str(), target.c_str()), nullptr);
    EXPECT_EQ(plat::FileGetAttributes(target.c_str()), plat::kAttrInvalid);
    EXPECT_EQ(Entries(), std::vector<std::string>{"source"});
  }
  // In code page 932 the trail byte of a character may be '|' (0x7C): that name is taken.
  porter_test::CodePage932 cp;
  if (!cp.Active()) GTEST_SKIP() << "code page 932 is not available";
  EXPECT_TRUE(plat::FileMove(Path("source").c_str(), Path("\x83\x7C").c_str()));
  EXPECT_NE(plat::FileGetAttributes(Path("\x83\x7C").c_str()), plat::kAttrInvalid);
}

// The last name loses every dot and space at its end; a name before it one dot at its end.
TEST_F(PlatNames, ADirectorysNameLosesOneDotAtItsEnd) {
  ASSERT_TRUE(plat::DirCreate(Path("d").c_str()));
  ASSERT_TRUE(WriteFileBytes(Path("d") + plat::kPathSeparator + "e", "e"));
  struct Case {
    const char* path;
    bool found;
  } cases[] = {{"d.\\e", true},  {"d\\e. .", true}, {"d..\\e", false},
               {"d \\e", false}, {"d. \\e", false}, {"d\\.\\e", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(plat::FileGetAttributes(Path(c.path).c_str()) != plat::kAttrInvalid, c.found)
        << c.path;
  }
  // Made through such a name, a directory and a file go where the system puts them.
  ASSERT_TRUE(plat::DirCreate(Path("d.\\sub.").c_str()));
  plat::FileHandle f = plat::FileOpen(Path("d.\\sub.\\f").c_str(), plat::FileMode::Create);
  ASSERT_NE(f, plat::kNoFile);
  plat::FileClose(f);
  EXPECT_TRUE(fs::exists(fs::u8path(DataDir()) / "d" / "sub" / "f"));
}

TEST_F(PlatNames, AMoveSaysWhyItDidNotTakePlace) {
  ASSERT_TRUE(WriteFileBytes(Path("a"), "a"));
  ASSERT_TRUE(WriteFileBytes(Path("taken"), "t"));
  fs::create_hard_link(fs::u8path(Path("a")), fs::u8path(Path("link")));
  struct Case {
    const char* from;
    const char* to;
    plat::MoveFailure why;
  } cases[] = {
      {"a", "taken", plat::MoveFailure::kTargetTaken},
      // Another link of the same file holds the name; the system would do nothing and succeed.
      {"a", "link", plat::MoveFailure::kTargetTaken},
      {"missing", "b", plat::MoveFailure::kOther},
      {"a", "nodir\\b", plat::MoveFailure::kOther},
  };
  for (const Case& c : cases) {
    plat::MoveFailure why = plat::MoveFailure::kNone;
    EXPECT_FALSE(plat::FileMove(Path(c.from).c_str(), Path(c.to).c_str(), &why)) << c.to;
    EXPECT_EQ(why, c.why) << c.to;
  }
  EXPECT_EQ(ReadFileBytes(Path("a")), "a");
  EXPECT_EQ(ReadFileBytes(Path("link")), "a");
  EXPECT_EQ(ReadFileBytes(Path("taken")), "t");
  plat::MoveFailure why = plat::MoveFailure::kOther;
  EXPECT_TRUE(plat::FileMove(Path("a").c_str(), Path("b").c_str(), &why));
  EXPECT_EQ(why, plat::MoveFailure::kNone);
}

}  // namespace
