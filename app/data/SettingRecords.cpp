/*
 * Moves the user's settings records between memory and their sections of the settings file. A
 * ReadIni passes field addresses to CTesselIO, which leaves a field alone when its key is missing
 * or empty, so the result depends on what the record held before the call. A WriteIni makes all
 * its writes through a Batch object and returns what Commit reports, so one refused write makes
 * the whole save return 0. The two column selections also hold an array derived from their flags;
 * it is not stored, and reading rebuilds it.
 */
#include "app/data/SettingRecords.h"

#include "app/data/TesselIO.h"
#include "platform/core/numconv.h"

namespace {

// Stored keys count from 1 while the arrays count from 0, so callers pass i + 1: Tau[0] is kept
// under "Tau1" and Tau[4] under "Tau5".
std::string Numbered(const char* stem, int n) { return plat::Format("%s%d", stem, n); }

}  // namespace

// ---- CGraphScaleData

int CGraphScaleData::ReadIni(const std::string& filePath, const char* section) {
  // The results of the single reads are ignored because a missing key is no error. Reading into a
  // record already in use mixes old and new: a key absent from the file keeps the value from
  // before the call, not the constructor's.
  const CTesselIO io(filePath);
  io.ReadDouble(section, "FixedXMax", &FixedXMax);
  io.ReadDouble(section, "FixedXMin", &FixedXMin);
  io.ReadDouble(section, "FixedYMax", &FixedYMax);
  io.ReadDouble(section, "FixedYMin", &FixedYMin);
  io.ReadDouble(section, "Offset", &Offset);
  io.ReadInt(section, "Linear", &Linear);
  io.ReadInt(section, "NormalizeType", &NormalizeType);
  io.ReadDouble(section, "NormalizeMax", &NormalizeMax);
  io.ReadInt(section, "Optimize", &Optimize);
  io.ReadInt(section, "Chain", &Chain);
  return 1;
}

// Doubles go out with six decimals, so an Offset of 0.12345678 is stored as 0.123457. A record
// read back can therefore differ from the saved one under operator==, which compares doubles
// exactly. The fields marked as not stored in the class differ too unless they hold the same
// values already.
int CGraphScaleData::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO io(filePath, CTesselIO::Mode::Batch);
  io.WriteDouble(section, "FixedXMax", FixedXMax);
  io.WriteDouble(section, "FixedXMin", FixedXMin);
  io.WriteDouble(section, "FixedYMax", FixedYMax);
  io.WriteDouble(section, "FixedYMin", FixedYMin);
  io.WriteDouble(section, "Offset", Offset);
  io.WriteInt(section, "Linear", Linear);
  io.WriteInt(section, "NormalizeType", NormalizeType);
  io.WriteDouble(section, "NormalizeMax", NormalizeMax);
  io.WriteInt(section, "Optimize", Optimize);
  io.WriteInt(section, "Chain", Chain);
  // Covers every write above: CTesselIO remembers a failed one, so the single results need no
  // check.
  return io.Commit();
}

// ---- CLifetimeColSelectData

