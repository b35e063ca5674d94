// Attach and detach: counting, the single core, the resource module, and the exports' answer
// when the core could not be made.
#include "api/Frame.h"

#include "api/CInstallCore.h"
#include "platform/memory.h"
#include "platform/module.h"
#include "porter.h"
#include "support/test_env.h"

namespace {

class FrameTest : public porter_test::PorterTest {
 protected:
  void TearDown() override {
    plat::fault::FailAllocationAt(0);
    while (AttachCount() > 0) ProcessDetach();
    PorterTest::TearDown();
  }
};

TEST_F(FrameTest, OnlyTheFirstAttachMakesTheCoreAndOnlyTheLastDetachDestroysIt) {
  ASSERT_EQ(AttachCount(), 0);
  ASSERT_EQ(TheCore(), nullptr);
  EXPECT_EQ(ProcessAttach(plat::OwnModule()), 1);
  CInstallCore* core = TheCore();
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(ModuleHandle(), plat::OwnModule());
  // No companion library lies in the trusted places of the test programs.
  EXPECT_EQ(plat::ResourceModule(), plat::OwnModule());

  EXPECT_EQ(ProcessAttach(plat::OwnModule()), 1);
  EXPECT_EQ(AttachCount(), 2);
  EXPECT_EQ(TheCore(), core);

  EXPECT_EQ(ProcessDetach(), 1);
  EXPECT_EQ(AttachCount(), 1);
  EXPECT_EQ(TheCore(), core);

  EXPECT_EQ(ProcessDetach(), 1);
  EXPECT_EQ(AttachCount(), 0);
  EXPECT_EQ(TheCore(), nullptr);
  EXPECT_EQ(plat::ResourceModule(), ModuleHandle());
}

TEST_F(FrameTest, AStrayDetachKeepsTheCountAtZero) {
  EXPECT_EQ(ProcessDetach(), 1);
  EXPECT_EQ(AttachCount(), 0);
}

TEST_F(FrameTest, WithoutACoreEveryExportButTheVersionAnswersNoUsers) {
  // The first attachment with one allocation failing in turn, until one leaves no core.
  for (long n = 1;; ++n) {
    plat::fault::FailAllocationAt(n);
    EXPECT_EQ(ProcessAttach(plat::OwnModule()), 1);
    const bool reached = plat::fault::AllocationCount() >= n;
    plat::fault::FailAllocationAt(0);
    if (TheCore() == nullptr) break;
    ASSERT_TRUE(reached) << "every attachment made a core, up to " << n;
    EXPECT_EQ(ProcessDetach(), 1);
  }
  EXPECT_EQ(AttachCount(), 1);

  char buffer[64];
  int16_t size = sizeof buffer;
  EXPECT_EQ(TrnGetPath(1, buffer, &size), kStatusNoUsers);
  EXPECT_EQ(TrnSetPath(1, "C:\\Desk\\"), kStatusNoUsers);
  int32_t major = -1, minor = -1;
  EXPECT_EQ(OrbGetLibVersion(&major, &minor), 0);
  EXPECT_EQ(major, 4);
  EXPECT_EQ(minor, 0);
  EXPECT_EQ(ProcessDetach(), 1);
}

TEST_F(FrameTest, VersionNeedsBothPointersAndWritesThroughNeitherOtherwise) {
  int32_t major = -1, minor = -1;
  EXPECT_EQ(OrbGetLibVersion(nullptr, &minor), kStatusNoOutput);
  EXPECT_EQ(OrbGetLibVersion(&major, nullptr), kStatusNoOutput);
  EXPECT_EQ(major, -1);
  EXPECT_EQ(minor, -1);
  EXPECT_EQ(OrbGetLibVersion(&major, &minor), 0);
  EXPECT_EQ(major, 4);
  EXPECT_EQ(minor, 0);
}

}  // namespace
