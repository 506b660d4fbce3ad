// Saving by hand and automatically, the questions before closing, and the
// clean-up of the automatic saves at a normal end.
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "app/data/DataSetFiles.h"
#include "app/measurement/MeasManager.h"
#include "app/program/ShellText.h"
#include "app/resources/StringTable.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrameMeasure.h"
#include "platform/core/log.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/staged_writes.h"
#include "platform/core/text.h"

namespace fs = std::filesystem;

namespace shell {

namespace {
// Text ids; named apart from MeasFrame's SaveResult values, which its members
// would otherwise find first.
constexpr unsigned kSaveFailedText = 11009, kCannotClose = 11000, kSaveQuestion = 13000, kFolderExists = 13014;

std::string NowStamp(const char* format = "%Y_%m_%d_%H_%M_%S") {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// One path component: a name from the dialog must not lead elsewhere.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// "dddd_dd_dd_dd_dd_dd": the automatic saves' own names, digits only.
bool IsStampName(const std::string& name) {
  static const char kPattern[] = "dddd_dd_dd_dd_dd_dd";
  if (name.size() != sizeof kPattern - 1) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(name[i])) != 0;
    if (kPattern[i] == 'd' ? !digit : name[i] != '_') return false;
  }
  return true;
}

// Where automatic saves go when their folder cannot be made: the user's
// own data folder, never the root of a drive.
std::string FallbackAutoSaveFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  std::string base =
      (xdg != nullptr && *xdg != '\0') ? xdg : std::string(home != nullptr ? home : "/tmp") + "/.local/share";
  return base + "/Lumivex/AutoSave";
}
}  // namespace