CLifetimeColSelectData& CLifetimeColSelectData::operator=(const CLifetimeColSelectData& other) {
  // Fields are copied by hand, and the copy constructor comes through here as well. A new flag
  // must be added to this list, or copies silently keep their own value while operator== compares
  // it. ColumnTable is derived again rather than copied, so the target's table fits its flags even
  // if the source's was out of date.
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

// The position in the table is the column number, so the order must not change. Slots 0 and 1 are
// always on and slot 27 is always 0; Tau starts at slot 7, A at slot 12 and Cursor at slot 18.
// Dropping an entry still compiles: later columns move down by one and the array is filled up with
// 0.
void CLifetimeColSelectData::BuildColumnTable() {
  ColumnTable = {1,         1,         XYPos, EMWL, CHI,     MeasTime,      Lifetime, Tau[0], Tau[1],    Tau[2],
                 Tau[3],    Tau[4],    A[0],  A[1], A[2],    A[3],          A[4],     BG,     Cursor[0], Cursor[1],
                 Cursor[2], Cursor[3], FWHM,  OneE, PeakPos, PeakIntensity, Integral, 0};
}

namespace {

// The flags of a lifetime column selection in key order.
template <typename Sel, typename Fn>
void ForEachLifetimeColumnKey(Sel& s, Fn&& fn) {
  // Sel is deduced as const or non-const, so this one list serves both reading and writing and the
  // two cannot drift apart. A numbered key is a temporary string that lives only until fn returns,
  // so fn must not keep the pointer.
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
  const CTesselIO io(filePath);
  ForEachLifetimeColumnKey(*this, [&](const char* key, int32_t& v) { io.ReadInt(section, key, &v); });
  // The reads above change only the flags; without this call the table would still show the
  // columns from before the load.
  BuildColumnTable();
  return 1;
}

// ColumnTable is left out of the file because ReadIni can derive it from the flags.
int CLifetimeColSelectData::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO io(filePath, CTesselIO::Mode::Batch);
  ForEachLifetimeColumnKey(*this, [&](const char* key, const int32_t& v) { io.WriteInt(section, key, v); });
  return io.Commit();
}

// ---- CSpectColSelectData

void CSpectColSelectData::BuildColumnList() {
  // Slots 0 and 1 are always on and slot 11 is always 0; the flags fill slots 2 to 10. Copying
  // this class is defaulted and takes the list as it stands, so after changing a flag call this
  // before making a copy.
  ColumnList = {1, 1, XYPos, Cursor1, Cursor2, MeasTime, FWHM, PeakPos, PeakIntensity, Integral, STR, 0};
}

int CSpectColSelectData::ReadIni(const std::string& filePath, const char* section) {
  const CTesselIO io(filePath);
  io.ReadInt(section, "XYPos", &XYPos);
  io.ReadInt(section, "Cursor1", &Cursor1);
  io.ReadInt(section, "Cursor2", &Cursor2);
  // Must come before BuildColumnList, which puts this flag in slot 5; otherwise a MeasTime set
  // before the load would stay switched on.
  MeasTime = 0;
  io.ReadInt(section, "FWHM", &FWHM);
  io.ReadInt(section, "PeakPos", &PeakPos);
  io.ReadInt(section, "PeakIntensity", &PeakIntensity);
  io.ReadInt(section, "Integral", &Integral);
  io.ReadInt(section, "S/TR", &STR);
  BuildColumnList();
  return 1;
}

int CSpectColSelectData::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO io(filePath, CTesselIO::Mode::Batch);
  io.WriteInt(section, "XYPos", XYPos);
  io.WriteInt(section, "Cursor1", Cursor1);
  io.WriteInt(section, "Cursor2", Cursor2);
  // The flag is stored although ReadIni passes over the key and sets 0 instead.
  io.WriteInt(section, "MeasTime", MeasTime);
  io.WriteInt(section, "FWHM", FWHM);
  io.WriteInt(section, "PeakPos", PeakPos);
  io.WriteInt(section, "PeakIntensity", PeakIntensity);
  io.WriteInt(section, "Integral", Integral);
  io.WriteInt(section, "S/TR", STR);
  return io.Commit();
}

// ---- CFittingSetupData

namespace {

// The single list of stored fitting keys, for both directions. It takes two callables because the
// fields have two types: integers go to i, doubles to d. A new field is saved and loaded only once
// it is listed here.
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
  const CTesselIO io(filePath);
  ForEachFittingKey(
      *this, [&](const char* k, int32_t& v) { io.ReadInt(section, k, &v); },
      [&](const char* k, double& v) { io.ReadDouble(section, k, &v); });
  return 1;
}

int CFittingSetupData::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO io(filePath, CTesselIO::Mode::Batch);
  // Rec is const here, so the callables must take const references; the ones in ReadIni would not
  // bind to these fields.
  ForEachFittingKey(
      *this, [&](const char* k, const int32_t& v) { io.WriteInt(section, k, v); },
      [&](const char* k, const double& v) { io.WriteDouble(section, k, v); });
  return io.Commit();
}

// ---- save set-ups

int CLifetimeSaveSetupData::ReadIni(const std::string& filePath, const char* section) {
  // On a new record every part is 1, so a part whose key is missing stays in the file name; only a
  // stored 0 turns it off.
  const CTesselIO io(filePath);
  io.ReadInt(section, "ExcitationWL", &ExcitationWL);
  io.ReadInt(section, "EmissionWL", &EmissionWL);
  io.ReadInt(section, "TimeRange", &TimeRange);
  io.ReadInt(section, "StopCondition", &StopCondition);
  io.ReadInt(section, "Frequency", &Frequency);
  return 1;
}

int CLifetimeSaveSetupData::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO io(filePath, CTesselIO::Mode::Batch);
  io.WriteInt(section, "ExcitationWL", ExcitationWL);
  io.WriteInt(section, "EmissionWL", EmissionWL);
  io.WriteInt(section, "TimeRange", TimeRange);
  io.WriteInt(section, "StopCondition", StopCondition);
  io.WriteInt(section, "Frequency", Frequency);
  return io.Commit();
}

