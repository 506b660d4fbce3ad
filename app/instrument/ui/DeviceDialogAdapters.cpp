/*
 * Connects the timing, light-source and iris dialogs to the program's instrument controller,
 * counting board and data manager. The adapter classes hold references and forward the dialogs'
 * calls, mostly to the controller's current record or to the board. The Run functions build the
 * adapters on the stack, hand their addresses to a dialog and run it modally, so nothing the
 * dialog points to may be kept after it closes. The board's own set-up is edited through an object
 * which exists only for boards that offer one.
 */
#include "app/instrument/ui/DeviceDialogAdapters.h"

#include <algorithm>

#include "app/boards/ui/TDCDialogBoard.h"
#include "app/data/DataManager.h"
#include "app/instrument/ui/IrisSetting.h"
#include "app/instrument/ui/ZantorAccess.h"
#include "platform/core/paths.h"

// ---- timing dialog

const CTimingSettingData* CZantorTimingContext::CurrentTimingRecord() {
  const CZantorData& rec = m_Zantor.Current();
  if (rec.m_lightSource != 0)
    if (const CTimingSettingData* t = m_Data.GetTimingSetting(BOARD_KIND_TDC, rec.m_extLightIndex)) return t;
  // Also reached when an external light is selected but its index finds no record, so the result
  // is never null.
  return &m_Data.GetTDCLEDTiming();
}

CTimingSettingData CZantorTimingContext::AdjustmentRecord() const { return m_Data.GetTDCAdjustTiming(); }

// Overwrites the data manager's record in place. The changed flag is left alone here; the dialog
// reaches it through AdjustmentChanged.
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
  // The board and context adapters are declared before the dialog, so they are destroyed after it
  // and its pointers hold for its whole life.
  CTDCTimingBoard board(tdc);
  CZantorTimingContext context(zantor, data, changed);
  CQuillon01TimingDlg dlg;
  dlg.m_pTDC = &board;
  dlg.m_pContext = &context;
  return dlg.DoModal();
}

// ---- light-source dialog

CZantorLightSetting::CZantorLightSetting(CZantor& zantor, CCountingBoard& board, int boardConfig)
    : m_Zantor(zantor), m_Board(board) {
  // m_Setup stays null when the board kind has no UI object or that object returns no set-up, so
  // each use below tests it first. One object serves the adapter's whole life, which lets Reload,
  // Run and Apply work on the same edited copy.
  if (const boardui::IBoardUi* ui = boardui::UiOf(board.m_BoardKind))
    m_Setup = ui->EditSetup(board, board.Description().MeasuresIn(boardConfig));
}

// A snapshot by value: whether a polarizer is connected comes from the controller itself, its
// position and angles from the current record. Later moves do not show in a copy already taken.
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
  // Both records get the mode so that they do not disagree about the light in use; no command is
  // sent to the instrument here.
  m_Zantor.Current().m_lightSource = mode;
  m_Zantor.Cache().m_lightSource = mode;
}

// A negative index, such as the -1 of an empty selection, is stored as 0.
void CZantorLightSetting::SetExtLightIndex(int index) { m_Zantor.Current().m_extLightIndex = std::max(0, index); }

void CZantorLightSetting::SetRepetitionFrequency(const std::string& text, int unit) {
  // The unit is held to 0..2: -1 becomes 0 and 5 becomes 2. The text is passed on as typed.
  m_Zantor.SetRepetitionFrequency(text, std::clamp(unit, 0, 2));
}

std::vector<std::string> CZantorLightSetting::GetChannelCountList() const {
  std::vector<std::string> names;
  m_Board.GetChannelCountList(&names);
  return names;
}

int CZantorLightSetting::SetReverseData(bool reverse) { return m_Board.SetDataReversed(reverse); }

bool CZantorLightSetting::RunBoardSetup(const std::string& rateText, int unit, int channelIndex, bool internalTrigger) {
  // Without a set-up object the result is false, the same as when Run itself returns false.
  return m_Setup != nullptr && m_Setup->Run({rateText, unit, channelIndex, internalTrigger});
}

bool CZantorLightSetting::TdcSetupAllowed() const { return m_Setup != nullptr && m_Setup->Allowed(); }

void CZantorLightSetting::ReloadTdcSetup() {
  if (m_Setup) m_Setup->Reload();
}

void CZantorLightSetting::ApplyBoardSetup(int timerange) {
  if (m_Setup) m_Setup->Apply(timerange);
}

std::string CZantorLightSetting::ErrorText(int result) const {
  std::string text;
  CZantor::GetErrorText(result, &text);
  return text;
}

int RunLightSettingDialog(CZantor* zantor, CCountingBoard* board, CDataManager* data, QWidget* parent) {
  if (!zantor || !board || !data) return 0;
  ZantorAccess instrument(*zantor);
  // The board configuration is read once, at opening; it decides which measures the board's set-up
  // is edited for.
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

// The adapters live only for this call. The timing object belongs to the caller and must last
// until the dialog closes; the shutter callback is moved into the dialog.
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
