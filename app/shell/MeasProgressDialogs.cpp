/*
 * Opens, feeds and closes the single progress window of a measurement. Start gathers the board's
 * stop condition, the rates and the step in the emission series into one ProgressOpening, from
 * which the board's UI makes the window. Update then lets the window read the manager's progress
 * records through the feed, and Finish stores its position in the settings before destroying it.
 */
#include "app/shell/MeasProgressDialogs.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

#include "app/boards/ui/MeasProgressDlg.h"
#include "app/boards/ui/ParvelPreMeasureSetting.h"
#include "app/data/DataManager.h"
#include "app/measurement/MeasManager.h"
#include "app/measurement/ui/CountingRateDlgBar.h"
#include "app/measurement/ui/MeasSkipServices.h"
#include "app/program/EmissionMargin.h"

namespace shell {

namespace {
// Only a multi value of 1 or 2 is a series; others give the first wavelength as step 1 of 1, and
// an empty list gives the default step. With {400, 420, 440}, multi 1 and n = 2 the result is 420,
// step 2 of 3. The position is clamped to the list, so n = 0 also reads 400, but n itself is
// returned unchanged.
MeasProgressDialogs::SeriesStep StepOfList(const std::vector<double>& list, int multi, int n) {
  MeasProgressDialogs::SeriesStep s;
  if (list.empty()) return s;
  if (multi != 1 && multi != 2) return {list.front(), 1, 1};
  const size_t at = std::min(static_cast<size_t>(std::max(n - 1, 0)), list.size() - 1);
  return {list[at], n, static_cast<int>(list.size())};
}

// The manager's published progress records.
class ManagerFeed final : public boardui::IProgressFeed {
 public:
  // Holds a reference and asks the manager at each call, so the manager must outlive the feed.
  explicit ManagerFeed(const CMeasManager& manager) : m_Manager(manager) {}
  boards::DecayProgress Decay() const override { return m_Manager.GetDecayProgress(); }
  boards::ParvelProgress Parvel() const override { return m_Manager.GetParvelProgress(); }
  boards::TdcProgress Tdc() const override { return m_Manager.GetTdcProgress(); }

