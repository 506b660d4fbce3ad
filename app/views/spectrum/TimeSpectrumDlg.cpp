/*
 * Edits the windows of a time-resolved spectrum in a modeless dialog. The condition holds the
 * values and the edits merely show them: a handler reads the reference axis, alters the condition
 * through Change, rewrites the affected rows from it and then sends the main window a message to
 * move a marker or rebuild the curves. Closing hides the dialog, and Open initialises it again
 * from the condition. m_nShown, the number of visible rows, has to follow the condition's window
 * count.
 */
#include "app/views/spectrum/TimeSpectrumDlg.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <cstdlib>

#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/views/spectrum/TimeWindows.h"
#include "platform/core/guard.h"
#include "platform/core/msgbox.h"
#include "platform/ui/dialog_builders.h"
#include "platform/ui/dialogs.h"

using res::Localized;
namespace tres = spectrum::tres;

namespace {

constexpr int kFirstRowY = 44;
constexpr int kRowDu = 14;
// In dialog units: with ten rows the buttons start at 44 + 140 + 6 = 190.
constexpr int kButtonY = kFirstRowY + kRowDu * CTimeSpectrumDlg::kRows + 6;

// strtod gives 0 for an empty or unreadable text.
double TypedValue(const CNumericEdit& e) { return std::strtod(e.text().toStdString().c_str(), nullptr); }

}  // namespace

CTimeSpectrumDlg::CTimeSpectrumDlg(QWidget* parent)
    : plat::ui::Dialog(parent),
      m_Count(this),
      m_Correction(Localized("Correction of Time resolved spectrum", "時間分解スペクトルの補正"), this),
      m_OpenButton(Localized("Open", "開く"), this),
      m_SaveButton(Localized("Save", "保存"), this),
      m_CloseButton(Localized("Close", "閉じる"), this) {
  setWindowTitle(Localized("Time resolved spectrum setting", "時間分解スペクトル設定"));
  setModal(false);
  SetTemplateSize(276, kButtonY + 20);
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("Number of spectrum", "スペクトル数"), {8, 8, 70, 10});
  plat::ui::AddControl(*this, IDC_COUNT, &m_Count, {80, 6, 30, 13});
  plat::ui::AddControl(*this, IDC_CORRECTION, &m_Correction, {118, 7, 156, 10});
  const char* heads[][2] = {{"Position 0", "ゼロ位置"},
                            {"Name", "名前"},
                            {"Cursor\nPosition L", "カーソル\n位置 L"},
                            {"Cursor\nPosition R", "カーソル\n位置 R"},
                            {"difference", "差"}};
  const int headX[] = {2, 40, 66, 130, 194};
  const int headWidth[] = {36, 24, 50, 50, 50};
  for (int k = 0; k < 5; ++k)
    plat::ui::AddLabel(*this, plat::ui::kNoId, Localized(heads[k][0], heads[k][1]), {headX[k], 20, headWidth[k], 20},
                       plat::ui::LabelWrap::On);
  for (int k = 0; k < 3; ++k) {
    // The controls are members built without a parent, so each one must be attached to the dialog
    // before it can appear in it.
    m_Units[static_cast<std::size_t>(k)].setParent(this);
    Place(&m_Units[static_cast<std::size_t>(k)], 116 + 64 * k, 34, 14, 8);
    SetControlId(&m_Units[static_cast<std::size_t>(k)], 1858 - k);
  }
  for (int i = 0; i < kRows; ++i) {
    const auto r = static_cast<std::size_t>(i);
    const int y = kFirstRowY + kRowDu * i;
    m_Zero[r].setParent(this);
    m_Names[r].setParent(this);
    m_Names[r].setText(QString::number(i + 1));
    QPalette pal = m_Names[r].palette();
    pal.setColor(QPalette::WindowText, WindowColor(i));
    m_Names[r].setPalette(pal);
    Place(&m_Zero[r], 14, y + 1, 10, 10);
    Place(&m_Names[r], 44, y + 1, 14, 10);
    SetControlId(&m_Zero[r], IDC_ZERO_FIRST + i);
    SetControlId(&m_Names[r], IDC_NAME_FIRST + 8 * i);
    CNumericEdit* edits[] = {&m_Start[r], &m_End[r], &m_Difference[r]};
    for (int c = 0; c < 3; ++c) {
      CNumericEdit* e = edits[c];
      e->setParent(this);
      e->m_bAllowMinus = 1;
      e->m_bAllowPlus = 1;
      e->m_bAllowPoint = 1;
      e->m_bAcceptZero = 1;
      Place(e, 66 + 64 * c, y, 50, 12);
      // Each row owns a block of 8 ids: the name at +0, the edits at +1, +3 and +5, and their
      // arrows at +2, +4 and +6. The kill-focus entries below rely on these offsets.
      SetControlId(e, IDC_NAME_FIRST + 8 * i + 1 + 2 * c);
      QSpinBox& spin = m_Spins[r * 3 + static_cast<std::size_t>(c)];
      spin.setParent(this);
      Place(&spin, 116 + 64 * c, y, 10, 12);
      SetControlId(&spin, IDC_NAME_FIRST + 8 * i + 2 + 2 * c);
      // The arrows only step; the value itself lives in the edit.
      spin.setRange(-1, 1);
      spin.setValue(0);
      spin.installEventFilter(this);
      // An upward step arrives as 1 and is passed on as -1. The value then returns to 0 with
      // signals blocked; left at 1, the end of the range, a second upward click would change
      // nothing and send no signal.
      QObject::connect(&spin, &QSpinBox::valueChanged, this, [this, i, c, &spin](int v) {
        if (v == 0) return;
        plat::Guarded([&] { OnSpin(i, c, v > 0 ? -1 : 1); });
        const QSignalBlocker block(spin);
        spin.setValue(0);
      });
    }
    Map().OnCommand(IDC_ZERO_FIRST + i, [this, i] { OnZeroBaseClicked(i); });
    Map().OnNotify(IDC_NAME_FIRST + 8 * i + 1, plat::ui::EN_KILLFOCUS, [this, i] { OnKillFocusStart(i); });
    Map().OnNotify(IDC_NAME_FIRST + 8 * i + 3, plat::ui::EN_KILLFOCUS, [this, i] { OnKillFocusEnd(i); });
    Map().OnNotify(IDC_NAME_FIRST + 8 * i + 5, plat::ui::EN_KILLFOCUS, [this, i] { OnKillFocusDifference(i); });
  }
  m_Count.m_bAllowPlus = 1;
  m_Count.m_bAllowPoint = 0;
  m_Count.m_bAcceptZero = 1;
  m_Count.installEventFilter(this);
  Place(&m_CloseButton, 30, kButtonY, 60, 14);
  Place(&m_OpenButton, 108, kButtonY, 60, 14);
  Place(&m_SaveButton, 186, kButtonY, 60, 14);
  SetControlId(&m_CloseButton, plat::IDOK);
  SetControlId(&m_OpenButton, IDC_OPEN);
  SetControlId(&m_SaveButton, IDC_SAVE);
  // Enter only moves on from the count edit (see eventFilter).
  SetEnterRule(Rule::Ignore());
  Map().OnNotify(IDC_COUNT, plat::ui::EN_KILLFOCUS, [this] { OnKillFocusCount(); });
  Map().OnCommand(IDC_CORRECTION, [this] { OnCorrectionClicked(); });
  Map().OnCommand(IDC_OPEN, [this] { OnOpenWindows(); });
  Map().OnCommand(IDC_SAVE, [this] { OnSaveWindows(); });
}

