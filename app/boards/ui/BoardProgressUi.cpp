#include "app/boards/ui/BoardProgressUi.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <array>
#include <type_traits>

#include "app/boards/CountingBoard.h"
#include "app/boards/TCC900.h"
#include "app/boards/ui/BoardAdapters.h"
#include "app/boards/ui/MeasProgressDlg.h"
#include "app/boards/ui/ParvelPreMeasureSetting.h"
#include "app/boards/ui/ProgressDialogs.h"
#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "app/data/DataManagerSettings.h"

namespace boardui {

namespace {

// The card's window: its decay record, its place in X/Y.
class CardProgress final : public IProgressWindow {
 public:
  explicit CardProgress(const ProgressOpening& o) : m_Dlg(o.frame) {
    m_Dlg.m_nSeriesMode = o.seriesMode;
    m_Dlg.m_nMeasType = o.runningType;
    m_Dlg.m_bAnisotropy = o.settings->MeasType == 1 ? 1 : 0;
    m_Dlg.m_pServices = o.services;
    m_Dlg.m_pZantor = o.instrument;
    m_Dlg.Open();
    PlaceAndShow(m_Dlg, o.frame, o.settings->X, o.settings->Y);
  }
  QWidget* Widget() override { return &m_Dlg; }
  bool Update(const IProgressFeed& feed) override {
    boards::DecayProgress b = feed.Decay();
    m_Dlg.UpdateProgress(b);
    return false;
  }
  void StorePosition(CDataManagerSettings& s) const override {
    s.X = m_Dlg.pos().x();
    s.Y = m_Dlg.pos().y();
  }

 private:
  CMeasProgressDlg m_Dlg;
};

// The Parvel board's window: the warning limit of its channel mode and time
// range, its place in ParvelProgressPos.
class ParvelProgress final : public IProgressWindow {
 public:
  ParvelProgress(const ProgressOpening& o, const IProgressFeed& feed) {
    m_Dlg.setParent(o.frame, m_Dlg.windowFlags());
    m_Dlg.m_pServices = o.services;
    m_Dlg.m_pZantor = o.instrument;
    m_Dlg.m_nMeasureMode = o.seriesMode;
    m_Dlg.m_bAnisotropy = o.anisotropy ? 1 : 0;
    m_Dlg.m_nMeasType = o.measType;
    const CDataManagerSettings& s = *o.settings;
    if (o.parvel != nullptr) {
      const size_t ch = static_cast<size_t>(
          std::clamp(o.parvel->GetChannelIndex() - 4, 0, static_cast<int>(s.ParvelCountingRateWarning.size()) - 1));
      const size_t tr = static_cast<size_t>(
          std::clamp(o.parvel->GetTimeRangeIndex(), 0, static_cast<int>(s.ParvelCountingRateWarning[ch].size()) - 1));
      m_Dlg.m_dWarningLimit = s.ParvelCountingRateWarning[ch][tr];
    }
    m_Dlg.Open();
    m_Dlg.UpdateProgress(feed.Parvel());
    PlaceAndShow(m_Dlg, o.frame, s.ParvelProgressPosX, s.ParvelProgressPosY);
  }
  QWidget* Widget() override { return &m_Dlg; }
  bool Update(const IProgressFeed& feed) override { return m_Dlg.UpdateProgress(feed.Parvel()); }
  void StorePosition(CDataManagerSettings& s) const override {
    s.ParvelProgressPosX = m_Dlg.pos().x();
    s.ParvelProgressPosY = m_Dlg.pos().y();
  }

