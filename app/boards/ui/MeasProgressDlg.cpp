/*
 * Turns decay progress blocks into the texts, bar, lamp and wavelength line of the status window.
 * Open runs OnInitDialog, which picks the visible controls from m_bAnisotropy, m_nMeasType and
 * m_nSeriesMode, so these must be set before it. UpdateProgress then shows one block at a time and
 * fixes the bar's range on the first one after the window was hidden, or when the block asks for
 * it. It also keeps the emission wavelength that OnSkip passes on.
 */
#include "app/boards/ui/MeasProgressDlg.h"

#include <algorithm>
#include <cstdio>

#include "app/messages/MeasType.h"
#include "app/resources/StringTable.h"
#include "app/widgets/wintypes.h"
#include "platform/core/msgbox.h"
#include "platform/ui/dialog_builders.h"

namespace {
// "Measuring VV" .. "Measuring HH", "Emission Wavelength %.0lf nm".
constexpr unsigned kMeasuringVV = 10014, kMeasuringVH = 10015, kMeasuringHV = 10016, kMeasuringHH = 10017;
constexpr unsigned kEmissionWavelength = 10020;

// Formats milliseconds as hours, minutes and seconds, dropping the fraction: 3725000 gives 1 h,
// then 125000 / 60000 = 2 min, then 5000 / 1000 = 5 s, so "01:02:05". Hours are not wrapped at 24.
std::string Hms(uint32_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", ms / 3600000u, (ms % 3600000u) / 60000u, (ms % 60000u) / 1000u);
  return text;
}
}  // namespace

CMeasProgressDlg::CMeasProgressDlg(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowTitle(res::Localized("Status", "状態"));
  setModal(false);
  SetTemplateSize(179, 74);
  m_pLabel = plat::ui::AddLabel(*this, IDC_LABEL, boardui::ProgressLabelText(boardui::ProgressLabel::kPeakCount),
                                {7, 7, 64, 8});
  m_pValue = plat::ui::AddLabel(*this, IDC_VALUE, "", {72, 7, 100, 8});
  m_pRemainLabel = plat::ui::AddLabel(*this, IDC_REMAIN_LABEL, res::Localized("Remain", "残り"), {7, 19, 60, 8});
  m_pRemain = plat::ui::AddLabel(*this, IDC_REMAIN, "", {72, 19, 100, 8});
  m_pProgress = plat::ui::AddProgress(*this, IDC_PROGRESS, {7, 31, 165, 10});
  m_pSkip = plat::ui::AddButton(*this, IDC_SKIP, res::Localized("Skip", "スキップ"), {128, 54, 44, 14},
                                plat::ui::DefaultButton::WhenFocused);
  m_pPlacement = plat::ui::AddLabel(*this, IDC_PLACEMENT, "", {20, 57, 100, 8});
  m_pLamp = plat::ui::AddControl(*this, IDC_LAMP, new CLedDisp(this), {7, 56, 10, 10});
  m_pLamp->hide();
  // As wide as the bar: a series' step follows the wavelength.
  m_pWavelength = plat::ui::AddLabel(*this, IDC_WAVELENGTH, "Static", {7, 45, 165, 8});
  SetEnterRule(Rule::Ignore());
  SetEscapeRule(Rule::Ignore());
  Map().OnCommand(IDC_SKIP, this, &CMeasProgressDlg::OnSkip);
}

bool CMeasProgressDlg::OnInitDialog() {
  // The window is reused between measurements, so both branches set the visibility of all four
  // controls rather than rely on what the last run left.
  if (m_bAnisotropy) {
    m_pLamp->show();
    m_pPlacement->show();
    m_pWavelength->hide();
    m_pSkip->hide();
  } else {
    m_pLamp->hide();
    m_pPlacement->hide();
    const int t = m_nMeasType;
    const bool lifetime = t == MEAS_TYPE_LIFETIME || t == MEAS_TYPE_SM_LIFETIME_ADD || t == MEAS_TYPE_SM_LIFETIME;
    m_pWavelength->setVisible(lifetime);
    // Skip needs a lifetime type and a series mode; a single decay shows the wavelength without
    // the button.
    m_pSkip->setVisible(lifetime && (m_nSeriesMode == 1 || m_nSeriesMode == 2));
  }
  return true;
}

void CMeasProgressDlg::hideEvent(QHideEvent* e) {
  // The bar's maximum belongs to the run that just ended; clearing the flag makes the first block
  // of the next run set a new one.
  m_bRangeSet = 0;
  plat::ui::Dialog::hideEvent(e);
}

void CMeasProgressDlg::SetPosition(double value) {
  // A value past the range would be dropped by the bar: it shows full.
  m_pProgress->setValue(static_cast<int>(std::clamp(value, 0.0, static_cast<double>(m_pProgress->maximum()))));
}

