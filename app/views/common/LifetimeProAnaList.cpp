/*
 * Keeps the lifetime result table on screen and turns a decay's measurement condition into text.
 * InitColumns comes first: it stores the plain titles, nominal widths and visibility table that
 * FitColumnWidths and UpdateColumnUnits work from. Mouse, keyboard and SelectRowNotified changes
 * pass through Tracked, which compares row states before and after and calls the change handler,
 * whereas SelectRow does not call it. GetLifetimeConditionText stands apart from the widget and
 * fills string-table formats from the decay's record and the board descriptions.
 */
#include "app/views/common/LifetimeProAnaList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <algorithm>

#include "app/boardfacts/BoardDescription.h"
#include "app/boards/TDCCtrl.h"
#include "app/data/DataServices.h"
#include "app/data/ProfileData.h"
#include "app/data/Utility.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/views/common/LifetimePrintRules.h"
#include "platform/core/numconv.h"

CLifetimeProAnaList::CLifetimeProAnaList(QWidget* parent) : CListViewEx(parent) {}

// Removes the old columns first, so it can be called again with new titles. Returns 0 and leaves
// the list as it was when either vector has fewer than 28 entries. The visibility table is kept by
// pointer: it must outlive its use here, and a change in it shows after the next FitColumnWidths.
int CLifetimeProAnaList::InitColumns(const std::vector<int>& widths, const std::vector<std::string>& titles,
                                     const std::array<int32_t, lifetime::kColumnCount>* visible) {
  if (widths.size() < lifetime::kColumnCount || titles.size() < lifetime::kColumnCount) return 0;
  SetCheckBoxes(true);
  while (GetColumnCount() > 0) removeColumn(0);
  for (int i = 0; i < lifetime::kColumnCount; ++i) {
    std::string title = titles[i];
    if (!unitText.empty() && i >= 1 && i <= 3) title += "(" + unitText + ")";
    InsertColumn(i, title, LVCFMT_CENTER, widths[i]);
  }
  // Stored without the unit, so that UpdateColumnUnits can append a new unit without the old one
  // staying behind.
  columnTitles.assign(titles.begin(), titles.begin() + lifetime::kColumnCount);
  defaultWidths.assign(widths.begin(), widths.begin() + lifetime::kColumnCount);
  columnCount = lifetime::kColumnCount;
  m_CheckAll.Show();
  // FitColumnWidths needs this pointer; with null it returns at once and the columns keep the
  // widths they were inserted with.
  visibleColumns = visible;
  FitColumnWidths();
  return 1;
}

void CLifetimeProAnaList::FitColumnWidths() {
  if (columnCount == 0 || visibleColumns == nullptr) return;
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // A viewport that has no width yet gives 0 available pixels, for which FitWidths returns the
  // nominal widths.
  const int available = viewport()->width() > 0 ? width() - bar : 0;
  const std::vector<int> w = lifetime::FitWidths(defaultWidths, *visibleColumns, available, bar);
  for (int i = 0; i < columnCount && i < GetColumnCount(); ++i) {
    // Hiding a column keeps the indexes of the others, which removing it would shift.
    setColumnHidden(i, w[i] == 0);
    if (w[i] > 0) SetColumnWidth(i, static_cast<uint16_t>(w[i]));
  }
}

// To be called after unitText changes; an empty unit brings back the plain titles.
int CLifetimeProAnaList::UpdateColumnUnits() {
  for (int i = 0; i < static_cast<int>(columnTitles.size()) && i < GetColumnCount(); ++i) {
    std::string title = columnTitles[i];
    if (!unitText.empty() && i >= 1 && i <= 3) title += "(" + unitText + ")";
    if (QTableWidgetItem* h = horizontalHeaderItem(i)) h->setText(QString::fromStdString(title));
  }
  return 1;
}

int CLifetimeProAnaList::AddRow(const std::vector<std::string>& texts) {
  if (texts.empty()) return 0;
  AddRows({texts});
  return 1;
}

