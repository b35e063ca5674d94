// The archive's encoding, item by item: counts, strings with their two length escapes, class
// tags new and referenced, the stream operators, and what reading at the end of the data gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/ArrayStatus.h"
#include "foundation/CDiskFile.h"
#include "foundation/CObjArchive.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "support/test_env.h"

namespace {

using porter_test::ReadFileBytes;
using porter_test::WriteFileBytes;
using Bytes = std::string;

Bytes B(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

class Archive : public porter_test::PorterTest {
 protected:
  void TearDown() override {
    plat::fault::FailAllocationAt(0);
    plat::fault::FailWriteAt(0);
    PorterTest::TearDown();
  }
  std::string Path() const { return DataDir() + plat::kPathSeparator + "archive.bin"; }

  // The bytes that `body` writes through a storing archive.
  Bytes Store(const std::function<void(CObjArchive&)>& body) {
    CDiskFile file(CStr(Path().c_str()));
    EXPECT_EQ(file.Open(kDiskFileCreate), 1);
    {
      CObjArchive ar(&file, true);
      body(ar);
    }
    file.Close();
    return ReadFileBytes(Path());
  }

  // A loading archive over `bytes`.
  struct Loader {
    CDiskFile file{""};
    std::unique_ptr<CObjArchive> ar;
  };
  std::unique_ptr<Loader> Load(const Bytes& bytes) {
    EXPECT_TRUE(WriteFileBytes(Path(), bytes));
    auto l = std::make_unique<Loader>();
    EXPECT_EQ(l->file.Open(CStr(Path().c_str()), kDiskFileRead), 1);
    l->ar = std::make_unique<CObjArchive>(&l->file, false);
    return l;
  }
};

TEST_F(Archive, CountsUseAWordOrTheEscapeAndADword) {
  struct Case {
    uint32_t n;
    Bytes bytes;
  };
  const Case cases[] = {
      {0, B({0, 0})},
      {65534, B({0xFE, 0xFF})},
      {65535, B({0xFF, 0xFF, 0xFF, 0xFF, 0, 0})},
      {0x12345678, B({0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(Store([&](CObjArchive& ar) { EXPECT_EQ(ar.WriteCount(c.n), 0); }), c.bytes);
    auto l = Load(c.bytes);
    EXPECT_EQ(l->ar->ReadCount(), c.n);
    EXPECT_EQ(l->ar->ReadCount(), 0u);  // nothing left
  }
  // A long count cut short, or a lone byte, reads as 0.
  EXPECT_EQ(Load(B({0xFF, 0xFF, 0x01, 0x00}))->ar->ReadCount(), 0u);
  EXPECT_EQ(Load(B({0x05}))->ar->ReadCount(), 0u);
}

TEST_F(Archive, LongCountsAreBoundedByTheDataLeft) {
  // Ten bytes follow the count: at four bytes an item they hold two.
  Bytes data = B({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}) + Bytes(10, 'x');
  EXPECT_EQ(Load(data)->ar->ReadCountBounded(4), 2u);
  EXPECT_EQ(Load(data)->ar->ReadCount(), 0x7FFFFFFFu);
  // A long count within bounds, and a short count, are kept as they are.
  EXPECT_EQ(Load(B({0xFF, 0xFF, 2, 0, 0, 0}) + Bytes(8, 'x'))->ar->ReadCountBounded(4), 2u);
  EXPECT_EQ(Load(B({0xFE, 0xFF}))->ar->ReadCountBounded(4), 65534u);
}

TEST_F(Archive, StringsCarryAByteOrTheEscapeAndAWord) {
  struct Case {
    size_t length;
    Bytes prefix;
  };
  const Case cases[] = {
      {0, B({0})},
      {1, B({1})},
      {254, B({0xFE})},
      {255, B({0xFF, 0xFF, 0x00})},
      {300, B({0xFF, 0x2C, 0x01})},
      {65535, B({0xFF, 0xFF, 0xFF})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text(c.length, 'a');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    Bytes stored = Store([&](CObjArchive& ar) {
      EXPECT_EQ(ar.WriteString(text.c_str()), static_cast<int>(c.length));
    });
    EXPECT_EQ(stored, c.prefix + text);
    auto l = Load(stored);
    CStr back("old");
    EXPECT_EQ(l->ar->ReadString(back), static_cast<int>(c.length));
    EXPECT_EQ(std::string(back.Text()), text);
  }
  EXPECT_EQ(Store([](CObjArchive& ar) { EXPECT_EQ(ar.PutString(nullptr), 0); }), B({0}));
  // No encoding holds more than 65535 bytes: a longer text is cut there.
  std::string huge(70000, 'z');
  Bytes stored = Store([&](CObjArchive& ar) { ar.WriteString(huge.c_str()); });
  EXPECT_EQ(stored, B({0xFF, 0xFF, 0xFF}) + huge.substr(0, 65535));
}

TEST_F(Archive, ReadingStringsAtTheEdges) {
  CStr s("old");
  EXPECT_EQ(Load(B({0xFF, 0x00, 0x00}))->ar->ReadString(s), 0);
  EXPECT_STREQ(s.Text(), "");
  s = "old";
  EXPECT_EQ(Load(Bytes())->ar->ReadString(s), 0);  // at the end of the data
  EXPECT_STREQ(s.Text(), "");
  // A text cut short keeps the bytes that are there.
  s = "old";
  EXPECT_EQ(Load(B({5, 'a', 'b'}))->ar->ReadString(s), 2);
  EXPECT_STREQ(s.Text(), "ab");

  // Into a caller's buffer: too small hands back the length and leaves the text to read.
  auto l = Load(B({5, 'h', 'e', 'l', 'l', 'o', 2, 'o', 'k'}));
  char buffer[8] = "zzzzzzz";
  int size = 3;
  EXPECT_EQ(l->ar->ReadString(buffer, &size), kArchiveBufferTooSmall);
  EXPECT_EQ(size, 5);
  EXPECT_STREQ(buffer, "");
  uint8_t next = 0;
  EXPECT_EQ(l->ar->ReadByte(&next), 0);
  EXPECT_EQ(next, 'h');
  EXPECT_EQ(l->ar->SkipBytes(4), 4u);
  size = 7;
  EXPECT_EQ(l->ar->ReadString(buffer, &size), 2);
  EXPECT_EQ(size, 2);
  EXPECT_STREQ(buffer, "ok");
  EXPECT_EQ(l->ar->ReadString(nullptr, &size), kArchiveNullPointer);
  EXPECT_EQ(l->ar->ReadString(buffer, nullptr), kArchiveNullPointer);
}

TEST_F(Archive, AStringWithNoRoomIsStillReadPast) {
  Bytes text(300, 'q');
  auto l = Load(B({0xFF, 0x2C, 0x01}) + text + B({0x2A}));
  CStr s("");
  plat::fault::FailAllocationAt(1);
  EXPECT_EQ(l->ar->ReadString(s), kArchiveNoMemory);
  plat::fault::FailAllocationAt(0);
  EXPECT_STREQ(s.Text(), "");
  uint8_t next = 0;
  EXPECT_EQ(l->ar->ReadByte(&next), 0);
  EXPECT_EQ(next, 0x2A);
}

TEST_F(Archive, ClassTagsAreWrittenInFullOnceThenReferenced) {
  Bytes user = B({0xFF, 0xFF, 0x01, 0x00, 0x05, 0x00}) + "CUser";
  Bytes pref = B({0xFF, 0xFF, 0x01, 0x00, 0x13, 0x00}) + "CUserSyncPreference";
  Bytes stored = Store([](CObjArchive& ar) {
    EXPECT_EQ(ar.WriteClassTag("CUser", false), 0);
    EXPECT_EQ(ar.WriteClassTag("CUserSyncPreference", false), 0);
    EXPECT_EQ(ar.WriteClassTag("CUser", false), 0);
    EXPECT_EQ(ar.WriteClassTag("CUserSyncPreference", false), 0);
    EXPECT_EQ(ar.WriteClassTag("CUser", false), 0);
    EXPECT_EQ(ar.NameTable().GetCount(), 7);
  });
  EXPECT_EQ(stored, user + pref + B({0x01, 0x80, 0x03, 0x80, 0x01, 0x80}));
  EXPECT_EQ(Store([](CObjArchive& ar) { ar.WriteClassTag("X", true); }),
            B({0xFF, 0xFF, 0x03, 0x00, 0x01, 0x00, 'X'}));
  EXPECT_EQ(Store([](CObjArchive& ar) {
              EXPECT_EQ(ar.WriteClassTag(nullptr, false), kArchiveNullPointer);
            }),
            Bytes());
}

TEST_F(Archive, AnIndexNoReferenceCanCarryGetsTheFullTagAgain) {
  // The 32766th call brings a new class in at index 32767, whose reference would be 0xFFFF.
  Bytes stored = Store([](CObjArchive& ar) {
    for (int i = 0; i < 32765; ++i) ar.WriteClassTag("A", false);
    ar.WriteClassTag("B", false);
    ar.WriteClassTag("B", false);
    ar.WriteClassTag("A", false);
  });
  Bytes fullB = B({0xFF, 0xFF, 0x01, 0x00, 0x01, 0x00, 'B'});
  EXPECT_EQ(stored.substr(stored.size() - 16), fullB + fullB + B({0x01, 0x80}));
}

TEST_F(Archive, ReadingClassTags) {
  CStr name("kept");
  EXPECT_EQ(Load(B({0x03, 0x80}))->ar->ReadClassTag(name), 0);
  EXPECT_STREQ(name.Text(), "kept");
  EXPECT_EQ(Load(B({0xFF, 0xFF, 0x07, 0x00, 0x02, 0x00, 'A', 'B'}))->ar->ReadClassTag(name), 2);
  EXPECT_STREQ(name.Text(), "AB");
  // At the end of the data the tag counts as a reference: not negative, name untouched.
  name = "kept";
  int atEnd = Load(Bytes())->ar->ReadClassTag(name);
  EXPECT_GE(atEnd, 0);
  EXPECT_NE(atEnd, 0);
  EXPECT_STREQ(name.Text(), "kept");
}

TEST_F(Archive, RawBytes) {
  auto l = Load(Bytes(40, 'r') + "!");
  char block[32] = {};
  int size = 32;
  EXPECT_EQ(l->ar->ReadBytes(block, &size, 40), kArchiveBufferTooSmall);
  EXPECT_EQ(size, 40);
  size = 32;
  EXPECT_EQ(l->ar->ReadBytes(nullptr, &size, 4), kArchiveNullPointer);
  EXPECT_EQ(l->ar->ReadBytes(block, nullptr, 4), kArchiveNullPointer);
  EXPECT_EQ(l->ar->ReadBytes(block, &size, 32), 32);  // nothing was consumed before
  CStr fixed("");
  EXPECT_EQ(l->ar->ReadFixedString(fixed, 20), 9);
  EXPECT_STREQ(fixed.Text(), "rrrrrrrr!");

  EXPECT_EQ(Store([](CObjArchive& ar) {
              EXPECT_EQ(ar.WriteBytes(nullptr, 3), -1);
              EXPECT_EQ(ar.WriteBytes("abc", 0), 0);
              EXPECT_EQ(ar.WriteBytes("abc", 3), 3);
            }),
            "abc");
}

TEST_F(Archive, StreamOperatorsChainAndKeepTheirStatus) {
  Bytes stored = Store([](CObjArchive& ar) {
    ar << static_cast<uint16_t>(0x1234) << static_cast<int32_t>(-2) << 0xA1B2C3D4u;
    EXPECT_EQ(ar.StreamStatus(), 0);
    EXPECT_EQ(ar.WriteByte(0x7F), 0);
  });
  EXPECT_EQ(stored, B({0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0xD4, 0xC3, 0xB2, 0xA1, 0x7F}));

  auto l = Load(stored.substr(0, 8));
  uint16_t w = 0;
  int32_t i = 0;
  uint32_t d = 77;
  *l->ar >> w >> i;
  EXPECT_EQ(l->ar->StreamStatus(), 0);
  EXPECT_EQ(w, 0x1234);
  EXPECT_EQ(i, -2);
  // Two of four bytes: the count of bytes moved, and the value left as it was.
  *l->ar >> d;
  EXPECT_EQ(l->ar->StreamStatus(), 2);
  EXPECT_EQ(d, 77u);
  // Nothing at all: a status of its own, never 0.
  *l->ar >> d;
  EXPECT_EQ(l->ar->StreamStatus(), kArchiveNoTransfer);
  EXPECT_EQ(d, 77u);
  EXPECT_EQ(l->ar->ReadDWord(nullptr), kArchiveNullPointer);
}

TEST_F(Archive, FailedWritesAreReported) {
  Store([](CObjArchive& ar) {
    plat::fault::FailWriteAt(1);
    EXPECT_EQ(ar.WriteDWord(5), kArchiveNoTransfer);
    plat::fault::FailWriteAt(1);
    EXPECT_EQ(ar.WriteClassTag("CUser", false), kArchiveNoTransfer);
    plat::fault::FailWriteAt(2);
    EXPECT_EQ(ar.WriteString(std::string(300, 's').c_str()), kArchiveNoTransfer);
  });
}

TEST_F(Archive, WithoutAFile) {
  CObjArchive none(nullptr, false);
  uint8_t b = 0;
  CStr s("");
  EXPECT_EQ(none.ReadByte(&b), -1);
  EXPECT_EQ(none.ReadString(s), -1);
  EXPECT_EQ(none.WriteDWord(1), -1);
  EXPECT_EQ(none.ReadCount(), 0u);
  EXPECT_EQ(none.Close(), 0);
  EXPECT_EQ(none.OpenByName(), kArchiveNoFile);
}

TEST_F(Archive, OpenByNameOpensAFileOfItsOwn) {
  {
    CObjArchive ar(nullptr, true);
    ASSERT_EQ(ar.SetFileName(Path().c_str()), 0);
    ASSERT_EQ(ar.OpenByName(), 0);
    EXPECT_EQ(ar.OpenByName(), 0);  // already has one
    ar.WriteString("named");
  }  // closed and deleted with the archive
  EXPECT_EQ(ReadFileBytes(Path()), B({5}) + "named");
  CObjArchive reader(nullptr, false);
  reader.SetFileName(Path().c_str());
  ASSERT_EQ(reader.OpenByName(), 0);
  CStr s("");
  EXPECT_EQ(reader.ReadString(s), 5);
  EXPECT_STREQ(s.Text(), "named");
  reader.Close();
  CObjArchive missing(nullptr, false);
  missing.SetFileName((Path() + ".none").c_str());
  EXPECT_EQ(missing.OpenByName(), kArchiveNoFile);
}

}  // namespace
