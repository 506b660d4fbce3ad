/*
 * Stands in for the instrument, board, timing and stage so that dialogs can be tested without
 * hardware or real waiting. Instrument and stage commands are recorded as text, and their first
 * word is looked up in a table of forced failures before a new setting or position is stored.
 * VirtualClock turns sleeps into counted time and fires hooks as it passes. The remaining helpers
 * drive modal dialogs from timers, answer message boxes and file dialogs, read values from profile
 * files and find texts too large for their widgets.
 */
#include "tests/app/instrument/ui/instrument_ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "app/boardfacts/BoardDescription.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/core/profile.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_base.h"
#include "platform/ui/dialogs.h"

namespace instrument_ui_test {

namespace {

class UiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Has to be set before the application exists. The last argument, 0, keeps a platform already
    // given in the environment, so a run can still be shown on a screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "instrument_ui_test";
    static char* argv[] = {name, nullptr};
    app_ = new plat::ui::Application(argc, argv);
  }
  void TearDown() override {
    plat::ui::SetMessageBoxScript(nullptr);
    plat::ui::SetFileDialogScript(nullptr);
    delete app_;
    app_ = nullptr;
  }

 private:
  plat::ui::Application* app_ = nullptr;
};

[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

// A text without a blank comes back whole, since find then gives npos: "PVC 700" gives "PVC", and
// "?CSW" stays "?CSW".
std::string WordOf(const std::string& text) { return text.substr(0, text.find(' ')); }

}  // namespace

// Advances the clock without waiting. From 100, Sleep(50) moves it to 150 and runs the hooks due
// at or before 150 on the calling thread.
void VirtualClock::Sleep(uint32_t ms) {
  const uint32_t now = now_.fetch_add(ms) + ms;
  slept_ += ms;
  // Hooks are moved out under the lock and called after it is released, so a hook may itself call
  // At or Sleep without blocking on m_.
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(m_);
    while (!hooks_.empty() && hooks_.begin()->first <= now) {
      due.push_back(std::move(hooks_.begin()->second));
      hooks_.erase(hooks_.begin());
    }
  }
  for (auto& f : due) f();
}

// The time is a reading of the clock, not a delay. A hook for a time already reached does not run
// here; the next Sleep picks it up, even Sleep(0).
void VirtualClock::At(uint32_t when, std::function<void()> hook) {
  std::lock_guard lock(m_);
  hooks_.emplace(when, std::move(hook));
}

// ---------------------------------------------------------------------------

SimInstrument::SimInstrument() {
  for (int i = 0; i < 200; ++i) monoWavelengths.push_back(300.0 + i);
}

std::vector<std::string> SimInstrument::Commands() const {
  std::lock_guard lock(m_);
  return commands_;
}

void SimInstrument::ClearCommands() {
  std::lock_guard lock(m_);
  commands_.clear();
}

std::vector<std::string> SimInstrument::CommandsOf(const std::string& word) const {
  std::vector<std::string> out;
  for (const auto& c : Commands())
    if (WordOf(c) == word) out.push_back(c);
  return out;
}

void SimInstrument::With(const std::function<void(SimInstrument&)>& f) {
  std::lock_guard lock(m_);
  f(*this);
}

// Records the text even when it is made to fail. failures is keyed by first word, so an entry for
// "PHV" hits both "PHV O" and "PHV F"; without an entry the result is 0. Callers already hold m_
// when this locks it again, so m_ has to be a recursive mutex.
int SimInstrument::Command(const std::string& text) {
  std::lock_guard lock(m_);
  commands_.push_back(text);
  const auto it = failures.find(WordOf(text));
  return it == failures.end() ? 0 : it->second;
}

