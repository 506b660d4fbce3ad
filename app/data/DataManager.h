// The program's one store of data and settings: the profile lists, the
// anisotropy set, every measurement condition, graph scales, column
// selections, save set-ups, timing records and the "DataManager" section.
// One object lives for the whole run in the application object.
//
// Threads: the UI thread does everything here; the measurement worker also
// reads conditions and settings, takes unique names, looks up IRFs, appends
// profiles and grows their series while the UI thread draws them. Profiles
// keep stable addresses (each is owned by its list through a unique
// pointer), and one re-entrant lock (LockLists) guards the three lists, the
// lifetime conditions and every series resize of a listed profile, of the
// anisotropy set and of the time-resolved spectra. Whoever walks a list or
// reads a series that the worker may resize holds it; the display
// transforms, queries and fit operations here take it themselves. Nobody
// holding it sends to the UI thread, waits for it or shows a message box:
// the UI thread may be waiting for the same lock (debug builds stop there).
// The queries return copies of their result lists; the profiles they point
// to stay valid until they are removed, so whoever reads them while a
// measurement runs holds the lock.
#pragma once

#include <array>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/data/AniMeasCond.h"
#include "app/data/DataManagerSettings.h"
#include "app/data/FitOptions.h"
#include "app/data/DataServices.h"
#include "app/data/LifetimeMeasCond.h"
#include "app/data/ProfileData.h"
#include "app/data/SettingRecords.h"
#include "app/data/SpectMeasCond.h"
#include "app/data/TimeSpectrum.h"
#include "app/data/TimingSetting.h"
#include "platform/core/held_locks.h"

struct tagFITREQUEST;

// Display time unit (XUnitMode).
enum XUnitModeValue : int32_t {
  XUNIT_PS = 0,
  XUNIT_NS = 1,
  XUNIT_US = 2,
  XUNIT_MS = 3,
};

// The seven graph scales, in declaration order.
enum GraphScaleIndex : int {
  GRAPH_SPECT = 0,
  GRAPH_LIFETIME_ANALYSIS,
  GRAPH_LIFETIME_RESIDUAL,
  GRAPH_IRF,
  GRAPH_ANI_LIFETIME,
  GRAPH_ANI_ANALYSIS,
  GRAPH_ANI_RESIDUAL,
  GRAPH_SCALE_COUNT
};

// The excitation a view shows: an LED (kind 1) or external light (kind 0).
struct ExcitationSelection {
  int32_t kind = 1;
  double externalWavelength = 0.0;  // nm, kind 0
  int32_t ledIndex = 0;             // kind 1
};

// Texts of the data manager's failures.
namespace DataManagerText {
// Appended to the name of a missing settings or timing file.
inline constexpr const char kIsMissing[] = " is missing";
// Refuses a fit of more than CDataManager::kFitChannelLimit (8192) channels;
// the text names 4096, as the program's refusal always has.
inline constexpr const char kTooManyChannels[] = "Parameter Error!!(More than 4096ch)";
inline constexpr uint32_t kAnalysisRangeInvalid = 11002;  // "Analysis range is invalid"
inline constexpr uint32_t kNoGFactor = 13042;             // "No GFactor Calculated."
inline constexpr uint32_t kVVVHNotMeasured = 13043;
inline constexpr uint32_t kVVVHSizeDiffers = 13044;
inline constexpr uint32_t kVVVHTimeRangeDiffers = 13045;
inline constexpr uint32_t kVVVHExcitationDiffers = 13046;
inline constexpr uint32_t kVVVHEmissionDiffers = 13047;
inline constexpr uint32_t kGFactorExcitationDiffers = 13048;
}  // namespace DataManagerText

class CDataManager {
 public:
  // Holds the list lock (re-entrant) and marks this thread as holding it,
  // so that the layer's blocking calls can refuse it.
  class ListLock {
   public:
    explicit ListLock(std::recursive_mutex& mutex) : m_Lock(mutex) { m_Mark.emplace(); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
    void lock() {
      m_Lock.lock();
      m_Mark.emplace();
    }
    void unlock() {
      m_Lock.unlock();
      m_Mark.reset();
    }
    bool owns_lock() const { return m_Lock.owns_lock(); }

   private:
    std::unique_lock<std::recursive_mutex> m_Lock;
    std::optional<plat::HeldLockMark> m_Mark;
  };
  static constexpr int kFitChannelLimit = 8192;
  static constexpr int kFitComponents = 5;
  static constexpr const char kTimingFolder[] = "TimingFiles";
  static constexpr const char kExternalLightFolder[] = "ExternalLight";
  static constexpr const char kBoardLEDTimingFile[] = "LED-timing.txt";
  static constexpr const char kTDCLEDTimingFile[] = "Quillon-01-LED-timing.txt";
  static constexpr const char kTDCFilePrefix[] = "Quillon-01";

  CDataManager();
  virtual ~CDataManager();
  CDataManager(const CDataManager&) = delete;
  CDataManager& operator=(const CDataManager&) = delete;

  // ---- Lifecycle and settings ----------------------------------------------
  // 1 when the settings file and both LED timing files exist and were read;
  // else 0 with error naming the missing file (" is missing").
  int Initialize(const std::string& settingsPath, std::string& error);
  // Frees the profiles, saves the settings and (when enabled) the timing
  // files; does nothing unless initialised. A settings file it could not
  // write is logged and stays as it was; SettingsWritten() then says false.
  void Terminate();
  bool SettingsWritten() const { return m_SettingsWritten; }
  int LoadSettings(const std::string& settingsPath);
  int SaveSettings(const std::string& settingsPath);
  // Writes the guided-measurement condition of the board in use and the
  // anisotropy one to "Default.smc".
  int SaveSMConditions();
  bool IsTDCConfig() const;
  bool IsInitialized() const { return m_Initialized != 0; }
  const std::string& GetSettingsPath() const { return m_SettingsPath; }

