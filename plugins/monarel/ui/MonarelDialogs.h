#pragma once
// The windows of the plug-in's two dialogs, owned by a window of the host.
// They are modeless; a move from the host's measurement worker updates them
// through the UI thread's queue.
#include <QPointer>
#include <QWidget>
#include <mutex>

#include "platform/ui/dialog_base.h"
#include "plugins/monarel/Monarel32App.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace monarel::ui {

class SpectPageWindow : public QWidget, public IPageWindow {
 public:
  SpectPageWindow(CMonarel32App& app, CSpectPage& page, QWidget* parent);
  ~SpectPageWindow() override;
  std::string EditText(int id) const override;
  void SetEditText(int id, const std::string& text) override;

 private:
  QLineEdit* Edit(int id) const;
  CMonarel32App& app_;
  CSpectPage& page_;
  QLineEdit* wavelength_;
  QLineEdit* entrance_;
  QLineEdit* exit_;
  mutable std::mutex textLock_;
  std::string texts_[3];  // what the edits hold, for readers on other threads
};

class SpectDialogWindow : public plat::ui::Dialog, public ISpectDlgWindow {
 public:
  SpectDialogWindow(CMonarel32App& app, CSpectDlg& dlg, QWidget* parent);
  ~SpectDialogWindow() override;

  void SetGratingCaptions(const std::vector<std::string>& captions) override;
  int GratingSelection() const override;
  std::string GratingSelectionText() const override;
  void SelectGratingText(const std::string& caption) override;
  void SetDeltaLambda(const std::string& text) override;
  void SetShutter(bool shown, const std::string& buttonText) override;
  int SelectedTab() const override;
  WindowPlacement Placement() const override;
  void MoveTo(int left, int top) override;
  void Centre() override;
  // Fills the new window (it is modeless: no DoModal runs the initialisation).
  void Init() { OnInitDialog(); }
  // Closes the window after saving its place (OK, Cancel, close box, or the library).
  void Dismiss();

 protected:
  bool OnInitDialog() override;
  void OnOK() override { Dismiss(); }
  void OnCancel() override { Dismiss(); }

 private:
  CMonarel32App& app_;
  CSpectDlg& dlg_;
  QTabWidget* tabs_;
  QComboBox* gratings_;
  QLabel* deltaLambda_;
  QLabel* shutterLabel_;
  QPushButton* shutter_;
  SpectPageWindow* pages_[2] = {nullptr, nullptr};
};

class SetupDialogWindow : public plat::ui::Dialog, public ISetupDlgWindow {
 public:
  SetupDialogWindow(CMonarel32App& app, CSetupdlg& dlg, QWidget* parent);
  ~SetupDialogWindow() override;

  bool IsChecked(int id) const override;
  void SetChecked(int id, bool checked) override;
  int ComboSelection(int id) const override;
  void SelectCombo(int id, int index) override;
  void EnableControl(int id, bool enable) override;
  WindowPlacement Placement() const override;
  void MoveTo(int left, int top) override;
  void Centre() override;
  void Init() { OnInitDialog(); }
  void Dismiss(bool ok);

 protected:
  bool OnInitDialog() override;
  void OnOK() override { Dismiss(true); }
  void OnCancel() override { Dismiss(false); }

 private:
  CMonarel32App& app_;
  CSetupdlg& dlg_;
};

// Makes and destroys the windows for the application object.
class DialogWindows : public IDialogWindows {
 public:
  void* ShowSpectDialog(CSpectDlg& dlg, void* parent) override;
  void* ShowSetupDialog(CSetupdlg& dlg, void* parent) override;
  void DestroySpectDialog(CSpectDlg& dlg) override;
  void DestroySetupDialog(CSetupdlg& dlg) override;

 private:
  QPointer<SpectDialogWindow> spect_;
  QPointer<SetupDialogWindow> setup_;
};

// Runs fn on the window's thread: at once there, queued from any other.
void OnWindowThread(QObject* window, std::function<void()> fn);

}  // namespace monarel::ui
