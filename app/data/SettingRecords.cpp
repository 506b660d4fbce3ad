#include "app/data/SettingRecords.h"

#include "app/data/TesselIO.h"
#include "platform/core/numconv.h"

namespace {

std::string Numbered(const char* stem, int n) { return plat::Format("%s%d", stem, n); }

}  // namespace

// ---- CGraphScaleData

int CGraphScaleData::ReadIni(const std::string& filePath, const char* section) {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::ReadDouble(section, "FixedXMax", &FixedXMax);
  CTesselIO::ReadDouble(section, "FixedXMin", &FixedXMin);
  CTesselIO::ReadDouble(section, "FixedYMax", &FixedYMax);
  CTesselIO::ReadDouble(section, "FixedYMin", &FixedYMin);
  CTesselIO::ReadDouble(section, "Offset", &Offset);
  CTesselIO::ReadInt(section, "Linear", &Linear);
  CTesselIO::ReadInt(section, "NormalizeType", &NormalizeType);
  CTesselIO::ReadDouble(section, "NormalizeMax", &NormalizeMax);
  CTesselIO::ReadInt(section, "Optimize", &Optimize);
  CTesselIO::ReadInt(section, "Chain", &Chain);
  return 1;
}

int CGraphScaleData::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::WriteDouble(section, "FixedXMax", FixedXMax);
  CTesselIO::WriteDouble(section, "FixedXMin", FixedXMin);
  CTesselIO::WriteDouble(section, "FixedYMax", FixedYMax);
  CTesselIO::WriteDouble(section, "FixedYMin", FixedYMin);
  CTesselIO::WriteDouble(section, "Offset", Offset);
  CTesselIO::WriteInt(section, "Linear", Linear);
  CTesselIO::WriteInt(section, "NormalizeType", NormalizeType);
  CTesselIO::WriteDouble(section, "NormalizeMax", NormalizeMax);
  CTesselIO::WriteInt(section, "Optimize", Optimize);
  CTesselIO::WriteInt(section, "Chain", Chain);
  return 1;
}

// ---- CLifetimeColSelectData

CLifetimeColSelectData& CLifetimeColSelectData::operator=(const CLifetimeColSelectData& other) {
  BG = other.BG;
  XYPos = other.XYPos;
  EMWL = other.EMWL;
  Tau = other.Tau;
  A = other.A;
  Lifetime = other.Lifetime;
  CHI = other.CHI;
  MeasTime = other.MeasTime;
  Cursor = other.Cursor;
  FWHM = other.FWHM;
  OneE = other.OneE;
  PeakPos = other.PeakPos;
  PeakIntensity = other.PeakIntensity;
  Integral = other.Integral;
  BuildColumnTable();
  return *this;
}

void CLifetimeColSelectData::BuildColumnTable() {
  ColumnTable = {1,         1,         XYPos, EMWL, CHI,     MeasTime,      Lifetime, Tau[0], Tau[1],    Tau[2],
                 Tau[3],    Tau[4],    A[0],  A[1], A[2],    A[3],          A[4],     BG,     Cursor[0], Cursor[1],
                 Cursor[2], Cursor[3], FWHM,  OneE, PeakPos, PeakIntensity, Integral, 0};
}

namespace {

// The flags of a lifetime column selection in key order.
template <typename Sel, typename Fn>
void ForEachLifetimeColumnKey(Sel& s, Fn&& fn) {
  fn("BG", s.BG);
  for (int i = 0; i < 5; ++i) fn(Numbered("Tau", i + 1).c_str(), s.Tau[i]);
  for (int i = 0; i < 5; ++i) fn(Numbered("A", i + 1).c_str(), s.A[i]);
  fn("Lifetime", s.Lifetime);
  fn("CHI", s.CHI);
  fn("MeasTime", s.MeasTime);
  for (int i = 0; i < 4; ++i) fn(Numbered("Cursor", i + 1).c_str(), s.Cursor[i]);
  fn("FWHM", s.FWHM);
  fn("1e", s.OneE);
  fn("PeakPos", s.PeakPos);
  fn("PeakIntensity", s.PeakIntensity);
  fn("Integral", s.Integral);
  fn("EMWL", s.EMWL);
  fn("XYPos", s.XYPos);
}

}  // namespace

int CLifetimeColSelectData::ReadIni(const std::string& filePath, const char* section) {
  CTesselIO::m_strFileName = filePath;
  ForEachLifetimeColumnKey(*this, [&](const char* key, int32_t& v) { CTesselIO::ReadInt(section, key, &v); });
  BuildColumnTable();
  return 1;
}

