// Read-only questions about the profile lists: names, selections, indexes,
// point values as their graphs show them, and the display time unit.
#include <algorithm>
#include <stdexcept>

#include "app/data/DataManager.h"
#include "app/data/DisplayMath.h"
#include "app/data/Utility.h"
#include "platform/core/numconv.h"
#include "platform/core/text.h"

using namespace display_math;

namespace {

// Returns the first match in list order, ignoring case, or null. The caller holds the list lock.
// The front() call only names the return type and is not executed, so an empty list is fine.
template <typename List>
auto FindByName(const List& list, const std::string& name) -> decltype(list.front().get()) {
  for (const auto& p : list)
    if (plat::EqualsNoCase(p->Name, name)) return p.get();
  return nullptr;
}

// Mode 0 means an LED and compares only the LED index; other modes compare only the wavelength,
// exactly and without tolerance. LED 3 matches kind 1 with ledIndex 3 whatever the wavelength,
// while 405.0 does not match 405.1.
bool Matches(int32_t excitationMode, int32_t ledSelect, double externalWL, const ExcitationSelection& sel) {
  if (excitationMode == 0) return sel.kind == 1 && ledSelect == sel.ledIndex;
  return sel.kind == 0 && externalWL == sel.externalWavelength;
}

bool Matches(const CMeasCondition& c, const ExcitationSelection& sel) {
  return Matches(c.ExcitationMode, c.LEDSelect, c.ExternalExcitationWavelength, sel);
}

bool Matches(const CSpectMeasCond& c, const ExcitationSelection& sel) {
  return Matches(c.ExcitationMode, c.LEDSelect, c.ExternalExcitationWavelength, sel);
}

// Value at index, reporting a caller error as the framework's bounds check does.
double Checked(const std::vector<double>& s, int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= s.size()) throw std::out_of_range("channel outside the series");
  return s[static_cast<std::size_t>(i)];
}

}  // namespace

// The lock covers only the search. The list keeps ownership, so the pointer is good only as long
// as the profile stays in the list.
CLifetimeProfData* CDataManager::FindLifetimeProfileByName(const std::string& name) const {
  auto lock = LockLists();
  return FindByName(m_LifetimeList, name);
}

CIRFProfData* CDataManager::FindIRFProfileByName(const std::string& name) const {
  auto lock = LockLists();
  return FindByName(m_IRFList, name);
}

CSpectProfData* CDataManager::FindSpectProfileByName(const std::string& name) const {
  auto lock = LockLists();
  return FindByName(m_SpectList, name);
}

// Compares with the current row names of the set, ignoring case, rather than with fixed texts.
bool CDataManager::IsAnisotropyProfileName(const std::string& name) const {
  for (const std::string& row : m_AniProfData.RowName)
    if (plat::EqualsNoCase(row, name)) return true;
  return false;
}

// Counts upward until a number is not in use as a name. With counter 3 and the names "3" and "4"
// taken, it returns "5" and leaves the counter at 6. The caller holds the list lock, which guards
// the counter too.
template <typename List>
std::string CDataManager::MakeUniqueName(const List& list, int& counter) {
  for (;;) {
    std::string text = plat::Format("%d", counter);
    const bool taken = FindByName(list, text) != nullptr;
    // Advances even when the name is free, so two calls in a row give different names although the
    // first has not been added to the list yet.
    ++counter;
    if (!taken) return text;
  }
}

std::string CDataManager::MakeUniqueLifetimeName() {
  auto lock = LockLists();
  return MakeUniqueName(m_LifetimeList, m_LifetimeNameCounter);
}

std::string CDataManager::MakeUniqueIRFName() {
  auto lock = LockLists();
  return MakeUniqueName(m_IRFList, m_IRFNameCounter);
}

// The next name is tried from "0" again; numbers still in the list are passed over by
// MakeUniqueName, so a reset cannot produce a duplicate.
void CDataManager::ResetLifetimeNameCounter() {
  auto lock = LockLists();
  m_LifetimeNameCounter = 0;
}

void CDataManager::ResetIRFNameCounter() {
  auto lock = LockLists();
  m_IRFNameCounter = 0;
}

