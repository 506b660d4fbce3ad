#pragma once
// Files of one folder that take their places together. While a StagedWrites
// is open on a thread, WriteFileAtomic of a file in its folder, or in a
// direct subfolder of it, writes the new contents under a temporary name
// beside the file (synced) and leaves the file as it is; a link at the file's
// name is replaced, never written through. Commit then records every
// temporary in a journal file of the folder (from that moment the new files
// are the folder's), renames each into place and removes the journal.
// Destroyed without a commit, or when the commit cannot record its journal,
// it removes its temporaries and the folder holds its previous files.
// RecoverStagedWrites finishes a commit that was stopped after its journal (a
// kill, a power cut) and removes the temporaries of one stopped before it, so
// that a stop at any point leaves every previous file or every new one. In a
// folder it cannot change (a read-only file system) a StagedReadView reads
// the folder as the whole set the journal makes it, leaving the disk alone.
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/api.h"

namespace plat {

class PLAT_API StagedWrites {
 public:
  explicit StagedWrites(const std::string& folder);
  ~StagedWrites();
  StagedWrites(const StagedWrites&) = delete;
  StagedWrites& operator=(const StagedWrites&) = delete;

  // The StagedWrites open on this thread whose folder holds path, or null.
  static StagedWrites* Covering(std::string_view path);

  // data as the new contents of path. False, and the whole commit fails,
  // when they cannot be written and synced, or when something other than a
  // file or a link stands at path.
  bool Stage(const std::string& path, std::string_view data);
  // The file from, which the caller wrote beside to and no longer touches,
  // becomes the new to (a from staged itself moves its new contents to to).
  bool StageFile(const std::string& from, const std::string& to);
  bool Failed() const { return failed_; }
  // Every file staged so far, by the path it takes at the commit.
  std::vector<std::string> StagedPaths() const;
  // True once every staged file is in place. A false after the journal was
  // recorded means that some rename failed: the journal stays, and
  // RecoverStagedWrites puts the rest in place later.
  bool Commit();

 private:
  struct Entry {
    std::string temp;
    std::string path;
  };
  void Abort();
  Entry* Find(const std::string& path);

  std::string root_;
  std::vector<Entry> entries_;
  bool failed_ = false;
  bool done_ = false;
  StagedWrites* outer_;
};

// Outside a StagedWrites covering to: from is synced and renamed to to. Inside
// one: StagedWrites::StageFile.
PLAT_API bool PlaceFile(const std::string& from, const std::string& to);

// Finishes or drops what an earlier StagedWrites of folder left (see above).
// False when something of it could not be done: a recorded commit that could
// not be completed, or temporaries that could not be removed. The folder then
// reads whole only through a StagedReadView of it.
PLAT_API bool RecoverStagedWrites(const std::string& folder);

// While it lives, the files of folder read as the commit recorded in its
// journal makes them: every read of a file the journal names
// (OpenRegularFile, FileExists, and the readers built on them) reads the new
// contents staged for it. Without a journal of ours the files read as they
// are (the previous set, whole). Reads on every thread see it: a set's files
// are read by several threads at once. Nothing on disk is changed.
class PLAT_API StagedReadView {
 public:
  explicit StagedReadView(const std::string& folder);
  ~StagedReadView();
  StagedReadView(const StagedReadView&) = delete;
  StagedReadView& operator=(const StagedReadView&) = delete;

 private:
  std::vector<std::string> paths_;
};

// The file a read of path reads: path itself, or the staged new contents an
// open StagedReadView gives it.
PLAT_API std::string StagedReadPath(const std::string& path);

// Tests: called at every point between two changes that a StagedWrites makes
// to the disk, in order, on the thread that makes them.
PLAT_API void SetStagedWritesStepHook(std::function<void()> hook);
// Tests: asked before each rename or removal RecoverStagedWrites makes; true
// makes it fail as on a read-only file system.
PLAT_API void SetStagedRecoveryRefusal(std::function<bool(const std::string& path)> refuse);

}  // namespace plat
