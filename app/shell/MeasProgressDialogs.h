#pragma once
// The modeless progress window of the board in use while a decay is
// measured: chosen, created, placed and shown at the start, fed from the
// manager's progress blocks at every progress message, and destroyed at the
// end with its position kept in the settings.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>

#include "app/boards/BoardDescription.h"
#include "app/boards/ui/BoardDialogPorts.h"
#include "app/boards/ui/ProgressDialogs.h"
#include "app/measurement/MeasTypes.h"

class CDataManager;
class CMeasManager;
class CMeasProgressDlg;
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
  QWidget* Window() const;
  CMeasProgressDlg* Card() const { return m_Card.get(); }
  CParvelProgressDlg* Parvel() const { return m_Parvel.get(); }
  CTDCProgressDlg* TdcMultiStop() const { return m_TdcMulti.get(); }
  CTDCMeasProgressDlg* Tdc() const { return m_Tdc.get(); }

 private:
  void Place(QWidget& w, int storedX, int storedY);
  void StorePosition();

  CMeasManager& m_Manager;
  CDataManager& m_Data;
  QWidget* m_pFrame;
  ProgressPorts m_Ports;
  // Skip in every window: the manager's flags and the instrument's restore.
  std::unique_ptr<IProgressServices> m_Skip;
  Which m_Which = Which::kNone;
  std::unique_ptr<CMeasProgressDlg> m_Card;
  std::unique_ptr<CParvelProgressDlg> m_Parvel;
  std::unique_ptr<CTDCProgressDlg> m_TdcMulti;
  std::unique_ptr<CTDCMeasProgressDlg> m_Tdc;
};

}  // namespace shell
