#include "platform/core/profile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/core/log.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/staged_writes.h"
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

constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Eight bytes with the ASCII capitals among them made small.
std::uint64_t FoldWord(std::uint64_t x) {
  const std::uint64_t low = x & ~kHighBits;
  const std::uint64_t fromA = (low + (0x80 - 'A') * kEveryByte) & kHighBits;
  const std::uint64_t pastZ = (low + (0x80 - 'Z' - 1) * kEveryByte) & kHighBits;
  return x | ((fromA & ~pastZ & ~x) >> 2);
}

std::uint64_t MixWord(std::uint64_t h, std::uint64_t w) {
  h = (h ^ w) * 0xff51afd7ed558ccdull;
  return h ^ (h >> 32);
}

std::uint64_t Load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
std::uint64_t Load4(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Case-insensitive (ASCII) hashing, eight bytes at a time, so that names
// that compare equal hash equal without folded copies. The last word
// overlaps the one before it: the length is hashed too.
std::uint64_t NoCaseHash(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) h = MixWord(h, FoldWord(Load8(p + i)));
    return MixWord(h, FoldWord(Load8(p + n - 8)));
  }
  std::uint64_t w = 0;
  if (n >= 4)
    w = Load4(p) | (Load4(p + n - 4) << 32);
  else if (n > 0)
    w = std::uint64_t{static_cast<unsigned char>(p[0])} | std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
        std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16;
  return MixWord(h, FoldWord(w));
}

std::uint32_t Finish(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return static_cast<std::uint32_t>(h);
}

// Names as the index compares them: most often byte for byte the same.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0 || EqualsNoCase(a, b);
}

}  // namespace

namespace profile_detail {

// A stretch of Parsed::text.
struct Span {
  std::size_t off = 0;
  std::size_t len = 0;
};

struct Key {
  Span name;   // as written (decoded), trimmed
  Span value;  // decoded, trimmed, unquoted
  std::size_t line;
};

struct Section {
  Span name;
  std::size_t header;       // line of "[name]"
  std::size_t end;          // one past its last line
  std::size_t lastKeyLine;  // header when it has no key
  std::vector<Key> keys;    // in file order
};

// A file as lines over one buffer, with an index of its sections and keys.
// The buffer holds the file's lines, then lines written since and the
// decoded form of names and values that needed decoding; so a copy of the
// whole is a few flat copies, and a write appends instead of allocating.
struct Parsed {
  std::string text;
  std::vector<Span> lines;  // line ends not included
  std::vector<Section> sections;

  std::string_view View(Span s) const { return std::string_view(text.data() + s.off, s.len); }

