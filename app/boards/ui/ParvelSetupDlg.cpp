/*
 * Lets the user edit trigger number, time range, frequency and threshold in m_Setup. OnInitDialog
 * fills the frequency list first, since that puts the limits in order and SelectCurrentValues
 * needs the lowest one to turn a frequency index into a list position; OnOK adds it back. With
 * m_nTableMode 0 the time range is worked out from the external frequency instead, and its list is
 * disabled. The two static functions need no dialog object.
 */
#include "app/boards/ui/ParvelSetupDlg.h"

#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <cmath>

#include "app/boardfacts/BoardDescription.h"
#include "app/boards/Parvel.h"
#include "app/boards/ui/ParvelPreMeasureSetting.h"
#include "app/data/ProfileData.h"
#include "app/resources/StringTable.h"
#include "platform/core/numconv.h"
#include "platform/ui/dialog_builders.h"

namespace {
constexpr const char* kUnits[3] = {"MHz", "kHz", "Hz"};
// In the same order as kUnits, and indexed by m_nExternalUnit.
constexpr double kUnitFactor[3] = {1e6, 1e3, 1.0};
// Indexed by the channel index minus 4.
constexpr int kChannels[4] = {512, 1024, 2048, 4096};
}  // namespace

std::pair<int, int> CParvelSetupDlg::FrequencyRange(bool led, int clockSelection, const CTimingSettingData* record) {
  if ((!led && clockSelection != 0) || !record) return {0, kFrequencyCount - 1};
  // Either limit may be the larger one, and both may lie outside the table: 30 and 5 become 26 and
  // 5, then the range 5 to 26.
  int a = std::clamp(record->ExtLightMax, 0, kFrequencyCount - 1);
  int b = std::clamp(record->ExtLightMin, 0, kFrequencyCount - 1);
  if (a > b) std::swap(a, b);
  return {a, b};
}

// Compares the period in ns with the span of each range and keeps the one with the least time left
// over. At 10 kHz and channel index 4 the period is 100000 and the first spans are 25550, 51100
// and 127750; the third is too long, so the result is 1.
int CParvelSetupDlg::TimeRangeForFrequency(double frequency, int unitIndex, int channelIndex) {
  const double hz = frequency * kUnitFactor[std::clamp(unitIndex, 0, 2)];
  // Text that reads as 0 would otherwise divide by zero below; it selects the shortest range.
  if (!std::isfinite(hz) || hz <= 0.0) return 0;
  const double p = 1e9 / hz;
  // N channels have N - 1 steps between the first and the last one, so 512 channels span 511
  // steps.
  const double c = kChannels[std::clamp(channelIndex - 4, 0, 3)] - 1;
  int best = 0;
  // Range 0 is the fallback even when its span is longer than the period; the longer ranges have
  // to fit.
  double diff = std::fabs(p - 50.0 * c);
  for (int i = 1; i < 9; ++i) {
    const double span = 50.0 * c * CParvelPreMeasureSetting::kGateFactors[i];
    if (p > span && p - span < diff) {
      best = i;
      diff = p - span;
    }
  }
  return best;
}

CParvelSetupDlg::CParvelSetupDlg() {
  setWindowTitle(plat::ui::Q(res::Localized("Parvel Setup", "Parvel 設定")));
  SetTemplateSize(190, 110);
  const struct {
    const char* en;
    const char* ja;
    int y;
  } labels[5] = {{"Trigger No.", "トリガ数", 9},
                 {"Time Range", "時間レンジ", 25},
                 {"Repetition Rate", "繰り返し周波数", 41},
                 {"Threshold", "しきい値", 59},
                 {"", "", 0}};
  for (int i = 0; i < 4; ++i)
    plat::ui::AddLabel(*this, -1, res::Localized(labels[i].en, labels[i].ja), {7, labels[i].y, 70, 10});
  // TriggerNo holds the position in this list, not the number shown: position 3 means 10 triggers.
  plat::ui::AddCombo(*this, IDC_TRIGGER, {80, 7, 70, 100}, {"1", "2", "5", "10", "20", "50", "100"});
  plat::ui::AddCombo(*this, IDC_RANGE, {80, 23, 70, 100});
  plat::ui::AddCombo(*this, IDC_FREQUENCY, {80, 39, 70, 120});
  // The edit takes the same place as the frequency list; FillTimeRangeList shows one of the two
  // according to m_nTableMode.
  plat::ui::AddEdit(*this, IDC_EXTERNAL, {80, 39, 70, 12}, plat::ui::EditKind::ReadOnly);
  plat::ui::AddEdit(*this, IDC_THRESHOLD, {80, 57, 50, 12});
  plat::ui::AddLabel(*this, -1, "nm", {134, 59, 20, 10});
  plat::ui::AddButton(*this, plat::IDOK, "OK", {79, 89, 50, 14});
  plat::ui::AddButton(*this, plat::IDCANCEL, res::Localized("Cancel", "キャンセル"), {133, 89, 50, 14});
}

