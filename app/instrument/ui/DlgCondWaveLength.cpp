/*
 * Lets the user build the list of emission wavelengths for a multiple measurement by typing,
 * reordering, editing or loading them from a file. m_List holds the wavelengths and the table is
 * only a picture of it: a handler changes the list, then calls Redraw, which rebuilds the rows,
 * sets the selection and updates the buttons. Typed, edited and loaded values pass the same range
 * check against the instrument. OK first compares the list with the excitation light through a
 * callback and may ask the user whether to go on. Two small dialogs serve the editing of one entry
 * and that question.
 */
#include "app/instrument/ui/DlgCondWaveLength.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "app/data/DataManager.h"
#include "app/data/LifetimeMeasCond.h"
#include "app/instrument/ui/MefFile.h"
#include "app/resources/StringTable.h"
#include "app/widgets/edits.h"
#include "app/widgets/listviewex.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/ui/dialog_builders.h"
#include "platform/ui/dialogs.h"

namespace {

// The command Enter runs when no push button has the focus.
constexpr int kEnterCommand = 0x7F01;

std::string Text(const QLineEdit* e) { return e->text().toStdString(); }

}  // namespace

// ---------------------------------------------------------------------------

CDlgWaveLenPointDataEdit::CDlgWaveLenPointDataEdit(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowTitle(res::Localized("Emission Wavelength Setting", "蛍光波長の設定"));
  SetTemplateSize(160, 70);
  plat::ui::AddLabel(*this, plat::ui::kNoId, "No.", {10, 12, 40, 10});
  m_Number = plat::ui::AddEdit(*this, kNumberId, {55, 10, 40, 12}, plat::ui::EditKind::ReadOnly);
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("EMWL", "蛍光波長"), {10, 30, 40, 10});
  m_Wavelength = plat::ui::AddControl(*this, kWavelengthId, new CNumericEdit(this), {55, 28, 40, 12});
  // With plus sign and decimal point turned off the field is meant for whole nanometres, which is
  // what OnOK reads back.
  m_Wavelength->m_bAllowPlus = 0;
  m_Wavelength->m_bAllowPoint = 0;
  plat::ui::AddLabel(*this, plat::ui::kNoId, "nm", {100, 30, 20, 10});
  plat::ui::AddButton(*this, plat::IDOK, "OK", {20, 50, 55, 14})->setDefault(true);
  plat::ui::AddButton(*this, plat::IDCANCEL, res::Localized("Cancel", "キャンセル"), {85, 50, 55, 14});
}

bool CDlgWaveLenPointDataEdit::OnInitDialog() {
  m_Number->setText(QString::number(m_nNumber));
  m_Wavelength->setText(QString::number(m_nWavelength));
  return true;
}

// Takes the value without a range check; the caller makes it after the dialog closes.
// m_nWavelength changes only here, so Cancel leaves the caller's value as it was.
void CDlgWaveLenPointDataEdit::OnOK() {
  m_nWavelength = plat::AtoL(Text(m_Wavelength).c_str());
  EndDialog(plat::IDOK);
}

// ---------------------------------------------------------------------------

CWaveLengthTooCloseDlg::CWaveLengthTooCloseDlg(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowTitle(res::Localized("Warning", "警告"));
  SetTemplateSize(250, 70);
  auto* text = plat::ui::AddLabel(*this, plat::ui::kNoId,
                                  res::Localized("Emission wavelength is too close to the excitation wavelength.",
                                                 "蛍光波長が励起波長に近すぎます。"),
                                  {10, 10, 230, 20});
  text->setWordWrap(true);
  plat::ui::AddButton(*this, kContinueId, res::Localized("Continue anyway", "このまま続ける"), {10, 45, 110, 14});
  plat::ui::AddButton(*this, kResetId, res::Localized("Reset emission wavelength", "蛍光波長を設定し直す"),
                      {130, 45, 110, 14});
  // Enter, Escape and the close box are ignored, so the user has to pick one of the two buttons
  // and DoModal gives kContinue or kReset.
  SetEnterRule(Rule::Ignore());
  SetEscapeRule(Rule::Ignore());
  SetCloseRule(Rule::Ignore());
  Map().OnCommand(kContinueId, [this] { EndDialog(kContinue); });
  Map().OnCommand(kResetId, [this] { EndDialog(kReset); });
}