  void Parse(std::string_view data) {
    text.assign(data);
    lines.clear();
    garbage_ = 0;
    std::size_t pos = 0;
    while (pos < data.size()) {
      std::size_t nl = data.find('\n', pos);
      std::size_t end = nl == std::string_view::npos ? data.size() : nl;
      std::size_t cut = end;
      if (cut > pos && data[cut - 1] == '\r') --cut;
      lines.push_back(Span{pos, cut - pos});
      pos = nl == std::string_view::npos ? data.size() : nl + 1;
    }
    Index();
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
        if (!EqualsNoCase(View(s.name), sec)) continue;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(s.header),
                    lines.begin() + static_cast<std::ptrdiff_t>(s.end));
        any = true;
      }
      if (any) Reindex();
      return any;
    }
    const std::string_view k = TrimName(key);
    const Section* s = FindSection(sec);
    const Key* found = s ? FindKey(*s, k) : nullptr;
    if (value == nullptr) {
      if (found == nullptr) return false;
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(found->line));
      Reindex();
      return true;
    }
    const std::string_view v(value);
    if (found != nullptr) {
      const std::string_view name = View(found->name);
      const std::string_view now = View(lines[found->line]);
      if (now.size() == name.size() + 1 + v.size() && now.substr(0, name.size()) == name && now[name.size()] == '=' &&
          now.substr(name.size() + 1) == v)
        return false;
      // Same lines, one value changed: the new line is appended and the old
      // one left as garbage until the next compaction.
      Key& changed = sections[static_cast<std::size_t>(s - sections.data())]
                         .keys[static_cast<std::size_t>(found - s->keys.data())];
      garbage_ += now.size();
      const Span line{text.size(), changed.name.len + 1 + v.size()};
      text.append(text, changed.name.off, changed.name.len);
      text += '=';
      text.append(v);
      lines[changed.line] = line;
      changed.name = Span{line.off, changed.name.len};
      changed.value = ValueSpan(line);
      if (garbage_ > std::max<std::size_t>(kCompactSlack, text.size() - garbage_)) Compact();
      return true;
    }
    const Span line{text.size(), k.size() + 1 + v.size()};
    text.append(k);
    text += '=';
    text.append(v);
    if (s == nullptr)
      AppendSection(sec, line);
    else
      InsertKey(static_cast<std::size_t>(s - sections.data()), line);
    return true;
  }

  const Section* FindSection(std::string_view name) const {
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[Probe(SectionHash(name), kHeader, 0, name)];
    return slot.section == kFree ? nullptr : &sections[slot.section];
  }

  const Key* FindKey(const Section& s, std::string_view name) const {
    if (slots_.empty()) return nullptr;
    const auto si = static_cast<std::uint32_t>(&s - sections.data());
    const Slot& slot = slots_[Probe(KeyHash(si, name), 0, si, name)];
    return slot.section == kFree ? nullptr : &s.keys[slot.key];
  }

  // The value of k as the file holds its bytes, not decoded.
  std::string_view ValueBytes(const Key& k) const { return ValueOf(View(lines[k.line])); }

  // Whether s is the first section of its name, the one reads find.
  bool IsFirst(const Section& s) const { return FindSection(View(s.name)) == &s; }
  bool IsFirst(const Section& s, const Key& k) const { return FindKey(s, View(k.name)) == &k; }

  std::string Serialize() const {
    std::size_t total = 0;
    for (const Span& l : lines) total += l.len + 2;
    std::string out;
    out.reserve(total);
    for (const Span& l : lines) {
      out.append(text, l.off, l.len);
      out += "\r\n";
    }
    return out;
  }

  // Drops the garbage of replaced lines: the lines laid out again in file
  // order, names and values moved with them.
  void Compact() {
    if (garbage_ == 0) return;
    std::string fresh;
    std::vector<Span> moved = LayOut(fresh);
    const auto rebase = [&](Span& s, std::size_t line) {
      const Span& was = lines[line];
      if (s.off >= was.off && s.off + s.len <= was.off + was.len) {
        s.off = moved[line].off + (s.off - was.off);
      } else {  // a decoded form, kept apart from the line
        const Span kept{fresh.size(), s.len};
        fresh.append(text, s.off, s.len);
        s = kept;
      }
    };
    for (Section& s : sections) {
      rebase(s.name, s.header);
      for (Key& k : s.keys) {
        rebase(k.name, k.line);
        rebase(k.value, k.line);
      }
    }
    text.swap(fresh);
    lines.swap(moved);
    garbage_ = 0;
  }

 private:
  // Replaced lines are compacted away once they outweigh the live text (and
  // are more than a little): a write stays amortised constant.
  static constexpr std::size_t kCompactSlack = 64 * 1024;

  // What Index makes of one line: a section header with its name, a key
  // line with its name and value, or neither. The names point into the line
  // or into decoded.
  enum class Kind { Other, Header, Key };
  struct LineInfo {
    Kind kind = Kind::Other;
    std::string_view name;
    std::string_view value;
    std::string decoded;  // the line decoded from code page 932, when it is not UTF-8
  };
  static void Classify(std::string_view raw, bool firstLine, LineInfo& info) {
    info.kind = Kind::Other;
    if (firstLine && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
    if (!IsValidUtf8(raw)) {
      info.decoded = Cp932ToUtf8(raw);
      raw = info.decoded;
    }
    const std::string_view line = TrimName(raw);
    if (line.empty() || line.front() == ';') return;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) return;
      info.kind = Kind::Header;
      info.name = TrimName(line.substr(1, close - 1));
      return;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    info.kind = Kind::Key;
    info.name = TrimName(line.substr(0, eq));
    info.value = ValueOf(raw);
  }

  // The value of a decoded key line: after the first '=', spaces around it
  // dropped, tabs kept, one pair of enclosing quotes removed.
  static std::string_view ValueOf(std::string_view line) {
    const std::size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view() : Unquote(TrimSpaces(line.substr(eq + 1)));
  }

  // The span of v: where it lies when it lies in text, else a copy of it
  // appended.
  Span Keep(std::string_view v) {
    const auto at = reinterpret_cast<std::uintptr_t>(v.data());
    const auto base = reinterpret_cast<std::uintptr_t>(text.data());
    if (at >= base && at + v.size() <= base + text.size()) return Span{at - base, v.size()};
    const Span kept{text.size(), v.size()};
    text.append(v);
    return kept;
  }

  // The value of the key line at line.
  Span ValueSpan(Span line) {
    const std::string_view raw = View(line);
    if (IsValidUtf8(raw)) return Keep(ValueOf(raw));
    const std::string decoded = Cp932ToUtf8(raw);
    return Keep(ValueOf(decoded));
  }

  // The lines in file order in fresh, and where each went.
  std::vector<Span> LayOut(std::string& fresh) const {
    std::size_t total = 0;
    for (const Span& l : lines) total += l.len + 2;
    fresh.reserve(total);
    std::vector<Span> moved(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      moved[i] = Span{fresh.size(), lines[i].len};
      fresh.append(text, lines[i].off, lines[i].len);
      fresh += "\r\n";
    }
    return moved;
  }

  // After lines were dropped or did not read as written: the index made
  // anew from the lines.
  void Reindex() {
    std::string fresh;
    lines = LayOut(fresh);
    text.swap(fresh);
    garbage_ = 0;
    Index();
  }

  void Index() {
    sections.clear();
    std::size_t size = 16;
    while (size * 3 < (lines.size() + 1) * 4) size *= 2;
    slots_.assign(size, Slot{});
    used_ = 0;
    LineInfo info;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      Classify(View(lines[i]), i == 0, info);
      if (info.kind == Kind::Header) {
        if (!sections.empty()) sections.back().end = i;
        Section s;
        s.name = Keep(info.name);
        s.header = i;
        s.end = lines.size();
        s.lastKeyLine = i;
        sections.push_back(std::move(s));
        AddName(kHeader, static_cast<std::uint32_t>(sections.size() - 1), 0);
      } else if (info.kind == Kind::Key && !sections.empty()) {  // keys before any section match nothing
        Section& s = sections.back();
        s.lastKeyLine = i;
        const Span name = Keep(info.name);
        const Span value = Keep(info.value);
        s.keys.push_back(Key{name, value, i});
        AddName(0, static_cast<std::uint32_t>(sections.size() - 1), static_cast<std::uint32_t>(s.keys.size() - 1));
      }
    }
  }

  // A new last section holding one key line (both in text already).
  void AppendSection(std::string_view sec, Span keyLine) {
    const Span header{text.size(), sec.size() + 2};
    text += '[';
    text.append(sec);
    text += ']';
    const std::size_t at = lines.size();
    lines.push_back(header);
    lines.push_back(keyLine);
    LineInfo head;
    Classify(View(header), at == 0, head);
    // A name the header does not read back as (a ']' inside it): index anew.
    if (head.kind != Kind::Header || head.name != sec) return Reindex();
    // Each line's views kept before the next line is read: a decoded name
    // appended to text moves it.
    const Span headName = Keep(head.name);
    LineInfo key;
    Classify(View(keyLine), false, key);
    if (key.kind != Kind::Key) return Reindex();
    const Span keyName = Keep(key.name);
    const Span keyValue = Keep(key.value);
    if (!sections.empty()) sections.back().end = at;
    Section s;
    s.name = headName;
    s.header = at;
    s.end = lines.size();
    s.lastKeyLine = at + 1;
    s.keys.push_back(Key{keyName, keyValue, at + 1});
    sections.push_back(std::move(s));
    const auto si = static_cast<std::uint32_t>(sections.size() - 1);
    AddName(kHeader, si, 0);
    AddName(0, si, 0);
  }

  // A key line (in text already) after the last key of section si; the lines
  // after it move down by one.
  void InsertKey(std::size_t si, Span keyLine) {
    const std::size_t at = sections[si].lastKeyLine + 1;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), keyLine);
    LineInfo key;
    Classify(View(keyLine), false, key);
    if (key.kind != Kind::Key) return Reindex();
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
    const Span name = Keep(key.name);
    const Span value = Keep(key.value);
    s.keys.push_back(Key{name, value, at});
    AddName(0, static_cast<std::uint32_t>(si), static_cast<std::uint32_t>(s.keys.size() - 1));
  }

  // The name index: open addressing over the first section of each name
  // and the first key of each name within a section. Indices fit 32 bits: a
  // file holds far fewer lines.
  static constexpr std::uint32_t kFree = 0xFFFFFFFFu;    // in Slot::section
  static constexpr std::uint32_t kHeader = 0xFFFFFFFFu;  // in Slot::key: the section itself
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t section = kFree;
    std::uint32_t key = 0;
  };

  static std::uint32_t SectionHash(std::string_view name) { return Finish(NoCaseHash(name)); }
  static std::uint32_t KeyHash(std::uint32_t section, std::string_view name) {
    return Finish(NoCaseHash(name) + (std::uint64_t{section} + 1) * 0x9E3779B97F4A7C15ull);
  }

  std::string_view NameOf(const Slot& slot) const {
    const Section& s = sections[slot.section];
    return View(slot.key == kHeader ? s.name : s.keys[slot.key].name);
  }

  // The slot holding the name (a section when key is kHeader, else a key
  // of section), or the free slot where it would go.
  std::size_t Probe(std::uint32_t hash, std::uint32_t key, std::uint32_t section, std::string_view name) const {
    const bool header = key == kHeader;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.section == kFree) return i;
      if (slot.hash == hash && (slot.key == kHeader) == header && (header || slot.section == section) &&
          SameName(NameOf(slot), name))
        return i;
    }
  }

  // Indexes a section (key kHeader) or a key, unless an earlier one of the
  // name is indexed: the first one wins.
  void AddName(std::uint32_t key, std::uint32_t section, std::uint32_t keyIndex) {
    if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
    const bool header = key == kHeader;
    const Slot probe{0, section, header ? kHeader : keyIndex};
    const std::string_view name = NameOf(probe);
    const std::uint32_t hash = header ? SectionHash(name) : KeyHash(section, name);
    Slot& slot = slots_[Probe(hash, header ? kHeader : 0, section, name)];
    if (slot.section != kFree) return;
    slot = Slot{hash, section, probe.key};
    ++used_;
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(16, old.size() * 2), Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.section == kFree) continue;
      std::size_t i = slot.hash & mask;
      while (slots_[i].section != kFree) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;  // a power of two in size, or empty
  std::size_t used_ = 0;
  std::size_t garbage_ = 0;  // bytes of text that no line refers to any more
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
  if (::stat(StagedReadPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || TooLarge(st.st_size)) return false;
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
    long owners = (it != cache_.end() && it->second.parsed == p) ? 2 : 1;
    if (auto k = kept_.find(path); k != kept_.end() && k->second == p) ++owners;
    if (p.use_count() > owners) p = std::make_shared<Parsed>(*p);
    return p;
  }

  void Keep(const std::string& path, bool keep) {
    if (!keep) {
      kept_.erase(path);
      return;
    }
    kept_.try_emplace(path);
    Load(path, nullptr);
  }

  // What was last read or written of a kept file that is gone now: the
  // base its next write goes to. Null for a file not kept or never seen.
  std::shared_ptr<const Parsed> KeptOfGone(const std::string& path) const {
    auto k = kept_.find(path);
    return k == kept_.end() ? nullptr : k->second;
  }

 private:
  // The current parse, remembered for a kept file.
  std::shared_ptr<Parsed> Load(const std::string& path, bool* unreadable) {
    std::shared_ptr<Parsed> p = Parse(path, unreadable);
    if (p) Remember(path, p);
    return p;
  }

  std::shared_ptr<Parsed> Parse(const std::string& path, bool* unreadable) {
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
    p->Parse(data);
    if (stable)
      cache_[path] = CacheEntry{st, readAt, std::move(data), p};
    else
      cache_.erase(path);
    return p;
  }

  void Remember(const std::string& path, const std::shared_ptr<Parsed>& p) {
    if (auto k = kept_.find(path); k != kept_.end()) k->second = p;
  }

 public:
  // Writes p (its index valid) and caches it. A file that would grow past
  // the cap is not written: it could not be read back.
  bool Store(const std::string& path, const std::shared_ptr<Parsed>& p) {
    p->Compact();  // the cached parse keeps no replaced lines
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
    // A staged file is not on disk under its name until its commit.
    if (StagedWrites::Covering(path) != nullptr) {
      cache_.erase(path);
      return true;
    }
    Remember(path, p);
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
  // Files kept by KeepProfileContents, with what was last seen of each.
  std::unordered_map<std::string, std::shared_ptr<const Parsed>> kept_;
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
  for (const Section& s : p->sections)
    if (p->IsFirst(s)) out.emplace_back(p->View(s.name));
  return out;
}

