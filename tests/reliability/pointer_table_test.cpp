// Every pointer and every size argument of the exports, called through the export table of a
// loaded copy of the library: null, too small, zero, negative and huge, with guard bytes around
// each buffer and each count, so that a write outside the capacity given shows.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "api/core_fixture.h"
#include "platform/module.h"
#include "support/library_copy.h"

namespace fs = std::filesystem;

namespace {

using porter_test::kSep;

constexpr size_t kGuard = 16;
constexpr unsigned char kGuardByte = 0xA5;
constexpr unsigned char kFillByte = 0x5A;
// A capacity claimed beyond this is backed by this many bytes only: the texts are far shorter,
// and the bytes after a terminator must stay as they were anyway.
constexpr int64_t kLargestBacking = 65536;
constexpr int64_t kRecordSize = sizeof(ConduitInfo);

constexpr uint32_t kUserId = 1000;
const char kUser[] = "Smith";
const char kUserDirName[] = "SmithJ";

// Memory for one argument: `usable` bytes the callee may write, filled with kFillByte, between
// two runs of guard bytes that it must never touch.
class Guarded {
 public:
  explicit Guarded(size_t usable) : usable_(usable), bytes_(kGuard + usable + kGuard, kGuardByte) {
    std::memset(bytes_.data() + kGuard, kFillByte, usable);
  }
  unsigned char* Data() { return bytes_.data() + kGuard; }
  const unsigned char* Data() const { return bytes_.data() + kGuard; }
  size_t Usable() const { return usable_; }
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (bytes_[i] != kGuardByte || bytes_[kGuard + usable_ + i] != kGuardByte) return false;
    }
    return true;
  }
  // True when the usable bytes from `from` on still hold the fill.
  bool FilledFrom(size_t from) const {
    for (size_t i = from; i < usable_; ++i) {
      if (Data()[i] != kFillByte) return false;
    }
    return true;
  }

 private:
  size_t usable_;
  std::vector<unsigned char> bytes_;
};

// The exports, each typed as the public header declares it.
#define PORTER_EXPORTS(X)           \
  X(TrnGetUserCount)                \
  X(TrnGetUser)                     \
  X(TrnInstallFile)                 \
  X(TrnGetFileCount)                \
  X(TrnGetFileName)                 \
  X(TrnRemoveInstallFile)           \
  X(TrnGetPath)                     \
  X(TrnSetPath)                     \
  X(TrnGetFileInfo)                 \
  X(TrnGetInstallFileFilter)        \
  X(TrnGetFileTypesCount)           \
  X(TrnGetFileTypeExtension)        \
  X(TrnGetInstallFileFilterForUser) \
  X(TrnInstallFileToDest)           \
  X(OrbSlotGetFileCount)            \
  X(OrbSlotGetFileInfo)             \
  X(OrbSlotInstallFile)             \
  X(OrbSlotRemoveInstallFile)       \
  X(OrbSlotMoveInstallFile)         \
  X(OrbMoveInstallFileToSlot)       \
  X(OrbMoveInstallFileToHandheld)   \
  X(TrnGetInstallConduitCount)      \
  X(TrnGetInstallConduitInfo)       \
  X(TrnIsInstallMaskSet)            \
  X(TrnResetInstallMask)            \
  X(TrnGetInstallCreatorInfo)       \
  X(TrnSetInstallRegistry)          \
  X(TrnGetRegistryPath)             \
  X(TrnGetUserDirectory)            \
  X(TrnIsUserProfile)               \
  X(OrbGetUserNameFromID)           \
  X(OrbGetUserIDFromName)           \
  X(OrbGetLibVersion)

struct Exports {
#define PORTER_DECLARE(name) decltype(&::name) name = nullptr;
  PORTER_EXPORTS(PORTER_DECLARE)
#undef PORTER_DECLARE

