#include "platform/core/profile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"

namespace plat {
namespace {

// Values are cut like a read into the program's 1024-byte buffer.
constexpr std::size_t kConvenienceBuffer = 1024;

// Spaces around values are dropped; tabs are kept, so that a value opening
// with a tab still reads as present (the readers cut at the first tab).
std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}
// Names (sections, keys) lose spaces and tabs around them.
std::string_view TrimName(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

namespace profile_detail {

// Case-insensitive (ASCII) hashing, so lookups need no folded copies.
struct NoCaseHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const {
    std::size_t h = 1469598103934665603ull;
    for (char c : s) {
      const char f = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      h = (h ^ static_cast<unsigned char>(f)) * 1099511628211ull;
    }
    return h;
  }
};
struct NoCaseEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return EqualsNoCase(a, b); }
};
using NoCaseIndex = std::unordered_map<std::string, std::size_t, NoCaseHash, NoCaseEq>;

struct Key {
  std::string name;   // as written (decoded), trimmed
  std::string value;  // decoded, trimmed, unquoted
  std::size_t line;
};

struct Section {
  std::string name;
  std::size_t header;       // line of "[name]"
  std::size_t end;          // one past its last line
  std::size_t lastKeyLine;  // header when it has no key
  std::vector<Key> keys;    // in file order
  NoCaseIndex firstKey;     // name -> index into keys
};

// A file as lines (raw bytes, line ends removed) with an index over them.
struct Parsed {
  std::vector<std::string> lines;
  std::vector<Section> sections;
  NoCaseIndex firstSection;  // name -> index into sections

  void Split(std::string_view data) {
    lines.clear();
    std::size_t pos = 0;
    while (pos < data.size()) {
      std::size_t nl = data.find('\n', pos);
      std::size_t end = nl == std::string_view::npos ? data.size() : nl;
      std::size_t cut = end;
      if (cut > pos && data[cut - 1] == '\r') --cut;
      lines.emplace_back(data.substr(pos, cut - pos));
      pos = nl == std::string_view::npos ? data.size() : nl + 1;
    }
  }

  // What Index makes of one line: a section header with its name, a key
  // line with its name and value, or neither.
  enum class Kind { Other, Header, Key };
  struct LineInfo {
    Kind kind = Kind::Other;
    std::string name;
    std::string value;
  };
  static LineInfo Classify(std::string_view raw, bool firstLine) {
    LineInfo info;
    if (firstLine && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
    std::string decoded;
    if (!IsValidUtf8(raw)) {
      decoded = Cp932ToUtf8(raw);
      raw = decoded;
    }
    const std::string_view line = TrimName(raw);
    if (line.empty() || line.front() == ';') return info;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) return info;
      info.kind = Kind::Header;
      info.name = std::string(TrimName(line.substr(1, close - 1)));
      return info;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return info;
    info.kind = Kind::Key;
    info.name = std::string(TrimName(line.substr(0, eq)));
    info.value = ValueOf(raw);
    return info;
  }