std::vector<std::string> KeyNamesOf(const Parsed* p, std::string_view section) {
  std::vector<std::string> out;
  const Section* s = p ? p->FindSection(section) : nullptr;
  if (s == nullptr) return out;
  for (const Key& k : s->keys)
    if (p->IsFirst(*s, k)) out.emplace_back(p->View(k.name));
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
      if (const Key* k = p->FindKey(*s, TrimName(key))) value = p->View(k->value);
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
  return s != nullptr && p->FindKey(*s, TrimName(key)) != nullptr;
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

// A kept file that was gone is there again, with what was kept of it.
void LogRestored(const std::string& path) {
  AppendLogLine(kProgramLog,
                "Settings file " + path + " was gone; written again with what was last read of it and the new values");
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
  bool restore = false;
  if (!p) {
    if (key == nullptr || value == nullptr) return true;  // nothing to delete
    const std::shared_ptr<const Parsed> kept = store.KeptOfGone(path);
    restore = kept != nullptr;
    p = restore ? std::make_shared<Parsed>(*kept) : std::make_shared<Parsed>();
  }
  const bool changed = p->Apply(TrimName(section), key, value) || restore;
  const bool ok = !changed || store.Store(path, p);  // unchanged: no rewrite
  if (ok && restore) LogRestored(path);
  if (ok && after != nullptr) *after = p;
  return ok;
}

}  // namespace