  // The names missing from the library's export table, or "" when every one is there.
  std::string Bind(plat::Module lib) {
    std::string missing;
#define PORTER_BIND(name)                                                  \
  name = reinterpret_cast<decltype(name)>(plat::ModuleSymbol(lib, #name)); \
  if (!name) missing += " " #name;
    PORTER_EXPORTS(PORTER_BIND)
#undef PORTER_BIND
    return missing;
  }
};

// How an export hands its text back (the size rules), and through what kind of count.
enum class Rule {
  A,        // signed 16-bit count
  APacked,  // a 16-bit count in the low half of a 32-bit one, written back sign-extended
  B,        // signed 32-bit; a buffer too small gets a terminator in its first byte
  C,        // signed 32-bit; the count receives the length either way
  D,        // signed 32-bit; the count is left as it was when the text fits
  E,        // unsigned 32-bit; an 840-byte record
};

enum class Count { Unchanged, Length, LengthPlus1, Record };
enum class Written { Nothing, Text, Terminator };

struct Outcome {
  int32_t answer;
  Count count;
  Written buffer;
};

// One export that writes into a caller's buffer, with the text a large enough buffer receives.
struct OutputExport {
  const char* name;
  Rule rule;
  std::string text;  // for a record: its directory field
  // Rule C: TrnGetUserDirectory answers the length, TrnGetFileTypeExtension 0.
  bool answersLength = false;
  // The export itself defines a null buffer as no output, whatever the capacity.
  bool nullBufferIsNoOutput = false;
  std::optional<uint32_t> fileSize;  // the file size it reports, for the two that do
  std::function<int32_t(void* buffer, void* size, uint32_t* fileSize)> call;
};

// A capacity, absolute or relative to the text's length.
struct SizeCase {
  const char* what;
  int64_t value;
  bool afterLength;  // the capacity is the length plus `value`
  bool fits;
};

const SizeCase kSizes16[] = {
    {"zero", 0, false, false},
    {"one short", 0, true, false},
    {"exact", 1, true, true},
    {"negative", -1, false, false},
    {"most negative", INT16_MIN, false, false},
    {"largest", INT16_MAX, false, true},
};

// Only the low half counts: the high half is ignored, whatever it holds.
const SizeCase kSizesPacked[] = {
    {"zero", 0, false, false},
    {"one short", 0, true, false},
    {"exact", 1, true, true},
    {"exact with the high half set", 0x10001, true, true},
    {"low half -1", 0xFFFF, false, false},
    {"low half most negative", 0x8000, false, false},
    {"2^31 (low half zero)", 0x80000000LL, false, false},
    {"largest 32-bit (low half -1)", INT32_MAX, false, false},
    {"low half largest, high half set", 0xFFFF7FFFLL, false, true},
};

const SizeCase kSizes32[] = {
    {"zero", 0, false, false},           {"one", 1, false, false},
    {"one short", 0, true, false},       {"exact", 1, true, true},
    {"negative", -1, false, false},      {"2^31 (most negative)", 0x80000000LL, false, false},
    {"largest", INT32_MAX, false, true},
};

const SizeCase kSizesRecord[] = {
    {"zero", 0, false, false},
    {"one short", kRecordSize - 1, false, false},
    {"exact", kRecordSize, false, true},
    {"one more", kRecordSize + 1, false, true},
    {"largest signed", INT32_MAX, false, true},
    {"2^31", 0x80000000LL, false, true},
    {"largest", 0xFFFFFFFFLL, false, true},
};

int64_t Length(const OutputExport& e) {
  return e.rule == Rule::E ? kRecordSize - 1 : static_cast<int64_t>(e.text.size());
}

// What the rule answers for a text that fits or does not fit.
Outcome RuleOutcome(const OutputExport& e, bool fits, int64_t capacity) {
  const int32_t length = static_cast<int32_t>(Length(e));
  if (fits) {
    switch (e.rule) {
      case Rule::A:
      case Rule::APacked:
        return {length, Count::Length, Written::Text};
      case Rule::B:
        return {0, Count::Length, Written::Text};
      case Rule::C:
        return {e.answersLength ? length : 0, Count::Length, Written::Text};
      case Rule::D:
        return {length + 1, Count::Unchanged, Written::Text};
      case Rule::E:
        return {static_cast<int32_t>(kRecordSize), Count::Record, Written::Text};
    }
  }
  switch (e.rule) {
    case Rule::B:
      return {kStatusBufferTooSmall, Count::LengthPlus1,
              capacity >= 1 ? Written::Terminator : Written::Nothing};
    case Rule::C:
      return {kStatusBufferTooSmall, Count::Length, Written::Nothing};
    case Rule::E:
      return {kStatusBufferTooSmall, Count::Record, Written::Nothing};
    default:
      return {kStatusBufferTooSmall, Count::LengthPlus1, Written::Nothing};
  }
}

// The count as the caller stores it, and as the callee reads it: a 16-bit count, the low half
// of a 32-bit one, a signed or an unsigned 32-bit one.
size_t CountWidth(Rule rule) { return rule == Rule::A ? 2 : 4; }

int64_t Stored(Rule rule, int64_t value) {
  switch (rule) {
    case Rule::A:
      return static_cast<int16_t>(static_cast<uint16_t>(value));
    case Rule::E:
      return static_cast<uint32_t>(value);
    default:
      return static_cast<int32_t>(static_cast<uint32_t>(value));
  }
}

int64_t SeenCapacity(Rule rule, int64_t stored) {
  return rule == Rule::APacked ? static_cast<int16_t>(static_cast<uint16_t>(stored & 0xFFFF))
                               : stored;
}

void StoreCount(Guarded& count, Rule rule, int64_t value) {
  if (rule == Rule::A) {
    int16_t v = static_cast<int16_t>(value);
    std::memcpy(count.Data(), &v, sizeof v);
  } else {
    uint32_t v = static_cast<uint32_t>(value);
    std::memcpy(count.Data(), &v, sizeof v);
  }
}

int64_t LoadCount(const Guarded& count, Rule rule) {
  if (rule == Rule::A) {
    int16_t v;
    std::memcpy(&v, count.Data(), sizeof v);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, count.Data(), sizeof v);
  return Stored(rule, v);
}

// Every byte of a record that the callee did not have to write is as it was: the bytes after
// each field's terminator and any byte beyond the record.
void ExpectRecordWrittenOnlyWhereItMust(const Guarded& buffer, const std::string& directory) {
  const unsigned char* record = buffer.Data();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + offsetof(ConduitInfo, directory))),
            directory);
  struct Field {
    size_t offset, size;
  } fields[] = {{offsetof(ConduitInfo, directory), sizeof(ConduitInfo::directory)},
                {offsetof(ConduitInfo, filter), sizeof(ConduitInfo::filter)},
                {offsetof(ConduitInfo, module), sizeof(ConduitInfo::module)},
                {offsetof(ConduitInfo, name), sizeof(ConduitInfo::name)}};
  for (const Field& f : fields) {
    const void* end = std::memchr(record + f.offset, 0, f.size);
    ASSERT_NE(end, nullptr) << "field at " << f.offset << " has no terminator";
    for (auto* p = static_cast<const unsigned char*>(end) + 1; p < record + f.offset + f.size;
         ++p) {
      ASSERT_EQ(*p, kFillByte) << "field at " << f.offset << " written after its terminator";
    }
  }
  EXPECT_TRUE(buffer.FilledFrom(static_cast<size_t>(kRecordSize))) << "written beyond the record";
}

