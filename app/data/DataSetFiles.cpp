#include "app/data/DataSetFiles.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>

#include "app/data/TesselIO.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"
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

}  // namespace

std::string SafeFileName(const std::string& title, const std::string& ext) {
  std::string t = title;
  for (char& c : t)
    if (IsRefused(static_cast<unsigned char>(c))) c = '_';
  if (t.empty() || t == ".")
    t = "_";
  else if (t == "..")
    t = "__";
  const std::size_t room = ext.size() < kMaxFileNameBytes ? kMaxFileNameBytes - ext.size() : 1;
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
  return plat::JoinPath(folder, plat::FileNameOf(plat::ResolveNoCase(folder, name)));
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
    std::string value;
    io.ReadString(section, key.c_str(), value);
    found.emplace(static_cast<int>(n), value);
  }
  // Missing keys load nothing, so they take no room: a key numbered near
  // the count must not size the list.
  out.reserve(found.size());
  for (auto& [n, v] : found) out.push_back(std::move(v));
  return out;
}

IndexFileWriter::IndexFileWriter(std::string path) : path_(std::move(path)) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = plat::FolderOf(path_);
  work_ = plat::JoinPath(folder.empty() ? "." : folder, "." + plat::FileNameOf(path_) + ".saving" +
                                                            std::to_string(::getpid()) + "-" +
                                                            std::to_string(counter.fetch_add(1)));
  // Keys of an earlier save stay as they were, as when writing in place.
  std::string old;
  if (plat::FileExists(path_) && plat::ReadWholeFile(path_, old))
    ok_ = plat::WriteFileAtomic(work_, old);
  else
    ok_ = !plat::FolderExists(path_);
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
  bool ok = ok_ && plat::FileExists(work_) && std::rename(work_.c_str(), path_.c_str()) == 0;
  if (!ok) ::unlink(work_.c_str());
  plat::FlushProfileCache(work_);
  plat::FlushProfileCache(path_);
  return ok;
}

bool WriteTextFile(const std::string& path, const std::string& text) { return plat::WriteFileAtomic(path, text); }

}  // namespace dataset
