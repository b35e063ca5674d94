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
  // Writes are kept until the flush, which sends them in two chunks. Test builds count each
  // write given to the file as well as each one sent to the system.
  EXPECT_EQ(file.Write(data.data(), 30000), 30000);
  EXPECT_EQ(file.Write(data.data() + 30000, 40000), 40000);
  EXPECT_EQ(plat::fault::WriteCount(), 2);
  EXPECT_TRUE(file.Flush());
  EXPECT_EQ(plat::fault::WriteCount(), 4);
  file.Close();
  EXPECT_EQ(ReadFileBytes(path), data);

  // The second chunk failing shows where the first ended, and the flush tells of it.
  ASSERT_EQ(file.Open(kDiskFileCreate), 1);
  EXPECT_EQ(file.Write(data.data(), 70000), 70000);
  plat::fault::FailWriteAt(2);
  EXPECT_FALSE(file.Flush());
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
  EXPECT_EQ(file.Write("abc", 3), 3);
  plat::fault::FailWriteAt(1);
  EXPECT_FALSE(file.Flush());
  EXPECT_EQ(plat::fault::WriteCount(), 1);
  EXPECT_TRUE(file.WriteFailed());
  EXPECT_EQ(file.Write("def", 3), 3);
  EXPECT_TRUE(file.WriteFailed());  // stays recorded until the next Open
  EXPECT_EQ(file.Write(nullptr, 3), -1);
  ASSERT_EQ(file.Open(kDiskFileCreate), 1);
  EXPECT_FALSE(file.WriteFailed());
  EXPECT_TRUE(file.Flush());
  // A write the test hook fails moves nothing, and is recorded.
  plat::fault::FailWriteAt(1);
  EXPECT_EQ(file.Write("x", 1), 0);
  EXPECT_TRUE(file.WriteFailed());
  ASSERT_EQ(file.Open(kDiskFileCreate), 1);

  // A failure while Close sends the buffered bytes is recorded too.
  EXPECT_EQ(file.Write("ghi", 3), 3);
  plat::fault::FailWriteAt(1);
  file.Close();
  EXPECT_TRUE(file.WriteFailed());
  EXPECT_EQ(ReadFileBytes(path), "");
}

// More than the file keeps in memory goes out in the order written: what is buffered first, then
// the large write straight to the system, and a send that fails half way writes nothing after.
TEST_F(DiskFile, WritesBeyondTheBufferKeepTheirOrder) {
  std::string path = Path("huge.bin");
  std::string big(5u << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + i / 977);
  CDiskFile file(CStr(path.c_str()));
  ASSERT_EQ(file.Open(kDiskFileCreate), 1);
  EXPECT_EQ(file.Write("head", 4), 4);
  EXPECT_EQ(file.Write(big.data(), static_cast<uint32_t>(big.size())),
            static_cast<int32_t>(big.size()));
  EXPECT_EQ(file.Write("tail", 4), 4);
  EXPECT_TRUE(file.Flush());
  file.Close();
  EXPECT_EQ(ReadFileBytes(path), "head" + big + "tail");

  ASSERT_EQ(file.Open(kDiskFileCreate), 1);
  EXPECT_EQ(file.Write("head", 4), 4);
  plat::fault::FailWriteAt(2);  // the large write itself is the first, sending "head" the second
  EXPECT_EQ(file.Write(big.data(), static_cast<uint32_t>(big.size())), 0);
  EXPECT_TRUE(file.WriteFailed());
  file.Close();
  EXPECT_EQ(ReadFileBytes(path), "");
}

// A file is read into memory at Open, a large one a part at a time, and handed out in pieces of
// any size across the system's chunks and the parts; without memory, straight from the system.
TEST_F(DiskFile, ReadsInPiecesMatchTheFileWithOrWithoutTheBuffer) {
  std::string path = Path("pieces.bin");
  std::string data(1200000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + i / 251);
  ASSERT_TRUE(WriteFileBytes(path, data));
  for (uint32_t size : {7u, 70000u, 1100000u})
    for (bool memory : {true, false}) {
      SCOPED_TRACE(std::to_string(size) + (memory ? " buffered" : " unbuffered"));
      CDiskFile file(CStr(path.c_str()));
      if (memory) {
        ASSERT_EQ(file.Open(kDiskFileRead), 1);
      } else {
        // The allocations before the buffer's are those of the name's lookup, which fail the
        // open: the first failure that leaves the file open is the buffer's.
        for (long n = 1;; ++n) {
          plat::fault::FailAllocationAt(n);
          const int opened = file.Open(kDiskFileRead);
          const bool reached = plat::fault::AllocationCount() >= n;
          plat::fault::FailAllocationAt(0);
          ASSERT_TRUE(reached) << "the open met no failure at " << n;
          if (opened == 1) break;
        }
      }
      std::string back;
      std::string piece(size, '\0');
      for (int32_t got; (got = file.Read(&piece[0], size)) > 0;) back.append(piece, 0, got);
      EXPECT_EQ(back, data);
      EXPECT_EQ(file.BytesLeft(), 0u);
      EXPECT_EQ(file.Read(&piece[0], 1), 0);
    }
}

// The whole file is handed over only while every byte read came from what Open read: not for
// a file larger than the read buffer, one read past its buffer, an empty one, or one written.
TEST_F(DiskFile, TheWholeFileIsHandedOverOnlyWhenOpenReadItAll) {
  struct Case {
    const char* name;
    size_t size;
    uint32_t readFirst;  // bytes read before the buffer is asked for
    bool handed;
  };
  const Case cases[] = {
      {"small, untouched", 5000, 0, true},
      {"small, read in part", 5000, 4000, true},
      {"small, read to its end", 5000, 5000, true},
      {"larger than the read buffer", 16u * 65534 + 1, 0, false},
      {"larger, read past its first buffer", 16u * 65534 + 1, 16u * 65534 + 1, false},
      {"empty", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data(c.size, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 253);
    std::string path = Path("whole.bin");
    ASSERT_TRUE(WriteFileBytes(path, data));
    CDiskFile file(CStr(path.c_str()));
    ASSERT_EQ(file.Open(kDiskFileRead), 1);
    std::string first(c.readFirst, '\0');
    if (c.readFirst) {
      ASSERT_EQ(file.Read(&first[0], c.readFirst), static_cast<int32_t>(c.readFirst));
    }
    uint32_t size = 0;
    char* whole = file.TakeWholeFile(&size);
    EXPECT_EQ(whole != nullptr, c.handed);
    if (whole) {
      EXPECT_EQ(std::string(whole, size), data);
      plat::HeapPut(whole);
      // What follows comes from the system, past the end the file had.
      char more = 0;
      EXPECT_EQ(file.Read(&more, 1), 0);
      EXPECT_EQ(file.TakeWholeFile(&size), nullptr);
    }
  }
  CDiskFile written(CStr(Path("written.bin").c_str()));
  ASSERT_EQ(written.Open(kDiskFileCreate), 1);
  ASSERT_EQ(written.Write("abc", 3), 3);
  uint32_t size = 0;
  EXPECT_EQ(written.TakeWholeFile(&size), nullptr);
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
