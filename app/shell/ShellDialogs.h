#pragma once
// The shell's small dialogs: mode selection, warm-up countdown, name entry
// and the about box.
#include <functional>
#include <string>

#include "platform/ui/dialog_base.h"

class QTimer;

// Mode selection (157): ends only after an initialisation succeeded.
class CModeSelect : public plat::ui::Dialog {
 public:
  static constexpr int kAcquisition = 1282, kAnalyze = 1283, kErrorText = 1251;
  using Init = std::function<int(std::string& error)>;
  CModeSelect(Init acquisition, Init analyze, QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void Run(const Init& init, int endCode);
  Init m_Acquisition, m_Analyze;
  bool m_Busy = false;
};

// Warm-up countdown (156): closes when the time is over or on "Measure now".
class CWarmUpTimeDlg : public plat::ui::Dialog {
 public:
  static constexpr int kProgress = 1281, kRemain = 1284;
  // now: milliseconds of a steady clock (tests give their own).
  CWarmUpTimeDlg(int seconds, std::function<long long()> now = {}, QWidget* parent = nullptr);
  // One tick of the 10 ms timer.
  void OnTimer();
  std::string RemainText() const;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  int m_Seconds;
  long long m_Start = 0;
  std::function<long long()> m_Now;
  QTimer* m_Timer;
};

// Name entry (153): at most 260 characters; an empty name is refused, and so
// is a name that is not one plain file name.
class CUpdateNameDlg : public plat::ui::Dialog {
 public:
  static constexpr int kName = 1168;
  explicit CUpdateNameDlg(std::string name, QWidget* parent = nullptr);
  const std::string& Name() const { return m_Name; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  std::string m_Name;
};

// About box (100).
class CAboutDlg : public plat::ui::Dialog {
 public:
  static constexpr int kProgramVersion = 1375, kFirmwareVersion = 1372;
  explicit CAboutDlg(std::string firmware, QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;

 private:
  std::string m_Firmware;
};

// A profile name used as one path component: not empty, no separator, not
// "." or "..", no control character.
bool IsPlainName(const std::string& name);