// One call of an output export with the capacity given, and each pointer null or guarded.
struct Call {
  int64_t capacity;
  bool nullBuffer = false;
  bool nullSize = false;
  bool nullFileSize = false;
};

void RunOutputCall(const OutputExport& e, const Call& c, const Outcome& expected) {
  const int64_t stored = Stored(e.rule, c.capacity);
  const int64_t seen = SeenCapacity(e.rule, stored);
  Guarded buffer(static_cast<size_t>(seen <= 0 ? 0 : std::min(seen, kLargestBacking)));
  Guarded count(CountWidth(e.rule));
  Guarded fileSize(sizeof(uint32_t));
  StoreCount(count, e.rule, stored);

  const int32_t answer =
      e.call(c.nullBuffer ? nullptr : buffer.Data(), c.nullSize ? nullptr : count.Data(),
             c.nullFileSize ? nullptr : reinterpret_cast<uint32_t*>(fileSize.Data()));

  EXPECT_EQ(answer, expected.answer);
  EXPECT_TRUE(buffer.GuardsIntact()) << "written outside the buffer";
  EXPECT_TRUE(count.GuardsIntact()) << "written outside the count";
  EXPECT_TRUE(fileSize.GuardsIntact()) << "written outside the file size";

  const int64_t length = Length(e);
  int64_t wantCount = stored;
  if (expected.count == Count::Length) wantCount = length;
  if (expected.count == Count::LengthPlus1) wantCount = length + 1;
  if (expected.count == Count::Record) wantCount = kRecordSize;
  EXPECT_EQ(LoadCount(count, e.rule), wantCount) << "count";

  switch (expected.buffer) {
    case Written::Nothing:
      EXPECT_TRUE(buffer.FilledFrom(0)) << "a buffer that was too small was written";
      break;
    case Written::Terminator:
      ASSERT_GE(buffer.Usable(), 1u);
      EXPECT_EQ(buffer.Data()[0], 0);
      EXPECT_TRUE(buffer.FilledFrom(1)) << "more than the terminator was written";
      break;
    case Written::Text:
      if (e.rule == Rule::E) {
        ExpectRecordWrittenOnlyWhereItMust(buffer, e.text);
      } else {
        ASSERT_GE(buffer.Usable(), e.text.size() + 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.Data())), e.text);
        EXPECT_TRUE(buffer.FilledFrom(e.text.size() + 1)) << "written after the terminator";
      }
      break;
  }

  uint32_t reported;
  std::memcpy(&reported, fileSize.Data(), sizeof reported);
  const bool sizeWritten = !std::all_of(fileSize.Data(), fileSize.Data() + 4,
                                        [](unsigned char b) { return b == kFillByte; });
  if (e.fileSize && expected.buffer == Written::Text && !c.nullFileSize) {
    EXPECT_EQ(reported, *e.fileSize) << "file size";
  } else {
    EXPECT_FALSE(sizeWritten) << "file size written on a call that handed nothing back";
  }
}

