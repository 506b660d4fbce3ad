// The data manager's halves of a fit: filling the fit front end's request
// from a decay or from r(t), and storing a finished request back.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "app/data/DataManager.h"
#include "app/data/DisplayMath.h"
#include "app/data/Utility.h"
#include "libs/morvex/morvex.h"

static_assert(CDataManager::kFitChannelLimit == kFitChannels);
static_assert(CDataManager::kFitComponents == kFitMaxComponents);
static_assert(FitStartValues::kComponents == kFitMaxComponents);

using namespace display_math;

namespace {

int Size(const Series& s) { return static_cast<int>(s.size()); }

// Index of the first largest value; 0 for an empty series.
int PeakIndex(const Series& s) {
  int index = 0;
  if (!FindPeak(s.data(), Size(s), 0, Size(s) - 1, nullptr, &index, false)) return 0;
  return index;
}

// The index of the largest value between channels a and b (either order,
// both included, clipped to the series); 0 when nothing lies between.
int PeakIndexBetween(const Series& s, int a, int b) {
  const int from = std::max(0, std::min(a, b)), to = std::min(Size(s) - 1, std::max(a, b));
  int index = 0;
  if (from > to || !FindPeak(s.data(), Size(s), from, to, nullptr, &index, false)) return 0;
  return index;
}

double At(const Series& s, int i) { return (i >= 0 && i < Size(s)) ? s[static_cast<std::size_t>(i)] : 0.0; }

// The tail-fit "IRF": one impulse of 1 at the last largest value of c in
// [from, to] (from itself when the peak lies before the range), 0 elsewhere.
void MakeTailFitImpulse(const Series& c, int from, int to, int peak, Series& out) {
  out.assign(c.size(), 0.0);
  int at = from;
  if (peak > from) {
    // A running maximum that also moves on equal values: the last wins.
    double best = c[static_cast<std::size_t>(from)];
    for (int i = from; i <= to; ++i)
      if (c[static_cast<std::size_t>(i)] >= best) {
        best = c[static_cast<std::size_t>(i)];
        at = i;
      }
  }
  out[static_cast<std::size_t>(at)] = 1.0;
}

// Copies at most the request's channels; the tail stays 0.
void CopyChannels(const Series& from, double* to) {
  const std::size_t n = std::min<std::size_t>(from.size(), kFitChannels);
  std::copy_n(from.begin(), n, to);
}

// Fractional channel of a held lifetime (ns) on the time axis; 0 when the
// axis cannot place it.
double ChannelOf(const Series& timeNs, double tau) {
  double index = 0.0;
  FindValueIndex(timeNs.data(), Size(timeNs), &index, tau);
  return index;
}

// The fixed lifetimes (as channels of the ns axis) and the fixed background
// (a fraction of the request's scale) of the start values.
void FixStartValues(const FitStartValues& start, const Series& timeNs, tagFITREQUEST& req) {
  for (int k = 0; k < kFitMaxComponents; ++k) {
    req.fixedTau[k] = start.fixTau[static_cast<std::size_t>(k)];
    if (req.fixedTau[k]) req.tau[k] = ChannelOf(timeNs, start.tau[static_cast<std::size_t>(k)]);
  }
  req.fixedBackground = start.fixBackground;
  if (start.fixBackground && req.scale != 0.0) req.background = start.background / req.scale;
}

// Chi-square over [first, last] (channels with y > 0) and the weighted
// residuals, 0 outside the range or where y <= 0.
double ChiSquareAndResiduals(const Series& y, const Series& fit, double background, int first, int last,
                             Series& residual) {
  residual.assign(y.size(), 0.0);
  const int lo = std::max(first, 0);
  const int hi = std::min({last, Size(y) - 1, Size(fit) - 1});
  double sum = 0.0;
  int used = 0;
  for (int i = lo; i <= hi; ++i) {
    const double v = y[static_cast<std::size_t>(i)];
    if (v <= 0.0) continue;
    const double d = v - (background + fit[static_cast<std::size_t>(i)]);
    sum += d * d / v;
    residual[static_cast<std::size_t>(i)] = d / std::sqrt(v);
    ++used;
  }
  return used > 0 ? sum / used : 0.0;
}

// A decay and its IRF divided by their peaks, less a subtracted background.
void NormalizeLifetimeProfile(CLifetimeProfData& p) {
  // Read through const access: a decay without an IRF keeps its zeros unmade.
  const Series& counts = std::as_const(p.Counts).Values();
  const Series& irf = std::as_const(p.IRF).Values();
  double ma = SeriesMax(counts);
  double mi = SeriesMax(irf);
  const double bgD = p.BGSubtracted ? p.BGSetup.emissionBG : 0.0;
  const double bgI = p.BGSubtracted ? p.BGSetup.excitationBG : 0.0;
  ma -= bgD;
  mi -= bgI;
  p.CountsNormalized.Compute(counts.size(), [&](std::size_t j) {
    const double v = counts[j] - bgD;
    return ma != 0.0 ? v / ma : v;
  });
  if (p.IRF.IsUnmade() && bgI == 0.0) {
    // Zeros normalise to zeros.
    p.IRFNormalized.clear();
    p.IRFNormalized.resize(irf.size());
  } else {
    p.IRFNormalized.Compute(irf.size(), [&](std::size_t j) {
      const double v = irf[j] - bgI;
      return mi != 0.0 ? v / mi : v;
    });
  }
  p.DecayNormFactor = ma;
  p.IRFNormFactor = mi;
}

}  // namespace

