// The library's one working set of profiles and what the exports do with it:
// the profile list, the condition arrays, the set-file parameters and the
// type code, and the profile set file that groups the profiles of one
// measurement with the fit parameters and a comment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/tessellib/AxisData.h"
#include "libs/tessellib/TesselLib.h"

namespace tessel {

class FolderIndex;
class LineReader;

// The tau-fit line of a type-8 set file.
inline constexpr std::string_view kTaufitLine = "Taufit Mode";

class WorkingSet {
 public:
  tagSETFILEPARAMETER parameter{};
  uint16_t type = TESSEL_TYPE_SPECTRUM;
  int32_t expectedCount = 0;
  int32_t profileCount = 0;
  std::optional<std::vector<AxisData>> profiles;  // none until a working set starts
  std::vector<tagANALYZECONDITION> analyzeConditions;
  std::vector<tagSPECTMEASCONDITION> spectConditions;

  void Initialize(int t);
  void Terminate();
  // Profile index when it is inside the list, else null.
  AxisData* Profile(int index);

  int AddAxisData(const double* x, const double* y, int count, const char* comment, const char* fileName,
                  const char* profName);
  int GetAxisData(int index, double* x, double* y, int count, char* comment, int commentSize);
  // GetAxisData that hands the profile's arrays over instead of copying them.
  int TakeAxisData(int index, std::vector<double>* x, std::vector<double>* y, int count, char* comment,
                   int commentSize);
  int LoadSingleProfile(const char* path, int kind);
  int SaveSingleProfile(const char* path);

  // Set files. LoadSetFile reads path and every profile it names;
  // ParseSetFile does the same with the set file's text already read.
  int LoadSetFile(const char* path);
  int ParseSetFile(std::string_view text, const std::string& path);
  // The profile files a set file names, found in its folder as LoadSetFile
  // finds them, without reading them: their count, -1 when the set file
  // cannot be read.
  static int ListSetFile(const char* path, std::vector<std::string>& paths);
  int SaveSetFile(const char* path);
  int SaveWithNoSetFile(const char* folder);
  // The text of the set file written by SaveSetFile (profiles not included).
  std::string FormatSetFile() const;

 private:
  bool IsSpectrum() const { return type == TESSEL_TYPE_SPECTRUM; }
  int WriteProfileAt(std::size_t index, const std::string* folder) const;
  // The comment and the condition block of a profile whose values went out (or not).
  int HandOverRest(const AxisData& p, bool valuesOut, char* comment, int commentSize);
  int ParseSetLines(LineReader& lines, FolderIndex& folder, std::string& comment);
  struct NamedProfile {
    std::string path;
    bool valid = false;           // a bare file name, found in the set's folder, within the cap
    std::size_t commentSize = 0;  // comment collected before its line
  };
  static bool ResolveName(std::string_view line, FolderIndex& folder, NamedProfile& out);
  int ReadNamedProfiles(const std::vector<NamedProfile>& named, bool spectrum, std::string& comment);
  void StoreProfile(AxisData&& rec);

  std::vector<std::string>* namesOnly_ = nullptr;  // ListSetFile: names go here, nothing is read
};

}  // namespace tessel
