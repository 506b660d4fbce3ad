#include "app/instrument/ui/DeviceDialogAdapters.h"

#include <algorithm>

#include "app/boards/TCC900.h"
#include "app/boards/ui/ParvelSetupDlg.h"
#include "app/boards/ui/TDCDialogBoard.h"
#include "app/data/DataManager.h"
#include "app/instrument/ui/IrisSetting.h"
#include "app/instrument/ui/ZantorAccess.h"
#include "platform/core/paths.h"

// ---- timing dialog

const CTimingSettingData* CZantorTimingContext::CurrentTimingRecord() {
  const CZantorData& rec = m_Zantor.Current();
  const int i = rec.m_extLightIndex;
  if (rec.m_lightSource != 0 && i >= 0 && i < static_cast<int>(m_Data.GetTDCExtLightTable().size()))
    return &m_Data.GetTDCExtLightTable()[static_cast<size_t>(i)];
  return &m_Data.GetTDCLEDTiming();
}

CTimingSettingData CZantorTimingContext::AdjustmentRecord() const { return m_Data.GetTDCAdjustTiming(); }

void CZantorTimingContext::SetAdjustmentRecord(const CTimingSettingData& record) {
  *m_Data.EditTDCAdjustTiming() = record;
}

int CZantorTimingContext::LifetimeFrequencySelect() const { return m_Data.GetLifetimeMeasCond().FrequencySelect; }

std::string CZantorTimingContext::TimingFolder() const {
  const std::string& folder = m_Data.GetProgramFolder();
  return plat::JoinPath(folder, plat::ResolveNoCase(folder, CDataManager::kTimingFolder));
}

int RunQuillon01TimingDialog(CZantor& zantor, CTDC& tdc, CDataManager& data, QWidget* parent) {
  (void)parent;
  // Whether the adjustment was applied and not yet saved, for the run of the
  // program: the next opening asks about it again.
  static int changed = 0;
  CTDCTimingBoard board(tdc);
  CZantorTimingContext context(zantor, data, changed);
  CQuillon01TimingDlg dlg;
  dlg.m_pTDC = &board;
  dlg.m_pContext = &context;
  return dlg.DoModal();
}

// ---- light-source dialog

CZantorLightSetting::CZantorLightSetting(CZantor& zantor, CCountingBoard& board, int boardConfig)
    : m_Zantor(zantor), m_Board(board), m_BoardConfig(boardConfig) {
  const boards::BoardDescription& d = board.Description();
  if (d.setup == boards::SetupDialog::kParvel && d.MeasuresIn(boardConfig))
    m_ParvelSetup = static_cast<CParvel&>(board).m_SetupData;
  if (d.setup == boards::SetupDialog::kTdc && d.MeasuresIn(boardConfig))
    static_cast<CTDC&>(board).GetSetupData(m_TdcSetup);
}

LightSettingAccess::Polarizers CZantorLightSetting::PolarizerState() const {
  const CZantorData& d = m_Zantor.Current();
  Polarizers p;
  p.ExcitationPresent = m_Zantor.m_bExcitationConnected != 0;
  p.EmissionPresent = m_Zantor.m_bEmissionConnected != 0;
  p.ExcitationOut = d.m_excitationAtInOut;
  p.EmissionOut = d.m_emissionAtInOut;
  p.ExcitationAngle = d.m_excitationAngle;
  p.EmissionAngle = d.m_emissionAngle;
  p.ExcitationAngleBefore = d.m_excitationAngleBefore;
  p.EmissionAngleBefore = d.m_emissionAngleBefore;
  return p;
}

void CZantorLightSetting::SetLightSourceMode(int mode) {
  m_Zantor.Current().m_lightSource = mode;
  m_Zantor.Cache().m_lightSource = mode;
}

void CZantorLightSetting::SetExtLightIndex(int index) { m_Zantor.Current().m_extLightIndex = std::max(0, index); }

void CZantorLightSetting::SetRepetitionFrequency(const std::string& text, int unit) {
  m_Zantor.SetRepetitionFrequency(text, std::clamp(unit, 0, 2));
}

std::vector<std::string> CZantorLightSetting::GetChannelCountList() const {
  std::vector<std::string> names;
  m_Board.GetChannelCountList(&names);
  return names;
}

int CZantorLightSetting::SetReverseData(bool reverse) { return m_Board.SetDataReversed(reverse); }

