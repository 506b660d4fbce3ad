/*
 * Replaces a group of files in one folder as a unit, by way of temporaries and a journal. Staging
 * puts synced temporaries beside their targets and remembers the pairs; the commit syncs the
 * folders, publishes a journal by renaming it into place, then renames the temporaries over their
 * targets and unlinks the journal. Recovery reads the same journal, repeats the rename phase and
 * sweeps leftovers, while a read view maps targets to the temporaries still waiting. Open
 * instances form a stack per thread, linked through outer_; the map of the views is shared by all
 * threads under a mutex.
 */
#include "platform/core/staged_writes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/core/paths.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// Temporaries are TempPathBeside(file, kTag): "." name kTag pid "-" n.
constexpr std::string_view kTag = ".saving";
// Holds no kTag, so IsTempName rejects it and the sweep of temporaries leaves the journal alone.
constexpr const char kJournalName[] = ".staged-commit";
constexpr std::string_view kJournalHead = "staged writes 1\n";
// Trailer that shows the journal is complete; ReadJournal rejects a text that does not end with
// it.
constexpr std::string_view kJournalEnd = "end\n";

// Innermost StagedWrites open on this thread, the head of the list that runs through outer_.
thread_local StagedWrites* g_open = nullptr;
// Neither hook is guarded by a lock, so both are to be set while no other thread stages or
// recovers.
std::function<void()> g_stepHook;
std::function<bool(const std::string&)> g_refuse;

void Step() {
  if (g_stepHook) g_stepHook();
}

// A change of the recovery that the file system refuses (tests inject it).
bool Refused(const std::string& path) {
  if (!g_refuse || !g_refuse(path)) return false;
  // The callers let ENOENT pass as "already gone"; EROFS makes them count this as a real failure.
  errno = EROFS;
  return true;
}
// The refusal is asked about the target name, not about the temporary.
int RecoveryRename(const std::string& from, const std::string& to) {
  return Refused(to) ? -1 : ::rename(from.c_str(), to.c_str());
}
int RecoveryUnlink(const std::string& path) { return Refused(path) ? -1 : ::unlink(path.c_str()); }

// Reads redirected by open StagedReadViews: a path to the file read in its place.
struct ReadViews {
  std::mutex mutex;
  std::unordered_map<std::string, std::string> files;
  // Number of views that redirect at least one path. StagedReadPath reads it without the mutex, so
  // reads cost little while no view is open.
  std::atomic<int> open{0};
};
ReadViews& Views() {
  static ReadViews* views = new ReadViews;  // outlives every static user
  return *views;
}