// ---------------------------------------------------------------------------

CDlgCondWaveLength::CDlgCondWaveLength(int mode, CLifetimeMeasCond* condition, QWidget* parent)
    : plat::ui::Dialog(parent), m_nMode(mode), m_pCondition(condition) {
  setWindowTitle(res::Localized("Manual Setting", "マニュアル設定"));
  SetTemplateSize(260, 216);
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Emission Wavelength", "蛍光波長"), {10, 11, 80, 10});
  m_AddEdit = plat::ui::AddControl(*this, kAddEditId, new CNumericEdit(this), {95, 9, 40, 12});
  m_AddEdit->m_bAllowPlus = 0;
  m_AddEdit->m_bAllowPoint = 0;
  plat::ui::AddLabel(*this, plat::ui::kNoId, "nm", {139, 11, 16, 10});
  m_Add = plat::ui::AddButton(*this, kAddId, res::Localized("Add", "追加"), {175, 8, 75, 14});

  m_ListCtrl = plat::ui::AddControl(*this, kListId, new CListCtrlShowScrollBar(this), {10, 28, 155, 110});
  m_Delete = plat::ui::AddButton(*this, kDeleteId, res::Localized("Delete", "削除"), {175, 28, 75, 14});
  m_AllDelete = plat::ui::AddButton(*this, kAllDeleteId, res::Localized("All Delete", "すべて削除"), {175, 46, 75, 14});
  m_Up = plat::ui::AddButton(*this, kUpId, "", {175, 66, 36, 14});
  m_Down = plat::ui::AddButton(*this, kDownId, "", {214, 66, 36, 14});
  m_Up->setIcon(QApplication::style()->standardIcon(QStyle::SP_ArrowUp));
  m_Down->setIcon(QApplication::style()->standardIcon(QStyle::SP_ArrowDown));
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Exicitation Wavelength", "励起波長"), {175, 92, 80, 10});
  m_Excitation = plat::ui::AddLabel(*this, kExcitationId, "", {175, 104, 75, 10});

  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Multi Measurement setting file", "複数測定設定ファイル"),
                     {10, 145, 240, 10});
  m_FileEdit = plat::ui::AddEdit(*this, kFileId, {10, 157, 240, 12}, plat::ui::EditKind::ReadOnly);
  m_Open = plat::ui::AddButton(*this, kOpenId, res::Localized("Open...", "開く..."), {10, 175, 60, 14});
  m_Save = plat::ui::AddButton(*this, kSaveId, res::Localized("Save...", "保存..."), {75, 175, 60, 14});
  plat::ui::AddButton(*this, plat::IDOK, "OK", {135, 196, 55, 14})->setDefault(true);
  plat::ui::AddButton(*this, plat::IDCANCEL, res::Localized("Cancel", "キャンセル"), {195, 196, 55, 14});

  // Enter gets its own command instead of going straight to OK, because in the wavelength field it
  // has to add the value and keep the dialog open.
  SetEnterRule(Rule::Command(kEnterCommand));
  Map().OnCommand(kEnterCommand, this, &CDlgCondWaveLength::OnEnter);
  Map().OnCommand(kAddId, this, &CDlgCondWaveLength::OnAdd);
  Map().OnCommand(kDeleteId, this, &CDlgCondWaveLength::OnDelete);
  Map().OnCommand(kAllDeleteId, this, &CDlgCondWaveLength::OnAllDelete);
  Map().OnCommand(kUpId, this, &CDlgCondWaveLength::OnUp);
  Map().OnCommand(kDownId, this, &CDlgCondWaveLength::OnDown);
  Map().OnCommand(kOpenId, this, &CDlgCondWaveLength::OnOpen);
  Map().OnCommand(kSaveId, this, &CDlgCondWaveLength::OnSave);
  // A double click selects the row first, so the handler works from the selection and does not
  // need the cell's position.
  QObject::connect(m_ListCtrl, &QTableWidget::cellDoubleClicked, this, [this](int, int) { OnEditPoint(); });
  // Keeps the buttons in step when the user changes the selection; the handlers that change the
  // list reach UpdateButtons through Redraw.
  QObject::connect(m_ListCtrl, &QTableWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
}

