#pragma once
// The progress window of the board in use while a decay is measured: the
// board's UI object opens it at the start, the manager's progress feeds it
// at every progress message, and it goes at the end with its position kept
// in the settings.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>

#include "app/boardfacts/BoardDescription.h"
#include "app/boards/ui/BoardDialogPorts.h"
#include "app/boards/ui/BoardProgressUi.h"
#include "app/boards/ui/ProgressDialogs.h"
#include "app/measurement/MeasTypes.h"
#include "platform/core/hook_list.h"

class CDataManager;
class CMeasManager;
class CMeasProgressDlg;
class CMeasSkipServices;
class CSMCondition;
class CLifetimeMeasCond;
class IParvelDialogBoard;
class QWidget;

namespace shell {

// What the progress windows need of the boards and the instrument beyond
// the manager; null where the program has no such board.
struct ProgressPorts {
  ITDCDialogBoard* tdc = nullptr;
  IParvelDialogBoard* parvel = nullptr;
  IBoardDialogInstrument* instrument = nullptr;
  // The instrument's saved shutter and excitation, restored after a Skip
  // question that an interrupt ran into.
  std::function<void()> restoreShutterAndExcitation;
};

constexpr auto HooksOf(plat::hooks::Of<ProgressPorts>) {
  using namespace plat::hooks;
  using S = ProgressPorts;
  return List(Wired("tdc", &S::tdc), Wired("parvel", &S::parvel), Wired("instrument", &S::instrument),
              Wired("restoreShutterAndExcitation", &S::restoreShutterAndExcitation));
}
static_assert(plat::hooks::Listed<ProgressPorts>());

class MeasProgressDialogs {
 public:
  using Which = boards::ProgressWindow;
  // The window of a board kind, its configuration and the TDC mode.
  static Which Choose(int boardKind, int boardConfig, int tdcMode);
  // Where a window of this size opens: at the stored point when it is not
  // negative and the window fits the desktop there, else centred on the frame.
  static QPoint Placement(QPoint stored, QSize size, const QRect& desktop, const QRect& frame);
  // The rectangle of all screens.
  static QRect Desktop();
  // The series fields of a start block: wavelength, index and count of
  // repeat n of a condition.
  struct SeriesStep {
    double wavelength = 0.0;
    int index = 0, count = 0;
  };
  static SeriesStep StepOf(const CLifetimeMeasCond& cond, int n);
  static SeriesStep StepOf(const CSMCondition& cond, int n);

  MeasProgressDialogs(CMeasManager& manager, CDataManager& data, QWidget* frame, ProgressPorts ports);
  ~MeasProgressDialogs();
  MeasProgressDialogs(const MeasProgressDialogs&) = delete;
  MeasProgressDialogs& operator=(const MeasProgressDialogs&) = delete;

  // A decay of MeasType type starts; measKind 0 lifetime, 1 anisotropy;
  // easy: the guided sequence's condition while it runs (else null).
  void Start(int type, int measKind, const CSMCondition* easy);
  // Copies the progress block of the board in use; true when the window
  // says the counting rate passed its warning limit.
  bool Update();
  // Stores the position of the window and destroys it.
  void Finish();

  Which Showing() const { return m_Which; }
  QWidget* Window() const { return m_Window ? m_Window->Widget() : nullptr; }
  // The window shown, as the dialog of its kind; null for another kind.
  CMeasProgressDlg* Card() const;
  CParvelProgressDlg* Parvel() const;
  CTDCProgressDlg* TdcMultiStop() const;
  CTDCMeasProgressDlg* Tdc() const;

 private:
  CMeasManager& m_Manager;
  CDataManager& m_Data;
  QWidget* m_pFrame;
  ProgressPorts m_Ports;
  // Skip in every window: the manager's flags and the instrument's restore.
  std::unique_ptr<CMeasSkipServices> m_Skip;
  // What the manager last published.
  std::unique_ptr<boardui::IProgressFeed> m_Feed;
  Which m_Which = Which::kNone;
  std::unique_ptr<boardui::IProgressWindow> m_Window;
};

}  // namespace shell
