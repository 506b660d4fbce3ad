// File names and index files of a data set. Profile, IRF and spectrum names
// become file names, and names read back from index and set files name files
// in the data set's folders; neither may reach outside those folders.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace dataset {

// Longest file name the file system takes, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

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
// The path of a stored name inside folder (exact case first, then any case);
// empty when the name is not a bare file name.
std::string PathInFolder(const std::string& folder, const std::string& name);

// Values of the keys prefix0, prefix1, ... below count that the file holds,
// in index order (missing keys are left out). Only keys the file holds are
// looked at, so a huge count costs nothing.
std::vector<std::string> ReadNumberedKeys(const std::string& file, const char* section, const char* prefix, int count);

// An index file replaced whole: keys are written into a copy beside it, and
// Commit puts the copy in place with one rename. Until then a reader sees the
// previous index; a writer destroyed without Commit leaves it untouched.
class IndexFileWriter {
 public:
  explicit IndexFileWriter(std::string path);
  ~IndexFileWriter();
  IndexFileWriter(const IndexFileWriter&) = delete;
  IndexFileWriter& operator=(const IndexFileWriter&) = delete;

  // The file to write the keys into.
  const std::string& WorkPath() const { return work_; }
  bool Ok() const { return ok_; }
  bool Commit();

 private:
  std::string path_;
  std::string work_;
  bool ok_ = false;
  bool done_ = false;
};

// Writes a whole file atomically with CR-LF line ends already in text.
bool WriteTextFile(const std::string& path, const std::string& text);

}  // namespace dataset
