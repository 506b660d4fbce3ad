/*
 * Gives the measurement views a common way to react to messages and supplies the graph arithmetic
 * they need. The constructor maps the shared messages onto virtual handlers, so a view changes its
 * reaction by overriding one. Progress, start, end and load notices all end in RefreshView.
 * Time-unit changes, cursor drags and menu choices are worked out here and then passed on to the
 * view through its hooks or as a command. The times a view holds and m_dTimeFactor form a pair:
 * both must change together, or the next conversion starts from the wrong unit.
 */
#include "app/views/common/MeasViewBase.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <QAction>
#include <QCursor>
#include <QMenu>

#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/widgets/graph2d.h"
#include "app/widgets/stcgraph.h"
#include "platform/core/guard.h"
#include "platform/core/msgbox.h"

namespace views {

// The last test also turns down a NaN at either end, since every comparison with NaN is false.
// Equal ends pass, so a caller must cope with a range of width 0.
bool RangeKnown(double lo, double hi) { return lo != DBL_MAX && hi != DBL_MIN && lo <= hi; }

std::optional<AxisRanges> ShownRanges(const CGraph2D& g) {
  AxisRanges shown;
  shown.xMin = g.m_bAutoX ? g.m_dDataXMin : g.m_dFixedXMin;
  shown.xMax = g.m_bAutoX ? g.m_dDataXMax : g.m_dFixedXMax;
  if (!RangeKnown(shown.xMin, shown.xMax)) return std::nullopt;
  // Only the automatic y axis gets a margin. With data from 10 to 110 and an offset of 0.05 it
  // shows 5 to 115; flat data at 3 with an offset of 0.1 shows 2.9 to 3.1.
  if (g.m_bAutoY) {
    if (!RangeKnown(g.m_dDataYMin, g.m_dDataYMax)) return std::nullopt;
    double range = g.m_dDataYMax - g.m_dDataYMin;
    if (range == 0.0) range = 1.0;
    shown.yMin = g.m_dDataYMin - g.m_dOffset * range;
    shown.yMax = g.m_dDataYMax + g.m_dOffset * range;
  } else {
    shown.yMin = g.m_dFixedYMin;
    shown.yMax = g.m_dFixedYMax;
    if (shown.yMin == shown.yMax) {
      shown.yMin -= 0.5;
      shown.yMax += 0.5;
    }
  }
  return shown;
}

// The band may be drawn in any direction, because its corners are sorted first. It is not clipped
// to the plot, so a corner outside gives a value beyond the shown range. On a plot from x = 100 to
// 300 showing 0 to 50, a band from 150 to 200 gives 12.5 to 25.
std::optional<AxisRanges> ZoomToBand(const RECT& plot, QPoint a, QPoint b, const AxisRanges& shown, bool linear) {
  if (a.x() == b.x() || a.y() == b.y()) return std::nullopt;
  const double w = plot.right - plot.left, h = plot.bottom - plot.top;
  if (w <= 0 || h <= 0) return std::nullopt;
  const int left = std::min(a.x(), b.x()), right = std::max(a.x(), b.x());
  const int top = std::min(a.y(), b.y()), bottom = std::max(a.y(), b.y());
  const double xs = shown.xMax - shown.xMin, ys = shown.yMax - shown.yMin;
  AxisRanges z;
  z.xMin = shown.xMin + (left - plot.left) / w * xs;
  z.xMax = shown.xMin + (right - plot.left) / w * xs;
  // Pixel rows grow downwards while values grow upwards, so the band's lower edge gives yMin and
  // its upper edge yMax.
  z.yMin = shown.yMin + (plot.bottom - bottom) / h * ys;
  z.yMax = shown.yMin + (plot.bottom - top) / h * ys;
  // Written as a negated >= so that a NaN span is turned down too. On a log axis the y span is
  // still in decades here, as the powers are taken afterwards: 1 to 3 then becomes 10 to 1000.
  if (!(z.xMax - z.xMin >= 1e-7) || !(z.yMax - z.yMin >= 1e-7)) return std::nullopt;
  if (!linear) {
    z.yMin = std::pow(10.0, z.yMin);
    z.yMax = std::pow(10.0, z.yMax);
  }
  return z;
}

// Going from a stored factor of 1 to 0.001 gives 0.001, so a held 5000 becomes 5. Neither a zero
// factor nor a zero stored value can lead to a division by zero.
double TimeUnitRatio(double factor, double stored) {
  return (factor != 0.0 ? factor : 1.0) / (stored != 0.0 ? stored : 1.0);
}

void ScaleTimeAxis(CGraphScaleData& s, double ratio) {
  s.FixedXMax *= ratio;
  s.FixedXMin *= ratio;
}

bool RenameProfile(CDataManager& data, CDataManager::NameList list, int index,
                   const std::function<bool(std::string&)>& ask) {
  std::string old;
  if (index < 0 || !ask || !data.GetProfileName(list, index, old)) return false;
  // The dialog edits a copy; old stays as it was, because the data manager is given it along with
  // the index to find the profile again.
  std::string name = old;
  if (!ask(name)) return false;
  // The dialog ran an event loop and a measurement may have added records:
  // the data manager looks the profile up again under its lock.
  const CDataManager::RenameResult r = data.RenameProfile(list, index, old, name);
  if (r == CDataManager::RenameResult::kNameTaken) {
    plat::MessageBox(res::LoadString(kSameNameText), "", plat::MB_OK);
    return false;
  }
  return r != CDataManager::RenameResult::kNoProfile;
}

int DraggedCursor(const CStcGraph& graph) {
  // A negative id must be caught before the cast below, which would turn it into a large unsigned
  // number. The result is a position, not an id: with ids 7 and 9, dragging 9 gives 1.
  if (!graph.m_bDragging || graph.m_nDragId < 0) return -1;
  const auto& ids = graph.m_CursorIds;
  const auto it = std::find(ids.begin(), ids.end(), static_cast<unsigned>(graph.m_nDragId));
  return it == ids.end() ? -1 : static_cast<int>(it - ids.begin());
}

}  // namespace views