FitStartValues CDataManager::FitStartRecord() const {
  auto lock = LockLists();
  return m_StartValues;
}

int32_t CDataManager::GetHoldStartValues() const {
  auto lock = LockLists();
  return m_HoldStartValues;
}

FitStartValues CDataManager::AniFitStartRecord() const {
  auto lock = LockLists();
  return m_AniStartValues;
}

int32_t CDataManager::GetAniHoldStartValues() const {
  auto lock = LockLists();
  return m_AniHoldStartValues;
}

void CDataManager::SetAniFitStart(const FitStartValues& values, int32_t hold) {
  auto lock = LockLists();
  m_AniStartValues = values;
  m_AniHoldStartValues = hold;
}

void CDataManager::CommitStartValues(const FitStartValues& values, bool useAll, int selected) {
  auto lock = LockLists();
  auto take = [&](CLifetimeProfData& p, int own) {
    p.UseOwnStartValues = own;
    p.StartTau = values.tau;
    p.FixTau = values.fixTau;
    p.StartBackground = values.background;
    p.FixBackground = values.fixBackground;
  };
  if (useAll) {
    for (const auto& p : m_LifetimeList) take(*p, 1);
  } else {
    if (CLifetimeProfData* p = GetLifetimeProfile(selected)) take(*p, 0);
    for (const auto& p : m_LifetimeList) p->UseOwnStartValues = 0;
  }
  m_HoldStartValues = useAll ? 1 : 0;
  m_StartValues = values;
}

FitStartValues CDataManager::TakeStartValuesOf(int profileIndex) {
  auto lock = LockLists();
  const CLifetimeProfData* p = GetLifetimeProfile(profileIndex);
  if (p != nullptr && m_HoldStartValues == 0) {
    m_HoldStartValues = p->UseOwnStartValues;
    m_StartValues.tau = p->StartTau;
    m_StartValues.fixTau = p->FixTau;
    m_StartValues.background = p->StartBackground;
    m_StartValues.fixBackground = p->FixBackground;
  }
  return FitStartRecord();
}

void CDataManager::GiveStartValuesTo(int profileIndex) {
  auto lock = LockLists();
  CLifetimeProfData* p = GetLifetimeProfile(profileIndex);
  if (p == nullptr) return;
  p->UseOwnStartValues = m_HoldStartValues;
  p->StartTau = m_StartValues.tau;
  p->FixTau = m_StartValues.fixTau;
  p->StartBackground = m_StartValues.background;
  p->FixBackground = m_StartValues.fixBackground;
}

int CDataManager::NormalizeLifetimeProfiles() {
  auto lock = LockLists();
  for (auto& p : m_LifetimeList) NormalizeLifetimeProfile(*p);
  return 0;
}

