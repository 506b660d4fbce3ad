/*
 * Lets the user browse folders and pick an existing file, keeping file names as raw bytes because
 * a name on disk need not be valid text. Each row and each folder in the combo carries its bytes
 * beside the shown text, and paths are built from the bytes. ShowFolder sets the current folder
 * and then refills the combo and the list from it. The Open button resolves the typed or picked
 * name in accept, a double click takes the row directly, and both end in Choose, which stores the
 * path and closes the dialog.
 */
#include "platform/ui/file_open_dialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <mutex>

#include "platform/core/msgbox.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"
#include "platform/ui/dialogs.h"

namespace plat::ui {

namespace {

constexpr int kBytesRole = Qt::UserRole;
constexpr int kFolderRole = Qt::UserRole + 1;

std::mutex g_textsMutex;
std::function<FileDialogTexts()> g_texts;

FileDialogTexts CurrentTexts() {
  // The function is copied under the lock and called after it is released, so it may itself call
  // SetFileDialogTexts without a deadlock.
  std::function<FileDialogTexts()> fn;
  {
    std::lock_guard<std::mutex> lk(g_textsMutex);
    fn = g_texts;
  }
  return fn ? fn() : FileDialogTexts{};
}

QString Q(const std::string& s) { return QString::fromStdString(s); }
// Names on screen: what is no text shows its bytes.
QString Shown(const std::string& bytes) { return Q(ShownName(bytes)); }

QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
std::string BytesOf(const QTreeWidgetItem* item) {
  const QByteArray b = item->data(0, kBytesRole).toByteArray();
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}
bool IsFolderItem(const QTreeWidgetItem* item) { return item->data(0, kFolderRole).toBool(); }

std::string CurrentFolder() {
  char buf[4096];
  // getcwd fails when the folder was removed or its path does not fit the buffer; the root then
  // stands in.
  return ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string("/");
}

// An absolute folder without a trailing separator (the root stays "/").
std::string AbsoluteFolder(const std::string& folder) {
  // An empty folder means the current one, and a relative one is joined to it. Trailing separators
  // are then cut: "/data//" becomes "/data", and "///" stops at "/".
  std::string out = folder.empty() ? CurrentFolder() : folder;
  if (out.front() != '/') out = JoinPath(CurrentFolder(), out);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The folder above (the root has none above it).
std::string ParentOf(const std::string& folder) {
  const std::string up = FolderOf(folder);
  // FillLookIn stops its walk upward at "/", so an empty result must not get through.
  return up.empty() ? std::string("/") : up;
}

bool Hidden(const std::string& name) { return !name.empty() && name.front() == '.'; }

}  // namespace

void SetFileDialogTexts(std::function<FileDialogTexts()> texts) {
  std::lock_guard<std::mutex> lk(g_textsMutex);
  g_texts = std::move(texts);
}

FileOpenDialog::FileOpenDialog(const std::string& caption, const std::string& folder, const std::string& filter,
                               QWidget* parent)
    : QDialog(parent), texts_(CurrentTexts()) {
  // Without a caption the button text is the title, less the '&' that marks a shortcut key on a
  // button.
  setWindowTitle(caption.empty() ? Q(texts_.open).remove('&') : Q(caption));

  // "Text (*.a *.b)" entries; a part without parentheses is its own patterns.
  const std::string qt = QtFilter(filter);
  // "Text (*.a *.b);;*.c" gives two entries: the first keeps its whole text as label with patterns
  // "*.a" and "*.b", the second has "*.c" as both label and pattern.
  for (const QString& part : Q(qt).split(";;", Qt::SkipEmptyParts)) {
    FilterEntry f;
    f.label = part.trimmed().toStdString();
    QString patterns = part;
    // The last parentheses count, so "Data (old) (*.dat)" yields "*.dat". Empty ones yield no
    // pattern, and the entry is dropped below.
    const qsizetype open = part.lastIndexOf('('), close = part.lastIndexOf(')');
    if (open >= 0 && close > open) patterns = part.mid(open + 1, close - open - 1);
    for (const QString& p : patterns.split(' ', Qt::SkipEmptyParts)) f.patterns.push_back(p.toStdString());
    if (!f.patterns.empty()) filters_.push_back(std::move(f));
  }
  // Relist indexes this list without checking for emptiness, so there must be at least one entry.
  if (filters_.empty()) filters_.push_back(FilterEntry{"*", {"*"}});

  auto* grid = new QGridLayout(this);
  auto* lookInLabel = new QLabel(Q(texts_.lookIn), this);
  lookIn_ = new QComboBox(this);
  lookIn_->setObjectName("lookIn");
  // The width follows the minimum length set below instead of the longest path, so a deep folder
  // does not widen the dialog.
  lookIn_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  lookIn_->setMinimumContentsLength(30);
  lookInLabel->setBuddy(lookIn_);
  up_ = new QToolButton(this);
  up_->setObjectName("up");
  up_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  up_->setToolTip(Q(texts_.parentFolder));
  up_->setAutoRaise(true);

  entries_ = new QTreeWidget(this);
  entries_->setObjectName("entries");
  entries_->setRootIsDecorated(false);
  entries_->setUniformRowHeights(true);
  entries_->setHeaderLabels({Q(texts_.name), Q(texts_.size), Q(texts_.modified)});
  entries_->header()->setStretchLastSection(false);
  entries_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  entries_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  entries_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);

