#include "app/data/ProfileSeries.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

void PendingSlot::RunFill() const {
  // Kept alive while Run takes it from every holder, this one included.
  const std::shared_ptr<PendingFill> fill = m_Fill;
  fill->Run();
}

ProfileSeries& ProfileSeries::operator=(const Series& values) {
  m_Slot.Settle();
  // Values another holder has are let go (values may be them: they live on).
  if (HeldElsewhere()) m_Shared.reset();
  (m_Shared ? *m_Shared : m_Values) = values;
  m_Zeros = 0;
  return *this;
}

ProfileSeries& ProfileSeries::operator=(Series&& values) {
  m_Slot.Settle();
  if (HeldElsewhere()) m_Shared.reset();
  Series& target = m_Shared ? *m_Shared : m_Values;
  if (&target != &values) target = std::move(values);
  m_Zeros = 0;
  return *this;
}

void ProfileSeries::MakeZeros() {
  m_Values.resize(m_Zeros);
  m_Zeros = 0;
}

std::shared_ptr<const Series> ProfileSeries::Share() {
  m_Slot.Settle();
  // The run of zeros lives as long as the program.
  if (m_Zeros > 0) return {std::shared_ptr<const Series>(), &SharedZeros(m_Zeros)};
  if (!m_Shared) {
    m_Shared = std::make_shared<Series>(std::move(m_Values));
    m_Values = Series();
  }
  return m_Shared;
}

void ProfileSeries::ShareFrom(ProfileSeries& other) {
  if (&other == this) return;
  m_Slot.Settle();
  other.Share();
  m_Values = Series();
  m_Zeros = other.m_Zeros;  // unmade zeros stay unmade
  m_Shared = other.m_Shared;
}

bool ProfileSeries::ShareIfSame(ProfileSeries& other) {
  if (SharesValuesWith(other)) return true;
  const Series& mine = std::as_const(*this).Values();
  const Series& theirs = std::as_const(other).Values();
  if (mine.size() != theirs.size() || IsUnmade() != other.IsUnmade()) return false;
  // Bit for bit: a series that reads the same in every way.
  if (!mine.empty() && std::memcmp(mine.data(), theirs.data(), mine.size() * sizeof(double)) != 0) return false;
  ShareFrom(other);
  return true;
}

void ProfileSeries::resize(std::size_t n) {
  m_Slot.Settle();
  // The length it has already: shared values stay shared, nothing is made.
  if (size() == n) return;
  if (m_Zeros > 0 || size() == 0) {
    m_Values.clear();
    m_Shared.reset();
    m_Zeros = n;
    return;
  }
  Own().resize(n);
}

void ProfileSeries::clear() {
  m_Slot.Settle();
  m_Values.clear();
  m_Shared.reset();
  m_Zeros = 0;
}

const Series& ProfileSeries::SharedZeros(std::size_t n) {
  // Element reads of one series come in runs: the last length is kept per thread.
  thread_local const Series* last = nullptr;
  if (last != nullptr && last->size() == n) return *last;
  static std::mutex lock;
  static std::map<std::size_t, std::unique_ptr<const Series>> runs;
  const std::lock_guard<std::mutex> hold(lock);
  std::unique_ptr<const Series>& run = runs[n];
  if (!run) run = std::make_unique<const Series>(n, 0.0);
  last = run.get();
  return *run;
}