// ---- ProfileFile -------------------------------------------------------------

namespace profile_detail {

// The writes of a batched object since its last commit.
struct Batch {
  // Offsets into bytes, where each text ends with a NUL.
  struct Write {
    std::size_t section = 0;  // trimmed
    std::size_t sectionLen = 0;
    std::size_t key = 0, value = 0;
    bool hasKey = false, hasValue = false;
  };
  std::shared_ptr<const Parsed> base;  // the file as the batch read it (null: none)
  std::shared_ptr<Parsed> working;     // base with the writes; null before the first
  std::vector<Write> writes;
  std::string bytes;     // the texts of the writes, one after another
  bool changed = false;  // the writes changed working against base

  void Log(std::string_view section, const char* key, const char* value) {
    Write w;
    // Runs of writes to one section share its text.
    if (!writes.empty() && std::string_view(bytes.data() + writes.back().section, writes.back().sectionLen) == section)
      w.section = writes.back().section;
    else
      w.section = Add(section);
    w.sectionLen = section.size();
    w.hasKey = key != nullptr;
    w.hasValue = value != nullptr;
    if (w.hasKey) w.key = Add(key);
    if (w.hasValue) w.value = Add(value);
    writes.push_back(w);
  }

  bool Apply(Parsed& p, const Write& w) const {
    const char* at = bytes.data();
    return p.Apply(std::string_view(at + w.section, w.sectionLen), w.hasKey ? at + w.key : nullptr,
                   w.hasValue ? at + w.value : nullptr);
  }