// Makes paths comparable as plain strings: absolute, without dots or a trailing slash, so
// "/a/b/../c/" becomes "/a/c". Links are not resolved. Covering, Find, Relative and the view map
// all compare or cut paths in this form.
std::string Normal(std::string_view path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  if (ec) p = fs::path(path);
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A name TempPathBeside(..., kTag) makes.
bool IsTempName(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return false;
  // The last tag counts, as the file's own name may contain one: in ".a.saving.saving12-3" the
  // file is "a.saving". A tag at 0, as in ".saving12-3", leaves no file name and is rejected.
  const std::size_t tag = name.rfind(kTag);
  if (tag == std::string_view::npos || tag == 0) return false;
  const std::string_view rest = name.substr(tag + kTag.size());
  const std::size_t dash = rest.find('-');
  return dash != std::string_view::npos && IsDigits(rest.substr(0, dash)) && IsDigits(rest.substr(dash + 1));
}

// One path component that neither climbs out of its folder nor goes deeper.
bool IsBare(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// Uses lstat, so a link to a folder does not count: following it would rename or remove files
// outside the root.
bool IsRealFolder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // A file system that cannot sync folders has nothing to sync.
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}

bool SyncFile(const std::string& path) {
  // O_NOFOLLOW refuses a link at the name, and O_NONBLOCK keeps the open from hanging on a pipe,
  // which the S_ISREG test then turns away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fdatasync(fd) == 0;
  ::close(fd);
  return ok;
}

// One pending rename, both paths in full; the journal holds them relative to the root.
struct Move {
  std::string temp;
  std::string path;
};

std::string JournalPath(const std::string& root) { return root + "/" + kJournalName; }

// path below root as the journal holds it: "name" or "sub/name".
std::string Relative(const std::string& root, const std::string& path) { return path.substr(root.size() + 1); }

// The moves a journal of root records; false for a journal we did not write.
bool ReadJournal(const std::string& root, std::vector<Move>& out) {
  std::string text;
  if (!ReadRegularFile(JournalPath(root), text, std::uint64_t{1} << 30)) return false;
  // The size test keeps head and trailer from overlapping: they take 16 + 4 bytes, so a text under
  // 20 bytes is rejected before the subtractions below could wrap.
  if (text.rfind(kJournalHead, 0) != 0 || text.size() < kJournalHead.size() + kJournalEnd.size() ||
      text.compare(text.size() - kJournalEnd.size(), kJournalEnd.size(), kJournalEnd) != 0)
    return false;
  std::string_view body(text);
  body = body.substr(kJournalHead.size(), body.size() - kJournalHead.size() - kJournalEnd.size());
  std::vector<std::string_view> fields;
  while (!body.empty()) {
    // Every field, the last one too, ends in a NUL. No path can contain that byte, so names with
    // newlines or blanks survive the round trip.
    const std::size_t nul = body.find('\0');
    if (nul == std::string_view::npos) return false;
    fields.push_back(body.substr(0, nul));
    body.remove_prefix(nul + 1);
  }
  if (fields.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < fields.size(); i += 2) {
    // Only our own temporaries, each beside its file in root or in a real
    // subfolder of it.
    auto split = [](std::string_view rel, std::string_view& sub, std::string_view& name) {
      // Splits at the first slash only. "a/b/c" gives the name "b/c", which IsBare rejects, so
      // nothing deeper than one subfolder gets through.
      const std::size_t slash = rel.find('/');
      sub = slash == std::string_view::npos ? std::string_view{} : rel.substr(0, slash);
      name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
      return (slash == std::string_view::npos || IsBare(sub)) && IsBare(name);
    };
    std::string_view tempSub, tempName, pathSub, pathName;
    if (!split(fields[i], tempSub, tempName) || !split(fields[i + 1], pathSub, pathName) || tempSub != pathSub ||
        !IsTempName(tempName))
      return false;
    const std::string folder = tempSub.empty() ? root : root + "/" + std::string(tempSub);
    if (!tempSub.empty() && !IsRealFolder(folder)) return false;
    // A later bad pair still returns false with earlier pairs left in out, so callers use out only
    // after true.
    out.push_back({folder + "/" + std::string(tempName), folder + "/" + std::string(pathName)});
  }
  return true;
}

// A set, so that a folder with many moves is synced once.
std::set<std::string> FoldersOf(const std::vector<Move>& moves) {
  std::set<std::string> out;
  for (const Move& m : moves) out.insert(FolderOf(m.path));
  return out;
}

// The part after the journal: every temporary takes its name (resuming, one
// that is gone took it already), the folders are synced and the journal goes.
// False (the journal kept) when a rename fails.
bool Complete(const std::string& root, const std::vector<Move>& moves, bool resuming) {
  bool ok = true;
  for (const Move& m : moves) {
    struct stat st;
    if (resuming && ::lstat(m.temp.c_str(), &st) != 0) continue;
    if ((resuming ? RecoveryRename(m.temp, m.path) : ::rename(m.temp.c_str(), m.path.c_str())) != 0) {
      // The loop goes on, so the other files still take their places; ok stays false and keeps the
      // journal for the rest.
      ok = false;
      continue;
    }
    Step();
  }
  // SyncFolder stands left of the &&, so each folder is synced even after a failure. The renames
  // must be on disk before the journal goes, or a power cut could undo them with nothing left to
  // repeat them.
  for (const std::string& folder : FoldersOf(moves)) ok = SyncFolder(folder) && ok;
  if (!ok) return false;
  const std::string journal = JournalPath(root);
  if ((resuming ? RecoveryUnlink(journal) : ::unlink(journal.c_str())) != 0 && errno != ENOENT) return false;
  // The result does not matter: should the journal come back after a power cut, recovery finds the
  // temporaries gone and only removes it again.
  SyncFolder(root);
  Step();
  return true;
}

// False when one of them stays.
bool RemoveTemporaries(const std::string& folder) {
  // A failure does not end the sweep; it only changes the result.
  bool all = true;
  for (const std::string& name : ListFolder(folder, ListKind::Files, "*"))
    if (IsTempName(name) && RecoveryUnlink(folder + "/" + name) != 0 && errno != ENOENT) all = false;
  return all;
}

}  // namespace

StagedWrites::StagedWrites(const std::string& folder) : root_(Normal(folder)), outer_(g_open) { g_open = this; }