int CDataManager::MakeTailFitIRF(int profileIndex, int from, int to) {
  auto lock = LockLists();
  CLifetimeProfData* p = GetLifetimeProfile(profileIndex);
  if (p == nullptr || from < 0 || from > to || to >= p->PointCount) return 0;
  const Series& c = p->CountsNormalized;
  if (to >= Size(c)) return 0;
  MakeTailFitImpulse(c, from, to, GetMaxIndexDouble(c), p->TailFitIRF);
  return 0;
}

int CDataManager::MakeAnisotropyTailFitIRF(int from, int to) {
  auto lock = LockLists();
  CAniProfData& a = m_AniProfData;
  const Series& c = a.RNormalized;
  if (from < 0 || from > to || to >= Size(c)) return 0;
  MakeTailFitImpulse(c, from, to, PeakIndex(c), a.TailFitIRF);
  return 0;
}

CIRFProfData* CDataManager::FindIRFByCondition(const CMeasCondition& cond) const {
  auto lock = LockLists();
  for (const auto& irf : m_IRFList)
    if (irf->MeasCondition.IsEqual(cond)) return irf.get();
  return nullptr;
}

bool CDataManager::PrepareLifetimeFit(int profileIndex, const FitOptions& options, tagFITREQUEST* request,
                                      std::string& error) {
  const int componentIndex = options.order;
  const bool supportMode = options.guided, tailFit = options.tailFit;
  const bool keepFitRange = options.keepFitRange, keepIRFRange = options.keepIRFRange;
  auto lock = LockLists();
  auto req = std::make_unique<tagFITREQUEST>();
  std::memset(req.get(), 0, sizeof(tagFITREQUEST));
  CLifetimeProfData* p = GetLifetimeProfile(profileIndex);
  if (p == nullptr || request == nullptr || componentIndex < 0 || componentIndex >= kFitComponents) {
    error = LoadDataText(DataManagerText::kAnalysisRangeInvalid);
    return false;
  }
  // The fit reads this decay alone.
  NormalizeLifetimeProfile(*p);
  std::array<int, 4> c{};
  for (int k = 0; k < 4; ++k) c[k] = FindNearestIndex(std::as_const(p->TimeDisplay), p->CursorTime[k]);
  const int peak = PeakIndex(p->CountsNormalized);
  // Read through const access: the IRF of a decay without one stays unmade.
  const Series* irf = &std::as_const(p->IRFNormalized).Values();
  if (tailFit && !supportMode) {
    const int lo = std::min(c[1], std::max(c[0], peak));
    const int hi = std::max(c[1], std::max(c[0], peak));
    if (lo == hi) {
      error = LoadDataText(DataManagerText::kAnalysisRangeInvalid);
      return false;
    }
    if (!keepFitRange) {
      c[0] = lo;
      c[1] = hi;
    }
    if (!keepIRFRange) {
      c[2] = lo;
      c[3] = hi;
    }
    MakeTailFitIRF(profileIndex, lo, hi);
    irf = &p->TailFitIRF.Values();
  }
  if (p->CountsNormalized.size() > static_cast<std::size_t>(kFitChannels)) {
    error = DataManagerText::kTooManyChannels;
    return false;
  }
  // An empty time axis places no cursor: there is no range to fit.
  if (*std::min_element(c.begin(), c.end()) < 0) {
    error = LoadDataText(DataManagerText::kAnalysisRangeInvalid);
    return false;
  }
  req->startCh = std::min(c[0], c[1]);
  req->endCh = std::max(c[0], c[1]) + 1;
  req->irfStartCh = std::min(c[2], c[3]);
  req->irfEndCh = std::max(c[2], c[3]) + 1;
  req->components = componentIndex + 1;
  const bool useFixed = !supportMode;
  if (supportMode || m_FittingSetup.UseDefault) {
    req->autoShift = 1;
    req->shift = 0;
  } else {
    req->autoShift = m_FittingSetup.AutoShift;
    req->shift = -p->IRFShift;
  }
  // The decay goes out divided by its normalisation factor, the peak count
  // less a subtracted background: the amplitudes and the background come
  // back in that scale, and the curve is taken back with the same factor.
  req->scale = p->DecayNormFactor;
  if (useFixed) FixStartValues(options.start, std::as_const(p->Time), *req);
  CopyChannels(p->CountsNormalized, req->data);
  CopyChannels(*irf, req->irf);
  std::memcpy(request, req.get(), sizeof(tagFITREQUEST));
  return true;
}

