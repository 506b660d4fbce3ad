/*
 * Builds the Qt windows of the two dialogs and links them to the dialog objects. A user's action
 * enters through a signal or the command map, takes the application's lock and calls the dialog
 * object, which answers through the window interface it was given. Setters that may be called from
 * another thread go through OnWindowThread, and the page windows also keep a locked copy of their
 * texts so that reading needs no widget. A window is constructed, filled by Init and then shown;
 * closing it detaches it from its dialog object before it is deleted.
 */
#include "plugins/monarel/ui/MonarelDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QThread>

namespace monarel::ui {
namespace {

// Uses the frame rectangle, title bar included, because move() takes the frame's corner for a
// top-level window; a stored left and top therefore restore the same place. With no screen at all
// the two screen sizes stay 0.
WindowPlacement PlacementOf(const QWidget* w) {
  WindowPlacement p;
  const QRect frame = w->frameGeometry();
  p.left = frame.left();
  p.top = frame.top();
  p.width = frame.width();
  p.height = frame.height();
  const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  if (screen) {
    p.screenWidth = screen->geometry().width();
    p.screenHeight = screen->geometry().height();
  }
  return p;
}

// Centres the frame rather than the client area. On a 1920x1080 screen at the origin the centre is
// (959, 539), so a 400x300 frame moves to (760, 390).
void CentreOnScreen(QWidget* w) {
  const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect r = w->frameGeometry();
  r.moveCenter(screen->geometry().center());
  w->move(r.topLeft());
}

QLabel* Label(QWidget* parent, const char* text) { return new QLabel(QString::fromUtf8(text), parent); }

}  // namespace

// Callers must capture their arguments by value, as a queued fn runs after they have returned. The
// window is the receiver of the queued call, so Qt drops the call if the window is destroyed
// first; this is what lets the lambdas capture the window itself.
void OnWindowThread(QObject* window, std::function<void()> fn) {
  if (QThread::currentThread() == window->thread())
    fn();
  else
    QMetaObject::invokeMethod(window, std::move(fn), Qt::QueuedConnection);
}

SpectPageWindow::SpectPageWindow(CMonarel32App& app, CSpectPage& page, QWidget* parent)
    : QWidget(parent), app_(app), page_(page) {
  const plat::ui::DialogUnits units(font());
  auto place = [&](QWidget* w, int x, int y, int cx, int cy) { w->setGeometry(units.Rect(x, y, cx, cy)); };
  place(Label(this, "Wavelength"), 6, 8, 54, 8);
  place(wavelength_ = new QLineEdit(this), 62, 6, 60, 12);
  place(Label(this, "nm"), 126, 8, 14, 8);
  place(Label(this, "Entrance Slit"), 6, 24, 54, 8);
  place(entrance_ = new QLineEdit(this), 62, 22, 60, 12);
  place(Label(this, "Exit Slit"), 6, 40, 54, 8);
  place(exit_ = new QLineEdit(this), 62, 38, 60, 12);
  // The order sets the index into texts_: 0 wavelength, 1 entrance slit, 2 exit slit. EditText and
  // SetEditText map the ids to the same indices, so all three places must change together.
  const int ids[3] = {IDC_PAGE_WAVELENGTH, IDC_PAGE_ENTRANCE_SLIT, IDC_PAGE_EXIT_SLIT};
  QLineEdit* edits[3] = {wavelength_, entrance_, exit_};
  for (int i = 0; i < 3; ++i) {
    edits[i]->setObjectName(QString::number(ids[i]));
    edits[i]->setProperty("controlId", ids[i]);
    // The text copy is updated first, so that the page finds the new text when it reads it during
    // OnEditChanged. textLock_ is released before the application's lock is taken: a thread that
    // holds the latter and calls EditText would otherwise deadlock with this one.
    connect(edits[i], &QLineEdit::textChanged, this, [this, i, id = ids[i]](const QString& text) {
      {
        std::lock_guard lock(textLock_);
        texts_[i] = text.toStdString();
      }
      std::lock_guard lock(app_.Lock());
      page_.OnEditChanged(id);
    });
  }
  page_.AttachWindow(this);
}

SpectPageWindow::~SpectPageWindow() { page_.AttachWindow(nullptr); }

QLineEdit* SpectPageWindow::Edit(int id) const {
  switch (id) {
    case IDC_PAGE_WAVELENGTH:
      return wavelength_;
    case IDC_PAGE_ENTRANCE_SLIT:
      return entrance_;
    case IDC_PAGE_EXIT_SLIT:
      return exit_;
    default:
      return nullptr;
  }
}

// Reads the copy, not the widget, so that it works off the UI thread. Any id other than the
// wavelength or the entrance slit yields the exit slit.
std::string SpectPageWindow::EditText(int id) const {
  const int i = id == IDC_PAGE_WAVELENGTH ? 0 : id == IDC_PAGE_ENTRANCE_SLIT ? 1 : 2;
  std::lock_guard lock(textLock_);
  return texts_[i];
}

// The copy changes at once, even when the edit itself follows later through the queue, so EditText
// right after this call returns the new text. It has to be written here because the blocked signal
// below never reaches the handler that otherwise keeps it up to date.
void SpectPageWindow::SetEditText(int id, const std::string& text) {
  const int i = id == IDC_PAGE_WAVELENGTH ? 0 : id == IDC_PAGE_ENTRANCE_SLIT ? 1 : 2;
  {
    std::lock_guard lock(textLock_);
    texts_[i] = text;
  }
  QPointer<QLineEdit> edit = Edit(id);
  OnWindowThread(this, [edit, text] {
    if (edit) {
      const QSignalBlocker quiet(edit);  // a value set by the plug-in is not an edit of the operator
      edit->setText(QString::fromStdString(text));
    }
  });
}

SpectDialogWindow::SpectDialogWindow(CMonarel32App& app, CSpectDlg& dlg, QWidget* parent)
    : plat::ui::Dialog(parent), app_(app), dlg_(dlg) {
  setWindowTitle("SpectroGraph");
  setModal(false);
  SetTemplateSize(200, 142);
  tabs_ = new QTabWidget(this);
  SetControlId(tabs_, IDC_SPECT_TAB);
  Place(tabs_, 7, 7, 186, 66);
  // Made before the controls it frames: Qt stacks later siblings on top, so they stay visible and
  // clickable.
  auto* group = new QGroupBox("Grating", this);
  Place(group, 7, 77, 186, 38);
  gratings_ = new QComboBox(this);
  SetControlId(gratings_, IDC_SPECT_GRATING);
  Place(gratings_, 14, 90, 110, 100);
  Place(Label(this, "delta lambda"), 132, 88, 56, 8);
  deltaLambda_ = Label(this, kDefaultDeltaLambda);
  SetControlId(deltaLambda_, IDC_SPECT_DELTA_LAMBDA);
  Place(deltaLambda_, 132, 100, 56, 8);
  shutterLabel_ = Label(this, "shutter");
  SetControlId(shutterLabel_, IDC_SPECT_SHUTTER_LABEL);
  Place(shutterLabel_, 7, 124, 28, 8);
  shutter_ = new QPushButton(this);
  SetControlId(shutter_, IDC_SPECT_SHUTTER);
  Place(shutter_, 36, 121, 40, 14);
  auto* setup = new QPushButton("Setup", this);
  SetControlId(setup, IDC_SPECT_SETUP);
  Place(setup, 96, 121, 46, 14);
  auto* applyButton = new QPushButton("Apply", this);
  SetControlId(applyButton, IDC_SPECT_APPLY);
  Place(applyButton, 147, 121, 46, 14);

  Map().OnCommand(IDC_SPECT_APPLY, [this] {
    std::lock_guard lock(app_.Lock());
    // The values are stored only when applying them succeeded; after a failure the settings keep
    // their former values.
    if (dlg_.ApplyActivePage()) dlg_.SaveValues();
  });
  Map().OnCommand(IDC_SPECT_SETUP, [this] { app_.ShowSetupDialog(this); });
  Map().OnNotify(IDC_SPECT_GRATING, plat::ui::CBN_SELCHANGE, [this] {
    std::lock_guard lock(app_.Lock());
    dlg_.ShowDeltaLambda();
  });
  Map().OnCommand(IDC_SPECT_SHUTTER, [this] {
    std::lock_guard lock(app_.Lock());
    dlg_.ToggleShutter();
  });
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int tab) {
    std::lock_guard lock(app_.Lock());
    dlg_.OnTabChanged(tab);
  });
}