CMeasViewBase::CMeasViewBase(QWidget* parent) : plat::ui::View(parent) {
  // The handlers are virtual: they are looked up when a message comes, once
  // the view is whole.
  MapMessageTable<CMeasViewBase>(this, {
                                           {WM_MEAS_PROGRESS, &CMeasViewBase::OnMeasProgress},
                                           {WM_MEAS_STARTED, &CMeasViewBase::OnMeasStarted},
                                           {WM_MEAS_FINISHED, &CMeasViewBase::OnMeasFinished},
                                           {WM_PROFILES_LOADED, &CMeasViewBase::OnProfilesLoaded},
                                           {WM_TIME_UNIT_CHANGED, &CMeasViewBase::OnTimeUnitChanged},
                                           {WM_DELETE_ALL_DATA, &CMeasViewBase::OnDeleteAllData},
                                           {WM_UPDATE_BUTTONS, &CMeasViewBase::OnUpdateButtons},
                                           {WM_LIST_COLUMN_CLICK, &CMeasViewBase::OnListColumnClick},
                                           {WM_SHOW_CONTEXT_MENU, &CMeasViewBase::OnShowContextMenu},
                                           {wm::MOUSEMOVE, &CMeasViewBase::OnMouseMove},
                                       });
}

// The controls are set at once, while update() only schedules the paint, so several notices in a
// row can share one repaint.
plat::LRESULT CMeasViewBase::RefreshView() {
  UpdateViewControls();
  update();
  return 0;
}

plat::LRESULT CMeasViewBase::OnMeasProgress(plat::WPARAM, plat::LPARAM) { return RefreshView(); }
plat::LRESULT CMeasViewBase::OnMeasStarted(plat::WPARAM, plat::LPARAM) { return RefreshView(); }
plat::LRESULT CMeasViewBase::OnMeasFinished(plat::WPARAM, plat::LPARAM) { return RefreshView(); }
plat::LRESULT CMeasViewBase::OnProfilesLoaded(plat::WPARAM, plat::LPARAM) { return RefreshView(); }

