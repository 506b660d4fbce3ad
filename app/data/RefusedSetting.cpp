#include "app/data/RefusedSetting.h"

#include "app/data/TesselIO.h"
#include "platform/core/log.h"
#include "platform/core/profile.h"
#include "platform/core/text.h"

namespace {

// Enough of a value to recognise it; a log line is not the place for 1023 bytes.
constexpr std::size_t kShownValueBytes = 64;

}  // namespace

std::string RefusedSettingText(const std::string& file, const std::string& section, const std::string& key,
                               const std::string& why) {
  std::string value = plat::GetProfileString(section, key, CTesselIO::kMissingKeyMarker, file);
  if (value == CTesselIO::kMissingKeyMarker) {
    value = "(missing)";
  } else if (value.size() > kShownValueBytes) {
    value = std::string(plat::CutUtf8(value, kShownValueBytes)) + "...";
  }
  return "Settings value refused: [" + section + "] " + key + "=" + value + " in " + file + " (" + why + ")";
}

std::string LogRefusedSetting(const std::string& file, const std::string& section, const std::string& key,
                              const std::string& why) {
  std::string line = RefusedSettingText(file, section, key, why);
  plat::AppendLogLine(plat::kProgramLog, line);
  return line;
}