 private:
  const CMeasManager& m_Manager;
};
}  // namespace

MeasProgressDialogs::Which MeasProgressDialogs::Choose(int boardKind, int boardConfig, int tdcMode) {
  return boards::DescriptionOf(boardKind).ProgressWindowIn(boardConfig, tdcMode);
}

QPoint MeasProgressDialogs::Placement(QPoint stored, QSize size, const QRect& desktop, const QRect& frame) {
  return boardui::Placement(stored, size, desktop, frame);
}

MeasProgressDialogs::SeriesStep MeasProgressDialogs::StepOf(const CLifetimeMeasCond& cond, int n) {
  return StepOfList(program::EmissionWavelengthsOf(cond), cond.MultiEMWL, n);
}

MeasProgressDialogs::SeriesStep MeasProgressDialogs::StepOf(const CSMCondition& cond, int n) {
  return StepOfList(program::EmissionWavelengthsOf(cond), cond.MultiEMWL, n);
}

MeasProgressDialogs::MeasProgressDialogs(CMeasManager& manager, CDataManager& data, QWidget* frame, ProgressPorts ports)
    : m_Manager(manager), m_Data(data), m_pFrame(frame), m_Ports(std::move(ports)) {
  // Uses m_Ports, because the parameter ports has already been moved from.
  m_Skip = std::make_unique<CMeasSkipServices>(m_Manager, m_Ports.restoreShutterAndExcitation);
  m_Feed = std::make_unique<ManagerFeed>(m_Manager);
}

MeasProgressDialogs::~MeasProgressDialogs() = default;

// Each of these four casts gives null when the open window is of another class, so callers must
// check the result.
CMeasProgressDlg* MeasProgressDialogs::Card() const { return dynamic_cast<CMeasProgressDlg*>(Window()); }
CParvelProgressDlg* MeasProgressDialogs::Parvel() const { return dynamic_cast<CParvelProgressDlg*>(Window()); }
CTDCProgressDlg* MeasProgressDialogs::TdcMultiStop() const { return dynamic_cast<CTDCProgressDlg*>(Window()); }
CTDCMeasProgressDlg* MeasProgressDialogs::Tdc() const { return dynamic_cast<CTDCMeasProgressDlg*>(Window()); }

void MeasProgressDialogs::Start(int type, int measKind, const CSMCondition* easy) {
  // Closes a window still open from an earlier start, even if one of the returns below then opens
  // no new one.
  Finish();
  const meas::IBoard* board = m_Manager.Board();
  if (board == nullptr) return;
  const int kind = board->GetBoardKind();
  const boardui::IBoardUi* ui = boardui::UiOf(kind);
  const Which which = Choose(kind, m_Data.GetSettings().BoardConfig, board->GetMeasureMode());
  if (ui == nullptr || which == Which::kNone) return;
  const CLifetimeMeasCond cond = m_Data.GetLifetimeMeasCond();
  boardui::ProgressOpening o;
  o.which = which;
  o.frame = m_pFrame;
  o.settings = &m_Data.GetSettings();
  o.services = m_Skip.get();
  o.instrument = m_Ports.instrument;
  o.tdc = m_Ports.tdc;
  o.parvel = m_Ports.parvel;
  o.measType = type;
  o.runningType = m_Manager.MeasType();
  o.anisotropy = measKind == 1;
  // An anisotropy row is no emission series.
  o.seriesMode = o.anisotropy ? EMWL_SINGLE : (easy != nullptr) ? easy->MultiEMWL : cond.MultiEMWL;
  o.lightAdjustMethod = board->GetMultistopLightAdjustMethod();
  o.targetRate = m_Manager.TargetRate();
  o.darkRate = m_Manager.DarkRate();
  // Start values: the stop condition and the step of the series, all else 0.
  meas::StopCondition stop{};
  board->GetStopCondition(&stop);
  boards::TdcProgress& v = o.start;
  v.condition = stop.Condition;
  // A stop value of 2.5 becomes 2500. The product is formed in double and clamped before the cast,
  // since converting a value outside the range of uint32_t is undefined; 3000000 therefore ends at
  // 2000000000.
  v.targetTime = static_cast<uint32_t>(std::clamp(static_cast<double>(stop.Value) * 1000.0, 0.0, 2.0e9));
  v.stopValue = v.stopValue2 = stop.Value;
  // Cuts the fraction, so 12.9 gives 12; the upper bound keeps the value within int32_t.
  v.stopValueInt = static_cast<int32_t>(std::trunc(std::clamp(stop.Value, 0.0f, 2.0e9f)));
  v.placement = 0;
  v.rangeReset = 0;
  SeriesStep step;
  const int n = m_Manager.SeriesIndex();
  // The guided condition takes precedence over the stored one. Without it, types other than a
  // lifetime measurement keep the default step.
  if (easy != nullptr)
    step = StepOf(*easy, n);
  else if (type == MEAS_TYPE_LIFETIME)
    step = StepOf(cond, n);
  v.emissionWavelength = step.wavelength;
  v.seriesIndex = step.index;
  v.seriesCount = step.count;
  m_Window = ui->OpenProgress(o, *m_Feed);
  // When no window was made, m_Which stays at the kNone that Finish set.
  if (m_Window) m_Which = which;
}

bool MeasProgressDialogs::Update() { return m_Window ? m_Window->Update(*m_Feed) : false; }

void MeasProgressDialogs::Finish() {
  // The position must be stored first, as it comes from the window that the reset destroys.
  // Without a window this does nothing, so Finish may be called repeatedly.
  if (m_Window) m_Window->StorePosition(*m_Data.EditSettings());
  m_Which = Which::kNone;
  m_Window.reset();
}

QRect MeasProgressDialogs::Desktop() { return boardui::Desktop(); }

}  // namespace shell
