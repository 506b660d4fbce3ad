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
  std::vector<uint32_t>().swap(m_Sum);
  std::vector<uint32_t>().swap(m_LastFrame);
  return 1;
}

void CAcquireInfo::UpdateMax() {
  if (m_Sum.empty()) return;
  m_Max = std::max(m_Max, *std::max_element(m_Sum.begin(), m_Sum.end()));
}

namespace {
template <typename T>
void Fold(const T* frame, std::vector<uint32_t>& sum, std::vector<uint32_t>& last) {
  const size_t n = sum.size();
  for (size_t i = 0; i < n; ++i) {
    sum[i] += static_cast<uint32_t>(frame[i]);  // wraps at 2^32
    last[i] = static_cast<uint32_t>(frame[i]);
  }
}
}  // namespace

int CAcquireInfo::AddFrame(const uint16_t* frame, int64_t n) {
  if (frame && !m_Sum.empty() && n == m_Count && static_cast<size_t>(n) == m_Sum.size())
    Fold(frame, m_Sum, m_LastFrame);
  return 0;
}

int CAcquireInfo::AddFrame(const uint32_t* frame, int64_t n) {
  if (frame && !m_Sum.empty() && n == m_Count && static_cast<size_t>(n) == m_Sum.size())
    Fold(frame, m_Sum, m_LastFrame);
  return 0;
}