void CDataManager::ResetSpectNameCounter() {
  auto lock = LockLists();
  m_SpectNameCounter = 0;
}

std::string CDataManager::MakeUniqueSpectName() {
  auto lock = LockLists();
  return MakeUniqueName(m_SpectList, m_SpectNameCounter);
}

void CDataManager::AddSaveNameToHistory(const std::string& name) {
  std::vector<std::string>& h = m_Settings.SaveNameHistory;
  // A name already present, in whatever case, is removed and put in front with its new spelling,
  // which keeps the list free of repeats and newest first.
  const auto same = std::find_if(h.begin(), h.end(), [&](const std::string& e) { return plat::EqualsNoCase(e, name); });
  if (same != h.end()) h.erase(same);
  h.insert(h.begin(), name);
  // One call adds at most one entry, so dropping a single one is enough to get back to the limit.
  if (h.size() > static_cast<std::size_t>(CDataManagerSettings::kSaveNameHistoryMax))
    h.erase(h.begin() + CDataManagerSettings::kSaveNameHistoryMax);
}

// Measurement type 1 has one condition of its own; the others are looked up by board kind. The
// result is 1 in both cases.
int CDataManager::GetSMCondition(CSMCondition& out) const {
  if (m_Settings.MeasType == 1)
    out = m_AniSMCondition;
  else
    out = m_SMCondition[static_cast<std::size_t>(m_Settings.UseBoardKind())];
  return 1;
}

// A decay counts only when a fit is requested and it has an IRF; either one alone is not enough.
bool CDataManager::HasLifetimeProfileToFit() const {
  auto lock = LockLists();
  return std::any_of(m_LifetimeList.begin(), m_LifetimeList.end(),
                     [](const auto& p) { return p->FitRequested != 0 && p->HasIRF != 0; });
}

bool CDataManager::HasLifetimeProfileWithCondition(const CMeasCondition& cond) const {
  auto lock = LockLists();
  return std::any_of(m_LifetimeList.begin(), m_LifetimeList.end(),
                     [&](const auto& p) { return p->MeasCondition.IsEqual(cond) != 0; });
}

// Decays whose condition has version 0 or below are left out even when checked. The pointers stay
// owned by the list.
std::vector<CLifetimeProfData*> CDataManager::GetCheckedLifetimeProfiles() const {
  auto lock = LockLists();
  std::vector<CLifetimeProfData*> result;
  for (const auto& p : m_LifetimeList)
    if (p->Checked && p->MeasCondition.Version > 0) result.push_back(p.get());
  return result;
}

std::vector<CLifetimeProfData*> CDataManager::GetLifetimeProfilesAtWavelength(const ExcitationSelection& sel) const {
  auto lock = LockLists();
  std::vector<CLifetimeProfData*> result;
  for (const auto& p : m_LifetimeList)
    if (p->MeasCondition.Version != 0 && Matches(p->MeasCondition, sel) && p->Checked) result.push_back(p.get());
  return result;
}

std::vector<CSpectProfData*> CDataManager::GetSpectProfilesAtWavelength(const ExcitationSelection& sel) {
  auto lock = LockLists();
  std::vector<CSpectProfData*> result;
  for (const auto& s : m_SpectList) {
    if (s->SpectCondition.SpectrumType != 1) continue;
    // A spectrum with an IntegCount of 0 is taken whatever the selection and its check mark; the
    // others need both to agree.
    if (s->SpectCondition.IntegCount == 0 || (Matches(s->SpectCondition, sel) && s->Checked)) result.push_back(s.get());
  }
  // This spectrum is a member of the manager and not a list entry, so IndexOfSpectProfile answers
  // -1 for it.
  if (m_TimeSpectrumData.HasFullRange) result.push_back(&m_TimeSpectrumData.FullRangeSpectrum);
  return result;
}