int CLifetimeColSelectData::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO::m_strFileName = filePath;
  ForEachLifetimeColumnKey(*this, [&](const char* key, const int32_t& v) { CTesselIO::WriteInt(section, key, v); });
  return 1;
}

// ---- CSpectColSelectData

void CSpectColSelectData::BuildColumnList() {
  ColumnList = {1, 1, XYPos, Cursor1, Cursor2, MeasTime, FWHM, PeakPos, PeakIntensity, Integral, STR, 0};
}

int CSpectColSelectData::ReadIni(const std::string& filePath, const char* section) {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::ReadInt(section, "XYPos", &XYPos);
  CTesselIO::ReadInt(section, "Cursor1", &Cursor1);
  CTesselIO::ReadInt(section, "Cursor2", &Cursor2);
  MeasTime = 0;
  CTesselIO::ReadInt(section, "FWHM", &FWHM);
  CTesselIO::ReadInt(section, "PeakPos", &PeakPos);
  CTesselIO::ReadInt(section, "PeakIntensity", &PeakIntensity);
  CTesselIO::ReadInt(section, "Integral", &Integral);
  CTesselIO::ReadInt(section, "S/TR", &STR);
  BuildColumnList();
  return 1;
}

int CSpectColSelectData::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::WriteInt(section, "XYPos", XYPos);
  CTesselIO::WriteInt(section, "Cursor1", Cursor1);
  CTesselIO::WriteInt(section, "Cursor2", Cursor2);
  CTesselIO::WriteInt(section, "MeasTime", MeasTime);
  CTesselIO::WriteInt(section, "FWHM", FWHM);
  CTesselIO::WriteInt(section, "PeakPos", PeakPos);
  CTesselIO::WriteInt(section, "PeakIntensity", PeakIntensity);
  CTesselIO::WriteInt(section, "Integral", Integral);
  CTesselIO::WriteInt(section, "S/TR", STR);
  return 1;
}

// ---- CFittingSetupData

namespace {

template <typename Rec, typename IntFn, typename DblFn>
void ForEachFittingKey(Rec& r, IntFn&& i, DblFn&& d) {
  i("UseDefault", r.UseDefault);
  i("AutoShift", r.AutoShift);
  i("ShiftDisplay", r.ShiftDisplay);
  i("IRFNormalize", r.IRFNormalize);
  i("IRFNormalizeType", r.IRFNormalizeType);
  i("ShiftCH", r.ShiftCH);
  i("EMStateStart", r.EMStateStart);
  i("EMStateEnd", r.EMStateEnd);
  d("EMValueStart", r.EMValueStart);
  d("EMValueEnd", r.EMValueEnd);
  i("EMUnitStart", r.EMUnitStart);
  i("EMUnitEnd", r.EMUnitEnd);
  i("EXStateStart", r.EXStateStart);
  i("EXStateEnd", r.EXStateEnd);
  d("EXValueStart", r.EXValueStart);
  d("EXValueEnd", r.EXValueEnd);
  i("EXUnitStart", r.EXUnitStart);
  i("EXUnitEnd", r.EXUnitEnd);
}

}  // namespace

int CFittingSetupData::ReadIni(const std::string& filePath, const char* section) {
  CTesselIO::m_strFileName = filePath;
  ForEachFittingKey(
      *this, [&](const char* k, int32_t& v) { CTesselIO::ReadInt(section, k, &v); },
      [&](const char* k, double& v) { CTesselIO::ReadDouble(section, k, &v); });
  return 1;
}

int CFittingSetupData::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO::m_strFileName = filePath;
  ForEachFittingKey(
      *this, [&](const char* k, const int32_t& v) { CTesselIO::WriteInt(section, k, v); },
      [&](const char* k, const double& v) { CTesselIO::WriteDouble(section, k, v); });
  return 1;
}

// ---- save set-ups

int CLifetimeSaveSetupData::ReadIni(const std::string& filePath, const char* section) {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::ReadInt(section, "ExcitationWL", &ExcitationWL);
  CTesselIO::ReadInt(section, "EmissionWL", &EmissionWL);
  CTesselIO::ReadInt(section, "TimeRange", &TimeRange);
  CTesselIO::ReadInt(section, "StopCondition", &StopCondition);
  CTesselIO::ReadInt(section, "Frequency", &Frequency);
  return 1;
}

