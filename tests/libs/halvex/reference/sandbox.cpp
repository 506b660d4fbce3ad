/*
 * Reruns the current test program in a temporary folder of its own and reports how that went. Run
 * fills the folder, starts the copy with an extra environment variable, waits and deletes the
 * folder. Inside looks for that variable, and MarkRan leaves a file that Run checks before the
 * deletion.
 */
#include "tests/libs/halvex/reference/sandbox.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace sandbox {

namespace fs = std::filesystem;
constexpr char kEnv[] = "LUMIVEX_FIT_SANDBOX";

constexpr char kRanFile[] = "sandbox-ran";

bool Inside() { return std::getenv(kEnv) != nullptr; }

// In the child this path is the copy, so the marker lands in the private folder.
void MarkRan() { std::ofstream(fs::read_symlink("/proc/self/exe").parent_path() / kRanFile) << "1"; }

int Run(const std::string& filter, const std::map<std::string, std::string>& files, bool hugeStack) {
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  std::string tmpl = (fs::temp_directory_path() / "fitsandbox-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return -1;
  const fs::path dir = tmpl;
  const fs::path copy = dir / exe.filename();
  // A link would not do: /proc/self/exe resolves to the target, back in the original folder.
  fs::copy_file(exe, copy);
  for (const auto& e : fs::directory_iterator(exe.parent_path())) {
    const std::string name = e.path().filename().string();
    if (name.find(".so") != std::string::npos) fs::create_symlink(e.path(), dir / name);
  }
  for (const auto& [name, content] : files) std::ofstream(dir / name, std::ios::binary) << content;

  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  envs.emplace_back(std::string(kEnv) + "=1");
  std::vector<char*> envp;
  // These pointers refer into envs, which must not change afterwards.
  for (auto& s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string a0 = copy.string(), a1 = "--gtest_filter=" + filter;
  char* argv[] = {a0.data(), a1.data(), nullptr};
  int status = -1;
  const pid_t pid = fork();
  if (pid == 0) {
    if (hugeStack) {
      const rlimit huge{rlim_t(1) << 40, rlim_t(1) << 40};
      setrlimit(RLIMIT_STACK, &huge);
    }
    execve(a0.c_str(), argv, envp.data());
    _exit(127);
  }
  if (pid > 0 && waitpid(pid, &status, 0) != pid) status = -1;
  const bool ran = fs::exists(dir / kRanFile);
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (status == -1) return -1;
  // Death by signal 11 gives 139.
  const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return rc == 0 && !ran ? -2 : rc;
}

}  // namespace sandbox
