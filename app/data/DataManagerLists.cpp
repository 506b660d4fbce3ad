// Profile lists, graph-scale hand-over and the display transforms.
#include <algorithm>
#include <cmath>
#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/data/DataManager.h"
#include "app/data/DisplayMath.h"
#include "app/data/Utility.h"
#include "platform/core/parallel.h"
#include "platform/core/held_locks.h"
#include "platform/core/text.h"

using namespace display_math;

// ---- Lists --------------------------------------------------------------------

int CDataManager::AddSpectProfile(std::unique_ptr<CSpectProfData> profile) {
  // A null record is refused with 0 before the lock is taken. A return of 1 means the list now
  // owns the record.
  if (!profile) return 0;
  auto lock = LockLists();
  m_SpectList.push_back(std::move(profile));
  m_Modified = 1;
  return 1;
}

// The time axis is shared before the decay goes into the list. Done afterwards, the decay would be
// the newest entry and would be compared with itself first.
int CDataManager::AddLifetimeProfile(std::unique_ptr<CLifetimeProfData> profile) {
  if (!profile) return 0;
  auto lock = LockLists();
  ShareListedTimeAxis(*profile);
  m_LifetimeList.push_back(std::move(profile));
  // The basis records the unit, scale and fit set-up last applied to the whole list. The new decay
  // has not been through that update, so the basis no longer holds.
  m_LifetimeDisplayBasis.reset();
  m_Modified = 1;
  return 1;
}

namespace {
// How many distinct time axes of the latest decays a decay is compared with,
// and how far back they are looked for: a few ranges taken in turn share
// theirs as well as one range does.
constexpr std::size_t kAxesTried = 4;
// This limit bounds the walk when axes repeat: with 1000 decays on one shared axis that the new
// decay does not match, 64 entries are visited and one comparison of values is made.
constexpr std::size_t kDecaysWalked = 64;
}  // namespace

// Walks from the newest decay back and calls ShareTimeAxisOf once for each distinct axis met. If
// the newest axes run A, A, B, A, only the first A and the B are compared. When nothing matches,
// the decay keeps its own axis. It takes no lock itself, so the caller must hold the list lock.
void CDataManager::ShareListedTimeAxis(CLifetimeProfData& decay) {
  std::array<const CLifetimeProfData*, kAxesTried> tried{};
  std::size_t triedCount = 0, walked = 0;
  for (auto it = m_LifetimeList.rbegin();
       it != m_LifetimeList.rend() && triedCount < kAxesTried && walked < kDecaysWalked; ++it, ++walked) {
    CLifetimeProfData& listed = **it;
    const auto same = [&](const CLifetimeProfData* t) { return listed.Time.SharesValuesWith(t->Time); };
    if (std::any_of(tried.begin(), tried.begin() + static_cast<std::ptrdiff_t>(triedCount), same)) continue;
    tried[triedCount++] = &listed;
    if (decay.ShareTimeAxisOf(listed)) return;
  }
}

int CDataManager::AddIRFProfile(std::unique_ptr<CIRFProfData> profile) {
  if (!profile) return 0;
  auto lock = LockLists();
  m_IRFList.push_back(std::move(profile));
  m_Modified = 1;
  return 1;
}

// Erasing destroys the record, so pointers handed out for it dangle, and the records behind it
// move down one index. An index outside the list removes nothing and returns 0, though the
// modified flag is still worked out again.
template <typename T>
int CDataManager::RemoveFrom(std::vector<std::unique_ptr<T>>& list, int index) {
  auto lock = LockLists();
  int removed = 0;
  if (index >= 0 && static_cast<std::size_t>(index) < list.size()) {
    list.erase(list.begin() + index);
    removed = 1;
  }
  RecomputeModified();
  return removed;
}

// After a removal the flag says whether a spectrum, decay or IRF is still listed, not whether
// something was edited. It relies on the lock that RemoveFrom holds.
void CDataManager::RecomputeModified() {
  m_Modified = (!m_SpectList.empty() || !m_LifetimeList.empty() || !m_IRFList.empty()) ? 1 : 0;
}

