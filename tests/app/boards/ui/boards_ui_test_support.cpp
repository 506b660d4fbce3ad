/*
 * Drives real Qt dialogs without an operator and supplies the fake instrument, module and services
 * they work on. The global environment creates the application before the tests run and has
 * message boxes answered by a script. RunScripted and RunUntil enter the dialog's modal loop and
 * act from a timer inside it, ending with kLeftOpen if the dialog is still showing. The fakes form
 * a closed loop: moving the iris on FakeZantor changes the peak that FakeTDC computes at its next
 * read. Calls are recorded under a lock, so a test can look at them while a measurement thread is
 * working.
 */
#include "tests/app/boards/ui/boards_ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/core/msgbox.h"
#include "platform/core/profile.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "app/resources/StringTable.h"

namespace boardtest {

namespace {

// One application for the whole run; boxes are answered by their default
// button unless a test scripts them.
class UiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    app_ = std::make_unique<plat::ui::Application>(argc_, argv_);
    AnswerBoxes(nullptr);
  }
  // The box script goes first, so none is left installed once the application is gone.
  void TearDown() override {
    plat::ui::SetMessageBoxScript(nullptr);
    app_.reset();
  }

 private:
  // Qt refers to argc and argv for as long as the application lives, so they are members and not
  // locals. app_ is declared last and is therefore destroyed before them.
  int argc_ = 1;
  char name_[16] = "boards_ui";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<plat::ui::Application> app_;
};

// Registered while statics are initialised, before main runs the tests. GoogleTest takes ownership
// of the object, so it is not deleted here.
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace

// An empty function brings back the default answers. The script stays in force until the next
// call, so a test that sets its own should reset it for the tests after it.
void AnswerBoxes(std::function<int(const plat::MessageBoxRequest&)> answer) {
  if (!answer) answer = [](const plat::MessageBoxRequest& r) { return plat::DefaultAnswer(r.flags); };
  plat::ui::SetMessageBoxScript(std::move(answer));
}

// ---- FakeZantor -------------------------------------------------------------

void FakeZantor::Record(std::string e) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(std::move(e));
}

int FakeZantor::MoveIris(int position) {
  // Read once, so the move and the returned code agree even if a test changes irisResult
  // meanwhile. A refused move is still recorded, but the iris stays where it was.
  const int r = irisResult.load();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    moves_.push_back(position);
    events_.push_back("iris " + std::to_string(position));
  }
  if (r == 0) iris = position;
  return r;
}

int FakeZantor::SetExcitation(bool on) {
  excitation = on;
  Record(on ? "excitation on" : "excitation off");
  return 0;
}

int FakeZantor::SetShutter(bool open) {
  shutterOpen = open;
  Record(open ? "shutter open" : "shutter close");
  return 0;
}

int FakeZantor::GratingOrigin() {
  Record("grating origin");
  return 0;
}

int FakeZantor::MoveGrating(double position) {
  // The position is cut to a whole number: 12.7 is recorded as "grating 12".
  Record("grating " + std::to_string(static_cast<int>(position)));
  return 0;
}

uint32_t FakeZantor::GetPMTProtectLimit(int mode) const {
  return mode >= 0 && static_cast<size_t>(mode) < protectLimits.size() ? protectLimits[mode] : 0;
}

void FakeZantor::SetIrisAuto(bool on) { irisAuto = on ? 1 : 0; }

std::vector<std::string> FakeZantor::Events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::vector<int> FakeZantor::IrisMoves() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return moves_;
}

// Forgets the record only; the iris position and the light and shutter states stay as they are.
void FakeZantor::ClearEvents() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
  moves_.clear();
}

// ---- FakeTDC ----------------------------------------------------------------

