/*
 * Keeps a working copy of a background block in step with the edit boxes and with the owner's
 * cursors. SetRanges loads the block, Create shows it, and edits, spins, mode clicks and owner
 * messages then change it until OK writes it back and tells the owner to apply it. The block holds
 * times in ns while the boxes show them in the display unit, so each crossing goes through Factor.
 * In Auto the subtraction value follows from the range mean and offset; in Manual it is entered or
 * set by the owner's cursor. SetRanges has to come before Create, which fills the boxes from the
 * block.
 */
#include "app/views/common/BGSubSetupDlg.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cmath>

#include "app/data/DataManager.h"
#include "app/resources/StringTable.h"
#include "app/widgets/edits.h"
#include "platform/core/guard.h"
#include "platform/core/numconv.h"
#include "platform/ui/dialog_builders.h"

namespace {

// W and L carry the address of a caller's variable through a message. The pointer is valid only
// while the caller waits in Send, so a receiver must not keep it.
template <class T>
plat::WPARAM W(T* p) {
  return reinterpret_cast<plat::WPARAM>(p);
}
template <class T>
plat::LPARAM L(T* p) {
  return reinterpret_cast<plat::LPARAM>(p);
}

}  // namespace

CBGSubSetupDlg::CBGSubSetupDlg(plat::HWND owner, CDataManager& data, QWidget* parent)
    : plat::ui::Dialog(parent), m_hOwner(owner), m_Data(data) {
  setWindowTitle(QString::fromUtf8(res::Localized("Background Setting", "バックグラウンド設定")));
  setModal(false);
  SetTemplateSize(256, 158);
  plat::ui::AddRadio(*this, nullptr, IDC_AUTO, res::Localized("Auto", "自動"), {10, 8, 50, 10});
  plat::ui::AddRadio(*this, nullptr, IDC_MANUAL, res::Localized("Manual", "手動"), {70, 8, 60, 10});
  plat::ui::AddLabel(*this, -1, "Cursor1", {10, 26, 36, 8});
  plat::ui::AddControl(*this, IDC_CURSOR1, new CFloatEdit(this), {48, 24, 60, 12});
  plat::ui::AddLabel(*this, -1, "Cursor2", {131, 26, 36, 8});
  plat::ui::AddControl(*this, IDC_CURSOR2, new CFloatEdit(this), {169, 24, 60, 12});
  // Two identical groups: the excitation profile's on the left, the decay's on the right.
  struct Side {
    int x;
    const char* title;
    int value1, value2, mean, offset, bg, spin;
  };
  const Side sides[] = {
      {7, res::Localized("Excitation (counts)", "励起 (カウント)"), IDC_EX_VALUE1, IDC_EX_VALUE2, IDC_EX_MEAN,
       IDC_EX_OFFSET, IDC_EX_BG, IDC_EX_SPIN},
      {131, res::Localized("Emission (counts)", "蛍光 (カウント)"), IDC_EM_VALUE1, IDC_EM_VALUE2, IDC_EM_MEAN,
       IDC_EM_OFFSET, IDC_EM_BG, IDC_EM_SPIN},
  };
  for (const Side& s : sides) {
    plat::ui::AddGroup(*this, s.title, {s.x, 42, 118, 92});
    // Both groups share one layout shifted by x: the left one (x = 7) has labels at 12 and edits
    // at 77, the right one (x = 131) at 136 and 201.
    const int lx = s.x + 5, ex = s.x + 70;
    plat::ui::AddLabel(*this, -1, "Cursor1", {lx, 56, 64, 8});
    plat::ui::AddEdit(*this, s.value1, {ex, 54, 36, 12}, plat::ui::EditKind::ReadOnly);
    plat::ui::AddLabel(*this, -1, "Cursor2", {lx, 71, 64, 8});
    plat::ui::AddEdit(*this, s.value2, {ex, 69, 36, 12}, plat::ui::EditKind::ReadOnly);
    plat::ui::AddLabel(*this, -1, res::Localized("Average", "平均"), {lx, 86, 64, 8});
    plat::ui::AddEdit(*this, s.mean, {ex, 84, 36, 12}, plat::ui::EditKind::ReadOnly);
    plat::ui::AddLabel(*this, -1, res::Localized("Offset", "オフセット"), {lx, 101, 64, 8});
    plat::ui::AddControl(*this, s.offset, new CFloatEdit(this), {ex, 99, 36, 12});
    plat::ui::AddLabel(*this, -1, res::Localized("Subtraction value", "減算値"), {lx, 116, 64, 8});
    plat::ui::AddControl(*this, s.bg, new CFloatEdit(this), {ex, 114, 36, 12});
    // Copied because the handler outlives this loop; s refers to a local array that is gone when a
    // press arrives.
    const int spin = s.spin;
    plat::ui::AddUpDown(*this, spin, {ex + 37, 114, 9, 12}, [this, spin](int d) { OnSpin(spin, d); });
  }
  plat::ui::AddButton(*this, IDC_OK, "OK", {98, 140, 60, 14})->setDefault(true);

  Map().OnCommand(IDC_AUTO, [this] { OnMethodClicked(1); });
  Map().OnCommand(IDC_MANUAL, [this] { OnMethodClicked(0); });
  Map().OnCommand(IDC_OK, [this] { OnOK(); });
  // The boxes Recalculate writes are not in this list, so its own output cannot start it again.
  for (int id : {IDC_CURSOR1, IDC_CURSOR2, IDC_EX_OFFSET, IDC_EM_OFFSET})
    Map().OnNotify(id, plat::ui::EN_CHANGE, [this] {
      if (!m_bFilling && m_bWindow) Recalculate();
    });
  // What the user types (the edit has the focus) goes to the owner's cursors.
  for (int id : {IDC_CURSOR1, IDC_CURSOR2})
    connect(Control<QLineEdit>(id), &QLineEdit::textEdited, this,
            [this, id] { plat::Guarded([&] { OnCursorEdited(id); }); });
  // Qt emits textEdited for typing but not for setText, so a level written by OnOwnerLevel or
  // OnSpin does not come back through here.
  for (int id : {IDC_EX_BG, IDC_EM_BG})
    connect(Control<QLineEdit>(id), &QLineEdit::textEdited, this,
            [this, id] { plat::Guarded([&] { OnLevelEdited(id); }); });
  // Level 1 belongs to the emission box and level 2 to the excitation box, although excitation is
  // drawn on the left.
  Map()
      .On(bgmsg::kTimeFrom, [this](plat::WPARAM, plat::LPARAM l) { return OnOwnerTime(IDC_CURSOR1, l); })
      .On(bgmsg::kTimeTo, [this](plat::WPARAM, plat::LPARAM l) { return OnOwnerTime(IDC_CURSOR2, l); })
      .On(bgmsg::kLevel1, [this](plat::WPARAM, plat::LPARAM l) { return OnOwnerLevel(IDC_EM_BG, l); })
      .On(bgmsg::kLevel2, [this](plat::WPARAM, plat::LPARAM l) { return OnOwnerLevel(IDC_EX_BG, l); });
}

