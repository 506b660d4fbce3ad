// The histogram accumulator of the board controllers that read raw frames
// themselves (TDC module, Parvel board): 32-bit channel sums, a copy of the
// last frame, and the counters the stop conditions and progress read.
// Not locked: the acquiring thread is the only writer; readers accept a
// value one read old.
#pragma once

#include <cstdint>
#include <vector>

class CAcquireInfo {
 public:
  CAcquireInfo() { Reset(); }
  virtual ~CAcquireInfo() = default;
  CAcquireInfo(const CAcquireInfo&) = delete;
  CAcquireInfo& operator=(const CAcquireInfo&) = delete;

  // Both arrays with count entries, sums zeroed; counters untouched. 0 for
  // count 0 or below (the arrays stay) and when memory runs out (both freed).
  int Allocate(int64_t count);
  // Counters and count to 0, arrays freed; the cursor count stays.
  void Reset();
  int FreeBuffers();  // 1; counters and count unchanged
  // Raises the maximum to the largest sum (never lowers it).
  void UpdateMax();
  // Adds a frame of exactly count channels to the sums and keeps a copy of
  // it; a frame of another length changes nothing. Always 0.
  int AddFrame(const uint16_t* frame, int64_t n);
  // The same for frames of 32-bit channel counts (no count is cut to 16 bits).
  int AddFrame(const uint32_t* frame, int64_t n);

  bool HasBuffers() const { return !m_Sum.empty(); }
  const uint32_t* Sum() const { return m_Sum.empty() ? nullptr : m_Sum.data(); }
  const uint32_t* LastFrame() const { return m_LastFrame.empty() ? nullptr : m_LastFrame.data(); }
  // The counts of the last frame added; 0 without one.
  double LastFrameSum() const;

  int32_t m_ReadCount = 0;     // device reads or cycles folded in
  uint32_t m_Max = 0;          // highest channel sum seen by UpdateMax
  uint32_t m_CursorCount = 0;  // written by the measurement loop; never reset here
  int32_t m_ElapsedMs = 0;     // duration of the last read-and-fold
  uint16_t m_InfoTotal = 0;    // running sum of the Parvel information word
  int32_t m_FrameCount = 0;    // frames folded in
  int64_t m_Count = 0;         // channels of both arrays; 0 when none

 private:
  std::vector<uint32_t> m_Sum;
  std::vector<uint32_t> m_LastFrame;
  uint32_t m_SumMax = 0;  // largest entry of m_Sum
};
