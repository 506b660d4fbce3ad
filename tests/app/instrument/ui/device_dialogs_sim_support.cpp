/*
 * Builds the bench for device dialog tests: a simulated control unit under the instrument
 * controller, and a simulated module under the TDC board, with their files put into scratch
 * folders. SetUp wires them from the simulators and files up to controller, host and board, and
 * TearDown releases them so that borrowed pointers stay valid. Message boxes answer themselves and
 * leave their texts in a shared list that Boxes drains, while UnitSets drains the commands the
 * unit received. The free functions work single controls of a dialog.
 */
#include "tests/support/private_folder.h"
#include "tests/app/instrument/ui/device_dialogs_sim_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "platform/core/msgbox.h"
#include "platform/core/paths.h"
#include "platform/ui/dialogs.h"
#include "tests/support/test_data.h"

namespace devsim {

namespace {

const std::string g_dir = testsupport::RunFromPrivateFolder("LUMIVEX_DEVICE_DIALOGS_SIM_DIR", "device-dialogs-sim");
// False until g_dir has been built, so a call to PrivateFolder from an earlier static initialiser
// gets the empty string and does not touch an unconstructed g_dir.
const bool g_moved = !g_dir.empty();

// Six ranges: 0 mode 0, 1 mode 1, 2 mode 2, 3 mode 1 (4096 channels), 4 mode 0, 5 mode 2.
constexpr const char kModuleSettings[] =
    "[Register_Mmode]\r\nR00 0x0000001\r\nR07 0x0001FC8\r\n\r\n"
    "[Register_Imode]\r\nR04 0x0000000\r\nR05 0x0000100\r\nR07 0x0281FC8\r\n\r\n[TimeRange]\r\n"
    "TimeRange_00_0=200 ns\r\nTimeRange_00_12=0\r\nTimeRange_00_4=1000\r\nTimeRange_00_6=63\r\n"
    "TimeRange_00_7=4096\r\nTimeRange_00_8=0\r\n"
    "TimeRange_01_0=300 ns multi\r\nTimeRange_01_12=1\r\nTimeRange_01_4=1000\r\nTimeRange_01_6=1\r\n"
    "TimeRange_01_7=4096\r\nTimeRange_01_8=0\r\n"
    "TimeRange_02_0=300 ns single\r\nTimeRange_02_12=2\r\nTimeRange_02_4=1000\r\nTimeRange_02_6=1\r\n"
    "TimeRange_02_7=4096\r\nTimeRange_02_8=0\r\n"
    "TimeRange_03_0=600 ns multi\r\nTimeRange_03_12=1\r\nTimeRange_03_4=1000\r\nTimeRange_03_6=2\r\n"
    "TimeRange_03_7=4096\r\nTimeRange_03_8=0\r\n"
    "TimeRange_04_0=400 ns\r\nTimeRange_04_12=0\r\nTimeRange_04_4=1000\r\nTimeRange_04_6=120\r\n"
    "TimeRange_04_7=4096\r\nTimeRange_04_8=0\r\n"
    "TimeRange_05_0=1 us single\r\nTimeRange_05_12=2\r\nTimeRange_05_4=1000\r\nTimeRange_05_6=3\r\n"
    "TimeRange_05_7=4096\r\nTimeRange_05_8=0\r\n"
    "[Other]\r\nDutyDiff=5\r\nCommandRetryCount=2\r\n";

// The board's settings: range 3, all channels, a data-update value of 0
// (a damaged file) and a counting-rate warning of 0.5 % for range 3.
constexpr const char kBoardSettings[] =
    "[TDC-TDC]\r\nDummyMode=0\r\nCountingRateWarning_03=0.5\r\n"
    "[TDC-Setup]\r\nTimeRange=3\r\nChannelSelect=3\r\nStartTimes=0\r\nQuillon01Setup=1\r\n"
    "[TDCAdjustData]\r\nBaseTimeCh=0.000100\r\n";

struct QuietHost : IZantorHost {
  bool RunDetectorDialog(CZantor&, int) override { return true; }
};
QuietHost g_zantorHost;

std::vector<std::string> g_boxes;

}  // namespace

// Replaces the whole text of the edit and then makes it lose the focus, so handlers that act on
// leaving the field run before this returns. A missing edit fails the test but does not stop it.
void TypeAndLeave(plat::ui::Dialog& d, int id, const std::string& text) {
  auto* e = d.Control<QLineEdit>(id);
  if (!e) {
    ADD_FAILURE() << "no edit " << id;
    return;
  }
  d.activateWindow();
  e->setFocus(Qt::OtherFocusReason);
  const bool focused = e->hasFocus();
  e->selectAll();
  // keyClicks with an empty string sends no key and would leave the selected old text in place.
  if (text.empty())
    QTest::keyClick(e, Qt::Key_Delete);
  else
    QTest::keyClicks(e, QString::fromStdString(text));
  if (focused) {
    d.setFocus(Qt::OtherFocusReason);
    e->clearFocus();
  } else {
    // A window that is not the active one gets no focus change: leave the
    // field as the focus change would.
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(e, &out);
  }
}

void Choose(plat::ui::Dialog& d, int id, int index) {
  auto* c = d.Control<QComboBox>(id);
  if (!c) {
    ADD_FAILURE() << "no combo " << id;
    return;
  }
  c->setCurrentIndex(index);
  // Qt emits activated only for a choice by the user, not for setCurrentIndex, so it is sent by
  // hand. It goes out even when index was already current.
  emit c->activated(index);
}

bool Enabled(plat::ui::Dialog& d, int id) {
  QWidget* w = d.GetDlgItem(id);
  return w && w->isEnabled();
}

const std::string& PrivateFolder() {
  static const std::string empty;
  return g_moved ? g_dir : empty;
}

// Falls back to the LED timing when there is no controller, the light source is 0 or the index
// lies outside the table. With the single entry SetUp loads, index 0 can give that entry, while -1
// or 1 gives the LED timing.
const CTimingSettingData* ProgramLikeHost::CurrentTDCTiming() {
  if (m_Zantor) {
    const CZantorData& rec = m_Zantor->Current();
    const int i = rec.m_extLightIndex;
    if (rec.m_lightSource != 0 && i >= 0 && i < static_cast<int>(m_Data.GetTDCExtLightTable().size()))
      return &m_Data.GetTDCExtLightTable()[static_cast<size_t>(i)];
  }
  return &m_Data.GetTDCLEDTiming();
}

// A failed ASSERT leaves this method at once, yet googletest still calls TearDown, which therefore
// has to cope with members that are still null.
void DeviceDialogsSim::SetUp() {
  ASSERT_FALSE(PrivateFolder().empty());
  res::SetLanguage(res::Language::kEnglish);
  g_boxes.clear();
  plat::ui::SetMessageBoxScript([](const plat::MessageBoxRequest& r) {
    g_boxes.push_back(r.text);
    // The mask strips the icon bits, so a yes/no box with a warning icon still gets IDYES.
    return (r.flags & plat::MB_TYPEMASK) == plat::MB_YESNO ? plat::IDYES : plat::IDOK;
  });
  // Program folder: the instrument's settings and tables, and the timing files.
  const std::string data = testsupport::TestDataDir();
  std::filesystem::copy(data + "/instrument_ui/zantor", dir.path(), std::filesystem::copy_options::recursive);
  const auto timing = dir / "TimingFiles";
  std::filesystem::create_directories(timing + "/ExternalLight");
  std::filesystem::copy_file(data + "/boards_ui/Quillon-01-LED-timing.txt", timing + "/Quillon-01-LED-timing.txt");
  std::filesystem::copy_file(data + "/boards_ui/Quillon-01-LED-timing.txt", timing + "/LED-timing.txt");
  std::filesystem::copy_file(data + "/instrument_ui/ext-532.txt", timing + "/ExternalLight/Quillon-01-ext-532.txt");
  dm.SetProgramFolder(dir.path());
  std::string error;
  ASSERT_EQ(dm.LoadTimingFiles(error), 1) << error;
  ASSERT_EQ(dm.GetTDCExtLightTable().size(), 1u);
  dm.EditSettings()->BoardConfig = 2;
  dm.EditSettings()->UseBoard = BOARD_KIND_TDC;

  unit = sim::zantor::AddUnit(0);
  unit->SetFullStatus(true);
  ASSERT_TRUE(unit->SetLimitWindowsFromTables(dir / "Tables"));
  frame = std::make_unique<plat::QueueTarget>([](uint32_t, plat::WPARAM, plat::LPARAM) { return plat::LRESULT{0}; });
  z = std::make_unique<CZantor>();
  zp = z.get();
  z->SetProgramFolder(dir.path());
  z->SetSettingsPath(dir / "Lumivex.ini");
  z->SetHost(&g_zantorHost);
  z->SetMainWindow(frame.get());
  z->SetNotifyWindow(frame.get());
  z->Control().SetLogFolder(dir / "log");
  z->SetSleep([](uint32_t) {});
  ASSERT_EQ(z->Initialize(frame.get(), 0, &dm.GetTDCLEDTiming(), &dm.GetTDCExtLightTable(), BOARD_KIND_TDC), 1);
  z->SelectRecord(BOARD_KIND_TDC);

  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // board is initialised. Binary mode keeps the line ends as written.
  std::ofstream(plat::JoinPath(PrivateFolder(), "Quillon-01.ini"), std::ios::binary) << kModuleSettings;
  const std::string settings = dir / "Board.ini";
  std::ofstream(settings, std::ios::binary) << kBoardSettings;
  host = std::make_unique<ProgramLikeHost>(zp, dm, settings);
  module = sim::Quillon01Sim::Attach(sim::Quillon01Sim::Config{});
  tdc = std::make_unique<CTDC>(host.get(), nullptr);
  tdc->SetNotifyWindow(frame.get(), WM_DEVICE_DETACHED);
  ASSERT_EQ(tdc->Initialize(), 1);
  ASSERT_EQ(tdc->SetTimeRangeIndex(3), 1);
  ASSERT_EQ(tdc->GetMeasureMode(), 1);
  // Timing files carry one set of keys per range of the module.
  CTDCCtrl* ctrl = &tdc->Ctrl();
  CTimingSettingData::SetTDCTimeRangeCountSource([ctrl] { return ctrl->TimeRangeCount(); });
  // Drops the commands of the start-up, so the first UnitSets call of a test lists only what came
  // after it.
  unit->ClearReceived();
}

// The count source goes first because its lambda holds a pointer into tdc. tdc goes before host,
// and both z and tdc go before frame, since they were given raw pointers to these objects.
void DeviceDialogsSim::TearDown() {
  CTimingSettingData::SetTDCTimeRangeCountSource(nullptr);
  plat::ui::SetMessageBoxScript(nullptr);
  if (tdc) tdc->Terminate();
  tdc.reset();
  if (module) module->Remove();
  host.reset();
  zp = nullptr;
  z.reset();
  frame.reset();
  sim::zantor::RemoveAll();
}

// Leaves out empty entries and queries, which start with '?', and then clears the unit's list, so
// the queries are gone as well.
std::vector<std::string> DeviceDialogsSim::UnitSets() {
  std::vector<std::string> out;
  for (auto& c : unit->Received())
    if (!c.empty() && c[0] != '?') out.push_back(c);
  unit->ClearReceived();
  return out;
}

std::vector<std::string> DeviceDialogsSim::Boxes() {
  auto b = g_boxes;
  g_boxes.clear();
  return b;
}

}  // namespace devsim