int CSpectrumSaveSetupData::ReadIni(const std::string& filePath, const char* section) {
  const CTesselIO io(filePath);
  io.ReadInt(section, "ExcitationWL", &ExcitationWL);
  io.ReadInt(section, "EmissionWLStart", &EmissionWLStart);
  io.ReadInt(section, "EmissionWLEnd", &EmissionWLEnd);
  io.ReadInt(section, "StepWidth", &StepWidth);
  io.ReadInt(section, "IntegCount", &IntegCount);
  // Reading and writing share the constant so that they agree on the spelling. Changing it would
  // leave the value in existing files unread, and a new record would keep its default of 1.
  io.ReadInt(section, kFrequencyKey, &Frequency);
  return 1;
}

int CSpectrumSaveSetupData::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO io(filePath, CTesselIO::Mode::Batch);
  io.WriteInt(section, "ExcitationWL", ExcitationWL);
  io.WriteInt(section, "EmissionWLStart", EmissionWLStart);
  io.WriteInt(section, "EmissionWLEnd", EmissionWLEnd);
  io.WriteInt(section, "StepWidth", StepWidth);
  io.WriteInt(section, "IntegCount", IntegCount);
  io.WriteInt(section, kFrequencyKey, Frequency);
  return io.Commit();
}

// ---- CReportModeSelectEXWLData

int CReportModeSelectEXWLData::ReadIni(const std::string& filePath, const char* section) {
  // Both wavelengths are loaded whatever Internal says, so the one not in use is kept for when the
  // choice changes.
  const CTesselIO io(filePath);
  io.ReadInt(section, "Internal", &Internal);
  io.ReadDouble(section, "EXTEXWL", &EXTEXWL);
  io.ReadInt(section, "LEDEXWL", &LEDEXWL);
  return 1;
}

int CReportModeSelectEXWLData::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO io(filePath, CTesselIO::Mode::Batch);
  io.WriteInt(section, "Internal", Internal);
  io.WriteDouble(section, "EXTEXWL", EXTEXWL);
  io.WriteInt(section, "LEDEXWL", LEDEXWL);
  return io.Commit();
}

// ---- CCorrectionData

int CCorrectionData::ReadIni(const std::string& filePath, const char* section) {
  const CTesselIO io(filePath);
  // An empty stored path counts as missing. A path that was cleared and saved therefore does not
  // clear the field of a record that already holds one; read into a new record to get the empty
  // path.
  io.ReadString(section, "LampDataPath", LampDataPath);
  io.ReadString(section, "InstrumentsDataPath", InstrumentsDataPath);
  io.ReadString(section, "CorrectionDataPath", CorrectionDataPath);
  return 1;
}

int CCorrectionData::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO io(filePath, CTesselIO::Mode::Batch);
  io.WriteString(section, "LampDataPath", LampDataPath);
  io.WriteString(section, "InstrumentsDataPath", InstrumentsDataPath);
  io.WriteString(section, "CorrectionDataPath", CorrectionDataPath);
  return io.Commit();
}

// ---- CApplicationSetting

int CApplicationSetting::ReadIni(const std::string& filePath, const char* /*section*/) {
  // The section argument is ignored: keys come from kSection even if a caller names another
  // section.
  const CTesselIO io(filePath);
  // The constructor starts with 1, so the flag has to be set here. The value WriteIni stores under
  // this key has no effect on a later load.
  UseXYStage = 0;
  io.ReadInt(kSection, "TCC900DevMenu", &TCC900DevMenu);
  io.ReadInt(kSection, "MonarelDevMenu", &MonarelDevMenu);
  io.ReadDouble(kSection, "XYStageSmallStep", &XYStageSmallStep);
  io.ReadDouble(kSection, "XYStageLargeStep", &XYStageLargeStep);
  io.ReadInt(kSection, "TDCDevMenu", &TDCDevMenu);
  return 1;
}

int CApplicationSetting::WriteIni(const std::string& filePath, const char* /*section*/) const {
  CTesselIO io(filePath, CTesselIO::Mode::Batch);
  io.WriteInt(kSection, "UseXYStage", UseXYStage);
  io.WriteInt(kSection, "TCC900DevMenu", TCC900DevMenu);
  io.WriteInt(kSection, "MonarelDevMenu", MonarelDevMenu);
  io.WriteDouble(kSection, "XYStageSmallStep", XYStageSmallStep);
  io.WriteDouble(kSection, "XYStageLargeStep", XYStageLargeStep);
  io.WriteInt(kSection, "TDCDevMenu", TDCDevMenu);
  return io.Commit();
}