// The same ten colours as spectrum::WindowColor, written here in RGB order. Both tables have to
// change together, or a row's number no longer matches the colour of its curve.
QColor CTimeSpectrumDlg::WindowColor(int row) {
  static const QColor colors[kRows] = {{160, 0, 160}, {0, 0, 80},      {80, 80, 0}, {0, 80, 0},  {0, 80, 80},
                                       {160, 0, 0},   {100, 100, 100}, {80, 0, 80}, {0, 0, 200}, {80, 0, 0}};
  return row >= 0 && row < kRows ? colors[row] : QColor(0, 0, 0);
}

void CTimeSpectrumDlg::Open() {
  // While the window is already open, Open just brings it to the front and leaves the rows as they
  // are.
  if (!m_bWindow) {
    m_bWindow = true;
    OnInitDialog();
  }
  show();
  raise();
}

bool CTimeSpectrumDlg::OnInitDialog() {
  if (m_Services.showSpectra) m_Services.showSpectra();
  // The window outlives its closing (it is only hidden): the template's
  // measures are taken once, before rows were hidden and buttons moved up.
  if (m_nFullHeight == 0) {
    m_nButtonTop = m_CloseButton.y();
    // Taken from pixels, this height includes a share of the gap above the buttons: (190 - 44) /
    // 10 is 14.6 dialog units per row, not 14.
    m_nRowHeight = (m_nButtonTop - m_Start[0].y()) / kRows;
    m_nFullHeight = height();
  }
  m_nShown = Cond() ? tres::WindowCount(*Cond()) : 0;
  UpdateZeroBaseRadio();
  UpdateAllEdits();
  ShowSpectrumRows();
  UpdateUnitLabels();
  m_Correction.setVisible(m_Services.correctionShown && m_Services.correctionShown() != 0);
  m_Correction.setChecked(m_Services.correction && m_Services.correction() != 0);
  return true;
}