  void Index() {
    sections.clear();
    firstSection.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      LineInfo info = Classify(lines[i], i == 0);
      if (info.kind == Kind::Header) {
        if (!sections.empty()) sections.back().end = i;
        Section s;
        s.name = std::move(info.name);
        s.header = i;
        s.end = lines.size();
        s.lastKeyLine = i;
        firstSection.emplace(s.name, sections.size());
        sections.push_back(std::move(s));
      } else if (info.kind == Kind::Key && !sections.empty()) {  // keys before any section match nothing
        Section& s = sections.back();
        s.lastKeyLine = i;
        s.firstKey.emplace(info.name, s.keys.size());
        s.keys.push_back(Key{std::move(info.name), std::move(info.value), i});
      }
    }
  }

  // One write on the lines, the index kept valid: a null value deletes the
  // key, a null key every section of the name. An existing key is changed in
  // place, a new one goes after the last key of its section, a new section at
  // the end. False when the lines stay as they were.
  bool Apply(std::string_view sec, const char* key, const char* value) {
    if (key == nullptr) {
      // From the last section, so that the line numbers stay valid.
      bool any = false;
      for (std::size_t i = sections.size(); i > 0; --i) {
        const Section& s = sections[i - 1];
        if (!EqualsNoCase(s.name, sec)) continue;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(s.header),
                    lines.begin() + static_cast<std::ptrdiff_t>(s.end));
        any = true;
      }
      if (any) Index();
      return any;
    }
    const std::string_view k = TrimName(key);
    const Section* s = FindSection(sec);
    const Key* found = s ? FindKey(*s, k) : nullptr;
    if (value == nullptr) {
      if (found == nullptr) return false;
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(found->line));
      Index();
      return true;
    }
    if (found != nullptr) {
      std::string line = found->name + "=" + value;
      if (lines[found->line] == line) return false;
      // Same lines, one value changed.
      Key& changed = sections[static_cast<std::size_t>(s - sections.data())]
                         .keys[static_cast<std::size_t>(found - s->keys.data())];
      changed.value = ValueOf(ToUtf8(line));
      lines[found->line] = std::move(line);
      return true;
    }
    std::string line(k);
    line += '=';
    line += value;
    if (s == nullptr)
      AppendSection(sec, std::move(line));
    else
      InsertKey(static_cast<std::size_t>(s - sections.data()), std::move(line));
    return true;
  }

 private:
  // A new last section holding one key line.
  void AppendSection(std::string_view sec, std::string keyLine) {
    std::string header(1, '[');  // (built up: "[" + string trips a false -Wrestrict in GCC 12)
    header += sec;
    header += ']';
    const std::size_t at = lines.size();
    LineInfo head = Classify(header, at == 0);
    LineInfo key = Classify(keyLine, false);
    lines.push_back(std::move(header));
    lines.push_back(std::move(keyLine));
    // A name the header does not read back as (a ']' inside it): index anew.
    if (head.kind != Kind::Header || head.name != sec || key.kind != Kind::Key) return Index();
    if (!sections.empty()) sections.back().end = at;
    Section s;
    s.name = std::move(head.name);
    s.header = at;
    s.end = lines.size();
    s.lastKeyLine = at + 1;
    s.firstKey.emplace(key.name, 0);
    s.keys.push_back(Key{std::move(key.name), std::move(key.value), at + 1});
    firstSection.emplace(s.name, sections.size());
    sections.push_back(std::move(s));
  }

  // A key line after the last key of section si; the lines after it move
  // down by one.
  void InsertKey(std::size_t si, std::string keyLine) {
    const std::size_t at = sections[si].lastKeyLine + 1;
    LineInfo key = Classify(keyLine, false);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(keyLine));
    if (key.kind != Kind::Key) return Index();
    for (std::size_t j = si + 1; j < sections.size(); ++j) {
      Section& later = sections[j];
      ++later.header;
      ++later.end;
      ++later.lastKeyLine;
      for (Key& k : later.keys) ++k.line;
    }
    Section& s = sections[si];
    ++s.end;
    s.lastKeyLine = at;
    s.firstKey.emplace(key.name, s.keys.size());
    s.keys.push_back(Key{std::move(key.name), std::move(key.value), at});
  }

 public:
  // The value of a decoded key line: after the first '=', spaces around it
  // dropped, tabs kept, one pair of enclosing quotes removed.
  static std::string ValueOf(std::string_view line) {
    const std::size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string() : std::string(Unquote(TrimSpaces(line.substr(eq + 1))));
  }

  const Section* FindSection(std::string_view name) const {
    auto it = firstSection.find(name);
    return it == firstSection.end() ? nullptr : &sections[it->second];
  }

  static const Key* FindKey(const Section& s, std::string_view name) {
    auto it = s.firstKey.find(name);
    return it == s.firstKey.end() ? nullptr : &s.keys[it->second];
  }

  std::string Serialize() const {
    std::size_t total = 0;
    for (const auto& l : lines) total += l.size() + 2;
    std::string out;
    out.reserve(total);
    for (const auto& l : lines) {
      out += l;
      out += "\r\n";
    }
    return out;
  }
};

}  // namespace profile_detail