#define LOCKED std::lock_guard lock(m_)
bool SimInstrument::DummyMode() const {
  LOCKED;
  return dummy;
}
int SimInstrument::DetectorType() const {
  LOCKED;
  return detectorType;
}
int SimInstrument::DorvikTargetVoltage() const {
  LOCKED;
  return dorvikTarget;
}
InstrumentRecord SimInstrument::Current() const {
  LOCKED;
  return record;
}
bool SimInstrument::CachedCoolerOn() const {
  LOCKED;
  return coolerOn;
}
bool SimInstrument::CachedHighVoltageOn() const {
  LOCKED;
  return highVoltage;
}
int SimInstrument::CurrentVoltage() const {
  LOCKED;
  return currentVoltage;
}
// Sets only the remembered value. The voltage that GetDetectorVoltage reports is held apart and
// set by SetDetectorVoltage, so the two can differ.
void SimInstrument::SetCurrentVoltage(int v) {
  LOCKED;
  currentVoltage = v;
}
// Changes the cached state without a command; CoolerOn does the reverse and records "PCL O"
// without touching this flag. SetHighVoltageState and SetHighVoltage are split the same way.
void SimInstrument::SetCoolerState(bool on) {
  LOCKED;
  coolerOn = on;
}
void SimInstrument::SetHighVoltageState(bool on) {
  LOCKED;
  highVoltage = on;
}
void SimInstrument::SetShutterAutomatic(int on) {
  LOCKED;
  record.ShutterAutomatic = on;
}
void SimInstrument::ClearTriggerOutFlag() {
  LOCKED;
  record.TriggerOut = 0;
}
void SimInstrument::SetIrisAutomatic(int on) {
  LOCKED;
  record.IrisAutomatic = on;
}
void SimInstrument::SetCoverFlag(bool open) {
  LOCKED;
  coverFlag = open;
}
std::vector<std::string> SimInstrument::LEDNames() const {
  LOCKED;
  return ledNames;
}
std::vector<double> SimInstrument::LEDWavelengths() const {
  LOCKED;
  return ledWavelengths;
}
std::vector<std::string> SimInstrument::FilterNames() const {
  LOCKED;
  return filterNames;
}
std::vector<double> SimInstrument::MonochromatorWavelengths() const {
  LOCKED;
  return monoWavelengths;
}
double SimInstrument::MinEmissionWavelength() const {
  LOCKED;
  return emissionMin;
}
double SimInstrument::MaxEmissionWavelength() const {
  LOCKED;
  return emissionMax;
}

// With coverOpenQueries at 2, two successful queries answer 0 and the third answers 1. A failing
// query returns before the countdown and leaves the output as it was.
int SimInstrument::GetCoverSwitch(int* closed) {
  LOCKED;
  if (const int r = Command("?CSW")) return r;
  *closed = coverOpenQueries > 0 ? 0 : 1;
  if (coverOpenQueries > 0) --coverOpenQueries;
  return 0;
}
int SimInstrument::GetCoolerStatus(int* ready) {
  LOCKED;
  if (const int r = Command("?PCS")) return r;
  *ready = coolQueries > 0 ? 0 : 1;
  if (coolQueries > 0) --coolQueries;
  return 0;
}
// A stuckVoltage of 0 or more overrides the set voltage, so a test can play a detector that does
// not follow its setting; a negative value turns this off.
int SimInstrument::GetDetectorVoltage(int* volts) {
  LOCKED;
  if (const int r = Command("?PVC")) return r;
  *volts = stuckVoltage >= 0 ? stuckVoltage : voltage;
  return 0;
}
int SimInstrument::CoolerOn() {
  LOCKED;
  return Command("PCL O");
}
int SimInstrument::SetHighVoltage(bool on) {
  LOCKED;
  return Command(on ? "PHV O" : "PHV F");
}
int SimInstrument::SetDetectorVoltage(int value) {
  LOCKED;
  const int r = Command("PVC " + std::to_string(value));
  if (r == 0) voltage = value;
  return r;
}
int SimInstrument::RampDownDetectorVoltage() {
  LOCKED;
  // The controller's own ramp: recorded as one step of its own.
  const int r = Command("RAMPDOWN");
  if (r == 0) {
    voltage = currentVoltage = 0;
    highVoltage = false;
  }
  return r;
}
// This and the setters down to SetClockFrequency store the new value only after the command
// succeeded, so a forced failure leaves the old one in place.
int SimInstrument::SetTriggerOut(int on) {
  LOCKED;
  const int r = Command(on ? "TRO O" : "TRO F");
  if (r == 0) record.TriggerOut = on;
  return r;
}
int SimInstrument::MoveIris(int position) {
  LOCKED;
  const int r = Command("IRIS " + std::to_string(position));
  if (r == 0) record.IrisPosition = position;
  return r;
}
int SimInstrument::SetShutter(int open) {
  LOCKED;
  const int r = Command(open ? "SHT O" : "SHT C");
  if (r == 0) record.ShutterOpen = open;
  return r;
}
int SimInstrument::SetExcitation(int on) {
  LOCKED;
  const int r = Command(on ? "LED O" : "LED F");
  if (r == 0) excitationOn = on != 0;
  return r;
}
int SimInstrument::SelectLED(int index) {
  LOCKED;
  const int r = Command("LEDSEL " + std::to_string(index));
  if (r == 0) record.LEDIndex = index;
  return r;
}
int SimInstrument::MoveGrating(int position) {
  LOCKED;
  const int r = Command("GRATING " + std::to_string(position));
  if (r == 0) record.GratingPosition = position;
  return r;
}
int SimInstrument::MoveFilter(int index) {
  LOCKED;
  const int r = Command("FILTER " + std::to_string(index));
  if (r == 0) record.FilterIndex = index;
  return r;
}
int SimInstrument::SetClockFrequency(int index) {
  LOCKED;
  const int r = Command("CKF " + std::to_string(index));
  if (r == 0) record.FrequencyIndex = index;
  return r;
}
std::string SimInstrument::ErrorText(int result) const { return "instrument error " + std::to_string(result); }
#undef LOCKED