int CLifetimeSaveSetupData::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::WriteInt(section, "ExcitationWL", ExcitationWL);
  CTesselIO::WriteInt(section, "EmissionWL", EmissionWL);
  CTesselIO::WriteInt(section, "TimeRange", TimeRange);
  CTesselIO::WriteInt(section, "StopCondition", StopCondition);
  CTesselIO::WriteInt(section, "Frequency", Frequency);
  return 1;
}

int CSpectrumSaveSetupData::ReadIni(const std::string& filePath, const char* section) {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::ReadInt(section, "ExcitationWL", &ExcitationWL);
  CTesselIO::ReadInt(section, "EmissionWLStart", &EmissionWLStart);
  CTesselIO::ReadInt(section, "EmissionWLEnd", &EmissionWLEnd);
  CTesselIO::ReadInt(section, "StepWidth", &StepWidth);
  CTesselIO::ReadInt(section, "IntegCount", &IntegCount);
  CTesselIO::ReadInt(section, kFrequencyKey, &Frequency);
  return 1;
}

int CSpectrumSaveSetupData::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::WriteInt(section, "ExcitationWL", ExcitationWL);
  CTesselIO::WriteInt(section, "EmissionWLStart", EmissionWLStart);
  CTesselIO::WriteInt(section, "EmissionWLEnd", EmissionWLEnd);
  CTesselIO::WriteInt(section, "StepWidth", StepWidth);
  CTesselIO::WriteInt(section, "IntegCount", IntegCount);
  CTesselIO::WriteInt(section, kFrequencyKey, Frequency);
  return 1;
}

// ---- CReportModeSelectEXWLData

int CReportModeSelectEXWLData::ReadIni(const std::string& filePath, const char* section) {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::ReadInt(section, "Internal", &Internal);
  CTesselIO::ReadDouble(section, "EXTEXWL", &EXTEXWL);
  CTesselIO::ReadInt(section, "LEDEXWL", &LEDEXWL);
  return 1;
}

int CReportModeSelectEXWLData::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::WriteInt(section, "Internal", Internal);
  CTesselIO::WriteDouble(section, "EXTEXWL", EXTEXWL);
  CTesselIO::WriteInt(section, "LEDEXWL", LEDEXWL);
  return 1;
}

// ---- CCorrectionData

int CCorrectionData::ReadIni(const std::string& filePath, const char* section) {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::ReadString(section, "LampDataPath", LampDataPath);
  CTesselIO::ReadString(section, "InstrumentsDataPath", InstrumentsDataPath);
  CTesselIO::ReadString(section, "CorrectionDataPath", CorrectionDataPath);
  return 1;
}

int CCorrectionData::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::WriteString(section, "LampDataPath", LampDataPath);
  CTesselIO::WriteString(section, "InstrumentsDataPath", InstrumentsDataPath);
  CTesselIO::WriteString(section, "CorrectionDataPath", CorrectionDataPath);
  return 1;
}

// ---- CApplicationSetting

int CApplicationSetting::ReadIni(const std::string& filePath, const char* /*section*/) {
  CTesselIO::m_strFileName = filePath;
  UseXYStage = 0;
  CTesselIO::ReadInt(kSection, "TCC900DevMenu", &TCC900DevMenu);
  CTesselIO::ReadInt(kSection, "MonarelDevMenu", &MonarelDevMenu);
  CTesselIO::ReadDouble(kSection, "XYStageSmallStep", &XYStageSmallStep);
  CTesselIO::ReadDouble(kSection, "XYStageLargeStep", &XYStageLargeStep);
  CTesselIO::ReadInt(kSection, "TDCDevMenu", &TDCDevMenu);
  return 1;
}

int CApplicationSetting::WriteIni(const std::string& filePath, const char* /*section*/) const {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::WriteInt(kSection, "UseXYStage", UseXYStage);
  CTesselIO::WriteInt(kSection, "TCC900DevMenu", TCC900DevMenu);
  CTesselIO::WriteInt(kSection, "MonarelDevMenu", MonarelDevMenu);
  CTesselIO::WriteDouble(kSection, "XYStageSmallStep", XYStageSmallStep);
  CTesselIO::WriteDouble(kSection, "XYStageLargeStep", XYStageLargeStep);
  CTesselIO::WriteInt(kSection, "TDCDevMenu", TDCDevMenu);
  return 1;
}