// Converts nothing: times already held keep their numbers, so this belongs before the view takes
// any in.
void CMeasViewBase::TakeTimeUnit() {
  if (const CDataManager* data = Shared().data) m_dTimeFactor = data->GetTimeUnitFactor();
}

plat::LRESULT CMeasViewBase::OnTimeUnitChanged(plat::WPARAM, plat::LPARAM) {
  const CDataManager* data = Shared().data;
  if (data == nullptr) return 0;
  const double factor = data->GetTimeUnitFactor();
  // The ratio needs the old factor, so m_dTimeFactor is overwritten only afterwards. Times held at
  // factor 1 are multiplied by 1000 when the factor becomes 1000; a repeated notice with the same
  // factor gives a ratio of 1.
  ChangeTimeUnit(factor, views::TimeUnitRatio(factor, m_dTimeFactor));
  m_dTimeFactor = factor;
  update();
  return 0;
}

plat::LRESULT CMeasViewBase::OnShowContextMenu(plat::WPARAM, plat::LPARAM) {
  if (Measuring() || !HasViewData()) return 0;
  const std::vector<std::pair<int, std::string>> items = {
      {ID_COPY_DATA, res::Localized("Copy data", "データのコピー")},
      {ID_COPY_IMAGE, res::Localized("Copy image", "画像のコピー")}};
  // Stays 0 when the menu is dismissed, and then no command is sent.
  int chosen = 0;
  if (Shared().popupMenu) {
    chosen = Shared().popupMenu(items);
  } else {
    QMenu menu(this);
    for (const auto& [id, text] : items) menu.addAction(QString::fromStdString(text))->setData(id);
    if (QAction* a = menu.exec(QCursor::pos())) chosen = a->data().toInt();
  }
  if (chosen != 0) plat::SendMessage(GetSafeHwnd(), plat::ui::WM_COMMAND, plat::ui::MakeCommandWParam(chosen, 0), 0);
  return 0;
}

plat::LRESULT CMeasViewBase::OnMouseMove(plat::WPARAM, plat::LPARAM) {
  const std::vector<CStcGraph*> graphs = CursorGraphs();
  for (std::size_t g = 0; g < graphs.size(); ++g) {
    // A null entry is skipped but still counted, so the index handed to OnCursorDragged matches
    // the place in CursorGraphs().
    if (graphs[g] == nullptr) continue;
    const int n = views::DraggedCursor(*graphs[g]);
    if (n >= 0) OnCursorDragged(static_cast<int>(g), n, graphs[g]->GetCursorValue(n));
  }
  return 0;
}

void CMeasViewBase::MapListRightClick(QAbstractItemView* list, std::function<void()> rename,
                                      std::function<void()> columns) {
  Map().On(
      WM_LIST_RCLICK,
      [list, rename = std::move(rename), columns = std::move(columns)](plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
        // The guard covers only the two callbacks, so the list is repainted even when one of them
        // throws. The list is held as a plain pointer and must live as long as this mapping.
        plat::Guarded([&] { l != 0 ? columns() : rename(); });
        if (list != nullptr) list->viewport()->update();
        return 0;
      });
}

void CMeasViewBase::MapPrintAndPreview(std::function<bool()> idle, std::function<widgets::PrintJob()> job,
                                       std::function<void()> afterPreview) {
  // An empty idle counts as permission. The job is built only when a command arrives and idle has
  // agreed, so it describes the view at that moment and not at the time of mapping.
  auto canPrint = [idle] { return !idle || idle(); };
  Map().OnCommand(kPrintCommand, [this, canPrint, job] {
    if (canPrint()) widgets::RunPrint(this, job());
  });
  Map().OnCommand(kPreviewCommand, [this, canPrint, job, afterPreview] {
    if (!canPrint()) return;
    widgets::RunPrintPreview(this, GetParentFrame(), job());
    if (afterPreview) afterPreview();
  });
}
