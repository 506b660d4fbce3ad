/*
 * Brings the instrument, the counting boards and the peripherals up in a fixed order and takes
 * them down again. InitializeDevices runs OpenBoards, OpenPeripherals, for one configuration
 * CheckParvelCable, and last SetUpOpened; the first step to fail ends the start with 0. The
 * configuration is read from the data manager, and device calls go through m_Devices. The
 * ExtTimingReverse value goes both ways between the settings file and the timing record: it is
 * read in SetUpOpened and written back in ShutdownDevices.
 */
#include "app/program/DeviceLifecycle.h"

#include "app/boardfacts/BoardDescription.h"
#include "app/program/ShellText.h"
#include "platform/core/log.h"
#include "platform/core/profile.h"
#include "app/resources/StringTable.h"
#include "platform/core/numconv.h"

namespace program {
namespace {
constexpr char kCrLf[] = "\r\n";
constexpr char kLumivexSection[] = "Lumivex";
constexpr char kExtTimingReverse[] = "ExtTimingReverse";
}  // namespace

// An open cover wins over the other texts. After that the value is tested before the command, so a
// command with an empty value gets the shorter text, and only when both are empty is the
// instrument reported as missing.
std::string DeviceLifecycle::InstrumentText() const {
  if (m_Devices.InstrumentCoverOpen()) return inittext::kZantorCover;
  const std::string command = m_Devices.InstrumentLastCommand();
  const std::string value = m_Devices.InstrumentLastValue();
  if (!value.empty()) return plat::Format(inittext::kZantorCommandValue, command.c_str(), value.c_str());
  if (!command.empty()) return plat::Format(inittext::kZantorCommand, command.c_str());
  return inittext::kZantorMissing;
}

// *record is written only when an external light is in use, and it can then still be null. Callers
// may use the pointer only after a true return.
bool DeviceLifecycle::ExternalTimingSelected(const CTimingSettingData** record) {
  if (!m_Devices.UsesExternalLight()) return false;
  *record = m_Data.GetTimingSetting(m_Data.GetSettings().UseBoard, m_Devices.ExternalLightIndex());
  return *record != nullptr;
}

int DeviceLifecycle::InitializeDevices(std::string& error) {
  const int config = m_Data.GetSettings().BoardConfig;
  const int useBoard = m_Data.GetSettings().UseBoard;
  if (!OpenBoards(error)) return 0;
  if (!OpenPeripherals(error)) return 0;
  // The cable test needs both the Parvel board in use and the card-or-Parvel configuration. It
  // comes after the opening steps because it talks to the instrument and the board.
  if (useBoard == BOARD_KIND_PARVEL && config == BOARD_CONFIG_CARD_OR_PARVEL && !CheckParvelCable(error)) return 0;
  return SetUpOpened(error) ? 1 : 0;
}

// The instrument and the boards of the configuration; once the boards were
// tried, the card's debug timing is set, opened or not.
bool DeviceLifecycle::OpenBoards(std::string& error) {
  const int config = m_Data.GetSettings().BoardConfig;
  const int useBoard = m_Data.GetSettings().UseBoard;
  const bool tdcGroup = boards::DescriptionOf(useBoard).UsesTdcTables();
  const auto& extList = tdcGroup ? m_Data.GetTDCExtLightTable() : m_Data.GetBoardExtLightTable();
  bool ok = true;

  // An empty external-light list fails this configuration before any device has been touched.
  if (config == BOARD_CONFIG_CARD_OR_PARVEL && extList.empty()) {
    error += res::LoadString(text::kExternalTimingMissing);
    ok = false;
  }
  // The TDC connection is checked ahead of the instrument. This return leaves before a board was
  // tried, so the debug timing at the end is not set here.
  if (ok && (config == BOARD_CONFIG_TDC_ONLY || config == BOARD_CONFIG_CARD_OR_TDC)) {
    if (!m_Devices.CheckTdcConnection()) {
      error += std::string(inittext::kQuillonMissing) + kCrLf;
      return false;
    }
  }
  if (ok) {
    // Only the result 1 counts as success. The instrument's error list comes first, one entry per
    // line, followed by the general text.
    if (m_Devices.InitializeInstrument(true, useBoard) != 1) {
      for (const std::string& line : m_Devices.InstrumentErrorList()) error += line + kCrLf;
      error += InstrumentText();
      ok = false;
    }
  }
  if (ok && config != BOARD_CONFIG_TDC_ONLY) {
    const bool opened = m_TCC900Debug != 0 ? m_Devices.OpenCard(true) : m_Devices.InitializeBoard(BOARD_KIND_TCC900);
    // Slots count from 1 and 0 means no external light, so light index 2 becomes slot 3.
    m_Devices.SetCardTimingSlot(m_Devices.UsesExternalLight() ? m_Devices.ExternalLightIndex() + 1 : 0);
    if (!opened) {
      error += inittext::kTcc900Missing;
      ok = false;
    }
  }
  if (ok && config == BOARD_CONFIG_CARD_OR_PARVEL && !m_Devices.InitializeBoard(BOARD_KIND_PARVEL)) {
    error += inittext::kParvelMissing;
    ok = false;
  }
  if (ok) {
    if (config == BOARD_CONFIG_TDC_ONLY || config == BOARD_CONFIG_CARD_OR_TDC) {
      if (!m_Devices.InitializeBoard(BOARD_KIND_TDC)) {
        // Status 2 or 3 names the ini file in the text; other codes report the board as missing.
        const int status = m_Devices.TdcLastError();
        error += (status == 2 || status == 3) ? plat::Format(inittext::kFileError, inittext::kQuillonIni)
                                              : std::string(inittext::kQuillonMissing);
        ok = false;
      }
    } else {
      m_Devices.ReadTdcParameters();
    }
  }
  m_Devices.SetCardDebugTiming(m_TCC900Debug != 0);
  return ok;
}

// The spectrograph, the stage and the measurement manager, as configured.
bool DeviceLifecycle::OpenPeripherals(std::string& error) {
  // The spectrograph and the stage are skipped unless configured, while the measurement manager is
  // needed in every configuration.
  if (m_Data.GetSettings().MonochromatorType == 1) {
    if (!m_Devices.OpenSpectrograph()) {
      error += inittext::kMonarelMissing;
      return false;
    }
  }
  if (m_Data.GetAppSetting().UseXYStage != 0) {
    if (!m_Devices.ConnectStage()) {
      error += inittext::kStageMissing;
      return false;
    }
  }
  if (!m_Devices.InitializeMeasManager()) {
    error += inittext::kManagerFailed;
    return false;
  }
  return true;
}

// The Parvel board's cable, with the instrument's clock set back.
bool DeviceLifecycle::CheckParvelCable(std::string& error) {
  m_Devices.WriteLog("Parvel 接続確認開始");
  int startStop = 0, frequency = 0, source = 0;
  // The clock state is read out first because the next call replaces it; the three values are
  // given back once the cable has answered.
  m_Devices.GetClockState(startStop, frequency, source);
  bool cableOk = false;
  // The two calls report success differently: SetClockState with 0, CheckParvelCable with 1.
  if (m_Devices.SetClockState(0, 18, 0) == 0) {
    if (m_Devices.CheckParvelCable() != 1) {
      error += inittext::kParvelCable;
    } else if (m_Devices.SetClockState(startStop, frequency, source) != 0) {
      error += InstrumentText();
    } else {
      cableOk = true;
    }
  }
  m_Devices.WriteLog("Parvel 接続確認終了");
  return cableOk;
}

// The timing of the board in use, the shutter closed, and the values that
// follow the opened devices.
bool DeviceLifecycle::SetUpOpened(std::string& error) {
  const int config = m_Data.GetSettings().BoardConfig;
  const int useBoard = m_Data.GetSettings().UseBoard;
  // The board that measures follows from the board in use and the configuration together, so the
  // timing goes to that one and not simply to useBoard.
  const auto timingBoard = static_cast<BOARD_KIND>(boards::MeasuringBoardOf(useBoard, config).kind);
  if (!m_Devices.ApplyTiming(timingBoard)) {
    error += inittext::kTimingFailed;
    return false;
  }
  if (m_Devices.SetShutter(0) != 0) return false;
  // The flag goes up only after the timing was applied and the shutter call returned 0. None of
  // the steps below can fail the start.
  m_DevicesReady = 1;
  // The Parvel board's first scan ends where the monochromator does.
  m_Devices.SetParvelScanEnd(static_cast<int>(m_Devices.MonochromatorMaxWavelength()));
  m_Data.EditSettings()->IRFStagePointX = m_Devices.ClampStageX(m_Data.GetSettings().IRFStagePointX);
  m_Data.EditSettings()->IRFStagePointY = m_Devices.ClampStageY(m_Data.GetSettings().IRFStagePointY);

  const CTimingSettingData* record = nullptr;
  if (ExternalTimingSelected(&record)) {
    const std::string& ini = m_Data.GetSettingsPath();
    // Without this test a file lacking the key would overwrite the record with the default 0.
    if (plat::ProfileKeyExists(kLumivexSection, kExtTimingReverse, ini)) {
      const int reverse = plat::GetPrivateProfileInt(kLumivexSection, kExtTimingReverse, 0, ini);
      m_Data.EditTimingSetting(m_Data.GetSettings().UseBoard, m_Devices.ExternalLightIndex(),
                               [reverse](CTimingSettingData& t) { t.ExtTimingReverse = reverse; });
    }
  }
  return true;
}

int DeviceLifecycle::ReinitializeDevices(std::string& error) {
  // The LED record and the external-light list of the board in use; the
  // card's record becomes the current one.
  const int result = m_Devices.InitializeInstrument(false, m_Data.GetSettings().UseBoard);
  if (result != 1)
    for (const std::string& line : m_Devices.InstrumentErrorList()) error += line + kCrLf;
  // The time ranges are probed even when the instrument reported a failure; the returned result
  // stays the instrument's own.
  m_Devices.ProbeTdcTimeRanges();
  return result;
}

int DeviceLifecycle::ShutdownDevices() {
  // The workers stop first, so that no measurement uses the devices while they are being closed.
  m_Devices.StopMeasurementWorkers();
  if (m_Devices.CardDebugTiming() && m_Data.GetSettings().WriteOutTimingFiles != 0) m_Devices.WriteBackCardTiming();
  const CTimingSettingData* record = nullptr;
  // This has to run before m_Data.Terminate(), since the record is obtained from the data manager.
  // A failed write is only logged and the shut-down goes on.
  if (ExternalTimingSelected(&record)) {
    const std::string& ini = m_Data.GetSettingsPath();
    if (!ini.empty() && !plat::WritePrivateProfileString(kLumivexSection, kExtTimingReverse,
                                                         std::to_string(record->ExtTimingReverse).c_str(), ini))
      plat::AppendLogLine(plat::kProgramLog, "shutdown: could not write ExtTimingReverse to " + ini);
  }
  if (m_Data.GetSettings().MonochromatorType == 1) m_Devices.CloseSpectrograph();
  m_Data.Terminate();
  m_Devices.TerminateBoards();
  m_Devices.TerminateInstrument();
  m_Devices.CloseStage();
  return 1;
}

}  // namespace program
