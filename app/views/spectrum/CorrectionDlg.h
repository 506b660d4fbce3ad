#pragma once
// "Correction Setup": the lamp, instruments and correction files, making the
// correction curve, and correcting the spectrum selected in the spectrum
// view. Its message boxes have fixed English texts.
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "app/data/DataManager.h"
#include "app/data/SettingRecords.h"
#include "platform/core/message.h"
#include "platform/ui/dialog_base.h"

class CCorrectionDlg : public plat::ui::Dialog {
 public:
  static constexpr int kTemplateId = 192;
  enum : int {
    IDC_LAMP = 1256,
    IDC_LAMP_BROWSE = 1360,
    IDC_INSTRUMENTS = 1468,
    IDC_INSTRUMENTS_BROWSE = 1399,
    IDC_MAKE = 1469,
    IDC_CORRECTION = 1471,
    IDC_CORRECTION_BROWSE = 1395,
    IDC_CORRECT = 1470,
  };

  explicit CCorrectionDlg(CDataManager& data, QWidget* parent = nullptr);

  // The part of a path after its last folder separator.
  static std::string FileNameOf(const std::string& path);

  void OnBrowseLampData();
  void OnBrowseInstrumentsData();
  void OnBrowseCorrectionData();
  void OnMake();
  void OnCorrect();
  void OnOK() override {}  // Enter does nothing; "Close" and Esc close

  CCorrectionData m_Paths;
  // The spectrum view: asked for the selected spectrum and told to redraw.
  plat::HWND m_View = nullptr;

  QLineEdit m_Lamp, m_Instruments, m_Correction;

 protected:
  bool OnInitDialog() override;

 private:
  void ShowNames();
  CDataManager& m_Data;
};
