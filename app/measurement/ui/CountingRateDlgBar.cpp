/*
 * Builds the counting-rate bar and the separate warning window. The bar's numbers are plain label
 * text: SetCountingRate replaces all three, and SetRawCounts then appends the raw counts to the
 * start and stop texts already there. The board, when one is set, only influences how the ratio is
 * written.
 */
#include "app/measurement/ui/CountingRateDlgBar.h"

#include <QPushButton>
#include <cstdio>

#include "app/boardfacts/BoardDescription.h"
#include "app/data/DataServices.h"
#include "app/measurement/MeasTypes.h"
#include "app/resources/StringTable.h"
#include "platform/ui/dialog_builders.h"

CCountingRateDlgBar::CCountingRateDlgBar(QWidget* parent) : plat::ui::Dialog(parent) {
  // Qt::Widget drops the dialog's window flag, so with a parent the bar is embedded in it instead
  // of floating as its own window.
  setWindowFlags(Qt::Widget);
  SetTemplateSize(317, 16);
  // Each right-aligned number keeps a gap before the next label.
  m_pStartLabel = plat::ui::AddLabel(*this, IDC_START_LABEL, "Start", {4, 4, 30, 8});
  m_pStart = plat::ui::AddLabel(*this, IDC_START, "", {36, 4, 50, 8});
  m_pStopLabel = plat::ui::AddLabel(*this, IDC_STOP_LABEL, "Stop", {92, 4, 30, 8});
  m_pStop = plat::ui::AddLabel(*this, IDC_STOP, "", {124, 4, 50, 8});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Counting Rate", "計数率"), {182, 4, 50, 8});
  m_pRatio = plat::ui::AddLabel(*this, IDC_RATIO, "", {234, 4, 56, 8});
  plat::ui::AddLabel(*this, plat::ui::kNoId, "%", {298, 4, 10, 8});
  // The numbers keep their places as they change: right-aligned digits.
  for (QLabel* number : {m_pStart, m_pStop, m_pRatio}) number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetEnterRule(Rule::Ignore());
  SetEscapeRule(Rule::Ignore());
}

void CCountingRateDlgBar::SetLabels() {
  m_pStartLabel->setText(QString::fromStdString(res::LoadString(meas::text::kStart)));
  m_pStopLabel->setText(QString::fromStdString(res::LoadString(meas::text::kStop)));
}

void CCountingRateDlgBar::SetCountingRate(unsigned start, unsigned stop, double ratio) {
  char text[64];
  std::snprintf(text, sizeof text, "%4u", start);
  m_pStart->setText(text);
  std::snprintf(text, sizeof text, "%4u", stop);
  m_pStop->setText(text);
  // Without a board the ratio is shown as a percentage.
  const bool percentage = !m_pBoard || m_pBoard->Description().RatioIsPercentage(m_pBoard->GetSetupFactor());
  m_pRatio->setText(QString::fromStdString(boards::RatioText(ratio, percentage)));
}

// Call it after SetCountingRate, once per update, because it extends the current text. With a
// start text of "1200" and a count of 350 the label becomes "1200 ( 350)"; a second call without a
// fresh SetCountingRate would add another pair of brackets.
void CCountingRateDlgBar::SetRawCounts(unsigned startCount, unsigned stopCount) {
  char text[96];
  std::snprintf(text, sizeof text, "%s (%4u)", m_pStart->text().toStdString().c_str(), startCount);
  m_pStart->setText(text);
  std::snprintf(text, sizeof text, "%s (%4u)", m_pStop->text().toStdString().c_str(), stopCount);
  m_pStop->setText(text);
}

CCountingRateWarning::CCountingRateWarning(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowTitle(QString());
  setWindowFlags(windowFlags() & ~Qt::WindowSystemMenuHint);
  setModal(false);
  SetTemplateSize(196, 109);
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Target Counting Rate Over.", "目標計数率を超えました。"),
                     {10, 30, 176, 20})
      ->setAlignment(Qt::AlignCenter);
  plat::ui::AddButton(*this, plat::IDOK, "OK", {73, 80, 50, 14}, plat::ui::DefaultButton::Always);
  // OK only hides the window, so the same object can be shown again.
  Map().OnCommand(plat::IDOK, [this] { hide(); });
}