// The result order is fixed: the full-range spectrum, then the time-window spectra, then the
// checked list spectra of type 0. Unlike the others, the full-range spectrum is added without
// testing selection or check mark.
std::vector<CSpectProfData*> CDataManager::GetSpectProfilesForDisplay(const ExcitationSelection& sel) {
  auto lock = LockLists();
  std::vector<CSpectProfData*> result;
  if (m_TimeSpectrumData.HasFullRange) result.push_back(&m_TimeSpectrumData.FullRangeSpectrum);
  const int count = GetTimeSpectrumCount();
  for (int i = 0; i < count; ++i) {
    CSpectProfData& s = m_TimeSpectrumData.WindowSpectrum[static_cast<std::size_t>(i)];
    if (s.SpectCondition.IntegCount == 0 || (Matches(s.SpectCondition, sel) && s.Checked)) result.push_back(&s);
  }
  for (const auto& s : m_SpectList)
    if (s->SpectCondition.SpectrumType == 0 && s->Checked &&
        (s->SpectCondition.IntegCount == 0 || Matches(s->SpectCondition, sel)))
      result.push_back(s.get());
  return result;
}

// The results are positions in m_SpectList and go stale as soon as the list changes.
std::vector<int> CDataManager::GetSpectIndicesWithCondition(const ExcitationSelection& sel) const {
  auto lock = LockLists();
  std::vector<int> result;
  for (std::size_t i = 0; i < m_SpectList.size(); ++i) {
    const CSpectProfData& s = *m_SpectList[i];
    if (s.SpectCondition.IntegCount == 0 ||
        (s.SpectCondition.ExternalExcitationWavelength == sel.externalWavelength && s.Checked))
      result.push_back(static_cast<int>(i));
  }
  return result;
}

int CDataManager::GetTimeSpectrumCount() const {
  if (m_TimeSpectrumHidden) return 0;
  // The count is used to index WindowSpectrum, so it is held between 0 and the number of windows;
  // a stored -1 gives 0.
  return std::clamp(m_TimeSpectrumData.SpectrumCount, 0, CTimeSpectrumCond::kMaxWindows);
}

// Compares addresses, not names, so a copy of a listed profile is not found and gives -1.
int CDataManager::IndexOfSpectProfile(const CSpectProfData* profile) const {
  auto lock = LockLists();
  for (std::size_t i = 0; i < m_SpectList.size(); ++i)
    if (m_SpectList[i].get() == profile) return static_cast<int>(i);
  return -1;
}

int CDataManager::IndexOfLifetimeProfile(const CLifetimeProfData* profile) const {
  auto lock = LockLists();
  for (std::size_t i = 0; i < m_LifetimeList.size(); ++i)
    if (m_LifetimeList[i].get() == profile) return static_cast<int>(i);
  return -1;
}

// Has to stay in step with GetTimeUnitFactor: an unknown mode gives no unit name there corresponds
// to a factor of 1.
std::string CDataManager::GetTimeUnitName() const {
  switch (m_Settings.XUnitMode) {
    case XUNIT_PS:
      return "ps";
    case XUNIT_NS:
      return "ns";
    case XUNIT_US:
      return "us";
    case XUNIT_MS:
      return "ms";
    default:
      return {};
  }
}

double CDataManager::GetTimeUnitFactor() const {
  switch (m_Settings.XUnitMode) {
    case XUNIT_PS:
      return 1000.0;
    case XUNIT_US:
      return 0.001;
    case XUNIT_MS:
      return 1e-6;
    default:
      return 1.0;
  }
}

void CDataManager::GetSpectValueAt(const CSpectProfData* profile, int pointIndex, double* value) const {
  if (profile == nullptr || value == nullptr) return;
  auto lock = LockLists();
  // Smoothing goes into a copy, so the stored values stay raw. The whole series is smoothed, not
  // just one point, because the divisor below is taken from the smoothed curve as well.
  std::vector<double> copy = profile->Values;
  if (profile->SmoothOn) MovingAverage(&profile->Values, &copy, profile->SmoothPoints);
  double v = Checked(copy, pointIndex);
  const CGraphScaleData& scale = m_GraphScale[GRAPH_SPECT];
  if (scale.NormalizeOn) {
    const double d = Divisor(copy, CursorIndexes(profile->Wavelength, scale), scale);
    // A zero divisor yields 0 instead of an infinite value.
    v = d != 0.0 ? v / d : 0.0;
  }
  *value = v;
}