// Gathers the condition that the excitation wavelength and the margin check are based on. Mode 1
// takes it whole from the data manager; other modes copy just the external wavelength and the LED
// choice from the lifetime condition, and the remaining fields keep their defaults. With the
// needed pointer null the result is a default condition.
CSMCondition CDlgCondWaveLength::FormCondition() const {
  CSMCondition c;
  if (m_nMode == 1) {
    if (m_pDataManager) m_pDataManager->GetSMCondition(c);
  } else if (m_pCondition) {
    c.ExternalExcitationWavelength = m_pCondition->ExternalExcitationWavelength;
    c.LEDSelect = m_pCondition->LEDSelect;
  }
  return c;
}

// An external light takes its wavelength from its timing record, an LED from the instrument's
// table by index. 0.0 stands for unknown: no instrument, no such record, or an LED index outside
// the table.
double CDlgCondWaveLength::ExcitationWavelength() const {
  if (!m_pZantor) return 0.0;
  const InstrumentRecord rec = m_pZantor->Current();
  if (rec.LightSourceMode != 0) {
    const CTimingSettingData* t =
        m_pDataManager ? m_pDataManager->GetTimingSetting(m_nBoardKind, rec.ExtLightIndex) : nullptr;
    return t ? t->EXWL : 0.0;
  }
  const int led = FormCondition().LEDSelect;
  const auto table = m_pZantor->LEDWavelengths();
  return led >= 0 && led < static_cast<int>(table.size()) ? table[static_cast<size_t>(led)] : 0.0;
}

bool CDlgCondWaveLength::OnInitDialog() {
  // Set afresh at each opening; it drops to 0 only when the user accepts a list that failed the
  // margin check.
  m_nMarginAccepted = 1;
  m_ListCtrl->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_ListCtrl->setShowGrid(true);
  m_ListCtrl->horizontalHeader()->setSectionsClickable(false);
  m_ListCtrl->horizontalHeader()->setEnabled(false);
  m_ListCtrl->setEditTriggers(QAbstractItemView::NoEditTriggers);
  const int scroll = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // Room for the frame and a vertical scroll bar is taken off before halving, so both columns fit
  // beside the bar. A list 240 wide with a frame of 1 and a bar of 16 gives columns of 111.
  const int width = (m_ListCtrl->width() - 2 * m_ListCtrl->frameWidth() - scroll) / 2;
  // Columns are added only to a table that has none, so opening the same dialog object again does
  // not double them.
  if (m_ListCtrl->GetColumnCount() == 0) {
    m_ListCtrl->InsertColumn(0, res::LoadString(2004), LVCFMT_CENTER, width);
    m_ListCtrl->InsertColumn(1, res::LoadString(2005), LVCFMT_CENTER, width);
  }
  m_FileEdit->setText(QString::fromStdString(m_strFilePath));
  // Shown without decimals, rounded: 402.6 appears as 403 nm. An unknown excitation shows as 0 nm.
  m_Excitation->setText(QString::fromStdString(plat::Format("%.0lf nm", ExcitationWavelength())));
  Redraw(-1);
  return true;
}

int CDlgCondWaveLength::IsWavelengthInRange(int wavelength) {
  const int lo = m_pZantor ? static_cast<int>(m_pZantor->MinEmissionWavelength()) : 0;
  const int hi = m_pZantor ? static_cast<int>(m_pZantor->MaxEmissionWavelength()) : 0;
  if (lo <= wavelength && wavelength <= hi) return 1;
  plat::MessageBox(plat::Format(res::LoadString(11022).c_str(), lo, hi), "Lumivex", plat::MB_OK | plat::MB_ICONWARNING);
  return 0;
}

// Gives the topmost selected row, or -1 when nothing is selected. The selection model promises no
// order, so the smallest row is searched for: with rows 4 and 2 selected the result is 2.
int CDlgCondWaveLength::SelectedRow() const {
  int first = -1;
  for (const QModelIndex& i : m_ListCtrl->selectionModel()->selectedRows())
    if (first < 0 || i.row() < first) first = i.row();
  return first;
}

