// A file beside the test executable that a test writes (a plug-in's settings
// file, say): removed for the test and put back as it was afterwards. Tests
// that use the same file take a resource lock on it in CTest.
#pragma once

#include <filesystem>
#include <string>

#include "platform/core/paths.h"
#include "platform/core/profile.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

class FileBesideExecutable {
 public:
  explicit FileBesideExecutable(const std::string& name) : path_(plat::ExecutableFolder() + "/" + name) {
    had_ = std::filesystem::exists(path_);
    if (had_) saved_ = ReadBytes(path_);
    std::filesystem::remove(path_);
  }
  ~FileBesideExecutable() {
    std::filesystem::remove(path_);
    if (had_) WriteBytes(path_, saved_);
    plat::FlushProfileCache();
  }
  FileBesideExecutable(const FileBesideExecutable&) = delete;
  FileBesideExecutable& operator=(const FileBesideExecutable&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  bool had_ = false;
  std::string saved_;
};

}  // namespace testsupport
