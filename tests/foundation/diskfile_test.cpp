// The disk file: its two open modes, transfers in chunks of at most 65534 bytes, the answers of
// a closed file, and how it records writes that did not go out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/CDiskFile.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "support/test_env.h"

namespace {

using porter_test::ReadFileBytes;
using porter_test::WriteFileBytes;

#if defined(__linux__)
// The descriptors the process holds open (the listing's own counts alike every time).
int OpenDescriptors() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}
#endif

class DiskFile : public porter_test::PorterTest {
 protected:
  void TearDown() override {
    plat::fault::FailWriteAt(0);
    PorterTest::TearDown();
  }
  std::string Path(const char* name) const { return DataDir() + plat::kPathSeparator + name; }
};

TEST_F(DiskFile, ReadModeReadsAndCreateModeTruncates) {
  std::string path = Path("f.bin");
  ASSERT_TRUE(WriteFileBytes(path, "abcd"));
  CDiskFile file("");
  ASSERT_EQ(file.Open(CStr(path.c_str()), kDiskFileRead), 1);
  EXPECT_EQ(file.BytesLeft(), 4u);
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, 10), 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(file.BytesLeft(), 0u);
  EXPECT_EQ(file.Read(buffer, 10), 0);
  // Opened for reading, the handle refuses writes: nothing moves, and that is recorded.
  EXPECT_EQ(file.Write("x", 1), 0);
  EXPECT_TRUE(file.WriteFailed());

  ASSERT_EQ(file.Open(kDiskFileCreate), 1);
  EXPECT_EQ(ReadFileBytes(path), "");
  EXPECT_EQ(file.Read(buffer, 1), -1);  // reads go through the reading handle only
  EXPECT_EQ(file.Write("xy", 2), 2);
  EXPECT_FALSE(file.WriteFailed());
  file.Close();
  EXPECT_EQ(ReadFileBytes(path), "xy");
}

TEST_F(DiskFile, OpenFailsOnAMissingFileAndCreateMakesIt) {
  std::string path = Path("new.bin");
  CDiskFile file(CStr(path.c_str()));
  EXPECT_EQ(file.Open(kDiskFileRead), 0);
  EXPECT_EQ(file.Read(nullptr, 0), -1);
  EXPECT_EQ(file.Open(kDiskFileCreate), 1);
  file.Close();
  EXPECT_NE(plat::FileGetAttributes(path.c_str()), plat::kAttrInvalid);
  EXPECT_EQ(file.Open(7), 0);  // no such mode
  CDiskFile unnamed("");
  EXPECT_EQ(unnamed.Open(kDiskFileCreate), 0);
}

TEST_F(DiskFile, ClosedFileAnswersMinusOne) {
  CDiskFile file("");
  char b[4] = {};
  EXPECT_EQ(file.Read(b, 4), -1);
  EXPECT_EQ(file.Write(b, 4), -1);
  file.Close();  // closing a closed file does nothing
  EXPECT_EQ(file.Read(b, 4), -1);
}

TEST_F(DiskFile, TransfersGoOutInChunksOf65534) {
  std::string path = Path("big.bin");
  std::string data(70000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  CDiskFile file(CStr(path.c_str()));
  ASSERT_EQ(file.Open(kDiskFileCreate), 1);
  plat::fault::FailWriteAt(0);
  EXPECT_EQ(file.Write(data.data(), 70000), 70000);
  EXPECT_EQ(plat::fault::WriteCount(), 2);
  file.Close();
  EXPECT_EQ(ReadFileBytes(path), data);

  // The second chunk failing shows where the first ended.
  ASSERT_EQ(file.Open(kDiskFileCreate), 1);
  plat::fault::FailWriteAt(2);
  EXPECT_EQ(file.Write(data.data(), 70000), 65534);
  EXPECT_TRUE(file.WriteFailed());
  file.Close();
  EXPECT_EQ(ReadFileBytes(path), data.substr(0, 65534));

  ASSERT_TRUE(WriteFileBytes(path, data));
  ASSERT_EQ(file.Open(kDiskFileRead), 1);
  std::string back(70000, '\0');
  EXPECT_EQ(file.Read(&back[0], 70000), 70000);
  EXPECT_EQ(back, data);
}

TEST_F(DiskFile, AWriteThatMovesNothingEndsTheTransferAndIsRecorded) {
  std::string path = Path("w.bin");
  CDiskFile file(CStr(path.c_str()));
  ASSERT_EQ(file.Open(kDiskFileCreate), 1);
  plat::fault::FailWriteAt(1);
  EXPECT_EQ(file.Write("abc", 3), 0);
  EXPECT_EQ(plat::fault::WriteCount(), 1);
  EXPECT_TRUE(file.WriteFailed());
  EXPECT_EQ(file.Write("def", 3), 3);
  EXPECT_TRUE(file.WriteFailed());  // stays recorded until the next Open
  EXPECT_EQ(file.Write(nullptr, 3), -1);
  ASSERT_EQ(file.Open(kDiskFileCreate), 1);
  EXPECT_FALSE(file.WriteFailed());
  EXPECT_TRUE(file.Flush());
}

// Closing lets go of the system's handle in either mode: none is left open (Linux counts them),
// and the file can be deleted at once (Windows refuses while a handle is open).
TEST_F(DiskFile, CloseLetsGoOfTheFile) {
  const std::string path = Path("closed.bin");
#if defined(__linux__)
  const int before = OpenDescriptors();
#endif
  for (int mode : {kDiskFileCreate, kDiskFileRead}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(WriteFileBytes(path, "abcd"));
    CDiskFile file(CStr(path.c_str()));
    ASSERT_EQ(file.Open(mode), 1);
    if (mode == kDiskFileCreate) {
      EXPECT_EQ(file.Write("saved", 5), 5);
      EXPECT_TRUE(file.Flush());
    }
    file.Close();
#if defined(__linux__)
    EXPECT_EQ(OpenDescriptors(), before);
#endif
    EXPECT_EQ(ReadFileBytes(path), mode == kDiskFileCreate ? "saved" : "abcd");
    EXPECT_TRUE(plat::FileDelete(path.c_str()));
  }
}

TEST_F(DiskFile, SetNameClosesTheOpenFile) {
  std::string a = Path("a.bin");
  ASSERT_TRUE(WriteFileBytes(a, "A"));
  CDiskFile file(CStr(a.c_str()));
  ASSERT_EQ(file.Open(kDiskFileRead), 1);
  file.SetName(CStr(Path("b.bin").c_str()));
  char c = 0;
  EXPECT_EQ(file.Read(&c, 1), -1);
  EXPECT_STREQ(file.Path().Text(), Path("b.bin").c_str());
}

}  // namespace