  // Folder of "Default.smc" and "TimingFiles": the executable's folder
  // unless set (tests run against a copy).
  void SetProgramFolder(const std::string& folder) { m_ProgramFolder = folder; }
  const std::string& GetProgramFolder() const { return m_ProgramFolder; }
  std::string GetSMConditionPath() const;

  // ---- Timing files ---------------------------------------------------------
  int LoadTimingFiles(std::string& error);
  int SaveTimingFiles();
  // Entry of the external-light table of the board kind (TDC or the
  // others); null for an index outside the table.
  const CTimingSettingData* GetTimingSetting(int boardKind, int index) const;

  // ---- Lists (the lock guards them; see above) -----------------------------
  ListLock LockLists() const { return ListLock(m_ListMutex); }
  // The list takes ownership; the address stays valid until removal.
  int AddSpectProfile(std::unique_ptr<CSpectProfData> profile);
  int AddLifetimeProfile(std::unique_ptr<CLifetimeProfData> profile);
  int AddIRFProfile(std::unique_ptr<CIRFProfData> profile);
  int RemoveSpectProfile(int index);
  int RemoveLifetimeProfile(int index);
  int RemoveIRFProfile(int index);
  // Deletes every profile of the three lists.
  void DeleteAllProfiles();
  CSpectProfData* GetSpectProfile(int index) const;
  CLifetimeProfData* GetLifetimeProfile(int index) const;
  CIRFProfData* GetIRFProfile(int index) const;
  int GetSpectProfileCount() const;
  int GetLifetimeProfileCount() const;
  int GetIRFProfileCount() const;
  int IsModified() const { return m_Modified; }
  void SetModified(int modified) { m_Modified = modified; }

  // ---- Record groups --------------------------------------------------------
  // The lists, the anisotropy set and the time-resolved spectra are reached
  // through these: each holds the list lock while its callback runs and
  // hands it the records; the callback returns what its caller needs, and
  // the caller shows, sends or waits only after the call has returned. A
  // snapshot is a copy made under the lock, for a view that only shows it.
  // The records a callback gets stay valid only while it runs.
  template <typename T>
  class ProfileList {
   public:
    using Store = std::vector<std::unique_ptr<std::remove_const_t<T>>>;
    explicit ProfileList(const Store& store) : m_Store(&store) {}
    int Count() const { return static_cast<int>(m_Store->size()); }
    // Null outside the list.
    T* At(int index) const {
      return index >= 0 && index < Count() ? (*m_Store)[static_cast<std::size_t>(index)].get() : nullptr;
    }
    struct Iterator {
      typename Store::const_iterator at;
      T& operator*() const { return **at; }
      Iterator& operator++() {
        ++at;
        return *this;
      }
      bool operator==(const Iterator&) const = default;
    };
    Iterator begin() const { return {m_Store->begin()}; }
    Iterator end() const { return {m_Store->end()}; }

   private:
    const Store* m_Store;
  };
  // fn(ProfileList<…>&): the whole list; returns what fn returns.
  template <typename Fn>
  decltype(auto) VisitLifetimeProfiles(Fn&& fn) {
    return Visit(fn, ProfileList<CLifetimeProfData>(m_LifetimeList));
  }
  template <typename Fn>
  decltype(auto) VisitLifetimeProfiles(Fn&& fn) const {
    return Visit(fn, ProfileList<const CLifetimeProfData>(m_LifetimeList));
  }
  template <typename Fn>
  decltype(auto) VisitIRFProfiles(Fn&& fn) {
    return Visit(fn, ProfileList<CIRFProfData>(m_IRFList));
  }
  template <typename Fn>
  decltype(auto) VisitIRFProfiles(Fn&& fn) const {
    return Visit(fn, ProfileList<const CIRFProfData>(m_IRFList));
  }
  template <typename Fn>
  decltype(auto) VisitSpectProfiles(Fn&& fn) {
    return Visit(fn, ProfileList<CSpectProfData>(m_SpectList));
  }
  template <typename Fn>
  decltype(auto) VisitSpectProfiles(Fn&& fn) const {
    return Visit(fn, ProfileList<const CSpectProfData>(m_SpectList));
  }
  // fn(profile&) for the profile at index; false, and fn not called, when
  // the list has none there.
  template <typename Fn>
  bool VisitLifetimeProfile(int index, Fn&& fn) {
    return VisitAt(ProfileList<CLifetimeProfData>(m_LifetimeList), index, fn);
  }
  template <typename Fn>
  bool VisitLifetimeProfile(int index, Fn&& fn) const {
    return VisitAt(ProfileList<const CLifetimeProfData>(m_LifetimeList), index, fn);
  }
  template <typename Fn>
  bool VisitIRFProfile(int index, Fn&& fn) {
    return VisitAt(ProfileList<CIRFProfData>(m_IRFList), index, fn);
  }
  template <typename Fn>
  bool VisitIRFProfile(int index, Fn&& fn) const {
    return VisitAt(ProfileList<const CIRFProfData>(m_IRFList), index, fn);
  }
  template <typename Fn>
  bool VisitSpectProfile(int index, Fn&& fn) {
    return VisitAt(ProfileList<CSpectProfData>(m_SpectList), index, fn);
  }
  template <typename Fn>
  bool VisitSpectProfile(int index, Fn&& fn) const {
    return VisitAt(ProfileList<const CSpectProfData>(m_SpectList), index, fn);
  }
  // fn(CAniProfData&) / fn(CTimeSpectrumData&); returns what fn returns.
  template <typename Fn>
  decltype(auto) VisitAnisotropy(Fn&& fn) {
    return Visit(fn, m_AniProfData);
  }
  template <typename Fn>
  decltype(auto) VisitAnisotropy(Fn&& fn) const {
    return Visit(fn, m_AniProfData);
  }
  template <typename Fn>
  decltype(auto) VisitTimeSpectra(Fn&& fn) {
    return Visit(fn, m_TimeSpectrumData);
  }
  template <typename Fn>
  decltype(auto) VisitTimeSpectra(Fn&& fn) const {
    return Visit(fn, m_TimeSpectrumData);
  }
  // fn(ProfileList<CSpectProfData>&, CTimeSpectrumData&): both kinds of
  // spectrum in one hold, as the spectrum view shows them side by side.
  template <typename Fn>
  decltype(auto) VisitAllSpectra(Fn&& fn) {
    return Visit(fn, ProfileList<CSpectProfData>(m_SpectList), m_TimeSpectrumData);
  }
  template <typename Fn>
  decltype(auto) VisitAllSpectra(Fn&& fn) const {
    return Visit(fn, ProfileList<const CSpectProfData>(m_SpectList), m_TimeSpectrumData);
  }
  CAniProfData AnisotropySnapshot() const;
  CTimeSpectrumData TimeSpectraSnapshot() const;
  // The anisotropy set itself, for the worker, which fills it over the steps
  // of a measurement and touches it only through VisitAnisotropy and the
  // worker's records below.
  CAniProfData& AnisotropySetForWorker() { return m_AniProfData; }
  // The tests' door to the records as they are, where a test stands in for
  // the worker or a file (defined with the tests' support).
  struct RecordsForTest;

