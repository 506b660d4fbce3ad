/*
 * Checks how frames of counts are folded into one 32-bit sum per channel. Allocation sets the
 * length and zeroes the sums, each frame of that length is added and kept as the last one, and the
 * maximum is taken from the sums only when asked for. Each test builds its own object, so no state
 * passes between them.
 */
#include "app/boards/AcquireInfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The braces pick the vector's range constructor, since pointers are no uint32_t values: the
// result is a copy of all m_Count sums.
std::vector<uint32_t> Sums(const CAcquireInfo& a) { return {a.Sum(), a.Sum() + a.m_Count}; }

TEST(AcquireInfoTest, AllocateZeroesSumsAndKeepsCounters) {
  CAcquireInfo a;
  a.m_ReadCount = 3;
  ASSERT_EQ(a.Allocate(4), 1);
  EXPECT_EQ(Sums(a), (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(a.m_ReadCount, 3);
  const uint16_t frame[4] = {1, 2, 3, 4};
  // Makes the sums non-zero, so a refused Allocate that still cleared them would show.
  a.AddFrame(frame, 4);
  // Count 0 (or below) is refused and the arrays stay as they were.
  EXPECT_EQ(a.Allocate(0), 0);
  EXPECT_EQ(a.Allocate(-5), 0);
  EXPECT_EQ(Sums(a), (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST(AcquireInfoTest, FramesAreFoldedAndTheLastOneKept) {
  CAcquireInfo a;
  ASSERT_EQ(a.Allocate(3), 1);
  const uint16_t f1[3] = {10, 0, 65535};
  const uint16_t f2[3] = {1, 2, 65535};
  a.AddFrame(f1, 3);
  a.AddFrame(f2, 3);
  EXPECT_EQ(Sums(a), (std::vector<uint32_t>{11, 2, 131070}));
  EXPECT_EQ(std::vector<uint32_t>(a.LastFrame(), a.LastFrame() + 3), (std::vector<uint32_t>{1, 2, 65535}));
  // A frame of another length (range changed without a new Allocate) is dropped.
  const uint16_t f3[4] = {5, 5, 5, 5};
  a.AddFrame(f3, 4);
  a.AddFrame(f3, 2);
  EXPECT_EQ(Sums(a), (std::vector<uint32_t>{11, 2, 131070}));
  EXPECT_EQ(a.LastFrame()[0], 1u);
}

TEST(AcquireInfoTest, WideFramesKeepCountsAbove16Bits) {
  CAcquireInfo a;
  ASSERT_EQ(a.Allocate(2), 1);
  const uint32_t frame[2] = {70000, 5};
  a.AddFrame(frame, 2);
  EXPECT_EQ(Sums(a), (std::vector<uint32_t>{70000, 5}));
}

TEST(AcquireInfoTest, SumsWrapAndTheMaximumIsUnsignedAndNeverLowered) {
  CAcquireInfo a;
  ASSERT_EQ(a.Allocate(2), 1);
  const uint32_t big[2] = {0xFFFFFFF0u, 0x80000000u};
  a.AddFrame(big, 2);
  a.UpdateMax();
  EXPECT_EQ(a.m_Max, 0xFFFFFFF0u);  // a signed comparison would pick neither
  // 0xFFFFFFF0 + 0x20 wraps to 0x10. The largest sum is then 0x80000000, below the maximum already
  // held, which must stay.
  const uint32_t more[2] = {0x20, 0};
  a.AddFrame(more, 2);
  EXPECT_EQ(a.Sum()[0], 0x10u);
  a.UpdateMax();
  EXPECT_EQ(a.m_Max, 0xFFFFFFF0u);
}

TEST(AcquireInfoTest, ResetClearsAllButTheCursorCount) {
  CAcquireInfo a;
  ASSERT_EQ(a.Allocate(2), 1);
  a.m_ReadCount = 1;
  a.m_Max = 9;
  a.m_ElapsedMs = 4;
  a.m_InfoTotal = 7;
  a.m_FrameCount = 2;
  a.m_CursorCount = 55;
  a.Reset();
  EXPECT_EQ(a.m_ReadCount, 0);
  EXPECT_EQ(a.m_Max, 0u);
  EXPECT_EQ(a.m_ElapsedMs, 0);
  EXPECT_EQ(a.m_InfoTotal, 0);
  EXPECT_EQ(a.m_FrameCount, 0);
  EXPECT_EQ(a.m_Count, 0);
  EXPECT_FALSE(a.HasBuffers());
  EXPECT_EQ(a.m_CursorCount, 55u);
  a.UpdateMax();  // no array: nothing happens
  EXPECT_EQ(a.m_Max, 0u);
  const uint16_t frame[2] = {1, 1};
  // The length 0 equals m_Count after Reset, so a length check alone does not stop this call.
  a.AddFrame(frame, 0);
  EXPECT_EQ(a.Sum(), nullptr);
}

TEST(AcquireInfoTest, FailedAllocationLeavesNoArrays) {
  CAcquireInfo a;
  ASSERT_EQ(a.Allocate(4), 1);
  // So many 32-bit sums exceed any address space. The four allocated before must be gone too.
  EXPECT_EQ(a.Allocate(INT64_MAX / 2), 0);
  EXPECT_FALSE(a.HasBuffers());
  EXPECT_EQ(a.m_Count, 0);
}

}  // namespace
