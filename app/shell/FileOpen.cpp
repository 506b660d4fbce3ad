// File Open: a data file of any kind the program reads, chosen by its
// extension, into the data manager; then the views are told.
#include <QApplication>
#include <QCursor>
#include <algorithm>
#include <array>
#include <optional>

#include "app/resources/StringTable.h"
#include "app/shell/Documents.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ShellDialogs.h"
#include "app/program/ShellMessages.h"
#include "app/program/ShellText.h"
#include "platform/core/message.h"
#include "platform/core/msgbox.h"
#include "platform/core/text.h"

namespace text = program::text;
namespace msg = program::msg;

using namespace shell;

namespace {

struct Told {
  bool spect = false, irf = false, lifetime = false, ani = false;
  plat::WPARAM spectW = 0, lifetimeW = 0, aniW = 0;
  plat::LPARAM lifetimeL = 0, aniL = 0;
  int kind = 0;
};

enum class NewProfile { None, Spect, Lifetime, IRF };

class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

std::string ExtensionOfPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

constexpr std::array<const char*, 5> kAniRows{"pvv", "pvh", "phv", "phh", "ani"};

// The file is one the program reads, and the window its kind is shown in is
// there: without it the file would be read into data nobody can see.
// Anisotropy data goes into the data set also without its window
// (anisotropy not enabled): the data set saves it.
bool Readable(const std::string& ext, plat::ui::View* spectView, plat::ui::View* irfView,
              plat::ui::View* lifetimeView) {
  auto windowFor = [&]() -> plat::ui::View* {
    if (ext == "zel" || ext == "set" || ext == "dat") return lifetimeView;
    if (ext == "irf") return irfView;
    if (ext == "prf") return spectView;
    return nullptr;
  };
  bool known = ext == "zel" || ext == "set" || ext == "aset" || ext == "irf" || ext == "prf" || ext == "dat" ||
               ext == "fit" || ext == "res";
  bool anisotropyFile = ext == "aset" || ext == "fit" || ext == "res";
  for (const char* a : kAniRows) anisotropyFile = anisotropyFile || ext == a;
  known = known || anisotropyFile;
  return known && (anisotropyFile || windowFor() != nullptr);
}

// A data set replaces everything: the data in memory saved first when the
// operator asks. Its load result, or none when the operator kept the data.
std::optional<int> OpenDataSetFile(CDataManager& dm, const std::string& path, CMainFrame* frame, bool aniView,
                                   Told& t) {
  if (dm.IsModified() == 1) {
    const int answer = plat::MessageBox(res::LoadString(text::kDeleteAllSave), "", plat::MB_YESNOCANCEL);
    if (answer == plat::IDCANCEL) return std::nullopt;
    if (answer == plat::IDYES && frame) {
      plat::SendMessage(frame->GetSafeHwnd(), msg::kSaveData, 0, 0);
      // Nothing is deleted while the data are still unsaved (cancelled or failed).
      if (dm.IsModified() == 1) return std::nullopt;
    }
  }
  if (frame) plat::SendMessage(frame->GetSafeHwnd(), msg::kDeleteAllData, 0, 0);
  int fullSpan = 0;
  const int loaded = dm.OpenDataSet(path, &fullSpan);
  if (loaded == 1 && dm.OpenLeftFolderUntidy())
    plat::MessageBox(res::LoadString(text::kFolderNotTidied), "", plat::MB_OK | plat::MB_ICONWARNING);
  t.spect = t.irf = t.lifetime = true;
  t.ani = aniView;
  t.spectW = fullSpan != 0 ? 1 : 0;
  t.lifetimeW = t.aniW = 1;
  if (dm.VisitAnisotropy([](const CAniProfData& a) {
        return std::any_of(a.RowValid.begin(), a.RowValid.end(), [](int32_t v) { return v != 0; });
      }))
    t.kind = 1;
  return loaded;
}

// The file read by its kind; what was read and which views hear of it in t.
std::optional<int> LoadByExtension(CDataManager& dm, const std::string& ext, const std::string& path, CMainFrame* frame,
                                   bool aniView, Told& t, NewProfile& fresh) {
  if (ext == "zel") return OpenDataSetFile(dm, path, frame, aniView, t);
  int loaded = 0;
  if (ext == "set") {
    loaded = dm.LoadLifetimeSetFile(path);
    fresh = NewProfile::Lifetime;
    t.irf = t.lifetime = true;
    t.lifetimeL = 1;
  } else if (ext == "aset") {
    loaded = dm.LoadAnisotropyDataSet(path) ? 1 : 0;
    t.ani = aniView;
    t.kind = 1;
  } else if (ext == "irf") {
    CIRFProfData* irf = nullptr;
    loaded = dm.LoadIRFFile(path, &irf);
    fresh = NewProfile::IRF;
    t.irf = true;
  } else if (ext == "prf") {
    loaded = dm.LoadSpectProfileFile(path, nullptr);
    fresh = NewProfile::Spect;
    t.spect = true;
  } else if (ext == "dat") {
    loaded = dm.LoadLifetimeProfileFile(path);
    fresh = NewProfile::Lifetime;
    t.lifetime = true;
  } else {
    int row = ext == "fit" ? 5 : ext == "res" ? 6 : 0;
    for (int k = 0; k < static_cast<int>(kAniRows.size()); ++k)
      if (ext == kAniRows[static_cast<size_t>(k)]) row = k;
    loaded = dm.LoadAnisotropyProfileFile(path, row) ? 1 : 0;
    t.ani = aniView;
    t.kind = row <= 4 ? 1 : 0;
  }
  return loaded;
}

// A new profile's name must differ from every earlier one of its list:
// false when the operator dropped the profile (it is removed).
bool KeepNameUnique(CDataManager& dm, NewProfile fresh, QWidget* parent) {
  if (fresh == NewProfile::None) return true;
  auto count = [&] {
    return fresh == NewProfile::Spect      ? dm.GetSpectProfileCount()
           : fresh == NewProfile::Lifetime ? dm.GetLifetimeProfileCount()
                                           : dm.GetIRFProfileCount();
  };
  auto nameAt = [&](int i) -> std::string* {
    if (fresh == NewProfile::Spect) return &dm.GetSpectProfile(i)->Name;
    if (fresh == NewProfile::Lifetime) return &dm.GetLifetimeProfile(i)->Name;
    return &dm.GetIRFProfile(i)->Name;
  };
  // A file name that is no text names its profile as the dialog showed it:
  // a name is text wherever it goes (lists, the files of a data set).
  if (count() > 0) {
    std::string& name = *nameAt(count() - 1);
    if (!plat::IsValidUtf8(name)) name = plat::ShownName(name);
  }
  for (;;) {
    const int last = count() - 1;
    if (last < 0) break;
    const std::string name = *nameAt(last);
    bool clash = false;
    for (int i = 0; i < last && !clash; ++i) clash = plat::EqualsNoCase(*nameAt(i), name);
    if (!clash) break;
    plat::MessageBox(res::LoadString(text::kSameNameExists), "", plat::MB_OK);
    CUpdateNameDlg dlg(name, parent);
    if (dlg.DoModal() != plat::IDOK) {
      if (fresh == NewProfile::Spect) dm.RemoveSpectProfile(last);
      if (fresh == NewProfile::Lifetime) dm.RemoveLifetimeProfile(last);
      if (fresh == NewProfile::IRF) dm.RemoveIRFProfile(last);
      return false;
    }
    *nameAt(count() - 1) = dlg.Name();
  }
  return true;
}

bool IsAnisotropyLoad(const std::string& ext) {
  return ext != "zel" && ext != "set" && ext != "dat" && ext != "prf" && ext != "irf";
}

// An IRF may go to the decays measured under its condition.
void OfferIrfToDecays(CDataManager& dm, plat::ui::View* lifetimeView, Told& t) {
  CIRFProfData* irf = dm.GetIRFProfile(dm.GetIRFProfileCount() - 1);
  if (irf != nullptr && dm.HasLifetimeProfileWithCondition(irf->MeasCondition) &&
      plat::MessageBox(res::LoadString(text::kUpdateLifetimeWithIrf), "", plat::MB_YESNO) == plat::IDYES) {
    dm.ApplyIRFToLifetimeProfiles(irf);
    if (lifetimeView) plat::SendMessage(lifetimeView->GetSafeHwnd(), msg::kIrfChanged, 0, 0);
    t.lifetime = true;
  }
}

// The groups of what was read are marked changed; a data set's open has
// brought all four up to date already. Their display series are made now, so
// that the anisotropy curve is normalised before any window draws it.
void MarkLoaded(CDataManager& dm, const std::string& ext, const Told& t) {
  using Group = CDataManager::RecordGroup;
  if (ext != "zel") {
    if (t.spect) dm.MarkChanged(Group::kSpectrum, CDataManager::kChangeData);
    if (t.irf) dm.MarkChanged(Group::kIRF, CDataManager::kChangeData);
    if (t.lifetime) dm.MarkChanged(Group::kLifetime, CDataManager::kChangeData);
    if (IsAnisotropyLoad(ext)) dm.MarkChanged(Group::kAnisotropy, CDataManager::kChangeData);
  }
  dm.UpdateMarkedDisplays();
  if (IsAnisotropyLoad(ext)) dm.NormalizeAnisotropyCurve();
}

}  // namespace

