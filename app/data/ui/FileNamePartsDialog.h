// The save set-up dialogs: which parts an automatic file name gets. Each
// check box edits one flag of the dialog's record copy, and a static shows
// the sample name that the checked boxes make.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/dialog_base.h"

class FileNamePartsDialog : public plat::ui::Dialog {
 public:
  // One part of the name: its check box, the box's text (in the language
  // shown) and what the part adds to the sample name.
  struct Part {
    int boxId;
    const char* label;
    const char* sample;
  };
  // "Sample" followed by the sample text of every part whose flag is set;
  // flags run parallel to parts.
  static std::string SampleName(const std::vector<Part>& parts, const std::vector<int32_t*>& flags);

  // The boxes as they stand, into the flags and the sample static.
  void UpdateSample();
  void OnOK() override;

  std::string m_strSample;

 protected:
  // Makes the boxes and the sample static (id sampleId); the dialog places them.
  FileNamePartsDialog(QWidget* parent, std::vector<Part> parts, int sampleId);
  // The record copy's flags, parallel to the parts.
  virtual std::vector<int32_t*> Flags() = 0;
  bool OnInitDialog() override;

  QCheckBox* Box(std::size_t i) const { return m_Boxes[i]; }
  QLabel* SampleStatic() { return &m_Sample; }

 private:
  void ReadBoxes();

  std::vector<Part> m_Parts;
  std::vector<QCheckBox*> m_Boxes;
  QLabel m_Sample;
};

// Runs dialog Dlg on a copy of the record's parts and keeps the copy only on
// OK: 1 kept, 0 not. run shows the dialog (default: DoModal).
template <class Dlg, class Record>
int RunFileNamePartsDialog(Record& parts, QWidget* parent, const std::function<int(plat::ui::Dialog&)>& run = {}) {
  Dlg dlg(parent);
  dlg.m_Data = parts;
  if ((run ? run(dlg) : dlg.DoModal()) != plat::IDOK) return 0;
  parts = dlg.m_Data;
  return 1;
}
