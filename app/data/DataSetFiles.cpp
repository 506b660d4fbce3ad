#include "app/data/DataSetFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "app/data/TesselIO.h"
#include "platform/core/memory.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"
#include "platform/core/staged_writes.h"
#include "platform/core/text.h"

namespace dataset {

namespace {

bool IsRefused(unsigned char c) {
  if (c < 0x20 || c == 0x7f) return true;
  switch (c) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

// A new file of our own holding data, not synced: the copy an index's keys
// go into is synced once, when it is put in place. A name that exists
// already (a link or anything planted) is refused.
bool CreateUnsynced(const std::string& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && !data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) data.remove_prefix(static_cast<std::size_t>(n));
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

}  // namespace

std::string SafeFileName(const std::string& title, const std::string& ext) {
  std::string t = title;
  for (char& c : t)
    if (IsRefused(static_cast<unsigned char>(c))) c = '_';
  if (t.empty() || t == ".")
    t = "_";
  else if (t == "..")
    t = "__";
  const std::size_t room = ext.size() < plat::kMaxFileNameBytes ? plat::kMaxFileNameBytes - ext.size() : 1;
  if (t.size() > room) t = std::string(plat::CutUtf8(t, room));
  if (t.empty()) t = "_";
  return t + ext;
}

std::string UniqueFileName(std::set<std::string>& used, const std::string& title, const std::string& ext) {
  std::string name = SafeFileName(title, ext);
  for (int n = 2; !used.insert(plat::ToUpperAscii(name)).second; ++n)
    name = SafeFileName(title, "_" + std::to_string(n) + ext);
  return name;
}

bool IsBareFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
  if (!IsBareFileName(name)) return {};
  std::string found = plat::ResolveNoCase(folder, name);
  // A name that is no UTF-8 names its file by its bytes; failing that, by
  // its code-page-932 text (a data set whose files were renamed to UTF-8).
  if (!plat::IsValidUtf8(name) && !IsLink(plat::JoinPath(folder, found)) &&
      !plat::FileExists(plat::JoinPath(folder, found))) {
    const std::string decoded = plat::ResolveNoCase(folder, plat::ToUtf8(name));
    if (IsBareFileName(decoded) && plat::FileExists(plat::JoinPath(folder, decoded))) found = decoded;
  }
  return plat::JoinPath(folder, plat::FileNameOf(found));
}

std::vector<std::string> ReadNumberedKeys(const std::string& file, const char* section, const char* prefix, int count) {
  std::vector<std::string> out;
  if (count <= 0) return out;
  const std::string pre = prefix;
  std::map<int, std::string> found;
  const CTesselIO io(file);
  for (const std::string& key : io.KeyNames(section)) {
    if (key.size() <= pre.size() || !plat::EqualsNoCase(std::string_view(key).substr(0, pre.size()), pre)) continue;
    const std::string digits = key.substr(pre.size());
    // Only the form "%d" writes: no sign, no leading zero, no blanks.
    if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) continue;
    bool numeric = true;
    for (char c : digits) numeric = numeric && c >= '0' && c <= '9';
    if (!numeric) continue;
    const long long n = std::stoll(digits);
    if (n >= count || found.count(static_cast<int>(n)) != 0) continue;
    // The first key of that name holds, as every read of it gets.
    // Names of files: the bytes the file system holds them by.
    std::string value;
    io.ReadValueBytes(section, key.c_str(), value);
    found.emplace(static_cast<int>(n), value);
  }
  // Missing keys load nothing, so they take no room: a key numbered near
  // the count must not size the list.
  out.reserve(found.size());
  for (auto& [n, v] : found) out.push_back(std::move(v));
  return out;
}

