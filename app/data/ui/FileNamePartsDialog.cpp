/*
 * Keeps a row of check boxes, the integer flags they edit and a sample name in step. Opening the
 * dialog sets the boxes from the flags; a click reads them all back and rebuilds the name.
 */
#include "app/data/ui/FileNamePartsDialog.h"

#include <utility>

std::string FileNamePartsDialog::SampleName(const std::vector<Part>& parts, const std::vector<int32_t*>& flags) {
  std::string s = "Sample";
  // With sample texts "_A" and "_B" and flags 1 and 0 the result is "Sample_A"; a longer list's
  // surplus is ignored.
  for (std::size_t i = 0; i < parts.size() && i < flags.size(); ++i)
    if (*flags[i] != 0) s += parts[i].sample;
  return s;
}

FileNamePartsDialog::FileNamePartsDialog(QWidget* parent, std::vector<Part> parts, int sampleId)
    : plat::ui::Dialog(parent), m_Parts(std::move(parts)), m_Sample(this) {
  for (const Part& p : m_Parts) {
    auto* box = new QCheckBox(QString::fromUtf8(p.label), this);
    SetControlId(box, p.boxId);
    Map().OnCommand(p.boxId, [this] { UpdateSample(); });
    m_Boxes.push_back(box);
  }
  SetControlId(&m_Sample, sampleId);
}

void FileNamePartsDialog::ReadBoxes() {
  const std::vector<int32_t*> flags = Flags();
  // A click already changes the flags, so cancelling relies on the caller dropping the record
  // copy.
  for (std::size_t i = 0; i < m_Boxes.size() && i < flags.size(); ++i) *flags[i] = m_Boxes[i]->isChecked() ? 1 : 0;
}

bool FileNamePartsDialog::OnInitDialog() {
  const std::vector<int32_t*> flags = Flags();
  for (std::size_t i = 0; i < m_Boxes.size() && i < flags.size(); ++i) m_Boxes[i]->setChecked(*flags[i] != 0);
  // Must follow the loop above: it reads the boxes back and would clear flags not yet shown.
  UpdateSample();
  return true;
}

void FileNamePartsDialog::UpdateSample() {
  ReadBoxes();
  m_strSample = SampleName(m_Parts, Flags());
  m_Sample.setText(QString::fromStdString(m_strSample));
}

void FileNamePartsDialog::OnOK() {
  ReadBoxes();
  EndDialog(plat::IDOK);
}
