/*
 * Lists the boards for a configuration and carries out a change of board. OnSelchangeBoard stops
 * the rate monitor, lets SwitchTo apply the new record and timing, and asks TriggerSeen whether to
 * keep the board. UseBoard in the settings, the current board record and, for the card-or-module
 * configuration, the timing pointer have to name the same board, so each way back resets them
 * together.
 */
#include "app/program/BoardSwitch.h"

#include <algorithm>

#include "app/boardfacts/BoardDescription.h"
#include "app/resources/StringTable.h"
#include "app/program/ShellText.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"

namespace program {

namespace {
constexpr char kLogFrom[] = "★ここから";
constexpr char kLogTo[] = "★ここまで";

void Show(uint32_t id) { plat::MessageBox(res::LoadString(id), "", plat::MB_OK | plat::MB_ICONWARNING); }

// 30022 with the instrument's last command and, after a blank, its last value.
void ShowRefused(const ShellDevices& d) {
  std::string what = d.InstrumentLastCommand();
  const std::string value = d.InstrumentLastValue();
  if (!value.empty()) what += " " + value;
  plat::MessageBox(plat::Format(res::LoadString(text::kBoardChangeFailed).c_str(), what.c_str()), "",
                   plat::MB_OK | plat::MB_ICONWARNING);
}
}  // namespace

std::vector<BOARD_KIND> BoardListOf(int boardConfig) {
  if (boardConfig == BOARD_CONFIG_TDC_ONLY) return {BOARD_KIND_TDC};
  if (boardConfig == BOARD_CONFIG_CARD_OR_TDC) return {BOARD_KIND_TCC900, BOARD_KIND_TDC};
  return {BOARD_KIND_TCC900, BOARD_KIND_PARVEL, BOARD_KIND_TDC};
}

// With the card-or-module list {TCC900, TDC} and the Parvel board in use, the kind becomes TDC and
// the result is 1. The search runs on the list as passed, so a board the caller left out gives -1.
int BoardEntryOf(const std::vector<BOARD_KIND>& listed, int boardConfig, int useBoard) {
  // The module alone lists only the module; the card or the module shows
  // the module for any board other than the card.
  int kind = useBoard;
  if (boardConfig == BOARD_CONFIG_TDC_ONLY) kind = BOARD_KIND_TDC;
  if (boardConfig == BOARD_CONFIG_CARD_OR_TDC)
    kind = useBoard != BOARD_KIND_TCC900 ? BOARD_KIND_TDC : BOARD_KIND_TCC900;
  const auto it = std::find(listed.begin(), listed.end(), static_cast<BOARD_KIND>(kind));
  return it != listed.end() ? static_cast<int>(it - listed.begin()) : -1;
}

int BoardSwitch::MeasureRate() {
  return m_Ui.measureCountingRate ? m_Ui.measureCountingRate() : m_Devices.MeasureCountingRate();
}

bool BoardSwitch::ApplyTimingOf(int kind) {
  // A number no board has applies the card's timing.
  const boards::BoardDescription* d = &boards::DescriptionOf(kind);
  if (!d->Known()) d = &boards::DescriptionOf(BOARD_KIND_TCC900);
  const boards::TimingFlags f = d->switchTiming;
  // Only a return of exactly 1 counts as success.
  return m_Devices.ApplyTimingWith(d->kind, f.flag1, f.flag2, f.flag3) == 1;
}

bool BoardSwitch::SwitchTo(int kind, int previous) {
  // The timing pointer moves only in the card-or-module configuration; the other configurations
  // leave it alone.
  const bool pointers = m_Data.GetSettings().BoardConfig == BOARD_CONFIG_CARD_OR_TDC;
  if (pointers) m_Devices.PointTimingAt(kind);
  m_Devices.MakeBoardRecordCurrent(kind);
  // A refused record leaves the previous board's record current, so the
  // record and the board in use stay one pair.
  auto restore = [&] {
    if (pointers) m_Devices.PointTimingAt(previous);
    m_Devices.MakeBoardRecordCurrent(previous);
  };
  if (m_Devices.ApplyInstrumentSettings() != 0) {
    ShowRefused(m_Devices);
    restore();
    return false;
  }
  // The new board is stored only after the instrument has accepted its record. If the timing is
  // then refused, UseBoard goes back along with the record.
  m_Data.EditSettings()->UseBoard = kind;
  if (!ApplyTimingOf(kind)) {
    m_Data.EditSettings()->UseBoard = previous;
    restore();
    Show(text::kLightSourceIntegrationFailed);
    return false;
  }
  return true;
}

// Measures at most twice. A zero rate prompts the operator: Cancel gives up at once, OK measures
// again. If the rate is still zero, OK on the second message keeps the board without a trigger and
// Cancel makes the caller switch back.
bool BoardSwitch::TriggerSeen() {
  if (MeasureRate() != 0) return true;
  if (plat::MessageBox(res::LoadString(text::kInputTrigger), "", plat::MB_OKCANCEL | plat::MB_ICONWARNING) !=
      plat::IDOK)
    return false;
  if (MeasureRate() != 0) return true;
  return plat::MessageBox(res::LoadString(text::kNoTriggerInput), "", plat::MB_OKCANCEL | plat::MB_ICONWARNING) ==
         plat::IDOK;
}

void BoardSwitch::OnSelchangeBoard(int chosenKind) {
  m_Devices.StopRateMonitor();
  m_Devices.WriteLog(kLogFrom);
  const int config = m_Data.GetSettings().BoardConfig;
  const int previous = m_Data.GetSettings().UseBoard;
  const int chosen = config == BOARD_CONFIG_TDC_ONLY ? BOARD_KIND_TDC : chosenKind;
  // Choosing the board already in use, or a kind outside the known range, changes nothing; only
  // the log marks are written and the monitor is restarted.
  const bool tried = chosen != previous && chosen >= 0 && chosen < kBoardKindCount;
  const bool switched = tried && SwitchTo(chosen, previous);
  if (tried && !switched && m_Ui.showBoard) m_Ui.showBoard(previous);
  // SwitchTo undoes its own failures, so this way back is only for a switch that succeeded and was
  // then given up. Refusals here are reported but do not stop the remaining steps.
  if (switched && !TriggerSeen()) {
    // Back to the previous board: its record, its timing, its entry.
    if (config == BOARD_CONFIG_CARD_OR_TDC) m_Devices.PointTimingAt(previous);
    m_Devices.MakeBoardRecordCurrent(previous);
    if (m_Devices.ApplyInstrumentSettings() != 0) ShowRefused(m_Devices);
    m_Data.EditSettings()->UseBoard = previous;
    if (!ApplyTimingOf(previous)) Show(text::kLightSourceIntegrationFailed);
    if (m_Ui.showBoard) m_Ui.showBoard(previous);
  }
  // The notice follows every attempt, including one that failed or was switched back.
  if (tried && m_Ui.lightSourceChanged) m_Ui.lightSourceChanged();
  m_Devices.WriteLog(kLogTo);
  m_Devices.StartRateMonitor();
}

}  // namespace program
