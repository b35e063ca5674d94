// Which names count as plain files and which as links, on both systems: what the install queue
// may remove as the leftover of an interrupted copy, and what its tree walk does not enter.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "support/test_env.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

class PlatPlainFiles : public porter_test::PorterTest {
 protected:
  std::string Path(const std::string& name) const {
    return DataDir() + plat::kPathSeparator + name;
  }
};

TEST_F(PlatPlainFiles, OnlyAFileItselfIsPlain) {
  ASSERT_TRUE(porter_test::WriteFileBytes(Path("file.tmp"), "x"));
  ASSERT_TRUE(porter_test::WriteFileBytes(Path("locked.tmp"), "x"));
  ASSERT_TRUE(plat::FileSetAttributes(Path("locked.tmp").c_str(), plat::kAttrReadOnly));
  fs::create_directory(fs::u8path(Path("dir.tmp")));
  struct Case {
    std::string path;
    bool plain;
  } cases[] = {
      {Path("file.tmp"), true},   {Path("FILE.TMP"), true},     {Path("locked.tmp"), true},
      {Path("dir.tmp"), false},   {Path("missing.tmp"), false}, {Path("file.tmp") + "\\", false},
      {Path("file.tmp/"), false}, {Path("dir.tmp\\x"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::FileIsPlain(c.path.c_str()), c.plain) << c.path;
  ASSERT_TRUE(plat::FileSetAttributes(Path("locked.tmp").c_str(), plat::kAttrNormal));
}

TEST_F(PlatPlainFiles, OnlyALinkIsALink) {
  ASSERT_TRUE(porter_test::WriteFileBytes(Path("file"), "x"));
  fs::create_directory(fs::u8path(Path("dir")));
  std::error_code ec;
  fs::create_directory_symlink(fs::u8path(Path("dir")), fs::u8path(Path("linked")), ec);
  if (ec) GTEST_SKIP() << "no links here: " << ec.message();
  struct Case {
    std::string path;
    bool link;
  } cases[] = {{Path("linked"), true},    {Path("LINKED"), true}, {Path("linked") + "\\", true},
               {Path("dir"), false},      {Path("file"), false},  {Path("missing"), false},
               {Path("linked\\x"), false}};
  for (const Case& c : cases) EXPECT_EQ(plat::PathIsLink(c.path.c_str()), c.link) << c.path;
}

#if !defined(_WIN32)
// Links, pipes and devices can only be made from the POSIX side; each is not plain, whatever it
// leads to.
TEST_F(PlatPlainFiles, LinksAndPipesAreNotPlain) {
  ASSERT_TRUE(porter_test::WriteFileBytes(Path("target"), "x"));
  fs::create_symlink(Path("target"), Path("link"));
  fs::create_symlink(Path("nowhere"), Path("dangling"));
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  for (const char* name : {"link", "dangling", "pipe"}) {
    EXPECT_FALSE(plat::FileIsPlain(Path(name).c_str())) << name;
  }
  EXPECT_FALSE(plat::FileIsPlain("/dev/null"));
  EXPECT_TRUE(plat::PathIsLink(Path("link").c_str()));
  EXPECT_TRUE(plat::PathIsLink(Path("dangling").c_str()));
  EXPECT_FALSE(plat::PathIsLink(Path("pipe").c_str()));
  EXPECT_TRUE(plat::FileIsPlain(Path("target").c_str()));
}
#endif

}  // namespace