namespace {

using profile_detail::Key;
using profile_detail::Parsed;
using profile_detail::Section;

// What identifies one version of a file on disk.
struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  bool operator==(const Stamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

void StampFrom(const struct stat& st, Stamp& out) {
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  out.size = st.st_size;
  out.mtime = st.st_mtim;
  out.ctime = st.st_ctim;
}

bool TooLarge(off_t size) { return static_cast<std::uint64_t>(size) > kMaxProfileFileBytes; }

// A regular file of a size we read.
bool StampOf(const std::string& path, Stamp& out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || TooLarge(st.st_size)) return false;
  StampFrom(st, out);
  return true;
}

// The whole file, refused when it is (or grows while read) larger than the cap.
bool ReadBounded(const std::string& path, std::string& out) { return ReadRegularFile(path, out, kMaxProfileFileBytes); }

int64_t Nanos(const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

int64_t NowNanos() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return Nanos(t);
}

// File times tick coarsely (a kernel tick; whole seconds on some file
// systems), so a file changed twice within one tick keeps its stamp. A parse
// is trusted by stamp alone only when it was taken after the tick of the
// file's time had passed; until then the contents are compared on each use.
int64_t TickOf(const Stamp& st) { return st.mtime.tv_nsec == 0 ? int64_t{2000000000} : int64_t{20000000}; }

struct CacheEntry {
  Stamp stamp;
  int64_t verifiedAt = 0;  // wall time before the contents were last read or written
  std::string data;        // the contents the parse came from
  std::shared_ptr<Parsed> parsed;

  bool Settled() const { return verifiedAt >= Nanos(stamp.mtime) + TickOf(stamp); }
};

class ProfileStore {
 public:
  // The current parse of path, or null when the file does not exist or
  // cannot be read (then *unreadable is set).
  std::shared_ptr<const Parsed> Get(const std::string& path, bool* unreadable = nullptr) {
    return Load(path, unreadable);
  }

  // The parse of path to change and Store: the cached one when no reader
  // holds it, else a copy. Null when the file does not exist.
  std::shared_ptr<Parsed> Writable(const std::string& path, bool* unreadable) {
    std::shared_ptr<Parsed> p = Load(path, unreadable);
    if (!p) return p;
    auto it = cache_.find(path);
    const long owners = (it != cache_.end() && it->second.parsed == p) ? 2 : 1;
    if (p.use_count() > owners) p = std::make_shared<Parsed>(*p);
    return p;
  }

 private:
  std::shared_ptr<Parsed> Load(const std::string& path, bool* unreadable) {
    if (unreadable) *unreadable = false;
    Stamp st;
    if (!StampOf(path, st)) {
      cache_.erase(path);
      if (unreadable && ::access(path.c_str(), F_OK) == 0) *unreadable = true;  // not a regular file
      return nullptr;
    }
    auto it = cache_.find(path);
    if (it != cache_.end() && it->second.stamp == st && it->second.Settled()) return it->second.parsed;
    const int64_t readAt = NowNanos();
    std::string data;
    if (!ReadBounded(path, data)) {
      cache_.erase(path);
      if (unreadable) *unreadable = true;
      return nullptr;
    }
    // Stamp again: a file replaced while we read it is read again next time.
    Stamp after;
    const bool stable = StampOf(path, after) && after == st && static_cast<std::size_t>(st.size) == data.size();
    if (it != cache_.end() && it->second.data == data) {
      // Same contents: keep the parse.
      if (stable) {
        it->second.stamp = st;
        it->second.verifiedAt = readAt;
      }
      return it->second.parsed;
    }
    auto p = std::make_shared<Parsed>();
    p->Split(data);
    p->Index();
    if (stable)
      cache_[path] = CacheEntry{st, readAt, std::move(data), p};
    else
      cache_.erase(path);
    return p;
  }

 public:
  // Writes p (its index valid) and caches it. A file that would grow past
  // the cap is not written: it could not be read back.
  bool Store(const std::string& path, const std::shared_ptr<Parsed>& p) {
    std::string data = p->Serialize();
    if (data.size() > kMaxProfileFileBytes) {
      cache_.erase(path);
      return false;
    }
    const int64_t writtenAt = NowNanos();
    if (!WriteFileAtomic(path, data)) {
      cache_.erase(path);
      return false;
    }
    Stamp st;
    if (StampOf(path, st) && static_cast<std::size_t>(st.size) == data.size())
      cache_[path] = CacheEntry{st, writtenAt, std::move(data), p};
    else
      cache_.erase(path);
    return true;
  }

