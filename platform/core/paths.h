#pragma once
// Paths: '/' is the separator; helpers that split paths accept '\' too,
// because files from the Windows-era program hold backslash paths.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/api.h"

namespace plat {

// Folder of the running executable (/proc/self/exe), without a trailing '/'.
PLAT_API std::string ExecutableFolder();
// The device of serial port "COMn": the environment variable LUMIVEX_COMn when
// set (a USB adapter, a simulator's pseudo-terminal), else /dev/ttyS(n-1).
// Empty for a negative n and for COM0 without its variable.
PLAT_API std::string ComDevicePath(int port);
PLAT_API std::string ExecutablePath();
// a + '/' + b, without doubling separators; b absolute is returned as is.
PLAT_API std::string JoinPath(std::string_view a, std::string_view b);
// Everything before the last separator ("" when none, "/" for a name in the
// root folder).
PLAT_API std::string FolderOf(std::string_view path);
// Everything after the last separator.
PLAT_API std::string FileNameOf(std::string_view path);
// File name without its last extension; extension without the dot.
PLAT_API std::string FileTitleOf(std::string_view path);
PLAT_API std::string ExtensionOf(std::string_view path);
// Backslashes turned into '/'.
PLAT_API std::string NormalizeSeparators(std::string_view path);

PLAT_API bool FileExists(const std::string& path);  // a regular file
// A descriptor open for reading on path when it is a regular file (also
// behind a link), else -1. The open never waits: a FIFO or a device named
// where a file is expected is refused, not opened for good. st, when given,
// receives the file's status.
PLAT_API int OpenRegularFile(const std::string& path, struct ::stat* st = nullptr);
PLAT_API bool FolderExists(const std::string& path);
// Creates every missing folder of the path; true when it exists afterwards.
PLAT_API bool CreateFolders(const std::string& path);
// The exact name when it exists, else the first entry of the folder that
// matches case-insensitively, else the exact name.
PLAT_API std::string ResolveNoCase(const std::string& folder, const std::string& name);
enum class ListKind { Files, Folders, All };
// Entry names (not paths), sorted by case-insensitive byte order (letters
// folded to upper case, as the Windows file system lists them); "." and
// ".." left out. An optional '*'/'?' pattern matches case-insensitively.
PLAT_API std::vector<std::string> ListFolder(const std::string& folder, ListKind kind = ListKind::Files,
                                             std::string_view pattern = "*");
// Whether a name matches a '*'/'?' pattern the way ListFolder matches it.
PLAT_API bool MatchesPattern(std::string_view pattern, std::string_view name);
// Longest file name (one path component) the file system takes, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;
// What the atomic writer does with a link at the path it writes.
enum class LinkRule {
  Follow,   // writes the file the link names (settings a user linked on purpose)
  Replace,  // puts a regular file in place of the link; its target is not touched
};
// A name for a temporary file beside path: "." + name + tag + pid + "-" + n,
// the name cut (on a character boundary) so that the whole stays a file name
// the file system takes. Unique within the process.
PLAT_API std::string TempPathBeside(const std::string& path, std::string_view tag);
// Writes data to a new file at path, synced; a name that exists already (a
// link included) is refused. The file takes the permissions of like when
// given. False, with nothing left at path, on any failure.
PLAT_API bool WriteNewFile(const std::string& path, std::string_view data, const struct ::stat* like = nullptr);
// Writes data to path through a temporary file beside it and a rename (inside
// an open StagedWrites of its folder: staged there, see staged_writes.h).
PLAT_API bool WriteFileAtomic(const std::string& path, std::string_view data, LinkRule links = LinkRule::Follow);
PLAT_API bool ReadWholeFile(const std::string& path, std::string& out);
// The whole of a regular file of at most maxBytes; false (out untouched) for
// a missing file, anything that is not a regular file (a device, a pipe, a
// folder, also behind a link) and a file larger than maxBytes. The file is
// read whole and then checked: one that changed while it was read (it grew,
// shrank, or its times moved: rewritten, or replaced by another) is read
// again, and refused when it changed on each of kFileReadTries reads, so what
// comes back is one version of the file, never parts of two.
PLAT_API bool ReadRegularFile(const std::string& path, std::string& out, std::uint64_t maxBytes);
inline constexpr int kFileReadTries = 3;
// As ReadRegularFile, into buf's own storage (a caller's buffer is reused);
// buf's contents are unspecified after a failure.
PLAT_API bool ReadRegularFileInto(const std::string& path, std::string& buf, std::uint64_t maxBytes);
// Tests: called between two reads of one file (after each read that got
// bytes), with the path read.
PLAT_API void SetFileReadHook(std::function<void(const std::string& path)> hook);

}  // namespace plat