// Without an owner nothing is written through the pointers, which is why callers preset their
// results to 0.
plat::LRESULT CBGSubSetupDlg::Send(uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  return m_hOwner ? plat::SendMessage(m_hOwner, msg, w, l) : 0;
}

double CBGSubSetupDlg::Factor() const {
  const double f = m_Data.GetTimeUnitFactor();
  // Recalculate and OnCursorEdited divide by this, so a factor of 0 is replaced by 1.
  return f != 0.0 ? f : 1.0;
}

double CBGSubSetupDlg::Value(int id) const {
  const double v = plat::ui::TextDouble(*this, id);
  // Keeps NaN and infinity out of the block and out of messages to the owner.
  return std::isfinite(v) ? v : 0.0;
}

// Counts are written whole because %g keeps six digits: 1234567 would appear as 1.23457e+06.
void CBGSubSetupDlg::SetValueText(int id, bool whole, double v) {
  plat::ui::SetText(*this, id, whole ? plat::Format("%.0lf", v) : plat::Format("%g", v));
}

// Reads the button, not m_Block.mode; OnMethodClicked and UpdateControls bring the two into line.
bool CBGSubSetupDlg::Manual() const { return Control<QRadioButton>(IDC_MANUAL)->isChecked(); }

// Replaces the whole working block, including edits left from a cancelled session. The boxes are
// not refilled here; UpdateControls does that, which Create calls.
void CBGSubSetupDlg::SetRanges(const BGSetupRecord& block) {
  if (block.valid != 0) {
    m_Block = block;
  } else {
    m_Block = m_Data.GetCurrentBGSetup();
    // The default range keeps its channels; its times come from this decay's axis.
    if (m_Block.mode == 1 && m_hOwner) {
      int channel = m_Block.index1;
      // Preset so that an unanswered query yields time 0 and not a leftover value.
      double t = 0.0;
      Send(bgmsg::kGetValueAtIndex, W(&channel), L(&t));
      m_Block.cursor1 = t;
      channel = m_Block.index2;
      t = 0.0;
      Send(bgmsg::kGetValueAtIndex, W(&channel), L(&t));
      m_Block.cursor2 = t;
    }
  }
  if (m_bWindow) Send(bgmsg::kDialogState, 1, 0);
}