// Rebuilds the table from m_List and selects the given row; -1, or a row past the end, leaves
// nothing selected. The first column is the position counted from 1, so an insertion or removal
// renumbers the entries behind it.
void CDlgCondWaveLength::Redraw(int select) {
  m_ListCtrl->DeleteAllItems();
  for (size_t i = 0; i < m_List.size(); ++i) {
    const int row = m_ListCtrl->InsertItem(static_cast<int>(i), std::to_string(i + 1));
    m_ListCtrl->SetItemText(row, 1, std::to_string(m_List[i]));
    for (int c = 0; c < 2; ++c)
      if (auto* item = m_ListCtrl->item(row, c)) item->setTextAlignment(Qt::AlignCenter);
  }
  m_ListCtrl->clearSelection();
  if (select >= 0 && select < static_cast<int>(m_List.size())) {
    m_ListCtrl->selectRow(select);
    m_ListCtrl->setCurrentCell(select, 0);
    m_ListCtrl->EnsureVisible(select);
  }
  // Selection signals raised during the rebuild can run this against a half-filled table; the call
  // at the end settles the button states.
  UpdateButtons();
}

void CDlgCondWaveLength::UpdateButtons() {
  const int sel = SelectedRow();
  const int n = static_cast<int>(m_List.size());
  // With three entries, row 0 can only go down, row 2 only up, and row 1 both ways; a single entry
  // cannot move.
  m_Up->setEnabled(sel > 0 && n > 1);
  m_Down->setEnabled(sel >= 0 && sel < n - 1 && n > 1);
  m_Delete->setEnabled(sel >= 0);
  m_AllDelete->setEnabled(n > 0);
}

void CDlgCondWaveLength::OnEnter() {
  // The focus decides: in the wavelength field Enter adds the value, anywhere else it acts as OK.
  if (QApplication::focusWidget() == m_AddEdit)
    OnAdd();
  else
    SendCommand(plat::IDOK);
}

void CDlgCondWaveLength::OnAdd() {
  const std::string text = Text(m_AddEdit);
  if (text.empty()) {
    plat::MessageBox(res::LoadString(11021), "Lumivex", plat::MB_OK | plat::MB_ICONWARNING);
    m_AddEdit->setFocus();
    return;
  }
  const int w = plat::AtoL(text.c_str());
  // A refused value stays in the field, where it can be corrected.
  if (!IsWavelengthInRange(w)) return;
  const int sel = SelectedRow();
  // The new entry goes behind the selected one, or to the end when none is selected. With 400 and
  // 500 in the list and 400 selected, adding 450 gives 400, 450, 500. The new row becomes the
  // selected one, so the next value follows it. The order is the user's: nothing is sorted, and a
  // wavelength may occur twice.
  const size_t at = sel >= 0 ? static_cast<size_t>(sel) + 1 : m_List.size();
  m_List.insert(m_List.begin() + static_cast<std::ptrdiff_t>(at), w);
  Redraw(static_cast<int>(at));
  // The focus leaves the field, so another Enter now means OK rather than Add.
  m_ListCtrl->setFocus();
}

void CDlgCondWaveLength::OnDelete() {
  const int sel = SelectedRow();
  if (sel < 0 || m_List.empty()) {
    UpdateButtons();
    return;
  }
  m_List.erase(m_List.begin() + sel);
  // The entry that moves up into the gap is selected, or the new last one when the end was
  // removed: deleting row 2 of three selects row 1. Deleting the sole entry gives -1, no
  // selection.
  Redraw(std::min(sel, static_cast<int>(m_List.size()) - 1));
}