 private:
  CParvelProgressDlg m_Dlg;
};

// The module's windows, one per measure-mode family, in TDCProgressPos.
// The multi-stop window follows the rate against the regulation's target.
template <class Dlg>
class TdcProgress final : public IProgressWindow {
 public:
  explicit TdcProgress(const ProgressOpening& o) {
    if constexpr (std::is_same_v<Dlg, CTDCProgressDlg>) {
      const CDataManagerSettings& s = *o.settings;
      if (o.lightAdjustMethod == 1) {
        m_Dlg.m_dRateRatioRef = o.targetRate;
        m_Dlg.m_nDarkOffset = s.CountingRateDarkSub != 0 ? o.darkRate : 0;
      }
      m_Dlg.m_Settings.multistopLightAdjustMethod = o.lightAdjustMethod;
      m_Dlg.m_Settings.irisAdjustOffset = s.IrisAdjustOffset;
      m_Dlg.m_Settings.irisAdjustTolerance = s.IrisAdjustTolerance;
      m_Dlg.m_Settings.minRateRatio = s.CountingRateMin;
    }
    m_Dlg.setParent(o.frame, m_Dlg.windowFlags());
    m_Dlg.m_pTDC = o.tdc;
    m_Dlg.m_pServices = o.services;
    m_Dlg.m_pZantor = o.instrument;
    m_Dlg.m_nSeriesMode = o.seriesMode;
    m_Dlg.m_bAnisotropy = o.anisotropy ? 1 : 0;
    m_Dlg.m_nMeasType = o.measType;
    m_Dlg.Open();
    // An anisotropy row shows what its first message brings.
    if (!o.anisotropy) m_Dlg.UpdateProgress(o.start);
    PlaceAndShow(m_Dlg, o.frame, o.settings->TDCProgressPosX, o.settings->TDCProgressPosY);
  }
  QWidget* Widget() override { return &m_Dlg; }
  bool Update(const IProgressFeed& feed) override {
    if constexpr (std::is_same_v<Dlg, CTDCProgressDlg>) {
      return m_Dlg.UpdateProgress(feed.Tdc()) == 1;
    } else {
      m_Dlg.UpdateProgress(feed.Tdc());
      return false;
    }
  }
  void StorePosition(CDataManagerSettings& s) const override {
    s.TDCProgressPosX = m_Dlg.pos().x();
    s.TDCProgressPosY = m_Dlg.pos().y();
  }

