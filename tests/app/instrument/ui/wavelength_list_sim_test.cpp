// The emission-wavelength list on the program's instrument controller: the
// range and the excitation wavelength come from the instrument and its light
// source, ".mef" counts are capped at 1,000, Enter in the add field adds,
// and each way out gives its result.
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/data/LifetimeMeasCond.h"
#include "app/instrument/ui/DlgCondWaveLength.h"
#include "app/instrument/ui/ZantorAccess.h"
#include "app/resources/StringTable.h"
#include "platform/core/numconv.h"
#include "tests/app/instrument/ui/device_dialogs_sim_support.h"
#include "tests/app/instrument/ui/instrument_ui_test_support.h"
#include "tests/support/test_data.h"

namespace {

using WaveListDlg = CDlgCondWaveLength;
using instrument_ui_test::AnswerFileDialogs;
using instrument_ui_test::RunModal;
using namespace devsim;

// Runs the emission-wavelength dialog against the simulated controller that DeviceDialogsSim sets
// up. The fixture wraps that instrument in a ZantorAccess, and Make wires it into a new dialog
// together with the data manager and a lifetime condition. Each test hands RunModal a lambda that
// types and clicks while the dialog is open, then checks what came of it: the result code, the
// message boxes, m_List or the saved file. Row counts and field texts are read inside the lambda,
// before the way out is pressed.
int Rows(WaveListDlg& d) { return d.Control<QTableWidget>(WaveListDlg::kListId)->rowCount(); }

class WavelengthListSim : public DeviceDialogsSim {
 protected:
  void SetUp() override {
    DeviceDialogsSim::SetUp();
    // A fatal failure in the base SetUp returns from that function only, so without this check the
    // next line could dereference an instrument that was never set up.
    if (HasFatalFailure()) return;
    access = std::make_unique<ZantorAccess>(*z);
    condition.LEDSelect = 1;
  }
  // The dialog gets plain pointers to condition, dm and access, so it must not outlive the
  // fixture; the tests keep it in a local variable.
  std::unique_ptr<WaveListDlg> Make(std::vector<int32_t> list) {
    auto d = std::make_unique<WaveListDlg>(0, &condition);
    d->m_pDataManager = &dm;
    d->m_pZantor = access.get();
    d->m_nBoardKind = BOARD_KIND_TDC;
    d->m_List = std::move(list);
    return d;
  }
  // A ".mef" file announcing count wavelengths and holding them all.
  std::string MefWith(int count) {
    const std::string path = dir / ("list" + std::to_string(count) + ".mef");
    std::ofstream out(path, std::ios::binary);
    out << "[MEF_Table]\r\nMultiEMWLManualCount=" << count << "\r\n";
    // Values run from 300 to 799 and start again at i = 500, so a long list stays within 300 to
    // 800 nm but holds duplicates: 1,000 entries give each value twice. The index has at least two
    // digits, 07 but also 100.
    for (int i = 0; i < count; ++i) out << plat::Format("MultiEMWLManual%02d=%d\r\n", i, 300 + i % 500);
    return path;
  }
  std::unique_ptr<ZantorAccess> access;
  CLifetimeMeasCond condition;
};

TEST_F(WavelengthListSim, RangeAndExcitationComeFromTheInstrument) {
  struct Case {
    int lightSource;
    std::string excitation;
  };
  const std::vector<Case> cases = {
      {2, "532 nm"},  // the external light's timing record
      {0, plat::Format("%.0lf nm", static_cast<double>(z->m_ledWavelengths.at(1)))},  // the condition's LED
  };
  const std::string range =
      plat::Format(res::LoadString(11022).c_str(), static_cast<int>(z->m_dMinWL), static_cast<int>(z->m_dMaxWL));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lightSource);
    z->Current().m_lightSource = c.lightSource;
    auto d = Make({});
    std::string shown;
    const int r = RunModal(*d, [&] {
      shown = Text(*d, WaveListDlg::kExcitationId);
      for (const std::string typed : {"299", "801", "300", "800"}) {
        TypeAndLeave(*d, WaveListDlg::kAddEditId, typed);
        Click(*d, WaveListDlg::kAddId);
      }
      // Enter in the add field adds and does not close.
      TypeAndLeave(*d, WaveListDlg::kAddEditId, "555");
      d->Control<QWidget>(WaveListDlg::kAddEditId)->setFocus();
      QTest::keyClick(d->Control<QWidget>(WaveListDlg::kAddEditId), Qt::Key_Return);
      EXPECT_TRUE(d->isVisible());
      EXPECT_EQ(Rows(*d), 3);
      Click(*d, plat::IDOK);
    });
    EXPECT_EQ(r, plat::IDOK);
    EXPECT_EQ(shown, c.excitation);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{range, range}));
    // The list keeps the order of entry and is not sorted: 555 stays behind 800.
    EXPECT_EQ(d->m_List, (std::vector<int32_t>{300, 800, 555}));
  }
  // Ties the typed literals to the instrument: 299 and 801 are the nearest misses only while its
  // limits are 300 and 800.
  ASSERT_EQ(static_cast<int>(z->m_dMinWL), 300);
  ASSERT_EQ(static_cast<int>(z->m_dMaxWL), 800);
}

TEST_F(WavelengthListSim, FilesAboveAThousandWavelengthsAreRefused) {
  struct Case {
    int count;
    int rows;
    bool refused;
  };
  const std::vector<Case> cases = {{1000, 1000, false}, {1001, 0, true}, {1, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const std::string path = MefWith(c.count);
    AnswerFileDialogs({path});
    // One row to start with, so a refused file must bring the count down to 0 and not leave it at
    // 1. For the one-entry file the count alone proves nothing; there the path field shows that
    // the file was read.
    auto d = Make({450});
    int rows = -1;
    std::string file;
    // Escape leaves the caller's list as it was.
    const int r = RunModal(*d, [&] {
      Click(*d, WaveListDlg::kOpenId);
      rows = Rows(*d);
      file = Text(*d, WaveListDlg::kFileId);
      QTest::keyClick(d.get(), Qt::Key_Escape);
    });
    EXPECT_EQ(r, plat::IDCANCEL);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(file, c.refused ? "" : path);
    EXPECT_EQ(Boxes(), c.refused ? std::vector<std::string>{res::LoadString(17002)} : std::vector<std::string>{});
  }
}

TEST_F(WavelengthListSim, SaveWritesTheListInItsFileLayout) {
  const std::string out = dir / "saved.mef";
  AnswerFileDialogs({out});
  auto d = Make({450, 500});
  RunModal(*d, [&] {
    Click(*d, WaveListDlg::kSaveId);
    EXPECT_EQ(Text(*d, WaveListDlg::kFileId), out);
    // Leaving with Cancel shows that the Save click itself writes the file, without an OK.
    Click(*d, plat::IDCANCEL);
  });
  EXPECT_EQ(testsupport::ReadBytes(out),
            testsupport::ReadBytes(testsupport::TestDataDir() + "/instrument_ui/golden_450_500.mef"));
}

}  // namespace