// Dismiss has already detached the window on the normal way out. This covers a direct delete or
// the parent's destruction, after which the dialog object would hold a dangling pointer.
SpectDialogWindow::~SpectDialogWindow() {
  std::lock_guard lock(app_.Lock());
  if (dlg_.Window() == this) dlg_.AttachWindow(nullptr);
}

bool SpectDialogWindow::OnInitDialog() {
  std::lock_guard lock(app_.Lock());
  dlg_.AttachWindow(this);
  // The pages must exist before the next line, which dereferences Page(tab) to give each page
  // window its page.
  dlg_.CreatePages(false);
  for (int tab : {kExcitationTab, kEmissionTab}) pages_[tab] = new SpectPageWindow(app_, *dlg_.Page(tab), tabs_);
  {
    // Adding the first tab and selecting another would emit currentChanged and run OnTabChanged
    // before the dialog is initialised. The tabs must be added in this order to match
    // kExcitationTab 0 and kEmissionTab 1.
    const QSignalBlocker quiet(tabs_);
    tabs_->addTab(pages_[kExcitationTab], "Excitation");
    tabs_->addTab(pages_[kEmissionTab], "Emission");
    // Matches the page a new CSpectDlg has active. Tab numbers and active-page numbers run
    // opposite ways: emission is tab 1 but kActiveEmission is 0.
    tabs_->setCurrentIndex(kEmissionTab);
  }
  dlg_.OnInitDialog();
  return true;
}

