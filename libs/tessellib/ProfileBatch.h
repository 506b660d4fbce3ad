// Reading the profile files that one set file names: in order, on a few
// threads when there are several, within one cap on the points they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "libs/tessellib/AxisData.h"
#include "libs/tessellib/ProfileFile.h"

namespace tessel {

// The points (x,y pairs) that all profiles of one set-file load may hold
// together: far more than any measurement gives (4 decays of 65536 channels,
// or a thousand spectra of 4096 points), far below what exhausts memory.
inline constexpr int64_t kMaxSetPoints = int64_t{1} << 22;
// The profiles one set-file load may hold: each costs its record (some 4 KB)
// whatever its points, so a set naming an empty file millions of times must
// stop too.
inline constexpr std::size_t kMaxSetProfiles = 16384;

// Threads that read the profiles of one set at most, and the file bytes
// that make a further thread worth its start (starting one costs as much as
// reading a few hundred kilobytes, far more on a busy machine).
inline constexpr std::size_t kMaxReaderThreads = 4;
inline constexpr std::uintmax_t kBytesPerReaderThread = 2u * 1024u * 1024u;

struct ProfileRead {
  AxisData rec;
  int result = 0;
};

// Reads paths in order as ReadProfile does and stops after the first read
// that does not return 1, which comes last in the result. A profile that
// would take the points of the reads before it past maxPoints fails with 0
// before its arrays are made. The result is the same for any thread count.
std::vector<ProfileRead> ReadProfiles(const std::vector<std::string>& paths, Flavour flavour, bool acceptLegacy,
                                      int64_t maxPoints = kMaxSetPoints, std::size_t threads = 0);

// Threads used for n profiles of bytes bytes in all when the caller leaves
// it open.
std::size_t ReaderThreads(std::size_t n, std::uintmax_t bytes);

}  // namespace tessel
