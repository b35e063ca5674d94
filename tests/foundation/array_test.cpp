// The owning arrays: stable indices, reused holes, growth by 200 slots, InsertAt's walk, the
// string array's exact lookup and the name table's index rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/ArrayStatus.h"
#include "foundation/CNameTable.h"
#include "foundation/CPtrArray.h"
#include "foundation/CStrArray.h"
#include "platform/memory.h"

namespace {

// Number of Item objects in existence, raised by the constructor and lowered by the destructor, so
// a test can tell an element that was deleted from one that was only taken out of its array.
int alive = 0;

struct Item : CBaseObject {
  explicit Item(int v) : value(v) { ++alive; }
  ~Item() override { --alive; }
  int value;
};

Item* NewItem(int v) { return plat::New<Item>(v); }

// GetAt answers null for an empty slot as well as for an index out of range, so -1 covers both; no
// test here stores a negative value.
int ValueAt(CPtrArray& a, int i) {
  auto* item = static_cast<Item*>(a.GetAt(i));
  return item ? item->value : -1;
}

// Index and value of every element, in iteration order.
std::vector<std::pair<int, int>> Walk(CPtrArray& a) {
  std::vector<std::pair<int, int>> seen;
  int index = -1;
  // First and Next write the slot number through the pointer, and Next reads it back to know where
  // to go on. Changing `index` inside the loop would change the walk.
  for (CBaseObject* e = a.First(&index); e; e = a.Next(&index)) {
    seen.emplace_back(index, static_cast<Item*>(e)->value);
  }
  return seen;
}

class PtrArray : public ::testing::Test {
 protected:
  void SetUp() override { alive = 0; }
  // The arrays are locals of the test body and are gone by now, so a count other than 0 means that
  // an array kept or lost an element, or that the test did not delete one it owned.
  void TearDown() override {
    plat::fault::FailAllocationAt(0);
    EXPECT_EQ(alive, 0);
  }
};

TEST_F(PtrArray, HolesAreReusedAndIterationSkipsThem) {
  CPtrArray a;
  for (int v = 10; v < 13; ++v) EXPECT_EQ(a.Add(NewItem(v)), v - 10);
  EXPECT_EQ(a.RemoveAt(1, true), 0);
  EXPECT_EQ(alive, 2);
  EXPECT_EQ(a.GetCount(), 2);
  using V = std::vector<std::pair<int, int>>;
  EXPECT_EQ(Walk(a), (V{{0, 10}, {2, 12}}));
  // The hole at 1 is filled before the end is used: without the reuse the index would be 3.
  EXPECT_EQ(a.Add(NewItem(99)), 1);
  EXPECT_EQ(a.GetCount(), 3);
  EXPECT_EQ(Walk(a), (V{{0, 10}, {1, 99}, {2, 12}}));
  // A null index pointer is allowed.
  EXPECT_NE(a.First(nullptr), nullptr);
}

TEST_F(PtrArray, GrowsInStepsOf200) {
  CPtrArray a;
  EXPECT_EQ(a.Capacity(), 0u);
  a.Add(NewItem(0));
  EXPECT_EQ(a.Capacity(), 200u);
  for (int v = 1; v < 200; ++v) a.Add(NewItem(v));
  EXPECT_EQ(a.Capacity(), 200u);
  // Indices 0 to 199 fill the first block, so the 201st element is the first to need the second
  // step, to 400 slots.
  EXPECT_EQ(a.Add(NewItem(200)), 200);
  EXPECT_EQ(a.Capacity(), 400u);
  EXPECT_EQ(ValueAt(a, 150), 150);
  // RemoveAll deletes the elements and also gives the block back, so capacity and high-water mark
  // return to 0, as in a new array.
  a.RemoveAll();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(a.Capacity(), 0u);
  EXPECT_EQ(a.HighWater(), 0u);
  EXPECT_EQ(a.GetCount(), 0);
  EXPECT_EQ(a.First(nullptr), nullptr);
}

TEST_F(PtrArray, InsertAtMovesTheOccupant) {
  struct Case {
    const char* what;
    int count;               // elements 0..count-1 with values 0..count-1
    std::vector<int> holes;  // removed before the insert
    int at;
    std::vector<std::pair<int, int>> expected;
    unsigned capacity;
  };
  // With a hole below, the occupant moves straight into it: 5 lands in slot 2 while 3 and 4 stay
  // put. Without a hole the later elements each shift up by one. Index 450 needs three steps of
  // 200, hence 600 slots, and slots 2 to 449 stay empty.
  const Case cases[] = {
      {"no holes", 3, {}, 1, {{0, 0}, {1, 100}, {2, 1}, {3, 2}}, 200},
      {"hole below", 6, {2}, 5, {{0, 0}, {1, 1}, {2, 5}, {3, 3}, {4, 4}, {5, 100}}, 200},
      {"empty slot", 3, {1}, 1, {{0, 0}, {1, 100}, {2, 2}}, 200},
      {"past the end", 2, {}, 450, {{0, 0}, {1, 1}, {450, 100}}, 600},
      {"full block", 200, {}, 0, {}, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPtrArray a;
    for (int v = 0; v < c.count; ++v) a.Add(NewItem(v));
    for (int h : c.holes) a.RemoveAt(h, true);
    EXPECT_EQ(a.InsertAt(c.at, NewItem(100)), c.at);
    EXPECT_EQ(a.Capacity(), c.capacity);
    // The full block leaves `expected` empty, which skips the walk here; that case is checked slot
    // by slot after the loop.
    if (!c.expected.empty()) {
      EXPECT_EQ(Walk(a), c.expected);
    }
  }
  // The full block: the occupant of 0 went to the end and walked down to 1.
  CPtrArray a;
  for (int v = 0; v < 200; ++v) a.Add(NewItem(v));
  a.InsertAt(0, NewItem(100));
  EXPECT_EQ(ValueAt(a, 0), 100);
  EXPECT_EQ(ValueAt(a, 1), 0);
  EXPECT_EQ(ValueAt(a, 200), 199);
  EXPECT_EQ(a.GetCount(), 201);
}

TEST_F(PtrArray, RemoveDetachSetAndSwap) {
  CPtrArray a;
  for (int v = 0; v < 3; ++v) a.Add(NewItem(v));
  // The pointer has to be fetched before the removal: with false as second argument the slot is
  // emptied but the object lives on, and the test must delete it.
  CBaseObject* kept = a.GetAt(0);
  EXPECT_EQ(a.RemoveAt(0, false), 0);
  EXPECT_EQ(alive, 3);
  EXPECT_EQ(a.GetAt(0), nullptr);
  EXPECT_EQ(a.GetCount(), 2);
  plat::Delete(kept);
  CBaseObject* detached = a.GetAt(1);
  EXPECT_EQ(a.DetachAt(1), 0);  // the test owns it now
  EXPECT_EQ(alive, 2);
  EXPECT_EQ(a.GetCount(), 1);
  plat::Delete(detached);

  // Replacing deletes the old element; storing an element over itself keeps it.
  EXPECT_EQ(a.SetAt(2, NewItem(7)), 0);
  // The new element raised the count to 2 and the deletion of the replaced one brought it back to
  // 1.
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(a.SetAt(2, a.GetAt(2)), 0);
  EXPECT_EQ(ValueAt(a, 2), 7);
  EXPECT_EQ(a.GetCount(), 1);
  // An element stored past highWater is still reached by iteration.
  EXPECT_EQ(a.SetAt(150, NewItem(8)), 0);
  using V = std::vector<std::pair<int, int>>;
  EXPECT_EQ(Walk(a), (V{{2, 7}, {150, 8}}));
  // Slot 199 is empty, so the swap amounts to a move: value 7 leaves slot 2 and is found at the
  // last slot of the block.
  EXPECT_EQ(a.Swap(2, 199), 0);
  EXPECT_EQ(Walk(a), (V{{150, 8}, {199, 7}}));
  EXPECT_EQ(a.Add(NewItem(9)), 0);

  // A refused call leaves the element with its caller. The same object therefore goes through all
  // the refusals and is deleted once at the end.
  Item* stray = NewItem(1);
  EXPECT_EQ(a.SetAt(200, stray), kArrayBadIndex);
  EXPECT_EQ(a.SetAt(-1, stray), kArrayBadIndex);
  EXPECT_EQ(a.SetAt(3, nullptr), kArrayNullElement);
  EXPECT_EQ(a.RemoveAt(200, true), kArrayBadIndex);
  EXPECT_EQ(a.Swap(0, 200), kArrayBadIndex);
  EXPECT_EQ(a.Add(nullptr), kArrayNullElement);
  EXPECT_EQ(a.InsertAt(0, nullptr), kArrayNullElement);
  EXPECT_EQ(a.InsertAt(-3, stray), kArrayBadIndex);
  EXPECT_EQ(a.GetAt(200), nullptr);
  EXPECT_EQ(a.GetAt(-1), nullptr);
  EXPECT_EQ(a.RemoveAt(5, true), 0);  // an empty slot: nothing to do
  plat::Delete(stray);
}

TEST_F(PtrArray, FailedGrowthChangesNothing) {
  CPtrArray a;
  for (int v = 0; v < 200; ++v) a.Add(NewItem(v));
  // Created before the failure is armed, so that the allocation which fails is the array's growth.
  // Both refused calls leave `extra` with the test, and the last Add hands it over.
  Item* extra = NewItem(200);
  plat::fault::FailAllocationAt(1);
  EXPECT_EQ(a.Add(extra), kArrayNoMemory);
  plat::fault::FailAllocationAt(1);
  EXPECT_EQ(a.InsertAt(5, extra), kArrayNoMemory);
  EXPECT_EQ(a.Reserve(1000), 0);  // the failure was used up: this one succeeds
  plat::fault::FailAllocationAt(1);
  EXPECT_EQ(a.Grow(2000), kArrayNoMemory);
  EXPECT_EQ(a.Capacity(), 1000u);
  EXPECT_EQ(a.GetCount(), 200);
  EXPECT_EQ(ValueAt(a, 5), 5);
  EXPECT_EQ(ValueAt(a, 6), 6);
  EXPECT_EQ(a.Add(extra), 200);
}

TEST(StrArray, FindIsExactAndSkipsHoles) {
  CStrArray a;
  EXPECT_EQ(a.AddCopy(CStr("CUser")), 0);
  EXPECT_EQ(a.AddCopyOf(CStr("cuser")), 1);
  // AddPointer takes over the string itself instead of a copy. This second "CUser" stays hidden
  // behind slot 0, as Find answers the lowest match, until slot 0 is deleted.
  EXPECT_EQ(a.AddPointer(plat::New<CStr>("CUser")), 2);
  EXPECT_EQ(a.Find("cuser"), 1);
  EXPECT_EQ(a.Find("CUser"), 0);
  EXPECT_EQ(a.Find("CUse"), -1);
  EXPECT_EQ(a.Find(nullptr), -1);
  EXPECT_EQ(a.DeleteAt(0), 0);
  EXPECT_EQ(a.Find("CUser"), 2);
  EXPECT_EQ(a.GetCount(), 2);
  EXPECT_EQ(a.AddCopy(CStr("x")), 0);

  EXPECT_EQ(a.SetAt(1, plat::New<CStr>("y")), 0);
  EXPECT_EQ(a.GetCount(), 3);
  EXPECT_STREQ(a.GetAt(1)->Text(), "y");
  // Slots 3 and 4 are still empty, so this leaves a gap that Find and the walk below must step
  // over.
  EXPECT_EQ(a.SetAt(5, plat::New<CStr>("z")), 0);
  EXPECT_EQ(a.GetCount(), 4);
  EXPECT_EQ(a.Find("z"), 5);

  CStr* stray = plat::New<CStr>("s");
  EXPECT_EQ(a.SetAt(200, stray), kStrArrayBadIndex);
  EXPECT_EQ(a.SetAt(0, nullptr), kArchiveNullPointer);
  EXPECT_EQ(a.DeleteAt(200), kStrArrayBadIndex);
  EXPECT_EQ(a.RemoveAt(-1), kStrArrayBadIndex);
  EXPECT_EQ(a.AddPointer(nullptr), kArchiveNullPointer);
  plat::Delete(stray);

  std::vector<int> visited;
  int index = -1;
  for (CStr* s = a.First(&index); s; s = a.Next(&index)) visited.push_back(index);
  EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 5}));
}

