// Fit results pinned bit for bit: requests through the front end and tables
// through the engine, as the libraries computed them before their speed-ups.
// Any change of arithmetic order that moves a last bit shows here; a failure
// prints the record as it now is.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "libs/halvex/halvex.h"
#include "libs/morvex/morvex.h"
#include "platform/core/msgbox.h"
#include "tests/libs/halvex/reference/synth.h"

namespace {

// Folds the raw bytes of the array into 64 bits, an xor then a wrapping multiply for each byte in
// the manner of FNV-1a. Going by bytes means 0.0 and -0.0 give different hashes, and the stored
// hashes also rest on the byte order of the machine. Changing either constant here makes the
// pinned hashes useless.
uint64_t Hash(const double* v, int count) {
  uint64_t h = 1469598103934665603ull;
  const auto* p = reinterpret_cast<const unsigned char*>(v);
  for (size_t i = 0; i < sizeof(double) * count; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Compares representations, not values: == would take 0.0 and -0.0 as equal and would fail on a
// NaN that is pinned as a NaN.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A record as its initializer, to paste as a new pin.
class Printer {
 public:
  Printer& Int(long long v) { return Put("%lld", v); }
  Printer& Hash(uint64_t v) { return Put("%lluull", static_cast<unsigned long long>(v)); }
  // Hexadecimal floating point writes a double exactly, so the pasted text reads back to the same
  // bits: 10 prints as 0x1.4p+3, that is 1.25 times 8.
  Printer& Real(double v) { return Put("%a", v); }
  Printer& Reals(const double* v, int count) {
    // The brace brings its own separator, so first_ goes back to true for the first number inside
    // and to false after the closing brace. Int(0) followed by Reals over 10 and 60 gives 0,
    // {0x1.4p+3, 0x1.ep+5} and the next field then starts with a comma.
    text_.append(first_ ? "{" : ", {");
    first_ = true;
    for (int k = 0; k < count; ++k) Real(v[k]);
    text_.append("}");
    first_ = false;
    return *this;
  }
  std::string Done() { return "{" + text_ + "},"; }

 private:
  // The type of v has to fit the format exactly, since it passes through snprintf's variable
  // arguments; that is why the callers above convert first.
  template <typename T>
  Printer& Put(const char* format, T v) {
    // The longest texts are a double such as -0x1.fffffffffffffp+1023 with 24 characters and a
    // hash with 20 digits and three letters, so 48 leaves room; longer text would be cut off by
    // snprintf.
    char buf[48];
    std::snprintf(buf, sizeof buf, format, v);
    if (!first_) text_.append(", ");
    text_.append(buf);
    first_ = false;
    return *this;
  }
  std::string text_;
  bool first_ = true;
};

struct Decay {
  int channels, n;
  double tau[5];
  double irfCentre, irfSigma;
  int trueShift;
  double peakCounts;
  uint64_t seed;
};

// Copies all five lifetimes, unused zeros included. Fields of synth::Spec that are not set here,
// such as noise and bgCounts, stay as the Spec has them, so a change of its defaults moves the
// pins as well.
synth::Decay Make(const Decay& d) {
  synth::Spec s;
  s.channels = d.channels;
  s.n = d.n;
  for (int k = 0; k < 5; ++k) s.tau[k] = d.tau[k];
  s.irfCentre = d.irfCentre;
  s.irfSigma = d.irfSigma;
  s.trueShift = d.trueShift;
  s.peakCounts = d.peakCounts;
  s.seed = d.seed;
  return synth::Make(s);
}

// Read as 320 channels, one lifetime of 12, an IRF centred at 40 with sigma 3, shift 1, peak 5000
// and seed 31. Changing a number here calls for new pins in the rows that point to that decay.
constexpr Decay kSmall1{320, 1, {12}, 40, 3, 1, 5000, 31};
constexpr Decay kSmall2Up{320, 2, {5, 30}, 40, 3, 7, 5000, 32};
constexpr Decay kSmall3Down{320, 3, {4, 15, 60}, 40, 3, -4, 5000, 33};
constexpr Decay kSmall3{320, 3, {4, 15, 60}, 40, 3, 2, 5000, 34};
constexpr Decay kSmall4{240, 4, {3, 10, 30, 90}, 40, 3, 0, 5000, 35};
constexpr Decay kSmall5{400, 5, {3, 10, 30, 80, 200}, 40, 3, 1, 1e5, 36};
constexpr Decay kWide3{4096, 3, {15, 90, 600}, 100, 5, 0, 1e4, 37};

struct Request {
  const char* name;
  const Decay* decay;
  int n;
  bool fixedBg, autoShift;
  int shift;             // with autoShift false
  int start, end;        // fit range
  int irfStart, irfEnd;  // IRF window; 0, 0: the whole decay
  int held[5];           // 1: lifetime held at heldTau
  double heldTau[5];
};

// What is compared after a request. The two curves are kept as hashes, so a mismatch tells that a
// curve moved but not at which channel.
struct RequestPin {
  int status, shift, boxes;
  double amplitude[5], tau[5];
  double chi2, tauNR, background;
  uint64_t fit, irf;
};

// Must write the fields in the order in which RequestPin declares them, because the output is
// pasted back as a positional initializer.
std::string Line(const RequestPin& p) {
  return Printer()
      .Int(p.status)
      .Int(p.shift)
      .Int(p.boxes)
      .Reals(p.amplitude, 5)
      .Reals(p.tau, 5)
      .Real(p.chi2)
      .Real(p.tauNR)
      .Real(p.background)
      .Hash(p.fit)
      .Hash(p.irf)
      .Done();
}

// Builds the request, runs it through the asynchronous exports by polling once a millisecond, and
// copies the result into a record. A refused request gives status -1 with zeros elsewhere, which
// no pin has, so it shows as a mismatch.
RequestPin RunRequest(const Request& c) {
  const synth::Decay d = Make(*c.decay);
  auto r = std::make_unique<tagFITREQUEST>();
  // Has to come first: the window, shift and held lifetimes below overwrite parts of what it fills
  // in.
  synth::FillRequest(r.get(), d, c.n, c.start, c.end, c.fixedBg, c.autoShift);
  if (c.irfEnd > 0) {
    r->irfStartCh = c.irfStart;
    r->irfEndCh = c.irfEnd;
  }
  r->shift = c.shift;
  for (int k = 0; k < 5; ++k) {
    r->fixedTau[k] = c.held[k];
    if (c.held[k]) r->tau[k] = c.heldTau[k];
  }
  // The count of boxes below is taken from this list, so boxes of earlier requests have to go
  // first.
  plat::ClearAskedMessageBoxes();
  RequestPin p{};
  p.status = -1;
  if (MORVEX_CalcDecayAsync(r.get()) != 1) return p;
  while (MORVEX_IsNowCalcDecay(nullptr, nullptr) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  MORVEX_GetCalcDecayValue(r.get());
  p.status = r->status;
  p.shift = r->shift;
  p.boxes = static_cast<int>(plat::AskedMessageBoxes().size());
  // Goes through all five slots, not just the fitted ones: unused slots are pinned as 0x0p+0, and
  // a stray value in one of them is a mismatch.
  for (int k = 0; k < 5; ++k) {
    p.amplitude[k] = r->amplitude[k];
    p.tau[k] = r->tau[k];
  }
  p.chi2 = r->chi2;
  p.tauNR = r->tauNR;
  p.background = r->background;
  // Covers the whole array, so channels outside the fit range are pinned too.
  p.fit = Hash(r->fit, kFitChannels);
  // Depends on the IRF and the shift that was found, not on the lifetimes: the first kSmall1 row
  // and the kSmall5 row both end on shift 1 with the same IRF figures and share the hash
  // 199075170732816055.
  p.irf = Hash(r->irf, kFitChannels);
  return p;
}

bool Same(const RequestPin& a, const RequestPin& b) {
  bool same = a.status == b.status && a.shift == b.shift && a.boxes == b.boxes && a.fit == b.fit && a.irf == b.irf &&
              SameBits(a.chi2, b.chi2) && SameBits(a.tauNR, b.tauNR) && SameBits(a.background, b.background);
  for (int k = 0; k < 5; ++k) same = same && SameBits(a.amplitude[k], b.amplitude[k]) && SameBits(a.tau[k], b.tau[k]);
  return same;
}

// Row i belongs to row i of kRequestPins. In the n4 row with the second lifetime held, {0, 1} and
// {0, 10} hold that one at 10, and its pin gives back exactly 0x1.4p+3. The pins record what the
// search finds, not the truth: kSmall2Up is built with shift 7, and the plain n2 fixed row ends on
// 4.
const Request kRequests[] = {
    {"n1 fixed background, shift searched", &kSmall1, 1, true, true, 0, 30, 320, 0, 0, {}, {}},
    {"n2 fixed", &kSmall2Up, 2, true, true, 0, 30, 320, 0, 0, {}, {}},
    {"n3 fixed, best shift beyond the lower edge", &kSmall3Down, 3, true, true, 0, 30, 320, 0, 0, {}, {}},
    {"n3 fixed, IRF window, fit from channel 0", &kSmall3, 3, true, true, 0, 0, 320, 20, 80, {}, {}},
    {"n4 fixed, second lifetime held", &kSmall4, 4, true, true, 0, 30, 240, 0, 0, {0, 1}, {0, 10}},
    {"n5 fixed, last lifetime held", &kSmall5, 5, true, true, 0, 30, 400, 0, 0, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 200}},
    {"n2 fixed, shift given", &kSmall2Up, 2, true, false, 5, 30, 320, 0, 0, {}, {}},
    {"n2 fixed, both lifetimes held", &kSmall2Up, 2, true, true, 0, 30, 320, 0, 0, {1, 1}, {5.5, 28}},
    {"n1 free background", &kSmall1, 1, false, true, 0, 30, 320, 0, 0, {}, {}},
    {"n2 free, first lifetime held", &kSmall2Up, 2, false, true, 0, 30, 320, 0, 0, {1}, {5}},
    {"n3 free, IRF window", &kSmall3, 3, false, true, 0, 30, 320, 20, 80, {}, {}},
    {"n4 free, shift given", &kSmall4, 4, false, false, -1, 30, 240, 0, 0, {}, {}},
    {"n3 fixed, 4096 channels", &kWide3, 3, true, true, 0, 90, 4096, 0, 0, {}, {}},
};

const RequestPin kRequestPins[] = {
    {0,
     1,
     0,
     {0x1.058fe57219476p+10, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0},
     {0x1.7f29df4ea94b6p+3, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0},
     0x1.3475988180a11p-12,
     0x0p+0,
     0x1.06eecbe029155p-9,
     15210338591405502076ull,
     199075170732816055ull},
    {0,
     4,
     0,
     {-0x1.9053b22a21b3ap+10, 0x1.794717f8e4034p+9, 0x0p+0, 0x0p+0, 0x0p+0},
     {0x1.63c39d73b75b8p-1, 0x1.b498dc690b1d9p+4, 0x0p+0, 0x0p+0, 0x0p+0},
     0x1.242e832e04de6p-10,
     0x0p+0,
     0x1.0709d0041c274p-9,
     12939313980178905520ull,
     14380566047815426231ull},
    {0,
     -4,
     0,
     {0x1.8b655bc627858p+8, 0x1.21112bb8089a2p+8, 0x1.6d72c69b1e776p+8, 0x0p+0, 0x0p+0},
     {0x1.3abc85d53dde9p+2, 0x1.fc370cf889d2ep+3, 0x1.d9c705f9fedfep+5, 0x0p+0, 0x0p+0},
     0x1.a3d027d762283p-13,
     0x0p+0,
     0x1.026c36ea3211cp-9,
     15633483922255221038ull,
     11142268131852463659ull},
    {0,
     2,
     0,
     {0x1.4e82374f23c9cp+8, 0x1.7c03eaa47c2cdp+8, 0x1.633dab20fe0f8p+8, 0x0p+0, 0x0p+0},
     {0x1.e20047ff35ae8p+1, 0x1.d3a63a8c28825p+3, 0x1.de3e7a7d263d6p+5, 0x0p+0, 0x0p+0},
     0x1.93c65fea49f6ep-13,
     0x0p+0,
     0x1.045f9b1af3e59p-9,
     7821837960004642126ull,
     12864146132423811454ull},
    {0,
     0,
     0,
     {0x1.3a84f4bb0b6e7p+8, 0x1.2b6657e7405a7p+7, 0x1.28c9a8f62754fp+8, 0x1.13ae06f156634p+8, 0x0p+0},
     {0x1.05a2b9fec18b7p+2, 0x1.4p+3, 0x1.afbf4c4da1703p+4, 0x1.627ab1bb0a9c9p+6, 0x0p+0},
     0x1.8662f79abd7d8p-13,
     0x0p+0,
     0x1.02864fc7729e9p-9,
     7679295366580151915ull,
     16162081421990092471ull},
    {0,
     1,
     0,
     {0x1.cfdc5406e9becp+11, 0x1.f5fb1d23e149fp+11, 0x1.00ce3e5bbefffp+12, 0x1.ce12288a2b042p+11,
      0x1.df83445173835p+11},
     {0x1.8081c42eab821p+1, 0x1.36d8211c3b7cp+3, 0x1.eedda19360995p+4, 0x1.4d40365abb11p+6, 0x1.9p+7},
     0x1.36746644c2208p-17,
     0x0p+0,
     0x1.a3a4f89ef1c5ap-14,
     17306063400601939727ull,
     199075170732816055ull},
    {0,
     5,
     0,
     {0x1.bbd5288355843p+8, 0x1.c31c81585e20bp+7, 0x0p+0, 0x0p+0, 0x0p+0},
     {0x1.a244a655933c3p+4, 0x1.06bc8e26548dp+5, 0x0p+0, 0x0p+0, 0x0p+0},
     0x1.50e1e18eb425ap-9,
     0x0p+0,
     0x1.0709d0041c274p-9,
     14105372655414506223ull,
     9962735651497661111ull},
    {0,
     7,
     0,
     {0x1.af36e0882c7ffp+8, 0x1.305c232bca0bbp+9, 0x0p+0, 0x0p+0, 0x0p+0},
     {0x1.6p+2, 0x1.cp+4, 0x0p+0, 0x0p+0, 0x0p+0},
     0x1.f114e4876083ap-12,
     0x0p+0,
     0x1.0709d0041c274p-9,
     17138415442011212850ull,
     2792820850540776375ull},
    {0,
     1,
     0,
     {0x1.04b71b88b47e8p+10, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0},
     {0x1.81070bdb7d143p+3, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0},
     0x1.0b449da4950b8p-12,
     0x0p+0,
     0x1.a4b1463374eeep-10,
     91790219965881383ull,
     199075170732816055ull},
    {0,
     7,
     0,
     {0x1.1a4d0a042b1fap+9, 0x1.14bc5eb4a25c9p+9, 0x0p+0, 0x0p+0, 0x0p+0},
     {0x1.4p+2, 0x1.e32667937fa41p+4, 0x0p+0, 0x0p+0, 0x0p+0},
     0x1.eaa5d58408e55p-13,
     0x0p+0,
     0x1.a4dc80069372p-10,
     16480996380094237836ull,
     2792820850540776375ull},
    {0,
     2,
     0,
     {0x1.4e7fb7e3c3262p+8, 0x1.7c048ea6bd154p+8, 0x1.633d9ed1a27dap+8, 0x0p+0, 0x0p+0},
     {0x1.e20047ff35ae8p+1, 0x1.d3a63a8c28825p+3, 0x1.de3e7a7d263d6p+5, 0x0p+0, 0x0p+0},
     0x1.9e0924e89dd21p-13,
     0x0p+0,
     0x1.045f9b1af3e59p-9,
     7936018104733736602ull,
     12864146132423811454ull},
    {0,
     -1,
     0,
     {-0x1.35b04fa9d5414p+10, 0x1.093b58b3a6e0fp+9, 0x1.6269275ceb66ap+8, 0x1.235e33e05604p+8, 0x0p+0},
     {0x1.c490b9791d45cp-1, 0x1.329a8cc436d89p+2, 0x1.8025b6d1e02e5p+4, 0x1.5c441d3af3548p+6, 0x0p+0},
     0x1.85fde742e723cp-13,
     0x0p+0,
     0x1.d1582933ce509p-10,
     11838229548171745204ull,
     17730564770692705973ull},
    {0,
     0,
     0,
     {0x1.46786e457bc64p+8, 0x1.50ecb779c50cbp+8, 0x1.54aa1df6eac2ep+8, 0x0p+0, 0x0p+0},
     {0x1.e6002b02bca18p+3, 0x1.6641582fdafccp+6, 0x1.2a2d3732c372ep+9, 0x0p+0, 0x0p+0},
     0x1.9a6d328075067p-14,
     0x0p+0,
     0x1.03d4dd2948a57p-10,
     7415696423812138680ull,
     1204947270353601988ull},
};
// Rows are paired by index. This catches a missing or extra pin, but not two rows swapped.
static_assert(std::size(kRequests) == std::size(kRequestPins));

TEST(FitPins, RequestsGiveThePinnedBits) {
  plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDOK; });
  for (size_t i = 0; i < std::size(kRequests); ++i) {
    const RequestPin now = RunRequest(kRequests[i]);
    // EXPECT instead of ASSERT lets the loop go on, so one run prints the new record of each row
    // that moved.
    EXPECT_TRUE(Same(now, kRequestPins[i])) << kRequests[i].name << "\n  now: " << Line(now);
  }
  plat::SetMessageBoxResponder(nullptr);
}

struct Table {
  const char* name;
  const Decay* decay;
  int n;
  bool fixedBg;
  int start, end;
  int held[5];
  double heldTau[5];
  void (*irf)(double* irf);  // changes the IRF, or null
};

// An IRF on a floor up to the end of the range: no channel after it is empty.
void FloorIrf(double* irf) {
  // The bound 320 is the range end of the one row that uses this function; the two have to change
  // together, or the floor no longer reaches the end of the range.
  for (int j = 0; j < 320; ++j) irf[j] += 1e-3;
}

// An IRF whose last channel with counts is negative: short lifetimes leave a
// negative curve where the empty channels begin.
void NegativeEndIrf(double* irf) {
  // Clears to the end of the array, not just of the range, so channel 60 is left as the last one
  // that is not empty.
  for (int j = 61; j < kDtblChannels; ++j) irf[j] = 0.0;
  irf[60] = -2e-3;
}

// tauStep and tauLimitReached belong to the engine's own table. A held lifetime has step 0: the
// third one in the second row is pinned at 0x1.ep+5, which is 60, with a step of 0x0p+0.
struct TablePin {
  int result, tauLimitReached;
  double amplitude[5], tau[5], tauStep[5];
  double chi2, background;
  uint64_t fit, residual;
};

std::string Line(const TablePin& p) {
  return Printer()
      .Int(p.result)
      .Int(p.tauLimitReached)
      .Reals(p.amplitude, 5)
      .Reals(p.tau, 5)
      .Reals(p.tauStep, 5)
      .Real(p.chi2)
      .Real(p.background)
      .Hash(p.fit)
      .Hash(p.residual)
      .Done();
}

// The engine fits in place: the call returns the result code and leaves lifetimes, steps and
// curves in the same table, so there is nothing to poll.
TablePin RunTable(const Table& c) {
  const synth::Decay d = Make(*c.decay);
  auto t = std::make_unique<DTBL>();
  synth::FillTable(t.get(), d, c.n, c.start, c.end, c.fixedBg);
  for (int k = 0; k < 5; ++k) {
    t->fixedTau[k] = c.held[k];
    if (c.held[k]) t->tau[k] = c.heldTau[k];
  }
  // Comes after FillTable, which writes the IRF that these functions alter.
  if (c.irf) c.irf(t->irf);
  TablePin p{};
  p.result = HALVEX_FitTable(t.get(), nullptr);
  p.tauLimitReached = t->tauLimitReached;
  for (int k = 0; k < 5; ++k) {
    p.amplitude[k] = t->amplitude[k];
    p.tau[k] = t->tau[k];
    p.tauStep[k] = t->tauStep[k];
  }
  p.chi2 = t->chi2;
  p.background = t->background;
  p.fit = Hash(t->fit, kDtblChannels);
  p.residual = Hash(t->residual, kDtblChannels);
  return p;
}

bool Same(const TablePin& a, const TablePin& b) {
  bool same = a.result == b.result && a.tauLimitReached == b.tauLimitReached && a.fit == b.fit &&
              a.residual == b.residual && SameBits(a.chi2, b.chi2) && SameBits(a.background, b.background);
  for (int k = 0; k < 5; ++k)
    same = same && SameBits(a.amplitude[k], b.amplitude[k]) && SameBits(a.tau[k], b.tau[k]) &&
           SameBits(a.tauStep[k], b.tauStep[k]);
  return same;
}

// What the request does not carry back: steps, residuals, and the engine's
// own free background.
const Table kTables[] = {
    {"n2 free background", &kSmall2Up, 2, false, 30, 320, {}, {}, nullptr},
    {"n3 fixed, third lifetime held", &kSmall3, 3, true, 30, 320, {0, 0, 1}, {0, 0, 60}, nullptr},
    {"n5 free background", &kSmall5, 5, false, 30, 400, {}, {}, nullptr},
    {"n2 fixed, IRF on a floor", &kSmall2Up, 2, true, 30, 320, {}, {}, FloorIrf},
    {"n3 fixed, IRF ending below zero", &kSmall3, 3, true, 30, 320, {}, {}, NegativeEndIrf},
};

// Amplitudes here are on another scale than in the request pins: kSmall2Up with a free background
// gives about -0.24 and 0.18, while the fitted amplitudes in the request rows run from about 150
// to 4100 in size.
const TablePin kTablePins[] = {
    {0,
     0,
     {-0x1.effd21c1aab75p-3, 0x1.7798e2a4aa68cp-3, 0x0p+0, 0x0p+0, 0x0p+0},
     {0x1.35a4020d95cbfp+2, 0x1.ac3593ef5215fp+4, 0x0p+0, 0x0p+0, 0x0p+0},
     {0x1.a827999fcef34p-10, 0x1.a827999fcef34p-8, 0x0p+0, 0x0p+0, 0x0p+0},
     0x1.15eaa6c6d5dbep-8,
     0x1.46fb476034ecbp-9,
     6525170755589215171ull,
     8155349090021901320ull},
    {0,
     0,
     {-0x1.3d4688c0bb514p-2, 0x1.f09d7175a484p-4, 0x1.2ca04b60e3ffap-4, 0x0p+0, 0x0p+0},
     {0x1.c7338cec497dp-1, 0x1.84a6e27b8aa9p+3, 0x1.ep+5, 0x0p+0, 0x0p+0},
     {0x1.2bec333018866p-12, 0x1.a827999fcef34p-10, 0x0p+0, 0x0p+0, 0x0p+0},
     0x1.f4db099a75ca6p-13,
     0x1.045f9b1af3e59p-9,
     9417330973184150631ull,
     14915204347350816452ull},
    {0,
     0,
     {-0x1.e8e5891a7a62p-3, 0x1.0c7101690b5ap-4, 0x1.7ac93788a092p-5, 0x1.8ac229500a0f8p-5, 0x1.8ef13aa6c407bp-5},
     {0x1.7a2ba2c6af2f9p-1, 0x1.12a8513a258a3p+2, 0x1.105c870d0a1b1p+4, 0x1.c038f5dd75c9fp+5, 0x1.6cc867fe646b5p+7},
     {0x1.2bec333018866p-12, 0x1.a827999fcef34p-12, 0x1.a827999fcef34p-9, 0x1.2bec333018866p-7, 0x1.a827999fcef34p-6},
     0x1.3d110c2bb50aep-17,
     0x1.8a3305596b2p-13,
     14672722097945985463ull,
     8136768925029434928ull},
    {0,
     0,
     {-0x1.05635acb5e7bap-2, 0x1.8ee455765c187p-3, 0x0p+0, 0x0p+0, 0x0p+0},
     {0x1.4847bf8ddba43p+2, 0x1.8ff070421b5aep+4, 0x0p+0, 0x0p+0, 0x0p+0},
     {0x1.a827999fcef34p-10, 0x1.a827999fcef34p-8, 0x0p+0, 0x0p+0, 0x0p+0},
     0x1.887b017f3a27cp-8,
     0x1.0709d0041c274p-9,
     6419340553406659764ull,
     3881109662397915196ull},
    {0,
     0,
     {-0x1.3ccc868ca8e3ap-2, 0x1.fb20f5ec7520cp-4, 0x1.39e4e42ddc842p-4, 0x0p+0, 0x0p+0},
     {0x1.ec66184580879p-1, 0x1.68898284bae97p+3, 0x1.d5c00a0a098b8p+5, 0x0p+0, 0x0p+0},
     {0x1.2bec333018866p-12, 0x1.a827999fcef34p-10, 0x1.2bec333018866p-7, 0x0p+0, 0x0p+0},
     0x1.e06fa1d88451ap-13,
     0x1.045f9b1af3e59p-9,
     10211964417759958098ull,
     11647777490772708071ull},
};
static_assert(std::size(kTables) == std::size(kTablePins));

TEST(FitPins, EngineTablesGiveThePinnedBits) {
  for (size_t i = 0; i < std::size(kTables); ++i) {
    const TablePin now = RunTable(kTables[i]);
    EXPECT_TRUE(Same(now, kTablePins[i])) << kTables[i].name << "\n  now: " << Line(now);
  }
}

}  // namespace
