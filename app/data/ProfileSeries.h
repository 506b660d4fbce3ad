// A series of a decay that many profiles never fill (the fit, the IRF and
// their display and normalised forms), or that is computed only when the
// display data is (the decay's display and log series). Sized without values it holds no
// memory and reads as that many zeros; the first access that may write
// makes the zeros its own. It is read and passed where a Series is.
//
// A series may also wait for a fill that computes it together with others
// (a decay's display series): every access runs that fill first, once.
//
// Its values can be shared read-only (Share): a later write to the series
// copies them first, or replaces them, so what was shared never changes.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

using Series = std::vector<double>;

// Sets out to the n values f(0) .. f(n-1): in place when it holds n values,
// else built anew (no zeros written first). std::bad_alloc leaves out as it was.
template <class F>
void ComputeInto(Series& out, std::size_t n, F f) {
  if (out.size() == n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = f(i);
    return;
  }
  Series made;
  made.reserve(n);
  for (std::size_t i = 0; i < n; ++i) made.push_back(f(i));
  out = std::move(made);
}

// Work that fills a group of series (and values) when the first of them is
// touched. Run takes it from every holder before it computes, so a holder
// touched by the fill itself reads plainly.
class PendingFill {
 public:
  virtual ~PendingFill() = default;
  virtual void Run() = 0;
};

// The fill a series or value waits for, if any. A copy or a move settles the
// source first and carries no fill, so a fill never reaches past the record
// whose holders it was given to; an assignment settles the target too, so the
// rest of its group still gets the values of the fill.
class PendingSlot {
 public:
  PendingSlot() = default;
  PendingSlot(const PendingSlot& other) { other.Settle(); }
  PendingSlot(PendingSlot&& other) { other.Settle(); }
  PendingSlot& operator=(const PendingSlot& other) {
    other.Settle();
    Settle();
    return *this;
  }
  PendingSlot& operator=(PendingSlot&& other) { return *this = std::as_const(other); }
  ~PendingSlot() = default;

  // Runs the fill if one is waiting. Inline: every access goes through it.
  void Settle() const {
    if (m_Fill) RunFill();
  }
  bool IsPending() const { return m_Fill != nullptr; }
  PendingFill* Fill() const { return m_Fill.get(); }
  void Attach(std::shared_ptr<PendingFill> fill) noexcept { m_Fill = std::move(fill); }
  void Detach() noexcept { m_Fill.reset(); }

 private:
  void RunFill() const;
  std::shared_ptr<PendingFill> m_Fill;
};

// A number computed with a group of pending series (a decay's IRF display
// scale): read and written as a double, after the group's fill has run.
class ProfileValue {
 public:
  ProfileValue(double value = 0.0) : m_Value(value) {}  // NOLINT: read and written as a double
  ProfileValue& operator=(double value) {
    m_Slot.Settle();
    m_Value = value;
    return *this;
  }
  operator double() const {  // NOLINT
    m_Slot.Settle();
    return m_Value;
  }
  PendingSlot& Slot() { return m_Slot; }

 private:
  PendingSlot m_Slot;  // first: a copy settles the source before the value is copied
  double m_Value;
};

class ProfileSeries {
 public:
  using value_type = double;
  using size_type = std::size_t;
  using iterator = Series::iterator;
  using const_iterator = Series::const_iterator;

  ProfileSeries() = default;
  // Explicit: a Series beside a ProfileSeries (as in a ?: of the two) reads
  // it as a Series, never the other way round.
  explicit ProfileSeries(const Series& values) : m_Values(values) {}
  explicit ProfileSeries(Series&& values) noexcept : m_Values(std::move(values)) {}
  ProfileSeries(std::initializer_list<double> values) : m_Values(values) {}
  ProfileSeries& operator=(const Series& values);
  ProfileSeries& operator=(Series&& values);
  ProfileSeries& operator=(std::initializer_list<double> values) { return *this = Series(values); }