int CDataManager::RemoveSpectProfile(int index) { return RemoveFrom(m_SpectList, index); }
int CDataManager::RemoveLifetimeProfile(int index) { return RemoveFrom(m_LifetimeList, index); }
int CDataManager::RemoveIRFProfile(int index) { return RemoveFrom(m_IRFList, index); }

// The lists own their records, so pointers obtained from the getters are invalid after this. The
// anisotropy record and the time spectra live outside the lists and stay.
void CDataManager::DeleteAllProfiles() {
  auto lock = LockLists();
  m_SpectList.clear();
  m_LifetimeList.clear();
  m_IRFList.clear();
}

namespace {
// Both -1 and an index equal to the size give null. The pointer is borrowed from the list, and the
// caller has to hold the lock during the look-up.
template <typename T>
T* At(const std::vector<std::unique_ptr<T>>& list, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return nullptr;
  return list[static_cast<std::size_t>(index)].get();
}
}  // namespace

// The lock covers the look-up only. The caller uses the pointer after it is released, so the
// pointer is good just until the record is removed.
CSpectProfData* CDataManager::GetSpectProfile(int index) const {
  auto lock = LockLists();
  return At(m_SpectList, index);
}
CLifetimeProfData* CDataManager::GetLifetimeProfile(int index) const {
  auto lock = LockLists();
  return At(m_LifetimeList, index);
}
CIRFProfData* CDataManager::GetIRFProfile(int index) const {
  auto lock = LockLists();
  return At(m_IRFList, index);
}
int CDataManager::GetSpectProfileCount() const {
  auto lock = LockLists();
  return static_cast<int>(m_SpectList.size());
}
int CDataManager::GetLifetimeProfileCount() const {
  auto lock = LockLists();
  return static_cast<int>(m_LifetimeList.size());
}
int CDataManager::GetIRFProfileCount() const {
  auto lock = LockLists();
  return static_cast<int>(m_IRFList.size());
}

// Templated on the manager's constness, so one body gives GetProfileName a read-only string and
// RenameProfile a writable one. The result points into a record, so the caller keeps the lock for
// as long as it uses it.
template <typename Self>
auto CDataManager::NameOf(Self& self, NameList list, int index) -> decltype(&self.m_AniProfData.RowName[0]) {
  using Name = decltype(&self.m_AniProfData.RowName[0]);
  auto name = [](auto* p) -> Name { return p != nullptr ? &p->Name : nullptr; };
  switch (list) {
    case NameList::kLifetime:
      return name(At(self.m_LifetimeList, index));
    case NameList::kIRF:
      return name(At(self.m_IRFList, index));
    case NameList::kSpectrum:
      return name(At(self.m_SpectList, index));
    case NameList::kAnisotropy:
      // For anisotropy the index is a row number, and only ROW_VV to ROW_R can be named here;
      // other rows give null.
      if (index < CAniProfData::ROW_VV || index > CAniProfData::ROW_R) return nullptr;
      return &self.m_AniProfData.RowName[static_cast<std::size_t>(index)];
  }
  return nullptr;
}

// The name is copied out under the lock, so the caller's string does not depend on the record
// afterwards. On false it is left as it was.
bool CDataManager::GetProfileName(NameList list, int index, std::string& name) const {
  auto lock = LockLists();
  const std::string* now = NameOf(*this, list, index);
  if (now == nullptr) return false;
  name = *now;
  return true;
}

