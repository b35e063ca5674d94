// The built-in conduit table and the records made from it, with the filters of the string
// resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/BuiltinConduits.h"
#include "config/conduit_fixtures.h"
#include "platform/memory.h"

namespace {

using porter_test::CodePage932;

// The filter resources 61235 to 61237 in code page 932.
const char kFilter932[3][160] = {
    "Orbis \x83"
    "f\x83o\x83"
    "C\x83X \x83"
    "A\x83v\x83\x8A\x83P\x81[\x83V\x83\x87\x83\x93 (*.oap)|*.oap|Orbis \x83"
    "f\x83o\x83"
    "C\x83X \x83"
    "f\x81[\x83^\x83x\x81[\x83X (*.odb)|*.odb|Orbis \x83"
    "f\x83o\x83"
    "C\x83X \x83N\x83G\x83\x8A\x81[ \x83"
    "A\x83v\x83\x8A\x83P\x81[\x83V\x83\x87\x83\x93 (*.oqa)|*.oqa",
    "Orbis \x83"
    "f\x83o\x83"
    "C\x83X \x83l\x83"
    "b\x83g\x83\x8F\x81[\x83N \x90\xDD\x92\xE8 \x83t\x83@\x83"
    "C\x83\x8B (*.onc)|*.onc|Orbis \x83"
    "f\x83o\x83"
    "C\x83X \x83l\x83"
    "b\x83g\x83\x8F\x81[\x83N \x83X\x83N\x83\x8A\x83v\x83g \x83t\x83@\x83"
    "C\x83\x8B (*.scp)|*.scp",
    "\x82\xB7\x82\xD7\x82\xC4\x82\xCC\x83t\x83@\x83"
    "C\x83\x8B (*.*)|*.*",
};

// One expected row, written out by hand so that a change to the table shows. The filter is the
// English text stored in the table, which the records do not use; the prerequisites are compared
// only on the records.
struct Row {
  const char* directory;
  const char* filter;
  uint32_t mask;
  const char* module;
  uint32_t creatorId;
  const char* name;
  int32_t prerequisites;
};
// The masks of the conduits are single bits, 1, 2 and 4, and the row with mask 0 and empty texts
// is the terminator. The index is the row number of the built-in table, so the order must match
// it.
const Row kRows[] = {
    {"Install",
     "Orbis Applications (*.oap)|*.oap|Orbis Databases (*.odb)|*.odb|Orbis Query Applications "
     "(*.oqa)|*.oqa",
     1, "qfiles.dll", 0, "Install", 0},
    {"TCP",
     "Orbis Network Configuration Files (*.onc)|*.onc|Orbis Network Script Files (*.scp)|*.scp", 2,
     "lanlink.dll", 1, "TCP", 0},
    {"SlotPut", "All files (*.*)|*.*", 4, "slotput.dll", 2, "Expansion Card Install", 1},
    {"", "", 0, "", 0, "", 0},
};

TEST(BuiltinTable, HoldsTheThreeRowsAndTheTerminator) {
  for (int n = 0; n < kBuiltinConduitRows; ++n) {
    SCOPED_TRACE(n);
    const ConduitInfo& info = kBuiltinConduits[n];
    EXPECT_STREQ(info.directory, kRows[n].directory);
    EXPECT_STREQ(info.filter, kRows[n].filter);
    EXPECT_EQ(info.mask, kRows[n].mask);
    EXPECT_STREQ(info.module, kRows[n].module);
    EXPECT_EQ(info.creatorId, kRows[n].creatorId);
    EXPECT_STREQ(info.name, kRows[n].name);
  }
  for (int n : {0, 1, 2}) EXPECT_FALSE(IsBuiltinEnd(n)) << n;
  // Indexes outside the table count as the end too, so a loop that runs until IsBuiltinEnd stops
  // even if it starts at a bad row.
  for (int n : {3, 4, -1, 1000}) EXPECT_TRUE(IsBuiltinEnd(n)) << n;
}

class BuiltinConduit : public conduit_test::ResourceTest {};

TEST_F(BuiltinConduit, RecordsTakeTheirFiltersFromTheResources) {
  CodePage932 cp;
  if (!cp.Active()) GTEST_SKIP() << "needs code page 932";
  // The loop must stop before the terminator, since kFilter932 has only three entries.
  for (int n = 0; !IsBuiltinEnd(n); ++n) {
    SCOPED_TRACE(n);
    CInstallConduit* c = ConduitFromBuiltin(n);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::string(c->Directory.Text()), kRows[n].directory);
    EXPECT_EQ(std::string(c->Extensions.Text()), kFilter932[n]);
    EXPECT_EQ(static_cast<uint32_t>(c->Mask), kRows[n].mask);
    EXPECT_EQ(std::string(c->Module.Text()), kRows[n].module);
    EXPECT_EQ(static_cast<uint32_t>(c->CreatorID), kRows[n].creatorId);
    EXPECT_EQ(std::string(c->Name.Text()), kRows[n].name);
    EXPECT_EQ(c->Prerequisites, kRows[n].prerequisites);
    EXPECT_EQ(c->onDemand, 0);

    // The record laid out for callers carries the same bytes.
    ConduitInfo info;
    // The fill leaves no zero byte behind, so a text copied without its terminator would not
    // compare equal by luck.
    std::memset(&info, 0xEE, sizeof info);
    c->CopyToInfo(&info);
    EXPECT_STREQ(info.filter, kFilter932[n]);
    EXPECT_STREQ(info.name, kRows[n].name);
    plat::Delete(c);
  }
}