  auto* nameLabel = new QLabel(Q(texts_.fileName), this);
  fileName_ = new QLineEdit(this);
  fileName_->setObjectName("fileName");
  nameLabel->setBuddy(fileName_);
  auto* openButton = new QPushButton(Q(texts_.open), this);
  openButton->setObjectName("open");
  openButton->setDefault(true);
  auto* typeLabel = new QLabel(Q(texts_.fileType), this);
  fileType_ = new QComboBox(this);
  fileType_->setObjectName("fileType");
  // One item per filter in the same order, so the combo's index is also the index into filters_.
  for (const FilterEntry& f : filters_) fileType_->addItem(Q(f.label));
  typeLabel->setBuddy(fileType_);
  auto* cancel = new QPushButton(Q(texts_.cancel), this);
  cancel->setObjectName("cancel");
  // Keeps Cancel from becoming the default button when it gets the focus, so Enter stays with
  // Open.
  cancel->setAutoDefault(false);

  grid->addWidget(lookInLabel, 0, 0);
  grid->addWidget(lookIn_, 0, 1);
  grid->addWidget(up_, 0, 2);
  grid->addWidget(entries_, 1, 0, 1, 3);
  grid->addWidget(nameLabel, 2, 0);
  grid->addWidget(fileName_, 2, 1);
  grid->addWidget(openButton, 2, 2);
  grid->addWidget(typeLabel, 3, 0);
  grid->addWidget(fileType_, 3, 1);
  grid->addWidget(cancel, 3, 2);
  grid->setColumnStretch(1, 1);

  connect(up_, &QToolButton::clicked, this, [this] { ShowFolder(ParentOf(folder_)); });
  connect(lookIn_, &QComboBox::activated, this, [this](int index) {
    // The path is copied out before ShowFolder clears the combo that holds it.
    const QByteArray b = lookIn_->itemData(index).toByteArray();
    ShowFolder(std::string(b.constData(), static_cast<std::size_t>(b.size())));
  });
  // Connected after the combo was filled, since adding the first item changes the index and would
  // list before a folder is set.
  connect(fileType_, &QComboBox::currentIndexChanged, this, [this] { Relist(); });
  connect(entries_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item, QTreeWidgetItem*) { OnCurrentChanged(item); });
  // Enter goes to the default button (accept), which opens what is picked.
  connect(entries_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) { OnActivated(item); });
  connect(openButton, &QPushButton::clicked, this, &FileOpenDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &FileOpenDialog::reject);

  // A starting folder that does not exist is replaced by the current one.
  if (!ShowFolder(folder)) ShowFolder(CurrentFolder());
  fileName_->setFocus();
  resize(640, 420);
}

bool FileOpenDialog::ShowFolder(const std::string& folder) {
  const std::string abs = AbsoluteFolder(folder);
  // A missing folder leaves the dialog as it was, with its list and typed name.
  if (!FolderExists(abs)) return false;
  folder_ = abs;
  FillLookIn();
  Relist();
  fileName_->clear();
  // Resolve joins the picked bytes to folder_, so a pick from the previous folder must not survive
  // the move.
  pickedBytes_.clear();
  pickedShown_.clear();
  return true;
}

void FileOpenDialog::FillLookIn() {
  const QSignalBlocker block(lookIn_);
  lookIn_->clear();
  const QIcon icon = style()->standardIcon(QStyle::SP_DirIcon);
  // The folder, then each folder above it up to the root.
  std::string f = folder_;
  // For "/a/b" the items are "/a/b", "/a" and "/", the first of them current.
  for (;;) {
    lookIn_->addItem(icon, Shown(f), Bytes(f));
    if (f == "/") break;
    f = ParentOf(f);
  }
  lookIn_->setCurrentIndex(0);
  up_->setEnabled(folder_ != "/");
}