CDataManager::RenameResult CDataManager::RenameProfile(NameList list, int index, const std::string& shown,
                                                       const std::string& name) {
  // Check and write in one hold: the measurement worker names the records
  // it adds in between otherwise.
  auto lock = LockLists();
  std::string* now = NameOf(*this, list, index);
  // The caller passes the name it was showing. If the record at this index now has another name,
  // the list has changed underneath and the index may mean a different record, so nothing is
  // renamed.
  if (now == nullptr || *now != shown) return RenameResult::kNoProfile;
  if (name == *now) return RenameResult::kUnchanged;
  // A change of case alone, such as "abc" to "ABC", skips the search for a taken name: a search
  // that ignores case would find the record itself and refuse the change.
  if (!plat::EqualsNoCase(name, *now)) {
    bool taken = false;
    switch (list) {
      case NameList::kIRF:
        taken = FindIRFProfileByName(name) != nullptr;
        break;
      case NameList::kSpectrum:
        taken = FindSpectProfileByName(name) != nullptr;
        break;
      case NameList::kLifetime:
      // Anisotropy names are checked against the decays' names, as lifetime names are.
      case NameList::kAnisotropy:
        taken = FindLifetimeProfileByName(name) != nullptr;
        break;
    }
    if (taken) return RenameResult::kNameTaken;
  }
  *now = name;
  m_Modified = 1;
  return RenameResult::kRenamed;
}

int CDataManager::SetLifetimeMeasCond(const CLifetimeMeasCond& cond) {
  auto lock = LockLists();
  const int board = m_Settings.UseBoard;
  // The board number indexes a fixed table, so a number outside it must not reach the write.
  if (board >= 0 && board < kBoardKindCount) m_LifetimeMeasCond[board] = cond;
  return 1;
}

CLifetimeMeasCond CDataManager::GetLifetimeMeasCond() const {
  auto lock = LockLists();
  const int board = m_Settings.UseBoardKind();
  return m_LifetimeMeasCond[board];
}

int CDataManager::GetLifetimeGraphScales(CGraphScaleData& analysis, CGraphScaleData& residual) const {
  analysis = m_GraphScale[GRAPH_LIFETIME_ANALYSIS];
  residual = m_GraphScale[GRAPH_LIFETIME_RESIDUAL];
  return 1;
}

int CDataManager::SetLifetimeGraphScales(const CGraphScaleData& analysis, const CGraphScaleData& residual) {
  *EditGraphScale(GRAPH_LIFETIME_ANALYSIS) = analysis;
  *EditGraphScale(GRAPH_LIFETIME_RESIDUAL) = residual;
  return 1;
}

int CDataManager::GetAnisotropyGraphScales(CGraphScaleData& lifetime, CGraphScaleData& analysis,
                                           CGraphScaleData& residual) const {
  lifetime = m_GraphScale[GRAPH_ANI_LIFETIME];
  analysis = m_GraphScale[GRAPH_ANI_ANALYSIS];
  residual = m_GraphScale[GRAPH_ANI_RESIDUAL];
  return 1;
}

// The scales are written through EditGraphScale, which ties each write to its record group and
// kChangeScale. Assigning to m_GraphScale directly would leave the displays unmarked.
int CDataManager::SetAnisotropyGraphScales(const CGraphScaleData& lifetime, const CGraphScaleData& analysis,
                                           const CGraphScaleData& residual) {
  *EditGraphScale(GRAPH_ANI_LIFETIME) = lifetime;
  *EditGraphScale(GRAPH_ANI_ANALYSIS) = analysis;
  *EditGraphScale(GRAPH_ANI_RESIDUAL) = residual;
  return 1;
}

// ---- Display transforms ---------------------------------------------------------