// The last lifetime axis serves as the reference; without any axis the result is empty.
std::vector<double> CTimeSpectrumDlg::ReferenceAxis() const {
  if (!m_Services.lifetimeAxes) return {};
  auto axes = m_Services.lifetimeAxes();
  return axes.empty() ? std::vector<double>{} : axes.back();
}

// Writes to the condition go through here. Callers capture locals by reference and read them
// straight afterwards, so edit has to run fn before it returns. False means there is no editor and
// fn did not run.
bool CTimeSpectrumDlg::Change(const std::function<void(CTimeSpectrumCond&)>& fn) {
  if (!m_Cond.edit) return false;
  m_Cond.edit(fn);
  return true;
}

void CTimeSpectrumDlg::Send(uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  if (m_Services.mainWindow)
    if (plat::HWND h = m_Services.mainWindow()) plat::SendMessage(h, msg, w, l);
}

// The texts come from the condition, not from what was typed, so a row shows the value that was
// actually stored.
void CTimeSpectrumDlg::WriteRow(int row) {
  if (!Cond() || row < 0 || row >= kRows) return;
  const auto r = static_cast<std::size_t>(row);
  const tres::RowValues v = tres::ShownRow(*Cond(), row);
  m_Start[r].setText(QString::fromStdString(tres::FormatShown(v.start)));
  m_End[r].setText(QString::fromStdString(tres::FormatShown(v.end)));
  m_Difference[r].setText(QString::fromStdString(tres::FormatShown(v.difference)));
}

void CTimeSpectrumDlg::UpdateAllEdits() {
  if (!m_bWindow || !Cond()) return;
  m_Count.setText(QString::number(Cond()->SpectruNum));
  for (int i = 0; i < kRows; ++i) WriteRow(i);
}

void CTimeSpectrumDlg::UpdateZeroBaseRadio() {
  // All boxes are cleared first, which leaves none checked when there is no zero base.
  for (auto& box : m_Zero) box.setChecked(false);
  const int z = Cond() ? tres::ZeroBase(*Cond()) : -1;
  if (z >= 0) m_Zero[static_cast<std::size_t>(z)].setChecked(true);
}

void CTimeSpectrumDlg::ShowSpectrumRows() {
  const int n = std::clamp(m_nShown, 0, kRows);
  m_Count.setText(QString::number(n));
  // With n = 4 and a row height of 30 pixels, 6 * 30 = 180 pixels are cut. Height and button
  // position are computed from the stored full measures, so repeated calls do not add up.
  const int cut = (kRows - n) * m_nRowHeight;
  setFixedHeight(m_nFullHeight - cut);
  for (QPushButton* b : {&m_CloseButton, &m_OpenButton, &m_SaveButton}) b->move(b->x(), m_nButtonTop - cut);
  for (int i = 0; i < kRows; ++i) {
    const auto r = static_cast<std::size_t>(i);
    const bool on = i < n;
    for (QWidget* w : std::initializer_list<QWidget*>{&m_Zero[r], &m_Names[r], &m_Start[r], &m_End[r], &m_Difference[r],
                                                      &m_Spins[r * 3], &m_Spins[r * 3 + 1], &m_Spins[r * 3 + 2]})
      w->setVisible(on);
  }
}

void CTimeSpectrumDlg::UpdateUnitLabels() {
  // Without a unit service, mode 1 applies, here as in the other unit lookups.
  const int mode = m_Services.unitMode ? m_Services.unitMode() : 1;
  for (auto& l : m_Units) l.setText(tres::UnitLabel(mode));
}

void CTimeSpectrumDlg::OnTimeUnitChanged() {
  const double factor = tres::UnitFactor(m_Services.unitMode ? m_Services.unitMode() : 1);
  // The factor has to be stored before the edits are rewritten, because they are filled from the
  // condition.
  Change([factor](CTimeSpectrumCond& c) { c.XUnit = factor; });
  UpdateAllEdits();
  UpdateUnitLabels();
}