void CLifetimeProAnaList::AddRows(const std::vector<std::vector<std::string>>& rows) {
  AppendRows(rows, true);
  // New rows are black until the owner gives them their colour.
  m_ItemTextColors.resize(static_cast<std::size_t>(GetItemCount()), 0);
}

// Packs the check into a bit of its own beside the selection bits, so that one comparison in
// Tracked catches either kind of change.
uint32_t CLifetimeProAnaList::RowState(int row) const {
  uint32_t s = GetItemState(row, LVIS_SELECTED | LVIS_FOCUSED);
  if (GetCheck(row)) s |= kCheckedBit;
  return s;
}

void CLifetimeProAnaList::SelectRow(int row) {
  for (int r = 0; r < GetItemCount(); ++r)
    SetItemState(r, r == row ? (LVIS_SELECTED | LVIS_FOCUSED) : 0, LVIS_SELECTED | LVIS_FOCUSED);
}

// Records the state of each row, runs f and reports the rows that differ; f runs even without a
// handler. Rows are matched by index up to the smaller of the two row counts, so rows that f
// appends are not reported. The new states are read between the callbacks, so a change the handler
// makes to a later row is reported as well.
template <class F>
void CLifetimeProAnaList::Tracked(F&& f) {
  std::vector<uint32_t> before;
  for (int r = 0; r < GetItemCount(); ++r) before.push_back(RowState(r));
  f();
  if (!m_OnChange) return;
  for (int r = 0; r < GetItemCount() && r < static_cast<int>(before.size()); ++r) {
    const uint32_t after = RowState(r);
    if (after != before[r]) m_OnChange(r, before[r], after);
  }
}

void CLifetimeProAnaList::SelectRowNotified(int row) {
  Tracked([&] { SelectRow(row); });
}

// The button release goes to the check-all box and ends here; the base class sees only the other
// header messages.
plat::LRESULT CLifetimeProAnaList::OnHeaderMessage(uint32_t msg, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (msg != WM_HEADER_LBUTTONUP) return CListViewEx::OnHeaderMessage(msg, wParam, lParam);
  m_CheckAll.OnButtonUp(static_cast<int>(wParam));
  return 0;
}

// The base class call has to lie inside Tracked, or the selection and check changes it makes would
// not reach the handler.
void CLifetimeProAnaList::mousePressEvent(QMouseEvent* e) {
  Tracked([&] { CListViewEx::mousePressEvent(e); });
}

void CLifetimeProAnaList::keyPressEvent(QKeyEvent* e) {
  Tracked([&] { CListViewEx::keyPressEvent(e); });
}

namespace {

// Returns a reference into names or to a static string, so names must live as long as the result
// is used.
const std::string& NameOr(const std::vector<std::string>& names, int i) {
  static const std::string unknown = kUnknownName;
  return i >= 0 && static_cast<std::size_t>(i) < names.size() ? names[static_cast<std::size_t>(i)] : unknown;
}

std::string Text(uint32_t id) { return res::LoadString(id); }

}  // namespace

