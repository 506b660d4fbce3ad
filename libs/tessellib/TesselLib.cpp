// The TESSEL_* exports: thin, exception-free forwards to the one working set.
#include "libs/tessellib/TesselLib.h"

#include <cstring>
#include <new>

#include "libs/tessellib/WorkingSet.h"
#include "platform/core/guard.h"
#include "platform/core/text.h"

namespace {

tessel::WorkingSet& State() {
  static tessel::WorkingSet state;
  return state;
}

const char* TextOf(const std::string* s) { return s != nullptr ? s->c_str() : nullptr; }

}  // namespace

using plat::Guarded;

int TESSEL_Initialize(int type) {
  return Guarded(
      [&] {
        State().Initialize(type);
        return 1;
      },
      0);
}

int TESSEL_Terminate() {
  State().Terminate();
  return 1;
}

int TESSEL_AddAxisData(const double* x, const double* y, int count, const char* comment, const char* fileName,
                       const char* profName) {
  return Guarded([&] { return State().AddAxisData(x, y, count, comment, fileName, profName); }, 0);
}

int TESSEL_GetAxisData(int index, double* x, double* y, int count, char* comment, int commentSize, void* reserved) {
  (void)reserved;
  return Guarded([&] { return State().GetAxisData(index, x, y, count, comment, commentSize); }, 0);
}

const char* TESSEL_GetXUnit() {
  auto& s = State();
  return s.profiles && !s.profiles->empty() ? s.profiles->front().xUnit.c_str() : nullptr;
}

const char* TESSEL_GetYUnit() {
  auto& s = State();
  return s.profiles && !s.profiles->empty() ? s.profiles->front().yUnit.c_str() : nullptr;
}

int TESSEL_SetXUnit(const char* unit) {
  return Guarded(
      [&] {
        auto& s = State();
        if (!s.profiles) return 0;
        for (auto& p : *s.profiles) p.xUnit = unit != nullptr ? unit : "";
        return 1;
      },
      0);
}

int TESSEL_SetYUnit(const char* unit) {
  return Guarded(
      [&] {
        auto& s = State();
        if (!s.profiles) return 0;
        for (auto& p : *s.profiles) p.yUnit = unit != nullptr ? unit : "";
        return 1;
      },
      0);
}

int TESSEL_GetParameter(tagSETFILEPARAMETER* out) {
  if (out == nullptr) return 0;
  std::memcpy(out, &State().parameter, sizeof *out);
  return 1;
}

int TESSEL_SetParameter(const tagSETFILEPARAMETER* in) {
  if (in == nullptr) return 0;
  std::memcpy(&State().parameter, in, sizeof *in);
  return 1;
}

int TESSEL_LoadSetfile(const char* path) {
  return Guarded([&] { return State().LoadSetFile(path); }, 0);
}

int TESSEL_SaveSetfile(const char* path) {
  return Guarded([&] { return State().SaveSetFile(path); }, 0);
}

int TESSEL_GetAxisCount() { return State().profileCount; }

int TESSEL_GetDataCount() {
  auto& s = State();
  return s.profiles && !s.profiles->empty() ? s.profiles->front().count : 0;
}

int TESSEL_LoadSingleProfile(const char* path, int kind) {
  return Guarded([&] { return State().LoadSingleProfile(path, kind); }, 0);
}

int TESSEL_SaveSingleProfile(const char* path) {
  return Guarded([&] { return State().SaveSingleProfile(path); }, 0);
}

const char* TESSEL_GetFileName(int index) {
  const tessel::AxisData* p = State().Profile(index);
  return TextOf(p != nullptr ? &p->fileName : nullptr);
}

int TESSEL_GetLoadType() { return State().type; }

int TESSEL_LoadComment(const char* path, char* buffer, int size) {
  if (path == nullptr || buffer == nullptr || size <= 0) return 0;
  return Guarded(
      [&] {
        auto& s = State();
        // A set that did not read completely has no comment to give.
        if (s.LoadSetFile(path) != 1) return 0;
        plat::CopyToField(buffer, static_cast<std::size_t>(size),
                          plat::FromField(s.parameter.Comment, sizeof s.parameter.Comment));
        return 1;
      },
      0);
}

int TESSEL_GetDataCountFromIndex(int index) {
  const tessel::AxisData* p = State().Profile(index);
  return p != nullptr ? p->count : 0;
}

int TESSEL_AddAnalyzeCondition(const tagANALYZECONDITION* block) {
  if (block == nullptr) return 0;
  return Guarded(
      [&] {
        State().analyzeConditions.push_back(*block);
        return 1;
      },
      0);
}

int TESSEL_SaveWithNoSetfile(const char* folder) {
  return Guarded([&] { return State().SaveWithNoSetFile(folder); }, 0);
}

int TESSEL_GetAnalyzeCondition(int index, tagANALYZECONDITION* out) {
  const auto& a = State().analyzeConditions;
  if (out == nullptr || index < 0 || static_cast<std::size_t>(index) >= a.size()) return 0;
  *out = a[static_cast<std::size_t>(index)];
  return 1;
}

int TESSEL_AddSpectMeasCondition(const tagSPECTMEASCONDITION* block) {
  if (block == nullptr) return 0;
  return Guarded(
      [&] {
        State().spectConditions.push_back(*block);
        return 1;
      },
      0);
}

int TESSEL_GetSpectMeasCondition(int index, tagSPECTMEASCONDITION* out) {
  const auto& a = State().spectConditions;
  if (out == nullptr || index < 0 || static_cast<std::size_t>(index) >= a.size()) return 0;
  *out = a[static_cast<std::size_t>(index)];
  return 1;
}

const char* TESSEL_GetProfName(int index) {
  const tessel::AxisData* p = State().Profile(index);
  return TextOf(p != nullptr ? &p->profName : nullptr);
}
