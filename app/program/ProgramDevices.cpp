/*
 * Connects the shell's device operations to the concrete devices, and gives the measurement
 * manager narrower views of the same objects through the adapters built in the constructor. Attach
 * has to come first: until it stores the data manager, the timing, profile and instrument set-up
 * calls return a failure value or do nothing. Timing records go from the data manager to the card
 * in OpenCard, to the chosen board in ApplyTimingOf, and back from the card's cells in
 * WriteBackCardTiming. The profile fills take one snapshot from ProfileState and leave the filling
 * itself to the free functions.
 */
#include "app/program/ProgramDevices.h"

#include <algorithm>
#include <cstring>

#include "app/boardfacts/BoardDescription.h"
#include "app/data/DataManager.h"
#include "app/measurement/BoardBinding.h"
#include "app/measurement/SpectrographBinding.h"
#include "app/measurement/ZantorBinding.h"
#include "app/program/ShellText.h"
#include "app/program/TimingApply.h"
#include "app/resources/StringTable.h"
#include "platform/core/log.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"

namespace program {

namespace {

// Lets the measurement manager drive the XY stage through meas::IStage. It holds only a reference,
// so the stage must outlive it. In dummy mode Stop and GetPosition answer without touching the
// stage's control object.
class StageAdapter final : public meas::IStage {
 public:
  explicit StageAdapter(CXYStage& s) : m_S(s) {}
  bool IsOpen() const override { return m_S.m_bConnected != 0; }
  bool IsDummy() const override { return m_S.m_nDummyMode != 0; }
  // The file whose points the stage holds.
  std::string GetTeachingFile() const override { return m_S.m_Data.m_strTeachingFile; }
  int ReadTeachingFile(const std::string& path, int* error) override { return m_S.ReadTeachingFile(path, error); }
  // A point needs both coordinates, so the shorter axis list decides: 5 X values and 4 Y values
  // give 4 points.
  int GetTeachingPointCount() const override {
    return static_cast<int>(std::min(m_S.m_Data.m_X.m_Teaching.size(), m_S.m_Data.m_Y.m_Teaching.size()));
  }
  int MoveToTeachingPoint(int index) override { return static_cast<int>(m_S.MoveToTeachingPoint(index)); }
  int MoveAbsX(double x) override { return static_cast<int>(m_S.MoveAbsX(x)); }
  int MoveAbsY(double y) override { return static_cast<int>(m_S.MoveAbsY(y)); }
  // One look at the motion, so that the measurement can stop the stage
  // while it waits.
  int IsMoving(bool* moving) override {
    int m = 0;
    // A failed query also sets *moving to false, so the caller must check the returned code before
    // taking false to mean that the stage is at rest.
    const int r = static_cast<int>(m_S.m_Control.IsMoving(&m));
    *moving = r == 0 && m != 0;
    return r;
  }
  int Stop() override { return m_S.m_nDummyMode != 0 ? 0 : static_cast<int>(m_S.m_Control.Stop()); }
  bool GetPosition(double* x, double* y) override {
    if (m_S.m_nDummyMode != 0) {
      *x = m_S.m_dSimX;
      *y = m_S.m_dSimY;
      return true;
    }
    // Y is read only after X succeeded. On false at least one value was not obtained, so neither
    // should be used.
    return m_S.m_Control.GetPositionX(x) == kXYStageOk && m_S.m_Control.GetPositionY(y) == kXYStageOk;
  }

