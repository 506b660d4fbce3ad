/*
 * Shows message boxes and file dialogs on the UI thread for callers on any thread, and gives their
 * answers as Windows ids or optional paths. A script, when set, answers in place of the window.
 * File requests of all three kinds meet in Ask, which runs AskOnUi on the UI thread, completes a
 * save name and records the request with its answer. Scripts, records and the last folder share
 * one mutex, which is released before a script or a window runs, since either may come back into
 * this code.
 */
#include "platform/ui/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <mutex>

#include "platform/core/paths.h"
#include "platform/ui/application.h"
#include "platform/ui/file_open_dialog.h"

namespace plat::ui {

namespace {

struct DialogState {
  std::mutex m;
  MessageBoxScript boxScript;
  FileDialogScript fileScript;
  // Grows by one entry with each request, cancelled ones included, until ClearAskedFileDialogs
  // empties it.
  std::vector<FileDialogRequest> asked;
  std::string lastOpenFolder;  // where the last file was opened from
};

DialogState& State() {
  static DialogState* s = new DialogState;  // outlives static destruction
  return *s;
}

struct BoxButton {
  QMessageBox::StandardButton button;
  int id;
};

// The order of the buttons matters: the default button in the flags is an index into this list. An
// unknown type gives a plain OK box.
std::vector<BoxButton> ButtonsOf(uint32_t flags) {
  using B = QMessageBox;
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{B::Ok, IDOK}, {B::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{B::Abort, IDABORT}, {B::Retry, IDRETRY}, {B::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
      return {{B::Yes, IDYES}, {B::No, IDNO}, {B::Cancel, IDCANCEL}};
    case MB_YESNO:
      return {{B::Yes, IDYES}, {B::No, IDNO}};
    case MB_RETRYCANCEL:
      return {{B::Retry, IDRETRY}, {B::Cancel, IDCANCEL}};
    default:
      return {{B::Ok, IDOK}};
  }
}

QMessageBox::Icon IconOf(uint32_t flags) {
  switch (flags & MB_ICONMASK) {
    case MB_ICONERROR:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONWARNING:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

int ShowMessageBoxOnUi(const MessageBoxRequest& req) {
  MessageBoxScript script;
  {
    std::lock_guard<std::mutex> lk(State().m);
    script = State().boxScript;
  }
  if (script) return script(req);

  QMessageBox box(IconOf(req.flags), QString::fromStdString(req.caption), QString::fromStdString(req.text),
                  QMessageBox::NoButton, QApplication::activeWindow());
  const auto buttons = ButtonsOf(req.flags);
  // Stays 0 for a set without a Cancel button; the escape button and the answer of a closed box
  // depend on it.
  int cancelId = 0;
  for (const auto& b : buttons) {
    box.addButton(b.button);
    if (b.id == IDCANCEL) cancelId = IDCANCEL;
  }
  // The default button is stored in steps of 0x100: MB_DEFBUTTON2 gives index 1, which is No in a
  // yes/no box. An index past the end, such as 1 in an OK box, falls back to the first button.
  const size_t def = (req.flags & MB_DEFMASK) >> 8;
  box.setDefaultButton(buttons[def < buttons.size() ? def : 0].button);
  if (cancelId) box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  // A box closed without a click yields NoButton, which matches nothing in the list. The answer is
  // then Cancel if the box has it, else its single button, else the default for the flags.
  const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
  for (const auto& b : buttons)
    if (b.button == clicked) return b.id;
  // Closed without a button: what Escape would have given.
  return cancelId ? cancelId : (buttons.size() == 1 ? buttons[0].id : DefaultAnswer(req.flags));
}

QWidget* ParentOr(QWidget* parent) { return parent ? parent : QApplication::activeWindow(); }

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::optional<std::string> FromQ(const QString& s) {
  // Qt's folder dialog reports a cancel as an empty string, which becomes "no answer" here.
  if (s.isEmpty()) return std::nullopt;
  return s.toStdString();
}

// A chosen save name without an extension gets the default one.
std::string WithDefaultExtension(const std::string& path, const std::string& ext) {
  if (ext.empty()) return path;
  // A dot anywhere in the file name counts as an extension: with "txt" as the default, "plan"
  // becomes "plan.txt" but "plan.v2" stays as it is.
  if (FileNameOf(path).find('.') != std::string::npos) return path;
  std::string out = path;
  out.append(".").append(ext);
  return out;
}

std::optional<std::string> AskOnUi(const FileDialogRequest& req, QWidget* parent) {
  FileDialogScript script;
  {
    std::lock_guard<std::mutex> lk(State().m);
    script = State().fileScript;
  }
  if (script) return script(req);
  switch (req.kind) {
    case FileDialogKind::Open: {
      // Our own listing: Qt's leaves out the names that are no UTF-8.
      std::string start = req.folder;
      if (start.empty()) {
        // The lock ends with this block. Held across dlg.exec(), it would block the UI thread on
        // itself as soon as an event handler there asked for another dialog.
        std::lock_guard<std::mutex> lk(State().m);
        start = State().lastOpenFolder;
      }
      FileOpenDialog dlg(req.caption, start, req.filter, ParentOr(parent));
      if (dlg.exec() != QDialog::Accepted || dlg.ChosenPath().empty()) return std::nullopt;
      std::lock_guard<std::mutex> lk(State().m);
      // Remembered after a completed choice, even when the caller named the starting folder; a
      // cancel keeps the former one. Save and folder dialogs neither read nor change it.
      State().lastOpenFolder = dlg.Folder();
      return dlg.ChosenPath();
    }
    case FileDialogKind::Folder:
      return FromQ(QFileDialog::getExistingDirectory(ParentOr(parent), Q(req.caption), Q(req.folder)));
    case FileDialogKind::Save: {
      QFileDialog dlg(ParentOr(parent), Q(req.caption), Q(req.folder), Q(QtFilter(req.filter)));
      dlg.setAcceptMode(QFileDialog::AcceptSave);
      dlg.setDefaultSuffix(Q(req.defaultExtension));
      if (!req.fileName.empty()) dlg.selectFile(Q(req.fileName));
      if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
      return FromQ(dlg.selectedFiles().front());
    }
  }
  return std::nullopt;
}

// Returns the answer after the UI thread has finished with req and parent, which is why the lambda
// may hold them by reference. Records are added when a dialog ends, so their order is that of the
// answers, not of the requests.
std::optional<std::string> Ask(FileDialogRequest req, QWidget* parent) {
  std::optional<std::string> answer;
  auto run = [&] { answer = AskOnUi(req, parent); };
  if (!CallOnUiThread(run)) answer.reset();  // no UI: cancelled
  // Qt's save dialog adds the suffix itself, which makes this step a no-op for it; a name given by
  // a script gets its extension here.
  if (answer && req.kind == FileDialogKind::Save) answer = WithDefaultExtension(*answer, req.defaultExtension);
  req.answer = answer;
  std::lock_guard<std::mutex> lk(State().m);
  State().asked.push_back(std::move(req));
  return answer;
}

std::string Trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  // Both positions are inclusive, hence the + 1: in "  a b " they are 2 and 4, and three
  // characters remain.
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

int PresentMessageBox(const MessageBoxRequest& request) {
  // Set beforehand because the result of CallOnUiThread is not looked at: with no UI to show the
  // box, this answer stands.
  int answer = DefaultAnswer(request.flags);
  CallOnUiThread([&] { answer = ShowMessageBoxOnUi(request); });
  return answer;
}

void SetMessageBoxScript(MessageBoxScript script) {
  // An empty function brings the real box back. A box already asking its script goes on with the
  // copy it took.
  std::lock_guard<std::mutex> lk(State().m);
  State().boxScript = std::move(script);
}

void SetFileDialogScript(FileDialogScript script) {
  std::lock_guard<std::mutex> lk(State().m);
  State().fileScript = std::move(script);
}

std::vector<FileDialogRequest> AskedFileDialogs() {
  std::lock_guard<std::mutex> lk(State().m);
  return State().asked;
}

void ClearAskedFileDialogs() {
  std::lock_guard<std::mutex> lk(State().m);
  State().asked.clear();
}

std::optional<std::string> GetOpenFileName(const std::string& caption, const std::string& folder,
                                           const std::string& filter, QWidget* parent) {
  FileDialogRequest req;
  req.kind = FileDialogKind::Open;
  req.caption = caption;
  req.folder = folder;
  req.filter = filter;
  return Ask(std::move(req), parent);
}

std::optional<std::string> GetSaveFileName(const std::string& caption, const std::string& folder,
                                           const std::string& fileName, const std::string& filter,
                                           const std::string& defaultExtension, QWidget* parent) {
  FileDialogRequest req;
  req.kind = FileDialogKind::Save;
  req.caption = caption;
  req.folder = folder;
  req.fileName = fileName;
  req.filter = filter;
  // One leading dot is dropped, because WithDefaultExtension puts in its own: ".txt" would
  // otherwise turn "plan" into "plan..txt".
  req.defaultExtension = defaultExtension.starts_with('.') ? defaultExtension.substr(1) : defaultExtension;
  return Ask(std::move(req), parent);
}

std::optional<std::string> ChooseFolder(const std::string& caption, const std::string& folder, QWidget* parent) {
  FileDialogRequest req;
  req.kind = FileDialogKind::Folder;
  req.caption = caption;
  req.folder = folder;
  return Ask(std::move(req), parent);
}

// Turns a Windows filter of label and pattern pairs into Qt's form: "Images
// (*.bmp)|*.bmp;*.png|All|*.*|" becomes "Images (*.bmp *.png);;All (*)". Text without a bar is
// taken to be in Qt's form already and returned unchanged.
std::string QtFilter(std::string_view filter) {
  if (filter.find('|') == std::string_view::npos) return std::string(filter);
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const auto bar = filter.find('|', start);
    parts.push_back(Trim(filter.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  std::string out;
  // Parts are taken in pairs, and a last one without a partner is dropped, such as the empty part
  // after a closing bar.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string label = parts[i];
    // Windows patterns are separated by ';'; "*.*" means every file.
    std::string patterns;
    std::string_view rest = parts[i + 1];
    while (!rest.empty()) {
      const auto semi = rest.find(';');
      std::string p = Trim(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      if (p.empty()) continue;
      if (!patterns.empty()) patterns += ' ';
      if (p == "*.*")
        patterns += '*';
      else
        patterns += p;
    }
    // An empty pair, as left by doubled bars at the end, adds no entry.
    if (label.empty() && patterns.empty()) continue;
    // Qt reads the patterns from the label's parentheses: put the real ones there.
    if (!label.empty() && label.back() == ')') {
      // The last parenthesis is the one cut, so "Images (old) (*.bmp)" keeps "Images (old)" as its
      // label.
      const auto open = label.rfind('(');
      if (open != std::string::npos) label = Trim(std::string_view(label).substr(0, open));
    }
    // A pair without a label, or with nothing before its parenthesis, shows its patterns instead:
    // "*.txt (*.txt)".
    if (label.empty()) label = patterns;
    if (!out.empty()) out += ";;";
    out.append(label).append(" (").append(patterns).append(")");
  }
  return out;
}

}  // namespace plat::ui