void SpectDialogWindow::SetGratingCaptions(const std::vector<std::string>& captions) {
  OnWindowThread(this, [this, captions] {
    gratings_->clear();
    for (const auto& c : captions) gratings_->addItem(QString::fromStdString(c));
    // Qt selects the first item added to an empty combo; this undoes it, so no grating counts as
    // chosen until one is selected.
    gratings_->setCurrentIndex(-1);
  });
}

// Reads the widget directly, with no copy kept as for the page texts, so it belongs on the
// window's thread.
int SpectDialogWindow::GratingSelection() const { return gratings_->currentIndex(); }

std::string SpectDialogWindow::GratingSelectionText() const { return gratings_->currentText().toStdString(); }

// A caption that is not in the list gives -1 from findText and so clears the selection.
void SpectDialogWindow::SelectGratingText(const std::string& caption) {
  OnWindowThread(this,
                 [this, caption] { gratings_->setCurrentIndex(gratings_->findText(QString::fromStdString(caption))); });
}

void SpectDialogWindow::SetDeltaLambda(const std::string& text) {
  OnWindowThread(this, [this, text] { deltaLambda_->setText(QString::fromStdString(text)); });
}

void SpectDialogWindow::SetShutter(bool shown, const std::string& buttonText) {
  OnWindowThread(this, [this, shown, buttonText] {
    shutter_->setText(QString::fromStdString(buttonText));
    shutter_->setVisible(shown);
    shutterLabel_->setVisible(shown);
  });
}

int SpectDialogWindow::SelectedTab() const { return tabs_->currentIndex(); }

WindowPlacement SpectDialogWindow::Placement() const { return PlacementOf(this); }
void SpectDialogWindow::MoveTo(int left, int top) { move(left, top); }
void SpectDialogWindow::Centre() { CentreOnScreen(this); }

// The place is saved while the window is still attached, since it is read through the dialog
// object's window. Deletion waits for the event loop because this is reached from the window's own
// OnOK and OnCancel, which must still return into a live object.
void SpectDialogWindow::Dismiss() {
  {
    std::lock_guard lock(app_.Lock());
    dlg_.SaveWindowPosition();
    dlg_.AttachWindow(nullptr);
  }
  hide();
  deleteLater();
}

SetupDialogWindow::SetupDialogWindow(CMonarel32App& app, CSetupdlg& dlg, QWidget* parent)
    : plat::ui::Dialog(parent), app_(app), dlg_(dlg) {
  setWindowTitle("Spectra Pro Setup");
  setModal(false);
  SetTemplateSize(222, 150);
  Place(new QGroupBox("Motorize Slits", this), 7, 7, 208, 46);
  struct Box {
    int id;
    const char* text;
    int x, y, cx;
  } boxes[] = {{IDC_SETUP_FRONT_ENTRANCE, "Front Entrance slit", 14, 19, 94},
               {IDC_SETUP_FRONT_EXIT, "Front Exit slit", 112, 19, 96},
               {IDC_SETUP_SIDE_ENTRANCE, "Side Entrance slit", 14, 35, 94},
               {IDC_SETUP_SIDE_EXIT, "Side exit slit", 112, 35, 96},
               {IDC_SETUP_MOTOR_ENTRANCE, "Motorized entrance diverter mirror", 14, 71, 146},
               {IDC_SETUP_MOTOR_EXIT, "Motorized exit diverter mirror", 14, 89, 146},
               {IDC_SETUP_SHUTTER, "Shutter", 14, 113, 60}};
  // This frame too comes before its check boxes and combos, to stay beneath them.
  Place(new QGroupBox("Diverter mirrors", this), 7, 59, 208, 46);
  for (const Box& b : boxes) {
    auto* check = new QCheckBox(b.text, this);
    SetControlId(check, b.id);
    Place(check, b.x, b.y, b.cx, 10);
  }
  // Each combo stands beside the check box of its mirror, one unit higher. The item order is the
  // stored meaning of the choice: index 0 is Front, 1 is Side.
  for (auto [id, y] : {std::pair{IDC_SETUP_ENTRANCE_MIRROR, 70}, {IDC_SETUP_EXIT_MIRROR, 88}}) {
    auto* combo = new QComboBox(this);
    combo->addItems({"Front", "Side"});
    SetControlId(combo, id);
    Place(combo, 164, y, 46, 40);
  }
  auto* ok = new QPushButton("OK", this);
  SetControlId(ok, plat::IDOK);
  Place(ok, 165, 130, 50, 14);
  // One handler serves both mirror boxes, as EnableMirrorChoices takes no argument telling which
  // was clicked.
  auto enable = [this] {
    std::lock_guard lock(app_.Lock());
    dlg_.EnableMirrorChoices();
  };
  Map().OnCommand(IDC_SETUP_MOTOR_ENTRANCE, enable);
  Map().OnCommand(IDC_SETUP_MOTOR_EXIT, enable);
  Map().OnCommand(IDC_SETUP_SHUTTER, [this] {
    std::lock_guard lock(app_.Lock());
    dlg_.OnShutterClicked();
  });
}