void CDlgCondWaveLength::OnAllDelete() {
  if (plat::MessageBox(res::LoadString(13050), "Lumivex", plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES)
    return;
  m_List.clear();
  Redraw(-1);
}

void CDlgCondWaveLength::OnUp() {
  const int sel = SelectedRow();
  // The first entry has nothing above it to change places with, and -1 means no selection.
  if (sel <= 0 || sel >= static_cast<int>(m_List.size())) return;
  std::swap(m_List[static_cast<size_t>(sel) - 1], m_List[static_cast<size_t>(sel)]);
  // The selection moves with the entry, so repeated clicks carry the same wavelength further up;
  // OnDown does the same the other way.
  Redraw(sel - 1);
}

void CDlgCondWaveLength::OnDown() {
  const int sel = SelectedRow();
  if (sel < 0 || sel + 1 >= static_cast<int>(m_List.size())) return;
  std::swap(m_List[static_cast<size_t>(sel)], m_List[static_cast<size_t>(sel) + 1]);
  Redraw(sel + 1);
}

void CDlgCondWaveLength::OnEditPoint() {
  const int sel = SelectedRow();
  if (sel < 0 || sel >= static_cast<int>(m_List.size())) return;
  CDlgWaveLenPointDataEdit edit(this);
  edit.m_nNumber = sel + 1;
  edit.m_nWavelength = m_List[static_cast<size_t>(sel)];
  // The range is checked only after OK, so Cancel brings no message. A value out of range leaves
  // the old entry in place, and the editor is not opened again.
  if (edit.DoModal() == plat::IDOK && IsWavelengthInRange(edit.m_nWavelength))
    m_List[static_cast<size_t>(sel)] = edit.m_nWavelength;
  Redraw(sel);
}

void CDlgCondWaveLength::OnOpen() {
  // An empty result means the user cancelled the file dialog, and nothing changes.
  const auto path = plat::ui::GetOpenFileName(res::Localized("Open", "開く"), "", res::LoadString(12023), this);
  if (!path) return;
  std::vector<int32_t> read;
  const bool ok = ReadMefFile(*path, &read);
  // A wavelength outside the range is refused as a typed one is: its
  // message, and the list stays as it was.
  if (ok && !std::all_of(read.begin(), read.end(), [this](int32_t w) { return IsWavelengthInRange(w) != 0; })) return;
  m_List = std::move(read);
  if (ok) {
    // The path is taken over only after a successful read, so the field names a file that was
    // really loaded or saved.
    m_strFilePath = *path;
    m_FileEdit->setText(QString::fromStdString(m_strFilePath));
  } else {
    plat::MessageBox(res::LoadString(17002), "Lumivex", plat::MB_OK | plat::MB_ICONWARNING);
  }
  Redraw(-1);
}

void CDlgCondWaveLength::OnSave() {
  // The current path is offered as the suggestion, which makes saving back to the opened file the
  // short way.
  const auto path = plat::ui::GetSaveFileName(res::Localized("Save", "保存"), "", m_strFilePath, res::LoadString(12023),
                                              res::LoadString(12022), this);
  if (!path) return;
  // Writes the list as it stands in the dialog, before OK; cancelling the dialog later does not
  // undo the file. A failed write keeps the former path.
  if (WriteMefFile(*path, m_List)) {
    m_strFilePath = *path;
    m_FileEdit->setText(QString::fromStdString(m_strFilePath));
  } else {
    plat::MessageBox(res::LoadString(17002), "Lumivex", plat::MB_OK | plat::MB_ICONWARNING);
  }
}

void CDlgCondWaveLength::OnOK() {
  const CSMCondition c = FormCondition();
  // Without a margin callback every list is accepted. The callback gets the condition and the
  // whole list, so it judges all wavelengths at once.
  if (!m_CheckEmissionMargin || m_CheckEmissionMargin(c, m_List)) {
    EndDialog(plat::IDOK);
    return;
  }
  int r = 0;
  // A caller may supply its own warning; its result is compared with the same codes as the
  // built-in dialog's.
  if (m_RunTooCloseWarning) {
    r = m_RunTooCloseWarning(this);
  } else {
    CWaveLengthTooCloseDlg warning(this);
    r = warning.DoModal();
  }
  // On any other answer the dialog stays open with its list unchanged, so the wavelengths can be
  // corrected and OK pressed again. Continuing ends with OK as well; m_nMarginAccepted at 0 is
  // what tells the two cases apart.
  if (r == CWaveLengthTooCloseDlg::kContinue) {
    m_nMarginAccepted = 0;
    EndDialog(plat::IDOK);
  }
}