 private:
  Dlg m_Dlg;
};

// A regulation's common fields; the iris is not regulated automatically
// under the board's manual stop.
void FillRegulation(CPreviewRegulationDlg& dlg, const PreMeasureOpening& o, int manualStop) {
  dlg.setParent(o.frame, dlg.windowFlags());
  dlg.m_pZantor = o.instrument;
  dlg.m_pServices = o.services;
  dlg.m_Settings = o.settings;
  dlg.m_nCursorChannel = 0;
  dlg.m_bAuto = o.stopCondition == manualStop ? 0 : o.irisAuto;
  dlg.m_bPlace = o.place ? 1 : 0;
  dlg.m_ptPlace = o.point;
}

PreMeasureAnswer RunRegulation(CPreviewRegulationDlg& dlg, const PreMeasureOpening& o) {
  PreMeasureAnswer a;
  a.opened = true;
  a.result = o.run(dlg, &dlg, nullptr);
  a.regulation = true;
  a.cursor = dlg.m_nCursorChannel;
  return a;
}

// The rate check before a decay, on the board's own rates.
PreMeasureAnswer RunRateCheck(CRateCheckDlg& dlg, const PreMeasureOpening& o) {
  PreMeasureAnswer a;
  if (o.board == nullptr) return a;
  CRateCheckBoard rateBoard(*o.board);
  dlg.setParent(o.frame, dlg.windowFlags());
  dlg.m_pZantor = o.instrument;
  dlg.m_pBoard = &rateBoard;
  dlg.m_bPlace = o.place ? 1 : 0;
  dlg.m_ptPlace = o.point;
  dlg.m_bLightOffAtClose = o.place ? 1 : 0;
  a.opened = true;
  a.result = o.run(dlg, nullptr, &dlg);
  a.overRate = dlg.m_bOverRate != 0;
  return a;
}

class CardUi final : public IBoardUi {
 public:
  std::unique_ptr<IProgressWindow> OpenProgress(const ProgressOpening& o, const IProgressFeed&) const override {
    return std::make_unique<CardProgress>(o);
  }
  PreMeasureAnswer OpenPreMeasure(const PreMeasureOpening& o) const override {
    CTCC900PreMeasureSetting dlg;
    return RunRateCheck(dlg, o);
  }
};

class ParvelUi final : public IBoardUi {
 public:
  std::unique_ptr<IProgressWindow> OpenProgress(const ProgressOpening& o, const IProgressFeed& feed) const override {
    return std::make_unique<ParvelProgress>(o, feed);
  }
  // The card beside the board watches the rates against the instrument's
  // protection limit.
  PreMeasureAnswer OpenPreMeasure(const PreMeasureOpening& o) const override {
    if (o.card == nullptr) return {};
    IBoardDialogInstrument* instrument = o.instrument;
    CTCC900RateMonitor monitor(*o.card, [instrument] { return instrument->GetPMTProtectLimit(0); });
    CParvelPreMeasureSetting dlg;
    FillRegulation(dlg, o, 5);
    dlg.m_pParvel = o.parvel;
    dlg.m_pCard = &monitor;
    return RunRegulation(dlg, o);
  }
};

class TdcUi final : public IBoardUi {
 public:
  std::unique_ptr<IProgressWindow> OpenProgress(const ProgressOpening& o, const IProgressFeed&) const override {
    if (o.which == boards::ProgressWindow::kTdcMultiStop) return std::make_unique<TdcProgress<CTDCProgressDlg>>(o);
    return std::make_unique<TdcProgress<CTDCMeasProgressDlg>>(o);
  }
  // The multi-stop mode regulates; the single-stop modes check the rates.
  PreMeasureAnswer OpenPreMeasure(const PreMeasureOpening& o) const override {
    if (o.which != boards::PreMeasureDialog::kTdcRegulation) {
      CTDCPreMeasureSettingSingle dlg;
      return RunRateCheck(dlg, o);
    }
    CTDCPreMeasureSetting dlg;
    FillRegulation(dlg, o, 4);
    dlg.m_pTDC = o.tdc;
    dlg.m_Settings.multistopLightAdjustMethod = o.multistopMethod;
    // The first method regulates to the target rate above the dark rate.
    if (o.multistopMethod == 1) {
      dlg.m_dRateRatioRef = o.targetRate;
      dlg.m_nDarkOffset = o.darkRate;
    }
    return RunRegulation(dlg, o);
  }
};

const CardUi kCardUi;
const ParvelUi kParvelUi;
const TdcUi kTdcUi;
// By kind, in the order of the board descriptions.
const std::array<const IBoardUi*, kBoardKindCount> kUis = {&kCardUi, &kParvelUi, &kTdcUi};

}  // namespace

const IBoardUi* UiOf(int kind) {
  if (kind < 0 || kind >= kBoardKindCount) return nullptr;
  return kUis[static_cast<size_t>(kind)];
}

QPoint Placement(QPoint stored, QSize size, const QRect& desktop, const QRect& frame) {
  if (stored.x() >= 0 && stored.y() >= 0 && desktop.contains(QRect(stored, size))) return stored;
  return {frame.x() + (frame.width() - size.width()) / 2, frame.y() + (frame.height() - size.height()) / 2};
}

QRect Desktop() {
  QRect r;
  for (QScreen* s : QGuiApplication::screens()) r = r.united(s->geometry());
  return r;
}

void PlaceAndShow(QWidget& w, QWidget* frame, int storedX, int storedY) {
  w.adjustSize();
  const QRect f = frame != nullptr ? frame->frameGeometry() : Desktop();
  w.move(Placement({storedX, storedY}, w.frameGeometry().size(), Desktop(), f));
  w.show();
  w.raise();
}

}  // namespace boardui
