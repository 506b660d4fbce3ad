// Shared helpers of the TesselLib tests: a temporary folder per test, the
// fixtures of tests/data/tessellib and whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace tessel_test {

inline std::string ReadFile(const std::string& path) { return testsupport::ReadBytes(path); }
inline void WriteFile(const std::string& path, const std::string& data) { testsupport::WriteBytes(path, data); }

// Gives a path, not contents: pass it to a load call, or to ReadFile for the bytes.
inline std::string Fixture(const std::string& name) { return testsupport::TestDataDir() + "/tessellib/" + name; }

// Base of the library's fixtures. SetUp has to run before Path is used: until then dir_ is empty
// and Path("a") would give "/a". A derived class that overrides SetUp or TearDown must call these.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = std::make_unique<testsupport::TempDir>("tessellib");
    dir_ = tmp_->path();
  }
  // Derived fixtures call this last, after TESSEL_Terminate, so the library's set ends before the
  // folder object goes.
  void TearDown() override { tmp_.reset(); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::unique_ptr<testsupport::TempDir> tmp_;
  // A copy of the folder's path; it keeps its text after tmp_ is reset.
  std::string dir_;
};

}  // namespace tessel_test

#include <cstring>

#include "libs/tessellib/TesselLib.h"

namespace tessel_test {

// The decay block written as tests/data/tessellib/decay_v9.dat.
inline tagANALYZECONDITION DecayBlockV9() {
  // Value-initialised, so a field not set below is zero and so is the rest of each text buffer
  // after its terminator.
  tagANALYZECONDITION b{};
  b.Version = 9;
  b.BoardType = 2;
  b.BoardConfig = 7;  // never stored in a file
  b.ChannelMode = 2;
  b.TimeRangeIndex = 3;
  // Four different values, so that timing fields stored or read in the wrong order would show.
  b.TimingValue1 = 11;
  b.TimingValue2 = 12;
  b.TimingValue3 = 13;
  b.TimingValue4 = 14;
  b.ExcitationMode = 0;
  b.ExternalExcitationWavelength = 375.5;
  b.LEDSelect = 2;
  b.ExternalFrequency = 1000000.0;
  b.FrequencySelect = 18;
  b.CountingRate = 0.02;
  b.IrisPosition = 5;
  b.EmissionWavelength = 450.25;
  b.StopConditionIndex = 1;
  b.StopConditionValue = 10000.0f;
  b.StagePositionX = 1.5;
  b.StagePositionY = -2.25;
  b.StagePositionValid = 1;
  b.TriggerNumber = 4;
  b.CycleCount = 100;
  std::strcpy(b.TimingFile, "LED-timing.txt");
  b.SignalRate1 = 0.015;
  b.SignalRate2 = 0.0175;
  b.MeasTime = 12345;
  b.MultiEMWL = 1;
  b.SeriesEndMark = 0;
  std::strcpy(b.MeasDate, "2026/12/15 10:20:30");
  b.MNFactor = 1.25;
  std::strcpy(b.TimeRangeName, "50ns");
  b.TDCMode = 1;
  b.TimeRangeValue = 50.0;
  b.ChannelCount = 4096;
  return b;
}

// Three points to go with the block above; being inline, the arrays can be defined in a header
// that several test files include.
inline const double kDecayX[3] = {0.0, 0.05, 0.1};
inline const double kDecayY[3] = {10.0, 250.5, 3.0};

}  // namespace tessel_test
