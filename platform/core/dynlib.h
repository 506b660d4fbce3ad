#pragma once
// Run-time binding of our shared libraries (dlopen/dlsym).
#include <string>
#include <string_view>

#include "platform/core/api.h"

namespace plat {

class PLAT_API Library {
 public:
  Library() = default;
  ~Library();  // frees the library
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  // A path with a '/' is used as given; a bare file name is looked up in the
  // executable's folder first, then by the system's search.
  bool Load(const std::string& nameOrPath);
  // Only from the executable's folder (never from the search path).
  bool LoadBesideExecutable(const std::string& fileName);
  // Exported symbol, or null. A stdcall-decorated name "_Name@N" resolves to
  // the undecorated export "Name" (ELF has no such decoration).
  void* Symbol(const char* name) const;
  template <typename F>
  F Function(const char* name) const {
    return reinterpret_cast<F>(Symbol(name));
  }
  bool IsLoaded() const { return handle_ != nullptr; }
  void Free();
  const std::string& Error() const { return error_; }
  const std::string& Path() const { return path_; }

 private:
  bool Open(const std::string& path);  // dlopen as given; records path or error
  void* handle_ = nullptr;
  std::string path_;
  std::string error_;
};

// "_ParvelOpen@0" -> "ParvelOpen"; other names unchanged.
PLAT_API std::string UndecoratedName(std::string_view name);

}  // namespace plat
