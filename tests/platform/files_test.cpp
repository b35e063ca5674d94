// The file functions give the same answers on both systems: handles, attributes, copies, moves,
// replacement, deletion, directories, long and double-byte names, and injected write failures.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/fault.h"
#include "platform/memory.h"
#include "support/fifo_guard.h"
#include "support/test_env.h"

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

class PlatFiles : public porter_test::PorterTest {
 protected:
  std::string Path(const std::string& name) const {
    return DataDir() + plat::kPathSeparator + name;
  }
  // The native name of a file below DataDir() given in UTF-8.
  fs::path OnDisk(const std::string& utf8Name) const {
    return fs::u8path(DataDir()) / fs::u8path(utf8Name);
  }
  static bool Make(const std::string& path, const std::string& bytes) {
    plat::FileHandle f = plat::FileOpen(path.c_str(), plat::FileMode::Create);
    if (f == plat::kNoFile) return false;
    int32_t n = plat::FileWrite(f, bytes.data(), static_cast<uint32_t>(bytes.size()));
    plat::FileClose(f);
    return n == static_cast<int32_t>(bytes.size());
  }
  // The content read through the file layer, or "<none>" when the file does not open.
  static std::string Slurp(const std::string& path) {
    plat::FileHandle f = plat::FileOpen(path.c_str(), plat::FileMode::Read);
    if (f == plat::kNoFile) return "<none>";
    std::string out;
    char buf[100];
    int32_t n;
    while ((n = plat::FileRead(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    plat::FileClose(f);
    return out;
  }
  static std::vector<std::string> List(const std::string& pattern) {
    std::vector<std::string> names;
    plat::FoundFile found;
    plat::FindHandle h = plat::FindFirst(pattern.c_str(), &found);
    if (!h) return names;
    do {
      names.push_back(found.name);
    } while (plat::FindNext(h, &found));
    plat::FindEnd(h);
    return names;
  }
};

TEST_F(PlatFiles, HandlesReadWhatWasWrittenAndCreateTruncates) {
  const std::string path = Path("data.bin");
  EXPECT_EQ(plat::FileOpen(path.c_str(), plat::FileMode::Read), plat::kNoFile);

  plat::FileHandle w = plat::FileOpen(path.c_str(), plat::FileMode::Create);
  ASSERT_NE(w, plat::kNoFile);
  char scratch[4];
  EXPECT_EQ(plat::FileRead(w, scratch, sizeof scratch), -1) << "a handle for writing reads nothing";
  EXPECT_EQ(plat::FileWrite(w, "hello", 5), 5);
  EXPECT_EQ(plat::FileWrite(w, "", 0), 0);
  EXPECT_TRUE(plat::FileFlush(w));
  plat::FileClose(w);

  plat::FileHandle r = plat::FileOpen(path.c_str(), plat::FileMode::Read);
  ASSERT_NE(r, plat::kNoFile);
  uint64_t size = 0;
  EXPECT_TRUE(plat::FileSize(r, &size));
  EXPECT_EQ(size, 5u);
  char buf[10] = {};
  EXPECT_EQ(plat::FileRead(r, buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(plat::FileRead(r, buf, sizeof buf), 0);
  // Reading does not change what the size says.
  EXPECT_TRUE(plat::FileSize(r, &size));
  EXPECT_EQ(size, 5u);
  // A second handle on a file that is open for reading may recreate it.
  plat::FileHandle again = plat::FileOpen(path.c_str(), plat::FileMode::Create);
  EXPECT_NE(again, plat::kNoFile);
  plat::FileClose(again);
  plat::FileClose(r);
  EXPECT_EQ(Slurp(path), "");

  EXPECT_EQ(plat::FileRead(plat::kNoFile, buf, 1), -1);
  EXPECT_EQ(plat::FileWrite(plat::kNoFile, "x", 1), -1);
  EXPECT_FALSE(plat::FileFlush(plat::kNoFile));
  EXPECT_FALSE(plat::FileSize(plat::kNoFile, &size));
  plat::FileClose(plat::kNoFile);
}

TEST_F(PlatFiles, DirectoriesAndReadOnlyFilesDoNotOpenForWriting) {
  ASSERT_TRUE(plat::DirCreate(Path("dir").c_str()));
  EXPECT_EQ(plat::FileOpen(Path("dir").c_str(), plat::FileMode::Read), plat::kNoFile);
  EXPECT_EQ(plat::FileOpen(Path("dir").c_str(), plat::FileMode::Create), plat::kNoFile);
  EXPECT_EQ(plat::FileOpen(Path("missing\\x").c_str(), plat::FileMode::Create), plat::kNoFile);

  ASSERT_TRUE(Make(Path("ro"), "kept"));
  ASSERT_TRUE(plat::FileSetAttributes(Path("ro").c_str(), plat::kAttrReadOnly));
  EXPECT_EQ(Slurp(Path("ro")), "kept");
#if !defined(_WIN32)
  // Windows refuses to write over a read-only file even for an administrator; Wine run as root
  // lets the system's own permission check decide and so writes, which is why only the POSIX
  // side checks this.
  EXPECT_EQ(plat::FileOpen(Path("ro").c_str(), plat::FileMode::Create), plat::kNoFile);
  ASSERT_TRUE(Make(Path("src"), "new"));
  EXPECT_FALSE(plat::FileCopy(Path("src").c_str(), Path("ro").c_str(), false));
  EXPECT_EQ(Slurp(Path("ro")), "kept");
#endif
}

TEST_F(PlatFiles, LongPathsWork) {
  for (size_t length : {127u, 128u, 200u}) {
    std::string path = Path("");
    ASSERT_LT(path.size() + 8, length) << "the data directory is too deep for this test";
    path += std::string(length - path.size() - 4, 'n') + ".txt";
    ASSERT_EQ(path.size(), length);
    SCOPED_TRACE(length);
    ASSERT_TRUE(Make(path, "long"));
    EXPECT_EQ(plat::FileGetAttributes(path.c_str()), plat::kAttrArchive);
    EXPECT_EQ(Slurp(path), "long");
    std::vector<std::string> listed = List(path);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].size(), length - Path("").size());
    EXPECT_TRUE(plat::FileDelete(path.c_str()));
    EXPECT_EQ(plat::FileGetAttributes(path.c_str()), plat::kAttrInvalid);
  }
}

TEST_F(PlatFiles, WritesFailWhenTheFaultSaysSo) {
  const std::string path = Path("fault.bin");
  plat::FileHandle f = plat::FileOpen(path.c_str(), plat::FileMode::Create);
  ASSERT_NE(f, plat::kNoFile);
  plat::fault::FailWriteAt(2);
  EXPECT_EQ(plat::FileWrite(f, "ab", 2), 2);
  EXPECT_EQ(plat::FileWrite(f, "cd", 2), -1);
  EXPECT_EQ(plat::FileWrite(f, "ef", 2), 2);
  EXPECT_EQ(plat::fault::WriteCount(), 3);
  plat::FileClose(f);
  EXPECT_EQ(Slurp(path), "abef");

  // A copy counts as one write, so the install paths can be made to fail there.
  plat::fault::FailWriteAt(1);
  EXPECT_FALSE(plat::FileCopy(path.c_str(), Path("copy.bin").c_str(), false));
  plat::fault::FailWriteAt(0);
  EXPECT_EQ(plat::FileGetAttributes(Path("copy.bin").c_str()), plat::kAttrInvalid);
  EXPECT_TRUE(plat::FileCopy(path.c_str(), Path("copy.bin").c_str(), false));
}

TEST_F(PlatFiles, AttributesAreWhatWindowsReports) {
  const std::string file = Path("plain.txt");
  ASSERT_TRUE(Make(file, "x"));
  ASSERT_TRUE(plat::DirCreate(Path("dir").c_str()));
  ASSERT_TRUE(Make(Path(".dot"), "x"));

  EXPECT_EQ(plat::FileGetAttributes(file.c_str()), plat::kAttrArchive);
  EXPECT_EQ(plat::FileGetAttributes(Path("dir").c_str()), plat::kAttrDirectory);
  EXPECT_EQ(plat::FileGetAttributes((Path("dir") + plat::kPathSeparator).c_str()),
            plat::kAttrDirectory);
  EXPECT_EQ(plat::FileGetAttributes((file + plat::kPathSeparator).c_str()), plat::kAttrInvalid);
  EXPECT_EQ(plat::FileGetAttributes(Path(".dot").c_str()), plat::kAttrArchive | plat::kAttrHidden);
  EXPECT_EQ(plat::FileGetAttributes(Path("missing").c_str()), plat::kAttrInvalid);
  EXPECT_FALSE(plat::FileSetAttributes(Path("missing").c_str(), plat::kAttrNormal));

  ASSERT_TRUE(plat::FileSetAttributes(file.c_str(), plat::kAttrReadOnly));
  EXPECT_EQ(plat::FileGetAttributes(file.c_str()), plat::kAttrReadOnly | plat::kAttrArchive);
  EXPECT_FALSE(plat::FileDelete(file.c_str())) << "a read-only file stays";
  ASSERT_TRUE(plat::FileSetAttributes(file.c_str(), plat::kAttrNormal));
  EXPECT_EQ(plat::FileGetAttributes(file.c_str()), plat::kAttrArchive);

  // A directory takes no read-only mark.
  EXPECT_TRUE(plat::FileSetAttributes(Path("dir").c_str(), plat::kAttrReadOnly));
  EXPECT_EQ(plat::FileGetAttributes(Path("dir").c_str()), plat::kAttrDirectory);
}

TEST_F(PlatFiles, CopyRefusesAnExistingTargetWhenAsked) {
  ASSERT_TRUE(Make(Path("src"), "new"));
  ASSERT_TRUE(Make(Path("dst"), "old"));
  EXPECT_FALSE(plat::FileCopy(Path("src").c_str(), Path("dst").c_str(), true));
  EXPECT_EQ(Slurp(Path("dst")), "old");
  EXPECT_TRUE(plat::FileCopy(Path("src").c_str(), Path("dst").c_str(), false));
  EXPECT_EQ(Slurp(Path("dst")), "new");
  EXPECT_EQ(Slurp(Path("src")), "new");

  EXPECT_FALSE(plat::FileCopy(Path("missing").c_str(), Path("other").c_str(), false));
  EXPECT_EQ(plat::FileGetAttributes(Path("other").c_str()), plat::kAttrInvalid);
  EXPECT_FALSE(plat::FileCopy(Path("src").c_str(), Path("src").c_str(), false));
  EXPECT_EQ(Slurp(Path("src")), "new");
  ASSERT_TRUE(plat::DirCreate(Path("dir").c_str()));
  EXPECT_FALSE(plat::FileCopy(Path("dir").c_str(), Path("dircopy").c_str(), false));
  EXPECT_FALSE(plat::FileCopy(Path("src").c_str(), Path("dir").c_str(), false));

  // The copy takes the source's attributes.
  ASSERT_TRUE(plat::FileSetAttributes(Path("src").c_str(), plat::kAttrReadOnly));
  EXPECT_TRUE(plat::FileCopy(Path("src").c_str(), Path("ro").c_str(), true));
  EXPECT_EQ(plat::FileGetAttributes(Path("ro").c_str()), plat::kAttrReadOnly | plat::kAttrArchive);
  EXPECT_EQ(Slurp(Path("ro")), "new");
}

TEST_F(PlatFiles, ACopyCarriesTheSourcesModificationTime) {
  ASSERT_TRUE(Make(Path("src"), "dated"));
  // A whole second long ago, which every file system keeps exactly.
  auto when = std::chrono::time_point_cast<std::chrono::seconds>(fs::file_time_type::clock::now()) -
              std::chrono::hours(24 * 400);
  std::error_code ec;
  fs::last_write_time(OnDisk("src"), when, ec);
  ASSERT_FALSE(ec) << ec.message();
  const fs::file_time_type source = fs::last_write_time(OnDisk("src"));
  for (bool failIfExists : {true, false}) {
    ASSERT_TRUE(plat::FileCopy(Path("src").c_str(), Path("dst").c_str(), failIfExists));
    EXPECT_TRUE(fs::last_write_time(OnDisk("dst")) == source) << failIfExists;
  }
}

// The size lookup answers what the file holds now, by any spelling of its name, and nothing for
// a directory or a missing name.
TEST_F(PlatFiles, TheSizeOfAFileIsItsSizeNow) {
  uint64_t size = 77;
  EXPECT_FALSE(plat::FileSizeOf(Path("missing").c_str(), &size));
  EXPECT_FALSE(plat::FileSizeOf(DataDir().c_str(), &size));
  ASSERT_TRUE(Make(Path("a"), "one"));
  EXPECT_FALSE(plat::FileSizeOf(Path("a").c_str(), nullptr));
  ASSERT_TRUE(plat::FileSizeOf(Path("A").c_str(), &size));
  EXPECT_EQ(size, 3u);
  ASSERT_TRUE(Make(Path("a"), ""));
  ASSERT_TRUE(plat::FileSizeOf(Path("a").c_str(), &size));
  EXPECT_EQ(size, 0u);
}

#if !defined(_WIN32)
// No Windows file system holds these; on Linux each may stand where a file should. Each exists,
// so that nobody takes its name for free, and none opens, without a moment's wait.
TEST_F(PlatFiles, WhateverStandsAtANameExistsButOnlyPlainFilesOpen) {
  porter_test::FifoGuard fifo(OnDisk("fifo").string());
  ASSERT_TRUE(fifo.Made());
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = OnDisk("socket").string();
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  fs::create_symlink("nowhere", OnDisk("dangling"));
  fs::create_symlink("fifo", OnDisk("to-fifo"));
  ASSERT_TRUE(Make(Path("source"), "data"));

  for (const char* name : {"fifo", "socket", "dangling", "to-fifo"}) {
    SCOPED_TRACE(name);
    const std::string path = Path(name);
    EXPECT_EQ(plat::FileGetAttributes(path.c_str()), plat::kAttrArchive);
    EXPECT_EQ(plat::FileGetAttributes((path + "/").c_str()), plat::kAttrInvalid);
    EXPECT_EQ(plat::FileOpen(path.c_str(), plat::FileMode::Read), plat::kNoFile);
    EXPECT_FALSE(plat::FileCopy(path.c_str(), Path("copy").c_str(), false));
    EXPECT_EQ(plat::FileGetAttributes(Path("copy").c_str()), plat::kAttrInvalid);
    EXPECT_FALSE(plat::FileCopy(Path("source").c_str(), path.c_str(), false));
    EXPECT_FALSE(plat::FileReplace(path.c_str(), Path("source").c_str()));
  }
  for (const char* name : {"fifo", "socket"}) {
    EXPECT_EQ(plat::FileOpen(Path(name).c_str(), plat::FileMode::Create), plat::kNoFile) << name;
  }
  EXPECT_EQ(Slurp(Path("source")), "data");
  EXPECT_FALSE(fifo.ReleasedAWaiter()) << "an open waited in the FIFO";
  close(sock);
}
#endif

TEST_F(PlatFiles, MoveFailsOnAnExistingTarget) {
  ASSERT_TRUE(Make(Path("a"), "A"));
  ASSERT_TRUE(Make(Path("b"), "B"));
  EXPECT_FALSE(plat::FileMove(Path("a").c_str(), Path("b").c_str()));
  EXPECT_EQ(Slurp(Path("a")), "A");
  EXPECT_EQ(Slurp(Path("b")), "B");

  EXPECT_TRUE(plat::FileMove(Path("a").c_str(), Path("c").c_str()));
  EXPECT_EQ(plat::FileGetAttributes(Path("a").c_str()), plat::kAttrInvalid);
  EXPECT_EQ(Slurp(Path("c")), "A");
  EXPECT_FALSE(plat::FileMove(Path("a").c_str(), Path("d").c_str()));
  EXPECT_FALSE(plat::FileMove(Path("c").c_str(), Path("nodir\\c").c_str()));
  EXPECT_EQ(Slurp(Path("c")), "A");

  ASSERT_TRUE(plat::DirCreate(Path("dir").c_str()));
  ASSERT_TRUE(Make(Path("dir\\inside"), "I"));
  EXPECT_TRUE(plat::FileMove(Path("dir").c_str(), Path("moved").c_str()));
  EXPECT_EQ(Slurp(Path("moved\\inside")), "I");
}

TEST_F(PlatFiles, ReplaceSwapsInTheNewContent) {
  ASSERT_TRUE(Make(Path("old"), "old"));
  ASSERT_TRUE(Make(Path("new"), "new"));
#if !defined(_WIN32)
  // The old file's access rights survive; Windows keeps them through ReplaceFileA.
  fs::permissions(OnDisk("old"), fs::perms(0640));
#endif
  EXPECT_TRUE(plat::FileReplace(Path("new").c_str(), Path("old").c_str()));
  EXPECT_EQ(Slurp(Path("old")), "new");
  EXPECT_EQ(plat::FileGetAttributes(Path("new").c_str()), plat::kAttrInvalid);
  EXPECT_EQ(plat::FileGetAttributes(Path("old").c_str()), plat::kAttrArchive);
#if !defined(_WIN32)
  EXPECT_EQ(fs::status(OnDisk("old")).permissions() & fs::perms::all, fs::perms(0640));
#endif

  // Without a target the file simply moves there.
  ASSERT_TRUE(Make(Path("fresh"), "fresh"));
  EXPECT_TRUE(plat::FileReplace(Path("fresh").c_str(), Path("target").c_str()));
  EXPECT_EQ(Slurp(Path("target")), "fresh");
  EXPECT_EQ(plat::FileGetAttributes(Path("fresh").c_str()), plat::kAttrInvalid);

  // A read-only target is not replaced, and neither file changes.
  ASSERT_TRUE(Make(Path("next"), "next"));
  ASSERT_TRUE(plat::FileSetAttributes(Path("target").c_str(), plat::kAttrReadOnly));
  EXPECT_FALSE(plat::FileReplace(Path("next").c_str(), Path("target").c_str()));
  EXPECT_EQ(Slurp(Path("target")), "fresh");
  EXPECT_EQ(Slurp(Path("next")), "next");
  EXPECT_FALSE(plat::FileReplace(Path("missing").c_str(), Path("next").c_str()));
  EXPECT_EQ(Slurp(Path("next")), "next");

  // Directories neither replace nor are replaced.
  ASSERT_TRUE(plat::DirCreate(Path("dir").c_str()));
  EXPECT_FALSE(plat::FileReplace(Path("next").c_str(), Path("dir").c_str()));
  EXPECT_EQ(plat::FileGetAttributes(Path("dir").c_str()), plat::kAttrDirectory);
  EXPECT_FALSE(plat::FileReplace(Path("dir").c_str(), Path("other").c_str()));
  EXPECT_EQ(plat::FileGetAttributes(Path("other").c_str()), plat::kAttrInvalid);
  EXPECT_EQ(Slurp(Path("next")), "next");
}

TEST_F(PlatFiles, DeleteAndDirectoryCreation) {
  ASSERT_TRUE(Make(Path("f"), "x"));
  EXPECT_TRUE(plat::FileDelete(Path("f").c_str()));
  EXPECT_FALSE(plat::FileDelete(Path("f").c_str()));

  EXPECT_TRUE(plat::DirCreate(Path("d").c_str()));
  EXPECT_EQ(plat::FileGetAttributes(Path("d").c_str()), plat::kAttrDirectory);
  EXPECT_FALSE(plat::DirCreate(Path("d").c_str())) << "it exists";
  EXPECT_FALSE(plat::FileDelete(Path("d").c_str())) << "not a file";
  EXPECT_FALSE(plat::DirCreate(Path("x\\y").c_str())) << "one level only";
  ASSERT_TRUE(Make(Path("file"), "x"));
  EXPECT_FALSE(plat::DirCreate(Path("file").c_str()));
}

TEST_F(PlatFiles, NamesAreFoundWhateverTheirCase) {
  ASSERT_TRUE(Make(Path("Mixed.TXT"), "first"));
  EXPECT_EQ(plat::FileGetAttributes(Path("mixed.txt").c_str()), plat::kAttrArchive);
  EXPECT_EQ(Slurp(Path("MIXED.txt")), "first");
  // Creating under another spelling truncates the same file, which keeps its name.
  ASSERT_TRUE(Make(Path("mixed.txt"), "second"));
  EXPECT_EQ(List(Path("*")), (std::vector<std::string>{".", "..", "Mixed.TXT"}));
  EXPECT_EQ(Slurp(Path("Mixed.TXT")), "second");

  ASSERT_TRUE(plat::DirCreate(Path("Sub").c_str()));
  EXPECT_FALSE(plat::DirCreate(Path("SUB").c_str()));
  ASSERT_TRUE(Make(Path("sub\\Inner"), "in"));
  EXPECT_EQ(Slurp(Path("SUB\\INNER")), "in");
  EXPECT_FALSE(plat::FileMove(Path("sub\\inner").c_str(), Path("MIXED.txt").c_str()));

  // Moving a file onto another spelling of its own name is no clash. (Windows then shows the
  // new spelling; Wine keeps the old one.)
  EXPECT_TRUE(plat::FileMove(Path("mixed.TXT").c_str(), Path("mixed.txt").c_str()));
  EXPECT_EQ(List(Path("m*")).size(), 1u);
  EXPECT_EQ(Slurp(Path("mixed.txt")), "second");
}

// A name is found in any letter case among many others, ASCII or not; a double-byte character
// whose trail byte is a letter is one character, never folded as that letter.
TEST_F(PlatFiles, ALookupByAnotherSpellingFindsTheOneNameThere) {
  porter_test::CodePage932 cp;
  if (!cp.Active()) GTEST_SKIP() << "code page 932 is not available";
  const std::string wideA = "\x82\x60", wideLowA = "\x82\x81";  // full-width A and a
  const std::string kanaA = "\x83\x41", kanaDi = "\x83\x61";    // trail bytes 'A' and 'a'
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(Make(Path("n" + std::to_string(i) + ".txt"), "n"));
  ASSERT_TRUE(Make(Path("Plain.txt"), "plain"));
  ASSERT_TRUE(Make(Path(wideLowA + "b.txt"), "wide"));
  ASSERT_TRUE(Make(Path(kanaA + ".txt"), "kana"));
  const std::pair<std::string, std::string> cases[] = {
      {"PLAIN.TXT", "plain"},    {"pLAIN.txt", "plain"},
      {wideA + "B.TXT", "wide"}, {wideLowA + "b.txt", "wide"},
      {kanaA + ".TXT", "kana"},  {kanaDi + ".txt", "<none>"},
      {"PLAIN.TX", "<none>"},    {"a" + std::string("b.txt"), "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Slurp(Path(c.first)), c.second) << c.first;
  // A file made under another spelling of a name that is there is that file, never a second.
  ASSERT_TRUE(Make(Path(wideA + "B.TXT"), "again"));
  EXPECT_EQ(List(Path(wideA + "*")), (std::vector<std::string>{wideLowA + "b.txt"}));
  EXPECT_EQ(Slurp(Path(wideLowA + "b.txt")), "again");
}

// In a directory of many entries a name is found by another spelling too, and one that is not
// there is not found in any.
TEST_F(PlatFiles, ALookupAmongManyEntriesFindsAnySpelling) {
  ASSERT_TRUE(plat::DirCreate(Path("many").c_str()));
  const std::string many = Path("many") + plat::kPathSeparator;
  for (int i = 0; i < 1500; ++i) ASSERT_TRUE(Make(many + "f" + std::to_string(i) + ".txt", "f"));
  ASSERT_TRUE(Make(many + "One.txt", "one"));
  ASSERT_TRUE(Make(many + "x-1_Y.d", "xy"));
  const std::pair<const char*, const char*> cases[] = {
      {"One.txt", "one"},   {"ONE.TXT", "one"}, {"oNe.tXt", "one"},
      {"X-1_y.D", "xy"},    {"x-1_Y.d", "xy"},  {"Two.txt", "<none>"},
      {"On.txt", "<none>"}, {"F7.TXT", "f"},    {"f1500.txt", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Slurp(many + c.first), c.second) << c.first;
  EXPECT_EQ(plat::FileGetAttributes((many + "TWO.TXT").c_str()), plat::kAttrInvalid);
  EXPECT_EQ(plat::FileGetAttributes((many + "oNE.txt").c_str()), plat::kAttrArchive);
  // A move finds its source and its target by any spelling: onto a name that is there it
  // fails, onto one that is not it moves the file that was found.
  const struct {
    const char *from, *to;
    bool moved;
  } moves[] = {{"X-1_y.D", "one.TXT", false},
               {"x-1_Y.d", "F9.txt", false},
               {"Three.txt", "Four.txt", false},
               {"X-1_Y.D", "Two.txt", true}};
  for (const auto& m : moves) {
    EXPECT_EQ(plat::FileMove((many + m.from).c_str(), (many + m.to).c_str()), m.moved) << m.to;
  }
  EXPECT_EQ(Slurp(many + "TWO.txt"), "xy");
  EXPECT_EQ(Slurp(many + "one.txt"), "one");
  EXPECT_EQ(plat::FileGetAttributes((many + "x-1_y.d").c_str()), plat::kAttrInvalid);
  // Made under another spelling, the name on disk is the one that was there.
  ASSERT_TRUE(Make(many + "ONE.TXT", "again"));
  EXPECT_EQ(List(many + "o*"), (std::vector<std::string>{"One.txt"}));
}

TEST_F(PlatFiles, EitherSeparatorAndTrailingDotsAreTaken) {
  ASSERT_TRUE(plat::DirCreate((DataDir() + "\\sub").c_str()));
  ASSERT_TRUE(Make(DataDir() + "/sub\\f.txt", "x"));
  EXPECT_TRUE(fs::exists(OnDisk("sub") / "f.txt"));
  // Windows drops dots and spaces at the end of a name.
  ASSERT_TRUE(Make(Path("trail. ."), "t"));
  EXPECT_TRUE(fs::exists(OnDisk("trail")));
  EXPECT_EQ(Slurp(Path("trail")), "t");
}

TEST_F(PlatFiles, CurrentDirectory) {
  uint32_t need = plat::CurrentDirGet(nullptr, 0);
  ASSERT_GT(need, 1u);
  std::vector<char> buf(need);
  EXPECT_EQ(plat::CurrentDirGet(buf.data(), need - 1), need) << "too small: the size needed";
  EXPECT_EQ(plat::CurrentDirGet(buf.data(), need), need - 1);
  std::string before(buf.data());

  ASSERT_TRUE(plat::CurrentDirSet(DataDir().c_str()));
  std::vector<char> now(plat::CurrentDirGet(nullptr, 0));
  plat::CurrentDirGet(now.data(), static_cast<uint32_t>(now.size()));
  EXPECT_TRUE(fs::equivalent(fs::u8path(now.data()), fs::u8path(DataDir())));
  ASSERT_TRUE(Make("relative.txt", "r"));
  EXPECT_TRUE(fs::exists(OnDisk("relative.txt")));
  EXPECT_FALSE(plat::CurrentDirSet(Path("missing").c_str()));
  ASSERT_TRUE(plat::CurrentDirSet(before.c_str()));
}

TEST_F(PlatFiles, DoubleByteNamesGoToDiskAsUtf8) {
  porter_test::CodePage932 cp;
  if (!cp.Active()) GTEST_SKIP() << "code page 932 is not available";
  // 0x83 0x5C is one character whose trail byte is a backslash.
  const std::string so = "\x83\x5C";
  const std::string soUtf8 = "\xE3\x82\xBD";
  ASSERT_TRUE(Make(Path(so + ".txt"), "so"));
  EXPECT_TRUE(fs::exists(OnDisk(soUtf8 + ".txt")));
  ASSERT_TRUE(plat::DirCreate(Path(so).c_str()));
  ASSERT_TRUE(Make(Path(so + "\\f.txt"), "inner"));
  EXPECT_TRUE(fs::exists(OnDisk(soUtf8) / "f.txt"));
  EXPECT_EQ(plat::FileGetAttributes(Path(so).c_str()), plat::kAttrDirectory);
  EXPECT_EQ(Slurp(Path(so + "\\f.txt")), "inner");
  EXPECT_EQ(List(Path("*")), (std::vector<std::string>{".", "..", so, so + ".txt"}));
  EXPECT_TRUE(plat::FileCopy(Path(so + ".txt").c_str(), Path(so + so).c_str(), true));
  EXPECT_TRUE(fs::exists(OnDisk(soUtf8 + soUtf8)));
  EXPECT_TRUE(plat::FileDelete(Path(so + so).c_str()));

  // The current directory comes back in the code page.
  std::vector<char> before(plat::CurrentDirGet(nullptr, 0));
  plat::CurrentDirGet(before.data(), static_cast<uint32_t>(before.size()));
  ASSERT_TRUE(plat::CurrentDirSet(Path(so).c_str()));
  char now[600];
  ASSERT_LT(plat::CurrentDirGet(now, sizeof now), sizeof now);
  EXPECT_EQ(std::string(now), Path(so));
  ASSERT_TRUE(plat::CurrentDirSet(before.data()));
}

}  // namespace

#if !defined(_WIN32)
namespace {
// The descriptors the process holds open.
size_t OpenDescriptors() {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}
}  // namespace

// The file calls take the C++ runtime's memory for names and listings: where it runs out each
// answers its own failure, leaves nothing half made, and holds nothing open (the sanitizer's
// leak check at the program's end sees what they kept of the memory).
TEST_F(PlatFiles, CallsShortOfMemoryAnswerTheirFailureAndHoldNothing) {
  // Names long enough that the runtime allocates for them, and beyond ASCII.
  const std::string dir = Path(std::string(40, 'd') + "\x83\x66");
  ASSERT_TRUE(plat::DirCreate(dir.c_str()));
  const std::string source = dir + plat::kPathSeparator + std::string(30, 's') + ".oap";
  ASSERT_TRUE(Make(source, "content"));
  for (const char* name : {"b.oap", "c.oap", "\x83\x41.oap"}) {
    ASSERT_TRUE(Make(dir + plat::kPathSeparator + name, "x"));
  }
  const std::string target = dir + plat::kPathSeparator + std::string(30, 't') + ".oap";
  const std::string held = dir + plat::kPathSeparator + std::string(30, 'h') + ".tmp";
  struct Call {
    const char* name;
    std::function<bool()> run;    // true when the call did its whole work
    std::function<bool()> clean;  // what a failed call left is as before it
  } calls[] = {
      {"listing",
       [&] {
         plat::FoundFile found;
         plat::FindHandle h = plat::FindFirst((dir + plat::kPathSeparator + "*").c_str(), &found);
         if (!h) return false;
         int n = 1;
         while (plat::FindNext(h, &found)) ++n;
         plat::FindEnd(h);
         return n == 6;
       },
       [] { return true; }},
      {"copy", [&] { return plat::FileCopy(source.c_str(), target.c_str(), true); },
       [&] { return plat::FileGetAttributes(target.c_str()) == plat::kAttrInvalid; }},
      {"held copy",
       [&] {
         plat::HeldFile f = plat::FileCopyHeld(source.c_str(), held.c_str());
         plat::HeldFileEnd(f);
         return f != nullptr;
       },
       [&] { return plat::FileGetAttributes(held.c_str()) == plat::kAttrInvalid; }},
      {"move",
       [&] {
         return plat::FileMove(source.c_str(), target.c_str()) &&
                plat::FileMove(target.c_str(), source.c_str());
       },
       // Back at the source or still at the target, never at neither; put back for the next.
       [&] {
         const bool atSource = plat::FileGetAttributes(source.c_str()) != plat::kAttrInvalid;
         return atSource || plat::FileMove(target.c_str(), source.c_str());
       }},
  };
  for (const Call& c : calls) {
    long failed = 0;
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::string(c.name) + ", allocation " + std::to_string(n));
      const size_t descriptors = OpenDescriptors();
      plat::fault::FailAllocationAt(n);
      const bool whole = c.run();
      const bool reached = plat::fault::AllocationCount() >= n;
      plat::fault::FailAllocationAt(0);
      EXPECT_EQ(OpenDescriptors(), descriptors);
      if (!reached) {
        EXPECT_TRUE(whole);
        break;
      }
      if (!whole) {
        ++failed;
        EXPECT_TRUE(c.clean());
      }
      plat::FileDelete(target.c_str());
    }
    // Each call meets the runtime's memory, and some of its failures show.
    EXPECT_GT(failed, 0) << c.name;
  }
}
#endif