// Works out one channel in the order background, normalization, IRF scale. A channel outside
// Counts, Fit or Residual throws before any output is written.
void CDataManager::GetLifetimePointValues(int profileIndex, int channel, double* decay, double* irf, double* fit,
                                          double* residual) const {
  auto lock = LockLists();
  const CLifetimeProfData* p = &LifetimeAt(profileIndex);
  double d = Checked(p->Counts, channel);
  // The IRF is read at the shifted channel: channel 100 with a shift of 5 reads point 105. A shift
  // past either end is normal and gives 0, whereas a bad channel throws.
  const int shifted = channel + p->IRFShift;
  double i = (shifted >= 0 && shifted < p->PointCount && static_cast<std::size_t>(shifted) < p->IRF.size())
                 ? p->IRF[static_cast<std::size_t>(shifted)]
                 : 0.0;
  double f = Checked(p->Fit, channel);
  const double r = Checked(p->Residual, channel);
  // Both offsets are 0 when no background is subtracted, so the reference formulas below hold in
  // either case.
  const double a = p->BGSubtracted ? p->BGSetup.emissionBG : 0.0;
  const double b = p->BGSubtracted ? p->BGSetup.excitationBG : 0.0;
  if (p->BGSubtracted) {
    d -= a;
    if (p->HasIRF) i -= b;
  }
  const CGraphScaleData& scale = m_GraphScale[GRAPH_LIFETIME_ANALYSIS];
  if (scale.NormalizeOn) {
    const CursorPair c = CursorIndexes(p->TimeDisplay, scale);
    double refD = 0.0, refI = 0.0, refF = 0.0;
    const int type = scale.NormalizeType;
    // An unknown normalization type leaves all three references invalid, and divide then returns 0
    // for decay, IRF and fit.
    const bool known = type == NORMALIZE_PEAK || type == NORMALIZE_CURSOR1 || type == NORMALIZE_CURSOR2;
    const bool okD = known && NormalizationReference(p->Counts, c, type, &refD);
    const bool okI = known && NormalizationReference(p->IRF, c, type, &refI);
    const bool okF = known && NormalizationReference(p->Fit, c, type, &refF);
    const double m = scale.NormalizeMax;
    // Scales so that the reference point lands on NormalizeMax. With 1100 counts, a background of
    // 100, a reference of 2100 and a maximum of 100, the divisor is 2000 / 100 = 20 and the result
    // 1000 / 20 = 50.
    auto divide = [m](double value, bool ok, double ref) {
      if (!ok || m == 0.0) return 0.0;
      const double divisor = ref / m;
      return divisor != 0.0 ? value / divisor : 0.0;
    };
    // The references come from the raw series, so the background has to be taken off them too;
    // otherwise value and reference would have different zero levels. The fit has no background
    // removed from either.
    d = divide(d, okD, refD - a);
    i = divide(i, okI, refI - b);
    f = divide(f, okF, refF);
  }
  // IRFDisplayScale belongs to the display computation, so reading it can run a fill that is still
  // waiting. A scale of 0 is ignored and leaves the value as it is.
  if (m_FittingSetup.IRFNormalize && p->IRFDisplayScale != 0.0) i *= p->IRFDisplayScale;
  // Each output is optional. The residual is passed on as stored, neither background-corrected nor
  // normalized.
  if (decay) *decay = d;
  if (irf) *irf = i;
  if (fit) *fit = f;
  if (residual) *residual = r;
}

// A bad profile index or channel throws, even when value is null. Counts are used without
// smoothing or background subtraction.
void CDataManager::GetIRFPointValue(int profileIndex, int channel, double* value) const {
  auto lock = LockLists();
  if (profileIndex < 0 || static_cast<std::size_t>(profileIndex) >= m_IRFList.size())
    throw std::out_of_range("IRF profile index outside the list");
  const CIRFProfData& p = *m_IRFList[static_cast<std::size_t>(profileIndex)];
  double v = Checked(p.Counts, channel);
  const CGraphScaleData& scale = m_GraphScale[GRAPH_IRF];
  if (scale.NormalizeOn) {
    // The divisor comes from the same raw counts as the value, with the cursors located on the
    // display time axis.
    const double d = Divisor(p.Counts, CursorIndexes(p.TimeDisplay, scale), scale);
    v = d != 0.0 ? v / d : 0.0;
  }
  if (value) *value = v;
}