// A user, Smith (ID 1000, directory SmithJ), with Game.oap waiting for the handheld and Song.mp3
// for the card in slot 1, and the library loaded from a copy of its file.
class PointerTableTest : public porter_test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_EQ(SuiteRegWriteString("Core", "Path", DataDir().c_str()), kRegOk);
    WriteUserRecords(DataDir(), {{kUser, kUserId, kUserDirName}});
    fs::create_directories(fs::u8path(UserDir()));
    ASSERT_TRUE(porter_test::WriteFileBytes(UserDir() + kSep + "sync.ini",
                                            "[ExpansionSlots]\r\nNumberOfSlots=1\r\n"
                                            "[Slot1]\r\nInstallDirName=CardA\r\n"));
    lib_ = porter_test::LoadLibraryCopy(DataDir() + kSep + "lib", nullptr);
    ASSERT_NE(lib_, nullptr);
    ASSERT_EQ(api_.Bind(lib_), "") << "missing from the export table";
    ASSERT_EQ(api_.TrnInstallFile(kUser, Source("Game.oap", "game").c_str()), 0);
    ASSERT_EQ(api_.OrbSlotInstallFile(kUserId, 1, Source("Song.mp3", "song!").c_str()), 0);
  }

  void TearDown() override {
    if (lib_) plat::ModuleFree(lib_);
    CoreTest::TearDown();
  }

  std::string UserDir() const { return DataDir() + kSep + kUserDirName; }
  std::string Source(const std::string& name, const std::string& bytes) const {
    const std::string dir = DataDir() + kSep + "work";
    fs::create_directories(fs::u8path(dir));
    EXPECT_TRUE(porter_test::WriteFileBytes(dir + kSep + name, bytes));
    return dir + kSep + name;
  }
  static bool Exists(const std::string& path) { return fs::exists(fs::u8path(path)); }

  // The install filter as the library's own strings make it, with the three built-in conduits.
  static std::string BuiltInFilter() {
    std::string filter;
    for (unsigned id : {61235u, 61236u, 61237u}) {
      char text[600];
      int n = plat::ModuleLoadString(plat::OwnModule(), id, text, sizeof text);
      filter.append(text, static_cast<size_t>(n > 0 ? n : 0));
      filter += "|";
    }
    return filter + "|";
  }

  std::vector<OutputExport> OutputExports() {
    Exports& a = api_;
    auto s16 = [](void* p) { return static_cast<int16_t*>(p); };
    auto s32 = [](void* p) { return static_cast<int32_t*>(p); };
    auto u32 = [](void* p) { return static_cast<uint32_t*>(p); };
    auto text = [](void* p) { return static_cast<char*>(p); };
    auto record = [](void* p) { return static_cast<ConduitInfo*>(p); };
    const std::string filter = BuiltInFilter();
    return {
        {"TrnGetUser", Rule::A, kUser, false, false, std::nullopt,
         [=](void* b, void* n, uint32_t*) { return a.TrnGetUser(0, text(b), s16(n)); }},
        {"OrbGetUserNameFromID", Rule::A, kUser, false, false, std::nullopt,
         [=](void* b, void* n, uint32_t*) {
           return a.OrbGetUserNameFromID(kUserId, text(b), s16(n));
         }},
        {"TrnGetFileName", Rule::A, "Game.oap", false, false, std::nullopt,
         [=](void* b, void* n, uint32_t*) {
           return a.TrnGetFileName(kUser, 0, "Game.oap", text(b), s16(n));
         }},
        {"TrnGetFileInfo", Rule::A, "Game.oap", false, false, 4u,
         [=](void* b, void* n, uint32_t* f) {
           return a.TrnGetFileInfo(kUser, 0, "Game.oap", text(b), s16(n), f);
         }},
        {"TrnGetPath", Rule::A, DataDir(), false, false, std::nullopt,
         [=](void* b, void* n, uint32_t*) { return a.TrnGetPath(kPathData, text(b), s16(n)); }},
        {"OrbSlotGetFileInfo", Rule::APacked, "Song.mp3", false, true, 5u,
         [=](void* b, void* n, uint32_t* f) {
           return a.OrbSlotGetFileInfo(kUserId, 1, 0, text(b), s32(n), f);
         }},
        {"TrnGetInstallFileFilter", Rule::B, filter, false, false, std::nullopt,
         [=](void* b, void* n, uint32_t*) { return a.TrnGetInstallFileFilter(text(b), s32(n)); }},
        {"TrnGetInstallFileFilterForUser", Rule::B, filter, false, false, std::nullopt,
         [=](void* b, void* n, uint32_t*) {
           return a.TrnGetInstallFileFilterForUser(kUser, text(b), s32(n));
         }},
        // A null user is no filter user: every conduit is offered.
        {"TrnGetInstallFileFilterForUser without a user", Rule::B, filter, false, false,
         std::nullopt,
         [=](void* b, void* n, uint32_t*) {
           return a.TrnGetInstallFileFilterForUser(nullptr, text(b), s32(n));
         }},
        {"TrnGetFileTypeExtension", Rule::C, "*.oap", false, false, std::nullopt,
         [=](void* b, void* n, uint32_t*) {
           return a.TrnGetFileTypeExtension(0, text(b), s32(n));
         }},
        {"TrnGetUserDirectory", Rule::C, UserDir(), true, true, std::nullopt,
         [=](void* b, void* n, uint32_t*) {
           return a.TrnGetUserDirectory(kUser, text(b), s32(n));
         }},
        {"TrnGetRegistryPath", Rule::D,
         "Software\\Norvale\\Tern Desktop\\Tandem Manager\\InstallConduit1", false, false,
         std::nullopt,
         [=](void* b, void* n, uint32_t*) { return a.TrnGetRegistryPath(0, text(b), s32(n)); }},
        {"TrnGetInstallConduitInfo", Rule::E, "Install", false, false, std::nullopt,
         [=](void* b, void* n, uint32_t*) {
           return a.TrnGetInstallConduitInfo(0, record(b), u32(n));
         }},
        {"TrnGetInstallCreatorInfo", Rule::E, "SlotPut", false, false, std::nullopt,
         [=](void* b, void* n, uint32_t*) {
           return a.TrnGetInstallCreatorInfo(2, record(b), u32(n));
         }},
    };
  }

  plat::Module lib_ = nullptr;
  Exports api_;
};

