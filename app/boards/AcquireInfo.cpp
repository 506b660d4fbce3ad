#include "app/boards/AcquireInfo.h"

#include <algorithm>
#include <cstdint>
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
// Folds a frame into the sums, copies it and returns the largest sum. The
// vector units of the x86-64 baseline have no unsigned maximum, so a
// version for AVX2 is chosen at run time where the processor has it.
template <typename T>
inline uint32_t FoldLoop(const T* frame, uint32_t* s, uint32_t* l, size_t n) {
  uint32_t top = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto v = static_cast<uint32_t>(frame[i]);
    const uint32_t sum = s[i] + v;  // wraps at 2^32
    s[i] = sum;
    l[i] = v;
    top = sum > top ? sum : top;
  }
  return top;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define LVX_FOLD_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define LVX_FOLD_CLONES
#endif

LVX_FOLD_CLONES uint32_t Fold16(const uint16_t* frame, uint32_t* s, uint32_t* l, size_t n) {
  return FoldLoop(frame, s, l, n);
}
LVX_FOLD_CLONES uint32_t Fold32(const uint32_t* frame, uint32_t* s, uint32_t* l, size_t n) {
  return FoldLoop(frame, s, l, n);
}
}  // namespace

int CAcquireInfo::AddFrame(const uint16_t* frame, int64_t n) {
  if (frame && !m_Sum.empty() && n == m_Count && static_cast<size_t>(n) == m_Sum.size())
    m_SumMax = Fold16(frame, m_Sum.data(), m_LastFrame.data(), m_Sum.size());
  return 0;
}

int CAcquireInfo::AddFrame(const uint32_t* frame, int64_t n) {
  if (frame && !m_Sum.empty() && n == m_Count && static_cast<size_t>(n) == m_Sum.size())
    m_SumMax = Fold32(frame, m_Sum.data(), m_LastFrame.data(), m_Sum.size());
  return 0;
}

double CAcquireInfo::LastFrameSum() const {
  const uint32_t* frame = LastFrame();
  double sum = 0.0;
  if (frame)
    for (int64_t i = 0; i < m_Count; ++i) sum += frame[i];
  return sum;
}
