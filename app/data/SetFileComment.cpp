#include "app/data/SetFileComment.h"

#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/numconv.h"

namespace {

// A line break inside a name would forge comment lines of its own.
std::string OneLine(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c == '\r' || c == '\n') c = '_';
  return out;
}

double TimeAt(const Series& time, int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= time.size()) return 0.0;
  return time[static_cast<std::size_t>(index)];
}

// Lines end at a CR (the LF after it is skipped); text after the last CR is
// not a line. A lone CR at the very end never steps past the text.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t cr = text.find('\r', pos);
    if (cr == std::string_view::npos) break;
    lines.push_back(text.substr(pos, cr - pos));
    pos = cr + 1;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  return lines;
}

// The value after key and one more character (the '=') up to the next comma
// or the end; rest receives the text after that comma.
bool ValueAfter(std::string_view text, std::string_view key, std::string_view& value, std::string_view& rest) {
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos) return false;
  std::size_t start = at + key.size();
  if (start < text.size()) ++start;
  const std::size_t comma = text.find(',', start);
  if (comma == std::string_view::npos) {
    value = text.substr(start);
    rest = std::string_view();
  } else {
    value = text.substr(start, comma - start);
    rest = text.substr(comma + 1);
  }
  return true;
}

double Number(std::string_view v) { return plat::AtoF(std::string(v).c_str()); }

bool CutCursorLine(std::string_view line, std::string_view who) {
  std::size_t p = line.find(who);
  if (p == std::string_view::npos) return false;
  for (std::string_view part : {std::string_view("CutCursorPos1"), std::string_view("["),
                                std::string_view("CutCursorPos2"), std::string_view("]")}) {
    p = line.find(part, p);
    if (p == std::string_view::npos) return false;
    p += part.size();
  }
  return true;
}

// The tau-fit line that older writers put before the comment.
constexpr std::string_view kTaufitLine = "Taufit Mode";

}  // namespace

int WriteSetFileComment(CLifetimeProfData& profile, const BGSetupRecord& current, std::string& text) {
  text.clear();
  text += plat::Format("%s=%s\n%s=%s\n", "Emission", OneLine(profile.Name).c_str(), "Excitation",
                       OneLine(profile.IRFName).c_str());
  for (const char* who : {"Emission", "Excitation"})
    text += plat::Format("%s:%s=%.3lf[%s], %s=%.3lf[%s]\n", who, "CutCursorPos1", 0.0, "", "CutCursorPos2", 0.0, "");
  text += plat::Format(profile.BGSubtracted != 0 ? "%s=ON," : "%s=OFF,", "BGSetup");
  BGSetupRecord& bg = profile.BGSetup;
  if (bg.valid == 0) {
    bg = current;
    bg.valid = 0;
    if (bg.mode != 0) {
      bg.cursor1 = TimeAt(std::as_const(profile.Time), bg.index1);
      bg.cursor2 = TimeAt(std::as_const(profile.Time), bg.index2);
    }
  }
  text += plat::Format("Cursor1=%.2lf[%s],Cursor2=%.2lf[%s],ExcitationBG=%.3lf,EmissionBG=%.3lf,", bg.cursor1, "ns",
                       bg.cursor2, "ns", bg.excitationBG, bg.emissionBG);
  text += bg.mode != 0 ? "Mode=Auto," : "Mode=Manual,";
  text += plat::Format("ExcitationOffset=%.0lf,EmissionOffset=%.0lf\n", bg.excitationOffset, bg.emissionOffset);
  return 1;
}

int ParseSetFileComment(CLifetimeProfData& profile, const char* text) {
  if (text == nullptr) return 0;
  std::vector<std::string_view> lines = SplitLines(text);
  // A set saved in fit mode may hand the tau-fit line over as the first
  // comment line; the comment proper starts after it.
  if (!lines.empty() && lines.front() == kTaufitLine) lines.erase(lines.begin());

  if (lines.size() < 1) return 0;
  std::size_t at = lines[0].find("Emission");
  if (at == std::string_view::npos) return 0;
  at += 8;
  profile.Name = std::string(lines[0].substr(std::min(at + 1, lines[0].size())));
  if (lines.size() < 2) return 0;
  at = lines[1].find("Excitation");
  if (at == std::string_view::npos) return 0;
  at += 10;
  profile.IRFName = std::string(lines[1].substr(std::min(at + 1, lines[1].size())));
  if (lines.size() < 3 || !CutCursorLine(lines[2], "Emission")) return 0;
  if (lines.size() < 4 || !CutCursorLine(lines[3], "Excitation")) return 0;
  if (lines.size() < 5 || lines[4].find("BGSetup") == std::string_view::npos) return 1;

  BGSetupRecord& bg = profile.BGSetup;
  std::string_view rest = lines[4];
  std::string_view value;
  ValueAfter(rest, "BGSetup", value, rest);
  if (value == "OFF") {
    profile.BGSubtracted = 0;
    bg.mode = 0;
  } else {
    profile.BGSubtracted = 1;
  }
  bg.valid = 1;
  if (ValueAfter(rest, "Cursor1", value, rest)) {
    bg.mode = 1;
    bg.cursor1 = Number(value);
  } else {
    bg.mode = 0;
    bg.cursor1 = 0.0;
  }
  if (ValueAfter(rest, "Cursor2", value, rest)) {
    bg.mode = 1;
    bg.cursor2 = Number(value);
  } else {
    bg.mode = 0;
    bg.cursor2 = 0.0;
  }
  // "ExcitationBG=" and "EmissionBG=" carry their '=' in the key.
  bg.excitationBG = 0.0;
  {
    const std::size_t p = rest.find("ExcitationBG=");
    if (p != std::string_view::npos) {
      ValueAfter(rest.substr(p), "ExcitationBG", value, rest);
      bg.excitationBG = Number(value);
    }
  }
  bg.emissionBG = 0.0;
  {
    const std::size_t p = rest.find("EmissionBG=");
    if (p != std::string_view::npos) {
      ValueAfter(rest.substr(p), "EmissionBG", value, rest);
      bg.emissionBG = Number(value);
    }
  }
  if (ValueAfter(rest, "Mode", value, rest)) bg.mode = value == "Auto" ? 1 : 0;
  bg.excitationOffset = ValueAfter(rest, "ExcitationOffset", value, rest) ? Number(value) : 0.0;
  bg.emissionOffset = ValueAfter(rest, "EmissionOffset", value, rest) ? Number(value) : 0.0;
  return 1;
}
