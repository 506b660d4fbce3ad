#pragma once
// The base of the program's dialogs, built in code. Every control keeps the
// id of its template and is found by it; clicks, edits and choices reach the
// dialog's message map as commands (id, notification code). DoModal returns
// the code the dialog was ended with, never Qt's Accepted/Rejected: many
// dialogs end with 0 for OK, so Qt's Rejected = 0 must not come through.
//
// Enter, Escape and the close box each follow a rule of the dialog: run a
// command (Enter: the focused push button's, else IDOK; Escape and close:
// IDCANCEL), do nothing, or end with a given code. IDOK and IDCANCEL
// without an entry of their own run OnOK and OnCancel, which end the dialog
// with IDOK and IDCANCEL.
#include <QDialog>
#include <QPointer>
#include <atomic>
#include <map>
#include <memory>
#include <optional>

#include "platform/core/hook_list.h"
#include "platform/core/msgbox.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/message_map.h"

namespace plat::ui {

class PLAT_API Dialog : public QDialog {
 public:
  // What a key or the close box does.
  struct Rule {
    enum class Kind { Command, Ignore, End };
    Kind kind = Kind::Command;
    int value = 0;  // the command's id, or the code to end with
    static Rule Command(int id) { return {Kind::Command, id}; }
    static Rule Ignore() { return {Kind::Ignore, 0}; }
    static Rule End(int code) { return {Kind::End, code}; }
  };
  // DoModal's result when the window went away without an end code (it was
  // hidden or destroyed from outside, or could not run).
  static constexpr int kNoResult = -1;

  explicit Dialog(QWidget* parent = nullptr);
  ~Dialog() override;

  // Runs OnInitDialog, then the dialog modally; returns the code given to
  // EndDialog. Called off the UI thread, it runs on the UI thread and the
  // caller waits for the result.
  int DoModal();
  void EndDialog(int code);
  // The dialog's modal run is in progress (readable from any thread).
  bool IsRunning() const { return running_.load(); }

  // Controls: the id is kept on the control; a second control with the same
  // id replaces the first in the lookup.
  void SetControlId(QWidget* control, int id);
  QWidget* GetDlgItem(int id) const;
  template <class T>
  T* Control(int id) const {
    return dynamic_cast<T*>(GetDlgItem(id));
  }
  // The id a control was given, or -1.
  static int ControlId(const QWidget* control);
  // Places a control by its template rectangle (dialog units); a combo box's
  // cy is its dropped-down list, the closed box keeps its own height.
  void Place(QWidget* control, int x, int y, int cx, int cy);
  // Sizes the dialog by its template size (dialog units).
  void SetTemplateSize(int cx, int cy);
  const DialogUnits& Units() const { return units_; }

  void SetEnterRule(Rule rule) { enterRule_ = rule; }
  void SetEscapeRule(Rule rule) { escapeRule_ = rule; }
  void SetCloseRule(Rule rule) { closeRule_ = rule; }

  // The dialog's window handle: messages posted or sent to it (from any
  // thread) run its map on the UI thread.
  HWND GetSafeHwnd() { return &target_; }
  MessageMap& Map() { return target_.Map(); }
  // Runs command id with a notification code through the map, as a click or
  // a notification of the control would.
  void SendCommand(int id, int code = BN_CLICKED);

  // Walks the hook sets the dialog was given (platform/core/hook_list.h); a
  // dialog that holds one overrides this.
  virtual void WalkHooks(const hooks::Visitor& visit) const { (void)visit; }

 protected:
  virtual bool OnInitDialog() { return true; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }

  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 public:
  // Qt's own ends go through the rules as well: accept() is IDOK's
  // command, reject() the close box, done(r) ends with r.
  void accept() override;
  void reject() override;
  void done(int r) override;

 private:
  void Apply(const Rule& rule);
  void Wire(QWidget* control, int id);
  LRESULT DefaultProc(uint32_t msg, WPARAM wParam, LPARAM lParam);

  MappedTarget target_;
  DialogUnits units_;
  std::map<int, QPointer<QWidget>> controls_;
  Rule enterRule_ = Rule::Command(IDOK);
  Rule escapeRule_ = Rule::Command(IDCANCEL);
  Rule closeRule_ = Rule::Command(IDCANCEL);
  std::optional<int> result_;
  std::atomic<bool> running_{false};
};

}  // namespace plat::ui