namespace {

// smoothing: when given, the spectrum takes it first.
void SpectDisplay(CSpectProfData& s, const CGraphScaleData& scale, const CDataManager::SpectSmoothing* smoothing) {
  if (smoothing != nullptr) {
    s.SmoothOn = smoothing->on;
    s.SmoothPoints = smoothing->points;
  }
  // Display starts again from Values on each run, so repeated updates do not smooth or divide
  // twice. The order matters: the divisor is taken from the smoothed values, and the logarithm
  // comes last.
  s.Display = s.Values;
  if (s.SmoothOn) MovingAverage(&s.Values, &s.Display, s.SmoothPoints);
  if (scale.NormalizeOn) {
    const CursorPair c = CursorIndexes(s.Wavelength, scale);
    ApplyDivisor(s.Display, Divisor(s.Display, c, scale), false);
  }
  // Copied before the logarithm, so DisplayLinear holds the smoothed and normalised values
  // whichever scale is shown.
  s.DisplayLinear = s.Display;
  if (!scale.Linear) LogInPlace(s.Display, s.PointCount);
}

// The display series of a decay whose TimeDisplay is scaled already.
void LifetimeDisplay(CLifetimeProfData& p, const CGraphScaleData& scale, const CFittingSetupData& fitting) {
  const double decayBG = p.BGSetup.emissionBG;
  const double irfBG = p.BGSetup.excitationBG;
  // Shown unchanged, the counts are shared, not copied; a step below that
  // changes them copies them first.
  p.CountsDisplay.ShareFrom(p.Counts);
  p.IRFDisplay = p.IRF;
  // The background goes first, so the divisors and maxima below are taken from net counts.
  if (p.BGSubtracted) {
    SubtractFloor(p.CountsDisplay, decayBG, p.PointCount);
    if (p.HasIRF) SubtractFloor(p.IRFDisplay, irfBG, p.PointCount);
  }
  p.FitDisplay = p.Fit;
  if (scale.NormalizeOn) {
    const CursorPair c = CursorIndexes(std::as_const(p.TimeDisplay), scale);
    // Each series gets its own divisor from the same cursor pair. Reading through as_const keeps a
    // mere look at the shared counts from counting as a write, which would copy them.
    const double dCounts = Divisor(std::as_const(p.CountsDisplay), c, scale);
    const double dIRF = Divisor(std::as_const(p.IRFDisplay), c, scale);
    const double dFit = Divisor(std::as_const(p.FitDisplay), c, scale);
    ApplyDivisor(p.CountsDisplay, dCounts, false);
    ApplyDivisor(p.IRFDisplay, dIRF, false);
    ApplyDivisor(p.FitDisplay, dFit, true);
  }
  if (fitting.IRFNormalize) {
    // Without an IRF, or with an empty one, there is nothing to scale to.
    double factor = 1.0;
    const double decayMax = SeriesMax(std::as_const(p.CountsDisplay));
    const double irfMax = SeriesMax(std::as_const(p.IRFDisplay));
    if (p.HasIRF && decayMax > 0.0 && irfMax > 0.0) {
      // Brings the IRF peak to the height of the decay peak: maxima of 5000 and 20000 give 0.25.
      // With type 1 the IRF is only ever reduced: 8000 against 2000 would give 4 and is held at 1.
      factor = decayMax / irfMax;
      if (fitting.IRFNormalizeType == 1 && decayMax > irfMax) factor = 1.0;
    }
    p.IRFDisplayScale = factor;
    // A factor of 1 changes nothing: a decay without an IRF keeps its zeros unmade.
    if (factor != 0.0 && factor != 1.0)
      for (double& v : p.IRFDisplay) v *= factor;
  }
  const Series& display = std::as_const(p.CountsDisplay).Values();
  // A negative PointCount becomes 0 and one beyond the series is cut to its size, so the loops
  // below stay inside it: 4096 points on a series of 1024 give 1024.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(p.PointCount, 0)), display.size());
  if (n == display.size()) {
    p.CountsLog.Compute(n, [&](std::size_t j) { return LogStep(display[j]); });
  } else {
    // With fewer points than the series holds, only the first n entries are written, but the log
    // series still has to match the display in length. Unlike the IRF and the fit, the counts are
    // not converted in place, so CountsDisplay stays linear.
    if (p.CountsLog.size() != display.size()) p.CountsLog.resize(display.size());
    Series& log = p.CountsLog;
    for (std::size_t j = 0; j < n; ++j) log[j] = LogStep(display[j]);
  }
  if (p.HasIRF) LogInPlace(p.IRFDisplay, p.PointCount);
  if (p.ComponentCount > 0) LogInPlace(p.FitDisplay, p.PointCount);
  // The shift comes last and moves values that are already logarithmic.
  if (p.HasIRF && fitting.ShiftDisplay) ShiftSeries(p.IRFDisplay, p.IRFShift, p.PointCount);
}

// A decay's display transform with what it reads from the manager, run under
// the list lock when one of the decay's display series is first touched (the
// worker writes a measured decay's Counts under that lock). It dies with the
// decay's series, so it never outlives the decay, and a decay never outlives
// its manager's list.
class LifetimeDisplayFill final : public PendingFill {
 public:
  // The scale and fit set-up are copied, so a later edit does not alter a transform that is still
  // waiting. The manager and the decay are held by reference.
  LifetimeDisplayFill(const CDataManager& manager, CLifetimeProfData& profile, const CGraphScaleData& scale,
                      const CFittingSetupData& fitting)
      : m_Manager(manager), m_Profile(profile), m_Scale(scale), m_Fitting(fitting) {}