  // Renaming: the list a name lives in. An anisotropy row (VV .. R) is
  // renamed by its row, and no lifetime profile may have its new name.
  enum class NameList { kLifetime, kIRF, kSpectrum, kAnisotropy };
  enum class RenameResult { kRenamed, kUnchanged, kNameTaken, kNoProfile };
  // The name of the profile at index; false when there is none.
  bool GetProfileName(NameList list, int index, std::string& name) const;
  // In one hold of the list lock: the profile at index, still named shown
  // (what the caller offered for editing), takes name. A change of letter
  // case alone is always taken; another name is refused when a profile of
  // the list it is checked against has it in any letter case. A change
  // marks the data modified. Shows nothing: the caller tells the user once
  // the lock is free.
  RenameResult RenameProfile(NameList list, int index, const std::string& shown, const std::string& name);

  // The lifetime condition of the board in use (the worker sets it); a
  // copy, read under the list lock.
  int SetLifetimeMeasCond(const CLifetimeMeasCond& cond);
  CLifetimeMeasCond GetLifetimeMeasCond() const;

  int GetLifetimeGraphScales(CGraphScaleData& analysis, CGraphScaleData& residual) const;
  int SetLifetimeGraphScales(const CGraphScaleData& analysis, const CGraphScaleData& residual);
  int GetAnisotropyGraphScales(CGraphScaleData& lifetime, CGraphScaleData& analysis, CGraphScaleData& residual) const;
  int SetAnisotropyGraphScales(const CGraphScaleData& lifetime, const CGraphScaleData& analysis,
                               const CGraphScaleData& residual);

  // ---- worker's records -------------------------------------------------------
  // The record a measurement run writes into (a decay, an IRF, a spectrum or
  // a row of the anisotropy set) is listed or picked at the run's start and is
  // the worker's own until the run ends: the UI reads it only through the
  // visitors above and removes no profile while a measurement runs, so the
  // worker keeps its address across the run's steps. It reads and writes the
  // record only through these, each in one hold of the list lock, and shows,
  // sends or waits only once the call has returned.
  template <typename Record>
  static constexpr bool kWorkerRecord =
      std::is_same_v<Record, CLifetimeProfData> || std::is_same_v<Record, CIRFProfData> ||
      std::is_same_v<Record, CSpectProfData> || std::is_same_v<Record, CAniProfData>;
  // fn(record&); returns what fn returns.
  template <typename Record, typename Fn>
  requires kWorkerRecord<Record>
  decltype(auto) VisitWorkerRecord(Record& record, Fn&& fn) { return Visit(fn, record); }
  // What a decay run measures into: the condition and counts of its decay,
  // its IRF or its anisotropy row (which has no point count of its own).
  struct WorkerDecay {
    CMeasCondition* condition = nullptr;
    Series* counts = nullptr;              // an IRF's or an anisotropy row's
    ProfileSeries* decayCounts = nullptr;  // a decay's
    int32_t* pointCount = nullptr;
  };
  static WorkerDecay WorkerDecayOf(CLifetimeProfData& decay) {
    return {&decay.MeasCondition, nullptr, &decay.Counts, &decay.PointCount};
  }
  static WorkerDecay WorkerDecayOf(CIRFProfData& irf) {
    return {&irf.MeasCondition, &irf.Counts, nullptr, &irf.PointCount};
  }
  WorkerDecay WorkerDecayOfAnisotropyRow(int row) {
    const size_t at = static_cast<size_t>(row);
    return {&m_AniProfData.MeasCondition.at(at), &m_AniProfData.Data.at(at), nullptr, nullptr};
  }
  // fn(CMeasCondition&) on the run's condition; returns what fn returns.
  template <typename Fn>
  decltype(auto) EditWorkerCondition(const WorkerDecay& decay, Fn&& fn) {
    return Visit(fn, *decay.condition);
  }
  // The reading becomes the run's counts, the series first sized to it (a
  // record sized earlier, an add target or a reused IRF, is never written
  // past its end); returns the reading's peak (0 for an empty one).
  double StoreWorkerReading(const WorkerDecay& decay, const std::vector<double>& reading);
  // Lists a new decay with the IRF listed under its condition (that IRF's
  // counts sized to the decay, as its IRF) in one hold; returns its address.
  CLifetimeProfData* ListDecayWithItsIRF(std::unique_ptr<CLifetimeProfData> decay);
  // The conditions a decay run reads at its start, copies taken in one hold:
  // the lifetime and IRF conditions of the board in use, the anisotropy one
  // and the guided one of the kind the settings name.
  struct DecayRunConditions {
    CLifetimeMeasCond life;
    CLifetimeMeasCond irf;
    CAniMeasCondData ani;
    CSMCondition easy;
  };
  DecayRunConditions ConditionsForDecayRun() const;