  void Clear() {
    writes.clear();
    bytes.clear();
  }

 private:
  std::size_t Add(std::string_view text) {
    const std::size_t at = bytes.size();
    bytes.append(text);
    bytes += '\0';
    return at;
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

bool ProfileFile::GetValueBytes(const std::string& section, const std::string& key, std::string& out) const {
  const Parsed* p = Current();
  if (!p) return false;
  const Section* s = p->FindSection(TrimName(section));
  const Key* k = s != nullptr ? p->FindKey(*s, TrimName(key)) : nullptr;
  if (k == nullptr) return false;
  out = std::string(p->ValueBytes(*k));
  return true;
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
    const std::string_view trimmed = TrimName(section);
    if (!b.working) b.working = b.base ? std::make_shared<Parsed>(*b.base) : std::make_shared<Parsed>();
    if (b.working->Apply(trimmed, key, value)) b.changed = true;
    b.Log(trimmed, key, value);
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
  std::shared_ptr<const Parsed> now = store.Get(path_, &unreadable);
  if (unreadable) return false;
  // A kept file that is gone gets the writes on what was kept of it.
  const bool restore = !now && (now = store.KeptOfGone(path_)) != nullptr;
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
  changed = changed || restore;
  if (changed && !store.Store(path_, result)) return false;
  if (restore) LogRestored(path_);
  // The cache shares the committed parse now: later writes work on a copy.
  parsed_ = changed ? std::shared_ptr<const Parsed>(result) : now;
  unreadable_ = false;
  b.base = parsed_;
  b.working.reset();
  b.Clear();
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

void KeepProfileContents(const std::string& file, bool keep) {
  ProfileStore& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.Keep(ResolveFile(file), keep);
}

void FlushProfileCache(const std::string& file) {
  ProfileStore& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.Flush(file);
}

}  // namespace plat
