/*
 * Shows measured lifetime decays on a form with a decay graph, a residual graph, a result list and
 * the fit controls, and runs the fits on them. The store owns the profiles; the view keeps three
 * parallel arrays (curves, series ids, colour numbers) whose index is also the profile index and
 * the list row. UpdateDecaySeries extends them, RebindAll renews them and the delete methods
 * shrink them. The graphs hold raw pointers into the curves, so a series must be updated or
 * removed when its arrays change. m_dCursor holds the four fit-range times in the display unit,
 * shared by graph cursors, edits and profiles.
 */
#include "app/views/lifetime/LifetimeMeasView.h"

#include <QCursor>
#include <QGroupBox>
#include <QMenu>
#include <QResizeEvent>
#include <QMdiSubWindow>
#include <QSignalBlocker>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <utility>

#include "app/boardfacts/BoardDescription.h"
#include "app/data/DataManager.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/views/lifetime/FitRanges.h"
#include "app/views/common/FitSetupDialogs.h"
#include "app/views/common/LifetimeColSelectDlg.h"
#include "app/views/common/MeasViewBase.h"
#include "app/views/lifetime/LifetimeGraphSetupDlg.h"
#include "app/views/lifetime/LifetimeClipboard.h"
#include "app/views/lifetime/LifetimeViewTools.h"
#include "app/views/common/GraphPane.h"
#include "app/views/common/ViewFit.h"
#include "platform/core/guard.h"
#include "platform/core/msgbox.h"
#include "platform/core/text.h"
#include "platform/ui/dialog_units.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Uses "%g", so six significant digits: 48.828125 becomes "48.8281" and 12345678 becomes
// "1.23457e+07". Such texts stay far below the 64 bytes of the buffer.
std::string G(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Used for the fit on the decay graph and for its residuals on the other graph, so the two read as
// a pair.
constexpr COLORREF kFitColor = RGB(255, 0, 0);
constexpr COLORREF kIrfColor = RGB(0, 0, 255);

// One cursor as InitGraphs hands it to AddGraphCursor.
struct CursorSpec {
  int direction;
  COLORREF colour;
  bool shown;
};
// The order matters because the view addresses cursors by position. Entries 0 and 1 bound the
// emission range, 2 and 3 the excitation range, and these four are the ones shown from the start.
constexpr CursorSpec kCursors[] = {
    {0, RGB(128, 0, 0), true},    {0, RGB(108, 0, 0), true},    {0, RGB(0, 0, 128), true},
    {0, RGB(0, 0, 118), true},    {0, RGB(1, 0, 125), false},   {0, RGB(0, 0, 130), false},
    {1, RGB(0, 0, 128), false},   {1, RGB(128, 0, 0), false},   {0, RGB(0, 0, 255), false},
    {0, RGB(0, 0, 0), false},     {0, RGB(128, 128, 0), false}, {0, RGB(255, 0, 255), false},
    {0, RGB(255, 0, 0), false},   {0, RGB(0, 0, 128), false},   {0, RGB(0, 128, 0), false},
    {0, RGB(0, 128, 128), false}, {0, RGB(128, 0, 128), false}, {0, RGB(128, 0, 0), false},
    {0, RGB(0, 255, 0), false},
};

// The form's rows of controls side by side, left to right.
const std::vector<std::vector<int>>& FormRows() {
  // Positions in these lists carry meaning: the split of a row and the break table in Layout count
  // controls from the left. An id added here needs a control made by the constructor, since
  // FitCaptions uses the widget without a null check, and inserting one shifts the break positions
  // behind it.
  static const std::vector<std::vector<int>> rows = {
      {1079, 1108, 1125, 1102, 1085, 1089, 1103, 1086, 1090, 1118},
      {1080, 1110, 1126, 1104, 1087, 1091, 1106, 1088, 1092, 1114, 1113},
      {1081, 1101, 1083, 1115, 1117, 1116, 1084, 1006, 1009},
      {1368, 1252},
      {1123, 1124, 1027, 1100, 1112, 1357},
  };
  return rows;
}

}  // namespace

namespace lifetime {

// Form 131 in dialog units (409 x 305): the place of every control before
// the first layout. Rows are kept inside the width that the main frame's
// tiling gives the window, so no caption is cut there.
const std::vector<FormControl>& FormTemplate() {
  static const std::vector<FormControl> t = {
      {1078, 3, 4, 403, 170},
      {1012, 7, 14, 395, 110},
      {1014, 7, 126, 395, 44},
      // Emission range row.
      {1079, 3, 180, 47, 12},
      {1108, 51, 180, 32, 12},
      {1125, 84, 180, 28, 12},
      {1102, 113, 180, 26, 12},
      {1085, 140, 180, 32, 12},
      {1089, 173, 180, 9, 12},
      {1103, 184, 180, 26, 12},
      {1086, 211, 180, 32, 12},
      {1090, 244, 180, 9, 12},
      {1118, 255, 180, 60, 12},
      // Excitation range row.
      {1080, 3, 196, 47, 12},
      {1110, 51, 196, 32, 12},
      {1126, 84, 196, 28, 12},
      {1104, 113, 196, 26, 12},
      {1087, 140, 196, 32, 12},
      {1091, 173, 196, 9, 12},
      {1106, 184, 196, 26, 12},
      {1088, 211, 196, 32, 12},
      {1092, 244, 196, 9, 12},
      {1114, 255, 195, 36, 14},
      {1113, 292, 195, 24, 14},
      // Excitation row.
      {1081, 3, 213, 32, 12},
      {1101, 36, 213, 50, 12},
      {1083, 87, 213, 49, 12},
      {1115, 137, 213, 30, 12},
      {1117, 167, 213, 9, 12},
      {1116, 177, 213, 9, 12},
      {1084, 188, 213, 19, 12},
      {1006, 207, 213, 50, 12},
      {1009, 258, 212, 34, 14},
      // Data information, result group and list, bottom row.
      {1368, 3, 230, 33, 12},
      {1252, 38, 230, 278, 30},
      {1082, 3, 262, 403, 20},
      {1001, 7, 270, 392, 10},
      {1123, 3, 286, 92, 12},
      {1124, 96, 285, 46, 14},
      {1027, 143, 285, 46, 14},
      {1100, 192, 285, 28, 14},
      {1112, 221, 285, 37, 14},
      {1357, 259, 285, 35, 14},
  };
  return t;
}

// Works on rectangles alone and moves no widget. It goes from the bottom edge upwards: button row,
// result group, data information, the three rows of controls, and last the profile group, which
// takes the height that remains. For the rows only the tops are set here; Layout adds their left
// edges and widths.
FormRects LayoutForm(const FormRects& current, int cx, int cy, const RowLines& wrapped) {
  FormRects r = current;
  // A row on two lines keeps its first part where the row would be, lifted by
  // the second line, which sits below it; what is above moves up as much.
  const auto& rows = FormRows();
  std::set<int> tail;  // the controls on second lines
  // Yields 0 for a row on one line or beyond the given array, so the sums below need no special
  // case.
  auto lift = [&](std::size_t row) { return row < wrapped.size() && wrapped[row].split > 0 ? wrapped[row].lift : 0; };
  for (std::size_t k = 0; k < rows.size() && k < wrapped.size(); ++k)
    if (wrapped[k].split > 0)
      for (std::size_t i = static_cast<std::size_t>(wrapped[k].split); i < rows[k].size(); ++i) tail.insert(rows[k][i]);
  // A missing control counts as height 0, and the two helpers after this one skip it.
  auto h = [&](int id) { return r.count(id) ? r.at(id).height() : 0; };
  auto top = [&](int id, int y) {
    if (r.count(id)) r[id].moveTop(y);
  };
  // Qt refuses negative sizes; a window smaller than the form only overlaps.
  auto size = [&](int id, int w, int hh) {
    if (r.count(id)) r[id].setSize(QSize(std::max(w, 0), std::max(hh, 0)));
  };
  // The second line takes the row's place; the first part goes up by the lift.
  auto rowTop = [&](int id, int y, std::size_t k) { top(id, tail.count(id) != 0 ? y : y - lift(k)); };
  // The 4 is the row's position in FormRows; the calls further down pass 2, 1 and 0 the same way.
  // The ids must match that row, or its second line gets the wrong lift.
  for (int id : {1123, 1124, 1027, 1100, 1112, 1357}) rowTop(id, cy - h(id) - 10, 4);
  // From here y is the top of the first line of the button row, measured by its tallest kind of
  // control, the buttons.
  int y = cy - h(1100) - 10 - lift(4);
  // The result group gets 40 % of what is left after the fixed heights and 80 pixels of gaps. With
  // y = 600 and heights 50, 24, 24 and 20 that is 0.4 * (600 - 118 - 80) = 160.8, cut to 160. In a
  // very low window the value turns negative and the size helper makes it 0.
  const int u = static_cast<int>(0.4 * (y - h(1252) - h(1009) - h(1113) - h(1118) - 80));
  y -= u;
  // The group's bottom edge ends at y - 10 + u, which is 10 pixels above the button row.
  top(1082, y - 10);
  size(1082, cx - r[1082].left() - 20, u);
  top(1001, y + 5);
  // The list starts 15 pixels below the group's top, clear of the caption, and the 22.5 leaves
  // about 7 pixels under it. For u = 160 the list is 137 high.
  size(1001, cx - r[1001].left() - 23, static_cast<int>(u - 22.5));
  for (int id : {1368, 1252}) top(id, y - h(id) - 20);
  int row = y - h(1252) - 20;
  // Subtracting the control's own height from a common line aligns the bottoms, so labels and the
  // slightly taller buttons of a row share one lower edge.
  for (int id : {1081, 1101, 1083, 1115, 1116, 1084, 1006, 1009, 1117}) rowTop(id, row - h(id) - 10, 2);
  // The next row starts above this row's button, its gap and, if the row is broken, its second
  // line.
  row -= h(1009) + 10 + lift(2);
  for (int id : {1080, 1110, 1126, 1104, 1087, 1091, 1106, 1088, 1092, 1114, 1113}) rowTop(id, row - h(id) - 10, 1);
  row -= h(1113) + 10 + lift(1);
  for (int id : {1079, 1108, 1125, 1102, 1085, 1089, 1103, 1086, 1090, 1118}) rowTop(id, row - h(id) - 10, 0);
  row -= lift(0);
  // The inset of the decay graph in its group is read before either is moved. Both are placed
  // again with the same distance, so repeated layouts do not let it drift.
  const int m = r[1012].top() - r[1078].top();
  top(1078, 10);
  // The group starts at 10 and ends at row - h - 20, which leaves 10 pixels to the first row of
  // controls.
  size(1078, cx - r[1078].left() - 20, row - h(1118) - 30);
  const int group = r[1078].height();
  // What the two graphs share: 70 % for the decay and 30 % for the residuals. With a group height
  // of 400 and m = 20 they get 252 and 108.
  const int hh = group - 2 * m;
  const int left = r[1078].left(), decayLeft = r[1012].left();
  top(1012, m + 10);
  // The group ends at cx - 20; this width makes the graph's right margin equal to its left inset,
  // decayLeft - left.
  size(1012, cx + left - 2 * decayLeft - 20, static_cast<int>(0.7 * hh));
  // Both heights and 2 * m add up to the group height, and the group itself starts at 10, so the
  // residual graph ends about 10 pixels above the group's lower edge.
  top(1014, 2 * m + r[1012].height());
  size(1014, cx + left - r[1014].left() - decayLeft - 20, static_cast<int>(0.3 * hh));
  return r;
}

}  // namespace lifetime

