// A series of a decay that many profiles never fill (the fit, the IRF and
// their display and normalised forms), or that is computed only when the
// display data is (the decay's display and log series). Sized without values it holds no
// memory and reads as that many zeros; the first access that may write
// makes the zeros its own. It is read and passed where a Series is.
#pragma once

#include <cstddef>
#include <initializer_list>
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
  ProfileSeries& operator=(Series&& values) noexcept;
  ProfileSeries& operator=(std::initializer_list<double> values) { return *this = Series(values); }

  // Reading: zeros not yet made are read from one shared run of zeros, so a
  // reader never makes them and never sees a value that was not written.
  const Series& Values() const { return m_Zeros > 0 ? SharedZeros(m_Zeros) : m_Values; }
  // Writing: the zeros are made here (std::bad_alloc when memory runs out,
  // the series unchanged). Inline: element writes go through it.
  Series& Values() {
    if (m_Zeros > 0) MakeZeros();
    return m_Values;
  }
  operator const Series&() const { return Values(); }
  operator Series&() { return Values(); }
  // True while the series is zeros that have not been made.
  bool IsUnmade() const { return m_Zeros > 0; }

  std::size_t size() const { return m_Zeros > 0 ? m_Zeros : m_Values.size(); }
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
  template <class F>
  void Compute(std::size_t n, F f) {
    if (m_Zeros == 0) return ComputeInto(m_Values, n, f);
    Series made;
    ComputeInto(made, n, f);
    *this = std::move(made);
  }
  void clear() noexcept;
  void shrink_to_fit() { m_Values.shrink_to_fit(); }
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
  // The series' own storage with the unmade zeros dropped, for a write that
  // replaces every value.
  Series& Resolve() noexcept {
    m_Zeros = 0;
    return m_Values;
  }

  Series m_Values;
  std::size_t m_Zeros = 0;  // > 0: the series is this many unmade zeros, m_Values empty
};