TEST_F(PointerTableTest, EveryBufferAndCountUnderItsSizeRule) {
  for (const OutputExport& e : OutputExports()) {
    SCOPED_TRACE(e.name);
    const SizeCase* first = kSizes32;
    size_t n = std::size(kSizes32);
    if (e.rule == Rule::A) first = kSizes16, n = std::size(kSizes16);
    if (e.rule == Rule::APacked) first = kSizesPacked, n = std::size(kSizesPacked);
    if (e.rule == Rule::E) first = kSizesRecord, n = std::size(kSizesRecord);
    const int64_t length = Length(e);
    for (const SizeCase* s = first; s < first + n; ++s) {
      SCOPED_TRACE(s->what);
      const int64_t capacity = s->afterLength ? length + s->value : s->value;
      // Rule B's terminator depends on the capacity as the export reads it.
      const int64_t seen = SeenCapacity(e.rule, Stored(e.rule, capacity));
      RunOutputCall(e, {capacity}, RuleOutcome(e, s->fits, seen));
    }

    // The pointers: a null count, a null buffer where the text would fit and where it would
    // not, and a null file size; each leaves every other argument as it was.
    const Outcome noOutput{kStatusNoOutput, Count::Unchanged, Written::Nothing};
    {
      SCOPED_TRACE("null size");
      Call c{length + 1};
      c.nullSize = true;
      RunOutputCall(e, c, noOutput);
    }
    {
      SCOPED_TRACE("null buffer, the text would fit");
      Call c{length + 1};
      c.nullBuffer = true;
      RunOutputCall(e, c, noOutput);
    }
    {
      SCOPED_TRACE("null buffer, the text would not fit");
      Call c{length};
      c.nullBuffer = true;
      RunOutputCall(e, c, e.nullBufferIsNoOutput ? noOutput : RuleOutcome(e, false, 0));
    }
    if (e.fileSize) {
      SCOPED_TRACE("null file size");
      Call c{length + 1};
      c.nullFileSize = true;
      RunOutputCall(e, c, noOutput);
    }
  }
}

// The plain out values: each pointer null in turn, and both given.
TEST_F(PointerTableTest, EveryOutValueIsWrittenWholeOrNotAtAll) {
  Exports& a = api_;
  auto u32 = [](int32_t* p) { return reinterpret_cast<uint32_t*>(p); };
  struct Case {
    const char* what;
    std::function<int32_t(int32_t*, int32_t*)> call;
    bool firstNull, secondNull;
    int32_t answer;
    std::optional<int32_t> first, second;  // the values written; none: left as it was
  } cases[] = {
      {"OrbGetLibVersion", [&](int32_t* x, int32_t* y) { return a.OrbGetLibVersion(x, y); }, false,
       false, 0, 4, 0},
      {"OrbGetLibVersion, null major",
       [&](int32_t* x, int32_t* y) { return a.OrbGetLibVersion(x, y); }, true, false,
       kStatusNoOutput, std::nullopt, std::nullopt},
      {"OrbGetLibVersion, null minor",
       [&](int32_t* x, int32_t* y) { return a.OrbGetLibVersion(x, y); }, false, true,
       kStatusNoOutput, std::nullopt, std::nullopt},
      {"OrbGetUserIDFromName",
       [&](int32_t* x, int32_t*) { return a.OrbGetUserIDFromName(kUser, u32(x)); }, false, false, 0,
       static_cast<int32_t>(kUserId), std::nullopt},
      {"OrbGetUserIDFromName, null ID",
       [&](int32_t* x, int32_t*) { return a.OrbGetUserIDFromName(kUser, u32(x)); }, true, false,
       kStatusNoOutput, std::nullopt, std::nullopt},
      {"OrbGetUserIDFromName, null name",
       [&](int32_t* x, int32_t*) { return a.OrbGetUserIDFromName(nullptr, u32(x)); }, false, false,
       kStatusNoUserName, std::nullopt, std::nullopt},
      {"OrbGetUserIDFromName, null name and ID",
       [&](int32_t* x, int32_t*) { return a.OrbGetUserIDFromName(nullptr, u32(x)); }, true, false,
       kStatusNoUserName, std::nullopt, std::nullopt},
      {"OrbSlotGetFileCount",
       [&](int32_t* x, int32_t*) { return a.OrbSlotGetFileCount(kUserId, 1, u32(x)); }, false,
       false, 0, 1, std::nullopt},
      {"OrbSlotGetFileCount, null count",
       [&](int32_t* x, int32_t*) { return a.OrbSlotGetFileCount(kUserId, 1, u32(x)); }, true, false,
       kStatusNoOutput, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Guarded first(sizeof(int32_t)), second(sizeof(int32_t));
    auto* x = reinterpret_cast<int32_t*>(first.Data());
    auto* y = reinterpret_cast<int32_t*>(second.Data());
    EXPECT_EQ(c.call(c.firstNull ? nullptr : x, c.secondNull ? nullptr : y), c.answer);
    EXPECT_TRUE(first.GuardsIntact() && second.GuardsIntact()) << "written outside a value";
    const std::optional<int32_t>* want[] = {&c.first, &c.second};
    Guarded* got[] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
      if (*want[i]) {
        int32_t v;
        std::memcpy(&v, got[i]->Data(), sizeof v);
        EXPECT_EQ(v, **want[i]) << "value " << i;
      } else {
        EXPECT_TRUE(got[i]->FilledFrom(0)) << "value " << i << " written";
      }
    }
  }
}

