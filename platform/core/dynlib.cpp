#include "platform/core/dynlib.h"

#include <dlfcn.h>

#include <cctype>

#include "platform/core/paths.h"

namespace plat {

namespace {

std::string DlError() {
  const char* e = dlerror();
  return e ? e : "unknown error";
}

}  // namespace

Library::~Library() { Free(); }

void Library::Free() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
  path_.clear();
}

bool Library::Open(const std::string& path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    error_ = DlError();
    return false;
  }
  path_ = path;
  return true;
}

bool Library::Load(const std::string& nameOrPath) {
  Free();
  error_.clear();
  if (nameOrPath.empty()) {
    error_ = "empty library name";
    return false;
  }
  if (nameOrPath.find('/') != std::string::npos) {
    return Open(nameOrPath);
  }
  // A copy beside the executable wins, also when it fails to load: never
  // fall back to another copy of the same library.
  const std::string folder = ExecutableFolder();
  if (!folder.empty() && FileExists(JoinPath(folder, ResolveNoCase(folder, nameOrPath))))
    return LoadBesideExecutable(nameOrPath);
  // The system's search (a bare name without '/' makes dlopen search).
  return Open(nameOrPath);
}

bool Library::LoadBesideExecutable(const std::string& fileName) {
  Free();
  error_.clear();
  // A name with a folder part could leave the executable's folder.
  if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..") {
    error_ = "not a plain file name: " + fileName;
    return false;
  }
  const std::string folder = ExecutableFolder();
  if (folder.empty()) {
    error_ = "executable folder unknown";
    return false;
  }
  const std::string path = JoinPath(folder, ResolveNoCase(folder, fileName));
  if (!FileExists(path)) {
    error_ = path + ": no such file";
    return false;
  }
  return Open(path);
}

void* Library::Symbol(const char* name) const {
  if (!handle_ || name == nullptr) return nullptr;
  const std::string plain = UndecoratedName(name);
  dlerror();
  return dlsym(handle_, plain.c_str());
}

std::string UndecoratedName(std::string_view name) {
  // "_Name@N": a leading underscore, a non-empty name, '@' and decimal digits.
  if (name.size() < 4 || name[0] != '_') return std::string(name);
  const auto at = name.rfind('@');
  if (at == std::string_view::npos || at < 2 || at + 1 == name.size()) return std::string(name);
  for (size_t i = at + 1; i < name.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::string(name);
  return std::string(name.substr(1, at - 1));
}

}  // namespace plat