  // ---- Display transforms ---------------------------------------------------
  // smoothing: when given, its SmoothOn and SmoothPoints apply to every spectrum.
  int UpdateSpectDisplayData(const CSpectProfData* smoothing = nullptr);
  int UpdateLifetimeDisplayData();
  // Computes now the waiting display of every decay from index first on,
  // spread over the free cores (the same values as one by one).
  void ResolveLifetimeDisplays(int first = 0);
  int UpdateAnisotropyDisplayData();
  int UpdateIRFDisplayData();

  // ---- Change notices ---------------------------------------------------------
  // Whoever changes a group's records, its unit, graph scale or fit marks it;
  // announcing brings the display series of each marked group up to date,
  // once however often it was marked, so no caller runs a transform itself.
  enum class RecordGroup : uint8_t { kLifetime, kIRF, kSpectrum, kAnisotropy };
  static constexpr int kRecordGroupCount = 4;
  static_assert(static_cast<int>(RecordGroup::kAnisotropy) + 1 == kRecordGroupCount);
  enum Change : unsigned { kChangeData = 1u, kChangeUnit = 2u, kChangeScale = 4u, kChangeFit = 8u };
  void MarkChanged(RecordGroup group, unsigned what);
  // The smoothing every shown spectrum takes at the next announcement (the
  // spectrum group is marked changed in its data).
  struct SpectSmoothing {
    int32_t on;
    int32_t points;
  };
  void MarkSpectSmoothing(SpectSmoothing smoothing);
  // What is marked and not yet announced (0: nothing).
  unsigned PendingChanges(RecordGroup group) const;
  void AnnounceChanges();
  // Marks and announces in one call.
  void Announce(RecordGroup group, unsigned what);

  // ---- listeners -------------------------------------------------------------
  // Told of each announced group once per announcement, after its display
  // series are up to date, on the UI thread and never while the list lock is
  // held; an announcement made under the lock is told at the next one made
  // without it (and reported as a held-lock violation).
  class ChangeListener {
   public:
    virtual void GroupAnnounced(RecordGroup group, unsigned what) = 0;

   protected:
    ~ChangeListener() = default;
  };
  void AddChangeListener(ChangeListener* listener);
  void RemoveChangeListener(ChangeListener* listener);
  // Marked with the data when a full-range time-resolved spectrum arrived:
  // the spectrum window adds its curve.
  static constexpr unsigned kChangeFullRange = 16u;
  // The marked groups' display series up to date now; the telling waits for
  // the next announcement (a loader that takes back its open when a
  // transform runs out of memory, before the windows hear of it).
  void UpdateMarkedDisplays();

  // ---- Queries, names and units ---------------------------------------------
  CLifetimeProfData* FindLifetimeProfileByName(const std::string& name) const;
  CIRFProfData* FindIRFProfileByName(const std::string& name) const;
  CSpectProfData* FindSpectProfileByName(const std::string& name) const;
  bool IsAnisotropyProfileName(const std::string& name) const;
  std::string MakeUniqueLifetimeName();
  std::string MakeUniqueIRFName();
  std::string MakeUniqueSpectName();
  // The list's next unique name is "0" again; the views call these once they
  // have deleted all the list's profiles.
  void ResetLifetimeNameCounter();
  void ResetIRFNameCounter();
  void ResetSpectNameCounter();
  void AddSaveNameToHistory(const std::string& name);
  int GetSMCondition(CSMCondition& out) const;
  bool HasLifetimeProfileToFit() const;
  bool HasLifetimeProfileWithCondition(const CMeasCondition& cond) const;
  // Each call returns its own list: one view's result is not changed by
  // another's query. The pointers stay valid until the profile is removed
  // (the time-resolved spectra: until that data is replaced).
  std::vector<CLifetimeProfData*> GetCheckedLifetimeProfiles() const;
  std::vector<CLifetimeProfData*> GetLifetimeProfilesAtWavelength(const ExcitationSelection& sel) const;
  std::vector<CSpectProfData*> GetSpectProfilesAtWavelength(const ExcitationSelection& sel);
  std::vector<CSpectProfData*> GetSpectProfilesForDisplay(const ExcitationSelection& sel);
  std::vector<int> GetSpectIndicesWithCondition(const ExcitationSelection& sel) const;
  int GetTimeSpectrumCount() const;
  int IndexOfSpectProfile(const CSpectProfData* profile) const;
  int IndexOfLifetimeProfile(const CLifetimeProfData* profile) const;
  std::string GetTimeUnitName() const;
  double GetTimeUnitFactor() const;
  std::string GetAniLogPath() const { return m_Settings.AniLogPath; }
  std::string GetGFactorFilePath() const { return m_GFactorFilePath; }
  void GetSpectValueAt(const CSpectProfData* profile, int pointIndex, double* value) const;
  // A profile index or channel outside its list or series throws
  // std::out_of_range (a caller error).
  void GetLifetimePointValues(int profileIndex, int channel, double* decay, double* irf, double* fit,
                              double* residual) const;
  void GetIRFPointValue(int profileIndex, int channel, double* value) const;

  // ---- Anisotropy and G-factor files ---------------------------------------
  bool CalcAnisotropy(bool useGFactorTable, std::string& message);
  bool CalcGFactor();
  int NormalizeAnisotropyCurve();
  bool LoadGFactorFile(const std::string& path);
  bool SaveGFactorFile(const std::string& path);
  double GetGFactorAtWavelength(double emissionWavelength) const;
  // The instrument's LED wavelengths (null: no LED is known).
  void SetInstrumentTables(const IInstrumentTables* tables) { m_Instrument = tables; }

