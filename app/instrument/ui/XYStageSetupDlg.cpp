/*
 * Drives the stage from the dialog's fields and buttons. A typed or jogged target is parsed,
 * limited and rounded by ClampX or ClampY, then handed to Move, which sets the simulated position
 * or starts the real axis and waits for it. The position each field last accepted is kept beside
 * it, so that unusable text can be replaced. m_pStage must be set before the dialog is
 * initialised; m_pDataManager may stay null, and then the steps and the IRF point keep their
 * values and no window position is stored.
 */
#include "app/instrument/ui/XYStageSetupDlg.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <cmath>
#include <cstdint>
#include <limits>

#include "app/data/DataManager.h"
#include "app/resources/StringTable.h"
#include "app/widgets/edits.h"
#include "app/widgets/listviewex.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/ui/dialog_builders.h"
#include "platform/ui/dialogs.h"

namespace {

// Enter has a command of its own, apart from IDOK, so that it can act on the focused field without
// closing the dialog.
constexpr int kEnterCommand = 0x7F02;

// Positions are counted in thousandths of the length unit, in 64 bits; a
// value a rounding error below a whole thousandth counts as that thousandth,
// so a shown position stays where it is when it is taken again.
int64_t Thousandths(double v) { return static_cast<int64_t>(std::trunc(v * 1000.0 + std::copysign(1e-6, v))); }

// Beyond this the thousandths no longer fit the count exactly.
constexpr double kLargest = 9.0e12;

// Three decimals show the unit that Thousandths counts in. A finer position is rounded for display
// only; Move still gets the full value.
std::string Text(double v) { return plat::Format("%.03f", v); }

}  // namespace