  void Flush(const std::string& path) {
    if (path.empty())
      cache_.clear();
    else
      cache_.erase(path);
  }

  std::mutex mutex;

 private:
  std::unordered_map<std::string, CacheEntry> cache_;
};

ProfileStore& Store() {
  static ProfileStore* store = new ProfileStore;  // outlives every static user
  return *store;
}

std::string ResolveFile(const std::string& file) { return file.empty() ? SystemProfilePath() : file; }

bool HasLineBreak(const char* s) { return s != nullptr && std::strpbrk(s, "\r\n") != nullptr; }

// Copies a NUL-separated list into buf the way the system does: when it does
// not fit, the list is cut and still ends with two NULs; returns size-2 then.
uint32_t CopyList(const std::vector<std::string>& names, char* buf, uint32_t size) {
  if (size < 2) {
    if (size == 1) buf[0] = '\0';
    return 0;
  }
  std::size_t pos = 0;
  for (const auto& n : names) {
    if (pos + n.size() + 1 > size - 1) {
      // A name that filled the buffer to its last byte leaves no room: its
      // NUL and the last byte are the two NULs then.
      const std::size_t room = pos + 2 <= size ? size - 2 - pos : 0;
      const std::string_view cut = CutUtf8(n, room);
      std::memcpy(buf + pos, cut.data(), cut.size());
      std::memset(buf + pos + cut.size(), 0, size - pos - cut.size());
      return size - 2;
    }
    std::memcpy(buf + pos, n.data(), n.size());
    pos += n.size();
    buf[pos++] = '\0';
  }
  buf[pos] = '\0';
  return static_cast<uint32_t>(pos);
}

std::vector<std::string> SectionNamesOf(const Parsed* p) {
  std::vector<std::string> out;
  if (p == nullptr) return out;
  for (std::size_t i = 0; i < p->sections.size(); ++i) {
    const auto& s = p->sections[i];
    if (p->firstSection.find(s.name)->second == i) out.push_back(s.name);
  }
  return out;
}

std::vector<std::string> KeyNamesOf(const Parsed* p, std::string_view section) {
  std::vector<std::string> out;
  const Section* s = p ? p->FindSection(section) : nullptr;
  if (s == nullptr) return out;
  for (std::size_t i = 0; i < s->keys.size(); ++i)
    if (s->firstKey.find(s->keys[i].name)->second == i) out.push_back(s->keys[i].name);
  return out;
}

}  // namespace

std::string SystemProfilePath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    std::string home;
    if (const char* env = std::getenv("HOME"); env != nullptr && env[0] == '/') {
      home = env;
    } else {
      passwd pw;
      passwd* found = nullptr;
      char buf[4096];
      if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr && found->pw_dir != nullptr)
        home = found->pw_dir;
    }
    base = JoinPath(home.empty() ? "/" : home, ".config");
  }
  return JoinPath(JoinPath(base, "Lumivex"), "system.ini");
}