TEST(StrArray, OutOfMemoryAddsNothingAndLeaksNothing) {
  // Each round uses a new array and fails the n-th allocation of one AddCopyOf. The loop ends when
  // the call needs fewer than n allocations and so succeeds, which covers each point of failure
  // without knowing their number.
  for (long n = 1;; ++n) {
    CStrArray a;
    a.AddCopy(CStr("first"));
    // Built before the failure is armed, so its own allocations do not count towards n.
    CStr name("a name long enough to need its own block");
    plat::fault::FailAllocationAt(n);
    int index = a.AddCopyOf(name);
    bool reached = plat::fault::AllocationCount() >= n;
    plat::fault::FailAllocationAt(0);
    if (!reached) {
      EXPECT_EQ(index, 1);
      break;
    }
    SCOPED_TRACE(n);
    EXPECT_EQ(index, kArchiveNoMemory);
    EXPECT_EQ(a.GetCount(), 1);
    EXPECT_EQ(a.Find("a name long enough to need its own block"), -1);
  }
}

TEST(NameTable, EveryLookupAppendsAnEmptyEntryFirst) {
  CNameTable t;
  int index = -1;
  // The lookup puts an empty entry at 0 and the name at 1; the next new name gets 2 and 3 in the
  // same way. A name already present still costs one empty entry, which makes the count 5 after
  // the third call.
  EXPECT_FALSE(t.FindOrAdd("A", &index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(t.FindOrAdd("B", &index));
  EXPECT_EQ(index, 3);
  EXPECT_TRUE(t.FindOrAdd("A", &index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(t.GetCount(), 5);
  EXPECT_TRUE(t.FindOrAdd("B", nullptr));
  // A null name is turned away before anything is appended: the count stays at 6 and the index
  // receives the error code.
  EXPECT_FALSE(t.FindOrAdd(nullptr, &index));
  EXPECT_EQ(index, kArchiveNullPointer);
  EXPECT_EQ(t.GetCount(), 6);
}

// The table keeps its own list of named slots; whatever is done to it, its lookups must answer
// what a plain scan of the slots answers.
TEST(NameTable, LookupsAgreeWithAPlainScan) {
  // The empty name belongs in the list because FindOrAdd appends empty entries, so a search for ""
  // has real matches. The two spellings of cuser check that case matters.
  const char* names[] = {"", "A", "B", "CUser", "cuser"};
  std::srand(7);
  CNameTable t;
  for (int step = 0; step < 3000; ++step) {
    // Half of the steps look up or add, two in ten delete and two in ten replace. The remaining
    // value adds a copy, or empties the table when the step is a multiple of 500.
    int op = std::rand() % 10;
    const char* name = names[std::rand() % 5];
    int slot = std::rand() % 40;
    if (op < 5) {
      t.FindOrAdd(name, nullptr);
    } else if (op < 7) {
      t.DeleteAt(slot);
    } else if (op < 9) {
      CStr* s = plat::New<CStr>(name);
      // The table owns the string only when SetAt succeeds; a refused slot leaves it to be deleted
      // here.
      if (t.SetAt(slot, s) != 0) plat::Delete(s);
    } else if (step % 500 == 0) {
      t.RemoveAll();
    } else {
      t.AddCopy(CStr(name));
    }
    for (const char* probe : names) {
      int expected = -1;
      // The reference answer is the lowest slot with exactly this text. Holes give null and are
      // passed over.
      for (int i = 0; i < static_cast<int>(t.HighWater()); ++i) {
        CStr* s = t.GetAt(i);
        if (s && std::string(s->Text()) == probe) {
          expected = i;
          break;
        }
      }
      ASSERT_EQ(t.Find(probe), expected) << "step " << step << " probe '" << probe << "'";
    }
  }
}

}  // namespace