// The clock is used for the simulated travel time only. It is not owned, and a null one selects
// the system clock.
CXYStageSetupDlg::CXYStageSetupDlg(QWidget* parent, WaitClock* clock)
    : plat::ui::Dialog(parent), m_pClock(clock ? clock : &WaitClock::System()) {
  setWindowTitle(res::Localized("Auto Stage", "オートステージ"));
  SetTemplateSize(300, 232);
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("X Axis", "X軸"), {10, 12, 40, 10});
  m_X = plat::ui::AddControl(*this, kXId, new CNumericEdit(this), {52, 10, 60, 12});
  m_X->m_bAllowMinus = 1;
  m_X->m_bAllowPlus = 1;
  m_X->m_bAllowPoint = 1;
  m_X->m_bAcceptZero = 1;
  plat::ui::AddLabel(*this, plat::ui::kNoId, "mm", {115, 12, 16, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Y Axis", "Y軸"), {10, 30, 40, 10});
  m_Y = plat::ui::AddControl(*this, kYId, new CNumericEdit(this), {52, 28, 60, 12});
  m_Y->m_bAllowMinus = 1;
  m_Y->m_bAllowPlus = 1;
  m_Y->m_bAllowPoint = 1;
  m_Y->m_bAcceptZero = 1;
  plat::ui::AddLabel(*this, plat::ui::kNoId, "mm", {115, 30, 16, 10});
  // The column order, large minus, small minus, small plus, large plus, is relied on twice: by the
  // button texts below and by the command handlers that index this table.
  const int jogIds[2][4] = {{kXLargeMinusId, kXSmallMinusId, kXSmallPlusId, kXLargePlusId},
                            {kYLargeMinusId, kYSmallMinusId, kYSmallPlusId, kYLargePlusId}};
  const char* jogTexts[4] = {"<<", "<", ">", ">>"};
  for (int axis = 0; axis < 2; ++axis)
    for (int i = 0; i < 4; ++i)
      m_Movers.push_back(
          plat::ui::AddButton(*this, jogIds[axis][i], jogTexts[i], {135 + i * 22, 9 + axis * 18, 20, 14}));
  m_Movers.push_back(plat::ui::AddButton(*this, kGoId, res::Localized("Go", "移動"), {230, 9, 60, 14}));
  m_Movers.push_back(plat::ui::AddButton(*this, kHomeId, res::Localized("Home", "ホーム"), {230, 27, 60, 14}));
  // The fields join the buttons in m_Movers, so a target cannot be edited while the stage is
  // travelling.
  m_Movers.push_back(m_X);
  m_Movers.push_back(m_Y);

  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Teaching File", "ティーチングファイル"),
                     {10, 50, 120, 10});
  m_TeachingFile = plat::ui::AddEdit(*this, kTeachingFileId, {10, 62, 215, 12}, plat::ui::EditKind::ReadOnly);
  plat::ui::AddButton(*this, kOpenId, res::Localized("Open...", "開く..."), {230, 61, 60, 14});
  m_TeachingList = plat::ui::AddControl(*this, kTeachingListId, new CListCtrlShowScrollBar(this), {10, 80, 280, 70});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Point of IRF measurement", "IRF測定位置"),
                     {10, 156, 150, 10});
  m_IRFList = plat::ui::AddControl(*this, kIRFListId, new CListCtrlShowScrollBar(this), {10, 168, 150, 32});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Stage Limit Info", "ステージ範囲"), {170, 156, 120, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("X-Axis", "X軸"), {170, 170, 30, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Y-Axis", "Y軸"), {170, 184, 30, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("To", "～"), {248, 170, 10, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("To", "～"), {248, 184, 10, 10});
  // The limit labels start empty, since the limits are known only when OnInitDialog asks the stage
  // for them.
  auto value = [this](int id, int x, int y) { return plat::ui::AddLabel(*this, id, "", {x, y, 44, 10}); };
  m_XMin = value(kXMinId, 202, 170);
  m_XMax = value(kXMaxId, 260, 170);
  m_YMin = value(kYMinId, 202, 184);
  m_YMax = value(kYMaxId, 260, 184);
  plat::ui::AddButton(*this, kCloseId, res::Localized("Close", "閉じる"), {230, 210, 60, 14});

  SetEnterRule(Rule::Command(kEnterCommand));
  // Escape and the window's close box take the Close button's route, so OnClose can refuse them
  // while the stage moves.
  SetEscapeRule(Rule::Command(kCloseId));
  SetCloseRule(Rule::Command(kCloseId));
  Map().OnCommand(kEnterCommand, this, &CXYStageSetupDlg::OnEnter);
  Map().OnCommand(plat::IDOK, [] {});  // the OK command does nothing
  for (int axis = 0; axis < 2; ++axis) {
    const bool x = axis == 0;
    // The steps are read through this at the click, not captured, because they are loaded after
    // the constructor has run. The axis flag is captured by value, as it is gone when the loop
    // ends.
    Map().OnCommand(jogIds[axis][0], [this, x] { OnJog(x, -(x ? m_dLargeStepX : m_dLargeStepY)); });
    Map().OnCommand(jogIds[axis][1], [this, x] { OnJog(x, -(x ? m_dSmallStepX : m_dSmallStepY)); });
    Map().OnCommand(jogIds[axis][2], [this, x] { OnJog(x, x ? m_dSmallStepX : m_dSmallStepY); });
    Map().OnCommand(jogIds[axis][3], [this, x] { OnJog(x, x ? m_dLargeStepX : m_dLargeStepY); });
  }
  Map().OnNotify(kXId, plat::ui::EN_KILLFOCUS, [this] { OnKillFocus(true); });
  Map().OnNotify(kYId, plat::ui::EN_KILLFOCUS, [this] { OnKillFocus(false); });
  Map().OnCommand(kGoId, this, &CXYStageSetupDlg::OnGo);
  Map().OnCommand(kHomeId, this, &CXYStageSetupDlg::OnHome);
  Map().OnCommand(kOpenId, this, &CXYStageSetupDlg::OnOpenTeachingFile);
  Map().OnCommand(kCloseId, this, &CXYStageSetupDlg::OnClose);
}

// Works in whole thousandths so that the division by the resolution is exact. With 12.347 and a
// resolution of 0.005, 12347 / 5 gives 2469 steps, hence 12.345. Integer division drops the
// remainder toward zero, so -12.347 becomes -12.345.
std::optional<double> CXYStageSetupDlg::Clamp(double p, double lo, double hi, double resolution) {
  // NaN passes both limit comparisons unchanged, and converting a non-finite value to an integer
  // is undefined, so these are turned away first.
  if (!std::isfinite(p) || !std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(resolution)) return std::nullopt;
  if (p < lo) p = lo;
  if (p > hi) p = hi;
  // Tested after the limits are applied: an input of 1e20 with an upper limit of 100 is accepted
  // as 100.
  if (std::fabs(p) > kLargest || std::fabs(resolution) > kLargest) return std::nullopt;
  const int64_t r = Thousandths(resolution);
  // A resolution below a thousandth cannot round: the position stays as it is.
  if (r == 0) return p;
  return static_cast<double>(Thousandths(p) / r) * resolution;
}

