// The install conduit record: reading it from a conduit key, the extension test, its layout for
// callers, copying, and the selected-user record's mask value name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "config/CInstallConduit.h"
#include "config/CSelectedUser.h"
#include "config/conduit_fixtures.h"
#include "platform/memory.h"

namespace {

using conduit_test::PutRawValue;
using porter_test::CodePage932;

// Relative to the suite root, which PutRawValue puts in front itself. The record keeps the path in
// this short form, as ExpectRecord checks.
constexpr char kKey[] = "Tandem Manager\\InstallConduit1";

// One value to be written to the key. Kind n uses the number and the other kinds the text, which
// may hold zero bytes when it is binary.
struct Value {
  std::string name;
  char kind;  // t: text, n: number, b: binary
  std::string text;
  int32_t number;
};
Value T(const std::string& name, const std::string& text) { return {name, 't', text, 0}; }
Value N(const std::string& name, int32_t number) { return {name, 'n', "", number}; }
Value B(const std::string& name, const std::string& bytes) { return {name, 'b', bytes, 0}; }

// The least that makes a valid record: four texts that are not empty and a mask that is not 0.
// CreatorID and Prerequisites may be missing and then read as 0.
std::vector<Value> Base() {
  return {T("Directory", "Docs"), T("Extensions", "Documents (*.doc)|*.doc"), N("Mask", 8),
          T("Module", "docs.dll"), T("Name", "Documents")};
}
// Base() with values added, or replacing those of the same name.
std::vector<Value> With(std::vector<Value> values, const std::vector<Value>& more) {
  for (const Value& m : more) {
    // Names are compared with their case, so "mask" would be added beside "Mask" rather than
    // replace it. That is why the lower-case test takes "Mask" out first.
    auto same = std::find_if(values.begin(), values.end(),
                             [&](const Value& v) { return v.name == m.name; });
    if (same != values.end()) {
      *same = m;
    } else {
      values.push_back(m);
    }
  }
  return values;
}
std::vector<Value> Without(std::vector<Value> values, const std::string& name) {
  values.erase(
      std::remove_if(values.begin(), values.end(), [&](const Value& v) { return v.name == name; }),
      values.end());
  return values;
}

// Folds byte by byte, which is enough for the ASCII names used here. The cast keeps a byte above
// 0x7F from reaching toupper as a negative number.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Values go in in the order the store enumerates them (names folded to upper case), so that
// Windows' creation order and Wine's sorted order agree.
void WriteKey(std::vector<Value> values) {
  // The cases named "first" and "last" depend on this order: "Aardvark" and a run of A come before
  // the field names, "Zebra" and a run of Z after them, and the empty default name before
  // everything.
  std::stable_sort(values.begin(), values.end(),
                   [](const Value& a, const Value& b) { return Upper(a.name) < Upper(b.name); });
  for (const Value& v : values) {
    SCOPED_TRACE(v.name);
    // The store functions refuse the default value's empty name and names over 260 bytes.
    if (v.kind == 't' && !v.name.empty() && v.name.size() <= kRegNameMax) {
      ASSERT_EQ(SuiteRegWriteString(kKey, v.name.c_str(), v.text.c_str()), kRegOk);
    } else if (v.kind == 't') {
      // The raw write stores exactly the bytes it is given, so the terminator has to be part of
      // the data and of its size.
      ASSERT_TRUE(PutRawValue(kKey, v.name, plat::kStoreText, v.text + '\0'));
    } else if (v.kind == 'n') {
      ASSERT_EQ(SuiteRegWriteInt(kKey, v.name.c_str(), v.number), kRegOk);
    } else {
      ASSERT_TRUE(PutRawValue(kKey, v.name, plat::kStoreBinary, v.text));
    }
  }
}

// What a record read from the key should hold. The key path and onDemand are left out because
// ExpectRecord expects the same for them in any case.
struct Record {
  std::string directory, extensions, name, module;
  int32_t mask, creatorId, prerequisites;
};
const Record kBaseRecord = {"Docs", "Documents (*.doc)|*.doc", "Documents", "docs.dll", 8, 0, 0};
// The base texts with other numbers. Its arguments follow the order mask, creator ID,
// prerequisites.
Record BaseWith(int32_t mask, int32_t creatorId, int32_t prerequisites) {
  Record r = kBaseRecord;
  r.mask = mask;
  r.creatorId = creatorId;
  r.prerequisites = prerequisites;
  return r;
}

void ExpectRecord(const CInstallConduit* c, const Record& r) {
  // The assertion leaves this function only, which is enough to keep a null record from being read
  // below; the caller goes on.
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::string(c->Directory.Text()), r.directory);
  EXPECT_EQ(std::string(c->Extensions.Text()), r.extensions);
  EXPECT_EQ(std::string(c->Name.Text()), r.name);
  EXPECT_EQ(std::string(c->Module.Text()), r.module);
  EXPECT_EQ(c->Mask, r.mask);
  EXPECT_EQ(c->CreatorID, r.creatorId);
  EXPECT_EQ(c->Prerequisites, r.prerequisites);
  EXPECT_EQ(c->onDemand, 0);
  EXPECT_STREQ(c->keyPath.Text(), kKey);
}

