#pragma once
// Message boxes and file/folder dialogs through one service that tests can
// script and that records what was asked. Message boxes are asked for with
// plat::MessageBox from any thread (the Application installs the presenter
// that shows them here); file dialogs are asked for here, also from any
// thread: both run on the UI thread and the caller waits for the answer.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/msgbox.h"

class QWidget;

namespace plat::ui {

// Shows a box on the UI thread (scripted, else a QMessageBox) and returns
// the button. This is the presenter; code asks through plat::MessageBox.
PLAT_API int PresentMessageBox(const plat::MessageBoxRequest& request);

// A script answers every box instead of the QMessageBox; it runs on the UI
// thread. Null shows real boxes again.
using MessageBoxScript = std::function<int(const plat::MessageBoxRequest&)>;
PLAT_API void SetMessageBoxScript(MessageBoxScript script);

enum class FileDialogKind { Open, Save, Folder };

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::Open;
  std::string caption;
  std::string folder;                 // where the dialog starts
  std::string fileName;               // proposed name (save)
  std::string filter;                 // as the caller gave it
  std::string defaultExtension;       // save: added to a chosen name without one
  std::optional<std::string> answer;  // the chosen path; none when cancelled
};

// A script answers every file dialog (a path, or nullopt for cancel); it
// runs on the UI thread. Null shows real dialogs again.
using FileDialogScript = std::function<std::optional<std::string>(const FileDialogRequest&)>;
PLAT_API void SetFileDialogScript(FileDialogScript script);
PLAT_API std::vector<FileDialogRequest> AskedFileDialogs();
PLAT_API void ClearAskedFileDialogs();

// The chosen path, or nullopt when cancelled. A filter may be in the
// Windows form "Text (*.txt)|*.txt|All (*.*)|*.*||" or in Qt's form.
PLAT_API std::optional<std::string> GetOpenFileName(const std::string& caption, const std::string& folder,
                                                    const std::string& filter, QWidget* parent = nullptr);
PLAT_API std::optional<std::string> GetSaveFileName(const std::string& caption, const std::string& folder,
                                                    const std::string& fileName, const std::string& filter,
                                                    const std::string& defaultExtension, QWidget* parent = nullptr);
PLAT_API std::optional<std::string> ChooseFolder(const std::string& caption, const std::string& folder,
                                                 QWidget* parent = nullptr);

// "G-factor Files (*.gfa) |*.gfa||" -> "G-factor Files (*.gfa)"; pairs are
// joined with ";;". A filter without '|' is taken as Qt's form already.
PLAT_API std::string QtFilter(std::string_view filter);

}  // namespace plat::ui
