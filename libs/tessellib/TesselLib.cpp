// The TESSEL_* exports: thin, exception-free forwards to the one working set
// (each body runs inside the guard, the getters too).
#include "libs/tessellib/TesselLib.h"

#include <cstring>
#include <new>

#include "libs/tessellib/WorkingSet.h"
#include "platform/core/guard.h"
#include "platform/core/text.h"

namespace {

// The one working set is built by the first call that reaches it and lives until the process ends,
// so TESSEL_Terminate empties it instead of destroying it. Each use sits inside a Guarded body,
// which therefore also covers its construction.
tessel::WorkingSet& State() {
  static tessel::WorkingSet state;
  return state;
}

// Null means no such profile; a profile with an empty text gives "" instead. The pointer leads
// into the profile's own string, so it dies with that string.
const char* TextOf(const std::string* s) { return s != nullptr ? s->c_str() : nullptr; }

}  // namespace

using plat::Guarded;

// Resets the lists, the type and the counts, but not the parameter block.
int TESSEL_Initialize(int type) {
  return Guarded(
      [&] {
        State().Initialize(type);
        return 1;
      },
      0);
}

// The profile list is then absent, not merely empty: TESSEL_AddAxisData and the unit setters
// return 0 until TESSEL_Initialize or a load makes a list again.
int TESSEL_Terminate() {
  return Guarded(
      [] {
        State().Terminate();
        return 1;
      },
      0);
}

int TESSEL_AddAxisData(const double* x, const double* y, int count, const char* comment, const char* fileName,
                       const char* profName) {
  return Guarded([&] { return State().AddAxisData(x, y, count, comment, fileName, profName); }, 0);
}

// For an existing profile this is not a pure read: its condition block is appended to the array
// for its kind, even when the values are refused. Starting from empty arrays, one call per profile
// in index order keeps block i beside profile i, which is how the set save pairs them.
int TESSEL_GetAxisData(int index, double* x, double* y, int count, char* comment, int commentSize, void* reserved) {
  (void)reserved;
  return Guarded([&] { return State().GetAxisData(index, x, y, count, comment, commentSize); }, 0);
}

int TESSEL_TakeAxisData(int index, std::vector<double>* x, std::vector<double>* y, int count, char* comment,
                        int commentSize) {
  return Guarded([&] { return State().TakeAxisData(index, x, y, count, comment, commentSize); }, 0);
}

// Failure is -1 because 0 is a proper answer, a set file that names no profile.
int TESSEL_ListSetfile(const char* path, std::vector<std::string>* paths) {
  return Guarded([&] { return paths != nullptr ? tessel::WorkingSet::ListSetFile(path, *paths) : -1; }, -1);
}

const char* TESSEL_GetXUnit() {
  return Guarded(
      []() -> const char* {
        auto& s = State();
        // The first profile's unit stands for the whole set.
        return s.profiles && !s.profiles->empty() ? s.profiles->front().xUnit.c_str() : nullptr;
      },
      nullptr);
}

const char* TESSEL_GetYUnit() {
  return Guarded(
      []() -> const char* {
        auto& s = State();
        return s.profiles && !s.profiles->empty() ? s.profiles->front().yUnit.c_str() : nullptr;
      },
      nullptr);
}