class ConduitKey : public porter_test::PorterTest {};

// One content of the key and the judgement on it; expected is looked at only when valid is true.
struct KeyCase {
  const char* what;
  std::vector<Value> values;
  bool valid;
  Record expected;
};

// A record is given only if its four texts and its mask were read and are not empty or 0. The mask
// is tested against 0 and not for being positive, as INT32_MIN passes. Numbers kept as text are
// read from their leading digits: " 12x" gives 12, while "eight" leaves no usable mask.
TEST_F(ConduitKey, ReadsTheSevenNamedValuesAndJudgesTheRecord) {
  // The two sides of the limit for a text value. At 256 bytes a value that is no field does no
  // harm, but as Extensions it is left out and the record fails for want of a filter.
  const std::string a255(255, 'a'), a256(256, 'a');
  const KeyCase cases[] = {
      {"the four texts and Mask", Base(), true, kBaseRecord},
      {"all seven", With(Base(), {N("CreatorID", 5), N("Prerequisites", 3)}), true,
       BaseWith(8, 5, 3)},
      {"mask in lower case", With(Without(Base(), "Mask"), {N("mask", 8)}), false, {}},
      {"another value", With(Base(), {T("Comment", "not a field")}), true, kBaseRecord},
      {"no Directory", Without(Base(), "Directory"), false, {}},
      {"no Extensions", Without(Base(), "Extensions"), false, {}},
      {"no Module", Without(Base(), "Module"), false, {}},
      {"no Name", Without(Base(), "Name"), false, {}},
      {"an empty Name", With(Base(), {T("Name", "")}), false, {}},
      {"Mask 0", With(Base(), {N("Mask", 0)}), false, {}},
      {"Mask with bit 31", With(Base(), {N("Mask", INT32_MIN)}), true, BaseWith(INT32_MIN, 0, 0)},
      // A number field stored as text is read as the store reads numbers from text; a text
      // field stored as a number is left out.
      {"Mask as decimal text", With(Base(), {T("Mask", "8")}), true, kBaseRecord},
      {"Mask as text without digits", With(Base(), {T("Mask", "eight")}), false, {}},
      {"CreatorID as text", With(Base(), {T("CreatorID", " 12x")}), true, BaseWith(8, 12, 0)},
      {"Directory as a number", With(Base(), {N("Directory", 5)}), false, {}},
      // Values that are no field, or that cannot be read, are passed over wherever they stand;
      // a field that cannot be read is left out.
      {"a 255-byte text first", With(Base(), {T("Aardvark", a255)}), true, kBaseRecord},
      {"a 256-byte text first", With(Base(), {T("Aardvark", a256)}), true, kBaseRecord},
      {"a 256-byte text last", With(Base(), {T("Zebra", a256)}), true, kBaseRecord},
      {"a 256-byte filter", With(Base(), {T("Extensions", a256)}), false, {}},
      {"a default text value", With(Base(), {T("", "default")}), true, kBaseRecord},
      {"a default binary value", With(Base(), {B("", "0123456789")}), true, kBaseRecord},
      {"a 261-byte value name first", With(Base(), {T(std::string(261, 'A'), "x")}), true,
       kBaseRecord},
      {"a 260-byte value name first", With(Base(), {T(std::string(260, 'A'), "x")}), true,
       kBaseRecord},
      {"a 261-byte value name last", With(Base(), {T(std::string(261, 'Z'), "x")}), true,
       kBaseRecord},
      {"a short binary value first", With(Base(), {B("Aardvark", "\x01\x02")}), true, kBaseRecord},
      {"a long binary value first", With(Base(), {B("Aardvark", "0123456789")}), true, kBaseRecord},
      {"a binary value last", With(Base(), {B("Zebra", "0123456789")}), true, kBaseRecord},
      {"Mask as binary", With(Base(), {B("Mask", std::string("\x08\0\0\0", 4))}), false, {}},
      {"CreatorID as binary", With(Base(), {B("CreatorID", "0123456789"), N("Prerequisites", 1)}),
       true, BaseWith(8, 0, 1)},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The store is emptied for each case; a value left by the one before would hide that this one
    // lacks it.
    porter_test::ResetStore();
    WriteKey(c.values);
    CInstallConduit* conduit = ConduitFromRegistryKey(kKey);
    if (c.valid) {
      ExpectRecord(conduit, c.expected);
    } else {
      EXPECT_EQ(conduit, nullptr);
    }
    // Runs for the null of the invalid cases as well, so plat::Delete has to accept null.
    plat::Delete(conduit);
  }
}