  // Reading: zeros not yet made are read from one shared run of zeros, so a
  // reader never makes them and never sees a value that was not written.
  const Series& Values() const {
    m_Slot.Settle();
    return m_Zeros > 0 ? SharedZeros(m_Zeros) : m_Shared ? *m_Shared : m_Values;
  }
  // Writing: the zeros are made here, shared values copied (std::bad_alloc
  // when memory runs out, the series unchanged). Inline: element writes go through it.
  Series& Values() {
    m_Slot.Settle();
    if (m_Zeros > 0) MakeZeros();
    return Own();
  }
  // The values as they are now, read-only and kept alive by the holder
  // whatever later becomes of the series.
  std::shared_ptr<const Series> Share();
  // Takes the values other holds now without copying them: the two series
  // share them until either is written, which copies first.
  void ShareFrom(ProfileSeries& other);
  // Whether this series and other hold the same shared values.
  bool SharesValuesWith(const ProfileSeries& other) const {
    m_Slot.Settle();
    other.m_Slot.Settle();
    return m_Shared != nullptr && m_Shared == other.m_Shared;
  }
  // ShareFrom(other) when other holds the same values, bit for bit (or
  // shares them already); false, and nothing changed, otherwise.
  bool ShareIfSame(ProfileSeries& other);
  operator const Series&() const { return Values(); }
  operator Series&() { return Values(); }
  // True while the series is zeros that have not been made.
  bool IsUnmade() const {
    m_Slot.Settle();
    return m_Zeros > 0;
  }

  std::size_t size() const {
    m_Slot.Settle();
    return m_Zeros > 0 ? m_Zeros : m_Shared ? m_Shared->size() : m_Values.size();
  }
  bool empty() const { return size() == 0; }
  // Sizes to n; zeros added to a series without values are not made.
  void resize(std::size_t n);
  void resize(std::size_t n, double value) { Values().resize(n, value); }
  void assign(std::size_t n, double value) { Resolve().assign(n, value); }
  template <class It>
  void assign(It first, It last) {
    Resolve().assign(first, last);
  }
  // ComputeInto for this series; unmade zeros are never made for it.
  // Shared values are replaced, not written over.
  template <class F>
  void Compute(std::size_t n, F f) {
    m_Slot.Settle();
    if (m_Zeros == 0 && !HeldElsewhere()) return ComputeInto(Own(), n, f);
    Series made;
    ComputeInto(made, n, f);
    *this = std::move(made);
  }
  void clear();
  void shrink_to_fit() {
    m_Slot.Settle();
    if (!HeldElsewhere()) Own().shrink_to_fit();
  }
  void push_back(double v) { Values().push_back(v); }

  const double& operator[](std::size_t i) const { return Values()[i]; }
  double& operator[](std::size_t i) { return Values()[i]; }
  const double* data() const { return Values().data(); }
  double* data() { return Values().data(); }
  const_iterator begin() const { return Values().begin(); }
  const_iterator end() const { return Values().end(); }
  iterator begin() { return Values().begin(); }
  iterator end() { return Values().end(); }
  const double& front() const { return Values().front(); }
  const double& back() const { return Values().back(); }
  double& front() { return Values().front(); }
  double& back() { return Values().back(); }

  friend bool operator==(const ProfileSeries& a, const ProfileSeries& b) { return a.Values() == b.Values(); }
  friend bool operator==(const ProfileSeries& a, const Series& b) { return a.Values() == b; }

 private:
  // n zeros, made once per length and never freed (readers may hold them).
  static const Series& SharedZeros(std::size_t n);
  void MakeZeros();
  bool HeldElsewhere() const { return m_Shared && m_Shared.use_count() != 1; }
  // The storage of the values, copied first when another holder has them.
  // Inline: element writes go through it.
  Series& Own() {
    if (!m_Shared) return m_Values;
    if (m_Shared.use_count() != 1) m_Shared = std::make_shared<Series>(std::as_const(*m_Shared));
    return *m_Shared;
  }
  // The series' own storage with the unmade zeros dropped, for a write that
  // replaces every value.
  Series& Resolve() {
    m_Slot.Settle();
    m_Zeros = 0;
    return Own();
  }

 public:
  // The fill this series waits for (see PendingSlot).
  PendingSlot& Slot() { return m_Slot; }
  const PendingSlot& Slot() const { return m_Slot; }
  bool IsPending() const { return m_Slot.IsPending(); }

 private:
  PendingSlot m_Slot;  // first: a copy or move settles the source before the values are taken
  Series m_Values;
  std::size_t m_Zeros = 0;  // > 0: the series is this many unmade zeros, m_Values empty
  // Once shared, the values (m_Values empty, no unmade zeros); others may hold them too.
  std::shared_ptr<Series> m_Shared;
};
