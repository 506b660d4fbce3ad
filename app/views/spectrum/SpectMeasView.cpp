/*
 * Draws measured spectra as curves in a graph, lists each with values taken at two cursors, and
 * lets the operator tick, scale, rename, smooth, copy and delete them. One index runs through
 * everything: row t of the list, Curves[t], SeriesIds[t] and m_Series[t] belong to the same
 * spectrum, so code that removes one must remove all four. UpdateGraph is the path for new data:
 * under the lists' lock it extends Curves, copies the points and fills the list, and after the
 * lock it scales the axes and tracks the peak. Messages to the main frame go out only after that
 * lock is released. RowsDeleting and ListUpdating mute the list's own signals while rows and
 * Curves are being changed.
 */
#include "app/views/spectrum/SpectMeasView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMdiSubWindow>
#include <QResizeEvent>
#include <algorithm>
#include <cfloat>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "app/messages/MeasType.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/views/spectrum/CorrectionDlg.h"
#include "platform/core/guard.h"
#include "platform/core/msgbox.h"

namespace {

constexpr uint32_t kCaptionId = 1000;
constexpr uint32_t kRemovePreScanId = 13025;
constexpr uint32_t kDeleteAllId = 14002;
constexpr uint32_t kCopyHeaderId = 15001;
constexpr int kButtonHeight = 23;
constexpr int kEditHeight = 22;

// The result is also the stored form of a cursor text, which OnCursorEdited compares with the edit
// to see whether anything was typed: 532.1 becomes "532.100".
std::string Fixed3(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3lf", v);
  return buf;
}

// Local time, not UTC. FillList stamps it on a record that has no measuring date yet.
std::string Now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

CSpectMeasView::CSpectMeasView(CDataManager& data, SpectViewServices services, QWidget* parent)
    : CMeasViewBase(parent),
      Graph(this, GetSafeHwnd(), views::GraphPane::Menu::Copy),
      PrintGraph(this),
      List(this),
      PrintList(this),
      Cursor1Edit(this),
      Cursor2Edit(this),
      DifferenceLabel(this),
      CorrectionButton(res::Localized("Correction", "補正"), this),
      SmoothingButton(res::Localized("Smoothing", "スムージング"), this),
      GraphSetupButton(res::Localized("Graph Setup", "グラフ設定"), this),
      DeleteButton(res::Localized("Delete", "削除"), this),
      DeleteAllButton(res::Localized("Delete All", "全削除"), this),
      OptimizeBox(res::Localized("Optimize", "最適化"), this),
      m_Data(data),
      m_Services(std::move(services)) {
  // Set after the move, so the services refer to the same data manager as the view whatever the
  // caller had put there.
  m_Services.data = &data;
  const char* labels[][2] = {{"Cursor1", "カーソル1"}, {"nm", "nm"}, {"Cursor2", "カーソル2"}, {"nm", "nm"},
                             {"difference", "差"},     {"nm", "nm"}};
  // The order of creation matters: OnSize places these labels by index.
  for (auto& l : labels) CursorRowLabels.push_back(new QLabel(res::Localized(l[0], l[1]), this));
  Cursor1Edit.setAlignment(Qt::AlignRight);
  Cursor2Edit.setAlignment(Qt::AlignRight);
  DifferenceLabel.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  CorrectionButton.hide();
  PrintGraph.hide();
  PrintList.hide();
  // A push button made checkable, so its checked state can stand for the scale's Optimize flag.
  OptimizeBox.setCheckable(true);
  BuildMap();
  QObject::connect(&DeleteButton, &QPushButton::clicked, [this] { plat::Guarded([&] { DeleteSelectedSpectrum(); }); });
  QObject::connect(&DeleteAllButton, &QPushButton::clicked, [this] { plat::Guarded([&] { OnDeleteAll(); }); });
  QObject::connect(&SmoothingButton, &QPushButton::clicked, [this] { plat::Guarded([&] { OnSmoothing(); }); });
  QObject::connect(&GraphSetupButton, &QPushButton::clicked, [this] { plat::Guarded([&] { OnGraphSetup(); }); });
  QObject::connect(&CorrectionButton, &QPushButton::clicked, [this] { plat::Guarded([&] { OnCorrection(); }); });
  QObject::connect(&OptimizeBox, &QPushButton::clicked, [this] { plat::Guarded([&] { OnOptimize(); }); });
  QObject::connect(&Cursor1Edit, &QLineEdit::editingFinished, [this] { plat::Guarded([&] { OnCursorEdited(1); }); });
  QObject::connect(&Cursor2Edit, &QLineEdit::editingFinished, [this] { plat::Guarded([&] { OnCursorEdited(2); }); });
  // Qt raises itemChanged for changes made by code as well as by the operator. Only column 0
  // carries the tick, and OnRowTicked drops the calls that come while the view itself fills or
  // deletes rows.
  QObject::connect(&List, &QTableWidget::itemChanged, [this](QTableWidgetItem* it) {
    if (it == nullptr || it->column() != 0) return;
    const int row = it->row();
    plat::Guarded([&] { OnRowTicked(row, List.GetCheck(row)); });
  });
  // A move to another column of the same row is no change of spectrum and is ignored.
  QObject::connect(&List, &QTableWidget::currentCellChanged, [this](int row, int, int previous, int) {
    if (row != previous) plat::Guarded([&] { OnRowFocused(row); });
  });
}

// The labels are also children of this widget. Deleting them here is sound because a QObject takes
// itself off its parent's child list when destroyed, so the base destructor does not meet them
// again.
CSpectMeasView::~CSpectMeasView() {
  for (QLabel* l : CursorRowLabels) delete l;
}

void CSpectMeasView::BuildMap() {
  auto& map = Map();
  // The LPARAM is the address of the sender's record pointer. It is set to null when no row has
  // the focus, so the sender can tell that case from the untouched pointer of an unhandled
  // message.
  map.On(WM_SPECT_GET_SELECTED, [this](plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
    if (l == 0) return 0;
    auto** out = reinterpret_cast<CSpectProfData**>(l);
    const int r = FocusedRow();
    *out = r >= 0 && r < static_cast<int>(Curves.size()) ? RecordOf(Curves[static_cast<size_t>(r)]) : nullptr;
    return 0;
  });
  MapListRightClick(
      &List, [this] { OnRenameFocused(); }, [this] { OnSelectColumns(); });
  map.OnCommand(ID_COPY_DATA, [this] { plat::Guarded([&] { OnCopyData(); }); });
  map.OnCommand(ID_COPY_IMAGE, [this] { plat::Guarded([&] { CopyImage(); }); });
  map.On(WM_SPECT_PRINT_LIST, [this](plat::WPARAM w, plat::LPARAM l) { return OnSpectPrintList(w, l); });
  MapPrintCommands();
  // m is captured by value because the handlers outlive the loop.
  for (uint32_t m : {wm::LBUTTONUP, wm::LBUTTONDBLCLK})
    map.On(m, [this, m](plat::WPARAM, plat::LPARAM) -> plat::LRESULT { return OnGraphMouse(m); });
}

// Passing 0 keeps a full-range spectrum that has no row yet out of the graph during the
// measurement; OnProfilesLoaded can let it in.
plat::LRESULT CSpectMeasView::OnMeasProgress(plat::WPARAM, plat::LPARAM) {
  UpdateGraph(0);
  return 0;
}

plat::LRESULT CSpectMeasView::OnMeasStarted(plat::WPARAM w, plat::LPARAM l) {
  CMeasViewBase::OnMeasStarted(w, l);
  if (SupportMode()) UpdateCursorsForMode();
  return 0;
}

// RemovePreScanSpectrum comes last, after the base class has handled the end of the measurement,
// because it returns at once while IsMeasuring() still holds.
plat::LRESULT CSpectMeasView::OnMeasFinished(plat::WPARAM w, plat::LPARAM l) {
  CMeasViewBase::OnMeasFinished(w, l);
  UpdateCursorsForMode();
  RemovePreScanSpectrum();
  return 0;
}

// A WPARAM of 1 gives the full-range spectrum a row as well. The cursors are written to the scale
// before the announcement because a normalised display depends on them.
plat::LRESULT CSpectMeasView::OnProfilesLoaded(plat::WPARAM w, plat::LPARAM) {
  UpdateGraph(w == 1 ? 1 : 0);
  UpdateScale(0);
  UpdateButtons();
  WriteCursorsToScale();
  if (Scale().NormalizeOn) m_Data.Announce(CDataManager::RecordGroup::kSpectrum, CDataManager::kChangeScale);
  return 0;
}

plat::LRESULT CSpectMeasView::OnUpdateButtons(plat::WPARAM, plat::LPARAM l) {
  // Sent around a measurement of any kind: the view's own rules first.
  UpdateButtons();
  // Stricter than UpdateButtons for Delete All: here it needs a focused row as well, not just a
  // list with rows, and a zero LPARAM disables both buttons.
  const bool on = l != 0 && FocusedRow() >= 0 && !IsMeasuring();
  DeleteButton.setEnabled(on);
  DeleteAllButton.setEnabled(on);
  return 0;
}

// The argument 1 keeps the time windows' condition. Colours and automatic names start over, as
// they do after the Delete All button.
plat::LRESULT CSpectMeasView::OnDeleteAllData(plat::WPARAM, plat::LPARAM) {
  DeleteAllSpectra(1);
  NextColorIndex = 0;
  m_Data.ResetSpectNameCounter();
  return 0;
}

// Ticks or unticks every row at once. ListUpdating stops each SetCheck from running OnRowTicked,
// which would rebuild the graph once per row; a single UpdateGraph follows instead.
plat::LRESULT CSpectMeasView::OnListColumnClick(plat::WPARAM t, plat::LPARAM) {
  ListUpdating = 1;
  for (int r = 0; r < List.GetItemCount() && r < static_cast<int>(Curves.size()); ++r) {
    if (CSpectProfData* rec = RecordOf(Curves[static_cast<size_t>(r)])) rec->Checked = t ? 1 : 0;
    if (static_cast<size_t>(r) < SeriesIds.size())
      Graph.SetDataVisible(static_cast<int>(SeriesIds[static_cast<size_t>(r)]), t ? 1 : 0);
    List.SetCheck(r, t != 0);
  }
  ListUpdating = 0;
  UpdateGraph(0);
  return 0;
}

// Time-resolved spectra count as data even while they are hidden from the graph.
bool CSpectMeasView::HasViewData() const {
  return m_Data.VisitAllSpectra([](const auto& spectra, const CTimeSpectrumData& tres) {
    return spectra.Count() > 0 || tres.SpectrumCount > 0 || tres.HasFullRange != 0;
  });
}

void CSpectMeasView::CopyImage() {
  Graph.repaint();
  QGuiApplication::clipboard()->setImage(Graph.grab().toImage());
}

// The base class's data pointer is set before anything else here runs. Both lists get the same
// column selection, so screen and print show the same columns.
void CSpectMeasView::OnInitialUpdate() {
  DataManager = &m_Data;
  InitGraph();
  List.SetupColumns(&m_Data.GetSpectColSelect().ColumnList);
  PrintList.SetupColumns(&m_Data.GetSpectColSelect().ColumnList);
  List.SetOwner(GetSafeHwnd());
  List.m_nRClickMsg = static_cast<int>(WM_LIST_RCLICK);
  List.m_bShowSelAlways = 1;
  Cursor1Edit.m_bAcceptZero = 1;
  Cursor2Edit.m_bAcceptZero = 1;
  setWindowTitle(QString::fromStdString(res::LoadString(kCaptionId)));
  if (QMdiSubWindow* frame = GetParentFrame()) frame->setWindowTitle(windowTitle());
  UpdateButtons();
  // InitGraph has set Initialized by now, so this layout, unlike earlier resizes, also places the
  // cursors and the list columns.
  OnSize(width(), height());
}

void CSpectMeasView::InitGraph() {
  const CGraphScaleData& s = Scale();
  Graph.TakeScale(s);
  const std::array<COLORREF, 4> colours{0x000080, 0x00006C, 0x000080, 0x00006C};
  for (CStcGraph* g : std::array<CStcGraph*, 2>{&Graph, &PrintGraph}) {
    // Cursors are addressed by number everywhere else, in the order they are added here: 0 and 1
    // are the pair behind the two cursor edits, 2 and 3 the emission pair of support mode.
    g->m_CursorIds.clear();
    for (std::size_t k = 0; k < colours.size(); ++k) views::AddGraphCursor(*g, 0, colours[k], k < 2);
    g->m_Graph.m_Title[2] = s.Linear ? "ScaleType:Linear" : "ScaleType:Log10";
    g->m_Graph.m_TitleShown[2] = 1;
    g->m_Graph.m_Title[3] = "nm";
    g->m_Graph.m_TitleShown[3] = 1;
  }
  Graph.m_bSelectEnable = 1;
  UpdateScale(0);
  Initialized = 1;
}

// The caller holds the list lock (VisitAllSpectra) for as long as it reads the record.
CSpectProfData* CSpectMeasView::RecordOf(const spectrum::CurveEntry& e) const {
  return m_Data.VisitAllSpectra([&e](const auto& spectra, CTimeSpectrumData& tres) -> CSpectProfData* {
    // The first index that is not negative decides where the record lives. A free entry has none
    // and gives null, so callers have to test the result.
    if (e.profile >= 0) return spectra.At(e.profile);
    // The bound is the fixed size of the window array, not the current SpectrumCount.
    if (e.window >= 0)
      return e.window < CTimeSpectrumCond::kMaxWindows ? &tres.WindowSpectrum[static_cast<size_t>(e.window)] : nullptr;
    if (e.fullRange >= 0) return tres.HasFullRange ? &tres.FullRangeSpectrum : nullptr;
    return nullptr;
  });
}

// Each series sits in its own heap object because the graph is given the addresses of x and y;
// those stay put when m_Series grows. The copy lets the graph draw without holding the lists'
// lock.
void CSpectMeasView::CopySeries(size_t i, const CSpectProfData& r) {
  while (m_Series.size() <= i) m_Series.push_back(std::make_unique<SeriesData>());
  SeriesData& s = *m_Series[i];
  // The shortest of the three lengths wins, as a record may be caught with uneven arrays: 401
  // wavelengths, 250 display values and a PointCount of 300 give 250 points. A negative PointCount
  // gives none.
  const size_t n = std::min({r.Wavelength.size(), r.Display.size(), static_cast<size_t>(std::max(r.PointCount, 0))});
  s.x.assign(r.Wavelength.begin(), r.Wavelength.begin() + static_cast<std::ptrdiff_t>(n));
  s.y.assign(r.Display.begin(), r.Display.begin() + static_cast<std::ptrdiff_t>(n));
}

void CSpectMeasView::ShowChange(unsigned what) { UpdateGraph((what & CDataManager::kChangeFullRange) != 0 ? 1 : 0); }

// Existing entries of Curves keep their rows and only get fresh points; new ones are appended as
// full range first, then windows, then profiles. With two profiles, one window and a full-range
// spectrum, an empty view gets window 0, profile 0 and profile 1 when addFullRange is 0, and the
// full range in front of them when it is 1.
void CSpectMeasView::UpdateGraph(int addFullRange) {
  bool stopped = false;
  int lastCurve = -1;
  // The worker grows the records under the lock; nothing below sends or waits.
  m_Data.VisitAllSpectra([&](const auto& spectra, const CTimeSpectrumData& tres) {
    const int p = spectra.Count();
    const int w = m_Data.GetTimeSpectrumHidden()
                      ? 0
                      : std::clamp(tres.SpectrumCount, 0, static_cast<int>(CTimeSpectrumCond::kMaxWindows));
    const int f = tres.HasFullRange ? 1 : 0;
    // Hidden time windows are left out of the count, so they get no new rows.
    int total = p + w + f;
    int profiles = 0, windows = 0, full = 0;
    for (int i = 0; i < total; ++i) {
      const size_t ui = static_cast<size_t>(i);
      if (ui < Curves.size()) {
        const spectrum::CurveEntry& e = Curves[ui];
        if (e.profile >= 0) ++profiles;
        if (e.window >= 0) ++windows;
        if (e.fullRange >= 0) full = 1;
      } else if (f == 1 && full == 0 && addFullRange == 0) {
        // The full-range spectrum is waiting but not wanted now. Taking one off total and
        // repeating the same i skips it without leaving a gap in the rows; setting full makes this
        // happen at most once per pass.
        full = 1;
        --total;
        --i;
        continue;
      } else {
        spectrum::CurveEntry e;
        if (f == 1 && full == 0) {
          e.fullRange = 0;
          full = 1;
        } else if (windows < w) {
          e.window = windows++;
        } else {
          e.profile = profiles++;
        }
        Curves.push_back(e);
      }
      // RecordOf visits the lists again from inside this visit, so the lock has to allow nesting
      // on one thread.
      CSpectProfData* r = RecordOf(Curves[ui]);
      // A record without points ends the pass. Its entry stays in Curves without a series, and a
      // later pass, finding SeriesIds still shorter, adds the series then. The list and the peak
      // are left alone this time, but the scale is still updated.
      if (r == nullptr || r->Wavelength.empty() || r->Display.empty() || r->PointCount <= 0) {
        stopped = true;
        break;
      }
      const spectrum::CurveEntry e = Curves[ui];
      CopySeries(ui, *r);
      const SeriesData& s = *m_Series[ui];
      const int last = static_cast<int>(s.x.size()) - 1;
      if (ui < SeriesIds.size()) {
        // The vectors were refilled and may have a new length, so the graph gets them again with
        // the new last index.
        Graph.m_Graph.UpdateData(static_cast<int>(SeriesIds[ui]), &s.x, &s.y, 0, last);
        if (e.fullRange >= 0) Graph.m_Graph.SetDataColor(static_cast<int>(SeriesIds[ui]), spectrum::kFullRangeColor);
        if (e.window >= 0) Graph.m_Graph.SetDataColor(static_cast<int>(SeriesIds[ui]), spectrum::WindowColor(e.window));
      } else {
        r->Checked = 1;
        const int id = Graph.AddData(&s.x, &s.y, 0, last, 0);
        Graph.ClearDataMark(id);
        SeriesIds.push_back(static_cast<unsigned>(id));
        COLORREF colour = spectrum::kFullRangeColor;
        if (e.window >= 0) colour = spectrum::WindowColor(e.window);
        if (e.profile >= 0) {
          colour = spectrum::CurveColor(NextColorIndex);
          // The colour index is stored per profile, not per row, so a curve keeps its colour when
          // others are deleted. The index runs from 0 to 9 and then starts again.
          ProfileColorIndices.push_back(NextColorIndex);
          NextColorIndex = (NextColorIndex + 1) % 10;
        }
        Graph.m_Graph.SetDataColor(id, colour);
        // Comparing with the first and last point presumes wavelengths in ascending order.
        const bool outside = Cursor1Wavelength < s.x.front() || Cursor1Wavelength > s.x.back() ||
                             Cursor2Wavelength < s.x.front() || Cursor2Wavelength > s.x.back();
        // During a measurement the newest profile pulls the cursors onto itself if either of them
        // lies outside its range. Otherwise only the very first curve places them.
        const bool lastProfile = e.profile >= 0 && ui + 1 == Curves.size() && IsMeasuring() && outside;
        if (i == 0 || lastProfile) PlaceCursorsOn(*r);
      }
    }
    if (!stopped) {
      lastCurve = total - 1;
      FillList(Cursor1Wavelength, Cursor2Wavelength, 0);
    }
  });
  UpdateScale(0);
  if (stopped) return;
  // After the scale: the graph keeps a cursor inside its axis.
  TrackSupportPeak(lastCurve);
  Graph.Invalidate();
}

// Without the service the mode counts as a single emission wavelength.
bool CSpectMeasView::EmissionRangeMode() const {
  const int mode = m_Services.supportEmissionMode ? m_Services.supportEmissionMode() : EMWL_SINGLE;
  return mode == EMWL_MULTI || mode == EMWL_TIME_SPECTRUM;
}

// The message carries whole nanometres, cut off and not rounded: 532.7 arrives as 532. SendMessage
// waits for the receiver, so callers must not hold the lists' lock. A second value of 0 goes with
// a single wavelength.
void CSpectMeasView::SendEmissionCursors(double first, double second) {
  if (!m_Services.mainFrame) return;
  plat::SendMessage(m_Services.mainFrame(), WM_EMWL_CURSOR_CHANGED, static_cast<plat::WPARAM>(static_cast<int>(first)),
                    static_cast<plat::LPARAM>(static_cast<int>(second)));
}

// Moves the emission cursors in support mode when the last drawn curve exceeds the peak recorded
// so far. The peak comes from that curve, while the range comes from the newest profile, which
// need not be the same record.
void CSpectMeasView::TrackSupportPeak(int lastCurve) {
  if (!SupportMode() || lastCurve < 0 || static_cast<size_t>(lastCurve) >= Curves.size()) return;
  bool found = false;
  double peak = 0.0, peakWavelength = 0.0;
  std::optional<std::pair<double, double>> newest;
  m_Data.VisitAllSpectra([&](const auto& spectra, const auto&) {
    if (const CSpectProfData* r = RecordOf(Curves[static_cast<size_t>(lastCurve)])) {
      const size_t n =
          std::min({r->Wavelength.size(), r->Display.size(), static_cast<size_t>(std::max(r->PointCount, 0))});
      for (size_t i = 0; i < n; ++i) {
        // The first point is taken whatever its value, and later ones only if strictly higher, so
        // of equal peaks the first in the record wins.
        if (found && !(r->Display[i] > peak)) continue;
        found = true;
        peak = r->Display[i];
        peakWavelength = r->Wavelength[i];
      }
    }
    if (const CSpectProfData* r = spectra.At(spectra.Count() - 1)) {
      const size_t n = std::min(r->Wavelength.size(), static_cast<size_t>(std::max(r->PointCount, 0)));
      if (n > 0) {
        const auto [lo, hi] =
            std::minmax_element(r->Wavelength.begin(), r->Wavelength.begin() + static_cast<std::ptrdiff_t>(n));
        newest = std::make_pair(*lo, *hi);
      }
    }
  });
  // Nothing is sent under the lists' lock.
  const double recorded =
      m_Services.supportPeakValue ? m_Services.supportPeakValue() : std::numeric_limits<double>::lowest();
  // With no service to ask, the recorded peak is the lowest double, so a finite peak always
  // passes. An equal or lower peak changes nothing.
  if (!found || !(peak > recorded)) return;
  if (m_Services.recordSupportPeak) m_Services.recordSupportPeak(peakWavelength, peak);
  // The range is placed once, 10 % inside each end: 400 to 700 nm gives 430 and 670. Later peaks
  // leave it where it is until UpdateCursorsForMode clears the flag. The limits come from the
  // newest profile, else from the service, else both are 0.
  if (EmissionRangePlaced == 0) {
    if (!newest && m_Services.emissionLimits) newest = m_Services.emissionLimits();
    const auto [a, b] = newest.value_or(std::make_pair(0.0, 0.0));
    EmissionFrom = a + 0.1 * (b - a);
    EmissionTo = b - 0.1 * (b - a);
    Graph.SetCursorValue(2, EmissionFrom, 0);
    Graph.SetCursorValue(3, EmissionTo, 0);
    if (m_Services.recordSupportRange) m_Services.recordSupportRange(EmissionFrom, EmissionTo);
    SendEmissionCursors(EmissionFrom, EmissionTo);
    EmissionRangePlaced = 1;
  }
  EmissionWavelength = peakWavelength;
  // In the single mode cursor 2 stands for the emission wavelength, so the range position it may
  // just have been given is replaced by the peak.
  if (!EmissionRangeMode()) {
    Graph.SetCursorValue(2, EmissionWavelength, 0);
    SendEmissionCursors(EmissionWavelength, 0);
  }
}

// Anisotropy uses one emission wavelength even in a range mode. A cursor is made visible before it
// is positioned, because the graph keeps no position for a hidden one.
void CSpectMeasView::RestoreEmissionCursors() {
  const bool anisotropy = m_Services.supportAnisotropy && m_Services.supportAnisotropy();
  if (!EmissionRangeMode() || anisotropy) {
    Graph.SetCursorVisible(3, 0);
    Graph.SetCursorValue(2, EmissionWavelength, 0);
    SendEmissionCursors(EmissionWavelength, 0);
  } else {
    Graph.SetCursorVisible(3, 1);
    Graph.SetCursorValue(3, EmissionTo, 0);
    Graph.SetCursorValue(2, EmissionFrom, 0);
    SendEmissionCursors(EmissionFrom, EmissionTo);
  }
  Graph.Invalidate();
}

void CSpectMeasView::PlaceCursorsOn(const CSpectProfData& r) {
  const int n = std::min<int>(r.PointCount, static_cast<int>(r.Wavelength.size()));
  if (n <= 0) return;
  // Cursors go to the points 30 % and 70 % along the record, by index and not by wavelength. With
  // 101 points from 400 nm in 1 nm steps these are points 30 and 70, at 430 and 470 nm. The
  // factors are below 1, so the index stays below n; a single point takes both cursors.
  Cursor1Wavelength = r.Wavelength[static_cast<size_t>(std::floor(0.3 * n))];
  Cursor2Wavelength = r.Wavelength[static_cast<size_t>(std::floor(0.7 * n))];
  WriteCursorsToScale();
  MoveCursorsToWavelengths();
  Cursor1Edit.setText(QString::fromStdString(Fixed3(Cursor1Wavelength)));
  Cursor2Edit.setText(QString::fromStdString(Fixed3(Cursor2Wavelength)));
  UpdateCursorDifference(0);
}

// The scale carries the cursors because normalisation works from them. Call this before announcing
// a scale change, or the display series would be computed from the old positions.
void CSpectMeasView::WriteCursorsToScale() {
  EditScale()->NormalizeCursor1 = Cursor1Wavelength;
  EditScale()->NormalizeCursor2 = Cursor2Wavelength;
}

void CSpectMeasView::MoveCursorsToWavelengths() {
  Graph.SetCursorValue(0, Cursor1Wavelength, 0);
  Graph.SetCursorValue(1, Cursor2Wavelength, 0);
}

// An index outside the list becomes -1. Callers still check it against Curves, which can differ in
// length from the list.
int CSpectMeasView::FocusedRow() const {
  const int r = List.GetFocusedItem();
  return r >= 0 && r < List.GetItemCount() ? r : -1;
}

// Chooses the axis ranges in order of precedence: support mode's scan, the focused curve when
// Optimize is on, the automatic range, then the fixed limits. RecalcRange has to run first,
// because the automatic cases read the data limits it works out.
void CSpectMeasView::UpdateScale(int printGraph) {
  CStcGraph& g = printGraph ? PrintGraph : Graph;
  CGraph2D& G = g.m_Graph;
  const CGraphScaleData& s = Scale();
  const int type = m_Services.measType ? m_Services.measType() : MEAS_TYPE_NONE;
  if (SupportMode() && (type == MEAS_TYPE_SPECTRUM || type == MEAS_TYPE_SM_SPECTRUM)) {
    // Easy Measurement's scan: its whole range, every count.
    G.RecalcRange(-1);
    const std::optional<std::pair<double, double>> range =
        m_Services.supportScanRange ? m_Services.supportScanRange() : std::nullopt;
    // With a known scan range the X axis shows all of it from the start, so the curve grows into a
    // steady frame; otherwise X follows the data.
    G.m_bAutoX = range ? 0 : 1;
    if (range) {
      G.m_dFixedXMin = range->first;
      G.m_dFixedXMax = range->second;
    }
    G.m_bAutoY = 1;
    g.Invalidate();
    return;
  }
  const bool linear = s.Linear != 0;
  G.m_bLogY = linear ? 0 : 1;
  G.m_Title[2] = linear ? (s.NormalizeOn ? "Scaletype:Linear(Normalize)" : "Scaletype:Linear")
                        : (s.NormalizeOn ? "Scaletype:Log10(Normalize)" : "Scaletype:Log10");
  G.m_TitleShown[2] = 1;
  G.m_dOffset = s.Offset;
  G.RecalcRange(-1);
  const int focused = FocusedRow();
  // Optimize needs a focused row that has a series; without one the flags decide as if Optimize
  // were off.
  const SeriesData* fs = s.Optimize && focused >= 0 && static_cast<size_t>(focused) < m_Series.size()
                             ? m_Series[static_cast<size_t>(focused)].get()
                             : nullptr;
  views::PlaceXRange(G, fs != nullptr ? &fs->x : nullptr, s.Flag1 != 0, s.FixedXMin, s.FixedXMax);
  if (fs != nullptr && !fs->y.empty()) {
    const auto [ymin, ymax] = std::minmax_element(fs->y.begin(), fs->y.end());
    // The margin is a share of the curve's height. For values from 100 to 1100 and an Offset of
    // 0.1, d is 100 and the axis runs from 0 to 1200; the lower end never falls below 0.
    const double d = std::fabs(*ymax - *ymin) * s.Offset;
    G.m_bAutoY = 0;
    G.m_dFixedYMin = std::max(*ymin - d, 0.0);
    G.m_dFixedYMax = std::max(*ymax + d, 0.0);
  } else if (s.Flag2) {
    if (linear) {
      G.m_bAutoY = 1;
    } else if (views::RangeKnown(G.m_dDataYMin, G.m_dDataYMax)) {
      // On the log scale the data are already log10 values, so the margin is added in decades: 1
      // to 4 with an Offset of 0.1 gives 0.7 to 4.3.
      double range = G.m_dDataYMax - G.m_dDataYMin;
      // A flat curve has no height of its own; counting it as 1 gives the Offset something to act
      // on.
      if (range == 0.0) range = 1.0;
      G.m_bAutoY = 0;
      G.m_dFixedYMin = std::max(G.m_dDataYMin - s.Offset * range, 0.0);
      G.m_dFixedYMax = std::max(G.m_dDataYMax + s.Offset * range, 0.0);
    } else {
      G.m_bAutoY = 1;
    }
  } else if (linear) {
    G.m_bAutoY = 0;
    G.m_dFixedYMin = s.FixedYMin;
    G.m_dFixedYMax = s.FixedYMax;
  } else {
    G.m_bAutoY = 0;
    // The fixed limits are kept as counts and converted here to match the log10 series. Raising
    // them to at least 1 avoids the logarithm of zero: 0 becomes 0 on the axis and 10000 becomes
    // 4.
    G.m_dFixedYMin = std::log10(std::max(s.FixedYMin, 1.0));
    G.m_dFixedYMax = std::log10(std::max(s.FixedYMax, 1.0));
  }
  // Cursor positions are put back after the new range is set, on the screen graph only.
  if (!printGraph) MoveCursorsToWavelengths();
  g.Invalidate();
}

// With readFromGraph the graph's positions replace the view's; with 0 the view's own values count,
// which is right after they were just computed. In support mode or without curves the stored texts
// stay as they were and are merely shown again. Cursors at 430 and 470 give "40.000", whichever is
// larger.
void CSpectMeasView::UpdateCursorDifference(int readFromGraph) {
  if (!Curves.empty() && !SupportMode()) {
    if (readFromGraph) {
      Cursor1Wavelength = Graph.GetCursorValue(0);
      Cursor2Wavelength = Graph.GetCursorValue(1);
    }
    Cursor1Text = Fixed3(Cursor1Wavelength);
    Cursor2Text = Fixed3(Cursor2Wavelength);
    CursorDifference = std::fabs(Cursor1Wavelength - Cursor2Wavelength);
    DifferenceText = Fixed3(CursorDifference);
  }
  ShowCursorTexts();
}

void CSpectMeasView::ShowCursorTexts() {
  Cursor1Edit.setText(QString::fromStdString(Cursor1Text));
  Cursor2Edit.setText(QString::fromStdString(Cursor2Text));
  DifferenceLabel.setText(QString::fromStdString(DifferenceText));
}

void CSpectMeasView::UpdateButtons() {
  const bool idle = !IsMeasuring();
  CorrectionButton.setEnabled(idle);
  SmoothingButton.setEnabled(idle);
  DeleteButton.setEnabled(idle && FocusedRow() >= 0);
  DeleteAllButton.setEnabled(idle && List.GetItemCount() > 0);
  GraphSetupButton.setEnabled(true);
  // setChecked does not raise clicked, so showing the flag does not run OnOptimize.
  OptimizeBox.setChecked(Scale().Optimize != 0);
}

void CSpectMeasView::UpdateCursorsForMode() {
  const bool support = SupportMode();
  Graph.SetCursorVisible(2, support ? 1 : 0);
  // Lets the next higher peak place the emission range afresh.
  EmissionRangePlaced = 0;
  // The graph keeps no position for a hidden cursor: the shown ones go
  // back where they were put.
  if (support && EmissionRangeMode()) {
    Graph.SetCursorVisible(3, 1);
    Graph.SetCursorValue(2, EmissionFrom, 0);
    Graph.SetCursorValue(3, EmissionTo, 0);
    SendEmissionCursors(EmissionFrom, EmissionTo);
  } else {
    Graph.SetCursorVisible(3, 0);
    if (support) Graph.SetCursorValue(2, EmissionWavelength, 0);
  }
  Graph.SetCursorVisible(0, support ? 0 : 1);
  Graph.SetCursorVisible(1, support ? 0 : 1);
  // In support mode the ticks do not count: a curve shows only if its record was marked for that
  // mode. Outside it the ticks decide again.
  for (size_t i = 0; i < Curves.size() && i < SeriesIds.size(); ++i) {
    const CSpectProfData* r = RecordOf(Curves[i]);
    const bool visible = r != nullptr && (support ? r->SupportMode != 0 : r->Checked != 0);
    Graph.SetDataVisible(static_cast<int>(SeriesIds[i]), visible ? 1 : 0);
  }
  const bool show = !support;
  List.setVisible(show);
  for (QLabel* l : CursorRowLabels) l->setVisible(show);
  Cursor1Edit.setVisible(show);
  Cursor2Edit.setVisible(show);
  DifferenceLabel.setVisible(show);
  for (QWidget* w : std::initializer_list<QWidget*>{&OptimizeBox, &SmoothingButton, &GraphSetupButton, &DeleteButton,
                                                    &DeleteAllButton})
    w->setVisible(show);
  if (show) {
    // The order matters: the two cursors may just have been unhidden without a position, and the
    // next call reads their positions back into the view.
    MoveCursorsToWavelengths();
    UpdateCursorDifference(1);
  }
  UpdateScale(0);
  Graph.Invalidate();
}

// Brings the rows in line with Curves: known rows are rewritten in place and new ones appended.
// The print list takes only ticked records and always appends.
void CSpectMeasView::FillList(double cursor1, double cursor2, int printList) {
  CSpectProAnaList& target = printList ? PrintList : List;
  ListUpdating = 1;
  // The records are read and dated in one hold of the lock (the worker grows them).
  m_Data.VisitAllSpectra([&](const auto&, const auto&) {
    const auto& visible = m_Data.GetSpectColSelect().ColumnList;
    for (size_t t = 0; t < Curves.size(); ++t) {
      const spectrum::CurveEntry& e = Curves[t];
      if (e.IsFree()) continue;
      CSpectProfData* r = RecordOf(e);
      if (r == nullptr) continue;
      // The date is set the first time a record is listed and kept from then on.
      if (r->SpectCondition.MeasDate.empty()) r->SpectCondition.MeasDate = Now();
      if (printList && !r->Checked) continue;
      spectrum::RowValues v;
      // The figures come from DisplayLinear, so switching the axis to log10 does not change them.
      // A failure ends the filling here, and rows further down keep what they show.
      if (!spectrum::ComputeRowValues(r->Wavelength, r->DisplayLinear, r->PointCount, cursor1, cursor2, v)) break;
      const spectrum::RowTexts texts = spectrum::MakeRowTexts(*r, v, visible);
      COLORREF colour = spectrum::kFullRangeColor;
      if (e.window >= 0) colour = spectrum::WindowColor(e.window);
      if (e.profile >= 0)
        colour = static_cast<size_t>(e.profile) < ProfileColorIndices.size()
                     ? spectrum::CurveColor(ProfileColorIndices[static_cast<size_t>(e.profile)])
                     : 0;
      const int row = static_cast<int>(t);
      if (printList || row >= target.GetItemCount()) {
        // The colour goes in before the row, so both lists of the control grow together.
        target.m_ItemTextColors.push_back(colour);
        target.AddRow(texts);
        if (!printList) {
          const int added = target.GetItemCount() - 1;
          // A new row takes the focus. The signal this raises does not reach the scale or the
          // buttons, because ListUpdating is still set.
          target.SetItemState(added, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
          target.setCurrentCell(added, 1);
        }
      } else {
        target.SetRowTexts(texts, row);
        target.SetItemTextColor(row, colour);
      }
    }
  });
  ListUpdating = 0;
}

// Laid out from the bottom up, with the graph taking what is left. At a height of 600 the buttons
// start at 567, the list runs from 447 to 557, the cursor row starts at 415 and the graph covers
// 10 to 405.
void CSpectMeasView::OnSize(int cx, int cy) {
  const int buttonTop = cy - kButtonHeight - 10;
  int x = 12;
  for (QWidget* b : std::initializer_list<QWidget*>{&SmoothingButton, &GraphSetupButton, &DeleteButton,
                                                    &DeleteAllButton, &OptimizeBox}) {
    b->setGeometry(x, buttonTop, 90, kButtonHeight);
    x += 100;
  }
  CorrectionButton.setGeometry(10, buttonTop, 75, kButtonHeight);
  const int listBottom = buttonTop - 10;
  const int listTop = std::max(listBottom - 110, 0);
  List.setGeometry(20, listTop, std::max(cx - 40, 20), listBottom - listTop);
  const int rowTop = listTop - 10 - kEditHeight;
  // One entry per label, in the order the constructor made them; the gaps between them hold the
  // two edits and the difference.
  const std::array<int, 6> labelX{20, 148, 180, 308, 340, 500};
  const std::array<int, 6> labelW{56, 24, 56, 24, 80, 24};
  for (size_t i = 0; i < CursorRowLabels.size() && i < labelX.size(); ++i)
    CursorRowLabels[i]->setGeometry(labelX[i], rowTop, labelW[i], kEditHeight);
  Cursor1Edit.setGeometry(76, rowTop, 70, kEditHeight);
  Cursor2Edit.setGeometry(236, rowTop, 70, kEditHeight);
  DifferenceLabel.setGeometry(420, rowTop, 76, kEditHeight);
  Graph.setGeometry(20, 10, std::max(cx - 40, 20), std::max(rowTop - 10 - 10, 10));
  // Resizes can come before InitGraph has added the cursors.
  if (Initialized) {
    MoveCursorsToWavelengths();
    List.LayoutColumns();
    Graph.Invalidate();
  }
}

void CSpectMeasView::resizeEvent(QResizeEvent* e) {
  plat::ui::View::resizeEvent(e);
  OnSize(e->size().width(), e->size().height());
}

void CSpectMeasView::OnRowFocused(int row) {
  // While rows are being added or removed, the row number may not match Curves yet.
  if (RowsDeleting || ListUpdating) return;
  if (row < 0 || row >= static_cast<int>(Curves.size())) return;
  // Of the scale settings only Optimize depends on which row has the focus.
  if (Scale().Optimize) UpdateScale(0);
  UpdateButtons();
}

void CSpectMeasView::OnRowTicked(int row, bool ticked) {
  if (RowsDeleting || ListUpdating) return;
  if (row < 0 || row >= static_cast<int>(Curves.size()) || static_cast<size_t>(row) >= SeriesIds.size()) return;
  CSpectProfData* r = RecordOf(Curves[static_cast<size_t>(row)]);
  // itemChanged also comes for changes other than the tick; an unchanged state ends here.
  if (r == nullptr || (r->Checked != 0) == ticked) return;
  r->Checked = ticked ? 1 : 0;
  Graph.SetDataVisible(static_cast<int>(SeriesIds[static_cast<size_t>(row)]), ticked ? 1 : 0);
  UpdateGraph(0);
  if (Scale().Optimize) {
    UpdateScale(0);
  } else {
    const CGraph2D& G = Graph.m_Graph;
    // The X range on show: the data's own when automatic, else the fixed one.
    const double a = G.m_bAutoX ? G.m_dDataXMin : G.m_dFixedXMin;
    const double b = G.m_bAutoX ? G.m_dDataXMax : G.m_dFixedXMax;
    const bool outside = [&] {
      return Cursor1Wavelength < a || Cursor1Wavelength > b || Cursor2Wavelength < a || Cursor2Wavelength > b;
    }();
    if (views::RangeKnown(a, b) && outside) {
      // If either cursor is off the axis, both move to 30 % and 70 % of the visible range: 490 and
      // 610 nm for 400 to 700. The list is filled again because its figures depend on them.
      Cursor1Wavelength = a + 0.3 * (b - a);
      Cursor2Wavelength = a + 0.7 * (b - a);
      WriteCursorsToScale();
      MoveCursorsToWavelengths();
      UpdateCursorDifference(0);
      FillList(Cursor1Wavelength, Cursor2Wavelength, 0);
    }
  }
  UpdateButtons();
}

void CSpectMeasView::DeleteSelectedSpectrum() {
  const int r = FocusedRow();
  if (r < 0 || r >= static_cast<int>(Curves.size())) return;
  const size_t ur = static_cast<size_t>(r);
  // A copy, since the entry is gone from Curves when its indices are needed below.
  const spectrum::CurveEntry gone = Curves[ur];
  RowsDeleting = 1;
  if (ur < SeriesIds.size()) {
    // The graph lets go of the series before m_Series frees the vectors it was pointed at.
    Graph.m_Graph.RemoveData(static_cast<int>(SeriesIds[ur]));
    SeriesIds.erase(SeriesIds.begin() + r);
  }
  if (ur < m_Series.size()) m_Series.erase(m_Series.begin() + r);
  List.DeleteRowAndColour(r);
  spectrum::RemoveCurveEntry(Curves, r);
  if (gone.profile >= 0 && static_cast<size_t>(gone.profile) < ProfileColorIndices.size())
    ProfileColorIndices.erase(ProfileColorIndices.begin() + gone.profile);
  Graph.Invalidate();
  // The record goes after the row and the curve that show it. A full-range spectrum has no list to
  // leave: clearing its flag is enough.
  if (gone.profile >= 0) {
    m_Data.RemoveSpectProfile(gone.profile);
  } else if (gone.window >= 0) {
    if (spectrum::RemoveTimeWindow(*m_Data.EditTimeSpectrumCond(), gone.window) && m_Services.mainFrame)
      plat::SendMessage(m_Services.mainFrame(), WM_TRES_DATA_CHANGED, 0, 0);
  } else if (gone.fullRange >= 0) {
    m_Data.VisitTimeSpectra([](CTimeSpectrumData& tres) { tres.HasFullRange = 0; });
  }
  // The row that moves up takes the focus; after the last row was deleted it goes to the first. Of
  // five rows, deleting row 2 selects the new row 2, deleting row 4 selects row 0, and an empty
  // list selects none.
  const int next = r < List.GetItemCount() ? r : (r > 0 && List.GetItemCount() > 0 ? 0 : -1);
  if (next >= 0) {
    List.SetItemState(next, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    List.setCurrentCell(next, 1);
  }
  // Cleared only after the selection has moved, so OnRowFocused stays quiet and the buttons are
  // updated once below.
  RowsDeleting = 0;
  UpdateButtons();
  UpdateCursorDifference(1);
}

void CSpectMeasView::OnDeleteAll() {
  if (plat::MessageBox(res::LoadString(kDeleteAllId), "", plat::MB_OKCANCEL) != plat::IDOK) return;
  DeleteAllSpectra(0);
  NextColorIndex = 0;
  m_Data.ResetSpectNameCounter();
}

// Empties the view and removes the spectrum profiles from the data. With keepWindows the time
// windows' condition is untouched and the main frame hears nothing.
void CSpectMeasView::DeleteAllSpectra(int keepWindows) {
  for (unsigned id : SeriesIds) Graph.m_Graph.RemoveData(static_cast<int>(id));
  SeriesIds.clear();
  m_Series.clear();
  ProfileColorIndices.clear();
  RowsDeleting = 1;
  List.DeleteAllItems();
  RowsDeleting = 0;
  Graph.Invalidate();
  // Removes the first profile until none is left; the break prevents an endless loop if a removal
  // fails.
  while (m_Data.GetSpectProfileCount() > 0)
    if (m_Data.RemoveSpectProfile(0) == 0) break;
  // Lifetime and IRF profiles share the modified flag, so it stays set while records of those
  // kinds remain.
  m_Data.SetModified(
      m_Data.GetSpectProfileCount() > 0 || m_Data.GetLifetimeProfileCount() > 0 || m_Data.GetIRFProfileCount() > 0 ? 1
                                                                                                                   : 0);
  Curves.clear();
  m_Data.VisitTimeSpectra([](CTimeSpectrumData& tres) { tres.HasFullRange = 0; });
  if (!keepWindows) {
    {
      // The block ends the edit of the condition before the message makes the main frame look at
      // it. Window 0 is removed again and again until the call reports that none is left.
      auto windows = m_Data.EditTimeSpectrumCond();
      while (spectrum::RemoveTimeWindow(*windows, 0)) {
      }
      windows->WindowsFlag = 0;
    }
    if (m_Services.mainFrame) plat::SendMessage(m_Services.mainFrame(), WM_TRES_DATA_CHANGED, 0, 0);
  }
  UpdateButtons();
}

// After a spectrum measurement whose newest record followed a pre-scan, asks whether to drop the
// pre-scan's spectrum.
void CSpectMeasView::RemovePreScanSpectrum() {
  if (IsMeasuring()) return;
  const int n = m_Data.GetSpectProfileCount();
  const CSpectProfData* newest = n > 0 ? m_Data.GetSpectProfile(n - 1) : nullptr;
  if (newest == nullptr || newest->AfterPreScan == 0) return;
  if (!m_Services.measType || m_Services.measType() != MEAS_TYPE_SPECTRUM) return;
  if (plat::MessageBox(res::LoadString(kRemovePreScanId), "", plat::MB_YESNO) != plat::IDYES) return;
  int p = -1;
  // Searching backwards finds the latest pre-scan, leaving those of earlier measurements alone.
  for (int i = n - 1; i >= 0; --i) {
    const CSpectProfData* r = m_Data.GetSpectProfile(i);
    if (r != nullptr && r->PreScan != 0) {
      p = i;
      break;
    }
  }
  if (p < 0) return;
  const auto it =
      std::find_if(Curves.begin(), Curves.end(), [p](const spectrum::CurveEntry& e) { return e.profile == p; });
  // The record may have no row yet; then only the data manager's copy is removed below.
  if (it != Curves.end()) {
    const int row = static_cast<int>(it - Curves.begin());
    const size_t ur = static_cast<size_t>(row);
    RowsDeleting = 1;
    if (ur < SeriesIds.size()) {
      Graph.m_Graph.RemoveData(static_cast<int>(SeriesIds[ur]));
      SeriesIds.erase(SeriesIds.begin() + row);
    }
    if (ur < m_Series.size()) m_Series.erase(m_Series.begin() + row);
    List.DeleteRowAndColour(row);
    spectrum::RemoveCurveEntry(Curves, row);
    if (static_cast<size_t>(p) < ProfileColorIndices.size()) ProfileColorIndices.erase(ProfileColorIndices.begin() + p);
    Graph.Invalidate();
    const int next = row < List.GetItemCount() ? row : (row > 0 && List.GetItemCount() > 0 ? 0 : -1);
    if (next >= 0) {
      List.SetItemState(next, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
      List.setCurrentCell(next, 1);
    }
    RowsDeleting = 0;
  }
  m_Data.RemoveSpectProfile(p);
  UpdateButtons();
  UpdateCursorDifference(1);
}

// Removes only what the view holds for a row. The record itself stays, so the caller has to deal
// with it or the next UpdateGraph may give it a row again.
void CSpectMeasView::RemoveCurveRow(int r) {
  const size_t ur = static_cast<size_t>(r);
  if (r < 0 || ur >= Curves.size()) return;
  const spectrum::CurveEntry gone = Curves[ur];
  RowsDeleting = 1;
  if (ur < SeriesIds.size()) {
    Graph.m_Graph.RemoveData(static_cast<int>(SeriesIds[ur]));
    SeriesIds.erase(SeriesIds.begin() + r);
  }
  if (ur < m_Series.size()) m_Series.erase(m_Series.begin() + r);
  List.DeleteRowAndColour(r);
  spectrum::RemoveCurveEntry(Curves, r);
  if (gone.profile >= 0 && static_cast<size_t>(gone.profile) < ProfileColorIndices.size())
    ProfileColorIndices.erase(ProfileColorIndices.begin() + gone.profile);
  RowsDeleting = 0;
}

void CSpectMeasView::ClearTimeResolvedSpectra(int withFullRange) {
  // Backwards, because each removal moves the later rows up and a forward loop would skip some.
  for (int r = static_cast<int>(Curves.size()) - 1; r >= 0; --r) {
    const spectrum::CurveEntry& e = Curves[static_cast<size_t>(r)];
    if (e.window >= 0 || (withFullRange && e.fullRange >= 0)) RemoveCurveRow(r);
  }
  m_Data.VisitTimeSpectra([withFullRange](CTimeSpectrumData& tres) {
    // With the count at 0 the next UpdateGraph finds no windows to add back. The records are not
    // cleared, only no longer counted.
    tres.SpectrumCount = 0;
    if (withFullRange) tres.HasFullRange = 0;
  });
  UpdateButtons();
  Graph.Invalidate();
}

// Drops the rows but not the time-resolved data. Windows that are counted and not hidden can
// therefore come back, newly numbered in order, when UpdateGraph runs.
void CSpectMeasView::RemoveTimeWindowSpectra() {
  for (int r = static_cast<int>(Curves.size()) - 1; r >= 0; --r)
    if (Curves[static_cast<size_t>(r)].window >= 0) RemoveCurveRow(r);
  m_Data.Announce(CDataManager::RecordGroup::kSpectrum, CDataManager::kChangeData);
}

void CSpectMeasView::UpdateAllSeries() {
  if (!Curves.empty()) m_Data.Announce(CDataManager::RecordGroup::kSpectrum, CDataManager::kChangeData);
  Graph.Invalidate();
}

void CSpectMeasView::OnSmoothing() {
  if (Curves.empty()) return;
  CSpectProfData* first = RecordOf(Curves.front());
  if (first == nullptr) return;
  CSpectSmoothingDlg dlg(this);
  // The dialog starts from the first row's settings, and those chosen are handed on through the
  // data manager.
  dlg.m_Smoothing = first->SmoothOn;
  dlg.m_Points = first->SmoothPoints;
  // A supplied runDialog takes the place of the modal loop; its result is read the same way.
  const int result = m_Services.runDialog ? m_Services.runDialog(dlg) : dlg.DoModal();
  if (result != plat::IDOK) return;
  // The record may have gone while the dialog ran.
  first = Curves.empty() ? nullptr : RecordOf(Curves.front());
  if (first == nullptr) return;
  first->SmoothOn = dlg.m_Smoothing;
  first->SmoothPoints = dlg.m_Points;
  m_Data.MarkSpectSmoothing({first->SmoothOn, first->SmoothPoints});
  m_Data.AnnounceChanges();
}

void CSpectMeasView::OnGraphSetup() {
  CSpectGraphSetupDlg dlg(this);
  dlg.m_Scale = Scale();
  const int result = m_Services.runDialog ? m_Services.runDialog(dlg) : dlg.DoModal();
  if (result != plat::IDOK) return;
  *EditScale() = dlg.m_Scale;
  // The dialog worked on a copy of the whole scale, cursor positions included, so the view's
  // current ones are written over it.
  WriteCursorsToScale();
  // The graph draws the view's copies: the notice hands it the new display
  // series (log10 or linear, normalised or not) before the scale and the list.
  m_Data.Announce(CDataManager::RecordGroup::kSpectrum, CDataManager::kChangeScale);
  UpdateButtons();
}

void CSpectMeasView::OnSelectColumns() {
  const bool stage = m_Services.StageConnected();
  CSpectColSelectDlg dlg(0, stage, this);
  dlg.m_Data = m_Data.GetSpectColSelect();
  const int result = m_Services.runDialog ? m_Services.runDialog(dlg) : dlg.DoModal();
  if (result != plat::IDOK) return;
  *m_Data.EditSpectColSelect() = dlg.m_Data;
  // The chosen columns only take effect once the list is rebuilt from them; the rows and then the
  // column layout follow.
  m_Data.EditSpectColSelect()->BuildColumnList();
  FillList(Cursor1Wavelength, Cursor2Wavelength, 0);
  List.LayoutColumns();
}

void CSpectMeasView::OnCorrection() {
  CCorrectionDlg dlg(m_Data, this);
  dlg.m_Paths = m_Data.GetCorrection();
  dlg.m_View = GetSafeHwnd();
  if (m_Services.runDialog)
    m_Services.runDialog(dlg);
  else
    dlg.DoModal();
  // Kept whatever closed the dialog, so the settings remember them.
  *m_Data.EditCorrection() = dlg.m_Paths;
}

void CSpectMeasView::OnRenameFocused() {
  const int r = FocusedRow();
  if (r < 0 || r >= static_cast<int>(Curves.size()) || !m_Services.askName) return;
  const int p = Curves[static_cast<size_t>(r)].profile;
  if (views::RenameProfile(m_Data, CDataManager::NameList::kSpectrum, p, m_Services.askName))
    FillList(Cursor1Wavelength, Cursor2Wavelength, 0);
}

void CSpectMeasView::OnOptimize() {
  EditScale()->Optimize = OptimizeBox.isChecked() ? 1 : 0;
  UpdateScale(0);
}

void CSpectMeasView::OnCursorEdited(int which) {
  CNumericEdit& edit = which == 1 ? Cursor1Edit : Cursor2Edit;
  std::string& old = which == 1 ? Cursor1Text : Cursor2Text;
  const std::string text = edit.text().toStdString();
  // Qt raises editingFinished when the edit merely loses the focus too, so an unchanged text is
  // ignored.
  if (m_Data.GetSpectProfileCount() <= 0 || SupportMode() || text == old) return;
  // Text that is no number reads as 0 and, like any value outside the data, is brought to the
  // nearest end: with data from 400 to 700, "750" becomes "700.000".
  double x = std::strtod(text.c_str(), nullptr);
  const CGraph2D& G = Graph.m_Graph;
  if (views::RangeKnown(G.m_dDataXMin, G.m_dDataXMax)) x = std::clamp(x, G.m_dDataXMin, G.m_dDataXMax);
  old = Fixed3(x);
  edit.setText(QString::fromStdString(old));
  Graph.SetCursorValue(which - 1, x, 1);
  (which == 1 ? Cursor1Wavelength : Cursor2Wavelength) = x;
  FillList(Cursor1Wavelength, Cursor2Wavelength, 0);
}

std::string CSpectMeasView::CopyDataText() const {
  const bool stage = m_Services.StageConnected();
  const std::string header = res::LoadString(kCopyHeaderId);
  return m_Data.VisitAllSpectra([&](const auto& spectra, const CTimeSpectrumData& tres) {
    const int p = spectra.Count();
    const int w = m_Data.GetTimeSpectrumHidden() ? 0 : std::clamp(tres.SpectrumCount, 0, 10);
    const int f = tres.HasFullRange ? 1 : 0;
    // These pointers hold only during the visit, so the text is built before it ends.
    std::vector<const CSpectProfData*> curves;
    for (size_t i = 0; i < Curves.size() && static_cast<int>(i) < p + w + f; ++i)
      if (const CSpectProfData* r = RecordOf(Curves[i])) curves.push_back(r);
    return spectrum::BuildCopyText(curves, Cursor1Wavelength, Cursor2Wavelength, stage, header);
  });
}

void CSpectMeasView::OnCopyData() {
  const std::string text = CopyDataText();
  if (m_Services.copyText)
    m_Services.copyText(text);
  else
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void CSpectMeasView::OnCursorDragged(int, int n, double x) {
  if (n == 0 || n == 1) {
    (n == 0 ? Cursor1Wavelength : Cursor2Wavelength) = x;
    (n == 0 ? Cursor1Text : Cursor2Text) = Fixed3(x);
    // The order matters: the announcement lets a normalised display be recomputed from the new
    // cursor positions, and the list is filled afterwards from the result.
    WriteCursorsToScale();
    m_Data.Announce(CDataManager::RecordGroup::kSpectrum, CDataManager::kChangeScale);
    UpdateCursorDifference(0);
    FillList(Cursor1Wavelength, Cursor2Wavelength, 0);
  } else if ((n == 2 || n == 3) && SupportMode()) {
    // In the single mode the dragged position is the emission wavelength; in a range mode each
    // cursor moves its own end and both ends are sent.
    if (!EmissionRangeMode()) {
      EmissionWavelength = x;
      SendEmissionCursors(x, 0);
    } else {
      (n == 2 ? EmissionFrom : EmissionTo) = x;
      SendEmissionCursors(EmissionFrom, EmissionTo);
    }
    UpdateCursorDifference(0);
    FillList(Cursor1Wavelength, Cursor2Wavelength, 0);
  }
}

plat::LRESULT CSpectMeasView::OnGraphMouse(uint32_t msg) {
  // A release zooms only when a rectangle was being drawn; letting go of a dragged cursor does
  // not.
  if (msg == wm::LBUTTONUP && !Graph.m_bDragging && Graph.m_bSelecting) {
    ZoomToRectangle();
    return 0;
  }
  if (msg == wm::LBUTTONDBLCLK) {
    // A double click returns both axes to their automatic ranges.
    EditScale()->Flag1 = 1;
    EditScale()->Flag2 = 1;
    UpdateScale(0);
  }
  return 0;
}

void CSpectMeasView::ZoomToRectangle() {
  const auto z = Graph.BandZoom(Graph.m_ptSelStart, Graph.m_ptSelEnd, Scale().Linear != 0);
  // No usable rectangle leaves the scale as it was.
  if (!z) return;
  {
    auto s = EditScale();
    s->FixedXMin = z->xMin;
    s->FixedXMax = z->xMax;
    s->FixedYMin = z->yMin;
    s->FixedYMax = z->yMax;
    s->Flag1 = 0;
    s->Flag2 = 0;
    // Optimize takes precedence over the fixed limits in UpdateScale, so it has to go off for the
    // zoom to show.
    s->Optimize = 0;
  }
  UpdateScale(0);
  MoveCursorsToWavelengths();
  UpdateButtons();
  update();
}

plat::ui::DocTemplate::ViewFactory MakeSpectMeasViewFactory(CDataManager& data, SpectViewServices services) {
  // Each view gets its own copy of the services, but the data manager is held by reference and
  // must outlive the factory and its views.
  return [&data, services](plat::ui::Document&) -> plat::ui::View* { return new CSpectMeasView(data, services); };
}