bool CParvelSetupDlg::OnInitDialog() {
  FillFrequencyList();
  FillTimeRangeList();
  SelectCurrentValues();
  return true;
}

void CParvelSetupDlg::FillFrequencyList() {
  // The lowest limit is settled first because it bounds the next clamp; std::clamp requires its
  // low bound not to exceed the high one.
  m_nFreqLowest = std::clamp(m_nFreqLowest, 0, kFrequencyCount - 1);
  m_nFreqHighest = std::clamp(m_nFreqHighest, m_nFreqLowest, kFrequencyCount - 1);
  m_Setup.Frequency = std::clamp(m_Setup.Frequency, m_nFreqLowest, m_nFreqHighest);
  auto* c = Control<QComboBox>(IDC_FREQUENCY);
  c->clear();
  // A list position plus m_nFreqLowest is taken as the frequency index, which holds while
  // FrequencyName has a name for every index in the range.
  for (int i = m_nFreqLowest; i <= m_nFreqHighest; ++i)
    if (const char* name = FrequencyName(i)) c->addItem(name);
}

void CParvelSetupDlg::FillTimeRangeList() {
  auto* c = Control<QComboBox>(IDC_RANGE);
  c->clear();
  const boards::BoardDescription& parvel = boards::DescriptionOf(BOARD_KIND_PARVEL);
  for (int i = 0; i < kParvelTimeRanges; ++i) {
    const char* name = parvel.RangeNameAt(m_nChannelIndex, i);
    // A range without a name still gets an entry, so that list positions stay equal to time range
    // indexes.
    c->addItem(name ? name : kUnknownName);
  }
  plat::ui::SetText(*this, IDC_EXTERNAL,
                    plat::Format("%s %s", m_strExternalFrequency.c_str(), kUnits[std::clamp(m_nExternalUnit, 0, 2)]));
  GetDlgItem(IDC_EXTERNAL)->setVisible(m_nTableMode == 0);
  GetDlgItem(IDC_FREQUENCY)->setVisible(m_nTableMode != 0);
  c->setEnabled(m_nTableMode != 0);
}

void CParvelSetupDlg::SelectCurrentValues() {
  auto select = [this](int id, int index) {
    auto* c = Control<QComboBox>(id);
    // A stored index the list does not have falls back to the first entry.
    c->setCurrentIndex(index >= 0 && index < c->count() ? index : 0);
  };
  select(IDC_TRIGGER, m_Setup.TriggerNo);
  // With a lowest index of 5, frequency 8 is entry 3 of the list.
  select(IDC_FREQUENCY, m_Setup.Frequency - m_nFreqLowest);
  plat::ui::SetText(*this, IDC_THRESHOLD, plat::Format("%d", m_Setup.Threshold));
  const int range = m_nTableMode ? m_Setup.Timerange
                                 : TimeRangeForFrequency(plat::AtoF(m_strExternalFrequency.c_str()), m_nExternalUnit,
                                                         m_nChannelIndex);
  select(IDC_RANGE, range);
}

void CParvelSetupDlg::OnOK() {
  m_Setup.Threshold = plat::ui::TextInt(*this, IDC_THRESHOLD);
  m_Setup.TriggerNo = Control<QComboBox>(IDC_TRIGGER)->currentIndex();
  // A disabled list still reports its selection, so in external mode this stores the calculated
  // range.
  m_Setup.Timerange = Control<QComboBox>(IDC_RANGE)->currentIndex();
  m_Setup.Frequency = Control<QComboBox>(IDC_FREQUENCY)->currentIndex() + m_nFreqLowest;
  EndDialog(plat::IDOK);
}