int GetLifetimeConditionText(const CLifetimeProfData& profile, std::string& text,
                             const std::vector<std::string>& ledNames, const ConditionTextContext& context) {
  const std::string crlf = "\r\n", sep = ", ";
  const CMeasCondition& c = profile.MeasCondition;
  if (c.Version == 0) {
    text = Text(3030);
  } else {
    const std::string date = c.MeasDate.empty() ? std::string(" ") : c.MeasDate;
    const std::string d = plat::Format(Text(3017).c_str(), date.c_str());
    // The stage position brings its own separator, so a record without a valid position leaves no
    // stray comma.
    const std::string s =
        c.StagePositionValid ? plat::Format(Text(3000).c_str(), c.StagePositionX, c.StagePositionY) + sep : "";
    // Mode 0 names the LED and any other mode prints the external wavelength; mode 2 also takes
    // the external frequency further down.
    const std::string x = c.ExcitationMode != 0
                              ? plat::Format(Text(3002).c_str(), c.ExternalExcitationWavelength)
                              : plat::Format(Text(3001).c_str(), NameOr(ledNames, c.LEDSelect).c_str());
    const std::string e = plat::Format(Text(3003).c_str(), c.EmissionWavelength);
    // A number no board has reads as the card's list; a module range out of
    // the table as single stop.
    const boards::BoardDescription& known = boards::DescriptionOf(c.BoardType);
    lifeprint::TimeRangeQuery q;
    q.boardKind = c.BoardType;
    q.timeRangeIndex = c.TimeRangeIndex;
    q.parvelChannelMode = c.ChannelMode;
    q.tdcName = c.TimeRangeName;
    if (known.hasMeasureModes && context.tdcBoard != nullptr) context.tdcBoard->GetTimeRangeList(q.currentBoardList);
    const std::string t = plat::Format(Text(3004).c_str(), lifeprint::TimeRangeName(q).c_str());
    int tdcMode = c.TDCMode;
    // Without a stored range name the mode comes from the board in use, looked up by range index,
    // and is invalid when no board is given. The mode decides the stop table, the trigger number
    // and the count figures below, so it must be settled before them.
    if (known.hasMeasureModes && c.TimeRangeName.empty())
      tdcMode = context.tdcBoard != nullptr ? context.tdcBoard->GetMeasureModeOf(c.TimeRangeIndex) : TDC_MODE_INVALID;
    const boards::BoardDescription& board = known.Known() ? known : boards::DescriptionOf(BOARD_KIND_TCC900);
    const boards::StopTable& table = *board.ListedStops(tdcMode);
    std::vector<std::string> stops;
    for (int i = 0; i < table.count; ++i) stops.emplace_back(table.rows[i].name);
    const int si = c.StopConditionIndex;
    // An entry with value flag 0 prints its name alone. An index below 0 or from handedOut on
    // takes the form with the value.
    const bool alone = si >= 0 && si < table.handedOut && table.rows[si].valueFlag == 0;
    const std::string stop =
        alone ? plat::Format(Text(3006).c_str(), NameOr(stops, si).c_str())
              : plat::Format(Text(3005).c_str(), NameOr(stops, si).c_str(), static_cast<double>(c.StopConditionValue));
    const char* rate = FrequencyName(c.FrequencySelect);
    const std::string f =
        plat::Format(Text(3007).c_str(), c.ExcitationMode == 2 ? FormatValueWithUnit(c.ExternalFrequency).c_str()
                                                               : (rate != nullptr ? rate : kUnknownName));
    const std::string iris = plat::Format(Text(3008).c_str(), c.IrisPosition);
    int trigger = c.TriggerNumber;
    // In a multi-stop mode the set-up's update count, if a set-up is given, replaces the recorded
    // trigger number.
    if (known.MultiStopIn(tdcMode) && context.tdcSetup != nullptr) trigger = context.tdcSetup->GetDataUpdateCount();
    const std::string g = plat::Format(Text(3009).c_str(), trigger);
    // The rates are printed times 100: a stored 0.05 shows as 5.
    const std::string r = plat::Format(Text(3010).c_str(), c.SignalRate1 * 100.0, c.SignalRate2 * 100.0);
    const std::string n = plat::Format(Text(3011).c_str(), c.CycleCount);
    const std::string m = plat::Format(Text(3012).c_str(), c.MeasTime / 1000.0);
    text = d + crlf + s + x + sep + e + crlf + t + sep + stop + sep + f + crlf + m + crlf + iris + sep;
    // A single sweep has no trigger count.
    if (known.counts == boards::CountFigures::kCycles)
      text += (si != known.singleShotStop ? g + sep : std::string()) + n + crlf;
    else if (known.counts == boards::CountFigures::kRatesOrCycles)
      text += tdcMode == TDC_MODE_I_MULTI ? g + sep + n + crlf : r + crlf;
    else
      text += r + crlf;
  }
  // Added last, so that it stands above the short text of a version 0 record too.
  if (context.countingRateOver) text = Text(3031) + crlf + text;
  return 1;
}
