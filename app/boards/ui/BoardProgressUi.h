#pragma once
// Each board's progress window, opened, fed, placed and put away by the
// board's own UI object, and its pre-measurement and set-up dialogs. The objects stand in BoardProgressUi.cpp in the
// order of the board descriptions; the shell only says which decay starts
// and hands over the progress the worker published.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>
#include <string>

#include "app/boardfacts/BoardDescription.h"
#include "app/boards/BoardProgress.h"
#include "app/boards/ui/BoardDialogPorts.h"

class CCountingBoard;
class CDataManagerSettings;
class CPreviewRegulationDlg;
class CRateCheckDlg;
class CTCC900;
class IParvelDialogBoard;
class IPreMeasureServices;
class IProgressServices;
class QWidget;
namespace plat::ui {
class Dialog;
}

namespace boardui {

// The progress records as the worker last published them.
class IProgressFeed {
 public:
  virtual ~IProgressFeed() = default;
  virtual boards::DecayProgress Decay() const = 0;
  virtual boards::ParvelProgress Parvel() const = 0;
  virtual boards::TdcProgress Tdc() const = 0;
};

// The frame and the devices a board's windows work on.
struct BoardWindowPorts {
  QWidget* frame = nullptr;
  IBoardDialogInstrument* instrument = nullptr;
  ITDCDialogBoard* tdc = nullptr;
  IParvelDialogBoard* parvel = nullptr;
};

// What a progress window opens with.
struct ProgressOpening : BoardWindowPorts {
  boards::ProgressWindow which = boards::ProgressWindow::kNone;
  const CDataManagerSettings* settings = nullptr;
  IProgressServices* services = nullptr;
  int measType = 0;     // of the start message
  int runningType = 0;  // the type the worker runs
  int seriesMode = 0;   // 1 or 2: an emission series
  bool anisotropy = false;
  // The multi-stop mode's regulation: its method, target and dark rates.
  int lightAdjustMethod = 0;
  double targetRate = 0.0;
  int darkRate = 0;
  // The values a window shows before the first progress message.
  boards::TdcProgress start;
};

// A board's progress window while a decay runs.
class IProgressWindow {
 public:
  virtual ~IProgressWindow() = default;
  virtual QWidget* Widget() = 0;
  // Shows the latest progress; true when the counting-rate warning is due.
  virtual bool Update(const IProgressFeed& feed) = 0;
  // Keeps where the window stands for the next one of its kind.
  virtual void StorePosition(CDataManagerSettings& settings) const = 0;
};

// What a pre-measurement dialog opens with.
struct PreMeasureOpening : BoardWindowPorts {
  boards::PreMeasureDialog which = boards::PreMeasureDialog::kNone;
  IPreMeasureServices* services = nullptr;
  CTCC900* card = nullptr;          // the rate monitor of the Parvel regulation
  CCountingBoard* board = nullptr;  // the board whose rates a rate check shows
  RegulationSettings settings;
  int multistopMethod = 0;  // the TDC module's light adjustment in its multi-stop mode
  int stopCondition = 0;
  int irisAuto = 0;
  // Where the dialog opens when set.
  bool place = false;
  QPoint point;
  // The multi-stop regulation's target and dark rates.
  double targetRate = 0.0;
  int darkRate = 0;
  // Runs the dialog modally as the open pre-measurement dialog: a
  // regulation with its preview, a rate check with itself.
  std::function<int(plat::ui::Dialog&, CPreviewRegulationDlg* preview, CRateCheckDlg* rateCheck)> run;
};

// How a pre-measurement dialog ended.
struct PreMeasureAnswer {
  bool opened = false;  // false: the dialog could not open
  int result = 0;       // the dialog's end
  bool regulation = false;
  int cursor = 0;  // a regulation's cursor channel
  bool overRate = false;
};

// What the board's set-up dialog opens with in the light-source setting.
struct SetupOpening {
  std::string rateText;  // the external light's repetition rate
  int unit = 0;          // of the rate: 0 MHz, 1 kHz, 2 Hz
  int channelIndex = 4;  // 4..7
  bool internalTrigger = false;
};

// The board's own set-up as the light-source setting edits it: a copy taken
// when the setting opens (only where the board measures), edited by the
// board's dialog and applied at OK, so that Cancel leaves the board as it
// was.
class ISetupEdit {
 public:
  virtual ~ISetupEdit() = default;
  // Runs the board's set-up dialog on the copy; true at OK.
  virtual bool Run(const SetupOpening& opening) = 0;
  // The board's set-up lets the setting edit it.
  virtual bool Allowed() const { return true; }
  // Takes the board's set-up again.
  virtual void Reload() {}
  // Applies the copy to the board; a time range of 0 or more replaces the
  // copy's first.
  virtual void Apply(int timerange) = 0;
};

// The windows a board brings.
class IBoardUi {
 public:
  virtual ~IBoardUi() = default;
  // The board's set-up for the light-source setting to edit; null where the
  // setting offers none. measures: the board measures in the configuration.
  virtual std::unique_ptr<ISetupEdit> EditSetup(CCountingBoard& board, bool measures) const = 0;
  // Creates, fills and shows the progress window; null for none.
  virtual std::unique_ptr<IProgressWindow> OpenProgress(const ProgressOpening& opening,
                                                        const IProgressFeed& feed) const = 0;
  // Runs the board's pre-measurement dialog of opening.which.
  virtual PreMeasureAnswer OpenPreMeasure(const PreMeasureOpening& opening) const = 0;
};

// The UI object of a board kind; null for a number no board has.
const IBoardUi* UiOf(int kind);

// Where a window of this size opens: at the stored point when it is not
// negative and the window fits the desktop there, else centred on the frame.
QPoint Placement(QPoint stored, QSize size, const QRect& desktop, const QRect& frame);
// The rectangle of all screens.
QRect Desktop();
// Sizes the window, moves it to its place (the frame's, else the desktop's
// centre when nothing is stored) and shows it on top.
void PlaceAndShow(QWidget& w, QWidget* frame, int storedX, int storedY);

}  // namespace boardui