void CTimeSpectrumDlg::CalcDataTimeRange() {
  if (!Cond() || !m_Services.lifetimeAxes) return;
  double lo = 0.0, hi = 0.0;
  if (tres::DataTimeRange(m_Services.lifetimeAxes(), &lo, &hi))
    Change([lo, hi](CTimeSpectrumCond& c) {
      c.TimeRangeMin = lo;
      c.TimeRangeMax = hi;
    });
}

void CTimeSpectrumDlg::RefreshRows() {
  // A closed dialog needs no refresh: Open reads the condition again.
  if (!m_bWindow || !Cond()) return;
  m_nShown = tres::WindowCount(*Cond());
  UpdateZeroBaseRadio();
  UpdateAllEdits();
  ShowSpectrumRows();
}

void CTimeSpectrumDlg::UpdateRowFromStart(int row) {
  if (!m_bWindow || !Cond() || row < 0 || row >= kRows) return;
  // Neighbouring windows share a boundary, so moving a start can alter other rows as well; the
  // returned update names the rows to rewrite. In the marker message, 0 stands for a start and 1
  // for an end, followed by the row.
  const tres::RowUpdate u = tres::AfterStartMoved(*Cond(), row);
  for (int r : u.rows) WriteRow(r);
  if (u.all) UpdateAllEdits();
  Send(WM_TRES_MOVE_MARKER, 0, row);
}

void CTimeSpectrumDlg::UpdateRowFromEnd(int row) {
  if (!m_bWindow || !Cond() || row < 0 || row >= kRows) return;
  const tres::RowUpdate u = tres::AfterEndMoved(*Cond(), row);
  for (int r : u.rows) WriteRow(r);
  if (u.all) UpdateAllEdits();
  Send(WM_TRES_MOVE_MARKER, 1, row);
}

void CTimeSpectrumDlg::OnKillFocusCount() {
  if (!Cond()) return;
  const std::string text = m_Count.text().toStdString();
  if (text.empty()) {
    m_Count.setText("0");
    return;
  }
  long n = std::strtol(text.c_str(), nullptr, 10);
  if (n > kRows) {
    n = kRows;
    m_Count.setText("10");
  }
  if (n < 0) n = 0;
  // Leaving the field with an unchanged count stops here, which spares the windows a new division
  // and the curves a rebuild.
  if (static_cast<int>(n) == m_nShown) return;
  // The data's time range is stored first, so that SetCount works on a condition with the current
  // range.
  CalcDataTimeRange();
  m_nShown = static_cast<int>(n);
  const std::vector<double> axis = ReferenceAxis();
  Change([&](CTimeSpectrumCond& c) { tres::SetCount(c, axis, m_nShown); });
  UpdateZeroBaseRadio();
  UpdateAllEdits();
  ShowSpectrumRows();
  Send(WM_TRES_REBUILD, 1, 0);
}

void CTimeSpectrumDlg::OnKillFocusStart(int row) {
  // The axis and the typed value are fetched before Change, so the edit itself just does the
  // arithmetic. If no boundary moved, no message is sent.
  const std::vector<double> axis = ReferenceAxis();
  const double typed = TypedValue(m_Start[static_cast<std::size_t>(row)]);
  bool moved = false;
  Change([&](CTimeSpectrumCond& c) { moved = tres::SetStart(c, axis, row, typed); });
  if (!moved) return;
  UpdateRowFromStart(row);
  Send(WM_TRES_WINDOWS_CHANGED, 0, 0);
}

void CTimeSpectrumDlg::OnKillFocusEnd(int row) {
  const std::vector<double> axis = ReferenceAxis();
  const double typed = TypedValue(m_End[static_cast<std::size_t>(row)]);
  bool moved = false;
  Change([&](CTimeSpectrumCond& c) { moved = tres::SetEnd(c, axis, row, typed); });
  if (!moved) return;
  UpdateRowFromEnd(row);
  Send(WM_TRES_WINDOWS_CHANGED, 0, 0);
}

void CTimeSpectrumDlg::OnKillFocusDifference(int row) {
  const std::vector<double> axis = ReferenceAxis();
  const double typed = TypedValue(m_Difference[static_cast<std::size_t>(row)]);
  bool moved = false;
  Change([&](CTimeSpectrumCond& c) { moved = tres::SetDifference(c, axis, row, typed); });
  if (!moved) return;
  UpdateRowFromDifference(row);
  Send(WM_TRES_WINDOWS_CHANGED, 0, 0);
}