// Builds the controls, places them from the template, then creates the tools and connects the
// handlers. The font comes first because both the dialog units and the caption widths are measured
// with it. Graph scales, list columns and cursors follow later in InitGraphs.
CLifetimeMeasView::CLifetimeMeasView(LifetimeViewContext context, QWidget* parent)
    : CMeasViewBase(parent), m_Context(std::move(context)) {
  // The form's font: 8 points, as the template is measured in.
  QFont f = font();
  f.setPointSize(8);
  setFont(f);
  // Enters a control under its resource id. GetDlgItem, and through it template placement and
  // layout, find a control only if it went through here.
  auto keep = [this](auto* w, int id) {
    m_Controls[id] = w;
    w->setObjectName(QString::number(id));
    return w;
  };
  auto label = [&](int id, const char* en, const char* ja) {
    auto* l = keep(new QLabel(Q(res::Localized(en, ja)), this), id);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
  };
  // Group boxes first, so that what lies on them stays in front.
  keep(new QGroupBox(Q(res::Localized("Profile", "プロファイル")), this), 1078);
  keep(new QGroupBox(Q(res::Localized("Fitting Result", "フィット結果")), this), 1082);
  m_pDecayGraph = keep(new views::GraphPane(this, GetSafeHwnd(), views::GraphPane::Menu::Copy), IDC_DECAY_GRAPH);
  // The view answers no mouse message of the residuals.
  m_pResidualGraph = keep(new views::GraphPane(this, nullptr, views::GraphPane::Menu::None), IDC_RESIDUAL_GRAPH);

  const char* cursorNames[] = {"Cursor1", "Cursor2", "Cursor3", "Cursor4"};
  const int cursorLabels[] = {1102, 1103, 1104, 1106};
  // The first four units stand beside the cursor edits, the fifth beside the excitation shift.
  const int unitIds[] = {1089, 1090, 1091, 1092, 1116};
  for (int row = 0; row < 2; ++row) {
    label(row == 0 ? 1079 : 1080, "Fitting Range :", "フィット範囲 :");
    label(row == 0 ? 1108 : 1110, row == 0 ? "Emission" : "Excitation", row == 0 ? "蛍光" : "励起");
    for (int k = 0; k < 2; ++k) {
      // Maps row and place to the cursor number: emission gives 0 and 1, excitation 2 and 3. The
      // same number selects label, edit, unit and graph cursor.
      const int n = row * 2 + k;
      label(cursorLabels[n], cursorNames[n], cursorNames[n]);
      m_pCursorEdit[n] = keep(new CNumericEdit(this), IDC_CURSOR1 + n);
      // Times before the time origin and below one unit are typed too: a
      // sign, a point and a leading zero, but no plus sign.
      m_pCursorEdit[n]->m_bAllowMinus = 1;
      m_pCursorEdit[n]->m_bAllowPoint = 1;
      m_pCursorEdit[n]->m_bAcceptZero = 1;
      m_pUnit[n] = keep(new QLabel("ns", this), unitIds[n]);
    }
  }
  m_pFixEmission = keep(new QCheckBox(Q(res::Localized("Fix", "固定")), this), IDC_FIX_EMISSION);
  m_pFixExcitation = keep(new QCheckBox(Q(res::Localized("Fix", "固定")), this), IDC_FIX_EXCITATION);
  m_pTailFit = keep(new QCheckBox(Q(res::Localized("Tail Fit", "テールフィット")), this), IDC_TAIL_FIT);
  m_pTauSetup = keep(new QPushButton(Q(res::Localized("Tau Setup", "τ 設定")), this), IDC_TAU_SETUP);
  m_pFitSetup = keep(new QPushButton(Q(res::Localized("Setup", "設定")), this), IDC_FIT_SETUP);

  label(1081, "Excitation", "励起");
  m_pExcitationName = keep(new QLabel(this), IDC_EXCITATION_NAME);
  label(1083, "Excitation Shift", "励起シフト");
  m_pShift = keep(new QLineEdit(this), IDC_SHIFT);
  // The shift is changed by the arrows alone, through StepExcitationShift; this field only
  // displays the result of ShiftText.
  m_pShift->setReadOnly(true);
  // Only the arrows count: the spin's own value is put back to 0 after each step.
  m_pShiftSpin = keep(new QSpinBox(this), IDC_SHIFT_SPIN);
  // One press from 0 gives 1 or -1, which is the direction handed to StepExcitationShift.
  m_pShiftSpin->setRange(-1, 1);
  m_pShiftSpin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  m_pUnit[4] = keep(new QLabel("ns", this), unitIds[4]);
  label(1084, "Order", "次数");
  m_pOrder = keep(new QComboBox(this), IDC_ORDER);
  // The list position is what Fit takes as the order, so the first entry stands for 0; the items
  // must stay in this sequence.
  m_pOrder->addItems({"1st Order", "2nd Order", "3rd Order", "4th Order", "5th Order"});
  m_pFitting = keep(new QPushButton(Q(res::Localized("Fitting", "フィット")), this), IDC_FITTING);

  label(1368, "Data Info", "データ情報");
  m_pDataInfo = keep(new QPlainTextEdit(this), IDC_DATA_INFO);
  m_pDataInfo->setReadOnly(true);
  m_pDataInfo->setLineWrapMode(QPlainTextEdit::NoWrap);

  m_pList = keep(new CLifetimeProAnaList(this), IDC_LIST);
  m_pBGSub = keep(new QCheckBox(Q(res::Localized("Background Subtraction", "バックグラウンド除去")), this), IDC_BGSUB);
  m_pBGSubSetup = keep(new QPushButton(Q(res::Localized("BGsub Setup", "BG 除去設定")), this), IDC_BGSUB_SETUP);
  m_pGraphSetup = keep(new QPushButton(Q(res::Localized("Graph Setup", "グラフ設定")), this), IDC_GRAPH_SETUP);
  m_pDelete = keep(new QPushButton(Q(res::Localized("Delete", "削除")), this), IDC_DELETE);
  m_pDeleteAll = keep(new QPushButton(Q(res::Localized("Delete All", "すべて削除")), this), IDC_DELETE_ALL);
  m_pOptimize = keep(new QPushButton(Q(res::Localized("Optimize", "最適化")), this), IDC_OPTIMIZE);
  // The pressed state mirrors the Optimize setting in the store; UpdateControlStates sets it again
  // after changes from elsewhere.
  m_pOptimize->setCheckable(true);

  const plat::ui::DialogUnits du(font());
  for (const lifetime::FormControl& c : lifetime::FormTemplate())
    if (QWidget* w = GetDlgItem(c.id)) w->setGeometry(du.Rect(c.x, c.y, c.cx, c.cy));
  // Must follow the placement, whose rectangles it reads, and precede any resize event: Layout
  // fetches the spans it stores with at(), which throws for a missing id.
  FitCaptions();
  // The template's full size in pixels for this font. OnInitialUpdate uses it as the upper limit
  // for the frame.
  m_FormSize = du.Size(409, 305);
  resize(m_FormSize);
  LifetimeToolsHooks tools;
  tools.data = m_Context.data;
  tools.decayGraph = m_pDecayGraph;
  tools.residualGraph = m_pResidualGraph;
  tools.map = &Map();
  tools.owner = GetSafeHwnd();
  tools.widget = this;
  // The frame, the selection and the print source go in as functions, since their answers change
  // while the view lives.
  tools.frame = [this] { return GetParentFrame(); };
  tools.selected = [this] { return SelectedIndex(); };
  tools.redraw = [this] { RedrawAll(); };
  tools.updateControls = [this] { UpdateControlStates(false); };
  tools.printSource = [this] { return PrintSource(); };
  tools.services = m_Context;
  // The handlers connected next reach through m_pTools, so the tools must exist before them.
  m_pTools = std::make_unique<LifetimeViewTools>(std::move(tools));
  Wire();
  QObject::connect(m_pBGSubSetup, &QPushButton::clicked, this, [this] { plat::Guarded([&] { OnBGSubSetup(); }); });
  // Qt raises clicked for the user's action but not for setChecked. UpdateControlStates can
  // therefore set this box from the profile without starting a background subtraction.
  QObject::connect(m_pBGSub, &QCheckBox::clicked, this,
                   [this](bool on) { plat::Guarded([&] { Tools().Background().OnCheck(on); }); });
  m_pTools->MapMessages();
}

// The width a control needs for its text, with small allowances for labels and push buttons. It
// gives 0 for an unknown id and for kinds that have no caption, such as edits; callers read 0 as
// no demand.
int CLifetimeMeasView::CaptionWidth(int id) const {
  QWidget* w = GetDlgItem(id);
  if (auto* l = qobject_cast<QLabel*>(w)) return l->fontMetrics().horizontalAdvance(l->text()) + 2;
  if (auto* b = qobject_cast<QCheckBox*>(w)) return b->sizeHint().width();
  if (auto* p = qobject_cast<QPushButton*>(w)) return p->fontMetrics().horizontalAdvance(p->text()) + 10;
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->sizeHint().width();
  return 0;
}

// The least width a control may be squeezed to when its row is too long. The result does not
// exceed the present width, so a control that is already narrower than its text is not asked to
// grow.
int CLifetimeMeasView::MinimumWidth(int id) const {
  QWidget* w = GetDlgItem(id);
  // Edits keep room for a value such as "-4.88281"; the data information a few words.
  if (id == IDC_DATA_INFO) return std::min(w->width(), w->fontMetrics().horizontalAdvance(QString(12, '0')));
  if (qobject_cast<QLineEdit*>(w) != nullptr)
    return std::min(w->width(), w->fontMetrics().horizontalAdvance(QStringLiteral("-0.00000")) + 6);
  const int caption = CaptionWidth(id);
  // Controls without a measured caption, such as the spin box, keep their full width as the
  // minimum.
  return caption > 0 ? std::min(w->width(), caption) : w->width();
}

void CLifetimeMeasView::FitCaptions() {
  // A font whose letters are wider than the template's measure would cut a
  // caption: such a control grows, and what follows it in its row moves
  // right by as much, no further.
  for (const auto& row : FormRows()) {
    // The left limit for the next control. It starts at 0, so the first control of a row stays
    // where the template put it.
    int right = 0;
    for (int id : row) {
      QWidget* w = GetDlgItem(id);
      QRect g = w->geometry();
      g.moveLeft(std::max(g.left(), right));
      // CaptionWidth gives 0 for edits, and the maximum then leaves their width alone.
      g.setWidth(std::max(g.width(), CaptionWidth(id)));
      w->setGeometry(g);
      // QRect::right() is the last pixel inside, left + width - 1. A control at 10 with width 50
      // ends at 59, so the next one may start at 62, leaving two free pixels.
      right = g.right() + 3;
    }
  }
  // The rows as wide as they would be; a narrower window squeezes them from these.
  for (const auto& row : FormRows()) {
    for (int id : row) {
      const QWidget* w = GetDlgItem(id);
      // Position and width as they are now; the minimum is filled in by the second pass over the
      // row.
      m_RowSpans[id] = {w->x(), w->width(), 0};
    }
    for (int id : row) m_RowSpans[id].minWidth = MinimumWidth(id);
  }
}

CLifetimeMeasView::~CLifetimeMeasView() {
  // The children outlive the members: no edit that loses the focus while
  // the window goes may reach a handler, and no series keeps a pointer
  // into the curves.
  for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
  // An empty handler, so that changes in the list during its own destruction no longer call
  // OnRowChanged on a view that is half gone.
  m_pList->SetChangeHandler({});
  m_pDecayGraph->m_Graph.ClearData(1);
  m_pResidualGraph->m_Graph.ClearData(1);
}

QWidget* CLifetimeMeasView::GetDlgItem(int id) const {
  // Null for an id that was not registered. The loops over the template test for it and skip such
  // an entry.
  auto it = m_Controls.find(id);
  return it == m_Controls.end() ? nullptr : it->second;
}

