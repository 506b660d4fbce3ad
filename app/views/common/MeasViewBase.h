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

#include "app/data/DataManager.h"
#include "app/widgets/printjob.h"
#include "app/widgets/wintypes.h"
#include "platform/core/guard.h"
#include "platform/ui/docview.h"

class CGraph2D;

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

}  // namespace views

class CMeasViewBase : public plat::ui::View {
 public:
  // The graph menu's copy commands and the framework's print commands.
  static constexpr int ID_COPY_DATA = 32782, ID_COPY_IMAGE = 32783;
  static constexpr int kPrintCommand = 57607, kPreviewCommand = 57609;

  explicit CMeasViewBase(QWidget* parent = nullptr) : plat::ui::View(parent) {}

  // The print and preview commands: the print dialog or the preview of the
  // job, only while idle says so (always when empty); afterPreview runs
  // when the preview closed.
  void MapPrintAndPreview(std::function<bool()> idle, std::function<widgets::PrintJob()> job,
                          std::function<void()> afterPreview = {});

 protected:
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
  // WM_LIST_RCLICK of the result list: on the header (lParam not 0) the
  // column selection, on a row the rename; the list is repainted after.
  void MapListRightClick(QAbstractItemView* list, std::function<void()> rename, std::function<void()> columns);
};