TEST_F(ConduitKey, TakesTheLongestTextsWhole) {
  // The start is 19 bytes long, and 19 + 236 = 255, the longest text that is still read; one byte
  // more and the field would be left out.
  const std::string filter = "Docs (*.doc)|*.doc|" + std::string(236, 'f');
  ASSERT_EQ(filter.size(), 255u);
  WriteKey(With(Base(), {T("Extensions", filter), T("Name", std::string(255, 'n'))}));
  CInstallConduit* c = ConduitFromRegistryKey(kKey);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::string(c->Extensions.Text()), filter);
  EXPECT_EQ(std::string(c->Name.Text()), std::string(255, 'n'));
  plat::Delete(c);
}

TEST_F(ConduitKey, AKeyThatCannotBeReadGivesNone) {
  // The key of the base record exists, so the nulls below come from the paths asked for and not
  // from an empty store.
  WriteKey(Base());
  EXPECT_EQ(ConduitFromRegistryKey("Tandem Manager\\InstallConduit2"), nullptr);
  EXPECT_EQ(ConduitFromRegistryKey(nullptr), nullptr);
  EXPECT_EQ(ConduitFromRegistryKey(""), nullptr);
  EXPECT_EQ(ConduitFromRegistryKey(std::string(261, 'k').c_str()), nullptr);
}

TEST_F(ConduitKey, OutOfMemoryGivesNoneOrTheWholeRecord) {
  // The two optional numbers are given values other than 0 on purpose. If a failed allocation lost
  // one of them, the record would still be valid but hold 0, and the comparison below would catch
  // it.
  WriteKey(With(Base(), {N("CreatorID", 5), N("Prerequisites", 1)}));
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    plat::fault::FailAllocationAt(n);
    CInstallConduit* c = ConduitFromRegistryKey(kKey);
    const bool reached = plat::fault::AllocationCount() >= n;
    plat::fault::FailAllocationAt(0);
    // Null is accepted only when the failure was reached. If it was not, a null record goes to
    // ExpectRecord and fails there; a record that survived the failure must be complete.
    if (c || !reached) ExpectRecord(c, BaseWith(8, 5, 1));
    plat::Delete(c);
    if (!reached) break;
  }
}

// ---- the extension test ----------------------------------------------------------------------

struct MatchCase {
  const char* filter;
  const char* extension;
  bool matches;
};

