#pragma once
// The anisotropy window's background dialog: the lifetime tools' dialog,
// created on first use and owned by the view. Its messages reach the view's
// Background* answers; the view reaches it through the hooks it hands out.
#include <memory>

#include "app/views/anisotropy/AnisotropyMeasView.h"

class CBGSubSetupDlg;

class AniBackgroundDialog {
 public:
  // Maps the dialog's messages on the view's map; the view outlives this.
  explicit AniBackgroundDialog(CAnisotropyMeasView& view, CDataManager& data);
  ~AniBackgroundDialog();

  AniBackgroundHooks Hooks();
  CBGSubSetupDlg* Dialog() const { return m_pDlg.get(); }

 private:
  void MapMessages();

  CAnisotropyMeasView& m_View;
  CDataManager& m_Data;
  std::unique_ptr<CBGSubSetupDlg> m_pDlg;
};