  // ---- Fit requests and results --------------------------------------------
  int NormalizeLifetimeProfiles();
  int MakeTailFitIRF(int profileIndex, int from, int to);
  int MakeAnisotropyTailFitIRF(int from, int to);
  CIRFProfData* FindIRFByCondition(const CMeasCondition& cond) const;
  bool PrepareLifetimeFit(int profileIndex, const FitOptions& options, tagFITREQUEST* request, std::string& error);
  bool PrepareAnisotropyFit(const FitOptions& options, tagFITREQUEST* request, std::string& error);
  // The start-value record below, read under the lock.
  FitStartValues FitStartRecord() const;
  // The record before a fit of a decay: unless it holds for all decays, it
  // takes the decay's own start values. Returns what the fit starts from.
  FitStartValues TakeStartValuesOf(int profileIndex);
  // The decay keeps the record as its own start values (after a tail fit).
  void GiveStartValuesTo(int profileIndex);
  bool SetLifetimeFitResult(int profileIndex, const tagFITREQUEST* request, bool tailFit, bool supportMode);
  int SetAnisotropyFitResult(const tagFITREQUEST* request);

  // ---- Data sets and profile files (DataSetSave.cpp, DataSetOpen.cpp) ------
  int SaveDataSet(const std::string& folder, int markSaved, int writeIndexes, int profileIndex);
  // Saves under way are listed in a record beside the settings file (none
  // before Initialize). At a start, what saves stopped by a kill left in
  // their folders is finished or dropped; returns the folders tidied.
  std::string SavesRecordPath() const;
  std::vector<std::string> TidyStoppedSaves();
  int WriteDataSetIndex(const std::string& zelPath, const std::vector<std::string>& setNames);
  int WriteProfileIndex(const std::string& prfFolder);
  int WriteIRFIndex(const std::string& irfFolder);
  int OpenDataSet(const std::string& zelPath, int* fullRangeLoaded);
  // After an OpenDataSet: what a stopped save left in the folder could not
  // be finished or removed (a folder that cannot be changed); the set was
  // read as the save's journal makes it, whole, and the folder left as it is.
  bool OpenLeftFolderUntidy() const { return m_OpenLeftFolderUntidy; }
  int ReadDataSetIndex(const std::string& zelPath, std::vector<std::string>& setNames);
  int LoadLifetimeSetFile(const std::string& setPath);
  int ReadIRFIndex(const std::string& irfFolder);
  int LoadIRFFile(const std::string& path, CIRFProfData** result);
  int ReadProfileIndex(const std::string& prfFolder, int* fullRangeLoaded);
  int LoadFullRangeSpectrum(const std::string& prfFolder);
  int LoadSpectProfileFile(const std::string& path, CSpectProfData* target);
  int LoadLifetimeProfileFile(const std::string& path);
  int ApplyIRFToLifetimeProfiles(CIRFProfData* irf);
  std::string GetSaveAsDir() const { return m_Settings.SaveAsDir; }
  int WriteSetFileComment(CLifetimeProfData& profile, std::string& text);
  int ParseSetFileComment(CLifetimeProfData& profile, const char* text);
  bool SaveAnisotropyDataSet(const std::string& folder);
  bool LoadAnisotropyDataSet(const std::string& path);
  bool LoadAnisotropyProfileFile(const std::string& path, int row);
  void SaveLifetimeMatrix(const std::string& folder);
  void SetGFactorFilePath(const std::string& path) { m_GFactorFilePath = path; }
  const IInstrumentTables* GetInstrumentTables() const { return m_Instrument; }
  // The TDC board whose time-range names decays of the TDC module take
  // (null: the names stay as they are).
  void SetTDCBoardInfo(const ICountingBoardInfo* board) { m_TDCBoard = board; }

  // ---- settings and conditions ----------------------------------------------
  // The stored records are private. Getters returning a reference are read on
  // the UI thread, their only writer; the conditions (which the worker reads
  // and sets) and SettingsCopy() are copies taken under the list lock. Every
  // change goes through Edit…(): the handle holds the list lock while it lives
  // (a statement, or a short block that shows nothing and waits for nobody)
  // and at its end marks the record groups whose display depends on the record
  // (a changed time unit marks every group).
  template <typename T>
  class RecordEdit {
   public:
    RecordEdit(const RecordEdit&) = delete;
    RecordEdit& operator=(const RecordEdit&) = delete;
    ~RecordEdit() {
      // An edit that leaves the record as it was marks nothing: a view that
      // writes back what it read redraws nobody.
      if constexpr (kCompared) {
        if (m_Before && *m_Before == m_Record) m_Groups = 0;
      }
      m_Owner.EndEdit(m_Groups, m_What, m_UnitBefore);
    }
    T* operator->() const { return &m_Record; }
    T& operator*() const { return m_Record; }