IndexFileWriter::IndexFileWriter(std::string path) : path_(std::move(path)) {
  work_ = plat::TempPathBeside(path_, ".saving");
  // Keys of an earlier save stay as they were, as when writing in place. A
  // link in its place is not the earlier index: its target is not copied.
  struct stat st;
  std::string old;
  if (::lstat(path_.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
    ok_ = true;
  else
    ok_ = S_ISREG(st.st_mode) && plat::ReadWholeFile(path_, old);
  // The keys go into a regular file of our own, whatever was planted there.
  ok_ = ok_ && CreateUnsynced(work_, old);
  plat::FlushProfileCache(work_);
  keys_.emplace(work_, CTesselIO::Mode::Batch);
}

IndexFileWriter::~IndexFileWriter() {
  if (!done_) {
    ::unlink(work_.c_str());
    plat::FlushProfileCache(work_);
  }
}

bool IndexFileWriter::Commit() {
  if (done_) return false;
  done_ = true;
  // The held keys replace the copy; the copy, synced, takes the index's name
  // (with the rest of a staged save, when one is open).
  bool ok = ok_ && keys_->Commit() == 1 && plat::PlaceFile(work_, path_);
  if (!ok) ::unlink(work_.c_str());
  plat::FlushProfileCache(work_);
  plat::FlushProfileCache(path_);
  return ok;
}

namespace {
// A record is a few folders; a larger file is none of ours.
constexpr std::uint64_t kMaxRecordBytes = 1u << 20;
}  // namespace

std::vector<std::string> SavesUnderWay::Folders() const {
  std::vector<std::string> out;
  std::string text;
  if (file_.empty() || !plat::ReadRegularFile(file_, text, kMaxRecordBytes)) return out;
  // Each entry ends with a NUL: a path may hold any other byte.
  std::size_t at = 0;
  for (std::size_t nul; (nul = text.find('\0', at)) != std::string::npos; at = nul + 1)
    if (nul > at) out.push_back(text.substr(at, nul - at));
  return out;
}

bool SavesUnderWay::Write(const std::vector<std::string>& folders) {
  if (folders.empty()) return ::unlink(file_.c_str()) == 0 || errno == ENOENT;
  std::string text;
  for (const std::string& f : folders) text.append(f).push_back('\0');
  return plat::WriteFileAtomic(file_, text, plat::LinkRule::Replace);
}

bool SavesUnderWay::Add(const std::string& folder) {
  if (file_.empty() || folder.empty() || folder.find('\0') != std::string::npos) return false;
  std::vector<std::string> folders = Folders();
  if (std::find(folders.begin(), folders.end(), folder) != folders.end()) return true;
  folders.push_back(folder);
  return Write(folders);
}

void SavesUnderWay::Remove(const std::string& folder) {
  if (file_.empty()) return;
  std::vector<std::string> folders = Folders();
  const auto kept = std::remove(folders.begin(), folders.end(), folder);
  if (kept == folders.end()) return;
  folders.erase(kept, folders.end());
  Write(folders);
}

bool IsInterruptedSeries(const std::string& folder) {
  const std::string zel = plat::JoinPath(folder, plat::FileNameOf(folder) + ".zel");
  if (!plat::FileExists(zel) || plat::FileExists(plat::JoinPath(folder, "PRF/ProfileIndex"))) return false;
  int count = 0;
  CTesselIO(zel).ReadInt(kZelSection, "SetFileCount", &count);
  return !ReadNumberedKeys(zel, kZelSection, "SetFileName", count).empty();
}

bool WriteTextFile(const std::string& path, const std::string& text) {
  return plat::WriteFileAtomic(path, text, kDataSetLinks);
}

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

SetFileKind PeekSetFileKind(const std::string& path) {
  // The type is line 2; both lines are short numbers.
  std::string head(256, '\0');
  const int fd = plat::OpenRegularFile(path);
  if (fd < 0) return SetFileKind::Unknown;
  const ssize_t n = ::read(fd, head.data(), head.size());
  ::close(fd);
  if (n <= 0) return SetFileKind::Unknown;
  head.resize(static_cast<std::size_t>(n));
  const std::size_t first = head.find("\r\n");
  if (first == std::string::npos) return SetFileKind::Unknown;
  const std::size_t second = head.find("\r\n", first + 2);
  if (second == std::string::npos) return SetFileKind::Unknown;
  const std::string line = head.substr(first + 2, second - first - 2);
  if (line.empty() || line.find_first_not_of("+-0123456789") != std::string::npos) return SetFileKind::Unknown;
  errno = 0;
  const long long v = std::strtoll(line.c_str(), nullptr, 10);
  if (errno != 0) return SetFileKind::Unknown;
  // The library keeps the low 16 bits; either decay bit makes a decay set.
  const auto type = static_cast<uint16_t>(static_cast<unsigned long long>(v));
  return (type & (2 | 8)) != 0 ? SetFileKind::Decay : SetFileKind::Other;
}

namespace {
thread_local OpenBudget* g_openBudget = nullptr;
std::atomic<bool> g_openMemorySet{false};
std::atomic<std::size_t> g_openMemory{0};
}  // namespace

OpenBudget::OpenBudget(std::size_t limit, std::size_t bytes) : limit_(limit), bytes_(bytes), outer_(g_openBudget) {
  g_openBudget = this;
}

OpenBudget::~OpenBudget() { g_openBudget = outer_; }

OpenBudget* OpenBudget::Current() { return g_openBudget; }

bool OpenBudget::TakeBytes(std::size_t bytes) {
  if (bytes > bytes_ - std::min(bytesUsed_, bytes_)) {
    refused_ = true;
    return false;
  }
  bytesUsed_ += bytes;
  return true;
}

bool OpenBudget::Take(const std::string& file, std::size_t points) {
  if (refused_) return false;
  const std::size_t cost = points + kRecordPoints;
  // A file that cannot be told apart counts as one of its own: it was there
  // to be read.
  struct stat st;
  const bool first =
      ::stat(file.c_str(), &st) != 0 ||
      files_.emplace(static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)).second;
  const std::size_t distinct = first ? distinct_ + cost : distinct_;
  if (points > limit_ - std::min(used_, limit_) || charged_ + cost > 2 * distinct) {
    refused_ = true;
    return false;
  }
  const std::size_t bytes = points > kNoLimit / kPointBytes ? kNoLimit : points * kPointBytes;
  if (!TakeBytes(bytes)) return false;
  used_ += points;
  charged_ += cost;
  distinct_ = distinct;
  return true;
}

bool OpenBudget::TakeRecord() { return !refused_ && TakeBytes(kRecordBytes); }

bool TakeOpenPoints(const std::string& file, std::size_t points) {
  OpenBudget* budget = OpenBudget::Current();
  return budget == nullptr || budget->Take(file, points);
}

bool TakeOpenRecord() {
  OpenBudget* budget = OpenBudget::Current();
  return budget == nullptr || budget->TakeRecord();
}

std::size_t OpenMemory() { return g_openMemorySet.load() ? g_openMemory.load() : plat::MemoryAvailable(); }

ScopedOpenMemory::ScopedOpenMemory(std::size_t bytes) {
  if (g_openMemorySet.load()) outer_ = g_openMemory.load();
  g_openMemory = bytes;
  g_openMemorySet = true;
}

ScopedOpenMemory::~ScopedOpenMemory() {
  if (outer_) g_openMemory = *outer_;
  g_openMemorySet = outer_.has_value();
}

bool OpenRefused() {
  const OpenBudget* budget = OpenBudget::Current();
  return budget != nullptr && budget->Refused();
}

}  // namespace dataset