int MeasFrame::SaveData() {
  CDataManager& dm = m_App.m_DataManager;
  std::string folder = dm.GetSettings().SaveAsDir;
  for (;;) {
    auto chosen = m_Dialogs.saveAs ? m_Dialogs.saveAs(folder) : std::nullopt;
    if (!chosen) return kCancelled;
    folder = chosen->first;
    const std::string& name = chosen->second;
    if (!IsPlainName(name)) {
      plat::MessageBox(res::LoadString(kSaveFailedText), "", plat::MB_OK | plat::MB_ICONWARNING);
      return kSaveFailed;
    }
    const std::string path = plat::JoinPath(folder, name);
    if (plat::FolderExists(path) &&
        plat::MessageBox(res::LoadString(kFolderExists), "", plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES)
      continue;
    dm.EditSettings()->SaveAsDir = folder;
    if (dm.SaveDataSet(path, 1, 1, -1) != 1) {
      plat::MessageBox(res::LoadString(kSaveFailedText), "", plat::MB_OK | plat::MB_ICONWARNING);
      return kSaveFailed;
    }
    return kSaved;
  }
}

plat::LRESULT MeasFrame::OnSaveAnisotropyLog() {
  CDataManager& dm = m_App.m_DataManager;
  const std::string folder = plat::JoinPath(dm.GetAniLogPath(), NowStamp("%Y%m%d_%H%M"));
  if (!plat::FolderExists(folder)) plat::CreateFolders(folder);
  dm.SaveAnisotropyDataSet(folder);
  return 0;
}

void MeasFrame::AutoSave(int index, int profile, int withIndexFiles) {
  CDataManager& dm = m_App.m_DataManager;
  if (dm.GetSettings().AutoSaveOnOff == 0) return;
  if (index <= 0 || m_AutoSavePath.empty()) {
    const std::string name = timeStamp ? timeStamp() : NowStamp();
    std::string folder = dm.GetSettings().AutoSaveDir;
    if (folder.empty() || (!plat::FolderExists(folder) && !plat::CreateFolders(folder))) {
      folder = FallbackAutoSaveFolder();
      plat::CreateFolders(folder);
    }
    m_AutoSavePath = plat::JoinPath(folder, name);
  }
  const bool isNew = !plat::FolderExists(m_AutoSavePath);
  const int ok = dm.SaveDataSet(m_AutoSavePath, 0, withIndexFiles, profile);
  if (isNew && plat::FolderExists(m_AutoSavePath)) m_WrittenAutoSaves.insert(m_AutoSavePath);
  if (ok != 1) plat::MessageBox(res::LoadString(kSaveFailedText), "", plat::MB_OK | plat::MB_ICONWARNING);
}

bool MeasFrame::QueryClose() {
  if (CMeasManager* mgr = m_Dev.Manager()) {
    if (mgr->SeriesIndex() > 0 || mgr->IsMeasureThreadRunning()) {
      plat::MessageBox(res::LoadString(kCannotClose), "", plat::MB_OK);
      return false;
    }
  }
  if (m_App.m_DataManager.IsModified() == 0) return true;
  const int answer = plat::MessageBox(res::LoadString(kSaveQuestion), "", plat::MB_YESNOCANCEL | plat::MB_ICONQUESTION);
  if (answer == plat::IDCANCEL) return false;
  // A cancelled or failed save keeps the program open with its data.
  if (answer == plat::IDYES) return SaveData() == kSaved;
  return true;
}

void MeasFrame::RecoverStoppedSaves() {
  CDataManager& dm = m_App.m_DataManager;
  for (const std::string& folder : dm.TidyStoppedSaves())
    plat::AppendLogLine(plat::kProgramLog, "A stopped save was tidied in " + folder);
  // Also with automatic saves now off: what an earlier run saved is there.
  const CDataManagerSettings& s = dm.GetSettings();
  if (s.AutoSaveDir.empty()) return;
  std::error_code ec;
  const fs::path root(s.AutoSaveDir);
  if (!fs::is_directory(fs::symlink_status(root, ec))) return;
  // The series' own folders: its saves finished (or dropped) first, then
  // each whose series never reached its last save is told.
  std::string stopped;
  for (const std::string& name : plat::ListFolder(root.string(), plat::ListKind::Folders)) {
    const fs::path p = root / name;
    if (!IsStampName(name) || !fs::is_directory(fs::symlink_status(p, ec))) continue;
    if (!plat::RecoverStagedWrites(p.string()))
      plat::AppendLogLine(plat::kProgramLog, "A stopped automatic save could not be tidied in " + p.string());
    if (!dataset::IsInterruptedSeries(p.string())) continue;
    plat::AppendLogLine(plat::kProgramLog,
                        "A measurement series was stopped before its end; its decays are in " + p.string());
    if (!stopped.empty()) stopped += "\n";
    stopped += plat::ShownName(p.string());
  }
  if (!stopped.empty())
    plat::MessageBox(plat::Format(res::LoadString(program::text::kSeriesInterrupted).c_str(), stopped.c_str()), "",
                     plat::MB_OK | plat::MB_ICONWARNING);
}

// Deletes only what this program wrote: a real folder (not a link) directly
// inside the automatic-save folder, named by the time-stamp pattern in
// digits, and either made in this run or holding its own index file.
void MeasFrame::CleanUpAutoSaves() {
  const CDataManager& dm = m_App.m_DataManager;
  if (dm.GetSettings().AutoSaveOnOff == 0 || dm.GetSettings().AutoSaveDir.empty()) return;
  std::error_code ec;
  const fs::path root(dm.GetSettings().AutoSaveDir);
  if (!fs::is_directory(fs::symlink_status(root, ec))) return;
  std::vector<fs::path> doomed;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path p = it->path();
    const std::string name = p.filename().string();
    if (!IsStampName(name)) continue;
    if (!fs::is_directory(fs::symlink_status(p, ec))) continue;
    const bool ours =
        m_WrittenAutoSaves.count(p.string()) != 0 || fs::is_regular_file(fs::symlink_status(p / (name + ".zel"), ec));
    if (ours) doomed.push_back(p);
  }
  for (const fs::path& p : doomed) {
    // remove_all removes links inside as links; it does not follow them.
    fs::remove_all(p, ec);
    m_Dev.WriteLog("自動保存フォルダ削除: " + p.string());
  }
}

}  // namespace shell
