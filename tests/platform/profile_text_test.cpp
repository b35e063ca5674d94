// The settings-file reader gives text as the system reads it, through Unicode: a lead byte
// that makes no character, and a character that 932 spells twice, come back changed, and a
// Unicode file's characters that the code page lacks come back as the system's best fits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "support/test_env.h"

namespace {

class ProfileTextTest : public porter_test::PorterTest {
 protected:
  // The value of `key` in section S of a file holding `content`.
  std::string Read(const std::string& content, const char* key) {
    std::string file = DataDir() + plat::kPathSeparator + "text.ini";
    EXPECT_TRUE(porter_test::WriteFileBytes(file, content));
    char buf[64];
    uint32_t n = plat::ProfileReadString("S", key, "fb", buf, sizeof buf, file.c_str());
    return std::string(buf, n);
  }
};

struct Case {
  const char* key;
  std::string as932, as1252;
};

TEST_F(ProfileTextTest, TextComesBackAsTheSystemReadsIt) {
  // In the code page: characters 932 spells twice, a pair that is no character, single bytes;
  // a zero byte after a lead byte ends the value; a lead byte ends the file.
  const std::string codePage = std::string("[S]\r\nk=\xED\x40\x87\x90\x83*\xA5\x80\xA0\xFD\r\n") +
                               std::string("m=A\x83\0B\r\n", 8) + "n=Z\x83";
  const std::vector<Case> inCodePage = {
      {"k", "\xFA\x5C\x81\xE0\x81\x45\xA5\x80\xA0\xFD", "\xED\x40\x87\x90\x83*\xA5\x80\xA0\xFD"},
      {"m", "A\x81\x45", "A\x83"},
      {"n", "Z\x81\x45", "Z\x83"},
  };
  // UTF-8: A with grave, yen sign, overline, full-width backslash, an emoji; U+F783 and U+0080.
  const std::string utf8 =
      "\xEF\xBB\xBF[S]\r\nk=\xC3\x80\xC2\xA5\xE2\x80\xBE\xEF\xBC\xBC\xF0\x9F\x98\x80\r\n"
      "m=\xEF\x9E\x83\xC2\x80\r\n";
  const std::vector<Case> inUtf8 = {
      {"k", "A\\?\x81\x5F??", "\xC0\xA5?\\??"},
      {"m", "?\x80", "??"},
  };
  bool ran = false;
  for (const char* locale : {"ja_JP.UTF-8", "C"}) {
    porter_test::CodePageSwitch cp(locale);
    unsigned code = cp.Code();
    if ((locale[0] == 'j') != (code == 932)) continue;  // under Wine: the process's own only
    char probe[8];
    if (code == 932 && plat::CodePageToUtf8("\x83\x5C", 2, probe, sizeof probe) != 3) continue;
    SCOPED_TRACE("code page " + std::to_string(code));
    for (const Case& c : inCodePage) {
      EXPECT_EQ(Read(codePage, c.key), code == 932 ? c.as932 : c.as1252) << c.key;
    }
    for (const Case& c : inUtf8) {
      EXPECT_EQ(Read(utf8, c.key), code == 932 ? c.as932 : c.as1252) << c.key;
    }
    ran = true;
  }
  if (!ran) GTEST_SKIP() << "neither code page is available";
}

}  // namespace
