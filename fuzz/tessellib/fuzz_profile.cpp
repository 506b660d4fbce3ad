// The single-profile readers over arbitrary bytes. Whatever a reader takes,
// the writer must put out in a form the reader takes back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "libs/tessellib/ProfileFile.h"

using namespace tessel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));  // as the file reader cuts it
  const std::string path = "/fuzz/profile.dat";
  for (const Flavour flavour : {Flavour::Decay, Flavour::Spectrum}) {
    AxisData rec;
    if (ParseProfile(rec, text, path, flavour, flavour == Flavour::Decay) != 1) continue;
    // A block of Version 0 or below is written without its groups and is
    // known not to read back (its first data lines become group 1).
    const int version = flavour == Flavour::Spectrum ? rec.spectCondition.Version : rec.analyzeCondition.Version;
    if (version <= 0) continue;
    std::string written;
    // false: a legacy header line too long to write
    if (!FormatProfile(written, rec, rec.analyzeCondition, rec.spectCondition, flavour)) continue;
    AxisData again;
    if (ParseProfile(again, written, path, flavour, true) != 1 || again.count != rec.count) std::abort();
  }
  return 0;
}
