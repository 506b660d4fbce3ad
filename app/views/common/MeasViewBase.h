#pragma once
// What the four measurement views share: the base over plat::ui::View with
// their message wiring, the rubber-band zoom and the shown ranges of a graph,
// the time-unit change of the held times, the list's right click and the
// rename through the data manager. What a view does with a message stays in
// its own folder; this holds only what was written four times.
#include <QAbstractItemView>
#include <QPoint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "app/data/DataManager.h"
#include "app/views/common/ViewServices.h"
#include "app/widgets/printjob.h"
#include "app/widgets/wintypes.h"
#include "platform/core/guard.h"
#include "platform/ui/docview.h"

class CGraph2D;
class CStcGraph;

namespace views {

// "The same name exists." of a rename onto a name the list has.
constexpr uint32_t kSameNameText = 11008;

struct AxisRanges {
  double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

// A range the graph has measured: neither end left at its start value.
bool RangeKnown(double lo, double hi);

// What a graph shows now: the data range when it ranges itself (y widened
// by its offset, a flat range counting as 1), else the fixed range (an empty
// y range widened by 0.5 each way). None while the x range, or the data's y
// range of an automatic y axis, is not known yet.
std::optional<AxisRanges> ShownRanges(const CGraph2D& g);

// A rubber band from a to b on a plot area, over the ranges shown: the
// zoomed ranges, or none for a band without width or height, a plot without
// area, or a span below 1e-7. Without linear the y values are log10 of
// counts and come back as counts.
std::optional<AxisRanges> ZoomToBand(const RECT& plot, QPoint a, QPoint b, const AxisRanges& shown, bool linear);

// The factor that takes a time held in the unit of stored to the unit of
// factor (a zero counts as 1, the unit never set).
double TimeUnitRatio(double factor, double stored);
// The fixed time axis of a scale into the new unit.
void ScaleTimeAxis(CGraphScaleData& s, double ratio);

// Asks ask for a new name of profile index of list, then renames it through
// the data manager, which looks the profile up again under its lock, checks
// the name against the list and marks the set modified. True when renamed;
// a taken name is said in a message box.
bool RenameProfile(CDataManager& data, CDataManager::NameList list, int index,
                   const std::function<bool(std::string&)>& ask);

// The cursor of graph being dragged: its index in the graph's cursors, -1
// when no drag runs or the dragged cursor is none of them.
int DraggedCursor(const CStcGraph& graph);

}  // namespace views

class CMeasViewBase : public plat::ui::View {
 public:
  // The graph menu's copy commands and the framework's print commands.
  static constexpr int ID_COPY_DATA = 32782, ID_COPY_IMAGE = 32783;
  static constexpr int kPrintCommand = 57607, kPreviewCommand = 57609;

  // Maps the messages every view is sent onto the handlers below.
  explicit CMeasViewBase(QWidget* parent = nullptr);

  // The print and preview commands: the print dialog or the preview of the
  // job, only while idle says so (always when empty); afterPreview runs
  // when the preview closed.
  void MapPrintAndPreview(std::function<bool()> idle, std::function<widgets::PrintJob()> job,
                          std::function<void()> afterPreview = {});

  // The factor (ns to the display unit) of the times the view holds.
  double m_dTimeFactor = 1.0;

  // After a change notice of the records the view draws (its document
  // calls it): the view redraws what their display series hold now.
  virtual void ShowChange(unsigned what) { (void)what; }

 protected:
  // What the view has of the program (its own services derive from these).
  virtual const views::ViewServices& Shared() const = 0;
  bool Measuring() const { return Shared().Measuring(); }
  bool Guided() const { return Shared().Guided(); }

  // The messages every view is sent, mapped once by the base; a handler
  // that throws answers 0. A view overrides what it does differently and
  // keeps only its own messages in its table.
  // WM_MEAS_PROGRESS, WM_MEAS_STARTED, WM_MEAS_FINISHED, WM_PROFILES_LOADED:
  // the view's controls again, then a repaint.
  virtual plat::LRESULT OnMeasProgress(plat::WPARAM, plat::LPARAM);
  virtual plat::LRESULT OnMeasStarted(plat::WPARAM, plat::LPARAM);
  virtual plat::LRESULT OnMeasFinished(plat::WPARAM, plat::LPARAM);
  virtual plat::LRESULT OnProfilesLoaded(plat::WPARAM, plat::LPARAM);
  // WM_TIME_UNIT_CHANGED: the held times go into the data manager's new
  // unit (ChangeTimeUnit), the factor is kept, the view repaints.
  virtual plat::LRESULT OnTimeUnitChanged(plat::WPARAM, plat::LPARAM);
  // WM_DELETE_ALL_DATA, WM_UPDATE_BUTTONS (lParam: the data set has
  // profiles), WM_LIST_COLUMN_CLICK (wParam: the header's check): the view's own.
  virtual plat::LRESULT OnDeleteAllData(plat::WPARAM, plat::LPARAM) { return 0; }
  virtual plat::LRESULT OnUpdateButtons(plat::WPARAM, plat::LPARAM) { return 0; }
  virtual plat::LRESULT OnListColumnClick(plat::WPARAM, plat::LPARAM) { return 0; }
  // WM_SHOW_CONTEXT_MENU, the graph's right click: "Copy data" and "Copy
  // image" (ID_COPY_DATA, ID_COPY_IMAGE to the view), nothing while
  // measuring or without data.
  virtual plat::LRESULT OnShowContextMenu(plat::WPARAM, plat::LPARAM);
  // wm::MOUSEMOVE: a dragged cursor of one of CursorGraphs() moved to its
  // value (OnCursorDragged with the graph's place in that list).
  virtual plat::LRESULT OnMouseMove(plat::WPARAM, plat::LPARAM);

  // The view's buttons and fields after a start, an end, a load.
  virtual void UpdateViewControls() {}
  // The view has something to copy.
  virtual bool HasViewData() const { return false; }
  // The graphs whose cursors the view moves by drag, and what a drag does.
  virtual std::vector<CStcGraph*> CursorGraphs() { return {}; }
  virtual void OnCursorDragged(int /*graph*/, int /*cursor*/, double /*value*/) {}
  // The times held in the display unit go into the unit of factor (the old
  // ones times ratio); called before m_dTimeFactor takes factor.
  virtual void ChangeTimeUnit(double /*factor*/, double /*ratio*/) {}
  // The held unit is the data manager's (the initial update).
  void TakeTimeUnit();

  // A row of a view's message table: the message and the view's handler.
  template <class V>
  struct MessageRow {
    uint32_t message;
    plat::LRESULT (V::*handler)(plat::WPARAM, plat::LPARAM);
  };
  // Maps every row of the table onto the view's handler; a handler that
  // throws answers 0 and leaves the view as it was.
  template <class V>
  void MapMessageTable(V* view, std::initializer_list<MessageRow<V>> table) {
    for (const MessageRow<V>& row : table)
      Map().On(row.message, [view, handler = row.handler](plat::WPARAM w, plat::LPARAM l) {
        return plat::Guarded([&] { return (view->*handler)(w, l); }, plat::LRESULT{0});
      });
  }
  // The view's controls again and a repaint: the default of the four above.
  plat::LRESULT RefreshView();

  // WM_LIST_RCLICK of the result list: on the header (lParam not 0) the
  // column selection, on a row the rename; the list is repainted after.
  void MapListRightClick(QAbstractItemView* list, std::function<void()> rename, std::function<void()> columns);
};
