/*
 * Gives each board kind one object without fields that opens its progress window and
 * pre-measurement dialog and, where the board offers it, edits its set-up; UiOf picks the object
 * by number. A progress wrapper owns its dialog, fills, places and shows it in its constructor,
 * then feeds it on each Update and writes its position back to the settings on request.
 * Pre-measurement dialogs are locals run through the opening's run callback, which must be set,
 * and their end comes back as a PreMeasureAnswer. Set-up edits work on a copy of the board's data,
 * which reaches the board only through Apply.
 */
#include "app/boards/ui/BoardProgressUi.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <array>
#include <type_traits>

#include "app/boards/CountingBoard.h"
#include "app/boards/Parvel.h"
#include "app/boards/TCC900.h"
#include "app/boards/TDC.h"
#include "app/boards/ui/BoardAdapters.h"
#include "app/boards/ui/MeasProgressDlg.h"
#include "app/boards/ui/ParvelPreMeasureSetting.h"
#include "app/boards/ui/ParvelSetupDlg.h"
#include "app/boards/ui/ProgressDialogs.h"
#include "app/boards/ui/Quillon01Dialogs.h"
#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "app/data/DataManagerSettings.h"

namespace boardui {

namespace {

// The card's window: its decay record, its place in X/Y.
class CardProgress final : public IProgressWindow {
 public:
  // The settings pointer must be set, as it is read without a check. Anisotropy comes from the
  // settings' MeasType here, not from the opening's anisotropy flag, and the type shown is the one
  // the worker runs.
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
  // The result is false for every record, so this window never reports a counting-rate warning to
  // its caller.
  bool Update(const IProgressFeed& feed) override {
    boards::DecayProgress b = feed.Decay();
    m_Dlg.UpdateProgress(b);
    return false;
  }
  // Qt's pos() and move() both count the window frame for a top-level window, so a stored position
  // can go back through PlaceAndShow without drifting.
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
    // The flags are passed again because setParent with a parent alone resets them, and the dialog
    // would become a child embedded in the frame. The call also hides the widget, so it has to
    // come before the window is shown.
    m_Dlg.setParent(o.frame, m_Dlg.windowFlags());
    m_Dlg.m_pServices = o.services;
    m_Dlg.m_pZantor = o.instrument;
    m_Dlg.m_nMeasureMode = o.seriesMode;
    m_Dlg.m_bAnisotropy = o.anisotropy ? 1 : 0;
    m_Dlg.m_nMeasType = o.measType;
    const CDataManagerSettings& s = *o.settings;
    // Without a board the dialog keeps its own default warning limit.
    if (o.parvel != nullptr) {
      // Channel indices start at 4 and table rows at 0: index 6 reads row 2, and index 3 is held
      // at row 0. The table needs at least one row, since the clamp's upper bound must not fall
      // below 0.
      const size_t ch = static_cast<size_t>(
          std::clamp(o.parvel->GetChannelIndex() - 4, 0, static_cast<int>(s.ParvelCountingRateWarning.size()) - 1));
      // The limit is the length of the row just chosen, so ch has to be settled first.
      const size_t tr = static_cast<size_t>(
          std::clamp(o.parvel->GetTimeRangeIndex(), 0, static_cast<int>(s.ParvelCountingRateWarning[ch].size()) - 1));
      m_Dlg.m_dWarningLimit = s.ParvelCountingRateWarning[ch][tr];
    }
    m_Dlg.Open();
    // The first record goes in before the window is shown, so it does not appear without values.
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
  // The dialog is a member and also a Qt child of the frame. This object must be destroyed before
  // the frame, which deletes the children it still has.
  CParvelProgressDlg m_Dlg;
};

// The module's windows, one per measure-mode family, in TDCProgressPos.
// The multi-stop window follows the rate against the regulation's target.
template <class Dlg>
class TdcProgress final : public IProgressWindow {
 public:
  explicit TdcProgress(const ProgressOpening& o) {
    // The branch is dropped at compile time for the other dialog class, which therefore need not
    // have these fields.
    if constexpr (std::is_same_v<Dlg, CTDCProgressDlg>) {
      const CDataManagerSettings& s = *o.settings;
      if (o.lightAdjustMethod == 1) {
        m_Dlg.m_dRateRatioRef = o.targetRate;
        // The dark rate counts only when the settings subtract it: a dark rate of 120 with
        // CountingRateDarkSub at 0 gives an offset of 0.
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
      // Only a result of 1 means that the warning is due; any other value is reported as false.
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
  // manualStop is the board's own index for that condition, 5 for the Parvel board and 4 for the
  // module. With stop condition 5 on the Parvel board, m_bAuto is 0 even if irisAuto is 1.
  dlg.m_bAuto = o.stopCondition == manualStop ? 0 : o.irisAuto;
  dlg.m_bPlace = o.place ? 1 : 0;
  dlg.m_ptPlace = o.point;
}

PreMeasureAnswer RunRegulation(CPreviewRegulationDlg& dlg, const PreMeasureOpening& o) {
  PreMeasureAnswer a;
  a.opened = true;
  // The same object is passed as the dialog and as the preview. The cursor is read after the run
  // returns, whatever its result.
  a.result = o.run(dlg, &dlg, nullptr);
  a.regulation = true;
  a.cursor = dlg.m_nCursorChannel;
  return a;
}

// The rate check before a decay, on the board's own rates.
PreMeasureAnswer RunRateCheck(CRateCheckDlg& dlg, const PreMeasureOpening& o) {
  PreMeasureAnswer a;
  // The answer still has opened at false here, which tells the caller that no dialog ran.
  if (o.board == nullptr) return a;
  // This adapter ends with the function while the dialog belongs to the caller, so m_pBoard may be
  // used only during the run below.
  CRateCheckBoard rateBoard(*o.board);
  dlg.setParent(o.frame, dlg.windowFlags());
  dlg.m_pZantor = o.instrument;
  dlg.m_pBoard = &rateBoard;
  dlg.m_bPlace = o.place ? 1 : 0;
  dlg.m_ptPlace = o.point;
  // The place flag decides more than the position: a dialog opened at a given point also gets the
  // light-off flag.
  dlg.m_bLightOffAtClose = o.place ? 1 : 0;
  a.opened = true;
  a.result = o.run(dlg, nullptr, &dlg);
  a.overRate = dlg.m_bOverRate != 0;
  return a;
}

// The Parvel board's set-up: its trigger number, time range, repetition
// rate and wavelength threshold; an external rate picks the time range at OK.
class ParvelSetupEdit final : public ISetupEdit {
 public:
  ParvelSetupEdit(CParvel& board, bool measures) : m_Board(board) {
    // Without measures the copy stays default-constructed, and Apply would then write those
    // defaults to the board.
    if (measures) m_Copy = board.m_SetupData;
  }
  bool Run(const SetupOpening& o) override {
    CParvelSetupDlg dlg;
    // The copy's WavelengthOffset is the dialog's Threshold; the two names meet here and again
    // after OK.
    dlg.m_Setup = {m_Copy.TriggerNo, m_Copy.Timerange, m_Copy.Frequency, m_Copy.WavelengthOffset};
    dlg.m_nTableMode = o.internalTrigger ? 1 : 0;
    dlg.m_strExternalFrequency = o.rateText;
    dlg.m_nExternalUnit = std::clamp(o.unit, 0, 2);
    // Values outside the range are held at its ends, so a channel index of 9 opens as 7.
    dlg.m_nChannelIndex = std::clamp(o.channelIndex, 4, 7);
    // The dialog edits its own m_Setup, so leaving here on Cancel keeps m_Copy as it was.
    if (dlg.DoModal() != plat::IDOK) return false;
    m_Copy.TriggerNo = dlg.m_Setup.TriggerNo;
    m_Copy.Timerange = dlg.m_Setup.Timerange;
    m_Copy.Frequency = dlg.m_Setup.Frequency;
    m_Copy.WavelengthOffset = dlg.m_Setup.Threshold;
    return true;
  }
  void Apply(int timerange) override {
    // A negative time range keeps the one in the copy. A larger one is held at the last valid
    // index, and the replaced value stays in the copy for later calls.
    if (timerange >= 0) m_Copy.Timerange = std::min(timerange, kParvelTimeRanges - 1);
    m_Board.ApplySetupData(m_Copy);
  }

 private:
  CParvel& m_Board;
  CParvelSetupData m_Copy;
};

// The module's set-up: the wavelength offset and how its data update; only
// where the module's own setting allows it.
class TdcSetupEdit final : public ISetupEdit {
 public:
  TdcSetupEdit(CTDC& board, bool measures) : m_Board(board) {
    if (measures) board.GetSetupData(m_Copy);
  }
  bool Run(const SetupOpening&) override {
    CQuillon01SetupDlg dlg;
    dlg.m_Setup.WavelengthOffset = m_Copy.m_Leading[CTDCSetupData::kWavelengthOffset];
    dlg.m_Setup.StartTimes = {m_Copy.m_DataUpdate[0], m_Copy.m_DataUpdate[1], m_Copy.m_DataUpdate[2]};
    dlg.m_Setup.StartTimesMode = m_Copy.m_StartTimesMode;
    dlg.m_Setup.DataUpdateMode = m_Copy.m_DataUpdateMode;
    if (dlg.DoModal() != plat::IDOK) return false;
    m_Copy.m_Leading[CTDCSetupData::kWavelengthOffset] = dlg.m_Setup.WavelengthOffset;
    for (size_t i = 0; i < 3; ++i) m_Copy.m_DataUpdate[i] = dlg.m_Setup.StartTimes[i];
    m_Copy.m_DataUpdateMode = dlg.m_Setup.DataUpdateMode;
    return true;
  }
  // The answer comes from the copy, not from the board, so it is only as fresh as the last
  // GetSetupData, made by the constructor or Reload.
  bool Allowed() const override { return m_Copy.m_Quillon01Setup == 1; }
  void Reload() override { m_Board.GetSetupData(m_Copy); }
  // The whole copy is written; the time range passed in is ignored for this board.
  void Apply(int) override { m_Board.SetSetupData(m_Copy); }

 private:
  CTDC& m_Board;
  CTDCSetupData m_Copy;
};

class CardUi final : public IBoardUi {
 public:
  // The card's set-up has its own command; the light-source setting offers none.
  std::unique_ptr<ISetupEdit> EditSetup(CCountingBoard&, bool) const override { return nullptr; }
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
  std::unique_ptr<ISetupEdit> EditSetup(CCountingBoard& board, bool measures) const override {
    // A board of another class gives null here, and the caller gets the same null as for a board
    // that offers no set-up.
    auto* parvel = dynamic_cast<CParvel*>(&board);
    return parvel != nullptr ? std::make_unique<ParvelSetupEdit>(*parvel, measures) : nullptr;
  }
  std::unique_ptr<IProgressWindow> OpenProgress(const ProgressOpening& o, const IProgressFeed& feed) const override {
    return std::make_unique<ParvelProgress>(o, feed);
  }
  // The card beside the board watches the rates against the instrument's
  // protection limit.
  PreMeasureAnswer OpenPreMeasure(const PreMeasureOpening& o) const override {
    if (o.card == nullptr) return {};
    IBoardDialogInstrument* instrument = o.instrument;
    // The lambda holds the instrument pointer, so the limit is asked for anew at each call and the
    // instrument must exist by then. The monitor is declared before the dialog and so outlives it.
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
  std::unique_ptr<ISetupEdit> EditSetup(CCountingBoard& board, bool measures) const override {
    auto* tdc = dynamic_cast<CTDC*>(&board);
    return tdc != nullptr ? std::make_unique<TdcSetupEdit>(*tdc, measures) : nullptr;
  }
  std::unique_ptr<IProgressWindow> OpenProgress(const ProgressOpening& o, const IProgressFeed&) const override {
    // Any other value, kNone included, opens the single-stop window.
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
    // This has to follow FillRegulation, which overwrites all of m_Settings.
    dlg.m_Settings.multistopLightAdjustMethod = o.multistopMethod;
    // The first method regulates to the target rate above the dark rate.
    if (o.multistopMethod == 1) {
      dlg.m_dRateRatioRef = o.targetRate;
      dlg.m_nDarkOffset = o.darkRate;
    }
    return RunRegulation(dlg, o);
  }
};

// These objects live as long as the program, so the pointers UiOf returns must not be deleted.
const CardUi kCardUi;
const ParvelUi kParvelUi;
const TdcUi kTdcUi;
// By kind, in the order of the board descriptions.
const std::array<const IBoardUi*, kBoardKindCount> kUis = {&kCardUi, &kParvelUi, &kTdcUi};

}  // namespace

const IBoardUi* UiOf(int kind) {
  // The check comes before the cast, which would turn a negative kind into a huge index.
  if (kind < 0 || kind >= kBoardKindCount) return nullptr;
  return kUis[static_cast<size_t>(kind)];
}

// The whole window must fit: stored at x 1700 and 400 wide, it passes the edge of a 1920 wide
// desktop and is centred instead. On a frame at (100, 100) of 1000 by 700, a 400 by 300 window
// then opens at (400, 300).
QPoint Placement(QPoint stored, QSize size, const QRect& desktop, const QRect& frame) {
  if (stored.x() >= 0 && stored.y() >= 0 && desktop.contains(QRect(stored, size))) return stored;
  return {frame.x() + (frame.width() - size.width()) / 2, frame.y() + (frame.height() - size.height()) / 2};
}

QRect Desktop() {
  QRect r;
  // The union is the bounding rectangle: a 1920 by 1080 screen with a 1280 by 1024 one to its
  // right gives 3200 by 1080. Without screens it stays empty.
  for (QScreen* s : QGuiApplication::screens()) r = r.united(s->geometry());
  return r;
}

void PlaceAndShow(QWidget& w, QWidget* frame, int storedX, int storedY) {
  // The size must be settled first, because both the fit test and the centring use it. A stored
  // (0, 0) counts as a real position.
  w.adjustSize();
  const QRect f = frame != nullptr ? frame->frameGeometry() : Desktop();
  w.move(Placement({storedX, storedY}, w.frameGeometry().size(), Desktop(), f));
  w.show();
  w.raise();
}

}  // namespace boardui