int TESSEL_SetXUnit(const char* unit) {
  return Guarded(
      [&] {
        auto& s = State();
        if (!s.profiles) return 0;
        // Only profiles already in the list get the unit, so it is set after they are added or
        // loaded. Assigning may also invalidate a pointer returned earlier by TESSEL_GetXUnit.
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
  return Guarded(
      [&] {
        if (out == nullptr) return 0;
        std::memcpy(out, &State().parameter, sizeof *out);
        return 1;
      },
      0);
}

int TESSEL_SetParameter(const tagSETFILEPARAMETER* in) {
  return Guarded(
      [&] {
        if (in == nullptr) return 0;
        // The block is replaced whole; to change one field, fetch it with TESSEL_GetParameter
        // first.
        std::memcpy(&State().parameter, in, sizeof *in);
        return 1;
      },
      0);
}

int TESSEL_LoadSetfile(const char* path) {
  // The parameter block is zeroed before the file is opened, and whatever was read before a
  // failure stays in the working set.
  return Guarded([&] { return State().LoadSetFile(path); }, 0);
}

int TESSEL_SaveSetfile(const char* path) {
  // Profile files are written first and the set file last, so a failing profile leaves the set
  // file as it was, though profiles written before it remain. A profile without a block at its
  // index fails the save.
  return Guarded([&] { return State().SaveSetFile(path); }, 0);
}

int TESSEL_GetAxisCount() {
  return Guarded([] { return static_cast<int>(State().profileCount); }, 0);
}

int TESSEL_GetDataCount() {
  return Guarded(
      [] {
        auto& s = State();
        // Profiles may differ in length; TESSEL_GetDataCountFromIndex asks for one of them.
        return s.profiles && !s.profiles->empty() ? static_cast<int>(s.profiles->front().count) : 0;
      },
      0);
}

int TESSEL_LoadSingleProfile(const char* path, int kind) {
  // The old working set is replaced only after the read succeeds. Any nonzero kind reads a
  // spectrum, 0 a decay.
  return Guarded([&] { return State().LoadSingleProfile(path, kind); }, 0);
}

int TESSEL_SaveSingleProfile(const char* path) {
  // Writes the first profile only, with the blocks it carries itself, not those in the condition
  // arrays.
  return Guarded([&] { return State().SaveSingleProfile(path); }, 0);
}

const char* TESSEL_GetFileName(int index) {
  return Guarded(
      [&] {
        const tessel::AxisData* p = State().Profile(index);
        return TextOf(p != nullptr ? &p->fileName : nullptr);
      },
      nullptr);
}

int TESSEL_GetLoadType() {
  // After a set load this can differ from the file's type line: 10 becomes 2 when the file
  // announces four profiles and 8 when it announces three.
  return Guarded([] { return static_cast<int>(State().type); }, 0);
}

int TESSEL_LoadComment(const char* path, char* buffer, int size) {
  return Guarded(
      [&] {
        // A size of 0 or less must stop here, since the cast below would turn a negative one into
        // a huge length.
        if (path == nullptr || buffer == nullptr || size <= 0) return 0;
        // The set is loaded into the shared working set, so asking for a comment replaces the
        // current parameters and profiles.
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
  return Guarded(
      [&] {
        const tessel::AxisData* p = State().Profile(index);
        return p != nullptr ? static_cast<int>(p->count) : 0;
      },
      0);
}

int TESSEL_AddAnalyzeCondition(const tagANALYZECONDITION* block) {
  return Guarded(
      [&] {
        if (block == nullptr) return 0;
        State().analyzeConditions.push_back(*block);
        return 1;
      },
      0);
}

int TESSEL_SaveWithNoSetfile(const char* folder) {
  return Guarded([&] { return State().SaveWithNoSetFile(folder); }, 0);
}

int TESSEL_GetAnalyzeCondition(int index, tagANALYZECONDITION* out) {
  return Guarded(
      [&] {
        const auto& a = State().analyzeConditions;
        // The sign is tested before the cast, because -1 as size_t would be the largest index.
        if (out == nullptr || index < 0 || static_cast<std::size_t>(index) >= a.size()) return 0;
        *out = a[static_cast<std::size_t>(index)];
        return 1;
      },
      0);
}

int TESSEL_AddSpectMeasCondition(const tagSPECTMEASCONDITION* block) {
  return Guarded(
      [&] {
        if (block == nullptr) return 0;
        State().spectConditions.push_back(*block);
        return 1;
      },
      0);
}

int TESSEL_GetSpectMeasCondition(int index, tagSPECTMEASCONDITION* out) {
  return Guarded(
      [&] {
        const auto& a = State().spectConditions;
        if (out == nullptr || index < 0 || static_cast<std::size_t>(index) >= a.size()) return 0;
        *out = a[static_cast<std::size_t>(index)];
        return 1;
      },
      0);
}

const char* TESSEL_GetProfName(int index) {
  return Guarded(
      [&] {
        const tessel::AxisData* p = State().Profile(index);
        return TextOf(p != nullptr ? &p->profName : nullptr);
      },
      nullptr);
}