  void Run() override {
    auto lock = m_Manager.LockLists();
    // Another thread may have run it while this one waited for the lock.
    if (m_Profile.DisplayFill() != this) return;
    // Detached before the transform because LifetimeDisplay touches the very series whose first
    // touch starts the fill. It also lets a thread waiting above see that the work has been taken.
    m_Profile.DetachDisplayFill();
    LifetimeDisplay(m_Profile, m_Scale, m_Fitting);
  }

  bool SetsIRFScale() const { return m_Fitting.IRFNormalize != 0; }
  const CGraphScaleData& Scale() const { return m_Scale; }
  const CFittingSetupData& Fitting() const { return m_Fitting; }

 private:
  const CDataManager& m_Manager;
  CLifetimeProfData& m_Profile;
  const CGraphScaleData m_Scale;
  const CFittingSetupData m_Fitting;
};

}  // namespace

// Null means that each spectrum keeps its own smoothing. Otherwise only the two smoothing fields
// are read from the record.
int CDataManager::UpdateSpectDisplayData(const CSpectProfData* smoothing) {
  if (smoothing == nullptr) return UpdateSpectDisplay(std::nullopt);
  return UpdateSpectDisplay(SpectSmoothing{smoothing->SmoothOn, smoothing->SmoothPoints});
}

int CDataManager::UpdateSpectDisplay(const std::optional<SpectSmoothing>& taken) {
  auto lock = LockLists();
  const CGraphScaleData& scale = m_GraphScale[GRAPH_SPECT];
  const SpectSmoothing* smoothing = taken ? &*taken : nullptr;
  if (m_TimeSpectrumData.HasFullRange == 1) SpectDisplay(m_TimeSpectrumData.FullRangeSpectrum, scale, smoothing);
  if (!m_TimeSpectrumHidden) {
    // The count is held to the size of the window array before it is used as the loop bound.
    const int count = std::clamp(m_TimeSpectrumData.SpectrumCount, 0, CTimeSpectrumCond::kMaxWindows);
    for (int i = 0; i < count; ++i) SpectDisplay(m_TimeSpectrumData.WindowSpectrum[i], scale, smoothing);
  }
  for (auto& s : m_SpectList) SpectDisplay(*s, scale, smoothing);
  return 1;
}

// TimeDisplay is scaled now; the display series (and the IRF display scale)
// of a decay are computed when one of them is first touched, which happens on
// the UI thread only (the worker writes Counts, never the display).
int CDataManager::UpdateLifetimeDisplayData() {
  auto lock = LockLists();
  // The decays of one time axis take the display times of the first of
  // them, which are scaled already: one copy for all of them, whatever the
  // unit. The first decays of the latest few axes are kept at hand.
  std::array<CLifetimeProfData*, kAxesTried> axes{};
  // The next slot to overwrite, used as a ring: a fifth distinct axis replaces the one in slot 0,
  // a sixth the one in slot 1.
  std::size_t next = 0;
  for (auto& p : m_LifetimeList) {
    const auto same = [&](const CLifetimeProfData* a) { return a != nullptr && p->Time.SharesValuesWith(a->Time); };
    const auto first = std::find_if(axes.begin(), axes.end(), same);
    // Shared before the update below, so that its ScaleTime call meets times already in the wanted
    // unit.
    if (first != axes.end()) p->TimeDisplay.ShareFrom((*first)->TimeDisplay);
    UpdateLifetimeDisplayOf(*p);
    if (first == axes.end()) {
      axes[next] = p.get();
      next = (next + 1) % kAxesTried;
    }
  }
  m_LifetimeDisplayBasis =
      LifetimeDisplayBasis{GetTimeUnitFactor(), m_GraphScale[GRAPH_LIFETIME_ANALYSIS], m_FittingSetup};
  return 1;
}

