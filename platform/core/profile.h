#pragma once
// Private-profile (settings) files with the Windows semantics: sections and
// keys case-insensitive, first match wins, blanks around keys and values
// trimmed, one pair of enclosing quotes removed, CR-LF line ends, unknown
// lines kept. Every write replaces the file atomically. An empty file name
// means the system profile (SystemProfilePath()). Files are parsed once and
// cached until they change on disk or are written through this layer.
// A file larger than kMaxProfileFileBytes is never read: it reads as a file
// that cannot be read, and a write to it fails.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/api.h"

namespace plat {

// The same bound as the profile readers: a settings file is a few hundred
// keys, and a huge one would cost memory several times its size.
inline constexpr std::uint64_t kMaxProfileFileBytes = 64u * 1024u * 1024u;

namespace profile_detail {
struct Parsed;
struct Batch;
}

// How the writes of a ProfileFile reach the file.
enum class ProfileWrites {
  Immediate,  // each write replaces the file at once
  Batched,    // writes are held by the object; Commit() replaces the file once
};

// One batch of reads and writes on one settings file. The file is checked on
// disk once, when the object is made, and its reads come from that version of
// the file: a batch of keys costs one check, and an edit made meanwhile by
// another process is seen by the next object. A write is seen by the object's
// later reads; it goes to disk at once, or with Batched at Commit(). One
// object serves one thread at a time; objects on the same file may live on
// different threads.
class PLAT_API ProfileFile {
 public:
  explicit ProfileFile(const std::string& file, ProfileWrites writes = ProfileWrites::Immediate);
  ~ProfileFile();
  ProfileFile(ProfileFile&&) noexcept;
  ProfileFile& operator=(ProfileFile&&) noexcept;

  const std::string& Path() const { return path_; }
  // The file exists but could not be read (not a regular file, no
  // permission, too large); writes to it fail.
  bool Unreadable() const;

  // As the free functions below, on this object's file. Batched, a write is
  // checked as there (a line break, an unreadable file) and then held; true
  // means it was taken.
  uint32_t GetString(const char* section, const char* key, const char* def, char* buf, uint32_t size) const;
  std::string GetString(const std::string& section, const std::string& key, const std::string& def) const;
  bool KeyExists(const std::string& section, const std::string& key) const;
  // The value as the file holds its bytes, not decoded from code page 932
  // (a file name, which the file system holds as bytes); false for a
  // missing key.
  bool GetValueBytes(const std::string& section, const std::string& key, std::string& out) const;
  int32_t GetInt(const char* section, const char* key, int32_t def) const;
  std::vector<std::string> SectionNames() const;
  std::vector<std::string> KeyNames(const std::string& section) const;
  bool WriteString(const char* section, const char* key, const char* value);

  // Batched: replaces the file with the writes held since the last commit,
  // in one atomic replace (none when they change nothing). A file changed
  // by others since the batch read it gets the batch's writes applied to
  // what it now holds, so their other keys are kept. Until a commit
  // succeeds the file on disk is as it was, and the writes stay held (a
  // later commit tries again). Writes never committed are dropped.
  // Immediate: nothing is held; true.
  bool Commit();
  // Batched writes not yet on disk.
  bool HasPendingWrites() const;

 private:
  const profile_detail::Parsed* Current() const;

  std::string path_;
  bool system_ = false;
  mutable std::shared_ptr<const profile_detail::Parsed> parsed_;
  mutable bool unreadable_ = false;
  mutable bool stale_ = false;                    // a write failed: check the file again on the next read
  std::unique_ptr<profile_detail::Batch> batch_;  // Batched only
};

// GetPrivateProfileStringA: copies the value (or def) into buf, cut to
// size-1 bytes, and returns the number of bytes copied. A null section lists
// the section names, a null key the keys of the section, each terminated by
// a NUL and the list by a second NUL.
PLAT_API uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf,
                                          uint32_t size, const std::string& file);
// Convenience form without a buffer limit of its own (values are cut at
// 1023 bytes as with a 1024-byte buffer, the size the program uses).
PLAT_API std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def,
                                      const std::string& file);
// Whether the key exists (an empty value counts as present).
PLAT_API bool ProfileKeyExists(const std::string& section, const std::string& key, const std::string& file);
// GetPrivateProfileIntA: leading blanks skipped, optional sign, decimal or
// "0x" hex digits, stops at the first other character; def when missing.
PLAT_API int32_t GetPrivateProfileInt(const char* section, const char* key, int32_t def, const std::string& file);
// WritePrivateProfileStringA: a null value deletes the key, a null key the
// section (every section of that name). Creates file and section as needed
// (the folder must exist; for the system profile it is created). An existing
// key is replaced in place, a new one goes after the last key of its section.
// Returns false on I/O failure, for a file that exists but cannot be read, and
// for a section, key or value holding CR or LF (or a key holding '='), which
// would otherwise write lines of their own.
PLAT_API bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                                        const std::string& file);
PLAT_API std::vector<std::string> ProfileSectionNames(const std::string& file);
PLAT_API std::vector<std::string> ProfileKeyNames(const std::string& section, const std::string& file);

// $XDG_CONFIG_HOME/Lumivex/system.ini (or ~/.config/Lumivex/system.ini).
PLAT_API std::string SystemProfilePath();
// Keeps what this layer last read or wrote of a file (the program's own
// settings) until told to forget it. When the file is gone at a later write,
// that write goes to what was kept and the whole file is written again, so
// that values only read from it are not lost with it; the program's log says
// so. A file replaced by another is written as it now is.
PLAT_API void KeepProfileContents(const std::string& file, bool keep = true);
// Drops cached parses (all files when file is empty); what is kept stays.
PLAT_API void FlushProfileCache(const std::string& file = {});

}  // namespace plat