bool CDataManager::PrepareAnisotropyFit(const FitOptions& options, tagFITREQUEST* request, std::string& error) {
  const int componentIndex = options.order;
  const bool supportMode = options.guided;
  auto lock = LockLists();
  auto req = std::make_unique<tagFITREQUEST>();
  std::memset(req.get(), 0, sizeof(tagFITREQUEST));
  NormalizeAnisotropyCurve();
  CAniProfData& a = m_AniProfData;
  const Series& axis = a.TimeDisplay[CAniProfData::ROW_R];
  const int c1 = FindNearestIndex(axis, a.FitRangeTime[0]);
  const int c2 = FindNearestIndex(axis, a.FitRangeTime[1]);
  // r(t) of counted data reaches 1 wherever a few photons came through VV
  // alone (before the pulse, in the tail), so its peak is taken between the
  // fit cursors.
  const int peak = PeakIndexBetween(a.RNormalized, c1, c2);
  const int m = std::max(c1, peak);
  if (request == nullptr || componentIndex < 0 || componentIndex >= kFitComponents || c2 == m) {
    error = LoadDataText(DataManagerText::kAnalysisRangeInvalid);
    return false;
  }
  const int lo = std::min(m, c2);
  const int hi = std::max(m, c2);
  if (lo < 0 || hi >= static_cast<int>(a.RNormalized.size())) {
    error = LoadDataText(DataManagerText::kAnalysisRangeInvalid);
    return false;
  }
  MakeAnisotropyTailFitIRF(lo, hi);
  req->startCh = lo;
  req->endCh = hi + 1;
  req->irfStartCh = lo;
  req->irfEndCh = hi + 1;
  req->components = componentIndex + 1;
  req->shift = 0;
  req->autoShift = (supportMode || m_FittingSetup.UseDefault) ? 1 : m_FittingSetup.AutoShift;
  // r(t) goes out divided by its normalisation peak: the amplitudes and the
  // background come back in that scale, and the curve is taken back with it.
  req->scale = a.NormalizationPeak;
  if (!supportMode) FixStartValues(options.start, a.Time[CAniProfData::ROW_R], *req);
  if (a.RNormalized.size() > static_cast<std::size_t>(kFitChannels)) {
    error = DataManagerText::kTooManyChannels;
    return false;
  }
  CopyChannels(a.RNormalized, req->data);
  CopyChannels(a.TailFitIRF, req->irf);
  std::memcpy(request, req.get(), sizeof(tagFITREQUEST));
  return true;
}

namespace {

// Lifetimes in ns: the start values, the first n converted from channels.
std::array<double, kFitMaxComponents> LifetimesNs(const tagFITREQUEST& r, int n, const Series& timeNs,
                                                  const std::array<double, kFitMaxComponents>& start) {
  std::array<double, kFitMaxComponents> tau = start;
  for (int k = 0; k < n; ++k) {
    double v = 0.0;
    if (GetValueAtIndex(timeNs.data(), Size(timeNs), r.tau[k], &v)) tau[k] = v;
  }
  return tau;
}

}  // namespace