// ---------------------------------------------------------------------------

int SimBoard::SetTimeRangeIndex(int index) {
  timeRange = index;
  if (log_) log_->Note("BOARD TR " + std::to_string(index));
  return 0;
}

// Notes only the flags used for each kind: two for BOARD_KIND_TCC900, one for BOARD_KIND_PARVEL
// and three for any other kind, which is logged as tdc. log_ has to be set, whereas SimBoard can
// do without one.
int SimTiming::ApplyTiming(int boardKind, const boards::TimingFlags& f) {
  const std::string a = std::to_string(f.flag1), b = std::to_string(f.flag2), c = std::to_string(f.flag3);
  if (boardKind == BOARD_KIND_TCC900)
    log_->Note("TIMING card " + a + " " + b);
  else if (boardKind == BOARD_KIND_PARVEL)
    log_->Note("TIMING parvel " + a);
  else
    log_->Note("TIMING tdc " + a + " " + b + " " + c);
  return 1;
}

// The failure key ends at the first blank, so the home move "AXISALL:GO HOME" is looked up as
// "AXISALL:GO". No lock is taken, so a stage should be used by one thread at a time.
int SimStage::Command(const std::string& text) {
  commands.push_back(text);
  const auto it = failures.find(text.substr(0, text.find(' ')));
  return it == failures.end() ? 0 : it->second;
}
int SimStage::GetPositionX(double* out) {
  if (const int r = Command("AXISX:POS?")) return r;
  *out = x;
  return 0;
}
int SimStage::GetPositionY(double* out) {
  if (const int r = Command("AXISY:POS?")) return r;
  *out = y;
  return 0;
}
// The new position is readable at once, even while IsMoving still reports motion. A successful
// move reloads that countdown: with movingAfterMove at 2, IsMoving answers 1, 1, then 0.
int SimStage::MoveAbsX(double v) {
  if (const int r = Command(plat::Format("AXISX:GOABS %lf", v))) return r;
  x = v;
  movingQueries = movingAfterMove;
  return 0;
}
int SimStage::MoveAbsY(double v) {
  if (const int r = Command(plat::Format("AXISY:GOABS %lf", v))) return r;
  y = v;
  movingQueries = movingAfterMove;
  return 0;
}
int SimStage::MoveToHome() {
  if (const int r = Command("AXISALL:GO HOME")) return r;
  x = limits.HomeX;
  y = limits.HomeY;
  movingQueries = movingAfterMove;
  return 0;
}
int SimStage::IsMoving(int* moving) {
  if (const int r = Command("MOTIONAll?")) return r;
  *moving = movingQueries > 0 ? 1 : 0;
  if (movingQueries > 0) --movingQueries;
  return 0;
}
// onWait runs first, so commands it records stand before WAIT, and a failure it sets for WAIT
// already counts. The motion ends even when the wait is made to fail.
int SimStage::WaitForStop() {
  if (onWait) onWait();
  commands.push_back("WAIT");
  movingQueries = 0;
  const auto it = failures.find("WAIT");
  return it == failures.end() ? 0 : it->second;
}
bool SimStage::ParseTeachingFile(const std::string& path, std::vector<double>* px, std::vector<double>* py) {
  const auto it = teachingFiles.find(path);
  if (it == teachingFiles.end()) return false;
  *px = it->second.first;
  *py = it->second.second;
  return true;
}