// The test looks for "*." and the extension as one piece of text, with case ignored on both sides.
// With "od" it looks for "*.od" and finds the start of "*.odb"; with "p" it looks for "*.p", which
// stands nowhere, although "oap" ends in p. An empty filter does not even hold "*.", so an empty
// extension fails there.
TEST(ConduitMatch, FindsThePatternAnywhereInTheFilterIgnoringCase) {
  const char* apps = "Apps (*.OAP)|*.oap|Databases (*.odb)|*.odb";
  const MatchCase cases[] = {
      {apps, "oap", true},
      {apps, "OAP", true},
      {apps, "ODB", true},
      {apps, "o", true},  // the start of a pattern is enough
      {apps, "od", true},
      {apps, "", true},  // "*." alone
      {apps, "oqa", false},
      {apps, "*", false},
      {apps, "p", false},  // never the middle of a pattern
      {"All files (*.*)|*.*", "*", true},
      {"All files (*.*)|*.*", "oap", false},
      {"", "", false},
      {"*.", "", true},
      {"*.o", "oa", false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " / " + c.extension);
    // Create takes the name before the creator ID and the module last, while ConduitInfo stores
    // the module before the name. Swapped texts would compile without a word.
    CInstallConduit* conduit = CInstallConduit::Create("D", c.filter, 1, "N", 0, "M");
    ASSERT_NE(conduit, nullptr);
    EXPECT_EQ(conduit->MatchesExtension(CStr(c.extension)), c.matches);
    plat::Delete(conduit);
  }
}

TEST(ConduitMatch, LowerCasesWholeCharactersOfTheCodePage) {
  CodePage932 cp;
  if (!cp.Active()) GTEST_SKIP() << "needs code page 932";
  // Folding single bytes would fail in both directions. It would turn 0x83 0x41 into 0x83 0x61 and
  // match two different kana, and it would leave 0x82 0x6E alone, since 0x6E is already a small n,
  // where the code page gives 0x82 0x8F.
  const MatchCase cases[] = {
      // Full-width ＯＡＰ in the filter, full-width ｏａｐ asked for.
      {"*.\x82\x6E\x82\x60\x82\x6F", "\x82\x8F\x82\x81\x82\x90", true},
      {"*.\x82\x8F\x82\x81\x82\x90", "\x82\x6E\x82\x60\x82\x6F", true},
      // ア (0x83 0x41) and ャ (0x83 0x61) differ only in a trail byte that looks like A and a.
      {"*.\x83\x41", "\x83\x61", false},
      {"*.\x83\x41", "\x83\x41", true},
      // A trail byte of 0x5C followed by a pattern start is still a pattern start.
      {"\x95\x5C*.oap", "OAP", true},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.extension);
    CInstallConduit* conduit = CInstallConduit::Create("D", c.filter, 1, "N", 0, "M");
    ASSERT_NE(conduit, nullptr);
    EXPECT_EQ(conduit->MatchesExtension(CStr(c.extension)), c.matches);
    plat::Delete(conduit);
  }
}

TEST(ConduitMatch, ComparesCreatorIds) {
  CInstallConduit* c = CInstallConduit::Create("D", "F", 1, "N", 7, "M");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->HasCreatorID(7));
  EXPECT_FALSE(c->HasCreatorID(0));
  plat::Delete(c);
}

// ---- ConduitInfo and copies ----------------------------------------------------------------