StagedWrites::~StagedWrites() {
  if (!done_) Abort();
  // Restores the previous head blindly, so instances must be destroyed on their own thread and in
  // reverse order of construction.
  g_open = outer_;
}

StagedWrites* StagedWrites::Covering(std::string_view path) {
  if (g_open == nullptr) return nullptr;
  const std::string p = Normal(path);
  const std::string folder = FolderOf(p);
  // Innermost first. With root "/d", both "/d/a" and "/d/s/a" are covered but "/d/s/t/a" is not,
  // the same depth the journal can express.
  for (StagedWrites* s = g_open; s != nullptr; s = s->outer_)
    if (folder == s->root_ || FolderOf(folder) == s->root_) return s;
  return nullptr;
}

std::vector<std::string> StagedWrites::StagedPaths() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) out.push_back(e.path);
  return out;
}

// The pointer is good only until entries_ next grows or shrinks.
StagedWrites::Entry* StagedWrites::Find(const std::string& path) {
  for (Entry& e : entries_)
    if (e.path == path) return &e;
  return nullptr;
}

bool StagedWrites::Stage(const std::string& path, std::string_view data) {
  if (failed_ || done_) return false;
  const std::string p = Normal(path);
  struct stat st;
  // lstat looks at the name itself, so a link is seen as a link and not as its target.
  const bool existed = ::lstat(p.c_str(), &st) == 0;
  const std::string temp = TempPathBeside(p, kTag);
  // A folder at the name is refused now, since otherwise its rename would fail only after the
  // journal was recorded.
  if ((existed && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) ||
      !WriteNewFile(temp, data, existed && S_ISREG(st.st_mode) ? &st : nullptr)) {
    // Stays set: later stagings return false and Commit drops the whole set.
    failed_ = true;
    return false;
  }
  // Staging a path again keeps one entry with the newest contents; the earlier temporary goes only
  // once the new one is written.
  if (Entry* e = Find(p)) {
    ::unlink(e->temp.c_str());
    e->temp = temp;
  } else {
    entries_.push_back({temp, p});
  }
  Step();
  return true;
}

bool StagedWrites::StageFile(const std::string& from, const std::string& to) {
  if (failed_ || done_) return false;
  const std::string f = Normal(from);
  const std::string t = Normal(to);
  // Only a temporary beside to: what a stop leaves of it is found again.
  if (FolderOf(f) != FolderOf(t) || !IsTempName(FileNameOf(f))) {
    failed_ = true;
    return false;
  }
  // Drops what was staged for to before. This comes before Find(f), because the erase shifts the
  // entries and would leave a pointer from Find dangling.
  if (Entry* old = Find(t)) {
    ::unlink(old->temp.c_str());
    entries_.erase(entries_.begin() + (old - entries_.data()));
  }
  if (Entry* staged = Find(f)) {
    // The caller's file was itself written through us: its new contents go
    // to to, and the caller's copy is not needed.
    staged->path = t;
    ::unlink(f.c_str());
  } else if (SyncFile(f)) {
    // SyncFile has put the contents on disk, which must hold before a journal may name the file.
    entries_.push_back({f, t});
  } else {
    failed_ = true;
    return false;
  }
  Step();
  return true;
}

bool StagedWrites::Commit() {
  if (done_) return false;
  if (failed_) {
    Abort();
    return false;
  }
  // Set, with entries_ emptied below, before the disk is touched: the destructor then cannot abort
  // and delete temporaries that a recorded journal still names.
  done_ = true;
  std::vector<Move> moves;
  for (const Entry& e : entries_) moves.push_back({e.temp, e.path});
  entries_.clear();
  if (moves.empty()) return true;
  // Undoes the set while no journal stands; it returns false so that callers can return it
  // directly.
  auto drop = [&moves] {
    for (const Move& m : moves) ::unlink(m.temp.c_str());
    return false;
  };
  // The temporaries' names last before the journal names them.
  for (const std::string& folder : FoldersOf(moves))
    if (!SyncFolder(folder)) return drop();
  Step();
  std::string journal(kJournalHead);
  for (const Move& m : moves) {
    // Relative cuts off root_ and a slash unchecked, so staged paths must lie below root_. A file
    // a.txt adds ".a.txt.saving12-3", NUL, "a.txt", NUL.
    journal += Relative(root_, m.temp);
    journal += '\0';
    journal += Relative(root_, m.path);
    journal += '\0';
  }
  journal += kJournalEnd;
  const std::string journalPath = JournalPath(root_);
  // Written under a temporary name, so the journal's own name never shows a half-written text, and
  // a stop before the rename leaves only what the sweep removes.
  const std::string journalTemp = TempPathBeside(journalPath, kTag);
  if (!WriteNewFile(journalTemp, journal)) return drop();
  // The commit counts from here. On failure the journal is unlinked before the temporaries, as a
  // journal without its temporaries reads as a finished commit.
  if (::rename(journalTemp.c_str(), journalPath.c_str()) != 0 || !SyncFolder(root_)) {
    ::unlink(journalTemp.c_str());
    ::unlink(journalPath.c_str());
    return drop();
  }
  Step();
  // No drop() any more: after a failure the temporaries and the journal stay for
  // RecoverStagedWrites.
  return Complete(root_, moves, false);
}