// Keys that are missing or empty keep the defaults of StageLimits, because only a non-empty text
// overwrites a value.
StageLimits ReadStageLimits(const std::string& path) {
  StageLimits l;
  auto d = [&](const char* key, double& v) {
    const std::string t = plat::GetProfileString("XYSTAGE", key, "", path);
    if (!t.empty()) v = plat::AtoF(t.c_str());
  };
  d("MinPositionX", l.MinX);
  d("MaxPositionX", l.MaxX);
  d("MinPositionY", l.MinY);
  d("MaxPositionY", l.MaxY);
  d("Resolution", l.ResolutionX);
  l.ResolutionY = l.ResolutionX;
  d("HomePositionX", l.HomeX);
  d("HomePositionY", l.HomeY);
  return l;
}

InstrumentRecord ReadRecord(const std::string& path, const std::string& section) {
  InstrumentRecord r;
  // The field's present value is passed as the default, so a missing key leaves it unchanged.
  auto i = [&](const char* key, int32_t& v) { v = plat::GetPrivateProfileInt(section.c_str(), key, v, path); };
  i("IrisPosition", r.IrisPosition);
  i("IrisAuto", r.IrisAutomatic);
  i("ShutterSelect", r.ShutterAutomatic);
  i("ShutterOpen", r.ShutterOpen);
  i("LightSourceMode", r.LightSourceMode);
  i("ExtLightIndex", r.ExtLightIndex);
  i("ClockSource", r.ClockSource);
  i("FrequencyIndex", r.FrequencyIndex);
  i("LEDIndex", r.LEDIndex);
  i("GratingPosition", r.GratingPosition);
  i("FilterIndex", r.FilterIndex);
  i("TriggerOut", r.TriggerOut);
  const std::string f = plat::GetProfileString(section, "RepetitionFrequency", "", path);
  if (!f.empty()) r.RepetitionFrequency = plat::AtoF(f.c_str());
  return r;
}

// ---------------------------------------------------------------------------

int RunModal(plat::ui::Dialog& dlg, const std::function<void()>& action, const std::function<bool()>& ready,
             int limitMs) {
  // DoModal blocks, so both timers are started before it and fire inside its event loop. The
  // action is expected to lead to the dialog closing; otherwise the limit ends it with kStillOpen.
  bool done = false;
  int waited = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &dlg, [&] {
    if (done) return;
    // Keys and focus changes reach only the active window.
    if (!dlg.isActiveWindow() && ++waited < 2000) {
      dlg.activateWindow();
      return;
    }
    if (ready && !ready()) return;
    // Set before the action, which may run an event loop of its own; a further tick must not start
    // the action again.
    done = true;
    tick.stop();
    if (action) action();
  });
  tick.start(1);
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &dlg, [&] { dlg.EndDialog(kStillOpen); });
  limit.start(limitMs);
  return dlg.DoModal();
}

void OnNextModal(QWidget* below, std::function<void(QWidget*)> action) {
  // On the heap because the watch outlives this call. It polls until a visible modal widget other
  // than below appears, and has no time limit.
  auto* tick = new QTimer;
  QObject::connect(tick, &QTimer::timeout, [tick, below, action = std::move(action)] {
    QWidget* top = QApplication::activeModalWidget();
    if (!top || top == below || !top->isVisible()) return;
    // Stopped first so that an event loop inside the action cannot trigger it twice. deleteLater
    // keeps the timer, and with it the running lambda, alive until the action has returned.
    tick->stop();
    tick->deleteLater();
    action(top);
  });
  tick->start(1);
}