namespace {

uint32_t GetStringFrom(const Parsed* p, const char* section, const char* key, const char* def, char* buf,
                       uint32_t size) {
  if (buf == nullptr || size == 0) return 0;
  if (section == nullptr) return CopyList(SectionNamesOf(p), buf, size);
  if (key == nullptr) return CopyList(KeyNamesOf(p, TrimName(section)), buf, size);

  std::string_view value = def != nullptr ? def : "";
  if (p) {
    if (const Section* s = p->FindSection(TrimName(section)))
      if (const Key* k = Parsed::FindKey(*s, TrimName(key))) value = k->value;
  }
  const std::string_view cut = CutUtf8(value, size - 1);
  std::memmove(buf, cut.data(), cut.size());  // the default may live in buf
  buf[cut.size()] = '\0';
  return static_cast<uint32_t>(cut.size());
}

std::string GetStringFrom(const Parsed* p, const std::string& section, const std::string& key, const std::string& def) {
  std::vector<char> buf(kConvenienceBuffer);
  const uint32_t n =
      GetStringFrom(p, section.c_str(), key.c_str(), def.c_str(), buf.data(), static_cast<uint32_t>(buf.size()));
  return std::string(buf.data(), n);
}

bool KeyExistsIn(const Parsed* p, const std::string& section, const std::string& key) {
  if (!p) return false;
  const Section* s = p->FindSection(TrimName(section));
  return s != nullptr && Parsed::FindKey(*s, TrimName(key)) != nullptr;
}

int32_t GetIntFrom(const Parsed* p, const char* section, const char* key, int32_t def) {
  if (section == nullptr || key == nullptr) return def;
  char buf[kConvenienceBuffer];
  if (GetStringFrom(p, section, key, "", buf, sizeof buf) == 0) return def;
  const char* c = buf;
  while (*c == ' ' || *c == '\t') ++c;
  const bool hex = c[0] == '0' && (c[1] == 'x' || c[1] == 'X');
  return StrToL(c, nullptr, hex ? 16 : 10);
}

std::shared_ptr<const Parsed> Snapshot(const std::string& path, bool* unreadable) {
  ProfileStore& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.Get(path, unreadable);
}

// The checks every write passes before it touches a file.
bool WriteAllowed(const char* section, const char* key, const char* value) {
  if (section == nullptr) return false;
  // A line break would let a value write lines, keys or sections of its own.
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
  if (TrimName(section).empty()) return false;
  if (key == nullptr) return true;
  const std::string_view k = TrimName(key);
  return !k.empty() && k.find('=') == std::string_view::npos;
}

// One write to the resolved path. On success *after (when given) is the
// parse of the file as it now is.
bool WriteTo(const std::string& path, bool systemProfile, const char* section, const char* key, const char* value,
             std::shared_ptr<const Parsed>* after) {
  if (!WriteAllowed(section, key, value)) return false;
  if (systemProfile) CreateFolders(FolderOf(path));

  ProfileStore& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  bool unreadable = false;
  std::shared_ptr<Parsed> p = store.Writable(path, &unreadable);
  // Never replace a file whose contents we could not read.
  if (unreadable) return false;
  if (!p) {
    if (key == nullptr || value == nullptr) return true;  // nothing to delete
    p = std::make_shared<Parsed>();
  }
  const bool ok = !p->Apply(TrimName(section), key, value) || store.Store(path, p);  // unchanged: no rewrite
  if (ok && after != nullptr) *after = p;
  return ok;
}

}  // namespace

// ---- ProfileFile -------------------------------------------------------------

namespace profile_detail {

// The writes of a batched object since its last commit.
struct Batch {
  struct Write {
    std::string section;  // trimmed
    bool hasKey = false, hasValue = false;
    std::string key, value;
  };
  std::shared_ptr<const Parsed> base;  // the file as the batch read it (null: none)
  std::shared_ptr<Parsed> working;     // base with the writes; null before the first
  std::vector<Write> writes;
  bool changed = false;  // the writes changed working against base

  bool Apply(Parsed& p, const Write& w) const {
    return p.Apply(w.section, w.hasKey ? w.key.c_str() : nullptr, w.hasValue ? w.value.c_str() : nullptr);
  }
};

}  // namespace profile_detail

using profile_detail::Batch;

ProfileFile::ProfileFile(const std::string& file, ProfileWrites writes)
    : path_(ResolveFile(file)), system_(file.empty()) {
  parsed_ = Snapshot(path_, &unreadable_);
  if (writes == ProfileWrites::Batched) {
    batch_ = std::make_unique<Batch>();
    batch_->base = parsed_;
  }
}

ProfileFile::~ProfileFile() = default;
ProfileFile::ProfileFile(ProfileFile&&) noexcept = default;
ProfileFile& ProfileFile::operator=(ProfileFile&&) noexcept = default;

const Parsed* ProfileFile::Current() const {
  if (batch_ && batch_->working) return batch_->working.get();
  if (stale_) {
    parsed_ = Snapshot(path_, &unreadable_);
    stale_ = false;
  }
  return parsed_.get();
}

bool ProfileFile::Unreadable() const {
  Current();
  return unreadable_;
}

uint32_t ProfileFile::GetString(const char* section, const char* key, const char* def, char* buf, uint32_t size) const {
  return GetStringFrom(Current(), section, key, def, buf, size);
}

std::string ProfileFile::GetString(const std::string& section, const std::string& key, const std::string& def) const {
  return GetStringFrom(Current(), section, key, def);
}

