#pragma once
// The plug-in's one application object: every export works on it. One lock
// serialises each device-level operation, because the host's UI thread and its
// measurement worker call in at the same time.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/monarel/DVSpect.h"
#include "plugins/monarel/Monarel.h"
#include "plugins/monarel/SpectDlg.h"

namespace monarel {

struct tagSPECTPARAMDESC {
  int32_t index;
  char name[1024];
  int16_t type;  // 2 real range, 7 list (3 list and 6 integer range accepted)
  int32_t attribute;
  int32_t itemCount;
  const tagSPECTPARAMINFO* items;
  double minimum;
  double maximum;
  double step;
};

constexpr const char* kDllVersion = "1.0.0.0";
constexpr const char* kDllDate = "00.11.01";
constexpr const char* kPrevParameter = "Prev Parameter";
constexpr const char* kDefaultModel = "SP-2150";
constexpr const char* kDefaultPort = "COM1";
constexpr double kRangeMaximum = 32766.0;

// Windows of the dialogs, made by the Qt side of the plug-in when it is linked in.
class IDialogWindows {
 public:
  virtual ~IDialogWindows() = default;
  virtual void* ShowSpectDialog(CSpectDlg& dlg, void* parent) = 0;
  virtual void* ShowSetupDialog(CSetupdlg& dlg, void* parent) = 0;
  virtual void DestroySpectDialog(CSpectDlg& dlg) = 0;
  virtual void DestroySetupDialog(CSetupdlg& dlg) = 0;
};

class CMonarel32App {
 public:
  // hostFolder ends with '/'; moduleFile is the plug-in's own file name.
  CMonarel32App(std::string hostFolder, std::string moduleFile);
  ~CMonarel32App();
  CMonarel32App(const CMonarel32App&) = delete;
  CMonarel32App& operator=(const CMonarel32App&) = delete;

  // The object of the loaded library.
  static CMonarel32App& Instance();

  std::recursive_mutex& Lock() { return m_Lock; }
  void SetDialogWindows(IDialogWindows* windows) { m_pWindows = windows; }
  IDialogWindows* DialogWindows() const { return m_pWindows; }
  void SetModuleHandle(void* module) { m_Module = module; }

  int Open(const tagSPECTCALLBACKCONTAINER* block);
  int Close();
  bool IsPortOpen() { return m_Spect.Transport().IsOpen(); }

  bool SendParameter(const tagSPECTPARAM* record, bool gratingAsPosition);
  bool GetCurrentParameter(tagSPECTPARAM* out, bool queryDevice, bool gratingAsPosition);
  // A record that moves only what its flags say; applying it sends no mirror
  // command, so the mirrors stay where the set-up put them.
  tagSPECTPARAM RecordKeepingMirrors() const;

  void* ShowSetupDialog(void* parent);
  void* ShowSpectDialog(void* parent);
  int HideSpectDialog();
  bool ApplySetup();
  int SetupShutterValue() const;
  void BuildTables();

  // Settings and tables.
  std::string GetIniPath() const;
  std::string ReadPortName() const;
  int SaveParameter(const char* suffix, const tagSPECTPARAM* record);
  int LoadParameter(const char* suffix, tagSPECTPARAM* out);
  bool BuildGratingList();
  bool BuildCaptionTables();
  const tagSPECTPARAMINFO* GetEntryTable(uint16_t id, uint16_t* count);
  double GetParameterLimit(uint16_t id, int which) const;
  std::string FormatActionText();
  bool RunActionText(const char* text, std::size_t maxLength);

  // Request dispatchers.
  uint16_t CapabilityHandler(uint16_t request, uint16_t index, void* data, int length, void* out);
  uint16_t ActionHandler(uint16_t type, uint16_t action, uint16_t index, int length, void* buffer);

  CDVSpect& Spect() { return m_Spect; }
  CSpectDlg* SpectDlg() { return m_pSpectDlg.get(); }
  CSetupdlg* SetupDlg() { return m_pSetupDlg.get(); }
  const std::string& ModelName() const { return m_ModelName; }
  const std::string& PortName() const { return m_PortName; }
  const std::vector<tagSPECTPARAMDESC>& Descriptors() const { return m_Descriptors; }
  const std::vector<tagSPECTPARAMINFO>& GratingList() const { return m_GratingList; }
  const tagSPECTCALLBACKCONTAINER& Container() const { return m_Container; }
  // The settings file's section of the model's dialog values ("<model>Default").
  std::string DefaultSection() const { return m_ModelName + "Default"; }

 private:
  void NotifyHost(int32_t state);
  // The host's scan move (PI_CAP_SET_WAVELENGTH).
  uint16_t SetWavelengthRequest(const void* data);
  void ShowMessage(const std::string& text);

  std::recursive_mutex m_Lock;
  std::string m_HostFolder;
  std::string m_ModuleFile;
  CDVSpect m_Spect;
  std::unique_ptr<CSetupdlg> m_pSetupDlg;
  std::unique_ptr<CSpectDlg> m_pSpectDlg;
  std::vector<tagSPECTPARAMINFO> m_GratingList;
  std::vector<tagSPECTPARAMINFO> m_Table517;
  std::vector<tagSPECTPARAMINFO> m_Table519;
  std::unique_ptr<tagSPECTPARAMINFO> m_pTurretText;
  std::vector<tagSPECTPARAMDESC> m_Descriptors;
  std::string m_ModelName;
  tagSPECTCALLBACKCONTAINER m_Container{};
  std::string m_PortName;
  bool m_PortWasOpened = false;  // "Prev Parameter" is saved only from a state that was read
  void* m_Module = nullptr;
  IDialogWindows* m_pWindows = nullptr;
};

// Copies at most size-1 bytes of text into a zeroed buffer of size bytes;
// writes nothing for a size below 1. Returns the bytes copied.
std::size_t CopyText(char* buffer, int size, const std::string& text);

}  // namespace monarel