   private:
    friend class CDataManager;
    RecordEdit(CDataManager& owner, T& record, unsigned groups, unsigned what)
        : m_Lock(owner.m_ListMutex),
          m_Owner(owner),
          m_Record(record),
          m_Groups(groups),
          m_What(what),
          m_UnitBefore(owner.m_Settings.XUnitMode) {
      if constexpr (kCompared) {
        if (groups != 0) m_Before.emplace(record);
      }
    }
    static constexpr bool kCompared = std::equality_comparable<T> && std::is_copy_constructible_v<T>;
    ListLock m_Lock;
    CDataManager& m_Owner;
    T& m_Record;
    unsigned m_Groups;  // bit per RecordGroup
    unsigned m_What;
    int32_t m_UnitBefore;
    std::conditional_t<kCompared, std::optional<T>, std::monostate> m_Before;
  };
  const CDataManagerSettings& GetSettings() const { return m_Settings; }
  CDataManagerSettings SettingsCopy() const { return CopyOf(m_Settings); }
  RecordEdit<CDataManagerSettings> EditSettings() { return Edit(m_Settings); }
  // Indexed by board kind; std::out_of_range for a kind outside the table.
  CSpectMeasCond GetSpectMeasCond(int boardKind) const { return CopyOf(RecordAt(m_SpectMeasCond, boardKind)); }
  RecordEdit<CSpectMeasCond> EditSpectMeasCond(int boardKind) { return Edit(RecordAt(m_SpectMeasCond, boardKind)); }
  CLifetimeMeasCond GetIRFMeasCond(int boardKind) const { return CopyOf(RecordAt(m_IRFMeasCond, boardKind)); }
  RecordEdit<CLifetimeMeasCond> EditIRFMeasCond(int boardKind) { return Edit(RecordAt(m_IRFMeasCond, boardKind)); }
  CSMCondition GetSMConditionOf(int boardKind) const { return CopyOf(RecordAt(m_SMCondition, boardKind)); }
  RecordEdit<CSMCondition> EditSMCondition(int boardKind) { return Edit(RecordAt(m_SMCondition, boardKind)); }
  CSMCondition GetAniSMCondition() const { return CopyOf(m_AniSMCondition); }
  RecordEdit<CSMCondition> EditAniSMCondition() { return Edit(m_AniSMCondition); }
  CAniMeasCondData GetAniMeasCond() const { return CopyOf(m_AniMeasCond); }
  RecordEdit<CAniMeasCondData> EditAniMeasCond() { return Edit(m_AniMeasCond); }
  // A graph's scale; its change marks the group the graph shows.
  const CGraphScaleData& GetGraphScale(int graph) const { return RecordAt(m_GraphScale, graph); }
  RecordEdit<CGraphScaleData> EditGraphScale(int graph);
  // An edit of a graph's scale that its own window draws at once (the cursors
  // it places while it shows a load): it marks nothing.
  RecordEdit<CGraphScaleData> EditGraphScaleShown(int graph) { return Edit(RecordAt(m_GraphScale, graph)); }
  // Its change marks the decays' and the anisotropy's fits.
  const CFittingSetupData& GetFittingSetup() const { return m_FittingSetup; }
  RecordEdit<CFittingSetupData> EditFittingSetup();
  const CLifetimeColSelectData& GetAniColSelect() const { return m_AniColSelect; }
  RecordEdit<CLifetimeColSelectData> EditAniColSelect() { return Edit(m_AniColSelect); }
  const CLifetimeColSelectData& GetLifetimeColSelect() const { return m_LifetimeColSelect; }
  RecordEdit<CLifetimeColSelectData> EditLifetimeColSelect() { return Edit(m_LifetimeColSelect); }
  const CSpectColSelectData& GetIRFColSelect() const { return m_IRFColSelect; }
  RecordEdit<CSpectColSelectData> EditIRFColSelect() { return Edit(m_IRFColSelect); }
  const CSpectColSelectData& GetSpectColSelect() const { return m_SpectColSelect; }
  RecordEdit<CSpectColSelectData> EditSpectColSelect() { return Edit(m_SpectColSelect); }
  const CLifetimeSaveSetupData& GetLifetimeSaveSetup() const { return m_LifetimeSaveSetup; }
  RecordEdit<CLifetimeSaveSetupData> EditLifetimeSaveSetup() { return Edit(m_LifetimeSaveSetup); }
  const CSpectrumSaveSetupData& GetSpectrumSaveSetup() const { return m_SpectrumSaveSetup; }
  RecordEdit<CSpectrumSaveSetupData> EditSpectrumSaveSetup() { return Edit(m_SpectrumSaveSetup); }
  const CCorrectionData& GetCorrection() const { return m_Correction; }
  RecordEdit<CCorrectionData> EditCorrection() { return Edit(m_Correction); }
  const CApplicationSetting& GetAppSetting() const { return m_AppSetting; }
  RecordEdit<CApplicationSetting> EditAppSetting() { return Edit(m_AppSetting); }
  const BGSetupRecord& GetCurrentBGSetup() const { return m_CurrentBGSetup; }
  RecordEdit<BGSetupRecord> EditCurrentBGSetup() { return Edit(m_CurrentBGSetup); }
  // "JP" or "EN", set by the application object.
  const std::string& GetLanguage() const { return m_Language; }
  void SetLanguage(const std::string& language) { *Edit(m_Language) = language; }
  const std::string& GetDataSetPath() const { return m_DataSetPath; }
  // 1 when a lifetime start asked for the data to be cleared first; the
  // main frame clears the views and resets it.
  int32_t GetClearBeforeMeasure() const { return m_ClearBeforeMeasure; }
  void SetClearBeforeMeasure(int32_t on) { *Edit(m_ClearBeforeMeasure) = on; }
  // The emission mode (MultiEMWL) of the last start from the lifetime
  // condition dialog.
  int32_t GetLastEmissionMode() const { return m_LastEmissionMode; }
  void SetLastEmissionMode(int32_t mode) { *Edit(m_LastEmissionMode) = mode; }
  // 1: the time-resolved spectra belong to older data.
  int32_t GetTimeSpectrumHidden() const { return m_TimeSpectrumHidden; }
  void SetTimeSpectrumHidden(int32_t hidden) { *Edit(m_TimeSpectrumHidden) = hidden; }
  // Set by OpenDataSet from the index: single anisotropy files open only
  // while it is 1 (it starts at 1).
  int32_t GetAnisotropyIndexFlag() const { return m_AnisotropyIndexFlag; }
  // Tau Setup's commit: the record takes the values; with useAll every decay
  // takes them as its own, else only the decay at selected does and no decay
  // keeps its own any more.
  void CommitStartValues(const FitStartValues& values, bool useAll, int selected);
  int32_t GetHoldStartValues() const;
  void SetHoldStartValues(int32_t hold) { *Edit(m_HoldStartValues) = hold; }
  // The start-value record, as FitStartRecord() reads it.
  RecordEdit<FitStartValues> EditFitStartRecord() { return Edit(m_StartValues); }
  // The anisotropy fit's own start values; while hold is 0 each fit's
  // lifetimes and background become the next fit's start.
  FitStartValues AniFitStartRecord() const;
  int32_t GetAniHoldStartValues() const;
  void SetAniFitStart(const FitStartValues& values, int32_t hold);
  // G-factor table of the loaded file.
  const std::vector<double>& GetGFactorWavelengths() const { return m_GFactorWavelengths; }
  const std::vector<double>& GetGFactorValues() const { return m_GFactorValues; }
  double GetGFactorFileExcitation() const { return m_GFactorFileExcitation; }
  void SetGFactorTable(std::vector<double> wavelengths, std::vector<double> values, double excitation);

