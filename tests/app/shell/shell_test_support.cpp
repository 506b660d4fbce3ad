/*
 * Lets tests run the application with nobody at the screen. StartOptions() supplies a start whose
 * mode dialog presses its own button, PumpUntil() then handles events until a condition holds, and
 * RecordViews() plugs in views that write the messages they get to a log. The caller owns that
 * log, and it must outlive the views, which keep a bare pointer to it.
 */
#include "tests/app/shell/shell_test_support.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/messages/Messages.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ShellDialogs.h"
#include "platform/core/profile.h"
#include "tests/support/test_data.h"

namespace shelltest {

namespace fs = std::filesystem;

// The press is queued first and runs inside DoModal(). The dialog is the timer's context object,
// so the press is dropped if the dialog is destroyed before it is due.
std::function<int(CModeSelect&)> PressModeSelect(bool acquisition) {
  return [acquisition](CModeSelect& dlg) {
    QTimer::singleShot(0, &dlg, [&dlg, acquisition] {
      if (!acquisition) {
        dlg.reject();
        return;
      }
      dlg.SendCommand(plat::IDOK);
      // A start that failed keeps the dialog open with its error: end it, so
      // the test fails with the error instead of waiting for ever.
      if (dlg.isVisible()) {
        auto* error = dlg.Control<QTextEdit>(CModeSelect::kErrorText);
        ADD_FAILURE() << "the start failed: " << (error ? error->toPlainText().toStdString() : std::string());
        dlg.EndDialog(plat::IDCANCEL);
      }
    });
    return dlg.DoModal();
  };
}

CLumivexApp::Options StartOptions(const std::string& folder) {
  CLumivexApp::Options o;
  o.executablePath = (fs::path(folder) / "Lumivex").string();
  o.runtimeFolder = (fs::path(folder) / "run").string();
  // On a system that is not Japanese the start uses English even when the settings say "JP".
  o.systemJapanese = false;
  o.showMainWindow = false;
  o.runModeSelect = PressModeSelect(true);
  o.runWarmUp = [](int) {};
  return o;
}

bool PumpUntil(const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The wait sleeps between events, so that it leaves the cores to the
  // program's own threads; a tick each millisecond wakes it, since done()
  // may turn true without an event.
  QTimer tick;
  tick.start(1);
  while (!done()) {
    // The deadline is looked at after done() has failed, so a condition that turns true late,
    // during the last wait, still counts as met.
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Bars are found by object name: id 212 looks for "bar212".
QComboBox* BarCombo(CMainFrame& frame, int barId) {
  auto* bar = frame.findChild<QToolBar*>(QString("bar%1").arg(barId));
  return bar != nullptr ? bar->findChild<QComboBox*>() : nullptr;
}

namespace {

struct RecordingView : plat::ui::View {
  RecordingView(std::string name, std::vector<std::string>* log) {
    for (uint32_t m : {WM_MEAS_FINISHED, WM_FIT_AFTER_MEAS, WM_UPDATE_BUTTONS})
      Map().On(m, [=](plat::WPARAM w, plat::LPARAM l) {
        const char* what = m == WM_MEAS_FINISHED ? "finished" : m == WM_FIT_AFTER_MEAS ? "fit" : "buttons";
        log->push_back(name + " " + what + " " + std::to_string(w) + "," + std::to_string(l));
        return plat::LRESULT{0};
      });
  }
};

}  // namespace

void RecordViews(CLumivexApp& app, std::vector<std::string>* log) {
  // The two empty names keep the index equal to the view's position, from 2 for the spectrum to 5
  // for the anisotropy.
  const char* names[] = {"", "", "spectrum", "lifetime", "irf", "anisotropy"};
  for (int position = 2; position <= 5; ++position) {
    const std::string name = names[position];
    app.SetViewFactory(position, [log, name](plat::ui::Document&) { return new RecordingView(name, log); });
  }
}

void WriteTeachingFile(const std::string& path, const std::vector<std::pair<double, double>>& points) {
  // Binary mode keeps the CR-LF line ends exactly as written below.
  std::ofstream f(path, std::ios::binary);
  for (size_t i = 0; i < points.size(); ++i)
    f << "[TeachingNo " << (i < 10 ? "0" : "") << i << "]\r\nAxisX=" << points[i].first
      << "\r\nAxisY=" << points[i].second << "\r\n";
}

}  // namespace shelltest
