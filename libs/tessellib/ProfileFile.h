// Single profile files: a header of lines beginning with ';' (the decay or the
// spectrum flavour, or the legacy layout for decay blocks of Version 0), then
// one "x,y" line per point. CR-LF text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "libs/tessellib/AxisData.h"
#include "platform/core/paths.h"

namespace tessel {

enum class Flavour { Decay, Spectrum };

// First line of the legacy layout.
inline constexpr std::string_view kLegacyFormatName = "Soraf 5.1 Profile";

// The file text of rec written with the given blocks into out (replacing
// what it held, keeping its room); false when the legacy header line does not
// fit its buffer.
bool FormatProfile(std::string& out, const AxisData& rec, const tagANALYZECONDITION& analyze,
                   const tagSPECTMEASCONDITION& spect, Flavour flavour);

// Writes rec (with the given blocks) to folder + the file-name part of its
// fileName, or to its fileName when folder is null. 1 or 0. links: what
// becomes of a link at the file's path.
int WriteProfile(const AxisData& rec, const tagANALYZECONDITION& analyze, const tagSPECTMEASCONDITION& spect,
                 Flavour flavour, const std::string* folder, plat::LinkRule links);

// Asked with a profile's point count once the header is read and the count
// fits the file, before the arrays are made; false refuses the read (0).
using PointsGate = std::function<bool(int32_t count)>;

// Readers: 1 success, 0 failure, -1 a legacy header line with too few fields.
// rec keeps what was read up to a failure.
int ReadProfile(AxisData& rec, const std::string& path, Flavour flavour, bool acceptLegacy,
                const PointsGate* gate = nullptr);
int ParseProfile(AxisData& rec, std::string_view text, const std::string& path, Flavour flavour, bool acceptLegacy,
                 const PointsGate* gate = nullptr);

// ChannelMode of a decay block whose file did not hold it.
void DeriveChannelMode(tagANALYZECONDITION& block, int32_t pointCount);

}  // namespace tessel
