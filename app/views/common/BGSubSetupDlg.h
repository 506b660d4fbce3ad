// The modeless background dialog: edits the background set-up block of the
// owner view's selected decay, by time range ("Auto") or by level
// ("Manual"). It never touches a profile: everything it needs of the decay
// it asks its owner with the background messages below, always sent (the
// pointers point into the sender's stack), and on OK the owner stores the
// block. The lifetime and the anisotropy view both own one.
#pragma once

#include <array>

#include "app/data/ProfileData.h"
#include "app/messages/Messages.h"
#include "platform/ui/dialog_base.h"

class CDataManager;

// Background messages between the dialog and its owner (1724-1769). The
// owner answers every one; an owner without a second level cursor may leave
// WM_BGSUB_SHOW_LEVEL2 and WM_BGSUB_LEVEL2 unanswered.
namespace bgmsg {
// wparam 1 opened, 0 closing.
inline constexpr uint32_t kDialogState = WM_BGSUB_DIALOG_STATE;
// lparam double*: dialog -> owner in ns, owner -> dialog in the display unit.
inline constexpr uint32_t kTimeFrom = messages::At(701);
inline constexpr uint32_t kTimeTo = messages::At(702);
// lparam 1 Auto, 0 Manual.
inline constexpr uint32_t kMethod = messages::At(705);
// wparam double* time (ns), lparam double* out.
inline constexpr uint32_t kGetRefValue = messages::At(707);
inline constexpr uint32_t kGetValue = messages::At(708);
// wparam 1 = move, lparam double* level.
inline constexpr uint32_t kShowLevel1 = messages::At(710);
inline constexpr uint32_t kShowLevel2 = messages::At(711);
// lparam double*: the level (emission 1, excitation 2).
inline constexpr uint32_t kLevel1 = messages::At(712);
inline constexpr uint32_t kLevel2 = messages::At(713);
inline constexpr uint32_t kApply = WM_BGSUB_APPLY;
// wparam const Times*, lparam RangeAnswer*.
inline constexpr uint32_t kGetRefRangeMean = WM_BGSUB_GET_REF_RANGE_MEAN;
inline constexpr uint32_t kGetRangeMean = messages::At(744);
// wparam const int* channel, lparam double* out: the decay's time (ns).
inline constexpr uint32_t kGetValueAtIndex = WM_BGSUB_GET_VALUE_AT_INDEX;

using Times = std::array<double, 2>;        // two times, ns
using RangeAnswer = std::array<double, 3>;  // channel of each time, mean
}  // namespace bgmsg

class CBGSubSetupDlg : public plat::ui::Dialog {
 public:
  enum : int {
    IDC_AUTO = 1229,
    IDC_MANUAL = 1230,
    IDC_CURSOR1 = 1231,
    IDC_CURSOR2 = 1232,
    IDC_EX_VALUE1 = 1233,
    IDC_EX_VALUE2 = 1234,
    IDC_EX_MEAN = 1235,
    IDC_EX_OFFSET = 1236,
    IDC_EX_BG = 1237,
    IDC_EM_VALUE1 = 1238,
    IDC_EM_VALUE2 = 1239,
    IDC_EM_MEAN = 1240,
    IDC_EM_OFFSET = 1241,
    IDC_EM_BG = 1242,
    IDC_OK = 1243,
    IDC_EX_SPIN = 1244,
    IDC_EM_SPIN = 1245,
  };

  // owner receives the background messages; data gives the time unit and
  // holds the default block that OK overwrites.
  CBGSubSetupDlg(plat::HWND owner, CDataManager& data, QWidget* parent = nullptr);

  // Loads the block of the selected profile (or the default one when it was
  // never confirmed) before the window opens.
  void SetRanges(const BGSetupRecord& block);
  // Opens the window (once; an open window stays as it is).
  void Create();
  // The window is open (from Create until OK, close or Escape).
  bool HasWindow() const { return m_bWindow; }
  // Closes the window without storing anything.
  void DestroyWindow();

  void UpdateControls();
  void Recalculate();
  void ShowMethodCursors(int mode);
  // A press of spin 1244 or 1245: +1 up, -1 down.
  void OnSpin(int id, int delta);

  BGSetupRecord m_Block;

 protected:
  void OnOK() override;
  void OnCancel() override;

 private:
  plat::LRESULT Send(uint32_t msg, plat::WPARAM w, plat::LPARAM l);
  double Factor() const;
  double Value(int id) const;
  void SetValueText(int id, bool whole, double v);
  bool Manual() const;
  void OnMethodClicked(int mode);
  void OnCursorEdited(int id);
  void OnLevelEdited(int id);
  plat::LRESULT OnOwnerTime(int id, plat::LPARAM l);
  plat::LRESULT OnOwnerLevel(int id, plat::LPARAM l);

  plat::HWND m_hOwner;
  CDataManager& m_Data;
  bool m_bWindow = false;
  bool m_bFilling = false;  // UpdateControls writes the edits: no recalculation per text
};