bool CLumivexApp::OpenFileByExtension(const std::string& path) {
  WaitCursor wait;
  CDataManager& dm = m_DataManager;
  plat::ui::View* spectView = View(ViewKind::kSpectrum);
  plat::ui::View* irfView = View(ViewKind::kIrf);
  plat::ui::View* lifetimeView = View(ViewKind::kLifetime);
  plat::ui::View* aniView = View(ViewKind::kAnisotropy);
  const std::string ext = ExtensionOfPath(path);
  if (!Readable(ext, spectView, irfView, lifetimeView)) {
    plat::MessageBox(res::LoadString(text::kDataReadFailed), "", plat::MB_OK);
    return false;
  }

  Told t;
  NewProfile fresh = NewProfile::None;
  const std::optional<int> loaded = LoadByExtension(dm, ext, path, m_MainFrame.get(), aniView != nullptr, t, fresh);
  if (!loaded) return false;
  if (*loaded == 0) {
    plat::MessageBox(res::LoadString(text::kDataReadFailed), "", plat::MB_OK);
    return false;
  }
  if (!KeepNameUnique(dm, fresh, m_MainFrame.get())) return false;
  if (ext == "irf") OfferIrfToDecays(dm, lifetimeView, t);
  MarkLoaded(dm, ext, t);

  // The documents tell their views of the load when the data manager
  // announces the groups: each view redraws once, in its load handler.
  auto tellLoad = [&](bool told, ViewKind kind, plat::WPARAM w, plat::LPARAM l) {
    if (auto* doc = dynamic_cast<CMeasDocument*>(Doc(kind)); told && doc != nullptr)
      doc->TellAtNextNotice(msg::kProfilesLoaded, w, l);
  };
  tellLoad(t.spect, ViewKind::kSpectrum, t.spectW, 0);
  tellLoad(t.irf, ViewKind::kIrf, 0, 0);
  tellLoad(t.lifetime, ViewKind::kLifetime, t.lifetimeW, t.lifetimeL);
  tellLoad(t.ani, ViewKind::kAnisotropy, t.aniW, t.aniL);
  dm.AnnounceChanges();
  if (m_MainFrame) {
    plat::SendMessage(m_MainFrame->GetSafeHwnd(), msg::kTresRebuild, 1, 0);
    // Without anisotropy there is no anisotropy kind to switch to: the
    // frame would lose its IRF window and keep no way back.
    m_MainFrame->SwitchLifetimeAnisotropy(dm.GetSettings().AnisotrophyMeasure != 0 ? t.kind : 0);
  }
  return true;
}