 private:
  CXYStage& m_S;
};

}  // namespace

// Members are built in declaration order: bindings takes the addresses of the three board
// bindings, and instrument takes board, so board must stay above instrument. The function inside
// board captures this, so the struct must stay at one address; the owner keeps it on the heap.
struct ProgramDevices::Adapters {
  explicit Adapters(ProgramDevices& d)
      : card(d.m_TCC900),
        parvel(d.m_Parvel),
        tdc(d.m_TDC),
        bindings{&card, &parvel, &tdc},
        board([this, &d]() -> meas::IBoard& {
          // The setting is read each time this function runs, not once at construction, so a
          // change of UseBoard takes effect without new adapters. The function must return a
          // reference, so a kind outside the table, such as -1, selects the card.
          const int kind = d.m_Data != nullptr ? d.m_Data->GetSettings().UseBoard : BOARD_KIND_TCC900;
          return *bindings[kind >= 0 && kind < kBoardKindCount ? kind : BOARD_KIND_TCC900];
        }),
        instrument(d.m_Zantor, board),
        stage(d.m_XYStage),
        spectrograph(d.m_Spectrograph) {
    parvel.SetRateCard(&d.m_TCC900);
  }
  meas::CountingBoardBinding card, parvel, tdc;
  meas::CountingBoardBinding* const bindings[kBoardKindCount];
  meas::BoardInUse board;
  meas::ZantorBinding instrument;
  StageAdapter stage;
  meas::SpectrographBinding spectrograph;
};

// The adapters take references to the devices, which works because the devices are declared, and
// so built, before m_Adapters.
ProgramDevices::ProgramDevices()
    : m_TCC900(this), m_Parvel(this), m_TDC(this), m_Adapters(std::make_unique<Adapters>(*this)) {
  // The slot must equal the board kind, because Board(kind) looks the board up by that number and
  // m_Open is indexed the same way.
  m_Boards.Set(BOARD_KIND_TCC900, &m_TCC900);
  m_Boards.Set(BOARD_KIND_PARVEL, &m_Parvel);
  m_Boards.Set(BOARD_KIND_TDC, &m_TDC);
  m_MeasManager.SetHost(this);
}

// The monitor stops first, since the manager reaches the devices through the adapters and must not
// be polling while they close.
ProgramDevices::~ProgramDevices() {
  m_MeasManager.StopRateMonitor();
  m_Spectrograph.Close();
}

// The data manager is kept by address, not copied, so it must live as long as the devices are
// used.
void ProgramDevices::Attach(CDataManager& data, const std::string& iniPath, plat::HWND mainWindow) {
  m_Data = &data;
  m_IniPath = iniPath;
  m_MainWindow = mainWindow;
  m_Zantor.SetProgramFolder(plat::FolderOf(iniPath));
  m_Zantor.SetSettingsPath(iniPath);
  m_Zantor.SetMainWindow(mainWindow);
  std::string base = iniPath;
  // Cuts a four-character extension: "C:/app/prog.ini" becomes "C:/app/prog". A path of four
  // characters or fewer stays whole, which also keeps the subtraction from wrapping.
  if (base.size() > 4) base.resize(base.size() - 4);
  m_XYStage.SetIniBasePath(base);
}

CCountingBoard* ProgramDevices::Board(int kind) { return m_Boards.Get(kind); }

// A full start passes the main window and the board's own kind; the reduced one passes no window
// and the card's kind, then makes the card's record current. In both cases useBoard still picks
// the timing tables. Returns 0 without a data manager, otherwise the controller's result, where 1
// counts as success.
int ProgramDevices::InitializeInstrument(bool full, int useBoard) {
  if (m_Data == nullptr) return 0;
  const bool tdc = boards::DescriptionOf(useBoard).UsesTdcTables();
  const int result = m_Zantor.Initialize(full ? m_MainWindow : nullptr, full ? 0 : 1, &m_Data->GetLEDTiming(tdc),
                                         &m_Data->GetExtLightTable(tdc), full ? useBoard : BOARD_KIND_TCC900);
  if (result == 1 && full) m_Zantor.SetNotifyWindow(m_MainWindow);
  if (!full) m_Zantor.SelectRecord(BOARD_KIND_TCC900);
  return result;
}

std::string ProgramDevices::InstrumentLastCommand() const {
  std::string s;
  const_cast<CZantor&>(m_Zantor).Control().GetLastCommand(&s);
  return s;
}

std::string ProgramDevices::InstrumentLastValue() const {
  std::string s;
  const_cast<CZantor&>(m_Zantor).Control().GetLastValue(&s);
  return s;
}

// Returns 1 for open, 0 for closed and -1 when the query fails, so the result must not be tested
// as a plain truth value.
int ProgramDevices::QueryCoverSwitch() {
  int open = 0;
  if (m_Zantor.Control().GetCoverSwitch(m_Zantor.DeviceId(), &open) != 0) return -1;
  return open != 0 ? 1 : 0;
}

void ProgramDevices::GetClockState(int& startStop, int& frequency, int& source) const {
  const CZantorData& r = const_cast<CZantor&>(m_Zantor).Current();
  startStop = r.m_startStopMode;
  frequency = r.m_clockFrequency;
  source = r.m_clockSource;
}

// Stops at the first nonzero code and returns it. Settings made before the failure stay in force;
// nothing is rolled back.
int ProgramDevices::SetClockState(int startStop, int frequency, int source) {
  if (int r = m_Zantor.SetStartStopMode(startStop)) return r;
  if (int r = m_Zantor.SetClockFrequency(frequency)) return r;
  return m_Zantor.SetClockSource(source);
}

bool ProgramDevices::UsesExternalLight() const {
  return m_Zantor.m_pCurrent != nullptr && const_cast<CZantor&>(m_Zantor).Current().m_lightSource != 0;
}

// 0 is also the answer without a current record, so it does not show that an external light is in
// use; UsesExternalLight tells that.
int ProgramDevices::ExternalLightIndex() const {
  return m_Zantor.m_pCurrent != nullptr ? const_cast<CZantor&>(m_Zantor).Current().m_extLightIndex : 0;
}

// Lays the instrument's and the board's values over the base class's state. A missing instrument
// record skips only its own fields, while a missing data manager or board returns early and leaves
// the remaining fields as the base class gave them.
ProfileFillState ProgramDevices::ProfileState() const {
  ProfileFillState s = ShellDevices::ProfileState();
  auto& self = const_cast<ProgramDevices&>(*this);
  if (m_Zantor.m_pCurrent != nullptr) {
    const auto& cur = self.m_Zantor.Current();
    s.lightMode = cur.m_lightSource;
    s.iris = cur.m_irisPosition;
    s.ledSelect = cur.m_ledPosition;
    s.frequencyIndex = cur.m_clockFrequency;
    s.repetitionFrequency = cur.m_repetitionFrequency;
    s.excitationAngle = cur.m_excitationAngle;
    s.emissionAngle = cur.m_emissionAngle;
  }
  s.excitationPolarizer = m_Zantor.m_bExcitationConnected != 0;
  s.emissionPolarizer = m_Zantor.m_bEmissionConnected != 0;
  if (m_Data == nullptr) return s;
  s.useBoard = m_Data->GetSettings().UseBoard;
  s.boardConfig = m_Data->GetSettings().BoardConfig;
  CCountingBoard* board = s.useBoard >= 0 && s.useBoard < kBoardKindCount ? self.Board(s.useBoard) : nullptr;
  if (board == nullptr) return s;
  s.channelIndex = board->GetChannelIndex();
  s.timeRangeIndex = board->GetTimeRangeIndex();
  s.stopValueIndexBase = board->GetStopValueIndexBase();
  if (board->Description().hasMeasureModes) {
    CTDC& tdc = self.m_TDC;
    tdc.GetTimeRangeList(&s.tdcRangeNames);
    // Each pass adds one entry to each of the three lists, so index g means the same time range
    // there as in tdcRangeNames. channelIndex must already be set, because the time per channel
    // depends on it.
    for (int g = 0; g < static_cast<int>(s.tdcRangeNames.size()); ++g) {
      s.tdcMeasureModes.push_back(tdc.GetMeasureModeOf(g));
      s.tdcTimePerChannel.push_back(tdc.GetTimePerChannel(s.channelIndex, g));
      const int64_t channels = tdc.ChannelCountOf(g);
      // A count of 0 or less is replaced by the default, so a range without a known count still
      // gets one.
      s.tdcChannelCounts.push_back(channels > 0 ? static_cast<int>(channels) : CMeasCondition::kDefaultChannelCount);
    }
  }
  return s;
}

// The same snapshot chooses the timing record and fills the profile, so both work from one light
// source even if the instrument's record changes meanwhile. The two fills below do likewise.
bool ProgramDevices::FillProfileInfoFromLifetimeCond(CMeasCondition& out, const CLifetimeMeasCond& cond, bool isIrf) {
  if (m_Data == nullptr) return false;
  const ProfileFillState s = ProfileState();
  return program::FillProfileInfoFromLifetimeCond(out, cond, isIrf, s, TimingRecordOf(*m_Data, s));
}

bool ProgramDevices::FillProfileInfoFromAniCond(CMeasCondition& out, const CAniMeasCondData& cond) {
  if (m_Data == nullptr) return false;
  const ProfileFillState s = ProfileState();
  return program::FillProfileInfoFromAniCond(out, cond, s, TimingRecordOf(*m_Data, s));
}

bool ProgramDevices::FillProfileInfoFromSMCond(CMeasCondition& out, const CSMCondition& cond, bool isIrf) {
  if (m_Data == nullptr) return false;
  const ProfileFillState s = ProfileState();
  return program::FillProfileInfoFromSMCond(out, cond, isIrf, s, TimingRecordOf(*m_Data, s),
                                            m_Data->GetSettings().SMCountingRate);
}

// Turns the controller's 1 for success into 0 for success, and any other result into 1.
int ProgramDevices::ApplyInstrumentSettings() { return m_Zantor.ApplySettings(m_Zantor.Current()) == 1 ? 0 : 1; }

std::string ProgramDevices::FirmwareVersion() {
  std::string v;
  m_Zantor.GetVersion(&v);
  return v;
}

void ProgramDevices::TerminateInstrument() {
  if (!m_Zantor.IsInitialized()) return;
  m_Zantor.Terminate();
}

// Calls the controller's own interrupt handler with the given text. The text must not be null,
// since its length is taken with strlen.
void ProgramDevices::RaiseInstrumentInterrupt(const char* text) {
  CZantor::OnInterrupt(m_Zantor.DeviceId(), text, static_cast<int>(std::strlen(text)));
}

bool ProgramDevices::CheckTdcConnection() {
  m_TDC.SetNotifyWindow(m_MainWindow, WM_DEVICE_DETACHED);
  return m_TDC.CheckConnection();
}

bool ProgramDevices::OpenCard(bool debugTiming) {
  (void)debugTiming;
  std::vector<CTimingSettingData> timings;
  if (m_Data != nullptr) {
    // The order sets the slot: the LED record is slot 0 and external light n is slot n + 1, so
    // three external lights fill slots 0 to 3. WriteBackCardTiming relies on the same order;
    // change both together.
    timings.push_back(m_Data->GetBoardLEDTiming());
    const std::vector<CTimingSettingData>& ext = m_Data->GetBoardExtLightTable();
    timings.insert(timings.end(), ext.begin(), ext.end());
  }
  m_Open[BOARD_KIND_TCC900] = m_TCC900.OpenCard(&timings) == 1;
  return m_Open[BOARD_KIND_TCC900];
}

bool ProgramDevices::InitializeBoard(BOARD_KIND kind) {
  CCountingBoard* b = Board(kind);
  if (b == nullptr) return false;
  // Set before Initialize, so that a detach message has a target window from the start.
  if (kind == BOARD_KIND_TDC) m_TDC.SetNotifyWindow(m_MainWindow, WM_DEVICE_DETACHED);
  m_Open[kind] = b->Initialize() == 1;
  if (!m_Open[kind] && kind == BOARD_KIND_TDC) {
    // Written only when the TDC fails to initialize. A later success leaves the old code here, so
    // it has a meaning only after a failure.
    m_TdcLastError = m_TDC.LastError();
  }
  return m_Open[kind];
}

void ProgramDevices::ProbeTdcTimeRanges() { m_TDC.ProbeTimeRanges(); }

std::string ProgramDevices::BoardName(BOARD_KIND kind) const {
  CCountingBoard* b = m_Boards.Get(kind);
  return b != nullptr ? b->GetName() : std::string();
}

// The open flag is cleared for each kind, even where the table holds no board.
void ProgramDevices::TerminateBoards() {
  for (int kind = 0; kind < kBoardKindCount; ++kind) {
    if (CCountingBoard* b = Board(kind)) b->Terminate();
    m_Open[kind] = false;
  }
}

void ProgramDevices::WriteBackCardTiming() {
  if (m_Data == nullptr) return;
  auto led = m_Data->EditBoardLEDTiming();
  auto ext = m_Data->EditBoardExtLightTable();
  // These are raw pointers into led and ext, so both must stay in scope, and ext must not be
  // resized, until the last record is written.
  std::vector<CTimingSettingData*> records{&*led};
  for (CTimingSettingData& t : *ext) records.push_back(&t);
  // The card has 50 slots: records past them have no cells to copy from.
  if (records.size() > static_cast<size_t>(kTCC900Slots)) {
    plat::AppendLogLine(plat::kProgramLog, "shutdown: more timing records than card slots; the rest keep their files");
    records.resize(static_cast<size_t>(kTCC900Slots));
  }
  for (size_t slot = 0; slot < records.size(); ++slot) {
    CTimingSettingData& t = *records[slot];
    for (int p = 0; p < 2; ++p) {
      for (int r = 0; r < kTCC900TimeRanges; ++r) {
        const tagTCC900SETTING* cell = m_TCC900.Cell(static_cast<int>(slot), p, r);
        // Without a cell the record keeps the values it had for this range.
        if (cell == nullptr) continue;
        t.CardOffset1[p][r] = cell->OffsetCh1;
        t.CardOffset2[p][r] = cell->OffsetCh2;
        t.CardDelay[p][r] = cell->Delay;
        t.CardStartDivider[p][r] = cell->StartInputDivider;
        t.CardStopDivider[p][r] = cell->StopInputDivider;
        // Thresholds and zero-cross levels are kept per p only, while each range's cell has its
        // own copy. Each range overwrites the one before, so the last range with a cell decides.
        t.StartThreshold[p] = cell->StartCFD.Threshold;
        t.StartZeroC[p] = cell->StartCFD.ZeroCLevel;
        t.StopThreshold[p] = cell->StopCFD.Threshold;
        t.StopZeroC[p] = cell->StopCFD.ZeroCLevel;
      }
    }
    t.WriteBoardIni();
  }
}

// The form for applying the stored state: all parts are switched on and the stored range is used.
bool ProgramDevices::ApplyTiming(BOARD_KIND kind) { return ApplyTimingOf(kind, 1, 1, 1, true) == 1; }

int ProgramDevices::ApplyTiming(int boardKind, int flag1, int flag2, int flag3) {
  return ApplyTimingOf(boardKind, flag1, flag2, flag3, false);
}

// Builds a fresh target and TimingApply for each call, so no choice carries over to the next. The
// card reads two of the flags, the Parvel only flag1 and the TDC all three. Returns 1 on success,
// 0 on failure or without a data manager.
int ProgramDevices::ApplyTimingOf(int boardKind, int flag1, int flag2, int flag3, bool storedRange) {
  if (m_Data == nullptr) return 0;
  ZantorTimingTarget target(m_Zantor, *m_Data, m_TCC900, m_TDC, &m_Parvel);
  TimingApply apply(*m_Data, target);
  apply.SetStoredRange(storedRange);
  // The filter follows the measurement the manager runs (none at start-up).
  apply.SetMeasType(m_MeasManager.MeasType());
  switch (boardKind) {
    case BOARD_KIND_TCC900:
      return apply.ApplyTimingCard(flag1 != 0, flag2 != 0) ? 1 : 0;
    case BOARD_KIND_PARVEL:
      return apply.ApplyTimingParvel(flag1 != 0) ? 1 : 0;
    // Takes the TDC and also any kind not listed above.
    default:
      return apply.ApplyTimingTdc(flag1 != 0, flag2 != 0, flag3 != 0) ? 1 : 0;
  }
}

// The settings are written even if the stage was never connected, and before the connection
// closes.
void ProgramDevices::CloseStage() {
  m_XYStage.WriteSettings();
  if (m_XYStage.m_bConnected) m_XYStage.Close();
}

// Call after Attach, because the data manager and window are handed over as they are now.
bool ProgramDevices::InitializeMeasManager() {
  return m_MeasManager.Initialize(m_Data, &m_Adapters->instrument, &m_Adapters->board, &m_Adapters->spectrograph,
                                  &m_Adapters->stage, m_MainWindow) == 1;
}

meas::IBoard* ProgramDevices::MeasBoard() { return &m_Adapters->board; }
meas::IInstrument* ProgramDevices::MeasInstrument() { return &m_Adapters->instrument; }

void ProgramDevices::StartRateMonitor() {
  const int board = m_Data != nullptr ? m_Data->GetSettings().UseBoard : 0;
  std::string keys;
  for (const std::string& key : m_Zantor.MissingProtectLimits(board)) {
    // insert reports false for a key already told, so each key is shown once per run: if A and B
    // are missing at the first start and B and C at the next, the second message names only C.
    if (!m_ToldLimits.insert(key).second) continue;
    keys += (keys.empty() ? "" : ", ") + key;
  }
  if (!keys.empty()) {
    m_Zantor.WriteLog("検出器保護の上限なし: " + keys);
    plat::AppendLogLine(plat::kProgramLog, "detector protection without a limit: " + keys);
    plat::MessageBox(plat::Format(res::LoadString(text::kNoProtectLimit).c_str(), keys.c_str()), "",
                     plat::MB_OK | plat::MB_ICONWARNING);
  }
  m_MeasManager.StartRateMonitor();
}

int ProgramDevices::MeasureCountingRate() {
  int rate = 0;
  return m_MeasManager.MeasureCountingRate(&rate, 0);
}

// Either sign is enough: a series index above 0 counts as measuring even while no measure thread
// runs.
bool ProgramDevices::IsMeasuring() const {
  return m_MeasManager.SeriesIndex() > 0 || m_MeasManager.IsMeasureThreadRunning();
}

// Points the controller at the data manager's own tables, with no copy, so later edits to them are
// seen through these pointers.
void ProgramDevices::PointTimingAt(int boardKind) {
  if (m_Data == nullptr) return;
  const bool tdc = boards::DescriptionOf(boardKind).UsesTdcTables();
  m_Zantor.m_pLightTiming = &m_Data->GetLEDTiming(tdc);
  m_Zantor.m_pExtLights = &m_Data->GetExtLightTable(tdc);
}

void ProgramDevices::Bye() { m_Zantor.Control().Bye(m_Zantor.DeviceId()); }

// An external light without a TDC record falls back to the LED record, so the result is null only
// before Attach.
const CTimingSettingData* ProgramDevices::CurrentTDCTiming() {
  if (m_Data == nullptr) return nullptr;
  if (UsesExternalLight())
    if (const CTimingSettingData* t = m_Data->GetTimingSetting(BOARD_KIND_TDC, ExternalLightIndex())) return t;
  return &m_Data->GetTDCLEDTiming();
}

// Returning false tells the board that there is no override; the output is left untouched.
bool ProgramDevices::StartStopOverride(int* startStopMode) {
  (void)startStopMode;
  return false;
}

}  // namespace program