// Takes the list lock again while UpdateLifetimeDisplayData may already hold it, so the lock has
// to allow re-entry on one thread. Times are scaled at once and not left to the fill, since the
// transform places its cursors on them.
void CDataManager::UpdateLifetimeDisplayOf(CLifetimeProfData& p) {
  auto lock = LockLists();
  p.ScaleTime(GetTimeUnitFactor());
  // A waiting transform is replaced: this one rewrites all it writes, but
  // the IRF scale only when it normalises the IRF.
  const auto* waiting = dynamic_cast<const LifetimeDisplayFill*>(p.DisplayFill());
  // If the waiting fill would set IRFDisplayScale and the new one would not, the old one has to
  // run first. Otherwise switching IRF normalisation off before the first touch would lose that
  // factor.
  if (waiting != nullptr && waiting->SetsIRFScale() && !m_FittingSetup.IRFNormalize) p.ResolveDisplay();
  p.SetDisplayFill(
      std::make_shared<LifetimeDisplayFill>(*this, p, m_GraphScale[GRAPH_LIFETIME_ANALYSIS], m_FittingSetup));
}

// Runs the waiting transforms from index first to the end of the list in parallel instead of one
// by one on first touch. A negative first counts as 0, and decays without a waiting fill are
// passed over.
void CDataManager::ResolveLifetimeDisplays(int first) {
  auto lock = LockLists();
  // Holds copies of the scale and set-up because detaching a fill may release the object they are
  // read from.
  struct Waiting {
    CLifetimeProfData* profile;
    CGraphScaleData scale;
    CFittingSetupData fitting;
  };
  std::vector<Waiting> waiting;
  for (std::size_t i = static_cast<std::size_t>(std::max(first, 0)); i < m_LifetimeList.size(); ++i) {
    CLifetimeProfData& p = *m_LifetimeList[i];
    if (const auto* fill = dynamic_cast<const LifetimeDisplayFill*>(p.DisplayFill()))
      waiting.push_back({&p, fill->Scale(), fill->Fitting()});
  }
  // Each transform touches its own decay only; the lock held here covers
  // the helpers as it would cover this thread. A decay not reached after a
  // failure still waits for its fill.
  const int threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(plat::UsableCores()), 8));
  plat::ParallelFor(waiting.size(), threads, [&](std::size_t k) {
    Waiting& w = waiting[k];
    // The helpers detach and transform directly and do not go through Run. Run would wait for the
    // list lock, which the calling thread holds while it waits for the helpers.
    w.profile->DetachDisplayFill();
    LifetimeDisplay(*w.profile, w.scale, w.fitting);
  });
}

int CDataManager::UpdateAnisotropyDisplayData() {
  auto lock = LockLists();
  const CGraphScaleData& scale = m_GraphScale[GRAPH_ANI_ANALYSIS];
  CAniProfData& a = m_AniProfData;
  a.ScaleTime(GetTimeUnitFactor());
  // The rows VV to HH are decays: they lose the background here, keep a linear copy, and turn
  // logarithmic at the end. The rows from ROW_R on are shown linear.
  for (int r = CAniProfData::ROW_VV; r <= CAniProfData::ROW_HH; ++r) {
    a.Display[r] = a.Data[r];
    if (a.BGSubtracted) SubtractFloor(a.Display[r], a.BGSetup.emissionBG, static_cast<int>(a.Data[r].size()));
    a.DisplayLinear[r] = a.Display[r];
  }
  for (int r = CAniProfData::ROW_R; r <= CAniProfData::ROW_RESIDUAL; ++r) {
    a.DisplayLinear[r] = a.Data[r];
    a.Display[r] = a.Data[r];
  }
  if (scale.NormalizeOn) {
    // This loop stops at ROW_FIT, so the residual is not normalised. Only Display is divided;
    // DisplayLinear keeps the values as they were.
    for (int r = CAniProfData::ROW_R; r <= CAniProfData::ROW_FIT; ++r) {
      const CursorPair c = CursorIndexes(a.TimeDisplay[r], scale);
      const double d = Divisor(a.DisplayLinear[r], c, scale);
      a.Display[r] = a.DisplayLinear[r];
      ApplyDivisor(a.Display[r], d, false);
    }
  }
  for (int r = CAniProfData::ROW_VV; r <= CAniProfData::ROW_HH; ++r)
    LogInPlace(a.Display[r], static_cast<int>(a.Display[r].size()));
  return 1;
}