bool CZantorLightSetting::RunBoardSetup(const std::string& rateText, int unit, int channelIndex, bool internalTrigger) {
  if (m_Board.Description().setup == boards::SetupDialog::kParvel) {
    CParvelSetupDlg dlg;
    dlg.m_Setup = {m_ParvelSetup.TriggerNo, m_ParvelSetup.Timerange, m_ParvelSetup.Frequency,
                   m_ParvelSetup.WavelengthOffset};
    dlg.m_nTableMode = internalTrigger ? 1 : 0;
    dlg.m_strExternalFrequency = rateText;
    dlg.m_nExternalUnit = std::clamp(unit, 0, 2);
    dlg.m_nChannelIndex = std::clamp(channelIndex, 4, 7);
    if (dlg.DoModal() != plat::IDOK) return false;
    m_ParvelSetup.TriggerNo = dlg.m_Setup.TriggerNo;
    m_ParvelSetup.Timerange = dlg.m_Setup.Timerange;
    m_ParvelSetup.Frequency = dlg.m_Setup.Frequency;
    m_ParvelSetup.WavelengthOffset = dlg.m_Setup.Threshold;
    return true;
  }
  CQuillon01SetupDlg dlg;
  dlg.m_Setup.WavelengthOffset = m_TdcSetup.m_Leading[CTDCSetupData::kWavelengthOffset];
  dlg.m_Setup.StartTimes = {m_TdcSetup.m_DataUpdate[0], m_TdcSetup.m_DataUpdate[1], m_TdcSetup.m_DataUpdate[2]};
  dlg.m_Setup.StartTimesMode = m_TdcSetup.m_StartTimesMode;
  dlg.m_Setup.DataUpdateMode = m_TdcSetup.m_DataUpdateMode;
  if (dlg.DoModal() != plat::IDOK) return false;
  m_TdcSetup.m_Leading[CTDCSetupData::kWavelengthOffset] = dlg.m_Setup.WavelengthOffset;
  for (size_t i = 0; i < 3; ++i) m_TdcSetup.m_DataUpdate[i] = dlg.m_Setup.StartTimes[i];
  m_TdcSetup.m_DataUpdateMode = dlg.m_Setup.DataUpdateMode;
  return true;
}

void CZantorLightSetting::ReloadTdcSetup() {
  if (m_Board.Description().setup == boards::SetupDialog::kTdc) static_cast<CTDC&>(m_Board).GetSetupData(m_TdcSetup);
}

void CZantorLightSetting::ApplyBoardSetup(int timerange) {
  const boards::SetupDialog setup = m_Board.Description().setup;
  if (setup == boards::SetupDialog::kParvel) {
    if (timerange >= 0) m_ParvelSetup.Timerange = std::min(timerange, kParvelTimeRanges - 1);
    static_cast<CParvel&>(m_Board).ApplySetupData(m_ParvelSetup);
  } else if (setup == boards::SetupDialog::kTdc) {
    static_cast<CTDC&>(m_Board).SetSetupData(m_TdcSetup);
  }
}

std::string CZantorLightSetting::ErrorText(int result) const {
  std::string text;
  CZantor::GetErrorText(result, &text);
  return text;
}

int RunLightSettingDialog(CZantor* zantor, CCountingBoard* board, CDataManager* data, QWidget* parent) {
  if (!zantor || !board || !data) return 0;
  ZantorAccess instrument(*zantor);
  CZantorLightSetting light(*zantor, *board, data->GetSettings().BoardConfig);
  CLightSetting dlg(parent);
  dlg.m_pZantor = &instrument;
  dlg.m_pLight = &light;
  dlg.m_pDataManager = data;
  dlg.m_nBoardKind = board->m_BoardKind;
  return dlg.DoModal() == plat::IDOK ? 1 : 0;
}

std::vector<std::string> CCountingBoardAccess::GetTimeRangeList() const {
  std::vector<std::string> names;
  m_Board.GetTimeRangeList(&names);
  return names;
}

void RunIrisSettingDialog(CZantor* zantor, CCountingBoard* board, CDataManager* data, TimingAccess& timing,
                          std::function<void(int open, int automatic)> setShutterButtons, QWidget* parent) {
  if (!zantor || !board || !data) return;
  ZantorAccess instrument(*zantor);
  CCountingBoardAccess boardAccess(*board);
  CIrisSetting dlg(parent);
  dlg.m_pZantor = &instrument;
  dlg.m_pBoard = &boardAccess;
  dlg.m_pDataManager = data;
  dlg.m_pTiming = &timing;
  dlg.m_SetShutterButtons = std::move(setShutterButtons);
  dlg.DoModal();
}
