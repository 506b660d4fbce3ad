// The IRF list's columns are chosen in the column dialog of the spectrum
// list, in its IRF mode, opened by a right click on the list's header.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <cmath>
#include <memory>

#include "app/data/DataManager.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/views/common/SpectColSelectDlg.h"
#include "app/views/irf/IrfMeasView.h"
#include "platform/core/message.h"

namespace {

constexpr int kXYPos = 1519, kMeasTime = 1629, kFwhm = 1515, kTRS = 1522;

class IrfColumns : public ::testing::Test {
 protected:
  void Open(bool stage) {
    res::SetLanguage(res::Language::kEnglish);
    IrfViewServices s;
    s.measuring = [] { return false; };
    s.stageConnected = [stage] { return stage; };
    view = std::make_unique<CIRFMeasView>(data, s);
    view->resize(800, 500);
    view->OnInitialUpdate();
    auto p = std::make_unique<CIRFProfData>();
    p->SetSize(100);
    p->Name = "a";
    for (int i = 0; i < 100; ++i) {
      p->Time[i] = p->TimeDisplay[i] = i;
      p->Counts[i] = std::floor(1000.0 * std::exp(-0.5 * std::pow((i - 50) / 5.0, 2.0)));
      p->CountsDisplay[i] = std::log10(std::max(p->Counts[i], 1e-4));
    }
    data.AddIRFProfile(std::move(p));
    plat::SendMessage(view->GetSafeHwnd(), WM_MEAS_PROGRESS, 0, 0);
  }
  // Right-clicks the header; act sees the dialog and ends it.
  void RightClickHeader(const std::function<void(CSpectColSelectDlg&)>& act) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
      QWidget* shown = QApplication::activeModalWidget();
      auto* dlg = dynamic_cast<CSpectColSelectDlg*>(shown);
      if (dlg == nullptr) {
        ADD_FAILURE() << "the column dialog did not open";
        if (auto* other = dynamic_cast<plat::ui::Dialog*>(shown)) other->SendCommand(plat::IDCANCEL);
        return;
      }
      seen = true;
      act(*dlg);
    });
    plat::SendMessage(view->GetSafeHwnd(), WM_LIST_RCLICK, 0, 1);
    EXPECT_TRUE(seen);
  }
  CDataManager data;
  std::unique_ptr<CIRFMeasView> view;
};

TEST_F(IrfColumns, HeaderRightClickChoosesTheColumnsInTheIrfMode) {
  for (const bool stage : {false, true}) {
    SCOPED_TRACE(stage);
    Open(stage);
    data.EditIRFColSelect()->STR = 1;
    RightClickHeader([&](CSpectColSelectDlg& d) {
      EXPECT_EQ(d.m_nMode, 1);
      EXPECT_EQ(d.windowTitle().toStdString(), "Selection of column");
      // The IRF list has a measurement time and no TR / S; XYPos only with the stage.
      EXPECT_FALSE(d.GetDlgItem(kMeasTime)->isHidden());
      EXPECT_TRUE(d.GetDlgItem(kTRS)->isHidden());
      EXPECT_EQ(!d.GetDlgItem(kXYPos)->isHidden(), stage);
      d.Control<QCheckBox>(kMeasTime)->setChecked(true);
      d.Control<QCheckBox>(kFwhm)->setChecked(true);
      d.SendCommand(plat::IDOK);
    });
    EXPECT_EQ(data.GetIRFColSelect().MeasTime, 1);
    EXPECT_EQ(data.GetIRFColSelect().FWHM, 1);
    EXPECT_EQ(data.GetIRFColSelect().STR, 1);            // hidden, so kept
    EXPECT_EQ(data.GetIRFColSelect().ColumnList[5], 1);  // the list's Meas. Time column
    // Cancel keeps the choice.
    RightClickHeader([](CSpectColSelectDlg& d) {
      d.Control<QCheckBox>(kFwhm)->setChecked(false);
      d.SendCommand(plat::IDCANCEL);
    });
    EXPECT_EQ(data.GetIRFColSelect().FWHM, 1);
    *data.EditIRFColSelect() = CSpectColSelectData{};
  }
}

}  // namespace
