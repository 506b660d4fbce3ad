// The lifetime view's side of the background dialog: it opens the dialog
// for the selected decay, shows the background cursors of the method on
// the decay graph (4 and 5 the time range, 7 and 6 the decay's and the
// excitation's level), answers the dialog's queries from the selected decay
// and its reference IRF, and stores the block on OK.
#pragma once

#include <functional>
#include <memory>

#include "app/views/common/BGSubSetupDlg.h"

class CDataManager;
class CStcGraph;
class QWidget;

namespace plat::ui {
class MessageMap;
}

struct BackgroundViewHooks {
  CDataManager* data = nullptr;
  CStcGraph* graph = nullptr;            // the decay graph, cursors 0 to 7 as the view made them
  std::function<int()> selected;         // the selected lifetime profile, -1 for none
  std::function<void()> redraw;          // display data changed: graphs and list again
  std::function<void()> refreshMarkers;  // the time-window markers again (may be empty)
  plat::HWND owner = nullptr;            // the view's window, the dialog's owner
  QWidget* parent = nullptr;
};

class LifetimeBackground {
 public:
  // Graph cursor numbers.
  enum : int { kFrom = 4, kTo = 5, kLevel2 = 6, kLevel1 = 7 };

  explicit LifetimeBackground(BackgroundViewHooks hooks);
  ~LifetimeBackground();

  // The background messages on the owner view's map.
  void MapMessages(plat::ui::MessageMap& map);
  // "BGsub Setup": opens the dialog for the selected decay.
  void OnSetup();
  // "Background Subtraction" checked or cleared for the selected decay.
  void OnCheck(bool on);
  // A background cursor (4 to 7) was dragged to value; false for another cursor.
  bool CursorDragged(int n, double value);
  bool IsOpen() const { return m_pBGSubSetupDlg && m_pBGSubSetupDlg->HasWindow(); }
  int Mode() const { return m_pBGSubSetupDlg ? m_pBGSubSetupDlg->m_Block.mode : 0; }
  // Stores the open dialog's block into the selected decay and closes it.
  void ApplyAndClose();
  // Closes the open dialog; what it holds is not stored.
  void Close();
  CBGSubSetupDlg* Dialog() const { return m_pBGSubSetupDlg.get(); }

  double m_dBGTimeFrom = 0.0;  // display unit
  double m_dBGTimeTo = 0.0;
  double m_dBGLevel1 = 1.0;  // counts, never below 1
  double m_dBGLevel2 = 1.0;

 private:
  plat::LRESULT OnDialogState(plat::WPARAM w);
  plat::LRESULT OnMethod(int mode);
  plat::LRESULT OnApply();
  // Moves cursor n; a hidden cursor keeps the value too.
  void Place(int n, double value);
  void Show(int n, bool shown);
  void Repaint();

  BackgroundViewHooks m_Hooks;
  std::unique_ptr<CBGSubSetupDlg> m_pBGSubSetupDlg;
};

// Shows or hides graph cursor n and moves it to value; a hidden cursor
// keeps the value it is given, so it appears where it was put.
void PlaceGraphCursor(CStcGraph& graph, int n, double value, bool shown);