void ClickRow(QWidget* table, int row, bool doubleClick) {
  auto* t = qobject_cast<QTableWidget*>(table);
  if (!t || row < 0 || row >= t->rowCount()) {
    ADD_FAILURE() << "no row " << row;
    return;
  }
  const QPoint at = t->visualRect(t->model()->index(row, 0)).center();
  t->scrollToItem(t->item(row, 0));
  // Cells are painted on the viewport, so the mouse events go there and not to the table itself.
  QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, at);
  if (doubleClick) QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, at);
}

// ---------------------------------------------------------------------------

std::vector<std::string> CutTexts(QWidget* root) {
  std::vector<std::string> cut;
  auto report = [&](QWidget* w, const QString& text, QSize need, QSize have) {
    // One dimension is enough: a need of 120x15 against 100x20 is reported for its width.
    if (need.width() > have.width() || need.height() > have.height()) {
      cut.push_back(std::to_string(plat::ui::Dialog::ControlId(w)) + "/" + text.toStdString() + ": need " +
                    std::to_string(need.width()) + "x" + std::to_string(need.height()) + ", have " +
                    std::to_string(have.width()) + "x" + std::to_string(have.height()));
    }
  };
  // The text's own extent, every line of it.
  auto extent = [](const QWidget* w, const QString& text) {
    return w->fontMetrics().boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, text).size();
  };
  for (QWidget* w : root->findChildren<QWidget*>()) {
    // Asks for visibility relative to root, so the check also works on a dialog that has not been
    // shown.
    if (!w->isVisibleTo(root)) continue;
    QStyle* style = w->style();
    if (auto* l = qobject_cast<QLabel*>(w)) {
      if (l->text().isEmpty() || !l->pixmap().isNull()) continue;
      const QSize have = l->contentsRect().size();
      // A wrapping label is checked only for the height it needs at its present width; the 0 makes
      // the width test pass.
      const QSize need = l->wordWrap() ? QSize(0, l->heightForWidth(have.width())) : extent(l, l->text());
      report(w, l->text(), need, have);
    } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
      // Radio buttons and check boxes are QAbstractButtons too, so they are matched before that
      // branch to have their indicator width counted.
      const int indicator = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, r) +
                            style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, r);
      const QSize t = extent(r, r->text());
      report(w, r->text(), QSize(indicator + t.width(), t.height()), r->size());
    } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
      const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, c) +
                            style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, c);
      const QSize t = extent(c, c->text());
      report(w, c->text(), QSize(indicator + t.width(), t.height()), c->size());
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      if (b->text().isEmpty()) continue;
      const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
      const QSize t = extent(b, b->text());
      report(w, b->text(), QSize(t.width() + margin, t.height()), b->size());
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      const QSize t = extent(g, g->title());
      report(w, g->title(), QSize(t.width() + 16, t.height()), g->size());
    }
  }
  return cut;
}

namespace {
std::mutex g_boxM;
std::vector<std::string> g_boxes;
std::deque<std::optional<std::string>> g_paths;
}  // namespace

// Starts a new record and gives each later box the same answer, whatever buttons it has, until the
// script is replaced.
void AnswerBoxes(int answer) {
  {
    std::lock_guard lock(g_boxM);
    g_boxes.clear();
  }
  plat::ui::SetMessageBoxScript([answer](const plat::MessageBoxRequest& r) {
    std::lock_guard lock(g_boxM);
    g_boxes.push_back(r.text);
    return answer;
  });
}

std::vector<std::string> AskedTexts() {
  std::lock_guard lock(g_boxM);
  return g_boxes;
}

// Replaces any paths still queued. Two paths answer the first two dialogs in order; a third dialog
// gets nullopt instead of a path.
void AnswerFileDialogs(std::vector<std::string> paths) {
  {
    std::lock_guard lock(g_boxM);
    g_paths.assign(paths.begin(), paths.end());
  }
  plat::ui::SetFileDialogScript([](const plat::ui::FileDialogRequest&) -> std::optional<std::string> {
    std::lock_guard lock(g_boxM);
    if (g_paths.empty()) return std::nullopt;
    auto p = g_paths.front();
    g_paths.pop_front();
    return p;
  });
}

}  // namespace instrument_ui_test
