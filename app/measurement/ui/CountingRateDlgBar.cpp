#include "app/measurement/ui/CountingRateDlgBar.h"

#include <QPushButton>
#include <cstdio>

#include "app/boards/BoardDescription.h"
#include "app/data/DataServices.h"
#include "app/measurement/MeasTypes.h"
#include "app/resources/StringTable.h"

CCountingRateDlgBar::CCountingRateDlgBar(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowFlags(Qt::Widget);
  SetTemplateSize(317, 16);
  m_pStartLabel = new QLabel("Start", this);
  m_pStart = new QLabel(this);
  m_pStopLabel = new QLabel("Stop", this);
  m_pStop = new QLabel(this);
  auto* rateLabel = new QLabel(res::Localized("Counting Rate", "計数率"), this);
  m_pRatio = new QLabel(this);
  auto* percent = new QLabel("%", this);
  SetControlId(m_pStartLabel, IDC_START_LABEL);
  SetControlId(m_pStart, IDC_START);
  SetControlId(m_pStopLabel, IDC_STOP_LABEL);
  SetControlId(m_pStop, IDC_STOP);
  SetControlId(m_pRatio, IDC_RATIO);
  // The numbers keep their places as they change: right-aligned digits.
  for (QLabel* number : {m_pStart, m_pStop, m_pRatio}) number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Each right-aligned number keeps a gap before the next label.
  Place(m_pStartLabel, 4, 4, 30, 8);
  Place(m_pStart, 36, 4, 50, 8);
  Place(m_pStopLabel, 92, 4, 30, 8);
  Place(m_pStop, 124, 4, 50, 8);
  Place(rateLabel, 182, 4, 50, 8);
  Place(m_pRatio, 234, 4, 56, 8);
  Place(percent, 298, 4, 10, 8);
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
  // With the TDC module's factor below 10 the ratio is no percentage.
  if (m_pBoard && boards::DescriptionOf(m_pBoard->GetBoardKind()).rateBySetupFactor &&
      m_pBoard->GetSetupFactor() < 10.0) {
    m_pRatio->setText("-");
  } else {
    std::snprintf(text, sizeof text, "%7.3lf", ratio * 100.0);
    m_pRatio->setText(text);
  }
}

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
  auto* label = new QLabel(res::Localized("Target Counting Rate Over.", "目標計数率を超えました。"), this);
  label->setAlignment(Qt::AlignCenter);
  Place(label, 10, 30, 176, 20);
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  SetControlId(ok, plat::IDOK);
  Place(ok, 73, 80, 50, 14);
  Map().OnCommand(plat::IDOK, [this] { hide(); });
}