int CDataManager::UpdateIRFDisplayData() {
  auto lock = LockLists();
  const CGraphScaleData& scale = m_GraphScale[GRAPH_IRF];
  const double factor = GetTimeUnitFactor();
  for (auto& p : m_IRFList) {
    p->ScaleTime(factor);
    // Starts again from the raw counts, so a second update does not divide or take the logarithm
    // twice. Unlike the decays, IRF displays are computed at once.
    p->CountsDisplay = p->Counts;
    if (scale.NormalizeOn) {
      const CursorPair c = CursorIndexes(p->TimeDisplay, scale);
      ApplyDivisor(p->CountsDisplay, Divisor(p->CountsDisplay, c, scale), false, p->PointCount);
    }
    LogInPlace(p->CountsDisplay, p->PointCount);
  }
  return 1;
}

// ---- Change notices -------------------------------------------------------------

void CDataManager::MarkChanged(RecordGroup group, unsigned what) {
  auto lock = LockLists();
  // Marks add up until UpdateMarkedDisplays takes them: a scale change and then a fit change leave
  // both bits set and cost one recomputation.
  m_PendingChanges[static_cast<size_t>(group)] |= what;
}

// The last smoothing marked before an update wins. The data bit is set with it, as an unmarked
// spectrum group would be skipped and the smoothing dropped.
void CDataManager::MarkSpectSmoothing(SpectSmoothing smoothing) {
  auto lock = LockLists();
  m_PendingSmoothing = smoothing;
  m_PendingChanges[static_cast<size_t>(RecordGroup::kSpectrum)] |= kChangeData;
}

// Covers only marks whose displays are not yet recomputed. Changes already computed but not yet
// announced are kept in m_Untold.
unsigned CDataManager::PendingChanges(RecordGroup group) const {
  auto lock = LockLists();
  return m_PendingChanges[static_cast<size_t>(group)];
}

void CDataManager::UpdateMarkedDisplays() {
  auto lock = LockLists();
  // The marks are taken and cleared before the work starts, so one made during an update is kept
  // for the next round.
  const std::array<unsigned, kRecordGroupCount> pending = std::exchange(m_PendingChanges, {});
  const std::optional<SpectSmoothing> smoothing = std::exchange(m_PendingSmoothing, std::nullopt);
  if (pending[static_cast<size_t>(RecordGroup::kLifetime)] != 0) UpdateLifetimeDisplayData();
  if (pending[static_cast<size_t>(RecordGroup::kIRF)] != 0) UpdateIRFDisplayData();
  if (pending[static_cast<size_t>(RecordGroup::kSpectrum)] != 0) UpdateSpectDisplay(smoothing);
  if (pending[static_cast<size_t>(RecordGroup::kAnisotropy)] != 0) UpdateAnisotropyDisplayData();
  // The displays are up to date now, but the listeners have not heard. The bits wait here for
  // AnnounceChanges, added to those an earlier call had to hold back.
  for (size_t g = 0; g < pending.size(); ++g) m_Untold[g] |= pending[g];
}

