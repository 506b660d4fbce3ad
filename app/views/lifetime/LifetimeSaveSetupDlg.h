#pragma once
// "Lifetime Save Setup": which parts the automatic lifetime file name has,
// on a copy of the data manager's record.
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/data/SettingRecords.h"
#include "app/data/ui/FileNamePartsDialog.h"

class CLifetimeSaveSetupDlg : public FileNamePartsDialog {
 public:
  static constexpr int kTemplateId = 169;
  static constexpr int kPartCount = 5;
  static constexpr int IDC_SAMPLE = 1337;
  // Excitation wavelength, emission wavelength, time range, stop condition,
  // repetition rate: the order of the record's flags.
  static constexpr std::array<int, kPartCount> kBoxIds{1332, 1333, 1334, 1335, 1336};
  // "Sample" and the part of every set flag, in the order of the boxes.
  static std::string SampleText(const CLifetimeSaveSetupData& d);

  explicit CLifetimeSaveSetupDlg(QWidget* parent = nullptr);

  CLifetimeSaveSetupData m_Data;

 protected:
  std::vector<int32_t*> Flags() override;
};

// The main frame's "File name for Lifetime" command: edits a copy of the
// name parts and keeps it only on OK. run shows the dialog (default: DoModal).
int RunLifetimeSaveSetupDialog(CLifetimeSaveSetupData& parts, QWidget* parent,
                               const std::function<int(plat::ui::Dialog&)>& run = {});