// The text arguments: a null user, source, path or pattern answers its status, and the nulls
// that mean something keep their meaning (no destination, no pattern). Nothing a refused call
// was given is touched: the queue and the mask are as they were.
TEST_F(PointerTableTest, EveryTextArgumentNullOrMeaningNone) {
  Exports& a = api_;
  const std::string other = Source("Other.oap", "other");
  const std::string game = Source("Game2.oap", "game2");
  // The outputs of the calls that take them, guarded afresh for each call.
  constexpr int16_t kCapacity = 64;
  char* buffer = nullptr;
  int16_t* size = nullptr;
  uint32_t* fileSize = nullptr;
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t answer;
  } cases[] = {
      {"TrnGetUserCount", [&] { return a.TrnGetUserCount(); }, 1},
      {"TrnGetFileTypesCount", [&] { return a.TrnGetFileTypesCount(); }, 5},
      {"TrnGetInstallConduitCount", [&] { return a.TrnGetInstallConduitCount(); }, 3},
      {"TrnInstallFile, null user", [&] { return a.TrnInstallFile(nullptr, game.c_str()); },
       kStatusNoUserName},
      {"TrnInstallFile, null source", [&] { return a.TrnInstallFile(kUser, nullptr); },
       kStatusNoFilePath},
      {"TrnInstallFile, both null", [&] { return a.TrnInstallFile(nullptr, nullptr); },
       kStatusNoUserName},
      {"TrnInstallFileToDest, null user",
       [&] { return a.TrnInstallFileToDest(nullptr, game.c_str(), "1"); }, kStatusNoUserName},
      {"TrnInstallFileToDest, null source",
       [&] { return a.TrnInstallFileToDest(kUser, nullptr, "1"); }, kStatusNoFilePath},
      {"TrnInstallFileToDest, no destination",
       [&] { return a.TrnInstallFileToDest(kUser, other.c_str(), nullptr); }, 0},
      {"TrnRemoveInstallFile, null user",
       [&] { return a.TrnRemoveInstallFile(nullptr, "Game.oap"); }, kStatusNoUserName},
      {"TrnRemoveInstallFile, null path", [&] { return a.TrnRemoveInstallFile(kUser, nullptr); },
       kStatusNoFilePath},
      {"TrnGetFileCount, null user", [&] { return a.TrnGetFileCount(nullptr, "*.oap"); },
       kStatusNoUserName},
      {"TrnGetFileCount", [&] { return a.TrnGetFileCount(kUser, "Game.oap"); }, 1},
      {"TrnGetFileCount, no pattern", [&] { return a.TrnGetFileCount(kUser, nullptr); }, 0},
      {"TrnGetFileName, null user",
       [&] { return a.TrnGetFileName(nullptr, 0, "*.oap", buffer, size); }, kStatusNoUserName},
      {"TrnGetFileName, no pattern",
       [&] { return a.TrnGetFileName(kUser, 0, nullptr, buffer, size); }, kStatusNoSuchFile},
      {"TrnGetFileInfo, null user",
       [&] { return a.TrnGetFileInfo(nullptr, 0, "*.oap", buffer, size, fileSize); },
       kStatusNoUserName},
      {"TrnGetFileInfo, no pattern",
       [&] { return a.TrnGetFileInfo(kUser, 0, nullptr, buffer, size, fileSize); },
       kStatusNoSuchFile},
      {"TrnGetUserDirectory, null user",
       [&] { return a.TrnGetUserDirectory(nullptr, buffer, reinterpret_cast<int32_t*>(size)); },
       kStatusNoUserName},
      {"TrnSetPath, null path", [&] { return a.TrnSetPath(kPathData, nullptr); }, kStatusNoPath},
      {"TrnSetPath, null path and a bad kind", [&] { return a.TrnSetPath(7, nullptr); },
       kStatusNoPath},
      {"OrbSlotInstallFile, null source", [&] { return a.OrbSlotInstallFile(kUserId, 1, nullptr); },
       kStatusNoFilePath},
      {"OrbSlotRemoveInstallFile, null path",
       [&] { return a.OrbSlotRemoveInstallFile(kUserId, 1, nullptr); }, kStatusNoFilePath},
      {"OrbSlotMoveInstallFile, null path",
       [&] { return a.OrbSlotMoveInstallFile(kUserId, 1, nullptr, 1); }, kStatusNoFilePath},
      {"OrbMoveInstallFileToSlot, null path",
       [&] { return a.OrbMoveInstallFileToSlot(kUserId, nullptr, 1); }, kStatusNoFilePath},
      {"OrbMoveInstallFileToHandheld, null path",
       [&] { return a.OrbMoveInstallFileToHandheld(kUserId, 1, nullptr); }, kStatusNoFilePath},
      {"TrnIsInstallMaskSet, null user", [&] { return a.TrnIsInstallMaskSet(nullptr, 5); },
       kStatusNoUserName},
      {"TrnResetInstallMask, null user", [&] { return a.TrnResetInstallMask(nullptr, 5); },
       kStatusNoUserName},
      {"TrnIsUserProfile, null user", [&] { return a.TrnIsUserProfile(nullptr); },
       kStatusNoUserName},
      {"TrnSetInstallRegistry", [&] { return a.TrnSetInstallRegistry(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Guarded bufferBytes(kCapacity), countBytes(sizeof(int32_t)), fileSizeBytes(sizeof(uint32_t));
    StoreCount(countBytes, Rule::A, kCapacity);
    buffer = reinterpret_cast<char*>(bufferBytes.Data());
    size = reinterpret_cast<int16_t*>(countBytes.Data());
    fileSize = reinterpret_cast<uint32_t*>(fileSizeBytes.Data());
    EXPECT_EQ(c.call(), c.answer);
    EXPECT_TRUE(bufferBytes.GuardsIntact() && countBytes.GuardsIntact() &&
                fileSizeBytes.GuardsIntact())
        << "written outside an argument";
    EXPECT_EQ(LoadCount(countBytes, Rule::A), kCapacity);
    EXPECT_TRUE(countBytes.FilledFrom(2)) << "count written";
    EXPECT_TRUE(bufferBytes.FilledFrom(0) && fileSizeBytes.FilledFrom(0)) << "output written";
  }

  // What a null destination queued went where a plain install puts it; the refused calls left
  // the queue, the path and the mask as they were.
  const std::string install = UserDir() + kSep + "Install" + kSep;
  EXPECT_EQ(porter_test::ReadFileBytes(install + "Other.oap"), "other");
  EXPECT_EQ(porter_test::ReadFileBytes(install + "Game.oap"), "game");
  EXPECT_FALSE(Exists(install + "Game2.oap"));
  EXPECT_EQ(
      porter_test::ReadFileBytes(UserDir() + kSep + "SlotPut" + kSep + "CardA" + kSep + "Song.mp3"),
      "song!");
  EXPECT_EQ(a.TrnIsInstallMaskSet(kUser, 0xFFFFFFFFu), 5);
  char path[300];
  int16_t capacity = sizeof path;
  EXPECT_EQ(a.TrnGetPath(kPathData, path, &capacity), static_cast<int32_t>(DataDir().size()));
}

// Indexes, slot numbers, IDs and kinds at the ends of their ranges, beside guarded buffers and
// counts: each answers its status, with no wrap into a valid entry and nothing handed back.
TEST_F(PointerTableTest, IndexesAndNumbersAtTheirEnds) {
  Exports& a = api_;
  auto text = [](void* p) { return static_cast<char*>(p); };
  auto s16 = [](void* p) { return static_cast<int16_t*>(p); };
  auto s32 = [](void* p) { return static_cast<int32_t*>(p); };
  auto u32 = [](void* p) { return static_cast<uint32_t*>(p); };
  auto record = [](void* p) { return static_cast<ConduitInfo*>(p); };
  constexpr int64_t kCapacity = 900;
  struct Case {
    const char* what;
    Rule rule;  // how the count is stored
    std::function<int32_t(void* buffer, void* count, uint32_t* fileSize)> call;
    int32_t answer;
    std::optional<int64_t> count;  // what the count receives; none: left as it was
  } cases[] = {
      {"TrnGetUser, index at the end", Rule::A,
       [=](void* b, void* n, uint32_t*) { return a.TrnGetUser(1, text(b), s16(n)); },
       kStatusIndexAtEnd, std::nullopt},
      {"TrnGetUser, largest index", Rule::A,
       [=](void* b, void* n, uint32_t*) { return a.TrnGetUser(0xFFFFFFFFu, text(b), s16(n)); },
       kStatusIndexPastEnd, std::nullopt},
      {"OrbGetUserNameFromID, largest ID", Rule::A,
       [=](void* b, void* n, uint32_t*) {
         return a.OrbGetUserNameFromID(0xFFFFFFFFu, text(b), s16(n));
       },
       kStatusNoSuchUserId, std::nullopt},
      {"TrnGetFileName, largest index", Rule::A,
       [=](void* b, void* n, uint32_t*) {
         return a.TrnGetFileName(kUser, 0xFFFFFFFFu, "*.*", text(b), s16(n));
       },
       kStatusNoSuchFile, std::nullopt},
      {"TrnGetFileInfo, index 2^31", Rule::A,
       [=](void* b, void* n, uint32_t* f) {
         return a.TrnGetFileInfo(kUser, 0x80000000u, "*.*", text(b), s16(n), f);
       },
       kStatusNoSuchFile, std::nullopt},
      {"TrnGetPath, kind 1 in the low half", Rule::A,
       [=](void* b, void* n, uint32_t*) { return a.TrnGetPath(0xFFFF0001u, text(b), s16(n)); },
       static_cast<int32_t>(DataDir().size()), static_cast<int64_t>(DataDir().size())},
      {"TrnGetPath, kind 0x8000", Rule::A,
       [=](void* b, void* n, uint32_t*) { return a.TrnGetPath(0x8000u, text(b), s16(n)); },
       kStatusBadPathKind, std::nullopt},
      {"OrbSlotGetFileInfo, largest index", Rule::APacked,
       [=](void* b, void* n, uint32_t* f) {
         return a.OrbSlotGetFileInfo(kUserId, 1, 0xFFFFFFFFu, text(b), s32(n), f);
       },
       kStatusNoSuchFile, kCapacity},
      {"OrbSlotGetFileInfo, slot -1", Rule::APacked,
       [=](void* b, void* n, uint32_t* f) {
         return a.OrbSlotGetFileInfo(kUserId, -1, 0, text(b), s32(n), f);
       },
       kStatusNoPath, std::nullopt},
      {"OrbSlotGetFileInfo, most negative slot", Rule::APacked,
       [=](void* b, void* n, uint32_t* f) {
         return a.OrbSlotGetFileInfo(kUserId, INT32_MIN, 0, text(b), s32(n), f);
       },
       kStatusNoPath, std::nullopt},
      {"OrbSlotGetFileCount, slot -1", Rule::E,
       [=](void*, void* n, uint32_t*) { return a.OrbSlotGetFileCount(kUserId, -1, u32(n)); },
       kStatusNoPath, 0},
      {"OrbSlotGetFileCount, largest ID", Rule::E,
       [=](void*, void* n, uint32_t*) { return a.OrbSlotGetFileCount(0xFFFFFFFFu, 1, u32(n)); },
       kStatusNoSuchUserId, 0},
      {"TrnGetFileTypeExtension, index -1", Rule::C,
       [=](void* b, void* n, uint32_t*) { return a.TrnGetFileTypeExtension(-1, text(b), s32(n)); },
       kStatusNoSuchEntry, std::nullopt},
      {"TrnGetFileTypeExtension, largest index", Rule::C,
       [=](void* b, void* n, uint32_t*) {
         return a.TrnGetFileTypeExtension(INT32_MAX, text(b), s32(n));
       },
       kStatusNoSuchEntry, std::nullopt},
      {"TrnGetInstallConduitInfo, index -1", Rule::E,
       [=](void* b, void* n, uint32_t*) {
         return a.TrnGetInstallConduitInfo(-1, record(b), u32(n));
       },
       kStatusNoSuchEntry, std::nullopt},
      {"TrnGetInstallConduitInfo, index at the end", Rule::E,
       [=](void* b, void* n, uint32_t*) {
         return a.TrnGetInstallConduitInfo(3, record(b), u32(n));
       },
       kStatusNoSuchEntry, std::nullopt},
      {"TrnGetInstallCreatorInfo, largest creator ID", Rule::E,
       [=](void* b, void* n, uint32_t*) {
         return a.TrnGetInstallCreatorInfo(0xFFFFFFFFu, record(b), u32(n));
       },
       kStatusNoSuchCreator, std::nullopt},
      {"TrnGetRegistryPath, index -1", Rule::D,
       [=](void* b, void* n, uint32_t*) { return a.TrnGetRegistryPath(-1, text(b), s32(n)); },
       kStatusNoSuchEntry, std::nullopt},
      {"TrnGetRegistryPath, most negative index", Rule::D,
       [=](void* b, void* n, uint32_t*) {
         return a.TrnGetRegistryPath(INT32_MIN, text(b), s32(n));
       },
       kStatusNoSuchEntry, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Guarded buffer(static_cast<size_t>(kCapacity));
    Guarded count(CountWidth(c.rule));
    Guarded fileSize(sizeof(uint32_t));
    StoreCount(count, c.rule, c.rule == Rule::A ? 300 : kCapacity);
    const int64_t before = LoadCount(count, c.rule);
    EXPECT_EQ(c.call(buffer.Data(), count.Data(), reinterpret_cast<uint32_t*>(fileSize.Data())),
              c.answer);
    EXPECT_TRUE(buffer.GuardsIntact() && count.GuardsIntact() && fileSize.GuardsIntact())
        << "written outside an argument";
    EXPECT_EQ(LoadCount(count, c.rule), c.count ? *c.count : before) << "count";
    EXPECT_TRUE(fileSize.FilledFrom(0)) << "file size written";
    if (c.answer < 0) {
      EXPECT_TRUE(buffer.FilledFrom(0)) << "buffer written";
    }
  }
}

// Names as long as a 16-bit count can hold and longer, as another program may have written them:
// the longest that fits is handed back whole at the largest capacity, a longer one gets the
// largest count, never a wrapped one that would read as a size that fits, and is not written.
TEST_F(PointerTableTest, NamesAtTheEndOfTheSixteenBitCount) {
  const std::string fits(INT16_MAX - 1, 'f'), longer(INT16_MAX, 'l'), longest(70000, 'x');
  WriteUserRecords(DataDir(), {{fits.c_str(), 2001, "Fits"},
                               {longer.c_str(), 2002, "Longer"},
                               {longest.c_str(), 2003, "Longest"}});
  ASSERT_EQ(api_.TrnGetUserCount(), 4);
  struct Case {
    uint32_t index, id;
    const std::string& name;
    bool fits;
  } cases[] = {{1, 2001, fits, true}, {2, 2002, longer, false}, {3, 2003, longest, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    for (bool byId : {false, true}) {
      SCOPED_TRACE(byId ? "OrbGetUserNameFromID" : "TrnGetUser");
      Guarded buffer(INT16_MAX), count(sizeof(int16_t));
      StoreCount(count, Rule::A, INT16_MAX);
      char* text = reinterpret_cast<char*>(buffer.Data());
      auto* size = reinterpret_cast<int16_t*>(count.Data());
      const int32_t answer =
          byId ? api_.OrbGetUserNameFromID(c.id, text, size) : api_.TrnGetUser(c.index, text, size);
      EXPECT_TRUE(buffer.GuardsIntact() && count.GuardsIntact()) << "written outside";
      if (c.fits) {
        EXPECT_EQ(answer, INT16_MAX - 1);
        EXPECT_EQ(LoadCount(count, Rule::A), INT16_MAX - 1);
        EXPECT_EQ(std::string(text), c.name);
      } else {
        EXPECT_EQ(answer, kStatusBufferTooSmall);
        EXPECT_EQ(LoadCount(count, Rule::A), INT16_MAX);
        EXPECT_TRUE(buffer.FilledFrom(0)) << "a name that does not fit was written";
      }
    }
  }
}

}  // namespace
