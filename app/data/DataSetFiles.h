// File names and index files of a data set. Profile, IRF and spectrum names
// become file names, and names read back from index and set files name files
// in the data set's folders; neither may reach outside those folders.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/data/TesselIO.h"
#include "platform/core/paths.h"

namespace dataset {

// The section of a data-set index.
inline constexpr char kZelSection[] = "Lumivex Zel File";

// Inside a data-set folder a save replaces a link by a regular file: a link
// planted there never makes the save write elsewhere.
inline constexpr plat::LinkRule kDataSetLinks = plat::LinkRule::Replace;

// title + ext as a file name of one folder: path separators, control
// characters and the characters Windows refuses become '_', "." and ".."
// become "_" and "__", an empty title "_", and a title too long is cut (on a
// character boundary). Ordinary names come back unchanged.
std::string SafeFileName(const std::string& title, const std::string& ext);
// SafeFileName(title, ext), made unique among the names in used (compared
// without regard to case, as on the Windows file system): a name taken
// already gets "_2", "_3", ... before its extension. The name is added to used.
std::string UniqueFileName(std::set<std::string>& used, const std::string& title, const std::string& ext);
// Whether a name read from a file is a plain file name of its folder (no
// separator, not "." or "..", not empty).
bool IsBareFileName(const std::string& name);
// The path of a stored name inside folder (exact case first, then any case;
// a name that is no UTF-8 by its bytes, else by its code-page-932 text);
// empty when the name is not a bare file name.
std::string PathInFolder(const std::string& folder, const std::string& name);

// Values of the keys prefix0, prefix1, ... below count that the file holds,
// in index order (missing keys are left out), as the file holds their bytes:
// they name files. Only keys the file holds are
// looked at, so a huge count costs nothing.
std::vector<std::string> ReadNumberedKeys(const std::string& file, const char* section, const char* prefix, int count);

// An index file replaced whole: keys are written into a copy beside it, and
// Commit puts the copy in place with one rename (inside a staged save, with
// the save's other files). Until then a reader sees the previous index; a
// writer destroyed without Commit leaves it untouched. The copy is synced
// once, at Commit, whatever number of keys it got.
class IndexFileWriter {
 public:
  explicit IndexFileWriter(std::string path);
  ~IndexFileWriter();
  IndexFileWriter(const IndexFileWriter&) = delete;
  IndexFileWriter& operator=(const IndexFileWriter&) = delete;

  // The file to write the keys into, for a record that writes a file itself.
  const std::string& WorkPath() const { return work_; }
  // The keys of the copy, held until Commit writes them in one replace.
  CTesselIO& Keys() { return *keys_; }
  bool Ok() const { return ok_; }
  // False, leaving the previous index, when a key of Keys() was refused or
  // the copy could not be written or put in place.
  bool Commit();

 private:
  std::string path_;
  std::string work_;
  bool ok_ = false;
  bool done_ = false;
  std::optional<CTesselIO> keys_;
};

// The folders whose save is under way, kept in a small file of their own
// (beside the settings file): a save stopped there by a kill or a power cut
// leaves its folder listed, so that the next start finishes or drops what it
// left. Entries are the folders' paths as the file system holds their bytes.
class SavesUnderWay {
 public:
  explicit SavesUnderWay(std::string recordFile) : file_(std::move(recordFile)) {}
  // The folder listed from now on; false when the record cannot be written.
  bool Add(const std::string& folder);
  void Remove(const std::string& folder);
  std::vector<std::string> Folders() const;

 private:
  bool Write(const std::vector<std::string>& folders);
  std::string file_;
};

// A series' folder (of an automatic save) whose decays were saved one by one
// and whose last save, the one with the spectrum and IRF indexes, never came:
// its data-set index lists at least one set, and PRF holds no index.
bool IsInterruptedSeries(const std::string& folder);

// Writes a whole file of a data-set folder atomically (CR-LF line ends
// already in text), replacing a link at path.
bool WriteTextFile(const std::string& path, const std::string& text);
// Whether path itself is a symbolic link.
bool IsLink(const std::string& path);

// What the type line of a set file says, read from its first bytes only.
enum class SetFileKind { Decay, Other, Unknown };
SetFileKind PeekSetFileKind(const std::string& path);

// What one data-set open holds, counted in points (channels of every
// profile loaded). Each profile's points follow the bytes of its own file
// (every point is a line of it), so an open's memory is bounded by what is
// on disk as long as no file is loaded over and over: files loaded again
// (named by several sets, in another case, by a link) may add at most as
// much as the distinct files hold, each profile counted with a record's
// worth of points besides. A data set the program saved names every file
// once and always fits. An explicit limit caps the points as well (tests).
// The open's memory is bounded too: what the program holds for each profile
// and each point it loads (as the lists, the windows and the displays of an
// open take them) must fit in the bytes given, which an open of the program
// takes from the memory it has available (OpenMemory).
// While one exists on the thread, each loader takes the points of what it
// loaded before keeping it; the first refusal ends the open, which then
// keeps nothing. An open makes its own unless one exists already.
class OpenBudget {
 public:
  static constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);
  // What a profile costs besides its points: its record, whatever its size.
  static constexpr std::size_t kRecordPoints = 32;
  // The memory the program holds for a profile once it is open, shown and
  // listed: for its record, and for each of its points.
  static constexpr std::size_t kRecordBytes = 8 * 1024;
  static constexpr std::size_t kPointBytes = 20;

  explicit OpenBudget(std::size_t limit = kNoLimit, std::size_t bytes = kNoLimit);
  ~OpenBudget();
  OpenBudget(const OpenBudget&) = delete;
  OpenBudget& operator=(const OpenBudget&) = delete;

  // The budget of the open running on this thread, or null.
  static OpenBudget* Current();
  // False (and from then on always) when the profile read from file would
  // pass the limit or load its files over again too often.
  bool Take(const std::string& file, std::size_t points);
  // False (and from then on always) when one more profile's record would
  // not fit in the bytes.
  bool TakeRecord();
  bool Refused() const { return refused_; }
  // Points held.
  std::size_t Used() const { return used_; }
  // Bytes the profiles and points held take.
  std::size_t BytesUsed() const { return bytesUsed_; }

 private:
  bool TakeBytes(std::size_t bytes);
  std::size_t limit_;
  std::size_t bytes_;
  std::size_t used_ = 0;
  std::size_t bytesUsed_ = 0;
  std::size_t charged_ = 0;   // points and records of every profile taken
  std::size_t distinct_ = 0;  // the same of the first profile of each file
  std::set<std::pair<unsigned long long, unsigned long long>> files_;
  bool refused_ = false;
  OpenBudget* outer_;
};
// For the loaders: whether the open running on this thread (if any) may hold
// the profile of points read from file; whether it may hold one more
// profile; whether it has refused already.
bool TakeOpenPoints(const std::string& file, std::size_t points);
bool TakeOpenRecord();
bool OpenRefused();

// The bytes an open of the program may take: the memory available to it
// (plat::MemoryAvailable), or what a ScopedOpenMemory in force says.
std::size_t OpenMemory();
// While it lives, OpenMemory answers bytes (tests).
class ScopedOpenMemory {
 public:
  explicit ScopedOpenMemory(std::size_t bytes);
  ~ScopedOpenMemory();
  ScopedOpenMemory(const ScopedOpenMemory&) = delete;
  ScopedOpenMemory& operator=(const ScopedOpenMemory&) = delete;

 private:
  std::optional<std::size_t> outer_;
};

}  // namespace dataset