void CMeasProgressDlg::UpdateProgress(boards::DecayProgress& b) {
  if (!m_bRangeSet || b.rangeReset) {
    // Kind 1 runs against a time, so its range is in milliseconds; the other kinds use the target
    // count. Both are capped because the bar takes an int.
    const int top = b.kind == 1 ? static_cast<int>(std::min<uint32_t>(b.targetTime, INT32_MAX))
                                : static_cast<int>(std::clamp(b.targetCount, 0.0, 2147483647.0));
    // An empty range would turn the bar into a busy indicator.
    m_pProgress->setRange(0, std::max(1, top));
    // The request is cleared in the caller's own block, which is why the block is passed by
    // non-const reference.
    b.rangeReset = 0;
  }
  auto label = [this](boardui::ProgressLabel which) {
    m_pLabel->setText(QString::fromStdString(boardui::ProgressLabelText(which)));
  };
  char text[96];
  switch (b.kind) {
    case 1: {
      // The values are unsigned, so subtracting an elapsed time past the target would wrap to a
      // huge remainder; it shows zero instead.
      const uint32_t remain = b.elapsed > b.targetTime ? 0 : b.targetTime - b.elapsed;
      const uint32_t shown = std::min(b.elapsed, b.targetTime);
      m_pRemain->setText(QString::fromStdString(Hms(remain)));
      label(boardui::ProgressLabel::kTime);
      std::snprintf(text, sizeof text, "%u/%u s", shown / 1000u, b.targetTime / 1000u);
      m_pValue->setText(text);
      SetPosition(static_cast<double>(shown));
      break;
    }
    case 0:
      // Until there is a peak the estimate would divide by zero, so the texts and the bar keep
      // what they showed before.
      if (b.peakCount > 0.0) {
        // Assumes the peak keeps growing at its average rate so far: 2500 of 10000 counts after
        // 30000 ms gives 7500 * 30000 / 2500 = 90000 ms, shown as 00:01:30.
        const double r = (b.targetCount - b.peakCount) * b.elapsed / b.peakCount;
        // A peak past the target gives a negative estimate, shown as zero. The upper cap keeps the
        // conversion to uint32_t defined when the peak is still tiny.
        const uint32_t remain = r > 0.0 ? static_cast<uint32_t>(std::min(r, 4294967295.0)) : 0u;
        m_pRemain->setText(QString::fromStdString(Hms(remain)));
        label(boardui::ProgressLabel::kPeakCountPerChannel);
        std::snprintf(text, sizeof text, "%.0lf/%.0lf Counts", b.peakCount, b.targetCount);
        m_pValue->setText(text);
        SetPosition(b.peakCount);
      }
      break;
    case 2:
      label(boardui::ProgressLabel::kPeakCount);
      std::snprintf(text, sizeof text, "%.0lf", b.peakCount);
      m_pValue->setText(text);
      // This kind shows the bare peak: no remaining time is worked out and the bar stays empty.
      m_pRemain->setText("*** / ***");
      m_pProgress->setValue(0);
      break;
    default:
      break;
  }
  // Both tables are indexed by the placement and must keep the same order: placement 1 is blue and
  // "Measuring VH".
  static constexpr COLORREF kColours[4] = {RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 255, 0), RGB(128, 0, 255)};
  static constexpr unsigned kTexts[4] = {kMeasuringVV, kMeasuringVH, kMeasuringHV, kMeasuringHH};
  if (b.placement >= 0 && b.placement <= 3) {
    m_pLamp->m_Color = kColours[b.placement];
    m_pLamp->update();
    m_pPlacement->setText(QString::fromStdString(res::LoadString(kTexts[b.placement])));
  } else {
    // A placement outside 0 to 3 clears the text, while the lamp keeps its last colour.
    m_pPlacement->setText(QString());
  }
  m_dLastEmission = b.emissionWavelength;
  // The loaded string is itself the printf format, so each translation must keep exactly one
  // floating-point conversion.
  std::string wl = res::LoadString(kEmissionWavelength);
  std::snprintf(text, sizeof text, wl.c_str(), b.emissionWavelength);
  // The result is copied out first, because the same buffer is used again for the series step.
  wl = text;
  if (m_nSeriesMode == 1 || m_nSeriesMode == 2) {
    std::snprintf(text, sizeof text, " (%d/%d)", b.seriesIndex, b.seriesCount);
    wl += text;
  }
  m_pWavelength->setText(QString::fromStdString(wl));
  m_bRangeSet = 1;
}

void CMeasProgressDlg::OnSkip() {
  if (m_pServices != nullptr) boardui::AskSkip(*m_pServices, m_pZantor, m_dLastEmission);
}