std::optional<double> CXYStageSetupDlg::ClampX(double x) const { return Clamp(x, m_dMinX, m_dMaxX, m_dResolutionX); }
std::optional<double> CXYStageSetupDlg::ClampY(double y) const { return Clamp(y, m_dMinY, m_dMaxY, m_dResolutionY); }

// Loads the limits, steps and IRF point, then fills the fields from the stage's present position.
// The limits come first because ClampX and ClampY use these cached copies rather than asking the
// stage again.
bool CXYStageSetupDlg::OnInitDialog() {
  const StageLimits l = m_pStage->Limits();
  m_dResolutionX = l.ResolutionX;
  m_dResolutionY = l.ResolutionY;
  m_dMaxX = l.MaxX;
  m_dMinX = l.MinX;
  m_dMaxY = l.MaxY;
  m_dMinY = l.MinY;
  if (m_pDataManager) {
    // One setting serves both axes, so the X and Y steps start out equal.
    m_dLargeStepX = m_dLargeStepY = m_pDataManager->GetAppSetting().XYStageLargeStep;
    m_dSmallStepX = m_dSmallStepY = m_pDataManager->GetAppSetting().XYStageSmallStep;
    m_dIRFPointX = m_pDataManager->GetSettings().IRFStagePointX;
    m_dIRFPointY = m_pDataManager->GetSettings().IRFStagePointY;
  }
  for (auto* list : {m_TeachingList, m_IRFList}) {
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setShowGrid(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->horizontalHeader()->setSectionsClickable(false);
    list->horizontalHeader()->setEnabled(false);
  }
  m_XMin->setText(QString::fromStdString(plat::Format("%.03lf", m_dMinX)));
  m_XMax->setText(QString::fromStdString(plat::Format("%.03lf", m_dMaxX)));
  m_YMin->setText(QString::fromStdString(plat::Format("%.03lf", m_dMinY)));
  m_YMax->setText(QString::fromStdString(plat::Format("%.03lf", m_dMaxY)));

  double x = 0, y = 0;
  if (m_pStage->DummyMode()) {
    x = m_pStage->SimulatedX();
    y = m_pStage->SimulatedY();
  } else {
    int r = m_pStage->GetPositionX(&x);
    // Y is asked for only when X succeeded, so the code shown belongs to the first call that
    // failed.
    if (r == 0) r = m_pStage->GetPositionY(&y);
    if (r != 0) {
      ShowError(r);
      return true;
    }
  }
  // The shown position is recorded along with the text, which gives OnKillFocus a value to fall
  // back on before the first move.
  m_X->SetText(Text(m_dShownX = x));
  m_Y->SetText(Text(m_dShownY = y));

  const int scroll = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // Columns are added only once; initialising the same dialog again refills the rows without
  // doubling the headings.
  if (m_TeachingList->GetColumnCount() == 0) {
    // The width left after the frame and a vertical scroll bar is split in three, so the columns
    // fit beside the bar.
    const int w = (m_TeachingList->width() - 2 * m_TeachingList->frameWidth() - scroll) / 3;
    for (int c = 0; c < 3; ++c) m_TeachingList->InsertColumn(c, res::LoadString(2001 + c), LVCFMT_CENTER, w);
    const int w2 = (m_IRFList->width() - 2 * m_IRFList->frameWidth()) / 2;
    // The IRF list takes the same heading strings as the teaching list's two coordinate columns.
    m_IRFList->InsertColumn(0, res::LoadString(2002), LVCFMT_CENTER, w2);
    m_IRFList->InsertColumn(1, res::LoadString(2003), LVCFMT_CENTER, w2);
  }
  m_IRFList->DeleteAllItems();
  m_IRFList->InsertItem(0, Text(m_dIRFPointX));
  m_IRFList->SetItemText(0, 1, Text(m_dIRFPointY));
  // A teaching file opened earlier on this object is listed again.
  if (!m_strTeachingFile.empty()) ShowTeachingPoints();
  return true;
}

void CXYStageSetupDlg::ShowError(int code) {
  plat::MessageBox(m_pStage->ErrorText(code), "Lumivex", plat::MB_OK | plat::MB_ICONWARNING);
}

// Switches the movers one by one and then the dialog itself, which also covers controls outside
// m_Movers such as Open and Close.
void CXYStageSetupDlg::EnableControls(bool enable) {
  for (QWidget* w : m_Movers) w->setEnabled(enable);
  setEnabled(enable);
}

// Returns 0 when the stage stands still or has stopped, otherwise the stage's error code. The
// controls are switched off only if a motion is really under way.
int CXYStageSetupDlg::WaitIfMoving() {
  if (m_pStage->DummyMode()) return 0;
  int moving = 0;
  if (const int r = m_pStage->IsMoving(&moving); r != 0) return r;
  if (!moving) return 0;
  EnableControls(false);
  const int r = m_pStage->WaitForStop();
  // Switched back on before the result is returned, so a failed wait does not leave the dialog
  // disabled.
  EnableControls(true);
  return r;
}

// Moves one axis and returns 0 or the stage's error code. The value is used as given, so callers
// in this file clamp it first.
int CXYStageSetupDlg::Move(bool x, double value) {
  if (m_pStage->DummyMode()) {
    // The pause imitates travel time; a clock passed to the constructor can shorten it.
    m_pClock->Sleep(100);
    // SetSimulated takes both coordinates, so the axis that is not moving is handed its own
    // present value.
    if (x)
      m_pStage->SetSimulated(value, m_pStage->SimulatedY());
    else
      m_pStage->SetSimulated(m_pStage->SimulatedX(), value);
    return 0;
  }
  // A nonzero code means the move was not accepted, so there is no motion to wait for.
  if (const int r = x ? m_pStage->MoveAbsX(value) : m_pStage->MoveAbsY(value); r != 0) return r;
  return WaitIfMoving();
}

int CXYStageSetupDlg::MoveX(double x) { return Move(true, x); }
int CXYStageSetupDlg::MoveY(double y) { return Move(false, y); }

// The step is added to the number in the field, not to a position read from the stage. A field of
// 10.000 and a step of -0.5 give -500 + 10000 = 9500 thousandths, so 9.500 goes to the clamp.
void CXYStageSetupDlg::OnJog(bool x, double step) {
  CNumericEdit* field = x ? m_X : m_Y;
  const double v = plat::AtoF(field->GetText().c_str());
  // Both numbers must fit the integer count before Thousandths converts them; otherwise the click
  // does nothing.
  if (!std::isfinite(v) || !std::isfinite(step) || std::fabs(v) > kLargest || std::fabs(step) > kLargest) return;
  const auto target = x ? ClampX(static_cast<double>(Thousandths(step) + Thousandths(v)) / 1000.0)
                        : ClampY(static_cast<double>(Thousandths(step) + Thousandths(v)) / 1000.0);
  if (!target) return;
  // The field and the shown position change only after a successful move, so a failed jog leaves
  // the old text.
  if (const int r = Move(x, *target); r != 0) return ShowError(r);
  field->SetText(Text(*target));
  (x ? m_dShownX : m_dShownY) = *target;
}

// Tidies the text without moving the stage: with an upper limit of 100, a typed 5000 becomes
// 100.000.
void CXYStageSetupDlg::OnKillFocus(bool x) {
  // Focus is also lost while the dialog is hidden, when there is no entry to tidy.
  if (!isVisible()) return;
  CNumericEdit* field = x ? m_X : m_Y;
  const auto v = x ? ClampX(plat::AtoF(field->GetText().c_str())) : ClampY(plat::AtoF(field->GetText().c_str()));
  // A value that is no number is refused: the field shows its last position.
  if (v) (x ? m_dShownX : m_dShownY) = *v;
  field->SetText(Text(x ? m_dShownX : m_dShownY));
}

// Moves only the axis whose field has the focus; Enter anywhere else is ignored.
void CXYStageSetupDlg::OnEnter() {
  QWidget* focus = QApplication::focusWidget();
  const bool x = focus == m_X;
  if (!x && focus != m_Y) return;  // the OK command does nothing
  CNumericEdit* field = x ? m_X : m_Y;
  const auto v = x ? ClampX(plat::AtoF(field->GetText().c_str())) : ClampY(plat::AtoF(field->GetText().c_str()));
  // An unusable entry stays in place, selected, so that typing replaces it.
  if (!v) return field->selectAll();
  const int r = Move(x, *v);
  // The rounded target is shown whether or not the move succeeded, unlike in OnJog, and before the
  // error box opens.
  field->SetText(Text(*v));
  (x ? m_dShownX : m_dShownY) = *v;
  field->selectAll();
  if (r != 0) ShowError(r);
}

// Both targets are checked before either axis moves, so one bad field cannot cause half a move.
void CXYStageSetupDlg::OnGo() {
  const auto x = ClampX(plat::AtoF(m_X->GetText().c_str()));
  const auto y = ClampY(plat::AtoF(m_Y->GetText().c_str()));
  if (!x || !y) return;
  m_X->SetText(Text(m_dShownX = *x));
  m_Y->SetText(Text(m_dShownY = *y));
  // The axes run one after the other: Move waits for X to stop before Y is started, and an error
  // on X leaves Y where it is.
  int r = MoveX(*x);
  if (r == 0) r = MoveY(*y);
  if (r == 0) r = WaitIfMoving();
  if (r != 0) ShowError(r);
}

// On a real stage the fields are filled from positions read back after the motion has ended. Each
// step runs only if the one before returned 0, and an error leaves the fields unchanged.
void CXYStageSetupDlg::OnHome() {
  int r = 0;
  double x = 0, y = 0;
  if (m_pStage->DummyMode()) {
    const StageLimits l = m_pStage->Limits();
    m_pStage->SetSimulated(l.HomeX, l.HomeY);
    x = l.HomeX;
    y = l.HomeY;
  } else {
    r = m_pStage->MoveToHome();
    if (r == 0) r = WaitIfMoving();
    if (r == 0) r = m_pStage->GetPositionX(&x);
    if (r == 0) r = m_pStage->GetPositionY(&y);
  }
  if (r != 0) return ShowError(r);
  m_X->SetText(Text(m_dShownX = x));
  m_Y->SetText(Text(m_dShownY = y));
}

void CXYStageSetupDlg::ShowTeachingPoints() {
  m_TeachingList->DeleteAllItems();
  // Stops at the shorter of the two coordinate lists. Rows are numbered from 1 for the user, while
  // the list index starts at 0.
  for (size_t i = 0; i < m_TeachingX.size() && i < m_TeachingY.size(); ++i) {
    const int row = m_TeachingList->InsertItem(static_cast<int>(i), std::to_string(i + 1));
    m_TeachingList->SetItemText(row, 1, Text(m_TeachingX[i]));
    m_TeachingList->SetItemText(row, 2, Text(m_TeachingY[i]));
  }
  m_TeachingFile->setText(QString::fromStdString(m_strTeachingFile));
}

void CXYStageSetupDlg::OnOpenTeachingFile() {
  const auto path = plat::ui::GetOpenFileName(res::Localized("Open", "開く"), "", res::LoadString(12017), this);
  if (!path) return;
  // Parsed into local lists, so a file that fails leaves the points and file name already shown
  // untouched.
  std::vector<double> x, y;
  if (!m_pStage->ParseTeachingFile(*path, &x, &y)) {
    plat::MessageBox(res::LoadString(17001), "Lumivex", plat::MB_OK | plat::MB_ICONWARNING);
    return;
  }
  m_TeachingX = std::move(x);
  m_TeachingY = std::move(y);
  m_strTeachingFile = *path;
  ShowTeachingPoints();
}

// Closes only when a real stage reports that it stands still; if it is moving or the query fails,
// a message appears and the dialog stays open.
void CXYStageSetupDlg::OnClose() {
  if (!m_pStage->DummyMode()) {
    int moving = 0;
    if (const int r = m_pStage->IsMoving(&moving); r != 0) return ShowError(r);
    if (moving) {
      plat::MessageBox(res::LoadString(17000), "Lumivex", plat::MB_OK | plat::MB_ICONWARNING);
      return;
    }
  }
  if (m_pDataManager) {
    // The window position is noted only on a close that goes through, ready for the next opening.
    m_pDataManager->EditSettings()->XYStageSetDlgPosX = x();
    m_pDataManager->EditSettings()->XYStageSetDlgPosY = y();
  }
  // The cancel result undoes nothing: moves already made stay made.
  EndDialog(plat::IDCANCEL);
}
