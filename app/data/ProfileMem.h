// Profile memories: the program's side of one exchange with TesselLib. A
// memory is a local object of one load or save; every load and save starts
// the library's working set anew and the destructor ends it, so the library
// state always belongs to the memory that used it last.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libs/tessellib/ConditionBlocks.h"
#include "libs/tessellib/TesselLib.h"

// One profile of a memory.
struct tagPROFILEMEMENTRY {
  static constexpr std::size_t kCommentMax = 1023;
  static constexpr std::size_t kProfNameMax = 260;

  std::vector<double> y;
  std::vector<double> x;
  int32_t count = 0;
  std::string fileName;  // whole: a cut path would name another file
  std::string comment;   // at most kCommentMax bytes
  std::string profName;  // at most kProfNameMax bytes
};

// Memory types and how they map onto the library's type codes.
enum ProfileMemType : int32_t {
  PROFMEM_PLAIN = 0,       // spectra, or one decay profile
  PROFMEM_DECAY_SET = 1,   // decay set
  PROFMEM_TAUFIT_SET = 2,  // decay set in fit mode ("Taufit Mode" line)
  PROFMEM_ANY_SET = 3,     // before a set-file load only: any decay set
};
int ProfileMemSaveCode(int32_t memType);
int ProfileMemLoadCode(int32_t memType);
// Library load type to memory type; other values keep current.
int32_t ProfileMemTypeFromLoadType(int loadType, int32_t current);

// Full channel count of a TDC time range (key "TimeRange_%02d_7" of the
// module's table); 0 or less when the table lacks the range or was never read.
using TDCFullChannelSource = std::function<int(int timeRangeIndex)>;
// The source the upgrade of old TDC blocks asks (none: 4096 for every range).
void SetTDCFullChannelSource(TDCFullChannelSource source);
// Blocks older than version 9 of the TDC module hold the point count in
// ChannelMode; turns it into the channel-mode index and sets ChannelCount.
void UpgradeOldTDCBlock(tagANALYZECONDITION& block);

template <class Block>
class CProfileMemBase {
 public:
  CProfileMemBase() = default;
  virtual ~CProfileMemBase();
  CProfileMemBase(const CProfileMemBase&) = delete;
  CProfileMemBase& operator=(const CProfileMemBase&) = delete;

  // Frees the entries and blocks; does not call the library.
  void Clear();
  // 0 for a null y or a count of 0 (or below), else the new entry count.
  // The caller appends the entry's block to conditions right after.
  int AddProfile(const double* x, const double* y, int count, const char* comment, const std::string& fileName,
                 const std::string& profName);

  std::vector<std::unique_ptr<tagPROFILEMEMENTRY>> entries;
  std::vector<Block> conditions;
  int32_t count = 0;
  std::string xUnit;
  int32_t type = PROFMEM_PLAIN;
  tagSETFILEPARAMETER parameter{};

 protected:
  // Takes profile 0 of the library after a single-profile load.
  int TakeSingle(bool withProfName);
  // Moves the library's profile index (m values) into e with its file name
  // and comment; false when the library does not hand it over.
  bool TakeEntry(int index, int m, tagPROFILEMEMENTRY& e);
  // Starts the library's working set and hands it every entry with its
  // block (added with addBlock), the x unit and the set parameter; false
  // when the library does not take every entry.
  bool FillWorkingSet(int (*addBlock)(const Block*)) const;
};

class CProfileMem : public CProfileMemBase<tagANALYZECONDITION> {
 public:
  CProfileMem();
  // The number of profiles taken, 0 on failure.
  int LoadSetFile(const char* path);
  int LoadSingleProfile(const std::string& path);
  // withoutSetFile: path is a folder and every entry goes to its own file;
  // else path is the set file and the entry names are full paths.
  int Save(const char* path, int withoutSetFile);
  // Block index, upgraded when it is an old TDC block; 0 past the blocks.
  int GetAnalyzeCondition(int index, tagANALYZECONDITION* out) const;
};

class CProfileMemSpect : public CProfileMemBase<tagSPECTMEASCONDITION> {
 public:
  CProfileMemSpect();
  int LoadSingleProfile(const std::string& path);
  // One single profile file per entry into the folder; no set file.
  int Save(const char* path);
};