  // ---- timing records and time-resolved condition ----------------------------
  // Read and changed on the UI thread (changes through Edit…(), which holds the
  // list lock and marks nothing: whoever changes them applies or rebuilds what
  // depends on them). The worker reads the record of its light source as a copy
  // under the lock. The records keep their addresses for the whole run: the
  // instrument controller keeps const pointers to the LED record and the
  // external-light table of the board in use, handed over where the program
  // applies timing, and reads of them only the frequency bounds and the
  // table's size, which only the reading of the timing files sets.
  const CTimingSettingData& GetBoardLEDTiming() const { return m_BoardLEDTiming; }
  RecordEdit<CTimingSettingData> EditBoardLEDTiming() { return Edit(m_BoardLEDTiming); }
  const CTimingSettingData& GetTDCLEDTiming() const { return m_TDCLEDTiming; }
  RecordEdit<CTimingSettingData> EditTDCLEDTiming() { return Edit(m_TDCLEDTiming); }
  const std::vector<CTimingSettingData>& GetBoardExtLightTable() const { return m_BoardExtLightTable; }
  RecordEdit<std::vector<CTimingSettingData>> EditBoardExtLightTable() { return Edit(m_BoardExtLightTable); }
  const std::vector<CTimingSettingData>& GetTDCExtLightTable() const { return m_TDCExtLightTable; }
  RecordEdit<std::vector<CTimingSettingData>> EditTDCExtLightTable() { return Edit(m_TDCExtLightTable); }
  // The LED record and external-light table of the TDC or the board tables.
  const CTimingSettingData& GetLEDTiming(bool tdcTables) const { return tdcTables ? m_TDCLEDTiming : m_BoardLEDTiming; }
  const std::vector<CTimingSettingData>& GetExtLightTable(bool tdcTables) const {
    return tdcTables ? m_TDCExtLightTable : m_BoardExtLightTable;
  }
  // Copies under the lock, for the worker: the LED record of the TDC or the
  // board tables, and the external-light entry as GetTimingSetting finds it.
  CTimingSettingData LEDTimingCopy(bool tdcTables) const {
    return CopyOf(tdcTables ? m_TDCLEDTiming : m_BoardLEDTiming);
  }
  std::optional<CTimingSettingData> TimingSettingCopy(int boardKind, int index) const;
  // fn(CTimingSettingData&) on the external-light entry GetTimingSetting
  // finds, in one edit; false, and fn not called, when there is none.
  template <typename Fn>
  bool EditTimingSetting(int boardKind, int index, Fn&& fn) {
    auto table = UsesTdcTables(boardKind) ? EditTDCExtLightTable() : EditBoardExtLightTable();
    if (index < 0 || static_cast<std::size_t>(index) >= table->size()) return false;
    fn((*table)[static_cast<std::size_t>(index)]);
    return true;
  }
  // The TDC timing dialog's adjustment record: the dialog copies the current
  // record into it and edits it; while the module's adjustment is active the
  // timing application uses it in place of the record.
  const CTimingSettingData& GetTDCAdjustTiming() const { return m_TDCAdjustTiming; }
  RecordEdit<CTimingSettingData> EditTDCAdjustTiming() { return Edit(m_TDCAdjustTiming); }
  // The windows of the time-resolved spectra. The time-resolved spectrum
  // window edits them in place, one edit per change, and sends its messages
  // only after the edit has ended.
  const CTimeSpectrumCond& GetTimeSpectrumCond() const { return m_TimeSpectrumCond; }
  RecordEdit<CTimeSpectrumCond> EditTimeSpectrumCond() { return Edit(m_TimeSpectrumCond); }

 private:
  // Whether the board reads the TDC timing tables rather than the board tables.
  static bool UsesTdcTables(int boardKind);