void FakeTDC::LoadSettings(const std::string& path) {
  adjust.AdjustIntegCount.assign(100, 100);
  adjust.CountingRateWarning.assign(100, 0.05);
  for (int i = 0; i < 100; ++i) {
    char key[40];
    // Two digits with a leading zero, so the keys run from _00 to _99.
    std::snprintf(key, sizeof key, "AdjustIntegCount_%02d", i);
    adjust.AdjustIntegCount[i] = plat::GetPrivateProfileInt("TDC-TDC", key, 100, path);
    std::snprintf(key, sizeof key, "CountingRateWarning_%02d", i);
    adjust.CountingRateWarning[i] = std::atof(plat::GetProfileString("TDC-TDC", key, "0.05", path).c_str());
  }
  const auto real = [&](const char* key, double def) {
    return std::atof(plat::GetProfileString("TDCAdjustData", key, std::to_string(def), path).c_str());
  };
  adjust.MaxCountingRate = real("MaxCountingRate", 3.0);
  adjust.BaseTimeCh = real("BaseTimeCh", 50000.0);
  adjust.MaxCountToleranceUpper = real("MaxCountToleranceUpper", 0.05);
  adjust.MaxCountToleranceLower = real("MaxCountToleranceLower", 0.05);
  updateCount = plat::GetPrivateProfileInt("TDC-Setup", "StartTimes", 100, path);
  timeRange = plat::GetPrivateProfileInt("TDC-Setup", "TimeRange", 0, path);
  stop.index = plat::GetPrivateProfileInt("TDC-Setup", "StopConditionIndex", 0, path);
  stop.value =
      static_cast<float>(std::atof(plat::GetProfileString("TDC-Setup", "StopConditionValue", "0", path).c_str()));
  mode = plat::GetPrivateProfileInt("Fake", "Mode", 1, path);
  channels = plat::GetPrivateProfileInt("Fake", "Channels", 1024, path);
  rangeNs = std::atof(plat::GetProfileString("Fake", "TimeRangeNs", "1000", path).c_str());
  timePerChannel = std::atof(plat::GetProfileString("Fake", "TimePerChannel", "50000", path).c_str());
  // Sets the position directly, so the starting iris does not appear among the recorded moves.
  zantor.iris = plat::GetPrivateProfileInt("Fake", "Iris", 50, path);
}

BoardStopCondition FakeTDC::GetStopCondition() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop;
}

void FakeTDC::SetStopCondition(const BoardStopCondition& c) {
  std::lock_guard<std::mutex> lock(mutex_);
  stop = c;
  stopsSet.push_back(c);
}

bool FakeTDC::GetCountingRate(uint32_t* start, uint32_t* stop_) {
  // A failed reading leaves both outputs untouched.
  if (rateFails) return false;
  *start = startRate;
  *stop_ = stopRate;
  return true;
}

bool FakeTDC::StartMeasurement() {
  ++starts;
  pollsLeft_ = polls;
  return true;
}

bool FakeTDC::ReadData(std::vector<double>& data) {
  if (readFails) return false;
  data.assign(channels, 0.0);
  const double peak = peakAt(zantor.iris.load());
  // A peak at channel 10 that falls off by a factor of e over 50 channels, in whole counts: with a
  // peak of 1000, channel 10 holds 1000 and channel 60 holds 367.
  for (int i = 0; i < channels; ++i) data[i] = std::floor(peak * std::exp(-std::abs(i - 10) / 50.0));
  return true;
}

bool FakeTDC::IsMeasuring() {
  if (hold) return true;
  // fetch_sub gives the value before the subtraction, so with polls at 3 the calls see 3, 2 and 1
  // and answer true, true, false. Further calls stay false until the next start.
  return pollsLeft_.fetch_sub(1) > 1;
}

// ---- FakeServices -------------------------------------------------------------

bool FakeServices::RunOverLightRecovery(unsigned textId, bool) {
  recoveryTexts.push_back(textId);
  // Stays set once a recovery has begun with the excitation on or the shutter open.
  if (zantor && (zantor->excitation || zantor->shutterOpen)) lightOnAtRecovery = true;
  return recoveryOk;
}

// ---- running dialogs ------------------------------------------------------------

int RunScripted(plat::ui::Dialog& dlg, const std::function<void()>& script) {
  QTimer steps;
  steps.setSingleShot(true);
  QObject::connect(&steps, &QTimer::timeout, &dlg, [&] {
    dlg.activateWindow();
    if (!QTest::qWaitForWindowActive(&dlg)) ADD_FAILURE() << "the dialog did not become active";
    script();
    if (dlg.isVisible()) dlg.EndDialog(kLeftOpen);
  });
  // The timer can fire only once DoModal runs the event loop, so it has to be started before that
  // call. The script needs an active window, or typed keys and focus changes would not reach the
  // controls.
  steps.start(0);
  return dlg.DoModal();
}

int RunUntil(plat::ui::Dialog& dlg, const std::function<void()>& start, const std::function<bool()>& cond,
             int timeoutMs) {
  QTimer tick;
  QElapsedTimer clock;
  bool started = false, busy = false;
  QObject::connect(&tick, &QTimer::timeout, &dlg, [&] {
    // start and cond may run nested event loops, in which this timer keeps firing; without the
    // flag they would be entered again.
    if (busy) return;  // a tick inside start or inside a handler it ran
    busy = true;
    if (!started) {
      // The first tick only runs start; cond is asked from the next one. The clock starts before
      // start, so the time that takes counts towards the timeout.
      started = true;
      clock.start();
      if (start) start();
    } else if (cond()) {
      tick.stop();
      if (dlg.isVisible()) dlg.EndDialog(kLeftOpen);
    } else if (clock.elapsed() > timeoutMs) {
      tick.stop();
      ADD_FAILURE() << "the awaited state did not come";
      if (dlg.isVisible()) dlg.EndDialog(kLeftOpen);
    }
    busy = false;
  });
  tick.start(5);
  const int r = dlg.DoModal();
  tick.stop();
  return r;
}