TEST_F(BuiltinConduit, OnlyTheCardInstallRowIsTheWildcardConduit) {
  // The extension is looked for as literal text after "*.", not as a wildcard. So "*" matches row
  // 2, whose filter holds "*.*", but not row 0, and "oap" does not match row 2 although "*.*"
  // would cover such a file.
  struct MatchCase {
    int row;
    const char* extension;
    bool matches;
  } cases[] = {
      {0, "ODB", true}, {0, "oap", true}, {0, "oqa", true}, {0, "*", false},   {0, "onc", false},
      {1, "scp", true}, {1, "*", false},  {2, "*", true},   {2, "oap", false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + " " + c.extension);
    CInstallConduit* conduit = ConduitFromBuiltin(c.row);
    ASSERT_NE(conduit, nullptr);
    EXPECT_EQ(conduit->MatchesExtension(CStr(c.extension)), c.matches);
    plat::Delete(conduit);
  }
}

TEST_F(BuiltinConduit, TheTerminatorMakesAnEmptyRecordAndRowsBeyondNone) {
  // Row 3 gives a record although IsBuiltinEnd(3) is true; null comes only for rows outside the
  // table. A loop over the conduits therefore has to ask IsBuiltinEnd and cannot wait for a null.
  CInstallConduit* end = ConduitFromBuiltin(3);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->Mask, 0);
  EXPECT_TRUE(end->Directory.IsEmpty());
  EXPECT_TRUE(end->Extensions.IsEmpty());
  EXPECT_EQ(end->Prerequisites, 0);
  plat::Delete(end);
  EXPECT_EQ(ConduitFromBuiltin(4), nullptr);
  EXPECT_EQ(ConduitFromBuiltin(-1), nullptr);
}

TEST_F(BuiltinConduit, WithoutAResourceModuleTheFiltersAreEmpty) {
  // Loading fails without a module, and nothing falls back to the stored English text.
  plat::SetResourceModule(nullptr);
  CInstallConduit* c = ConduitFromBuiltin(2);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->Extensions.IsEmpty());
  // The wildcard row matches nothing once its filter is empty, not even "*".
  EXPECT_FALSE(c->MatchesExtension(CStr("*")));
  EXPECT_EQ(std::string(c->Directory.Text()), "SlotPut");
  plat::Delete(c);
}

TEST_F(BuiltinConduit, OutOfMemoryGivesNoneOrTheWholeRecord) {
  // Loaded before any allocation is made to fail, and from the same resource as the record, so the
  // comparison holds in whatever code page is active.
  CStr expected("");
  ASSERT_TRUE(expected.LoadResourceText(kBuiltinFilterResources[0]));
  // Pass n makes the n-th allocation fail. When the call needs fewer than n allocations the
  // failure is never reached, the record must be whole, and the loop ends.
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    plat::fault::FailAllocationAt(n);
    CInstallConduit* c = ConduitFromBuiltin(0);
    // Read before the fault is switched off and before the checks below, so that it speaks of the
    // call alone.
    const bool reached = plat::fault::AllocationCount() >= n;
    plat::fault::FailAllocationAt(0);
    if (c) {
      EXPECT_STREQ(c->Extensions.Text(), expected.Text());
      EXPECT_STREQ(c->Directory.Text(), "Install");
      EXPECT_STREQ(c->Module.Text(), "qfiles.dll");
      EXPECT_STREQ(c->Name.Text(), "Install");
    } else {
      EXPECT_TRUE(reached);
    }
    plat::Delete(c);
    if (!reached) break;
  }
}

}  // namespace