SetupDialogWindow::~SetupDialogWindow() {
  std::lock_guard lock(app_.Lock());
  if (dlg_.Window() == this) dlg_.AttachWindow(nullptr);
}

bool SetupDialogWindow::OnInitDialog() {
  std::lock_guard lock(app_.Lock());
  dlg_.AttachWindow(this);
  dlg_.OnInitDialog();
  return true;
}

bool SetupDialogWindow::IsChecked(int id) const {
  auto* b = Control<QCheckBox>(id);
  return b && b->isChecked();
}

void SetupDialogWindow::SetChecked(int id, bool checked) {
  if (auto* b = Control<QCheckBox>(id)) b->setChecked(checked);
}

// A missing control reads as -1, the same as a combo with nothing selected.
int SetupDialogWindow::ComboSelection(int id) const {
  auto* c = Control<QComboBox>(id);
  return c ? c->currentIndex() : -1;
}

void SetupDialogWindow::SelectCombo(int id, int index) {
  // An index outside the list, such as 2 with the two items here, leaves the combo blank.
  if (auto* c = Control<QComboBox>(id)) c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
}

void SetupDialogWindow::EnableControl(int id, bool enable) {
  if (QWidget* w = GetDlgItem(id)) w->setEnabled(enable);
}

WindowPlacement SetupDialogWindow::Placement() const { return PlacementOf(this); }
void SetupDialogWindow::MoveTo(int left, int top) { move(left, top); }
void SetupDialogWindow::Centre() { CentreOnScreen(this); }

// OnOK must run before the detach, as it reads the controls through the attached window. Cancel
// stores nothing here, not even the place, unlike the spectrograph window, which saves its place
// on every Dismiss.
void SetupDialogWindow::Dismiss(bool ok) {
  {
    std::lock_guard lock(app_.Lock());
    if (ok) dlg_.OnOK();  // stores the settings and the place, applies them
    dlg_.AttachWindow(nullptr);
  }
  hide();
  deleteLater();
}

// Keeps a single window: a repeated call returns the existing one, and adopts it to the given
// parent if it had none. The pointer must come from a QWidget*, which the cast cannot check.
// Passing the window flags to setParent keeps it a separate window; without them it would become a
// child embedded in the parent.
void* DialogWindows::ShowSpectDialog(CSpectDlg& dlg, void* parent) {
  QWidget* parentWidget = static_cast<QWidget*>(parent);
  if (!spect_) {
    spect_ = new SpectDialogWindow(dlg.App(), dlg, parentWidget);
    spect_->Init();
    spect_->show();
  } else if (!spect_->parentWidget() && parentWidget) {
    spect_->setParent(parentWidget, spect_->windowFlags());
  }
  return spect_.data();
}

void* DialogWindows::ShowSetupDialog(CSetupdlg& dlg, void* parent) {
  QWidget* parentWidget = static_cast<QWidget*>(parent);
  if (!setup_) {
    setup_ = new SetupDialogWindow(dlg.App(), dlg, parentWidget);
    setup_->Init();
    setup_->show();
  } else if (!setup_->parentWidget() && parentWidget) {
    setup_->setParent(parentWidget, setup_->windowFlags());
  }
  return setup_.data();
}

// Deletes at once without Dismiss, so the place is not saved here. The QPointer is null if the
// parent has already destroyed the window, which prevents a second delete, and it becomes null
// again after this one.
void DialogWindows::DestroySpectDialog(CSpectDlg&) {
  if (spect_) delete spect_.data();
}

void DialogWindows::DestroySetupDialog(CSetupdlg&) {
  if (setup_) delete setup_.data();
}

}  // namespace monarel::ui
