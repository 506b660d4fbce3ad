// Engine results pinned bit for bit on the decays the speed work is measured
// on (4096 channels, Poisson noise): one to five components, the background
// held, fitted, or held off its true value as a background offset of the
// search holds it, and IRF shifts on both sides of the true one. Each result
// is a hash of every bit the engine writes; a change of arithmetic order that
// moves a last bit anywhere shows here, and a failure prints the new hash.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "libs/halvex/halvex.h"
#include "tests/libs/halvex/reference/synth.h"

namespace {

class Fnv {
 public:
  template <typename T>
  Fnv& Add(const T* v, size_t count) {
    const auto* p = reinterpret_cast<const unsigned char*>(v);
    for (size_t i = 0; i < sizeof(T) * count; ++i) h_ = (h_ ^ p[i]) * 1099511628211ull;
    return *this;
  }
  uint64_t Value() const { return h_; }

 private:
  uint64_t h_ = 1469598103934665603ull;
};

enum class Background { kHeld, kFitted, kHeldOff };

struct PinCase {
  int n;
  Background bg;
  int shift;
  uint64_t pin;
};

uint64_t FitAndHash(const PinCase& c, int* result) {
  const synth::Decay d = synth::SpeedDecay(c.n);
  auto t = std::make_unique<DTBL>();
  synth::FillTable(t.get(), d, c.n, 90, 4096, c.bg != Background::kFitted);
  // The IRF moved as the front end moves it, emptied where it comes from
  // outside the table.
  for (int j = 0; j < kDtblChannels; ++j) {
    const int from = j - c.shift;
    t->irf[j] = from >= 0 && from < static_cast<int>(d.irf.size()) ? d.irf[from] : 0.0;
  }
  if (c.bg == Background::kHeldOff) t->background = (d.bg * d.scale + 2.0) / d.scale;
  *result = HALVEX_FitTable(t.get(), nullptr);
  Fnv h;
  h.Add(result, 1)
      .Add(t->amplitude, kDtblMaxComponents)
      .Add(t->tau, kDtblMaxComponents)
      .Add(t->tauStep, kDtblMaxComponents)
      .Add(&t->chi2, 1)
      .Add(&t->background, 1)
      .Add(&t->tauLimitReached, 1)
      .Add(t->fit, kDtblChannels)
      .Add(t->residual, kDtblChannels);
  return h.Value();
}

const PinCase kPins[] = {
    {1, Background::kHeld, -2, 14723538840434525408ull},  {1, Background::kHeld, 1, 10220139274185246819ull},
    {1, Background::kHeld, 4, 14891123307032617169ull},   {1, Background::kFitted, -2, 12235529477152964434ull},
    {1, Background::kFitted, 1, 2788049310615712583ull},  {1, Background::kHeldOff, 3, 8205378644831504635ull},
    {2, Background::kHeld, -2, 8930674124314597829ull},   {2, Background::kHeld, 1, 16096149716657332248ull},
    {2, Background::kHeld, 4, 18297522169955884012ull},   {2, Background::kFitted, -2, 7786686862184213190ull},
    {2, Background::kFitted, 1, 7883473310778062245ull},  {2, Background::kHeldOff, 3, 16029726589005839378ull},
    {3, Background::kHeld, -2, 2531012610637661897ull},   {3, Background::kHeld, 1, 3197054518066116225ull},
    {3, Background::kHeld, 4, 4077594143964470582ull},    {3, Background::kFitted, -2, 16352155568218115757ull},
    {3, Background::kFitted, 1, 12842156571581779959ull}, {3, Background::kHeldOff, 3, 13680964706719571569ull},
    {4, Background::kHeld, -2, 8924759135223220450ull},   {4, Background::kHeld, 1, 17609162119679545166ull},
    {4, Background::kHeld, 4, 11247487904082606944ull},   {4, Background::kFitted, 1, 10578959735164503508ull},
    {4, Background::kHeldOff, 3, 4729734125144371007ull}, {5, Background::kHeld, -2, 5470917259122246823ull},
    {5, Background::kHeld, 1, 7244983768918633760ull},    {5, Background::kHeld, 4, 11534456750088233554ull},
    {5, Background::kFitted, 1, 6361502621230527736ull},  {5, Background::kHeldOff, 3, 12136894577979868088ull},
};

void ExpectPins(const char* path) {
  for (const PinCase& c : kPins) {
    int result = -1;
    const uint64_t now = FitAndHash(c, &result);
    EXPECT_EQ(result, HALVEX_FIT_DONE);
    EXPECT_EQ(now, c.pin) << path << " path, n " << c.n << " background " << static_cast<int>(c.bg) << " shift "
                          << c.shift << "\n  now: " << now << "ull";
  }
}

// The path the environment caps the fits at (run by ctest with
// LUMIVEX_FIT_KERNELS set too), before anything else changes it.
TEST(EnginePins, TheEnvironmentCapsThePath) {
  const char* setting = std::getenv("LUMIVEX_FIT_KERNELS");
  const std::string path = HALVEX_KernelPath();
  const std::string set = setting != nullptr ? setting : "";
  if (set == "baseline") {
    EXPECT_EQ(path, "baseline");
  } else if (set == "avx2") {
    EXPECT_NE(path, "AVX-512");
  }
  EXPECT_TRUE(path == "AVX-512" || path == "AVX2" || path == "baseline") << path;
}

TEST(EnginePins, WideDecaysGiveThePinnedBits) { ExpectPins(HALVEX_KernelPath()); }

// Every path this machine runs gives the same bits.
TEST(EnginePins, EveryPathGivesThePinnedBits) {
  const std::string first = HALVEX_KernelPath();
  std::set<std::string> run = {first};
  for (const char* cap : {"avx512", "avx2", "baseline"}) {
    const char* path = HALVEX_CapKernelPath(cap);
    ASSERT_NE(path, nullptr) << cap;
    EXPECT_STREQ(HALVEX_KernelPath(), path);
    if (run.insert(path).second) ExpectPins(path);
  }
  EXPECT_STREQ(HALVEX_KernelPath(), "baseline");
  EXPECT_EQ(HALVEX_CapKernelPath("sse"), nullptr);
  EXPECT_EQ(HALVEX_CapKernelPath(nullptr), nullptr);
  EXPECT_STREQ(HALVEX_KernelPath(), "baseline") << "an unknown name changes nothing";
  std::printf("paths run: %zu\n", run.size());
}

// A held lifetime so short that its curve is zero after the IRF, and a
// channel there whose data is the least number above the held background of
// 0: that channel's weights are infinite, and the sums take them as they
// always have.
TEST(EnginePins, AnInfiniteWeightOnAZeroCurveStaysInTheSums) {
  const synth::Decay d = synth::SpeedDecay(1);
  auto t = std::make_unique<DTBL>();
  synth::FillTable(t.get(), d, 1, 90, 4096, true);
  t->fixedTau[0] = 1;
  t->tau[0] = 1e-3;
  t->background = 0.0;
  t->data[3000] = 4.9e-324;
  int result = HALVEX_FitTable(t.get(), nullptr);
  Fnv h;
  h.Add(&result, 1)
      .Add(t->amplitude, kDtblMaxComponents)
      .Add(t->tau, kDtblMaxComponents)
      .Add(&t->chi2, 1)
      .Add(t->fit, kDtblChannels);
  EXPECT_EQ(h.Value(), 6326853487989087009ull) << "now: " << h.Value() << "ull";
}

}  // namespace
