#include "app/boards/AcquireInfo.h"

#include <algorithm>
#include <exception>

int CAcquireInfo::Allocate(int64_t count) {
  if (count <= 0) return 0;
  FreeBuffers();
  try {
    m_Sum.assign(static_cast<size_t>(count), 0u);
    m_LastFrame.assign(static_cast<size_t>(count), 0u);
  } catch (const std::exception&) {  // bad_alloc, length_error
    FreeBuffers();
    m_Count = 0;  // nothing allocated
    return 0;
  }
  m_Count = count;
  m_SumMax = 0;
  return 1;
}

void CAcquireInfo::Reset() {
  m_ReadCount = 0;
  m_Max = 0;
  m_ElapsedMs = 0;
  m_InfoTotal = 0;
  m_FrameCount = 0;
  m_Count = 0;
  FreeBuffers();
}

int CAcquireInfo::FreeBuffers() {
  m_SumMax = 0;
  std::vector<uint32_t>().swap(m_Sum);
  std::vector<uint32_t>().swap(m_LastFrame);
  return 1;
}

void CAcquireInfo::UpdateMax() {
  if (m_Sum.empty()) return;
  // The largest sum is kept by every fold, so no second pass is needed.
  m_Max = std::max(m_Max, m_SumMax);
}

namespace {
template <typename T>
uint32_t Fold(const T* frame, std::vector<uint32_t>& sum, std::vector<uint32_t>& last) {
  const size_t n = sum.size();
  uint32_t* s = sum.data();
  uint32_t* l = last.data();
  uint32_t top = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto v = static_cast<uint32_t>(frame[i]);
    s[i] += v;  // wraps at 2^32
    l[i] = v;
    top = std::max(top, s[i]);
  }
  return top;
}
}  // namespace

int CAcquireInfo::AddFrame(const uint16_t* frame, int64_t n) {
  if (frame && !m_Sum.empty() && n == m_Count && static_cast<size_t>(n) == m_Sum.size())
    m_SumMax = Fold(frame, m_Sum, m_LastFrame);
  return 0;
}

int CAcquireInfo::AddFrame(const uint32_t* frame, int64_t n) {
  if (frame && !m_Sum.empty() && n == m_Count && static_cast<size_t>(n) == m_Sum.size())
    m_SumMax = Fold(frame, m_Sum, m_LastFrame);
  return 0;
}