// Connects controls, list and window messages to their methods. It is called once from the
// constructor, when the controls and the tools exist.
void CLifetimeMeasView::Wire() {
  // Every handler runs behind the guard: no exception leaves an event.
  auto guarded = [](auto f) { return [f] { plat::Guarded([&] { f(); }); }; };
  QObject::connect(m_pFitting, &QPushButton::clicked, this, guarded([this] { OnFitting(); }));
  QObject::connect(m_pDelete, &QPushButton::clicked, this, guarded([this] { DeleteSelectedProfile(); }));
  QObject::connect(m_pDeleteAll, &QPushButton::clicked, this, guarded([this] { OnDeleteAll(); }));
  // The step handler sees 1 or -1, then the spin is returned to 0. Without that a second press in
  // the same direction would find the spin at its limit and raise no signal.
  QObject::connect(m_pShiftSpin, &QSpinBox::valueChanged, this, [this](int v) {
    if (v == 0) return;
    plat::Guarded([&] { StepExcitationShift(v); });
    // Keeps the reset from raising valueChanged again while this handler is still running.
    const QSignalBlocker block(m_pShiftSpin);
    m_pShiftSpin->setValue(0);
  });
  QObject::connect(m_pTailFit, &QCheckBox::clicked, this, guarded([this] { OnTailFit(); }));
  QObject::connect(m_pTauSetup, &QPushButton::clicked, this, guarded([this] { OnTauSetup(); }));
  QObject::connect(m_pFitSetup, &QPushButton::clicked, this, guarded([this] { OnFittingSetup(); }));
  QObject::connect(m_pGraphSetup, &QPushButton::clicked, this, guarded([this] { OnGraphSetup(); }));
  QObject::connect(m_pOptimize, &QPushButton::clicked, this,
                   guarded([this] { SetOptimize(m_pOptimize->isChecked()); }));
  // editingFinished comes on Enter and on loss of focus, so a typed time counts once it is
  // complete and not at every key.
  for (int n = 0; n < 4; ++n)
    QObject::connect(m_pCursorEdit[n], &QLineEdit::editingFinished, this, guarded([this, n] { CursorTyped(n); }));
  m_pList->SetChangeHandler(
      [this](int row, uint32_t before, uint32_t after) { plat::Guarded([&] { OnRowChanged(row, before, after); }); });
  MapMessageTable<CLifetimeMeasView>(this, {{WM_FIT_AFTER_MEAS, &CLifetimeMeasView::OnFitAfterMeas}});
  MapListRightClick(
      m_pList, [this] { OnRename(); }, [this] { OnColumnSelect(); });
  Map()
      .On(WM_SELECT_LIST_ITEM,
          [this](plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
            // An index outside the list is ignored, so a sender may be behind the list without
            // harm.
            if (l >= 0 && l < m_pList->GetItemCount()) m_pList->SelectRowNotified(static_cast<int>(l));
            return 0;
          })
      .On(WM_NEAREST_INDEX_QUERY,
          [this](plat::WPARAM w, plat::LPARAM) -> plat::LRESULT {
            // The sender's array travels as a std::vector so that its length comes with it.
            const auto* axis = reinterpret_cast<const std::vector<double>*>(w);
            // The address is only read during this call, and the sender must keep the vector alive
            // until the message returns. A null address gets the "none" answer.
            return axis == nullptr ? NEAREST_INDEX_NONE : NearestToCursor1(*axis);
          })
      .On(WM_IRF_CHANGED,
          [this](plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
            // The excitation of the selected decay may differ now, so its curve is taken again
            // before the ranges are calculated.
            const int sel = SelectedIndex();
            if (sel >= 0) ShowFitCurves(sel);
            RefreshGraphs(-1);
            return 0;
          })
      .On(wm::LIST_LCLICK,
          [this](plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
            UpdateControlStates(false);
            return 0;
          })
      .On(wm::LBUTTONUP,
          [this](plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
            // The graph still holds the band and the drag state while it tells us.
            if (!m_pDecayGraph->m_bDragging && m_pDecayGraph->m_bSelecting) plat::Guarded([&] { ZoomToSelection(); });
            // Runs behind a guard of its own, so the tools learn of the released button even when
            // the zoom failed.
            plat::Guarded([&] { m_pTools->OnLButtonUp(); });
            return 0;
          })
      .On(wm::LBUTTONDBLCLK,
          [this](plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
            // The position in the message is compared in screen coordinates, so a double click
            // elsewhere on the form does not undo the zoom.
            const QRect graph(m_pDecayGraph->mapToGlobal(QPoint(0, 0)), m_pDecayGraph->size());
            if (m_pDecayGraph->m_bSelectEnable && graph.contains(QPoint(GetXLParam(l), GetYLParam(l))))
              plat::Guarded([&] { Unzoom(); });
            return 0;
          })
      .OnCommand(ID_COPY_DATA, [this] { plat::Guarded([&] { CopyData(m_Context.StageConnected()); }); })
      .OnCommand(ID_COPY_IMAGE, [this] { plat::Guarded([&] { CopyImage(); }); })
      .OnCommand(ID_FILE_SAVE, [this] { plat::Guarded([&] { OnSave(true); }); })
      .OnCommand(ID_FILE_SAVE_AS, [this] { plat::Guarded([&] { OnSave(false); }); });
}

// Runs once the view sits in its frame: it limits the frame's size, then sets up graphs and list.
void CLifetimeMeasView::OnInitialUpdate() {
  if (QMdiSubWindow* frame = GetParentFrame()) {
    // The frame shrinks to the form, never grows.
    const QSize decoration = frame->size() - size();
    frame->resize(frame->size().boundedTo(m_FormSize + decoration.expandedTo(QSize(0, 0))));
    frame->setWindowTitle(Q(res::LoadString(1001)));
  }
  InitGraphs();
  TakeTimeUnit();
}

void CLifetimeMeasView::OnUpdate(plat::ui::View*, plat::LPARAM) { UpdateDecaySeries(); }

// Gives list and graphs their settings from the store and creates the cursors. m_bInitialized is
// set at the very end, because Layout leaves cursors and markers alone until then.
void CLifetimeMeasView::InitGraphs() {
  CDataManager& dm = *m_Context.data;
  CGraphScaleData a, r;
  dm.GetLifetimeGraphScales(a, r);
  // The list receives the address of the column table and not a copy, so the selection in the
  // store has to outlive the list's use of it.
  m_pList->InitColumns(lifetime::DefaultColumnWidths(), lifetime::ColumnTitles(dm.GetLanguage() == "JP"),
                       &dm.GetLifetimeColSelect().ColumnTable);
  m_pList->unitText.clear();
  m_pList->UpdateColumnUnits();
  m_pList->SetOwner(GetSafeHwnd());
  m_pList->m_nLClickMsg = static_cast<int>(wm::LIST_LCLICK);
  m_pList->m_nRClickMsg = static_cast<int>(WM_LIST_RCLICK);
  m_pDecayGraph->TakeScale(a);
  m_pDecayGraph->m_bSelectEnable = 1;
  m_pResidualGraph->m_Graph.m_nTickCount = 3;
  m_pResidualGraph->m_Graph.SetBackColor(CGraphScaleData::kDefaultColor);
  // Added in table order, which gives the cursors the positions that SetCursor and
  // ReadCursorValues rely on.
  for (const CursorSpec& c : kCursors) views::AddGraphCursor(*m_pDecayGraph, c.direction, c.colour, c.shown);
  m_pDecayGraph->m_Graph.m_Title[2] = "ScaleType:Log10";
  m_pDecayGraph->m_Graph.m_TitleShown[2] = 1;
  // Every series of the decay graph changes through AddData or UpdateData.
  m_pDecayGraph->m_Graph.m_bKeepLayers = 1;
  ShowUnit();
  RefreshGraphs(-1);
  UpdateControlStates(false);
  m_bInitialized = 1;
}

// Title slot 3 of both graphs and the labels beside the edits show the same unit name, so a change
// of unit must come through here as a whole.
void CLifetimeMeasView::ShowUnit() {
  const std::string unit = m_Context.data->GetTimeUnitName();
  for (CStcGraph* g : {m_pDecayGraph, m_pResidualGraph}) {
    g->m_Graph.m_Title[3] = unit;
    g->m_Graph.m_TitleShown[3] = 1;
  }
  for (QLabel* l : m_pUnit) l->setText(Q(unit));
}

