#include "app/shell/MeasProgressDialogs.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "app/boards/ui/ParvelPreMeasureSetting.h"
#include "app/data/DataManager.h"
#include "app/measurement/MeasManager.h"
#include "app/measurement/ui/CountingRateDlgBar.h"
#include "app/measurement/ui/MeasProgressDlg.h"
#include "app/program/EmissionMargin.h"

namespace shell {

namespace {
MeasProgressDialogs::SeriesStep StepOfList(const std::vector<double>& list, int multi, int n) {
  MeasProgressDialogs::SeriesStep s;
  if (list.empty()) return s;
  if (multi != 1 && multi != 2) return {list.front(), 1, 1};
  const size_t at = std::min(static_cast<size_t>(std::max(n - 1, 0)), list.size() - 1);
  return {list[at], n, static_cast<int>(list.size())};
}

QRect DesktopRect() {
  QRect r;
  for (QScreen* s : QGuiApplication::screens()) r = r.united(s->geometry());
  return r;
}
}  // namespace

MeasProgressDialogs::Which MeasProgressDialogs::Choose(int boardKind, int boardConfig, int tdcMode) {
  return boards::DescriptionOf(boardKind).ProgressWindowIn(boardConfig, tdcMode);
}

QPoint MeasProgressDialogs::Placement(QPoint stored, QSize size, const QRect& desktop, const QRect& frame) {
  if (stored.x() >= 0 && stored.y() >= 0 && desktop.contains(QRect(stored, size))) return stored;
  return {frame.x() + (frame.width() - size.width()) / 2, frame.y() + (frame.height() - size.height()) / 2};
}

MeasProgressDialogs::SeriesStep MeasProgressDialogs::StepOf(const CLifetimeMeasCond& cond, int n) {
  return StepOfList(program::EmissionWavelengthsOf(cond), cond.MultiEMWL, n);
}

MeasProgressDialogs::SeriesStep MeasProgressDialogs::StepOf(const CSMCondition& cond, int n) {
  return StepOfList(program::EmissionWavelengthsOf(cond), cond.MultiEMWL, n);
}

MeasProgressDialogs::MeasProgressDialogs(CMeasManager& manager, CDataManager& data, QWidget* frame, ProgressPorts ports)
    : m_Manager(manager), m_Data(data), m_pFrame(frame), m_Ports(std::move(ports)) {
  m_Skip = std::make_unique<CMeasSkipServices>(m_Manager, m_Ports.restoreShutterAndExcitation);
}

MeasProgressDialogs::~MeasProgressDialogs() = default;

QWidget* MeasProgressDialogs::Window() const {
  switch (m_Which) {
    case Which::kCard:
      return m_Card.get();
    case Which::kParvel:
      return m_Parvel.get();
    case Which::kTdcMultiStop:
      return m_TdcMulti.get();
    case Which::kTdc:
      return m_Tdc.get();
    default:
      return nullptr;
  }
}

void MeasProgressDialogs::Place(QWidget& w, int storedX, int storedY) {
  w.adjustSize();
  const QRect frame = m_pFrame != nullptr ? m_pFrame->frameGeometry() : DesktopRect();
  w.move(Placement({storedX, storedY}, w.frameGeometry().size(), DesktopRect(), frame));
  w.show();
  w.raise();
}

void MeasProgressDialogs::Start(int type, int measKind, const CSMCondition* easy) {
  Finish();
  const meas::IBoard* board = m_Manager.Board();
  if (board == nullptr) return;
  const int kind = board->GetBoardKind();
  m_Which = Choose(kind, m_Data.Settings.BoardConfig, board->GetMeasureMode());
  const CLifetimeMeasCond cond = m_Data.GetLifetimeMeasCond();
  const bool anisotropy = measKind == 1;
  // An anisotropy row is no emission series.
  const int seriesMode = anisotropy ? EMWL_SINGLE : (easy != nullptr) ? easy->MultiEMWL : cond.MultiEMWL;
  CDataManagerSettings& s = m_Data.Settings;
  switch (m_Which) {
    case Which::kCard:
      m_Card = std::make_unique<CMeasProgressDlg>(m_Manager, m_Data, m_pFrame);
      m_Card->m_nSeriesMode = seriesMode;
      m_Card->m_pServices = m_Skip.get();
      m_Card->m_pZantor = m_Ports.instrument;
      m_Card->Open();
      Place(*m_Card, s.X, s.Y);
      break;
    case Which::kParvel: {
      m_Parvel = std::make_unique<CParvelProgressDlg>();
      m_Parvel->setParent(m_pFrame, m_Parvel->windowFlags());
      m_Parvel->m_pServices = m_Skip.get();
      m_Parvel->m_pZantor = m_Ports.instrument;
      m_Parvel->m_nMeasureMode = seriesMode;
      m_Parvel->m_bAnisotropy = anisotropy ? 1 : 0;
      m_Parvel->m_nMeasType = type;
      if (m_Ports.parvel != nullptr) {
        const size_t ch = static_cast<size_t>(std::clamp(m_Ports.parvel->GetChannelIndex() - 4, 0,
                                                         static_cast<int>(s.ParvelCountingRateWarning.size()) - 1));
        const size_t tr = static_cast<size_t>(std::clamp(m_Ports.parvel->GetTimeRangeIndex(), 0,
                                                         static_cast<int>(s.ParvelCountingRateWarning[ch].size()) - 1));
        m_Parvel->m_dWarningLimit = s.ParvelCountingRateWarning[ch][tr];
      }
      m_Parvel->Open();
      m_Parvel->UpdateProgress(m_Manager.GetParvelProgress());
      Place(*m_Parvel, s.ParvelProgressPosX, s.ParvelProgressPosY);
      break;
    }
    case Which::kTdcMultiStop:
    case Which::kTdc: {
      CTDCProgressBase* dlg = nullptr;
      if (m_Which == Which::kTdcMultiStop) {
        m_TdcMulti = std::make_unique<CTDCProgressDlg>();
        if (board->GetMultistopLightAdjustMethod() == 1) {
          m_TdcMulti->m_dRateRatioRef = m_Manager.TargetRate();
          m_TdcMulti->m_nDarkOffset = s.CountingRateDarkSub != 0 ? m_Manager.DarkRate() : 0;
        }
        m_TdcMulti->m_Settings.multistopLightAdjustMethod = board->GetMultistopLightAdjustMethod();
        m_TdcMulti->m_Settings.irisAdjustOffset = s.IrisAdjustOffset;
        m_TdcMulti->m_Settings.irisAdjustTolerance = s.IrisAdjustTolerance;
        m_TdcMulti->m_Settings.minRateRatio = s.CountingRateMin;
        dlg = m_TdcMulti.get();
      } else {
        m_Tdc = std::make_unique<CTDCMeasProgressDlg>();
        dlg = m_Tdc.get();
      }
      dlg->setParent(m_pFrame, dlg->windowFlags());
      dlg->m_pTDC = m_Ports.tdc;
      dlg->m_pServices = m_Skip.get();
      dlg->m_pZantor = m_Ports.instrument;
      dlg->m_nSeriesMode = seriesMode;
      dlg->m_bAnisotropy = anisotropy ? 1 : 0;
      dlg->m_nMeasType = type;
      dlg->Open();
      if (!anisotropy) {
        // Start values: the stop condition and the step of the series, all else 0.
        meas::StopCondition stop{};
        board->GetStopCondition(&stop);
        meas::TdcProgress v;
        v.condition = stop.Condition;
        v.targetTime = static_cast<uint32_t>(std::clamp(static_cast<double>(stop.Value) * 1000.0, 0.0, 2.0e9));
        v.stopValue = v.stopValue2 = stop.Value;
        v.stopValueInt = static_cast<int32_t>(std::trunc(std::clamp(stop.Value, 0.0f, 2.0e9f)));
        v.placement = 0;
        v.rangeReset = 0;
        SeriesStep step;
        const int n = m_Manager.SeriesIndex();
        if (easy != nullptr)
          step = StepOf(*easy, n);
        else if (type == MEAS_TYPE_LIFETIME)
          step = StepOf(cond, n);
        v.emissionWavelength = step.wavelength;
        v.seriesIndex = step.index;
        v.seriesCount = step.count;
        if (m_TdcMulti)
          m_TdcMulti->UpdateProgress(v);
        else
          m_Tdc->UpdateProgress(v);
      }
      Place(*dlg, s.TDCProgressPosX, s.TDCProgressPosY);
      break;
    }
    case Which::kNone:
      break;
  }
}

bool MeasProgressDialogs::Update() {
  switch (m_Which) {
    case Which::kCard: {
      meas::DecayProgress b = m_Manager.GetDecayProgress();
      m_Card->UpdateProgress(b);
      return false;
    }
    case Which::kParvel:
      return m_Parvel->UpdateProgress(m_Manager.GetParvelProgress());
    case Which::kTdcMultiStop:
      return m_TdcMulti->UpdateProgress(m_Manager.GetTdcProgress()) == 1;
    case Which::kTdc:
      m_Tdc->UpdateProgress(m_Manager.GetTdcProgress());
      return false;
    case Which::kNone:
      break;
  }
  return false;
}

void MeasProgressDialogs::StorePosition() {
  QWidget* w = Window();
  if (w == nullptr) return;
  const QPoint p = w->pos();
  CDataManagerSettings& s = m_Data.Settings;
  switch (m_Which) {
    case Which::kCard:
      s.X = p.x();
      s.Y = p.y();
      break;
    case Which::kParvel:
      s.ParvelProgressPosX = p.x();
      s.ParvelProgressPosY = p.y();
      break;
    case Which::kTdcMultiStop:
    case Which::kTdc:
      s.TDCProgressPosX = p.x();
      s.TDCProgressPosY = p.y();
      break;
    case Which::kNone:
      break;
  }
}

void MeasProgressDialogs::Finish() {
  StorePosition();
  m_Which = Which::kNone;
  m_Card.reset();
  m_Parvel.reset();
  m_TdcMulti.reset();
  m_Tdc.reset();
}

QRect MeasProgressDialogs::Desktop() { return DesktopRect(); }

}  // namespace shell