void CBGSubSetupDlg::Create() {
  if (m_bWindow) return;
  // Set before UpdateControls, since ShowMethodCursors takes the levels from the boxes only while
  // the window counts as open.
  m_bWindow = true;
  UpdateControls();
  Send(bgmsg::kDialogState, 1, 0);
  // Only Auto derives its value from the curve; in Manual the stored level is shown as it is.
  if (m_Block.mode == 1) Recalculate();
  show();
}

void CBGSubSetupDlg::DestroyWindow() {
  if (!m_bWindow) return;
  // Cleared before the owner is told, so a time it sends back while closing no longer
  // recalculates, and a second call ends at the check above without another message.
  m_bWindow = false;
  hide();
  Send(bgmsg::kDialogState, 0, 0);
}

void CBGSubSetupDlg::UpdateControls() {
  // Without this flag, writing Cursor1 would run Recalculate, which reads both boxes and would
  // overwrite the block's cursor2 with the old text before it is shown.
  m_bFilling = true;
  const bool autoMode = m_Block.mode == 1;
  Control<QRadioButton>(IDC_AUTO)->setChecked(autoMode);
  Control<QRadioButton>(IDC_MANUAL)->setChecked(!autoMode);
  const double f = Factor();
  SetValueText(IDC_CURSOR1, false, m_Block.cursor1 * f);
  SetValueText(IDC_CURSOR2, false, m_Block.cursor2 * f);
  SetValueText(IDC_EM_OFFSET, true, m_Block.emissionOffset);
  SetValueText(IDC_EX_OFFSET, true, m_Block.excitationOffset);
  SetValueText(IDC_EM_BG, true, m_Block.emissionBG);
  SetValueText(IDC_EX_BG, true, m_Block.excitationBG);
  // Auto lets the user edit the range and offsets, Manual only the two subtraction values.
  for (int id : {IDC_CURSOR1, IDC_CURSOR2, IDC_EX_OFFSET, IDC_EM_OFFSET})
    Control<QLineEdit>(id)->setReadOnly(!autoMode);
  for (int id : {IDC_EX_BG, IDC_EM_BG}) Control<QLineEdit>(id)->setReadOnly(autoMode);
  m_bFilling = false;
  ShowMethodCursors(m_Block.mode);
}

// Tells the owner which method is active; in Manual it also moves both level cursors. Auto needs
// no level, so it ends early.
void CBGSubSetupDlg::ShowMethodCursors(int mode) {
  if (!m_hOwner) return;
  Send(bgmsg::kMethod, 0, mode);
  if (mode != 0) return;
  // While open, the text wins over the block unless the box is empty, which would otherwise read
  // as level 0.
  auto level = [this](int id, double stored) {
    return m_bWindow && !plat::ui::Text(*this, id).empty() ? Value(id) : stored;
  };
  double l1 = level(IDC_EM_BG, m_Block.emissionBG);
  Send(bgmsg::kShowLevel1, 1, L(&l1));
  double l2 = level(IDC_EX_BG, m_Block.excitationBG);
  Send(bgmsg::kShowLevel2, 1, L(&l2));
}

// Takes the times from the boxes, asks the owner for the counts and range mean of each curve, and
// writes the results to both the boxes and the block. Excitation and emission run through the same
// loop, differing only in messages, box ids and target fields.
void CBGSubSetupDlg::Recalculate() {
  const double f = Factor();
  m_Block.cursor1 = Value(IDC_CURSOR1) / f;
  m_Block.cursor2 = Value(IDC_CURSOR2) / f;
  const bool manual = Manual();
  struct Query {
    uint32_t value, mean;
    int value1, value2, meanBox, offsetBox, bgBox;
    // References into m_Block, so assigning to them in the loop updates the block itself.
    double& offset;
    double& bg;
  };
  Query sides[] = {
      {bgmsg::kGetRefValue, bgmsg::kGetRefRangeMean, IDC_EX_VALUE1, IDC_EX_VALUE2, IDC_EX_MEAN, IDC_EX_OFFSET,
       IDC_EX_BG, m_Block.excitationOffset, m_Block.excitationBG},
      {bgmsg::kGetValue, bgmsg::kGetRangeMean, IDC_EM_VALUE1, IDC_EM_VALUE2, IDC_EM_MEAN, IDC_EM_OFFSET, IDC_EM_BG,
       m_Block.emissionOffset, m_Block.emissionBG},
  };
  for (Query& q : sides) {
    double t1 = m_Block.cursor1, t2 = m_Block.cursor2, v1 = 0.0, v2 = 0.0;
    Send(q.value, W(&t1), L(&v1));
    Send(q.value, W(&t2), L(&v2));
    bgmsg::Times times{m_Block.cursor1, m_Block.cursor2};
    bgmsg::RangeAnswer answer{};
    Send(q.mean, W(&times), L(&answer));
    // The block has one pair of channels, and it is taken from the emission decay; the excitation
    // answer supplies only its mean.
    if (q.mean == bgmsg::kGetRangeMean) {
      m_Block.index1 = static_cast<int32_t>(answer[0]);
      m_Block.index2 = static_cast<int32_t>(answer[1]);
    }
    // Manual leaves the stored offset alone, so it is still there when the user returns to Auto.
    if (!manual) q.offset = Value(q.offsetBox);
    SetValueText(q.value1, false, v1);
    SetValueText(q.value2, false, v2);
    SetValueText(q.meanBox, false, answer[2]);
    // In Auto a mean of 12.4 and an offset of 3 give 15.4, shown and stored as 15. In Manual the
    // present level is only rounded.
    const double x = manual ? q.bg : answer[2] + q.offset;
    SetValueText(q.bgBox, true, std::floor(x + 0.5));
    // Read back from the text, so the block holds the whole number shown.
    q.bg = Value(q.bgBox);
  }
}