TEST(ConduitInfoLayout, FillsEachFieldWithItsTerminatorAndNothingElse) {
  // The mask has its highest and a low bit set, so that a lost sign bit or a wrong byte order
  // shows in the stored bytes.
  CInstallConduit* c = CInstallConduit::Create(
      "Install", "All (*.*)|*.*", static_cast<int32_t>(0x80000004u), "Cards", 2, "slot.dll");
  ASSERT_NE(c, nullptr);
  // Eight bytes more than the record: one guard byte in front of it and seven behind.
  unsigned char raw[sizeof(ConduitInfo) + 8];
  std::memset(raw, 0xEE, sizeof raw);
  // One byte in, so that nothing relies on the caller's alignment.
  auto* info = reinterpret_cast<ConduitInfo*>(raw + 1);
  c->CopyToInfo(info);
  const unsigned char* r = raw + 1;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r)), "Install");
  // "Install" fills bytes 0 to 6 and its terminator byte 7, so byte 8 is the first that must keep
  // the fill. A copy that padded the field with zeros would fail here.
  EXPECT_EQ(r[8], 0xEE);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 64)), "All (*.*)|*.*");
  // The filter has 13 characters and its terminator at 13, so 14 is the first byte left alone.
  EXPECT_EQ(r[64 + 14], 0xEE);
  // The value 0x80000004 with its lowest byte first. The offset 320 is the 64 bytes of the
  // directory and the 256 of the filter; adding 4 for the mask gives 324 for the module, 256 more
  // gives 580 for the creator ID, and 4 more gives 584 for the name.
  const unsigned char mask[4] = {0x04, 0x00, 0x00, 0x80};
  EXPECT_EQ(std::memcmp(r + 320, mask, 4), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 324)), "slot.dll");
  const unsigned char creator[4] = {0x02, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(r + 580, creator, 4), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 584)), "Cards");
  EXPECT_EQ(r[584 + 6], 0xEE);
  // The record starts at raw[1], so its last byte is raw[sizeof(ConduitInfo)] and the guard begins
  // one later.
  for (size_t i = sizeof(ConduitInfo) + 1; i < sizeof raw; ++i) EXPECT_EQ(raw[i], 0xEE) << i;
  EXPECT_EQ(raw[0], 0xEE);
  plat::Delete(c);
}

TEST(ConduitInfoLayout, CutsLongTextsToWholeCharacters) {
  CodePage932 cp;
  if (!cp.Active()) GTEST_SKIP() << "needs code page 932";
  // Forty characters of two bytes, 80 in all, more than the directory field can hold.
  std::string kana;
  for (int i = 0; i < 40; ++i) kana += "\x83\x41";  // ア
  struct CutCase {
    std::string directory;
    std::string expected;
  };
  // The directory field has 64 bytes, 63 of them for text. One letter and 31 kana make 1 + 62 = 63
  // and fit; two letters and 31 kana would make 64, so only 30 are kept and the text ends at 62.
  const CutCase cases[] = {
      {std::string(100, 'd'), std::string(63, 'd')},
      {"a" + kana, "a" + kana.substr(0, 62)},    // 63 bytes fit exactly
      {"aa" + kana, "aa" + kana.substr(0, 60)},  // the 31st character would be split
      {std::string(63, 'd'), std::string(63, 'd')},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.directory.size());
    const std::string longText = std::string(200, 'x') + kana;  // 280 bytes
    CInstallConduit* conduit = CInstallConduit::Create(c.directory.c_str(), longText.c_str(), 1,
                                                       longText.c_str(), 0, longText.c_str());
    ASSERT_NE(conduit, nullptr);
    ConduitInfo info;
    std::memset(&info, 0xEE, sizeof info);
    conduit->CopyToInfo(&info);
    EXPECT_EQ(std::string(info.directory), c.expected);
    // A text cut to 62 bytes has its terminator at index 62, so the last byte of the field is not
    // written.
    if (c.expected.size() < 63) {
      EXPECT_EQ(static_cast<unsigned char>(info.directory[63]), 0xEE);
    }
    // 200 single bytes and 27 whole characters fill 254 of the 255 bytes.
    const std::string cut = longText.substr(0, 254);
    EXPECT_EQ(std::string(info.filter), cut);
    EXPECT_EQ(std::string(info.module), cut);
    EXPECT_EQ(std::string(info.name), cut);
    // The text takes indexes 0 to 253 and the terminator 254, which leaves the last byte of the
    // field as it was.
    EXPECT_EQ(static_cast<unsigned char>(info.name[255]), 0xEE);
    plat::Delete(conduit);
  }
}

