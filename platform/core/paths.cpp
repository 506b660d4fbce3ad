/*
 * Splits and joins path strings, lists folders, and reads and writes whole files so that a caller
 * gets one complete version or a failure. FileExists and the reads look a name up through
 * StagedReadPath, while the folder functions look at the disk directly. A read goes from
 * ReadRegularFileInto to ReadOnce and OpenRegularFile, and starts over when the file changed under
 * it. A write goes to a temporary name from TempPathBeside, is synced by WriteNewFile and then
 * renamed over the target. Between calls only the counter for temporary names and the read hook
 * are kept.
 */
#include "platform/core/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

#include "platform/core/staged_writes.h"
#include "platform/core/text.h"

namespace plat {
namespace {

inline bool IsSep(char c) { return c == '/' || c == '\\'; }

std::size_t LastSep(std::string_view p) {
  // i stays one above the index looked at, so the unsigned counter stops at 0 instead of wrapping.
  for (std::size_t i = p.size(); i > 0; --i)
    if (IsSep(p[i - 1])) return i - 1;
  return std::string_view::npos;
}

// Only ASCII letters change; the bytes of a multi-byte UTF-8 character pass through as they are.
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// '*' and '?' glob, ASCII letters folded; no brackets, no escapes.
bool MatchNoCase(std::string_view pat, std::string_view name) {
  // starP is the last '*' met and starN the place in name where the text after it is being tried.
  // For "*.ini" on "a.b.ini" the '.' at 1 matches, 'b' fails against 'i', and the retries move
  // starN on to 3, where ".ini" fits to the end.
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    // Tested before the literal match, so a '*' in the pattern stays a wildcard even where the
    // name has a '*' itself.
    if (p < pat.size() && pat[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pat.size() && (pat[p] == '?' || Lower(pat[p]) == Lower(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // The last '*' takes one more character and the rest is tried again. Earlier stars need no
      // retry: whatever they could take, the last one can take too.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

// write may take only part of the data, so the loop goes on from where it stopped; a signal before
// any byte was written is no failure. Empty data succeeds without a call.
bool WriteAll(int fd, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string ExecutablePath() {
  std::string buf(512, '\0');
  for (;;) {
    // readlink cuts a long path silently and adds no NUL, so a result that fills the buffer counts
    // as cut: a path of exactly 512 bytes is read again with 1024.
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

std::string ExecutableFolder() { return FolderOf(ExecutablePath()); }

std::string JoinPath(std::string_view a, std::string_view b) {
  if (b.empty()) return std::string(a);
  // Only '/' makes b absolute; leading backslashes are stripped below, so "a" and "\b" give "a/b".
  if (a.empty() || b.front() == '/') return std::string(b);
  while (!b.empty() && IsSep(b.front())) b.remove_prefix(1);
  // Trailing separators of a go, but its first character stays, so "/" and "x" give "/x" and "a//"
  // and "b" give "a/b".
  std::string out(a);
  while (out.size() > 1 && IsSep(out.back())) out.pop_back();
  if (!IsSep(out.back())) out += '/';
  out += b;
  return out;
}

std::string FolderOf(std::string_view path) {
  const std::size_t i = LastSep(path);
  if (i == std::string_view::npos) return {};
  // Without this case the cut at 0 would give "", which JoinPath and ListFolder take as the
  // current folder.
  if (i == 0 && path[0] == '/') return "/";  // a file in the root folder
  return std::string(path.substr(0, i));
}

std::string FileNameOf(std::string_view path) {
  const std::size_t i = LastSep(path);
  return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

std::string FileTitleOf(std::string_view path) {
  std::string name = FileNameOf(path);
  const std::size_t dot = name.rfind('.');
  // A dot in front is part of the name, not the start of an extension: ".profile" stays whole, and
  // "a.tar.gz" becomes "a.tar". ExtensionOf keeps the same rule.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string ExtensionOf(std::string_view path) {
  const std::string name = FileNameOf(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string NormalizeSeparators(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(StagedReadPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The caller owns the descriptor and closes it. *st may have been written even when -1 is
// returned.
int OpenRegularFile(const std::string& name, struct ::stat* st) {
  struct ::stat own;
  struct ::stat& s = st != nullptr ? *st : own;
  const std::string path = StagedReadPath(name);
  // Only a regular file is opened at all: opening a device may do something
  // of its own. The descriptor is checked again, for a file swapped meanwhile.
  if (path.empty() || ::stat(path.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return -1;
  // O_NONBLOCK keeps the open from waiting on a FIFO put there since the stat, and O_NOCTTY keeps
  // a terminal from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool FolderExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolders(const std::string& path) {
  if (path.empty()) return false;
  if (FolderExists(path)) return true;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // Each round takes the path up to the next '/', so "a/b/c" makes "a", "a/b" and, once no '/'
    // is left, the whole path.
    pos = path.find('/', pos + 1);
    const std::string part = path.substr(0, pos);
    if (part.empty() || part == "/") continue;
    // EEXIST also comes back for a plain file of that name, which is why the result rests on
    // FolderExists at the end. Folders made before a failure stay.
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return FolderExists(path);
}

std::string ResolveNoCase(const std::string& folder, const std::string& name) {
  struct stat st;
  // lstat, so that a link with the exact name counts as found even when its target is missing.
  if (::lstat(JoinPath(folder, name).c_str(), &st) == 0) return name;
  for (const std::string& entry : ListFolder(folder, ListKind::All))
    if (EqualsNoCase(entry, name)) return entry;
  return name;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) { return MatchNoCase(pattern, name); }

std::vector<std::string> ListFolder(const std::string& folder, ListKind kind, std::string_view pattern) {
  std::vector<std::string> out;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  // A folder that cannot be opened gives the same empty list as one without entries.
  if (dir == nullptr) return out;
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!pattern.empty() && pattern != "*" && !MatchNoCase(pattern, name)) continue;
    if (kind != ListKind::All) {
      bool isDir;
      if (e->d_type == DT_DIR) {
        isDir = true;
      } else if (e->d_type == DT_REG) {
        isDir = false;
      } else {
        // Unknown type or a link: look at what it points to.
        struct stat st;
        // Flag 0 follows links, so a link is listed as what it names. A dangling link is left out
        // here, yet ListKind::All lists it, since it skips this check.
        if (::fstatat(dfd, e->d_name, &st, 0) != 0) continue;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        isDir = S_ISDIR(st.st_mode);
      }
      if (isDir != (kind == ListKind::Folders)) continue;
    }
    // Copied now, because the next readdir may overwrite the entry that name points into.
    out.emplace_back(name);
  }
  ::closedir(dir);
  // The order the Windows file system lists names in: bytes compared with
  // ASCII letters folded to upper case ('_' after the letters), exact bytes
  // breaking ties, so indexes built from a listing are stable.
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      // Compared as unsigned, so bytes of 0x80 and above sort after ASCII whether char is signed
      // or not.
      const auto ca = static_cast<unsigned char>(Upper(a[i]));
      const auto cb = static_cast<unsigned char>(Upper(b[i]));
      if (ca != cb) return ca < cb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  });
  return out;
}

std::string TempPathBeside(const std::string& path, std::string_view tag) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = FolderOf(path);
  std::string suffix(tag);
  // The pid keeps processes apart, the counter calls within one process.
  suffix.append(std::to_string(::getpid())).append("-").append(std::to_string(counter.fetch_add(1)));
  // The 1 is for the leading dot. With tag ".tmp", pid 1234 and counter 7 the suffix has 10 bytes,
  // which leaves 244 for the name. A suffix too long by itself gives 0 rather than an unsigned
  // wrap.
  const std::size_t room = kMaxFileNameBytes > suffix.size() + 1 ? kMaxFileNameBytes - suffix.size() - 1 : 0;
  // Built with append: GCC 12 warns falsely on the operator+ chain at -O3.
  std::string name = ".";
  name.append(CutUtf8(FileNameOf(path), room)).append(suffix);
  return JoinPath(folder.empty() ? "." : folder, name);
}

bool WriteFileAtomic(const std::string& path, std::string_view data, LinkRule links) {
  if (path.empty()) return false;
  // Comes before any look at the disk; the link rule plays no part in a staged write.
  if (StagedWrites* staged = StagedWrites::Covering(path)) return staged->Stage(path, data);
  std::string target = path;
  struct stat st;
  bool existed = ::lstat(path.c_str(), &st) == 0;
  if (existed && S_ISLNK(st.st_mode)) {
    if (links == LinkRule::Follow) {
      // Write through a link to the file it names, not over the link.
      if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
      }
      // st described the link until here; the new file must take the permissions of the target.
      existed = ::stat(target.c_str(), &st) == 0;
    } else {
      // The link itself is replaced; nothing of its target is kept.
      existed = false;
    }
  }
  // The rename would otherwise put a regular file in place of a device or FIFO.
  if (existed && !S_ISREG(st.st_mode)) return false;

  // Beside the target, not beside the link: rename works only within one file system, and the link
  // may lead to another.
  const std::string tmp = TempPathBeside(target, ".tmp");
  if (!WriteNewFile(tmp, data, existed ? &st : nullptr)) return false;
  if (::rename(tmp.c_str(), target.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

bool WriteNewFile(const std::string& path, std::string_view data, const struct ::stat* like) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  // Set on the open descriptor because the umask applies to the mode given to open, not to fchmod.
  if (like != nullptr) ok = ::fchmod(fd, like->st_mode & 07777) == 0;
  // The data is synced before WriteFileAtomic renames the file, so that the final name is not
  // given to contents still unwritten.
  ok = ok && WriteAll(fd, data) && ::fdatasync(fd) == 0;
  // close comes first in the expression so that it runs after a failure too; its own result counts
  // because a write error may show only there.
  ok = (::close(fd) == 0) && ok;
  // O_EXCL made sure that this call created the file, so nobody else's is removed.
  if (!ok) ::unlink(path.c_str());
  return ok;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  return ReadRegularFile(path, out, std::numeric_limits<std::uint64_t>::max());
}

bool ReadRegularFile(const std::string& path, std::string& out, std::uint64_t maxBytes) {
  std::string data;
  // Read into a string of its own, so that out keeps its contents on failure.
  if (!ReadRegularFileInto(path, data, maxBytes)) return false;
  out = std::move(data);
  return true;
}

namespace {
// Read and set without a lock, so set it while no other thread is reading files.
std::function<void(const std::string&)> g_readHook;

// The file did not change between the two looks: same size, same times.
bool Unchanged(const struct stat& a, const struct stat& b) {
  // The change time also shows a rewrite of equal size whose modification time was set back.
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Only kChanged is worth another try; kFailed ends the read at once.
enum class ReadResult { kWhole, kChanged, kFailed };

ReadResult ReadOnce(const std::string& path, std::string& buf, std::uint64_t maxBytes) {
  struct stat before;
  const int fd = OpenRegularFile(path, &before);
  if (fd < 0) return ReadResult::kFailed;
  // Closes the descriptor on every return below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const auto size = static_cast<std::uint64_t>(before.st_size);
  if (before.st_size < 0 || size > maxBytes) return ReadResult::kFailed;
  // One byte more than the size shows a file that grew meanwhile.
  buf.resize(static_cast<std::size_t>(size) + 1);
  std::size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadResult::kFailed;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (g_readHook) g_readHook(path);
  }
  struct stat after;
  if (::fstat(fd, &after) != 0) return ReadResult::kFailed;
  buf.resize(got);
  // With a size of 10 the buffer holds 11: a file that grew gives 11 bytes, one cut to 6 gives 6,
  // and both count as changed. So does a file that reports size 0 but yields bytes.
  return got == size && Unchanged(before, after) ? ReadResult::kWhole : ReadResult::kChanged;
}
}  // namespace

bool ReadRegularFileInto(const std::string& path, std::string& buf, std::uint64_t maxBytes) {
  for (int attempt = 0; attempt < kFileReadTries; ++attempt) {
    // Each try opens the path anew, so a file replaced by rename is read in its new version.
    const ReadResult r = ReadOnce(path, buf, maxBytes);
    if (r != ReadResult::kChanged) return r == ReadResult::kWhole;
  }
  return false;
}

void SetFileReadHook(std::function<void(const std::string& path)> hook) { g_readHook = std::move(hook); }

std::string ComDevicePath(int port) {
  if (port < 0) return {};
  const std::string name = "LUMIVEX_COM" + std::to_string(port);
  const char* named = std::getenv(name.c_str());
  // A variable that is set but empty counts as not set.
  if (named != nullptr && *named != '\0') return named;
  // COM0 has no default device: the number below would be -1.
  if (port == 0) return {};
  return "/dev/ttyS" + std::to_string(port - 1);
}

}  // namespace plat