// The condition is tested first, so one that already holds returns at once, whatever the timeout.
// Events are processed between tests because timers and queued signals would otherwise stand
// still. A timeout returns false and records no failure; that is left to the caller.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qSleep(1);
  }
  return true;
}

void Click(plat::ui::Dialog& dlg, int id) {
  if (auto* b = dlg.Control<QAbstractButton>(id)) {
    // A disabled button is passed over without a failure. The click lands near the left edge,
    // where check boxes and radio buttons have their indicator: x is 8 on a button 100 px wide and
    // 5 on one of 10 px.
    if (b->isEnabled()) QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(std::min(8, b->width() / 2), b->height() / 2));
  } else {
    ADD_FAILURE() << "no button " << id;
  }
}

void TypeAndLeave(plat::ui::Dialog& dlg, int id, const std::string& text) {
  auto* e = dlg.Control<QLineEdit>(id);
  if (!e) {
    ADD_FAILURE() << "no edit " << id;
    return;
  }
  e->setFocus(Qt::OtherFocusReason);
  // Selecting everything makes the typed text replace the old one; typing nothing would leave it,
  // hence the Delete key for an empty text.
  e->selectAll();
  if (text.empty())
    QTest::keyClick(e, Qt::Key_Delete);
  else
    QTest::keyClicks(e, QString::fromStdString(text));
  // Losing the focus is what makes a line edit report that editing has finished, as when an
  // operator moves on to another field.
  dlg.setFocus(Qt::OtherFocusReason);
  e->clearFocus();
}

std::string TextOf(const plat::ui::Dialog& dlg, int id) {
  QWidget* w = dlg.GetDlgItem(id);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText().toStdString();
  ADD_FAILURE() << "no text control " << id;
  return {};
}

// A control that does not exist records a failure and counts as disabled. In Qt a control inside a
// disabled parent is disabled too.
bool Enabled(const plat::ui::Dialog& dlg, int id) {
  QWidget* w = dlg.GetDlgItem(id);
  if (!w) ADD_FAILURE() << "no control " << id;
  return w && w->isEnabled();
}

std::vector<std::string> AskedTexts() {
  std::vector<std::string> out;
  for (const auto& r : plat::AskedMessageBoxes()) out.push_back(r.text);
  return out;
}

// Lists the texts under root that do not fit their controls, judged by each control's own font. An
// empty list means all that was checked fits.
std::vector<std::string> CutTexts(const QWidget& root) {
  std::vector<std::string> cut;
  const auto check = [&](const QWidget* w, const QString& text, int room) {
    // Visibility is asked relative to root, so this also works on a dialog that has not been
    // shown.
    if (text.isEmpty() || !w->isVisibleTo(&root)) return;
    const QFontMetrics fm(w->font());
    int need = 0;
    for (const QString& line : text.split('\n')) need = std::max(need, fm.horizontalAdvance(line));
    const int lines = static_cast<int>(text.count('\n')) + 1;
    // The widest line must fit the room, and the lines together the height, with one pixel of
    // tolerance: two lines of 16 px pass in a height of 31 and are reported at 30.
    if (need > room || lines * fm.height() > w->height() + 1)
      cut.push_back(text.toStdString() + " (needs " + std::to_string(need) + " px, has " + std::to_string(room) + ")");
  };
  for (const QWidget* w : root.findChildren<QWidget*>()) {
    if (auto* l = qobject_cast<const QLabel*>(w)) {
      check(l, l->text(), l->contentsRect().width());
    } else if (auto* c = qobject_cast<const QCheckBox*>(w)) {
      // The size hint includes the indicator and its spacing, which the width of the text alone
      // would leave out.
      if (c->sizeHint().width() > c->width()) cut.push_back(c->text().toStdString());
    } else if (auto* r = qobject_cast<const QRadioButton*>(w)) {
      if (r->sizeHint().width() > r->width()) cut.push_back(r->text().toStdString());
    } else if (auto* b = qobject_cast<const QPushButton*>(w)) {
      check(b, b->text(), b->width() - 6);
    } else if (auto* e = qobject_cast<const QLineEdit*>(w)) {
      check(e, e->text(), e->width() - 6);
    } else if (auto* cb = qobject_cast<const QComboBox*>(w)) {
      // Goes through the whole list and not just the current item, since a longer entry may be
      // chosen later.
      for (int i = 0; i < cb->count(); ++i) check(cb, cb->itemText(i), cb->width() - 24);
    }
  }
  return cut;
}

}  // namespace boardtest