TEST(ConduitInfoLayout, ReadsARecordBackWithinItsFields) {
  ConduitInfo info;
  std::memset(&info, 0, sizeof info);
  // All 64 bytes are x, yet the record gets 63: reading stops one short of the field's size, where
  // the terminator belongs. A reader that looked for a terminator would run on into the filter.
  std::memset(info.directory, 'x', sizeof info.directory);  // no terminator
  std::strcpy(info.filter, "F (*.f)|*.f");
  info.mask = 16;
  std::strcpy(info.module, "m.dll");
  info.creatorId = 9;
  // The same for the 256 bytes of the name, of which 255 are taken.
  std::memset(info.name, 'n', sizeof info.name);  // no terminator, and the record ends here
  CInstallConduit c;
  ASSERT_EQ(c.AssignFromInfo(info), kStrOk);
  EXPECT_EQ(std::string(c.Directory.Text()), std::string(63, 'x'));
  EXPECT_EQ(std::string(c.Extensions.Text()), "F (*.f)|*.f");
  EXPECT_EQ(c.Mask, 16);
  EXPECT_EQ(std::string(c.Module.Text()), "m.dll");
  EXPECT_EQ(c.CreatorID, 9);
  EXPECT_EQ(std::string(c.Name.Text()), std::string(255, 'n'));
}

TEST(ConduitCopy, CopiesAllEightFields) {
  CInstallConduit* c = CInstallConduit::Create("Dir", "F (*.*)|*.*", 6, "Name", 3, "mod.dll");
  ASSERT_NE(c, nullptr);
  // Create has no arguments for onDemand, Prerequisites and the key path, so they are set by hand,
  // to values a new record would not have, and a copy that forgot one would show.
  c->onDemand = 1;
  c->Prerequisites = 1;
  ASSERT_EQ(c->keyPath.Assign("Tandem Manager\\InstallConduit7"), kStrOk);
  CInstallConduit* copy = c->Clone();
  // Deleted before the copy is looked at, so that a text shared between the two would be read
  // after its release.
  plat::Delete(c);  // the copy owns its own texts
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::string(copy->Directory.Text()), "Dir");
  EXPECT_EQ(std::string(copy->Extensions.Text()), "F (*.*)|*.*");
  EXPECT_EQ(copy->Mask, 6);
  EXPECT_EQ(std::string(copy->Name.Text()), "Name");
  EXPECT_EQ(copy->CreatorID, 3);
  EXPECT_EQ(std::string(copy->Module.Text()), "mod.dll");
  EXPECT_EQ(copy->onDemand, 1);
  EXPECT_EQ(copy->Prerequisites, 1);
  EXPECT_STREQ(copy->keyPath.Text(), "Tandem Manager\\InstallConduit7");

  // Out of memory: no copy rather than a partial one.
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    plat::fault::FailAllocationAt(n);
    CInstallConduit* again = copy->Clone();
    const bool reached = plat::fault::AllocationCount() >= n;
    plat::fault::FailAllocationAt(0);
    if (again) {
      // The fields that Create does not set are looked at along with a text, since a copy
      // abandoned halfway could lack them.
      EXPECT_EQ(std::string(again->Module.Text()), "mod.dll");
      EXPECT_EQ(again->Prerequisites, 1);
      EXPECT_STREQ(again->keyPath.Text(), "Tandem Manager\\InstallConduit7");
    } else {
      EXPECT_TRUE(reached);
    }
    plat::Delete(again);
    if (!reached) break;
  }
  plat::Delete(copy);
}

// ---- the selected user -----------------------------------------------------------------------

TEST(SelectedUser, NamesTheMaskValueAfterTheId) {
  // The ID is written in decimal with its sign. INT32_MIN gives the longest name, 7 letters and 11
  // characters of number, 18 in all, and is the one value whose negation does not fit in an
  // int32_t.
  const struct {
    int32_t id;
    const char* expected;
  } cases[] = {{3021, "Install3021"},
               {0, "Install0"},
               {-7, "Install-7"},
               {INT32_MIN, "Install-2147483648"},
               {INT32_MAX, "Install2147483647"}};
  for (const auto& c : cases) {
    CSelectedUser* user = CSelectedUser::Create("Smith John", c.id, "SmithJ");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->userId, c.id);
    EXPECT_EQ(std::string(user->userName.Text()), "Smith John");
    EXPECT_EQ(std::string(user->directoryName.Text()), "SmithJ");
    // The old text has 23 characters, more than the longest result, so a name written over it
    // without ending it would keep a tail.
    CStr name("old text that is longer");
    EXPECT_EQ(user->GetMaskValueName(name), kStrOk);
    EXPECT_EQ(std::string(name.Text()), c.expected);
    plat::Delete(user);
  }
}

}  // namespace