void CBGSubSetupDlg::OnMethodClicked(int mode) {
  // Ignores a command from a button that did not end up checked.
  if (!Control<QRadioButton>(mode == 1 ? IDC_AUTO : IDC_MANUAL)->isChecked()) return;
  m_Block.mode = mode;
  // The boxes must be filled first, because Recalculate reads the times and offsets back from
  // them.
  UpdateControls();
  Recalculate();
}

void CBGSubSetupDlg::OnCursorEdited(int id) {
  // The owner expects ns: with a factor of 1000, a typed 2500 is sent as 2.5.
  double ns = Value(id) / Factor();
  Send(id == IDC_CURSOR1 ? bgmsg::kTimeFrom : bgmsg::kTimeTo, 0, L(&ns));
}

// Stores the typed level and moves the owner's cursor, but leaves the text alone so that typing is
// not disturbed.
void CBGSubSetupDlg::OnLevelEdited(int id) {
  if (!Manual()) return;
  double v = Value(id);
  (id == IDC_EX_BG ? m_Block.excitationBG : m_Block.emissionBG) = v;
  Send(id == IDC_EX_BG ? bgmsg::kLevel2 : bgmsg::kLevel1, 0, L(&v));
}

void CBGSubSetupDlg::OnSpin(int id, int delta) {
  if (!Manual()) return;
  const int box = id == IDC_EX_SPIN ? IDC_EX_BG : IDC_EM_BG;
  // Starts from the text shown and uses only the sign of delta: 12 becomes 13 or 11. The owner is
  // told explicitly below, since setting the text does not emit textEdited.
  double v = Value(box) + (delta > 0 ? 1.0 : -1.0);
  SetValueText(box, true, v);
  (box == IDC_EX_BG ? m_Block.excitationBG : m_Block.emissionBG) = v;
  Send(box == IDC_EX_BG ? bgmsg::kLevel2 : bgmsg::kLevel1, 0, L(&v));
}

plat::LRESULT CBGSubSetupDlg::OnOwnerTime(int id, plat::LPARAM l) {
  const auto* v = reinterpret_cast<const double*>(l);
  if (v == nullptr) return 0;
  // The owner sends this time in the display unit, so it goes into the box without Factor;
  // Recalculate converts it to ns.
  SetValueText(id, false, *v);
  if (m_bWindow) Recalculate();
  return 0;
}

// Nothing is sent back, so dragging the owner's cursor cannot echo between the two. The block
// keeps the exact level while the box shows it whole.
plat::LRESULT CBGSubSetupDlg::OnOwnerLevel(int id, plat::LPARAM l) {
  const auto* v = reinterpret_cast<const double*>(l);
  if (v == nullptr) return 0;
  (id == IDC_EX_BG ? m_Block.excitationBG : m_Block.emissionBG) = *v;
  SetValueText(id, true, *v);
  return 0;
}

void CBGSubSetupDlg::OnOK() {
  // Marks the block as confirmed, so SetRanges will use it as given instead of the default. It is
  // stored before kApply goes out, and the closing message follows last.
  m_Block.valid = 1;
  *m_Data.EditCurrentBGSetup() = m_Block;
  Send(bgmsg::kApply, 0, 0);
  DestroyWindow();
}

void CBGSubSetupDlg::OnCancel() { DestroyWindow(); }
