#pragma once
// For test programs whose device library keeps its files beside the
// executable: the program runs itself again from a private folder holding a
// copy of it and links to the libraries beside it, so parallel tests never
// share those files. The folder is removed at exit.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/paths.h"

namespace testsupport {

// The private folder when the program already runs there. Otherwise it
// starts itself again there and comes back only when that failed, with "".
// envName names the variable that hands the folder to the new run; prefix
// starts the folder's name. beside names what else of the executable's
// folder the run needs: files are copied (the run may change its copy),
// folders linked.
inline std::string RunFromPrivateFolder(const char* envName, const char* prefix,
                                        const std::vector<std::string>& beside = {}) {
  static std::string dir;
  if (const char* d = std::getenv(envName)) {
    dir = d;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    return dir;
  }
  const std::string exe = plat::ExecutablePath();
  const std::string bin = plat::FolderOf(exe);
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  if (!mkdtemp(templ.data())) return {};
  const std::string copy = templ + "/" + plat::FileNameOf(exe);
  {
    std::ifstream in(exe, std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
  }
  chmod(copy.c_str(), 0755);
  if (DIR* d = opendir(bin.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.find(".so") != std::string::npos) symlink((bin + "/" + n).c_str(), (templ + "/" + n).c_str());
    }
    closedir(d);
  }
  for (const std::string& n : beside) {
    const std::filesystem::path from = bin + "/" + n, to = templ + "/" + n;
    std::error_code ec;
    if (std::filesystem::is_directory(from, ec))
      std::filesystem::create_directory_symlink(from, to, ec);
    else
      std::filesystem::copy_file(from, to, ec);
  }
  std::ifstream cmd("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string a; std::getline(cmd, a, '\0');) args.push_back(a);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  setenv(envName, templ.c_str(), 1);
  setenv("XDG_CONFIG_HOME", templ.c_str(), 1);
  execv(copy.c_str(), argv.data());
  return {};
}

}  // namespace testsupport