  CTimeSpectrumCond m_TimeSpectrumCond;
  CTimingSettingData m_BoardLEDTiming;
  CTimingSettingData m_TDCLEDTiming;
  std::vector<CTimingSettingData> m_BoardExtLightTable;
  std::vector<CTimingSettingData> m_TDCExtLightTable;
  CTimingSettingData m_TDCAdjustTiming;
  // Record groups: the data behind the list lock, and the one way to them.
  CAniProfData m_AniProfData;
  CTimeSpectrumData m_TimeSpectrumData;
  template <typename Fn, typename... Data>
  decltype(auto) Visit(Fn& fn, Data&&... data) const {
    auto lock = LockLists();
    return fn(data...);
  }
  template <typename T, typename Fn>
  bool VisitAt(const ProfileList<T>& list, int index, Fn& fn) const {
    auto lock = LockLists();
    T* p = list.At(index);
    if (p == nullptr) return false;
    fn(*p);
    return true;
  }
  // settings and conditions: the stored records and their edits
  template <typename T>
  RecordEdit<T> Edit(T& record, unsigned groups = 0, unsigned what = 0) {
    return RecordEdit<T>(*this, record, groups, what);
  }
  template <typename T>
  T CopyOf(const T& record) const {
    auto lock = LockLists();
    return record;
  }
  template <typename T, size_t N>
  static T& RecordAt(std::array<T, N>& records, int index) {
    return records.at(static_cast<size_t>(index));
  }
  template <typename T, size_t N>
  static const T& RecordAt(const std::array<T, N>& records, int index) {
    return records.at(static_cast<size_t>(index));
  }
  void EndEdit(unsigned groups, unsigned what, int32_t unitBefore);
  CDataManagerSettings m_Settings;  // section "DataManager"
  std::string m_DataSetPath;
  CLifetimeColSelectData m_AniColSelect;
  CLifetimeColSelectData m_LifetimeColSelect;
  CSpectColSelectData m_IRFColSelect;
  CSpectColSelectData m_SpectColSelect;
  std::array<CSpectMeasCond, kBoardKindCount> m_SpectMeasCond;
  std::array<CLifetimeMeasCond, kBoardKindCount> m_IRFMeasCond;
  CAniMeasCondData m_AniMeasCond;
  std::array<CGraphScaleData, GRAPH_SCALE_COUNT> m_GraphScale;
  CFittingSetupData m_FittingSetup;
  int32_t m_ClearBeforeMeasure = 0;
  int32_t m_LastEmissionMode = 0;
  CCorrectionData m_Correction;
  std::string m_Language = "JP";
  std::array<int32_t, 3> m_SavedXYPosColumn{};  // lifetime, IRF, spectrum
  CReportModeSelectEXWLData m_ReportMode;
  std::array<CSMCondition, kBoardKindCount> m_SMCondition;
  CSMCondition m_AniSMCondition;
  CLifetimeSaveSetupData m_LifetimeSaveSetup;
  CSpectrumSaveSetupData m_SpectrumSaveSetup;
  CApplicationSetting m_AppSetting;
  int32_t m_TimeSpectrumHidden = 0;
  BGSetupRecord m_CurrentBGSetup;
  int32_t m_AnisotropyIndexFlag = 1;
  FitStartValues m_StartValues;
  int32_t m_HoldStartValues = 0;  // 1: the record holds for every decay
  FitStartValues m_AniStartValues;
  int32_t m_AniHoldStartValues = 0;
  std::vector<double> m_GFactorWavelengths;
  std::vector<double> m_GFactorValues;
  double m_GFactorFileExcitation = 0.0;

  template <typename T>
  int RemoveFrom(std::vector<std::unique_ptr<T>>& list, int index);
  void RecomputeModified();
  template <typename List>
  static std::string MakeUniqueName(const List& list, int& counter);
  // The name of the profile at index of list, or null; the caller holds the lock.
  template <typename Self>
  static auto NameOf(Self& self, NameList list, int index) -> decltype(&self.m_AniProfData.RowName[0]);
  // Excitation wavelength of an LED; -1.0 when the instrument has no such LED.
  double LEDWavelength(int ledIndex) const;
  // The lifetime profile at index; std::out_of_range outside the list.
  CLifetimeProfData& LifetimeAt(int index) const;
  // OpenDataSet's reading, and what it takes back when the open fails.
  void ReadDataSet(const std::string& zelPath, const std::string& folder, int* fullRangeLoaded);
  struct OpenUndo;
  // One decay's display transform, as UpdateLifetimeDisplayData gives each.
  void UpdateLifetimeDisplayOf(CLifetimeProfData& p);
  // Lets decay, about to be listed, take the time axis of a listed decay
  // where it is the same.
  void ShareListedTimeAxis(CLifetimeProfData& decay);

  // What every decay's display was last set up with (none after a decay was
  // added): a fit then sets up only the display of the decay it fitted.
  struct LifetimeDisplayBasis {
    double factor;
    CGraphScaleData scale;
    CFittingSetupData fitting;
    bool operator==(const LifetimeDisplayBasis&) const = default;
  };
  std::optional<LifetimeDisplayBasis> m_LifetimeDisplayBasis;

  // Guarded by the list lock: marked changes per group, and the smoothing
  // the spectra take when they are announced.
  std::array<unsigned, kRecordGroupCount> m_PendingChanges{};
  std::optional<SpectSmoothing> m_PendingSmoothing;
  int UpdateSpectDisplay(const std::optional<SpectSmoothing>& smoothing);

  // ---- listeners: UI thread only; the groups brought up to date and not yet told.
  std::vector<ChangeListener*> m_ChangeListeners;
  std::array<unsigned, kRecordGroupCount> m_Untold{};

  int32_t m_Initialized = 0;
  std::atomic<int32_t> m_Modified{0};  // set by the worker's appends too
  std::string m_SettingsPath;
  std::string m_ProgramFolder;
  std::string m_GFactorFilePath;
  const IInstrumentTables* m_Instrument = nullptr;
  const ICountingBoardInfo* m_TDCBoard = nullptr;

  mutable std::recursive_mutex m_ListMutex;
  // Guarded by the list lock: the worker sets the one of the board in use.
  std::array<CLifetimeMeasCond, kBoardKindCount> m_LifetimeMeasCond;
  std::vector<std::unique_ptr<CSpectProfData>> m_SpectList;
  std::vector<std::unique_ptr<CLifetimeProfData>> m_LifetimeList;
  std::vector<std::unique_ptr<CIRFProfData>> m_IRFList;

  // The sets the last save put into its folder, in list order, earlier
  // single-profile saves of that folder included (a series' index lists them).
  std::string m_SavedSetsFolder;
  std::vector<std::string> m_SavedSets;
  bool m_OpenLeftFolderUntidy = false;
  bool m_SettingsWritten = true;

  int32_t m_LifetimeNameCounter = 0;
  int32_t m_IRFNameCounter = 0;
  int32_t m_SpectNameCounter = 0;
};

inline CAniProfData CDataManager::AnisotropySnapshot() const { return CopyOf(m_AniProfData); }
inline CTimeSpectrumData CDataManager::TimeSpectraSnapshot() const { return CopyOf(m_TimeSpectrumData); }