void CTimeSpectrumDlg::OnSpin(int row, int column, int delta) {
  // Column 0 moves the start; the end and difference columns both move the end. This handler sends
  // marker moves but not WM_TRES_WINDOWS_CHANGED, which follows from eventFilter when the mouse
  // button is released, so holding an arrow does not send it at every step.
  const auto edge = column == 0 ? tres::SpinEdge::kStart : tres::SpinEdge::kEnd;
  const std::vector<double> axis = ReferenceAxis();
  bool moved = false;
  Change([&](CTimeSpectrumCond& c) { moved = tres::Spin(c, axis, row, edge, delta); });
  if (!moved) return;
  if (column == 0)
    UpdateRowFromStart(row);
  else
    UpdateRowFromEnd(row);
}

void CTimeSpectrumDlg::OnZeroBaseClicked(int row) {
  // Without an editor nothing was toggled, so neither the display nor the curves are touched.
  if (!Change([row](CTimeSpectrumCond& c) { tres::ToggleZeroBase(c, row); })) return;
  UpdateZeroBaseRadio();
  UpdateAllEdits();
  Send(WM_TRES_REBUILD, 1, 0);
}

void CTimeSpectrumDlg::OnCorrectionClicked() {
  if (m_Services.setCorrection) m_Services.setCorrection(m_Correction.isChecked() ? 1 : 0);
  Send(WM_TRES_REBUILD, 1, 0);
}

void CTimeSpectrumDlg::OnOpenWindows() {
  if (!Cond()) return;
  const auto path = plat::ui::GetOpenFileName(Localized("Open", "開く"), "", res::LoadString(12024), this);
  if (!path) return;
  // This comes before the copy is taken, so that the copy carries the current time range.
  CalcDataTimeRange();
  // The file is read into a copy, so that no edit waits on the disk.
  CTimeSpectrumCond read = *Cond();
  // A failed read has altered just the copy, so the present windows stay in place.
  if (!tres::ReadWindowsFile(read, *path)) {
    plat::MessageBox(res::LoadString(11024), "", plat::MB_OK | plat::MB_ICONWARNING);
    return;
  }
  // The displayed unit follows the current mode, whatever factor the copy holds after reading.
  read.XUnit = tres::UnitFactor(m_Services.unitMode ? m_Services.unitMode() : 1);
  Change([&read](CTimeSpectrumCond& c) { c = read; });
  // The row count is taken from the new condition before the rows are shown; the old count would
  // show too many or too few.
  m_nShown = tres::WindowCount(*Cond());
  UpdateZeroBaseRadio();
  UpdateAllEdits();
  ShowSpectrumRows();
  Send(WM_TRES_REBUILD, 1, 0);
}

void CTimeSpectrumDlg::OnSaveWindows() {
  if (!Cond()) return;
  const auto path = plat::ui::GetSaveFileName(Localized("Save", "保存"), "", "", res::LoadString(12024),
                                              res::LoadString(12025), this);
  if (!path) return;
  if (!tres::WriteWindowsFile(*Cond(), *path))
    plat::MessageBox(Localized("Failed to save the file.", "ファイルを保存できませんでした。"), "",
                     plat::MB_OK | plat::MB_ICONWARNING);
}

void CTimeSpectrumDlg::Destroy() {
  // Clearing the flag makes the row updates return early while the dialog is hidden and makes the
  // next Open initialise it again. The object and its measures stay alive.
  m_bWindow = false;
  hide();
}

void CTimeSpectrumDlg::OnOK() {
  Send(WM_TRES_REBUILD, 1, 0);
  Send(WM_TRES_DIALOG_CLOSED, 0, 0);
  Destroy();
}

// Differs from OnOK just in not asking for a rebuild. Edits were written to the condition as they
// were made, and nothing is rolled back here.
void CTimeSpectrumDlg::OnCancel() {
  Send(WM_TRES_DIALOG_CLOSED, 0, 0);
  Destroy();
}

bool CTimeSpectrumDlg::eventFilter(QObject* watched, QEvent* e) {
  if (watched == &m_Count && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Moving the focus on makes the count field lose it, and that is what applies the typed
      // number. The key is consumed here.
      focusNextChild();
      return true;
    }
  }
  // Releasing the left button on an arrow control ends a run of steps, and the change is announced
  // once. The event still goes on to the base class.
  if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
    for (auto& spin : m_Spins)
      if (watched == &spin) {
        Send(WM_TRES_WINDOWS_CHANGED, 0, 0);
        break;
      }
  return plat::ui::Dialog::eventFilter(watched, e);
}
