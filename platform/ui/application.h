#pragma once
// The program's application object on top of QApplication: numbers stay in
// the C locale, window messages reach targets on the UI thread, message
// boxes asked for by any thread are shown on the UI thread, and no exception
// leaves an event handler.
#include <QApplication>
#include <functional>
#include <string>
#include <thread>

#include "platform/core/api.h"

namespace plat::ui {

class PLAT_API Application : public QApplication {
 public:
  Application(int& argc, char** argv);
  ~Application() override;

  // Catches what an event handler throws and hands it to the error reporter.
  bool notify(QObject* receiver, QEvent* event) override;
};

// The thread of the application object (the constructing thread of
// Application, else of the running QCoreApplication).
PLAT_API std::thread::id UiThreadId();
PLAT_API bool IsUiThread();

// Runs fn on the UI thread and returns when it has run: at once on the UI
// thread, else as a sent message (served also while the UI thread itself
// waits in SendMessage). False when there is no application to run it.
// Off the UI thread the caller must hold no lock marked with HeldLockMark.
PLAT_API bool CallOnUiThread(const std::function<void()>& fn);

// Qt's own texts (the standard buttons of message boxes, the file and print
// dialogs) follow the program's language, as the system's own do for a
// Windows program: Japanese installs Qt's Japanese translation from Qt's
// translations folder (folder overrides it), English removes it. False when
// Japanese is asked for and the translation is not there (the texts stay
// English, and the program's log says so).
PLAT_API bool UseQtJapanese(bool japanese, const std::string& folder = {});

// Receives the text of an exception caught at the dispatch boundary; the
// default writes it to stderr. Null restores the default.
using ErrorReporter = std::function<void(const std::string&)>;
PLAT_API void SetErrorReporter(ErrorReporter reporter);

}  // namespace plat::ui
