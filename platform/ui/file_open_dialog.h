#pragma once
// The dialog that chooses a file to open. It lists a folder as the file
// system holds it: a name that is no UTF-8 text is listed too, shown with
// its odd bytes escaped (plat::ShownName), and the path it hands back keeps
// every name's own bytes, so that each file there can be opened.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/api.h"

class QComboBox;
class QLineEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace plat::ui {

// The dialog's own texts; the program gives those of its language.
struct FileDialogTexts {
  std::string lookIn = "Look in:";
  std::string fileName = "File name:";
  std::string fileType = "Files of type:";
  std::string open = "&Open";
  std::string cancel = "Cancel";
  std::string parentFolder = "Parent folder";
  std::string name = "Name";
  std::string size = "Size";
  std::string modified = "Date Modified";
  std::string notFound = "File not found.\nPlease verify the correct file name was given.";
};
// Asked each time a dialog opens; null gives the English texts again.
PLAT_API void SetFileDialogTexts(std::function<FileDialogTexts()> texts);

class PLAT_API FileOpenDialog : public QDialog {
 public:
  // filter in Qt's form ("Text (*.a *.b);;All (*)") or the Windows form
  // ("Text (*.a)|*.a|All (*.*)|*.*||"); an empty folder is the current one.
  FileOpenDialog(const std::string& caption, const std::string& folder, const std::string& filter,
                 QWidget* parent = nullptr);

  // The file chosen, once the dialog was accepted.
  const std::string& ChosenPath() const { return chosen_; }
  // The folder listed (bytes).
  const std::string& Folder() const { return folder_; }
  // Lists a folder; false (the listing kept) when it is none.
  bool ShowFolder(const std::string& folder);

  // Parts by object name, for tests: "lookIn", "up", "entries", "fileName",
  // "fileType", "open", "cancel".

 protected:
  void accept() override;

 private:
  struct FilterEntry {
    std::string label;
    std::vector<std::string> patterns;
  };
  void Relist();
  void FillLookIn();
  void OnCurrentChanged(QTreeWidgetItem* item);
  void OnActivated(QTreeWidgetItem* item);
  // The path the typed text names, each name of it taken as the entry that
  // is shown so (else as typed).
  std::string Resolve(const std::string& typed) const;
  void Choose(const std::string& path);

  FileDialogTexts texts_;
  std::vector<FilterEntry> filters_;
  std::string folder_;
  std::string chosen_;
  // The entry whose shown name the name box holds, and that text.
  std::string pickedBytes_;
  std::string pickedShown_;
  QComboBox* lookIn_ = nullptr;
  QToolButton* up_ = nullptr;
  QTreeWidget* entries_ = nullptr;
  QLineEdit* fileName_ = nullptr;
  QComboBox* fileType_ = nullptr;
};

}  // namespace plat::ui