bool CDataManager::SetLifetimeFitResult(int profileIndex, const tagFITREQUEST* request, bool tailFit,
                                        bool supportMode) {
  auto lock = LockLists();
  CLifetimeProfData* p = GetLifetimeProfile(profileIndex);
  if (p == nullptr || request == nullptr) return false;
  const tagFITREQUEST& r = *request;
  m_Modified = 1;
  const int n = std::clamp(r.components, 0, kFitComponents);
  p->ComponentCount = n;
  std::copy_n(r.amplitude, kFitComponents, p->A.begin());
  p->Tau = LifetimesNs(r, n, std::as_const(p->Time), m_StartValues.tau);
  p->Background = r.background * r.scale;
  p->MeanLifetime = CalcWeightedMean(p->Tau.data(), p->A.data(), n);
  p->CursorIndex = {r.startCh, std::max(r.endCh - 1, 0), r.irfStartCh, std::max(r.irfEndCh - 1, 0)};
  p->FitRequested = 0;
  p->IRFShift = -r.shift;

  const std::size_t channels = std::min<std::size_t>(p->Counts.size(), kFitChannels);
  p->Fit.assign(p->Counts.size(), 0.0);
  p->FitDisplay.assign(p->Counts.size(), LogStep(0.0));
  for (std::size_t j = 0; j < channels; ++j) {
    p->Fit[j] = r.fit[j] * p->DecayNormFactor;
    p->FitDisplay[j] = LogStep(p->Fit[j]);
  }
  const double b = p->BGSubtracted ? p->BGSetup.emissionBG : 0.0;
  p->ChiSquare =
      ChiSquareAndResiduals(std::as_const(p->Counts), p->Fit, b, p->CursorIndex[0], p->CursorIndex[1], p->Residual);

  // Only this decay changed: the others keep their display while what it
  // was set up with holds.
  if (m_LifetimeDisplayBasis ==
      LifetimeDisplayBasis{GetTimeUnitFactor(), m_GraphScale[GRAPH_LIFETIME_ANALYSIS], m_FittingSetup})
    UpdateLifetimeDisplayOf(*p);
  else
    UpdateLifetimeDisplayData();
  if (!m_HoldStartValues) {
    m_StartValues.tau.fill(0.0);
    for (int k = 0; k < n; ++k) m_StartValues.tau[k] = p->Tau[k];
    m_StartValues.background = p->Background;
  }
  if (tailFit && !supportMode) {
    const double ts = At(std::as_const(p->TimeDisplay), p->CursorIndex[0]);
    const double te = At(std::as_const(p->TimeDisplay), p->CursorIndex[1]);
    p->CursorTime = {ts, te, ts, te};
  }
  p->FitMode = tailFit ? 1 : 0;
  return true;
}

int CDataManager::SetAnisotropyFitResult(const tagFITREQUEST* request) {
  if (request == nullptr) return 1;
  auto lock = LockLists();
  const tagFITREQUEST& r = *request;
  CAniProfData& a = m_AniProfData;
  m_Modified = 1;
  const int n = std::clamp(r.components, 0, kFitComponents);
  a.ComponentCount = n;
  std::copy_n(r.amplitude, kFitComponents, a.A.begin());
  const Series& timeR = a.Time[CAniProfData::ROW_R];
  a.Tau = LifetimesNs(r, n, timeR, m_AniStartValues.tau);
  a.Background = r.background * r.scale;
  a.MeanLifetime = CalcWeightedMean(a.Tau.data(), a.A.data(), n);
  a.FitRangeIndex = {r.startCh, std::max(r.endCh - 1, 0)};
  a.IRFShift = -r.shift;

  const Series& y = a.Data[CAniProfData::ROW_R];
  Series& fit = a.Data[CAniProfData::ROW_FIT];
  fit.assign(y.size(), 0.0);
  const std::size_t channels = std::min<std::size_t>(y.size(), kFitChannels);
  for (std::size_t j = 0; j < channels; ++j) fit[j] = r.fit[j] * a.NormalizationPeak;
  // The counts background went into r(t) already and the fit carries r's own
  // background: nothing more is taken off r.
  a.ChiSquare =
      ChiSquareAndResiduals(y, fit, 0.0, a.FitRangeIndex[0], a.FitRangeIndex[1], a.Data[CAniProfData::ROW_RESIDUAL]);
  a.Time[CAniProfData::ROW_FIT] = timeR;
  a.Time[CAniProfData::ROW_RESIDUAL] = timeR;
  if (!m_AniHoldStartValues) {
    m_AniStartValues.tau.fill(0.0);
    for (int k = 0; k < n; ++k) m_AniStartValues.tau[k] = a.Tau[k];
    m_AniStartValues.background = a.Background;
  }
  const Series& axis = a.TimeDisplay[CAniProfData::ROW_R];
  a.FitRangeTime = {At(axis, a.FitRangeIndex[0]), At(axis, a.FitRangeIndex[1])};
  a.RowValid[CAniProfData::ROW_R] = 1;
  a.RowValid[CAniProfData::ROW_FIT] = 1;
  a.RowValid[CAniProfData::ROW_RESIDUAL] = 1;
  return 1;
}