void StagedWrites::Abort() {
  done_ = true;
  for (const Entry& e : entries_) ::unlink(e.temp.c_str());
  entries_.clear();
}

bool PlaceFile(const std::string& from, const std::string& to) {
  if (StagedWrites* staged = StagedWrites::Covering(to)) return staged->StageFile(from, to);
  // Synced first, so that the new name cannot come to stand for contents that never reached the
  // disk.
  return SyncFile(from) && ::rename(from.c_str(), to.c_str()) == 0;
}

// Must not run while a StagedWrites of this folder is open, since the sweep removes its
// temporaries like any others.
bool RecoverStagedWrites(const std::string& folder) {
  const std::string root = Normal(folder);
  if (!FolderExists(root)) return true;
  struct stat st;
  const std::string journal = JournalPath(root);
  bool whole = true;
  if (::lstat(journal.c_str(), &st) == 0) {
    std::vector<Move> moves;
    // Only a regular file is read. A link at the name is removed, not followed, and a folder there
    // is left alone.
    if (S_ISREG(st.st_mode) && ReadJournal(root, moves)) {
      // Unfinished, the temporaries are the new files: none may go.
      if (!Complete(root, moves, true)) return false;
    } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
      // Not one of ours: it names nothing to finish.
      if (RecoveryUnlink(journal) != 0 && errno != ENOENT) whole = false;
    }
  }
  // By now no journal needs the temporaries that are left. The call stands left of the && so that
  // it runs whatever went wrong before.
  whole = RemoveTemporaries(root) && whole;
  for (const std::string& sub : ListFolder(root, ListKind::Folders, "*"))
    if (IsRealFolder(root + "/" + sub)) whole = RemoveTemporaries(root + "/" + sub) && whole;
  return whole;
}

StagedReadView::StagedReadView(const std::string& folder) {
  const std::string root = Normal(folder);
  std::vector<Move> moves;
  struct stat st;
  if (::lstat(JournalPath(root).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !ReadJournal(root, moves)) return;
  ReadViews& views = Views();
  const std::lock_guard<std::mutex> lock(views.mutex);
  for (const Move& m : moves) {
    // A temporary that is gone took its name already.
    if (::lstat(m.temp.c_str(), &st) != 0 || !views.files.emplace(m.path, m.temp).second) continue;
    // Holds only the paths this view added itself, so its destructor leaves another view's entries
    // alone.
    paths_.push_back(m.path);
  }
  // A view that redirects nothing is not counted; the destructor makes the same test on paths_
  // before it subtracts.
  if (!paths_.empty()) views.open.fetch_add(1);
}

StagedReadView::~StagedReadView() {
  if (paths_.empty()) return;
  ReadViews& views = Views();
  const std::lock_guard<std::mutex> lock(views.mutex);
  for (const std::string& p : paths_) views.files.erase(p);
  views.open.fetch_sub(1);
}

std::string StagedReadPath(const std::string& path) {
  ReadViews& views = Views();
  if (views.open.load() == 0 || path.empty()) return path;
  const std::string p = Normal(path);
  const std::lock_guard<std::mutex> lock(views.mutex);
  const auto it = views.files.find(p);
  // A path that is not redirected comes back as the caller spelled it, not in its normal form.
  return it == views.files.end() ? path : it->second;
}

void SetStagedWritesStepHook(std::function<void()> hook) { g_stepHook = std::move(hook); }

void SetStagedRecoveryRefusal(std::function<bool(const std::string&)> refuse) { g_refuse = std::move(refuse); }

}  // namespace plat