void FileOpenDialog::Relist() {
  // Blocks currentItemChanged while rows go and come, so OnCurrentChanged leaves the name box
  // alone and a typed name survives a change of filter.
  const QSignalBlocker block(entries_);
  entries_->clear();
  // The combo reports -1 when nothing is selected; that is taken as the first filter.
  const FilterEntry& filter = filters_[static_cast<std::size_t>(std::max(0, fileType_->currentIndex()))];
  const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
  const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
  const QLocale locale;
  auto add = [&](const std::string& name, bool isFolder) {
    auto* item = new QTreeWidgetItem(entries_);
    item->setText(0, Shown(name));
    item->setIcon(0, isFolder ? folderIcon : fileIcon);
    item->setData(0, kBytesRole, Bytes(name));
    item->setData(0, kFolderRole, isFolder);
    struct stat st;
    // stat follows links, so a link with no target fails here; its row stays, with size and date
    // empty.
    if (::stat(JoinPath(folder_, name).c_str(), &st) == 0) {
      if (!isFolder) {
        item->setText(1, locale.formattedDataSize(static_cast<qint64>(st.st_size)));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
      }
      item->setText(2, locale.toString(QDateTime::fromSecsSinceEpoch(st.st_mtime), QLocale::ShortFormat));
    }
  };
  // Folders come first and ignore the filter, which applies to files only. Names starting with a
  // dot are left out of both, but can still be typed.
  for (const std::string& name : ListFolder(folder_, ListKind::Folders))
    if (!Hidden(name)) add(name, true);
  for (const std::string& name : ListFolder(folder_, ListKind::Files)) {
    if (Hidden(name)) continue;
    bool match = false;
    for (const std::string& p : filter.patterns) match = match || MatchesPattern(p, name);
    if (match) add(name, false);
  }
  // With no current row, Open on an empty name does nothing until the user picks something.
  entries_->setCurrentItem(nullptr);
}

void FileOpenDialog::OnCurrentChanged(QTreeWidgetItem* item) {
  if (item == nullptr) return;
  if (IsFolderItem(item)) {
    // Open then goes into the folder.
    fileName_->clear();
    pickedBytes_.clear();
    pickedShown_.clear();
    return;
  }
  pickedBytes_ = BytesOf(item);
  pickedShown_ = ShownName(pickedBytes_);
  fileName_->setText(Q(pickedShown_));
}

void FileOpenDialog::OnActivated(QTreeWidgetItem* item) {
  if (item == nullptr) return;
  // Built before ShowFolder, which deletes the item when it refills the list.
  const std::string path = JoinPath(folder_, BytesOf(item));
  if (IsFolderItem(item))
    ShowFolder(path);
  else
    Choose(path);
}

// Turns the name box's text into a path; typed must not be empty, because its first character is
// read. With folder "/data/in", "../out/a.txt" goes to "/data", "/data/out" and then
// "/data/out/a.txt". Each ".." is cut from the path text, without following links.
std::string FileOpenDialog::Resolve(const std::string& typed) const {
  // An untouched pick uses its own bytes, which also settles the case of two entries that look the
  // same on screen.
  if (!pickedShown_.empty() && typed == pickedShown_) return JoinPath(folder_, pickedBytes_);
  std::string path = typed.front() == '/' ? std::string("/") : folder_;
  std::size_t pos = 0;
  while (pos <= typed.size()) {
    const std::size_t slash = typed.find('/', pos);
    const std::string part = typed.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    // One past the end stops the loop. A trailing slash leaves pos equal to the size, which gives
    // one more, empty part that is skipped.
    pos = slash == std::string::npos ? typed.size() + 1 : slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      path = ParentOf(path);
      continue;
    }
    // The name as typed when the folder holds it, else the entry shown so.
    std::string name = part;
    struct stat st;
    // lstat does not follow links, so a link with no target still counts as present under the
    // typed name. If no entry is shown this way either, the typed text is kept and accept finds
    // nothing there.
    if (::lstat(JoinPath(path, part).c_str(), &st) != 0) {
      for (const std::string& entry : ListFolder(path, ListKind::All))
        if (ShownName(entry) == part) {
          name = entry;
          break;
        }
    }
    path = JoinPath(path, name);
  }
  return path;
}

void FileOpenDialog::accept() {
  const std::string typed = fileName_->text().toStdString();
  // With an empty name box, Open enters the current folder row; otherwise the dialog stays as it
  // is.
  if (typed.empty()) {
    if (QTreeWidgetItem* item = entries_->currentItem(); item != nullptr && IsFolderItem(item))
      ShowFolder(JoinPath(folder_, BytesOf(item)));
    return;
  }
  const std::string path = Resolve(typed);
  if (FolderExists(path)) {
    ShowFolder(path);
    return;
  }
  if (FileExists(path)) {
    Choose(path);
    return;
  }
  // The dialog stays open with the typed name, so the user can correct it.
  MessageBox(ShownName(typed) + "\n" + texts_.notFound, windowTitle().toStdString(), MB_OK | MB_ICONWARNING);
}

void FileOpenDialog::Choose(const std::string& path) {
  chosen_ = path;
  // The base version is named because a plain accept() would call the override above and resolve
  // the name box again.
  QDialog::accept();
}

}  // namespace plat::ui