bool ProfileFile::KeyExists(const std::string& section, const std::string& key) const {
  return KeyExistsIn(Current(), section, key);
}

int32_t ProfileFile::GetInt(const char* section, const char* key, int32_t def) const {
  return GetIntFrom(Current(), section, key, def);
}

std::vector<std::string> ProfileFile::SectionNames() const { return SectionNamesOf(Current()); }

std::vector<std::string> ProfileFile::KeyNames(const std::string& section) const {
  return KeyNamesOf(Current(), TrimName(section));
}

bool ProfileFile::WriteString(const char* section, const char* key, const char* value) {
  if (batch_) {
    // Never replace a file whose contents we could not read.
    if (!WriteAllowed(section, key, value) || unreadable_) return false;
    Batch& b = *batch_;
    Batch::Write w{std::string(TrimName(section)), key != nullptr, value != nullptr, key ? key : "",
                   value ? value : ""};
    if (!b.working) b.working = b.base ? std::make_shared<Parsed>(*b.base) : std::make_shared<Parsed>();
    if (b.Apply(*b.working, w)) b.changed = true;
    b.writes.push_back(std::move(w));
    return true;
  }
  // Let go of our parse first, so that the layer can change it in place
  // instead of copying it for us.
  parsed_.reset();
  std::shared_ptr<const Parsed> after;
  const bool ok = WriteTo(path_, system_, section, key, value, &after);
  if (ok) {
    parsed_ = std::move(after);
    unreadable_ = false;
    stale_ = false;
  } else {
    stale_ = true;
  }
  return ok;
}

bool ProfileFile::HasPendingWrites() const { return batch_ && !batch_->writes.empty(); }

bool ProfileFile::Commit() {
  if (!HasPendingWrites()) return true;
  Batch& b = *batch_;
  if (system_) CreateFolders(FolderOf(path_));

  ProfileStore& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  bool unreadable = false;
  const std::shared_ptr<const Parsed> now = store.Get(path_, &unreadable);
  if (unreadable) return false;
  std::shared_ptr<Parsed> result;
  bool changed = b.changed;
  if (now == b.base) {
    // Nobody wrote the file since the batch read it (a write through the
    // layer makes a new parse; the batch holds the old one).
    result = b.working;
  } else {
    result = now ? std::make_shared<Parsed>(*now) : std::make_shared<Parsed>();
    changed = false;
    for (const Batch::Write& w : b.writes) changed = b.Apply(*result, w) || changed;
  }
  if (changed && !store.Store(path_, result)) return false;
  // The cache shares the committed parse now: later writes work on a copy.
  parsed_ = changed ? std::shared_ptr<const Parsed>(result) : now;
  unreadable_ = false;
  b.base = parsed_;
  b.working.reset();
  b.writes.clear();
  b.changed = false;
  return true;
}

// ---- One call, one check of the file -------------------------------------------

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf, uint32_t size,
                                 const std::string& file) {
  if (buf == nullptr || size == 0) return 0;
  return GetStringFrom(Snapshot(ResolveFile(file), nullptr).get(), section, key, def, buf, size);
}

std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def,
                             const std::string& file) {
  return GetStringFrom(Snapshot(ResolveFile(file), nullptr).get(), section, key, def);
}

bool ProfileKeyExists(const std::string& section, const std::string& key, const std::string& file) {
  return KeyExistsIn(Snapshot(ResolveFile(file), nullptr).get(), section, key);
}

int32_t GetPrivateProfileInt(const char* section, const char* key, int32_t def, const std::string& file) {
  if (section == nullptr || key == nullptr) return def;
  return GetIntFrom(Snapshot(ResolveFile(file), nullptr).get(), section, key, def);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const std::string& file) {
  return WriteTo(ResolveFile(file), file.empty(), section, key, value, nullptr);
}

std::vector<std::string> ProfileSectionNames(const std::string& file) {
  return SectionNamesOf(Snapshot(ResolveFile(file), nullptr).get());
}

std::vector<std::string> ProfileKeyNames(const std::string& section, const std::string& file) {
  return KeyNamesOf(Snapshot(ResolveFile(file), nullptr).get(), TrimName(section));
}

void FlushProfileCache(const std::string& file) {
  ProfileStore& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.Flush(file);
}

}  // namespace plat
