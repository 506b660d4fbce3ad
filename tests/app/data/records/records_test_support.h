// Temporary folders, fixture access and fakes of the records' neighbours.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/data/DataServices.h"
#include "tests/support/temp_dir.h"

namespace records_test {

// A fresh folder per test, removed afterwards; XDG_CONFIG_HOME points into
// it so that the system profile stays inside too.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return dir_.path(); }
  std::string File(const std::string& name) const { return dir_.File(name); }

 private:
  testsupport::TempDir dir_{"lumivex-records"};
  std::string oldConfigHome_;
  bool hadConfigHome_ = false;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
// Bytes of a fixture under tests/data/records.
std::string Fixture(const std::string& name);
// Lines joined with CR-LF, each line ended.
std::string CrLf(const std::vector<std::string>& lines);

class FakeTexts : public ITextSource {
 public:
  FakeTexts();
  ~FakeTexts() override;
  std::string LoadText(uint32_t id) const override;
  std::map<uint32_t, std::string> texts;
};

class FakeBoard : public ICountingBoardInfo {
 public:
  int GetStopValueIndexBase() const override { return stopBase; }
  int GetMeasureModeOf(int index) const override {
    return index >= 0 && index < static_cast<int>(modes.size()) ? modes[static_cast<std::size_t>(index)] : -1;
  }
  void GetTimeRangeList(std::vector<std::string>& names) const override {
    if (parametersRead) names = rangeNames;
  }
  int stopBase = 0;
  std::vector<int> modes;
  std::vector<std::string> rangeNames;
  bool parametersRead = true;
};

}  // namespace records_test