// Takes time axis and logarithmic counts of profile i into curve, cut to the shorter of the two.
// False means fewer than two points; the curve is replaced in that case too, so the caller must
// still hand the new arrays to an existing series.
bool CLifetimeMeasView::CopyDecay(int i, DecayCurve& curve) {
  std::size_t n = 0;
  m_Context.data->VisitLifetimeProfile(i, [&](CLifetimeProfData& p) {
    // Read-only access: the decay's series may be shared with others.
    const Series& time = std::as_const(p.TimeDisplay).Values();
    const Series& log = std::as_const(p.CountsLog).Values();
    // While a measurement adds data the two lengths can differ; the common part is a valid curve.
    n = std::min(time.size(), log.size());
    // Compares the bytes, so only an identical axis is reused. Keeping the old array for an
    // unchanged axis also avoids copying it at each refresh.
    const auto sameAxis = [&](const std::shared_ptr<const CDoubleArray>& x) {
      return x && x->size() == n && (n == 0 || std::memcmp(x->data(), time.data(), n * sizeof(double)) == 0);
    };
    // Decays of one set mostly share their time axis: one array serves them all.
    if (!sameAxis(curve.x)) {
      // A new decay has i equal to m_Decays.size(), since it is appended after this call; its
      // neighbour i - 1 is then the last stored one. For i = 0 there is no neighbour.
      if (i > 0 && static_cast<std::size_t>(i) <= m_Decays.size() && sameAxis(m_Decays[i - 1].x))
        curve.x = m_Decays[i - 1].x;
      else
        curve.x = std::make_shared<const CDoubleArray>(time.begin(), time.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // With equal lengths the store's array is shared without copying, and the shared pointer keeps
    // it alive for as long as the graph points into it.
    if (log.size() == n)
      curve.y = p.CountsLog.Share();
    else
      curve.y = std::make_shared<const CDoubleArray>(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(n));
  });
  // The graph needs two points for a line.
  return n >= 2;
}

// Brings series, colours and rows in line with the profiles in the store. New profiles get a
// series in any state. A known one is refreshed here only while measuring and only if it is the
// last; when idle, known ones are left to RebindAll.
void CLifetimeMeasView::UpdateDecaySeries() {
  CDataManager& dm = *m_Context.data;
  ShowUnit();
  const bool running = Measuring();
  const int count = dm.GetLifetimeProfileCount();
  // Profiles from the first one without a series onward get their display data set up before they
  // are copied below.
  if (!running) dm.ResolveLifetimeDisplays(static_cast<int>(m_arDecaySeriesId.size()));
  for (int i = 0; i < count; ++i) {
    // With 3 series known and 5 profiles while measuring, 0 to 2 are skipped and 3 and 4 are
    // appended. With 3 profiles only number 2, the one being filled, is refreshed.
    const bool known = i < static_cast<int>(m_arDecaySeriesId.size());
    // Profiles the worker added since the last message get their series even
    // while it runs, so series, rows and profiles keep the same index.
    if (running && known && i != count - 1) continue;
    if (known) {
      if (!running) continue;
      DecayCurve& c = m_Decays[i];
      const bool ok = CopyDecay(i, c);
      // A reference, so that the id given by AddData below lands in the array.
      int& id = m_arDecaySeriesId[i];
      if (id >= 0) {
        // Also when the copy came short: the series then shows nothing.
        m_pDecayGraph->m_Graph.UpdateData(id, c.x.get(), c.y.get(), 0, static_cast<int>(c.y->size()) - 1);
      } else if (ok) {
        // This decay had too few points when it was first seen. It gets its series now, in the
        // colour that was set aside for it then.
        id = m_pDecayGraph->AddData(c.x.get(), c.y.get(), 0, static_cast<int>(c.y->size()) - 1, 0);
        if (id >= 0) {
          m_pDecayGraph->ClearDataMark(id);
          m_pDecayGraph->m_Graph.SetDataColor(id, kSeriesColors[m_arSeriesColor[i]]);
        }
      }
      RefreshGraphs(id);
      continue;
    }
    DecayCurve c;
    const bool ok = CopyDecay(i, c);
    // A decay too short to draw is entered with the id -1, which keeps the arrays, the rows and
    // the profiles on the same index.
    const int id = ok ? m_pDecayGraph->AddData(c.x.get(), c.y.get(), 0, static_cast<int>(c.y->size()) - 1, 0) : -1;
    // The series already points to these arrays. Moving the curve moves only the shared pointers,
    // so the addresses held by the graph stay valid.
    m_Decays.push_back(std::move(c));
    m_arDecaySeriesId.push_back(id);
    m_arSeriesColor.push_back(m_nNextSeriesColor);
    if (id >= 0) {
      m_pDecayGraph->ClearDataMark(id);
      m_pDecayGraph->m_Graph.SetDataColor(id, kSeriesColors[m_nNextSeriesColor]);
    }
    // Runs through colour numbers 0 to 4 and starts again. A deletion does not turn it back, so
    // the remaining decays keep their colours.
    m_nNextSeriesColor = (m_nNextSeriesColor + 1) % 5;
    const CDoubleArray& t = *m_Decays.back().x;
    // The ranges follow once, after the loop; the first decay's cursors
    // are placed on the graph as it shows that decay.
    if (i == 0 && !m_bLoading && !t.empty()) {
      // The ranges must cover the new decay first, because SetCursor limits a cursor to the
      // visible axis.
      RefreshGraphs(-1);
      const std::size_t n = t.size();
      // Emission and excitation ranges both start as the middle of the axis: with 1000 points the
      // channels 300 and 700. With a single point both indices are 0, so the access stays inside
      // the array.
      m_dCursor[0] = m_dCursor[2] = t[static_cast<std::size_t>(0.3 * static_cast<double>(n))];
      m_dCursor[1] = m_dCursor[3] = t[static_cast<std::size_t>(0.7 * static_cast<double>(n))];
      CGraphScaleData a, r;
      dm.GetLifetimeGraphScales(a, r);
      // The normalisation uses the emission range, so its two limits are stored together with the
      // cursors.
      a.NormalizeCursor1 = m_dCursor[0];
      a.NormalizeCursor2 = m_dCursor[1];
      dm.SetLifetimeGraphScales(a, r);
      for (int k = 0; k < 4; ++k) SetCursor(k, m_dCursor[k]);
      ReadCursorValues(true);
    }
  }
  RefreshGraphs(-1);
  UpdateResultRows(false);
}

// Tells the store's listeners that lifetime data changed. ShowChange is the place that copies the
// arrays again; calling UpdateDecaySeries alone would skip the known decays when idle.
void CLifetimeMeasView::RenewDisplaySeries() {
  m_Context.data->Announce(CDataManager::RecordGroup::kLifetime, CDataManager::kChangeData);
}

// The order covers both groups: RebindAll renews the decays that have a series, then
// UpdateDecaySeries appends the new ones and rewrites the rows.
void CLifetimeMeasView::ShowChange(unsigned) {
  RebindAll();
  UpdateDecaySeries();
}

// Collected anew at each call, so a printout gets the selection, cursors and tail-fit state of
// that moment.
lifeprint::PrintSource CLifetimeMeasView::PrintSource() const {
  lifeprint::PrintSource s;
  s.data = m_Context.data;
  s.decayGraph = m_pDecayGraph;
  s.residualGraph = m_pResidualGraph;
  s.cursors = m_dCursor;
  s.seriesColours = m_arSeriesColor;
  s.selected = SelectedIndex();
  s.tailFit = m_pTailFit->isChecked();
  return s;
}

void CLifetimeMeasView::RebindAll() {
  // From index 0, so the display data of all profiles are brought up to date before they are
  // copied.
  m_Context.data->ResolveLifetimeDisplays(0);
  for (int i = 0; i < static_cast<int>(m_Decays.size()); ++i) {
    DecayCurve& c = m_Decays[i];
    // The series follows its array even when the copy came short.
    CopyDecay(i, c);
    // A decay with the id -1 gets its fresh curve but has no series to update.
    if (m_arDecaySeriesId[i] >= 0)
      m_pDecayGraph->m_Graph.UpdateData(m_arDecaySeriesId[i], c.x.get(), c.y.get(), 0,
                                        static_cast<int>(c.y->size()) - 1);
  }
}

// Recalculates the data range of one series, or of all for -1 or an unknown id, then applies
// scales and cursors. The order counts: the decay scale reads the new data range, the residual
// scale can copy the decay graph's axis, and the cursors are limited to the final axis.
void CLifetimeMeasView::RefreshGraphs(int seriesId) {
  CGraph2D& g = m_pDecayGraph->m_Graph;
  if (seriesId >= 0 && g.FindData(seriesId) != nullptr)
    g.RecalcRange(seriesId);
  else
    g.RecalcRange(-1);
  ApplyDecayScale();
  ApplyResidualScale();
  if (!Measuring())
    for (int k = 0; k < 4; ++k) SetCursor(k, m_dCursor[k]);
  m_pTools->PlaceTimeWindowMarkers();
  m_pDecayGraph->Invalidate();
}

// Chooses the axes in three ways: Optimize with a usable selection fits them to the selected
// decay, Flag2 follows the data of the graph, and otherwise the stored fixed limits apply.
void CLifetimeMeasView::ApplyDecayScale() {
  CGraphScaleData a, r;
  m_Context.data->GetLifetimeGraphScales(a, r);
  CGraph2D& g = m_pDecayGraph->m_Graph;
  g.m_bLogY = 1;
  const int sel = SelectedIndex();
  // Null without a selection or for an empty decay; the Optimize setting then has no effect and
  // the ordinary rules below are used.
  const DecayCurve* s =
      sel >= 0 && sel < static_cast<int>(m_Decays.size()) && !m_Decays[sel].x->empty() ? &m_Decays[sel] : nullptr;
  views::PlaceXRange(g, a.Optimize && s ? s->x.get() : nullptr, a.Flag1 != 0, a.FixedXMin, a.FixedXMax);
  g.m_Title[2] = a.NormalizeOn ? "Scaletype:Log10(Normalize)" : "Scaletype:Log10";
  g.m_TitleShown[2] = 1;
  // Sets a fixed range with a margin d on both sides, in logarithms of counts. The lower limit
  // stops at 0, which is one count: values 0.2 to 4 with d = 0.4 give 0 to 4.4.
  auto logRange = [&](double ymin, double ymax, double d) {
    g.m_bAutoY = 0;
    g.m_dFixedYMax = std::max(ymax + d, 0.0);
    g.m_dFixedYMin = std::max(ymin - d, 0.0);
  };
  if (a.Optimize && s) {
    if (a.Linear == 0) {
      // The curve is not empty here, as s was checked for that and CopyDecay gives both arrays the
      // same length, so both iterators can be read.
      const auto [lo, hi] = std::minmax_element(s->y->begin(), s->y->end());
      logRange(*lo, *hi, std::fabs(*hi - *lo) * a.Offset);
    } else {
      g.m_bAutoY = 1;
    }
  } else if (a.Flag2) {
    // The comparison fails while no data range is known; the automatic scale then takes over.
    if (a.Linear == 0 && g.m_dDataYMax >= g.m_dDataYMin) {
      const double w = g.m_dDataYMax - g.m_dDataYMin;
      // A flat decay has w = 0 and would get no margin, so 1 stands in: a level of 2 with an
      // offset of 0.1 is shown from 1.9 to 2.1.
      logRange(g.m_dDataYMin, g.m_dDataYMax, g.m_dOffset * (w == 0 ? 1.0 : w));
    } else {
      g.m_bAutoY = 1;
    }
  } else {
    g.m_bAutoY = 0;
    // Without Linear the stored limits are counts and are converted: 1 to 10000 becomes 0 to 4.
    // Limits below 1 are raised to 1 first, since the logarithm of 0 or less has no usable value.
    g.m_dFixedYMin = a.Linear ? a.FixedYMin : std::log10(std::max(a.FixedYMin, 1.0));
    g.m_dFixedYMax = a.Linear ? a.FixedYMax : std::log10(std::max(a.FixedYMax, 1.0));
  }
  m_pDecayGraph->Invalidate();
}

// With Chain the time axis follows the decay graph; without it the residual graph uses its own
// settings. RefreshGraphs calls this after ApplyDecayScale, since the chained case reads what that
// one has set.
void CLifetimeMeasView::ApplyResidualScale() {
  CGraphScaleData a, r;
  m_Context.data->GetLifetimeGraphScales(a, r);
  CGraph2D& g = m_pResidualGraph->m_Graph;
  const CGraph2D& d = m_pDecayGraph->m_Graph;
  g.m_bLogY = 0;
  if (!r.Chain) {
    g.m_bAutoX = r.Flag1 ? 1 : 0;
    g.m_dFixedXMin = r.FixedXMin;
    g.m_dFixedXMax = r.FixedXMax;
  } else if (a.Optimize) {
    const int sel = SelectedIndex();
    // Without a usable selection the previous time range is kept.
    if (sel >= 0 && sel < static_cast<int>(m_Decays.size()) && !m_Decays[sel].x->empty()) {
      const auto [lo, hi] = std::minmax_element(m_Decays[sel].x->begin(), m_Decays[sel].x->end());
      g.m_bAutoX = 0;
      g.m_dFixedXMin = *lo;
      g.m_dFixedXMax = *hi;
    }
  } else {
    g.m_bAutoX = 0;
    // Takes over what the decay graph really shows: its data range when it scales itself, else its
    // fixed limits.
    if (a.Flag1) {
      g.m_dFixedXMin = d.m_bAutoX ? d.m_dDataXMin : d.m_dFixedXMin;
      g.m_dFixedXMax = d.m_bAutoX ? d.m_dDataXMax : d.m_dFixedXMax;
    } else {
      g.m_dFixedXMin = a.FixedXMin;
      g.m_dFixedXMax = a.FixedXMax;
    }
  }
  if (r.Flag2) {
    g.m_bAutoY = 1;
  } else {
    g.m_bAutoY = 0;
    g.m_dFixedYMin = r.Linear ? r.FixedYMin : std::log10(std::max(r.FixedYMin, 1.0));
    g.m_dFixedYMax = r.Linear ? r.FixedYMax : std::log10(std::max(r.FixedYMax, 1.0));
  }
  m_pResidualGraph->Invalidate();
}

// Shows a curve in a graph and keeps its series id in the caller's variable, where -1 means none
// yet. The curve must outlive the series, because the graph receives the addresses of its arrays.
void CLifetimeMeasView::PutCurve(CStcGraph& graph, int& id, Curve& curve, COLORREF colour, int onTop, bool visible) {
  const int last = static_cast<int>(curve.y->size()) - 1;
  // Fewer than two points make no line. An existing series is hidden and not removed, so its id
  // remains usable for the next curve.
  if (curve.y->size() < 2) {
    if (id >= 0) graph.SetDataVisible(id, 0);
    return;
  }
  // The id may be out of date if the graph was cleared in the meantime; the curve is then added
  // again under a new id.
  if (id < 0 || graph.m_Graph.FindData(id) == nullptr) {
    id = graph.AddData(curve.x.get(), curve.y.get(), 0, last, onTop);
    if (id < 0) return;
    graph.ClearDataMark(id);
    graph.m_Graph.SetDataColor(id, colour);
  } else {
    graph.m_Graph.UpdateData(id, curve.x.get(), curve.y.get(), 0, last);
  }
  graph.SetDataVisible(id, visible ? 1 : 0);
}

// Draws fit, residuals and excitation of one profile. The data are copied during the visit and
// drawn after it. The decay graph's ranges are not recalculated here, so callers that need new
// ranges call RefreshGraphs as well.
void CLifetimeMeasView::ShowFitCurves(int index) {
  CDataManager& dm = *m_Context.data;
  bool fitted = false, irf = false;
  std::string irfName;
  const bool found = dm.VisitLifetimeProfile(index, [&](const CLifetimeProfData& p) {
    if (p.ComponentCount > 0 && p.Checked) {
      const std::size_t n = std::min({p.TimeDisplay.size(), p.FitDisplay.size(), p.Residual.size()});
      // The fitted channels include both ends, hence the + 1. Channels 100 to 700 with n = 600
      // give 100 up to 599. If the start lies behind the end the curves stay empty and PutCurve
      // hides them.
      const std::size_t from = static_cast<std::size_t>(std::max(p.CursorIndex[0], 0));
      const std::size_t to = std::min(static_cast<std::size_t>(std::max(p.CursorIndex[1], 0)) + 1, n);
      m_FitCurve.x->clear();
      m_FitCurve.y->clear();
      m_ResidualCurve.y->clear();
      for (std::size_t j = from; j < to; ++j) {
        m_FitCurve.x->push_back(p.TimeDisplay[j]);
        m_FitCurve.y->push_back(p.FitDisplay[j]);
        m_ResidualCurve.y->push_back(p.Residual[j]);
      }
      *m_ResidualCurve.x = *m_FitCurve.x;
      fitted = true;
    }
    if (p.HasIRF && p.Checked) {
      const std::size_t n = std::min(p.TimeDisplay.size(), p.IRFDisplay.size());
      // A shifted excitation has no data for the channels it was moved away
      // from; they are left out rather than drawn as a step.
      const std::size_t cut =
          dm.GetFittingSetup().ShiftDisplay ? std::min(n, static_cast<std::size_t>(std::abs(p.IRFShift))) : 0;
      // With 1000 channels, a shift of -3 draws channels 3 to 999 and a shift of +3 draws 0 to
      // 996. The cut is limited to n, so a huge shift leaves an empty curve and no bad range.
      const std::ptrdiff_t from = p.IRFShift < 0 ? static_cast<std::ptrdiff_t>(cut) : 0;
      const std::ptrdiff_t to =
          static_cast<std::ptrdiff_t>(n) - (p.IRFShift > 0 ? static_cast<std::ptrdiff_t>(cut) : 0);
      m_IrfCurve.x->assign(p.TimeDisplay.begin() + from, p.TimeDisplay.begin() + to);
      m_IrfCurve.y->assign(p.IRFDisplay.begin() + from, p.IRFDisplay.begin() + to);
      irf = true;
      irfName = p.IRFName;
    }
  });
  // An index without a profile leaves the graphs as they are.
  if (!found) return;
  if (fitted) {
    PutCurve(*m_pDecayGraph, m_nFitId, m_FitCurve, kFitColor, 1, true);
    PutCurve(*m_pResidualGraph, m_nResidualId, m_ResidualCurve, kFitColor, 0, true);
  } else {
    if (m_nFitId >= 0) m_pDecayGraph->SetDataVisible(m_nFitId, 0);
    if (m_nResidualId >= 0) m_pResidualGraph->SetDataVisible(m_nResidualId, 0);
  }
  const bool tail = m_pTailFit->isChecked();
  if (irf) {
    // In a tail fit the excitation curve is still brought up to date but kept invisible, so it is
    // right again once the box is cleared.
    PutCurve(*m_pDecayGraph, m_nIrfId, m_IrfCurve, kIrfColor, 0, !tail);
    m_pExcitationName->setText(tail ? QString() : Q(irfName));
  } else {
    m_pExcitationName->clear();
    if (m_nIrfId >= 0) m_pDecayGraph->SetDataVisible(m_nIrfId, 0);
  }
  m_pResidualGraph->m_Graph.RecalcRange(-1);
  m_pDecayGraph->Invalidate();
  m_pResidualGraph->Invalidate();
}

void CLifetimeMeasView::SetEditValue(int n, double v) { m_pCursorEdit[n]->SetText(G(v)); }

// Places graph cursor n. It leaves m_dCursor and the edit alone, so callers set those themselves.
void CLifetimeMeasView::SetCursor(int n, double v) {
  m_pDecayGraph->SetCursorValue(n, v);
  // A cursor that was placed keeps its pixel; the next drawing places it
  // by its value instead, on the axes and the plot size it then has.
  CGraph2D& g = m_pDecayGraph->m_Graph;
  if (CPixelCursor* c = g.FindCursor(static_cast<int>(m_pDecayGraph->m_CursorIds[n])); c != nullptr && c->m_bVisible) {
    const double lo = g.GetAxisMin(0), hi = g.GetAxisMax(0);
    // The limit holds for the drawn cursor only; m_dCursor keeps the full value and the cursor
    // returns to it after zooming out. std::clamp requires lo <= hi, which need not hold for a
    // graph without data.
    c->m_dValue = lo <= hi ? std::clamp(v, lo, hi) : v;
    c->m_nPos = -1;
    m_pDecayGraph->Invalidate();
  }
}

// Takes the cursors from the graph, except those of a range marked as fixed, and writes the edits
// in both cases. Without decays nothing is read, as the cursors then stand for no data.
void CLifetimeMeasView::ReadCursorValues(bool fromGraph) {
  if (m_arDecaySeriesId.empty()) return;
  if (!m_pFixEmission->isChecked() && fromGraph) {
    m_dCursor[0] = m_pDecayGraph->GetCursorValue(0);
    m_dCursor[1] = m_pDecayGraph->GetCursorValue(1);
  }
  SetEditValue(0, m_dCursor[0]);
  SetEditValue(1, m_dCursor[1]);
  if (!m_pFixExcitation->isChecked() && fromGraph) {
    m_dCursor[2] = m_pDecayGraph->GetCursorValue(2);
    m_dCursor[3] = m_pDecayGraph->GetCursorValue(3);
  }
  SetEditValue(2, m_dCursor[2]);
  SetEditValue(3, m_dCursor[3]);
}

// The focused row, or -1. The comparison with the store matters while rows and profiles are not
// yet in step, so that a row without a profile is not used as an index.
int CLifetimeMeasView::SelectedIndex() const {
  const int r = m_pList->GetFocusedItem();
  return r >= 0 && r < m_Context.data->GetLifetimeProfileCount() ? r : -1;
}

// Derives the enabling of the controls from the selection, the markers and the running state. With
// force the buttons are treated as idle even if the measurement still counts as running.
void CLifetimeMeasView::UpdateControlStates(bool force) {
  CDataManager& dm = *m_Context.data;
  const bool busy = Measuring() && !force;
  const int count = dm.GetLifetimeProfileCount();
  const int sel = SelectedIndex();
  // Both stay false without a selected profile, which disables fitting and clears the background
  // box.
  bool hasIrf = false, bgSub = false;
  dm.VisitLifetimeProfile(sel, [&](const CLifetimeProfData& p) {
    hasIrf = p.HasIRF != 0;
    bgSub = p.BGSubtracted != 0;
  });
  // The time-window markers take the decay graph: no fit and no background meanwhile.
  const bool markers = m_pTools->m_bMarkersShown != 0;
  m_pTailFit->setEnabled(!markers && !busy && count > 0);
  // A fit needs a selected decay and either its excitation data or the tail fit, which works
  // without them.
  m_pFitting->setEnabled(!markers && !busy && sel >= 0 && (hasIrf || m_pTailFit->isChecked()));
  m_pDelete->setEnabled(!busy && count > 0);
  m_pDeleteAll->setEnabled(!busy && count > 0);
  m_pBGSubSetup->setEnabled(!markers && !busy);
  // An open background window must not act on a graph it may no longer use, so it is closed along
  // with its button.
  if (!m_pBGSubSetup->isEnabled()) m_pTools->Background().Close();
  m_pBGSub->setChecked(bgSub);
  // Asks Measuring() directly, so force does not free the arrows. They are also blocked while the
  // automatic shift determines the value.
  m_pShiftSpin->setEnabled(!Measuring() && dm.GetFittingSetup().AutoShift == 0);
  {
    CGraphScaleData a, r;
    dm.GetLifetimeGraphScales(a, r);
    m_pOptimize->setChecked(a.Optimize != 0);
  }
  // In a tail fit cursors 3 and 4 follow 1 and 2, so typing them would have no meaning.
  m_pCursorEdit[2]->setEnabled(!m_pTailFit->isChecked());
  m_pCursorEdit[3]->setEnabled(!m_pTailFit->isChecked());
}

// Rewrites existing rows and appends rows for new decays. While measuring, only the last and the
// new rows are written unless all is set; when idle, all makes no difference. A given list in only
// limits the existing rows, while new ones are added regardless.
void CLifetimeMeasView::UpdateResultRows(bool all, const std::vector<int>* only) {
  CDataManager& dm = *m_Context.data;
  const bool running = Measuring();
  const double e = dm.GetTimeUnitFactor();
  // Taken before anything is added: a decay below this number rewrites its row, any other gets a
  // new one.
  const int listed = m_pList->GetItemCount();
  // The rows are texted a batch of decays at a time, so that the texts of
  // thousands of decays are never held all at once beside the list's own.
  // New rows go in a batch at once, the last one ends selected: a row at a
  // time, and selecting each in turn, walked every row each time.
  constexpr int kBatch = 512;
  bool addedAny = false;
  // Keeps OnRowChanged quiet, which would otherwise call UpdateDecaySeries and through it this
  // method again for each change made here.
  m_bUpdatingRows = true;
  // With 1200 decays the passes cover 0 to 511, 512 to 1023 and 1024 to 1199; the third finds
  // nothing more and ends the loop.
  for (int from = 0;; from += kBatch) {
    std::vector<std::pair<int, lifetime::RowTexts>> rows;
    std::vector<std::vector<std::string>> added;
    std::vector<COLORREF> addedColours;
    bool more = false;
    dm.VisitLifetimeProfiles([&](const auto& decays) {
      const int count = decays.Count();
      // A profile the worker added after the last refresh has no colour number yet. It gets its
      // row later, together with its series.
      const int to = std::min({count, static_cast<int>(m_arSeriesColor.size()), from + kBatch});
      more = to < std::min(count, static_cast<int>(m_arSeriesColor.size()));
      for (int i = from; i < to; ++i) {
        if (running && i != count - 1 && !all && i < listed) continue;
        if (only != nullptr && i < listed && std::find(only->begin(), only->end(), i) == only->end()) continue;
        lifetime::RowTexts t = lifetime::BuildRowTexts(*decays.At(i), m_dCursor, dm.GetLifetimeColSelect(), e);
        if (i < listed) {
          rows.emplace_back(i, std::move(t));
        } else {
          // Texts are collected during the visit and the list is changed only after it, for
          // existing and new rows alike.
          added.emplace_back(std::make_move_iterator(t.begin()), std::make_move_iterator(t.end()));
          addedColours.push_back(kSeriesColors[m_arSeriesColor[i]]);
        }
      }
    });
    for (auto& [i, t] : rows) {
      m_pList->SetItemTextColor(i, kSeriesColors[m_arSeriesColor[i]]);
      for (int c = 0; c < lifetime::kColumnCount; ++c) m_pList->SetItemText(i, c, t[c]);
    }
    if (!added.empty()) {
      // The new rows start here, so the colours line up with the texts that were collected in the
      // same order.
      const int first = m_pList->GetItemCount();
      m_pList->AddRows(added);
      for (std::size_t k = 0; k < addedColours.size(); ++k)
        m_pList->SetItemTextColor(first + static_cast<int>(k), addedColours[k]);
      addedAny = true;
    }
    if (!more) break;
  }
  // Done while the guard flag is still set: the newest decay becomes selected without its
  // information being loaded. Callers that want that call ShowProfileInfo.
  if (addedAny) m_pList->SelectRow(m_pList->GetItemCount() - 1);
  m_bUpdatingRows = false;
}

std::string CLifetimeMeasView::ShiftText(const CLifetimeProfData& p) const {
  // No shift shows 0, not -0.
  if (p.IRFShift == 0 || p.Time.size() < 3) return "0";
  // The shift counts channels and the time shown has the opposite sign: channels of 0.05, a shift
  // of 2 and a factor of 1 give "-0.1". The channel width comes from the first two times.
  return G(-(p.Time[1] - p.Time[0]) * p.IRFShift * m_Context.data->GetTimeUnitFactor());
}

// Shows one profile's texts and exchanges cursors with it. A range marked as fixed is written into
// the profile; a range that is not fixed is taken from it. Calling this therefore can change the
// profile and not just the display.
void CLifetimeMeasView::ShowProfileInfo(int index) {
  CDataManager& dm = *m_Context.data;
  const bool fixEm = m_pFixEmission->isChecked(), fixEx = m_pFixExcitation->isChecked();
  std::string info, shift;
  static const std::vector<std::string> noLeds;
  const IInstrumentTables* tables = dm.GetInstrumentTables();
  const ConditionTextContext boards = m_Context.conditionText ? m_Context.conditionText() : ConditionTextContext{};
  const bool tail = m_pTailFit->isChecked();
  const bool found = dm.VisitLifetimeProfile(index, [&](CLifetimeProfData& p) {
    GetLifetimeConditionText(p, info, tables != nullptr ? tables->GetLEDNames() : noLeds, boards);
    shift = ShiftText(p);
    // The emission pair goes first, because in a tail fit the excitation pair below copies it.
    for (int k = 0; k < 2; ++k) {
      if (fixEm)
        p.CursorTime[k] = m_dCursor[k];
      else
        m_dCursor[k] = p.CursorTime[k];
    }
    for (int k = 2; k < 4; ++k) {
      if (fixEx)
        p.CursorTime[k] = m_dCursor[k];
      else
        m_dCursor[k] = tail ? m_dCursor[k - 2] : p.CursorTime[k];
    }
  });
  if (!found) return;
  m_pDataInfo->setPlainText(Q(info));
  m_pShift->setText(Q(shift));
  for (int k = 0; k < 4; ++k) {
    if (!(k < 2 ? fixEm : fixEx)) SetCursor(k, m_dCursor[k]);
    SetEditValue(k, m_dCursor[k]);
  }
  UpdateResultRows(false);
  // While measuring, fit and excitation curves stay as they are; OnMeasFinished draws them at the
  // end.
  if (!Measuring()) ShowFitCurves(index);
}

// Stores all four times at once, including a pair that is fixed, and does nothing without a
// selection.
void CLifetimeMeasView::StoreCursorsInSelected() {
  m_Context.data->VisitLifetimeProfile(SelectedIndex(), [this](CLifetimeProfData& p) { p.CursorTime = m_dCursor; });
}

// A zero in l blocks deleting. Here both delete buttons also need a selected decay, which is
// stricter than UpdateControlStates, so the order of the two steps matters.
plat::LRESULT CLifetimeMeasView::OnUpdateButtons(plat::WPARAM, plat::LPARAM l) {
  // Sent around a measurement of any kind: the view's own rules first.
  UpdateControlStates(false);
  const int sel = SelectedIndex();
  const bool idle = !Measuring();
  bool hasIrf = false;
  m_Context.data->VisitLifetimeProfile(sel, [&hasIrf](const CLifetimeProfData& p) { hasIrf = p.HasIRF != 0; });
  m_pDelete->setEnabled(l != 0 && sel >= 0 && idle);
  m_pDeleteAll->setEnabled(l != 0 && sel >= 0 && idle);
  m_pFitting->setEnabled(sel >= 0 && (m_pTailFit->isChecked() || hasIrf) && idle);
  return 0;
}

bool CLifetimeMeasView::HasViewData() const { return m_Context.data->GetLifetimeProfileCount() > 0; }

// Called for cursor n at its new value v. The tools are asked first, as they own the time-window
// markers; only what they decline is treated as a fit cursor.
void CLifetimeMeasView::CursorDragged(int n, double v) {
  if (m_pTools->CursorDragged(n, v)) return;
  CDataManager& dm = *m_Context.data;
  const bool tail = m_pTailFit->isChecked();
  if (n == 0 || n == 1) {
    m_dCursor[n] = v;
    SetEditValue(n, v);
    CGraphScaleData a, r;
    dm.GetLifetimeGraphScales(a, r);
    (n == 0 ? a.NormalizeCursor1 : a.NormalizeCursor2) = v;
    // The coupled excitation cursor moves along: cursor 0 takes 2 with it and 1 takes 3.
    if (tail) {
      m_dCursor[n + 2] = v;
      SetEditValue(n + 2, v);
      SetCursor(n + 2, v);
    }
    dm.SetLifetimeGraphScales(a, r);
    // During a measurement cursor 1 also marks the stop channel, so moving it passes on the
    // nearest channel of the decay being measured.
    if (n == 0 && Measuring() && m_Context.setStopChannel) {
      // Stays -1 when there is no decay to look the channel up in.
      int channel = -1;
      dm.VisitLifetimeProfiles([&](const auto& decays) {
        if (const CLifetimeProfData* p = decays.At(decays.Count() - 1)) channel = NearestToCursor1(p->TimeDisplay);
      });
      m_Context.setStopChannel(channel);
    }
    // The display data depend on the cursors only through the normalisation;
    // without it a drag leaves every series as it is.
    if (a.NormalizeOn) RenewDisplaySeries();
  } else if (n == 2 || n == 3) {
    m_dCursor[n] = v;
    SetEditValue(n, v);
  }
  StoreCursorsInSelected();
  UpdateResultRows(false);
}

// Takes a time typed into edit n. Unreadable text gives 0, as do infinite values and NaN, and the
// result is limited to the data of the graph: for data from 0 to 50 an entry of 80 becomes 50. The
// edit is written back so that it shows the value in use.
void CLifetimeMeasView::CursorTyped(int n) {
  CDataManager& dm = *m_Context.data;
  if (dm.GetLifetimeProfileCount() == 0) return;
  double v = std::strtod(m_pCursorEdit[n]->GetText().c_str(), nullptr);
  if (!std::isfinite(v)) v = 0.0;
  const CGraph2D& g = m_pDecayGraph->m_Graph;
  // The test skips the limit for a graph without data, where the range is reversed and std::clamp
  // may not be called.
  if (g.m_dDataXMax >= g.m_dDataXMin) v = std::clamp(v, g.m_dDataXMin, g.m_dDataXMax);
  SetEditValue(n, v);
  SetCursor(n, v);
  m_dCursor[n] = v;
  if (n < 2 && m_pTailFit->isChecked()) {
    m_dCursor[n + 2] = v;
    SetEditValue(n + 2, v);
    SetCursor(n + 2, v);
  }
  StoreCursorsInSelected();
  UpdateResultRows(false);
  m_pDecayGraph->Invalidate();
}

void CLifetimeMeasView::OnBGSubSetup() {
  // The button's own rule holds for a click that came before it was disabled.
  if (m_pTools->m_bMarkersShown || Measuring()) return;
  m_pTools->Background().OnSetup();
}

// Switching on copies the emission range to the excitation cursors and locks them. Switching off
// only unlocks them; their former places are not restored.
void CLifetimeMeasView::OnTailFit() {
  const bool tail = m_pTailFit->isChecked();
  if (tail) {
    for (int k = 0; k < 2; ++k) {
      m_dCursor[k + 2] = m_dCursor[k];
      SetCursor(k + 2, m_dCursor[k]);
      SetEditValue(k + 2, m_dCursor[k]);
    }
  }
  // Coupled cursors cannot be dragged on their own.
  for (int k = 2; k < 4; ++k)
    if (CPixelCursor* c = m_pDecayGraph->m_Graph.FindCursor(static_cast<int>(m_pDecayGraph->m_CursorIds[k])))
      c->m_bFixed = tail ? 1 : 0;
  const int sel = SelectedIndex();
  // Redraws for the new state, since the excitation curve and its name are shown only without the
  // tail fit.
  if (sel >= 0) ShowFitCurves(sel);
  UpdateControlStates(false);
}

// Fits one profile and refreshes what the result changed. The order argument counts in guided mode
// only; otherwise the order box decides. Anything but Stored is returned with the view unchanged.
analysis::FitOutcome CLifetimeMeasView::Fit(int index, int order) {
  CDataManager& dm = *m_Context.data;
  analysis::FitRunner& runner = *m_Context.runner;
  const bool g = Guided();
  if (!g) order = std::max(m_pOrder->currentIndex(), 0);
  const bool tail = m_pTailFit->isChecked();
  // The options are read before the run, so boxes changed while it lasts do not affect this fit.
  const FitOptions options{
      order, g, tail, m_pFixEmission->isChecked(), m_pFixExcitation->isChecked(), dm.FitStartRecord()};
  // The first function fills the request from the store, the second stores the result. Both find
  // the profile by index, so no reference to it is held during the run.
  const analysis::FitOutcome outcome = views::RunViewFit(
      runner, m_Context.runWait, this,
      [&](tagFITREQUEST& r, std::string& error) { return dm.PrepareLifetimeFit(index, options, &r, error); },
      [&](const tagFITREQUEST& r) { return dm.SetLifetimeFitResult(index, &r, tail, g); });
  if (outcome != analysis::FitOutcome::Stored) return outcome;
  // The profile may have moved while the dialog ran: look it up again.
  std::string shift = "0";
  // The series to take again: the fitted decay's, and those of the decays
  // whose display the store set up anew (all when the display settings
  // changed since the last set-up).
  std::vector<int> renewed{index};
  dm.VisitLifetimeProfiles([&](const auto& decays) {
    if (const CLifetimeProfData* p = decays.At(index)) shift = ShiftText(*p);
    for (int i = 0; i < static_cast<int>(m_Decays.size()); ++i)
      if (const CLifetimeProfData* p = decays.At(i); i != index && p != nullptr && p->DisplayFill() != nullptr)
        renewed.push_back(i);
  });
  for (int i : renewed) {
    // A decay that the store has but the view has not yet copied is skipped; the branch below
    // gives it a series.
    if (i < 0 || i >= static_cast<int>(m_Decays.size())) continue;
    DecayCurve& c = m_Decays[static_cast<std::size_t>(i)];
    // The series follows its arrays even when the copy came short.
    CopyDecay(i, c);
    if (m_arDecaySeriesId[static_cast<std::size_t>(i)] >= 0)
      m_pDecayGraph->m_Graph.UpdateData(m_arDecaySeriesId[static_cast<std::size_t>(i)], c.x.get(), c.y.get(), 0,
                                        static_cast<int>(c.y->size()) - 1);
  }
  // Decays added meanwhile take their series and rows; otherwise the ranges
  // follow the renewed series, and the other rows read nothing the fit changed.
  if (Measuring() || dm.GetLifetimeProfileCount() != static_cast<int>(m_arDecaySeriesId.size())) {
    UpdateDecaySeries();
  } else {
    UpdateResultRows(false, &renewed);
    RefreshGraphs(-1);
  }
  ShowFitCurves(index);
  m_pShift->setText(Q(shift));
  return outcome;
}

void CLifetimeMeasView::OnFitting() {
  CDataManager& dm = *m_Context.data;
  const int r = SelectedIndex();
  if (r < 0) return;
  // The start values are fetched before the fit, because Fit hands dm.FitStartRecord() to it.
  dm.TakeStartValuesOf(r);
  Fit(r, 0);
  // Only a tail fit outside guided mode moves the range, so in the other cases the cursors are
  // already right.
  if (!m_pTailFit->isChecked() || Guided()) return;
  // The fit ran an event loop: the profile is looked up again. A tail fit
  // stored the range it fitted.
  if (!dm.VisitLifetimeProfile(r, [this](const CLifetimeProfData& p) { m_dCursor = p.CursorTime; })) return;
  dm.GiveStartValuesTo(r);
  for (int k = 0; k < 4; ++k) {
    SetCursor(k, m_dCursor[k]);
    SetEditValue(k, m_dCursor[k]);
  }
  UpdateResultRows(false);
  m_pTools->PlaceTimeWindowMarkers();
  m_pDecayGraph->Invalidate();
}

// Empties the view and the store together. The graphs are cleared first because their series point
// into m_Decays, which is released a few steps later.
void CLifetimeMeasView::DeleteAllProfiles() {
  CDataManager& dm = *m_Context.data;
  m_pDecayGraph->m_Graph.ClearData(1);
  m_pResidualGraph->m_Graph.ClearData(1);
  // The series behind these ids are gone; with -1 PutCurve adds new ones for the next fit.
  m_nFitId = m_nResidualId = m_nIrfId = -1;
  m_pList->DeleteAllItems();
  m_arDecaySeriesId.clear();
  m_arSeriesColor.clear();
  m_Decays.clear();
  dm.VisitLifetimeProfiles([&dm](const auto& decays) {
    // Removing from the end leaves the indices of the profiles still to be removed unchanged.
    for (int i = decays.Count() - 1; i >= 0; --i) dm.RemoveLifetimeProfile(i);
  });
  m_pTools->ClearTimeSpectra();
  ClearProfileInfo();
  m_pDecayGraph->Invalidate();
  m_pResidualGraph->Invalidate();
  UpdateControlStates(false);
}

void CLifetimeMeasView::ClearProfileInfo() {
  // No decay is left to describe.
  m_pExcitationName->clear();
  m_pDataInfo->clear();
  m_pShift->clear();
}

void CLifetimeMeasView::DeleteSelectedProfile() {
  const int r = SelectedIndex();
  if (r < 0) return;
  // Deleting the only decay needs the full reset, as there is no neighbour to select afterwards.
  if (r == 0 && m_pList->GetItemCount() == 1) {
    DeleteAllProfiles();
    return;
  }
  if (r < static_cast<int>(m_arDecaySeriesId.size())) {
    // The series must leave the graph before its curve is erased below, since it points into that
    // curve.
    if (m_arDecaySeriesId[r] >= 0) m_pDecayGraph->m_Graph.RemoveData(m_arDecaySeriesId[r]);
    m_arDecaySeriesId.erase(m_arDecaySeriesId.begin() + r);
    m_arSeriesColor.erase(m_arSeriesColor.begin() + r);
    m_Decays.erase(m_Decays.begin() + r);
  }
  // Fit, residuals and excitation belonged to the deleted decay. They are removed here, and the
  // selection below adds those of the next one.
  for (auto [graph, id] : {std::pair{m_pDecayGraph, &m_nFitId}, std::pair{m_pResidualGraph, &m_nResidualId},
                           std::pair{m_pDecayGraph, &m_nIrfId}}) {
    if (*id >= 0) graph->m_Graph.RemoveData(*id);
    *id = -1;
  }
  // Row and profile go one after the other before anything is selected, so the row that moves up
  // meets the profile that moved up with it.
  m_pList->DeleteRowAndColour(r);
  m_Context.data->RemoveLifetimeProfile(r);
  // Of five rows, deleting number 2 selects the new number 2; deleting number 4 leaves four rows
  // and selects 3.
  const int rows = m_pList->GetItemCount();
  // As a click would: the row's information, cursors and curves follow.
  m_pList->SelectRowNotified(r < rows ? r : r - 1);
  m_pDecayGraph->Invalidate();
  m_pResidualGraph->Invalidate();
  m_pTools->RebuildAfterDelete();
  UpdateControlStates(false);
}

// Reacts to a changed row state, given as bits before and after. Selecting a row also checks it,
// and checking it also selects it; clearing the check hides the series.
void CLifetimeMeasView::OnRowChanged(int row, uint32_t before, uint32_t after) {
  // Changes made by the view itself are ignored. Without this, the selection below and the row
  // updates would come back here.
  if (m_bUpdatingRows) return;
  CDataManager& dm = *m_Context.data;
  // Bits that were just set; a bit that was set before and still is does not count.
  const uint32_t newly = after & ~before;
  const bool checkedNow = (newly & CLifetimeProAnaList::kCheckedBit) != 0;
  const bool unchecked = (before & CLifetimeProAnaList::kCheckedBit) && !(after & CLifetimeProAnaList::kCheckedBit);
  const int id = row < static_cast<int>(m_arDecaySeriesId.size()) ? m_arDecaySeriesId[row] : -1;
  if (checkedNow || (newly & LVIS_SELECTED)) {
    m_bUpdatingRows = true;
    m_pList->SelectRow(row);
    m_pList->SetCheck(row, true);
    m_bUpdatingRows = false;
    dm.VisitLifetimeProfile(row, [](CLifetimeProfData& p) { p.Checked = 1; });
    if (id >= 0) m_pDecayGraph->SetDataVisible(id, 1);
  } else if (unchecked) {
    dm.VisitLifetimeProfile(row, [](CLifetimeProfData& p) { p.Checked = 0; });
    if (id >= 0) m_pDecayGraph->SetDataVisible(id, 0);
  }
  if (row == SelectedIndex()) ShowFitCurves(row);
  UpdateDecaySeries();
  UpdateControlStates(false);
  CGraphScaleData a, r;
  dm.GetLifetimeGraphScales(a, r);
  if (newly & (LVIS_SELECTED | LVIS_FOCUSED)) {
    // ShowProfileInfo can write cursors into the profile, and it is left out during printing.
    if (!m_Context.Printing()) ShowProfileInfo(SelectedIndex());
    // Only these settings tie an axis to the selected decay, so other selections need no new
    // scales here.
    if (a.Optimize || r.Chain) RefreshGraphs(-1);
  }
}

// New counts have arrived. The information is renewed only while the last decay is selected, so
// somebody looking at an earlier one is not disturbed.
plat::LRESULT CLifetimeMeasView::OnMeasProgress(plat::WPARAM, plat::LPARAM) {
  UpdateDecaySeries();
  const int last = m_Context.data->GetLifetimeProfileCount() - 1;
  if (last >= 0 && SelectedIndex() == last) ShowProfileInfo(last);
  return 0;
}

// A non-zero wParam shows the first decay. If both parameters are 0, the last decay gets an
// automatic fit range and is shown. A non-zero lParam alone does neither.
plat::LRESULT CLifetimeMeasView::OnProfilesLoaded(plat::WPARAM wParam, plat::LPARAM lParam) {
  CDataManager& dm = *m_Context.data;
  // Keeps UpdateDecaySeries from placing the cursors at 30 and 70 % of the first decay while files
  // are loaded.
  m_bLoading = 1;
  UpdateDecaySeries();
  UpdateControlStates(false);
  CGraphScaleData a, r;
  dm.GetLifetimeGraphScales(a, r);
  a.NormalizeCursor1 = m_dCursor[0];
  a.NormalizeCursor2 = m_dCursor[1];
  dm.SetLifetimeGraphScales(a, r);
  if (a.NormalizeOn) RenewDisplaySeries();
  RefreshGraphs(-1);
  if (wParam != 0) {
    ShowProfileInfo(0);
  } else if (lParam == 0) {
    SetAutoFitRange(dm.GetLifetimeProfileCount() - 1);
    ShowProfileInfo(dm.GetLifetimeProfileCount() - 1);
  }
  m_bLoading = 0;
  return 0;
}

// Prepares the view for a running measurement: cursor 1 goes to the stop channel on boards that
// use it so, and older decays are hidden once there are many.
plat::LRESULT CLifetimeMeasView::OnMeasStarted(plat::WPARAM, plat::LPARAM) {
  CDataManager& dm = *m_Context.data;
  UpdateControlStates(false);
  const int count = dm.GetLifetimeProfileCount();
  if (boards::DescriptionOf(dm.GetSettings().UseBoard).cursorAtStopChannel && m_Context.stopChannel) {
    const int channel = m_Context.stopChannel();
    std::optional<double> at;
    dm.VisitLifetimeProfile(count - 1, [&](const CLifetimeProfData& p) {
      // The channel comes from outside and is checked against the data; if it does not fit, the
      // cursor stays where it was.
      if (channel >= 0 && static_cast<std::size_t>(channel) < p.TimeDisplay.size())
        at = p.TimeDisplay[static_cast<std::size_t>(channel)];
    });
    if (at) {
      m_dCursor[0] = *at;
      CGraphScaleData a, r;
      dm.GetLifetimeGraphScales(a, r);
      a.NormalizeCursor1 = *at;
      dm.SetLifetimeGraphScales(a, r);
      SetEditValue(0, *at);
      SetCursor(0, *at);
    }
  }
  // From 21 decays on only the last two stay visible: with 21, numbers 0 to 18 are hidden and 19
  // and 20 remain.
  if (count >= 21) {
    // The checks are changed together with profile and series here, so OnRowChanged has nothing to
    // add for each row.
    m_bUpdatingRows = true;
    for (int i = 0; i < count - 2; ++i) {
      dm.VisitLifetimeProfile(i, [](CLifetimeProfData& p) { p.Checked = 0; });
      if (i < static_cast<int>(m_arDecaySeriesId.size()) && m_arDecaySeriesId[i] >= 0)
        m_pDecayGraph->SetDataVisible(m_arDecaySeriesId[i], 0);
      m_pList->SetCheck(i, false);
    }
    m_bUpdatingRows = false;
  }
  m_pList->viewport()->update();
  m_pTools->PlaceTimeWindowMarkers();
  m_pTools->RebuildForMeasurement();
  return 0;
}

plat::LRESULT CLifetimeMeasView::OnMeasFinished(plat::WPARAM wParam, plat::LPARAM lParam) {
  CDataManager& dm = *m_Context.data;
  // The worker has ended: take the final counts of every profile it wrote.
  UpdateDecaySeries();
  // Needed in addition: when idle, the call before it skips decays that already have a series, and
  // their last counts would be missing.
  RebindAll();
  const int last = dm.GetLifetimeProfileCount() - 1;
  if (last >= 0) {
    // A wParam of 0 asks for automatic fit ranges; any other value keeps the present ones.
    if (wParam == 0) {
      int mode = EMWL_SINGLE;
      dm.VisitLifetimeProfile(last, [&mode](const CLifetimeProfData& p) { mode = p.MeasCondition.MultiEMWL; });
      // A series measured every decay of its list: each gets its own ranges.
      if (mode == EMWL_MULTI || mode == EMWL_TIME_SPECTRUM)
        for (int i = 0; i <= last; ++i) SetAutoFitRange(i);
      else
        SetAutoFitRange(-1);
    }
    ShowFitCurves(last);
  }
  m_pTools->RebuildForMeasurement();
  UpdateResultRows(false);
  ShowProfileInfo(SelectedIndex());
  // The forced form enables the buttons even if the end of the measurement is not yet visible
  // through Measuring().
  if (lParam != 0) UpdateControlStates(true);
  RefreshGraphs(-1);
  return 0;
}

// Fits the decays that asked for it and have excitation data, one after another. Each fit can run
// an event loop, so the profile is looked up by index for each turn. The order in lParam counts in
// guided mode only.
plat::LRESULT CLifetimeMeasView::OnFitAfterMeas(plat::WPARAM, plat::LPARAM lParam) {
  CDataManager& dm = *m_Context.data;
  const int count = dm.GetLifetimeProfileCount();
  for (int i = 0; i < count; ++i) {
    // Scrolls along, so the row being fitted can be seen.
    m_pList->EnsureVisible(i);
    bool fit = false;
    dm.VisitLifetimeProfile(i, [&fit](const CLifetimeProfData& p) { fit = p.FitRequested && p.HasIRF; });
    if (fit) Fit(i, static_cast<int>(lParam));
  }
  return 0;
}

// Beyond what the delete button does, this restarts the colours and the name counter, so the next
// decay begins as the first of a new set.
plat::LRESULT CLifetimeMeasView::OnDeleteAllData(plat::WPARAM, plat::LPARAM) {
  DeleteAllProfiles();
  m_nNextSeriesColor = 0;
  m_Context.data->ResetLifetimeNameCounter();
  return 0;
}

// Converts the view to another display unit. The ratio applies to times held in that unit: with
// 1000 a cursor at 12.5 becomes 12500. The factor is what the profiles need to scale their own
// time data.
void CLifetimeMeasView::ChangeTimeUnit(double factor, double ratio) {
  CDataManager& dm = *m_Context.data;
  // Everything held in the display unit follows; counts and levels do not.
  for (double& c : m_dCursor) c *= ratio;
  for (int k = 0; k < 4; ++k) SetEditValue(k, m_dCursor[k]);
  CGraphScaleData a, r;
  dm.GetLifetimeGraphScales(a, r);
  for (CGraphScaleData* s : {&a, &r}) {
    views::ScaleTimeAxis(*s, ratio);
    // Set from the converted cursors, so that normalisation and emission range stay the same
    // times.
    s->NormalizeCursor1 = m_dCursor[0];
    s->NormalizeCursor2 = m_dCursor[1];
  }
  dm.SetLifetimeGraphScales(a, r);
  ShowUnit();
  dm.VisitLifetimeProfiles([&](const auto& decays) {
    for (CLifetimeProfData& p : decays) {
      p.ScaleTime(factor);
      // The cursors of all profiles are converted and not only the selected one's; ShowProfileInfo
      // would otherwise bring back a time in the old unit at the next selection.
      for (double& c : p.CursorTime) c *= ratio;
    }
  });
  RenewDisplaySeries();
  const int sel = SelectedIndex();
  if (sel >= 0) ShowFitCurves(sel);
  // With all set, older rows change too while a measurement runs; their times would otherwise keep
  // the old unit.
  UpdateResultRows(true);
  if (sel >= 0) ShowProfileInfo(sel);
  m_pDecayGraph->Invalidate();
}

void CLifetimeMeasView::OnRename() {
  if (views::RenameProfile(*m_Context.data, CDataManager::NameList::kLifetime, SelectedIndex(), m_Context.askName))
    UpdateResultRows(true);
}

// Makes the dragged band the new fixed range of the decay graph. The store holds the limits, and
// RefreshGraphs applies them from there.
void CLifetimeMeasView::ZoomToSelection() {
  CDataManager& dm = *m_Context.data;
  const CGraph2D& g = m_pDecayGraph->m_Graph;
  const views::AxisRanges shown{g.GetAxisMin(0), g.GetAxisMax(0), g.GetAxisMin(1), g.GetAxisMax(1)};
  // These extreme values stand for an axis that has no range yet, and a band on it cannot be
  // converted.
  if (shown.xMin == DBL_MAX || shown.xMax == DBL_MIN || shown.yMin == DBL_MAX || shown.yMax == DBL_MIN) return;
  const POINT a = m_pDecayGraph->m_ptSelStart, b = m_pDecayGraph->m_ptSelEnd;
  CGraphScaleData sa, sr;
  dm.GetLifetimeGraphScales(sa, sr);
  const auto z = views::ZoomToBand(g.m_PlotRect, {a.x, a.y}, {b.x, b.y}, shown, sa.Linear != 0);
  if (!z) return;
  // Automatic scaling and Optimize take precedence in ApplyDecayScale, so all three are switched
  // off or the fixed limits would have no effect.
  sa.Flag1 = sa.Flag2 = 0;
  sa.Optimize = 0;
  sa.FixedXMin = z->xMin;
  sa.FixedXMax = z->xMax;
  sa.FixedYMin = z->yMin;
  sa.FixedYMax = z->yMax;
  dm.SetLifetimeGraphScales(sa, sr);
  RefreshGraphs(-1);
  for (int k = 0; k < 4; ++k) SetCursor(k, m_dCursor[k]);
  // Lets the Optimize button show that its setting has just been switched off.
  UpdateControlStates(false);
  m_pDecayGraph->Invalidate();
}

// Returns to automatic scaling of both axes. The fixed limits remain stored, and Optimize is not
// switched on again.
void CLifetimeMeasView::Unzoom() {
  CDataManager& dm = *m_Context.data;
  CGraphScaleData a, r;
  dm.GetLifetimeGraphScales(a, r);
  a.Flag1 = a.Flag2 = 1;
  dm.SetLifetimeGraphScales(a, r);
  RefreshGraphs(-1);
}

// Passes the request to the main frame; the last parameter is 1 for Save and 0 for Save As.
// Without a frame nothing happens.
void CLifetimeMeasView::OnSave(bool save) {
  if (!IsCommandEnabled(save ? ID_FILE_SAVE : ID_FILE_SAVE_AS) || !m_Context.mainFrame) return;
  if (plat::HWND frame = m_Context.mainFrame()) plat::SendMessage(frame, WM_SAVE_DATA, 0, save ? 1 : 0);
}

// Saving is refused during printing as well as during a measurement; the other known commands ask
// only for the latter. Unknown ids are reported as disabled.
bool CLifetimeMeasView::IsCommandEnabled(int id) const {
  const bool idle = !Measuring();
  switch (id) {
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS:
      return idle && !m_Context.Printing();
    case ID_FILE_OPEN:
    case ID_PAGE_SETUP:
    case ID_PRINT:
    case ID_PRINT_PREVIEW:
      return idle;
    default:
      return false;
  }
}

void CLifetimeMeasView::resizeEvent(QResizeEvent* e) {
  plat::ui::View::resizeEvent(e);
  plat::Guarded([&] { Layout(e->size().width(), e->size().height()); });
}

// Finds the horizontal places by row, lets LayoutForm work out the vertical ones, then moves the
// widgets. Starting from m_RowSpans and not from the present widths lets squeezed controls regain
// their size when the window grows.
void CLifetimeMeasView::Layout(int cx, int cy) {
  lifetime::FormRects now;
  for (const lifetime::FormControl& c : lifetime::FormTemplate())
    if (QWidget* w = GetDlgItem(c.id)) now[c.id] = w->geometry();
  // Rows wider than the window give up spare room in their controls and
  // gaps, and go on two lines when that is not enough.
  static const std::vector<std::vector<int>> kBreaks = {{9, 6, 3}, {9, 6, 3}, {8, 6, 2}, {}, {5, 4, 3, 2, 1}};
  const auto& rows = FormRows();
  lifetime::RowLines lines{};
  std::map<int, widgets::RowSpan> placed;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    std::vector<widgets::RowSpan> spans;
    int height = 0;
    for (int id : rows[k]) {
      spans.push_back(m_RowSpans.at(id));
      height = std::max(height, now[id].height());
    }
    int split = 0;
    // The break lists name positions where a row may be parted. In the first row, 9 sends only the
    // tail-fit box to the second line, while 6 sends everything from the second cursor label on.
    // The data information row has no break and can only be squeezed.
    const std::vector<widgets::RowSpan> fitted = widgets::FitRow(spans, kBreaks[k], cx - 4, &split);
    for (std::size_t i = 0; i < rows[k].size(); ++i) placed[rows[k][i]] = fitted[i];
    // The second line needs the height of the tallest control in the row and a gap of 6 pixels; a
    // row on one line needs no lift.
    if (k < lines.size()) lines[k] = {split, split > 0 ? height + 6 : 0};
  }
  lifetime::FormRects rects = lifetime::LayoutForm(now, cx, cy, lines);
  // LayoutForm left the rows' horizontal places as they were, so they are filled in after it.
  for (const auto& [id, span] : placed) {
    rects[id].moveLeft(span.left);
    rects[id].setWidth(span.width);
  }
  // Widgets already in place are not touched, which saves needless moves.
  for (const auto& [id, rect] : rects)
    if (QWidget* w = GetDlgItem(id); w != nullptr && w->geometry() != rect) w->setGeometry(rect);
  m_pList->FitColumnWidths();
  if (!m_bInitialized) return;
  // The plot has a new size, so the cursors must be placed by value again; their old pixels no
  // longer fit.
  for (int k = 0; k < 4; ++k) SetCursor(k, m_dCursor[k]);
  m_pTools->PlaceTimeWindowMarkers();
  m_pDecayGraph->Invalidate();
}

void CLifetimeMeasView::OnDeleteAll() {
  if (plat::MessageBox(res::LoadString(14000), "", plat::MB_OKCANCEL) != plat::IDOK) return;
  DeleteAllProfiles();
}

// Moves the excitation of the selected decay by one channel, up for a step of 1 and down for -1.
// ShiftText shows the opposite sign, so an upward step lowers the displayed time.
void CLifetimeMeasView::StepExcitationShift(int step) {
  CDataManager& dm = *m_Context.data;
  const int sel = SelectedIndex();
  if (sel < 0) return;
  std::string shift;
  const bool found = dm.VisitLifetimeProfile(sel, [&](CLifetimeProfData& p) {
    p.IRFShift += step >= 1 ? 1 : -1;
    shift = ShiftText(p);
  });
  if (!found) return;
  // The displayed excitation depends on the shift, so the display data are renewed before
  // ShowFitCurves copies them.
  RenewDisplaySeries();
  m_pShift->setText(Q(shift));
  ShowFitCurves(sel);
  RefreshGraphs(-1);
  UpdateControlStates(false);
}

// Sets the fit range from the data of one decay, and for a negative index from the selected or
// else the last one. In guided mode the two Fix boxes are disregarded.
void CLifetimeMeasView::SetAutoFitRange(int index) {
  CDataManager& dm = *m_Context.data;
  const bool guided = Guided();
  const bool fixEm = m_pFixEmission->isChecked() && !guided;
  const bool fixEx = m_pFixExcitation->isChecked() && !guided;
  const int selected = SelectedIndex();
  const bool tail = m_pTailFit->isChecked();
  const bool set = dm.VisitLifetimeProfiles([&](const auto& decays) {
    if (index < 0) index = selected >= 0 ? selected : decays.Count() - 1;
    CLifetimeProfData* p = decays.At(index);
    // Without times or counts there is nothing to derive a range from; cursors, edits and profile
    // stay as they are.
    if (p == nullptr || p->TimeDisplay.empty() || p->Counts.empty()) return false;
    // Read through a const reference, as in CopyDecay, since the series may be shared with others.
    const CLifetimeProfData& read = *p;
    const std::vector<double> none;
    const lifetime::FitRangeChannels r =
        lifetime::AutoFitRange(read.Counts, read.HasIRF ? read.IRF.Values() : none, read.TimeDisplay,
                               dm.GetFittingSetup(), dm.GetFittingSetup().UseDefault != 0 || guided);
    const Series& t = read.TimeDisplay;
    if (!fixEm) {
      // The result gives channels; the cursors hold the times of those channels on the display
      // axis.
      m_dCursor[0] = t[r.emStart];
      m_dCursor[1] = t[r.emEnd];
    }
    if (!fixEx) {
      // A tail fit uses one range for both, so the excitation pair repeats the emission pair,
      // which may itself be a fixed one.
      m_dCursor[2] = tail ? m_dCursor[0] : t[r.exStart];
      m_dCursor[3] = tail ? m_dCursor[1] : t[r.exEnd];
    }
    p->CursorTime = m_dCursor;
    return true;
  });
  if (!set) return;
  for (int k = 0; k < 4; ++k) {
    // A fixed pair has not changed, so its cursors and edits need no update.
    if ((k < 2 && fixEm) || (k >= 2 && fixEx)) continue;
    SetCursor(k, m_dCursor[k]);
    SetEditValue(k, m_dCursor[k]);
  }
}

// The context can supply its own way of running dialogs; without one the dialog runs modally.
int CLifetimeMeasView::RunDialog(plat::ui::Dialog& dlg) {
  return m_Context.runDialog ? m_Context.runDialog(dlg) : dlg.DoModal();
}

// Fills the dialog with the common start values, or with the selected decay's own when the common
// ones are not held, and commits the input on OK.
void CLifetimeMeasView::OnTauSetup() {
  CDataManager& dm = *m_Context.data;
  CTauSetupDlg dlg(this);
  const int sel = SelectedIndex();
  dm.VisitLifetimeProfiles([&](const auto& decays) {
    const FitStartValues record = dm.FitStartRecord();
    dlg.m_bUseAll = dm.GetHoldStartValues();
    for (int j = 0; j < 5; ++j) {
      dlg.m_dTau[j] = record.tau[j];
      dlg.m_bTauFixed[j] = record.fixTau[j];
    }
    dlg.m_dBG = record.background;
    dlg.m_bBGFixed = record.fixBackground;
    const CLifetimeProfData* p = decays.At(sel);
    // With held start values, or without a selected decay, the common record filled in above
    // remains.
    if (dm.GetHoldStartValues() != 1 && p != nullptr) {
      dlg.m_bUseAll = p->UseOwnStartValues;
      for (int j = 0; j < 5; ++j) {
        dlg.m_bTauFixed[j] = p->FixTau[j];
        // Only fitted components have a lifetime: with two of them the first two are shown and the
        // other three are 0.
        dlg.m_dTau[j] = j < p->ComponentCount ? p->Tau[j] : 0.0;
      }
      dlg.m_bBGFixed = p->FixBackground;
      dlg.m_dBG = p->Background;
    }
  });
  dlg.m_dUnitFactor = dm.GetTimeUnitFactor();
  if (RunDialog(dlg) != plat::IDOK) return;
  FitStartValues values;
  for (int j = 0; j < 5; ++j) {
    values.tau[j] = dlg.m_dTau[j];
    values.fixTau[j] = dlg.m_bTauFixed[j];
  }
  values.background = dlg.m_dBG;
  values.fixBackground = dlg.m_bBGFixed;
  dm.CommitStartValues(values, dlg.m_bUseAll != 0, sel);
}

// Edits the fit settings. On OK the fit range is derived again, so cursors placed by hand are
// replaced unless their Fix box is set.
void CLifetimeMeasView::OnFittingSetup() {
  CDataManager& dm = *m_Context.data;
  CFittingSetupDlg dlg(this);
  dlg.m_Setup = dm.GetFittingSetup();
  dlg.m_bTailFit = m_pTailFit->isChecked();
  if (RunDialog(dlg) != plat::IDOK) return;
  // A copy taken before the settings are overwritten, as the comparison after it needs the old
  // values.
  const CFittingSetupData before = dm.GetFittingSetup();
  *dm.EditFittingSetup() = dlg.m_Setup;
  // Of the settings, these two change how the excitation is displayed, so the other ones do not
  // cause a renewal.
  if (before.ShiftDisplay != dlg.m_Setup.ShiftDisplay || before.IRFNormalize != dlg.m_Setup.IRFNormalize)
    RenewDisplaySeries();
  SetAutoFitRange(-1);
  UpdateResultRows(false);
  UpdateControlStates(false);
}

void CLifetimeMeasView::OnGraphSetup() {
  CDataManager& dm = *m_Context.data;
  CLifetimeGraphSetupDlg dlg(this);
  dm.GetLifetimeGraphScales(dlg.m_scaleProfile, dlg.m_scaleResidual);
  if (RunDialog(dlg) != plat::IDOK) return;
  // The normalisation limits come from the view's cursors at the time of OK and not from what the
  // dialog was opened with.
  dlg.m_scaleProfile.NormalizeCursor1 = m_dCursor[0];
  dlg.m_scaleProfile.NormalizeCursor2 = m_dCursor[1];
  dm.SetLifetimeGraphScales(dlg.m_scaleProfile, dlg.m_scaleResidual);
  RenewDisplaySeries();
  RefreshGraphs(-1);
  UpdateControlStates(false);
}

void CLifetimeMeasView::OnColumnSelect() {
  CDataManager& dm = *m_Context.data;
  CLifetimeColSelectDlg dlg(this);
  dlg.m_Select = dm.GetLifetimeColSelect();
  dlg.m_bUseXYStage = dm.GetAppSetting().UseXYStage != 0;
  dlg.m_bAnisotropy = dm.GetSettings().MeasType == 1;
  if (RunDialog(dlg) != plat::IDOK) return;
  *dm.EditLifetimeColSelect() = dlg.m_Select;
  // All rows are rewritten first, so the widths fitted after that are based on the new columns.
  UpdateResultRows(true);
  m_pList->FitColumnWidths();
}

// The setting is stored before the refresh, because ApplyDecayScale reads it from the store.
void CLifetimeMeasView::SetOptimize(bool on) {
  CDataManager& dm = *m_Context.data;
  CGraphScaleData a, r;
  dm.GetLifetimeGraphScales(a, r);
  a.Optimize = on ? 1 : 0;
  dm.SetLifetimeGraphScales(a, r);
  m_pOptimize->setChecked(on);
  RefreshGraphs(-1);
}

// Finds the channel whose time lies nearest to cursor 1. It expects rising times and walks on
// while the next one is strictly nearer.
int CLifetimeMeasView::NearestToCursor1(const std::vector<double>& axis) const {
  if (axis.empty()) return static_cast<int>(NEAREST_INDEX_NONE);
  const double v = m_dCursor[0];
  // For times 0, 1, 2, 3 a cursor at 1.6 gives channel 2. At 1.5 channels 1 and 2 are equally near
  // and the lower one is kept.
  std::size_t i = 0;
  while (i + 1 < axis.size() && std::fabs(axis[i + 1] - v) < std::fabs(axis[i] - v)) ++i;
  return static_cast<int>(i);
}

// Checks or clears all rows at once, with w as the new state. Profile, series and row are set
// together here, and the ranges are calculated once at the end.
plat::LRESULT CLifetimeMeasView::OnListColumnClick(plat::WPARAM w, plat::LPARAM) {
  CDataManager& dm = *m_Context.data;
  const bool on = w != 0;
  // Otherwise each SetCheck would run the whole handling of a single changed row.
  m_bUpdatingRows = true;
  const int rows = m_pList->GetItemCount();
  for (int i = 0; i < rows; ++i) {
    dm.VisitLifetimeProfile(i, [on](CLifetimeProfData& p) { p.Checked = on ? 1 : 0; });
    if (i < static_cast<int>(m_arDecaySeriesId.size()) && m_arDecaySeriesId[i] >= 0)
      m_pDecayGraph->SetDataVisible(m_arDecaySeriesId[i], on ? 1 : 0);
    m_pList->SetCheck(i, on);
  }
  m_bUpdatingRows = false;
  RefreshGraphs(-1);
  return 0;
}

plat::ui::DocTemplate::ViewFactory MakeLifetimeViewFactory(LifetimeViewContext context) {
  // The factory keeps its own copy of the context, so it can make further views after the caller's
  // context has gone.
  return [context](plat::ui::Document&) -> plat::ui::View* { return new CLifetimeMeasView(context); };
}

void CLifetimeMeasView::CopyData(bool stageConnected) {
  if (m_Context.data) CopyLifetimeData(*m_Context.data, SelectedIndex(), stageConnected, this);
}

void CLifetimeMeasView::CopyImage() { CopyLifetimeImage(m_pDecayGraph); }

void CLifetimeMeasView::RedrawAll() {
  // The change notice before it has rebound the series.
  RefreshGraphs(-1);
  UpdateResultRows(true);
  if (SelectedIndex() >= 0) ShowFitCurves(SelectedIndex());
}