void CDataManager::AnnounceChanges() {
  UpdateMarkedDisplays();
  // A listener redraws and may ask the operator: not while anyone holds a
  // list lock on this thread. The groups stay untold until the next time.
  if (plat::MarkedLockDepth() > 0) {
    plat::CheckNoMarkedLockHeld("change notice");
    return;
  }
  // Emptied before the first listener is called, so a listener that announces a change of its own
  // does not send these groups out a second time.
  const std::array<unsigned, kRecordGroupCount> told = std::exchange(m_Untold, {});
  // The order the windows have always heard of a load in.
  constexpr std::array<RecordGroup, kRecordGroupCount> kOrder{RecordGroup::kSpectrum, RecordGroup::kIRF,
                                                              RecordGroup::kLifetime, RecordGroup::kAnisotropy};
  for (const RecordGroup group : kOrder) {
    const unsigned what = told[static_cast<size_t>(group)];
    if (what == 0) continue;
    // A listener may leave (its window closed) while another is told.
    const std::vector<ChangeListener*> listeners = m_ChangeListeners;
    // Walks a copy, since a listener may change the list, and checks the live list before each
    // call so that one that has left is not called. The copy is made per group: a listener added
    // meanwhile hears from the next group on.
    for (ChangeListener* l : listeners)
      if (std::find(m_ChangeListeners.begin(), m_ChangeListeners.end(), l) != m_ChangeListeners.end())
        l->GroupAnnounced(group, what);
  }
}

void CDataManager::AddChangeListener(ChangeListener* listener) {
  // Null is ignored, and a listener added twice is still told once. The pointer is not owned, so a
  // listener must be removed before it is destroyed.
  if (listener != nullptr &&
      std::find(m_ChangeListeners.begin(), m_ChangeListeners.end(), listener) == m_ChangeListeners.end())
    m_ChangeListeners.push_back(listener);
}

void CDataManager::RemoveChangeListener(ChangeListener* listener) { std::erase(m_ChangeListeners, listener); }

void CDataManager::Announce(RecordGroup group, unsigned what) {
  MarkChanged(group, what);
  AnnounceChanges();
}

// For callers that need a record to exist: a bad index throws where GetLifetimeProfile returns
// null. The reference lasts until the decay is removed.
CLifetimeProfData& CDataManager::LifetimeAt(int index) const {
  auto lock = LockLists();
  CLifetimeProfData* p = At(m_LifetimeList, index);
  if (p == nullptr) throw std::out_of_range("lifetime profile index outside the list");
  return *p;
}

// ---- Settings and conditions -------------------------------------------------

void CDataManager::EndEdit(unsigned groups, unsigned what, int32_t unitBefore) {
  // Bit g of groups stands for the record group with value g, so a mask of 5 marks groups 0 and 2.
  for (int g = 0; g < kRecordGroupCount; ++g)
    if ((groups & (1u << g)) != 0) MarkChanged(static_cast<RecordGroup>(g), what);
  // A new X unit affects more than the edited record, so every group is marked, whatever the mask
  // held.
  if (m_Settings.XUnitMode != unitBefore)
    for (int g = 0; g < kRecordGroupCount; ++g) MarkChanged(static_cast<RecordGroup>(g), kChangeUnit);
}

CDataManager::RecordEdit<CGraphScaleData> CDataManager::EditGraphScale(int graph) {
  // The anisotropy graphs have no case of their own below and keep this starting value through the
  // default branch.
  RecordGroup shown = RecordGroup::kAnisotropy;
  switch (graph) {
    case GRAPH_SPECT:
      shown = RecordGroup::kSpectrum;
      break;
    case GRAPH_LIFETIME_ANALYSIS:
    case GRAPH_LIFETIME_RESIDUAL:
      shown = RecordGroup::kLifetime;
      break;
    case GRAPH_IRF:
      shown = RecordGroup::kIRF;
      break;
    default:
      break;
  }
  return Edit(RecordAt(m_GraphScale, graph), 1u << static_cast<unsigned>(shown), kChangeScale);
}

CDataManager::RecordEdit<CFittingSetupData> CDataManager::EditFittingSetup() {
  // LifetimeDisplay reads the IRF normalisation and shift from this set-up, so an edit has to mark
  // the decays as well as the anisotropy group.
  constexpr unsigned kFitted =
      (1u << static_cast<unsigned>(RecordGroup::kLifetime)) | (1u << static_cast<unsigned>(RecordGroup::kAnisotropy));
  return Edit(m_FittingSetup, kFitted, kChangeFit);
}
