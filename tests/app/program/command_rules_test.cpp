/*
 * Checks which commands are enabled in which program states, using a table of commands against
 * situations. Each situation is a small change applied to a fresh ready state, and each row spells
 * out the expected answers as digits in the order of the situations. The main test walks every
 * pairing and compares the rule's answer with the digit. A second test covers the two shutter
 * commands, for which the rules give no answer at all.
 */
#include "app/program/CommandRules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using program::CommandState;
namespace cmd = program::cmd;

// The states the rules distinguish.
struct Situation {
  // Printed when a check fails, to tell which column of the row disagreed.
  const char* name;
  std::function<void(CommandState&)> set;
};

// The baseline that situations modify. Flags that a situation can clear are set here, so that
// clearing them makes a difference; fields not assigned keep the defaults of CommandState.
CommandState Ready() {
  CommandState s;
  s.devicesReady = true;
  s.lifetimeProfiles = 1;
  s.anisotropyEnabled = true;
  s.tcc900Menu = s.cardOpen = s.monarelMenu = s.spectrographOpen = s.tdcMenu = s.tdcInitialized = true;
  return s;
}

// The position in this list is the column number in the rows below. Inserting, removing or moving
// a situation means changing every row in the same way.
const std::vector<Situation> kSituations = {
    {"idle", [](CommandState&) {}},
    {"measuring", [](CommandState& s) { s.running = true; }},
    {"easy measurement", [](CommandState& s) { s.supportMode = true; }},
    {"printing", [](CommandState& s) { s.printing = true; }},
    {"devices missing", [](CommandState& s) { s.devicesReady = false; }},
    {"anisotropy, no polarizer", [](CommandState& s) { s.anisotropyKind = true; }},
    {"anisotropy, polarizer", [](CommandState& s) { s.anisotropyKind = s.emissionPolarizer = true; }},
    {"TDC timing adjustment", [](CommandState& s) { s.tdcTimingAdjust = true; }},
    {"no lifetime profile", [](CommandState& s) { s.lifetimeProfiles = 0; }},
    {"no device menus", [](CommandState& s) { s.tcc900Menu = s.monarelMenu = s.tdcMenu = false; }},
    {"devices not open", [](CommandState& s) { s.cardOpen = s.spectrographOpen = s.tdcInitialized = false; }},
    {"no anisotropy", [](CommandState& s) { s.anisotropyEnabled = false; }},
};

// One row per command: its enabled state in each situation, in the order
// above (1 enabled, 0 disabled).
struct Row {
  int id;
  // One digit per situation; the spaces only align the columns.
  const char* expected;
};

// clang-format off
const std::vector<Row> kRows = {
    //                              idle meas easy print miss aniN aniP tdcA noLt noMn noOp noAni
    {cmd::kEasyMeasurement,        "1    0    0    0     0    0    1    0    1    1    1    1"},
    {cmd::kLightSourceSetting,     "1    0    0    0     0    0    1    0    1    1    1    1"},
    {cmd::kIntensityRegulation,    "1    0    0    0     0    0    1    1    1    1    1    1"},
    {cmd::kSpectrumMeasurement,    "1    0    0    0     1    1    1    1    1    1    1    1"},
    {cmd::kLifetimeMeasurement,    "1    0    0    0     1    1    1    1    1    1    1    1"},
    {cmd::kSave,                   "1    0    0    0     1    1    1    1    1    1    1    1"},
    {cmd::kIrfMeasurement,         "1    0    0    0     1    0    0    1    1    1    1    1"},
    {cmd::kTimeResolvedSpectrum,   "1    0    0    0     1    1    1    1    0    1    1    1"},
    {cmd::kCancel,                 "0    1    0    0     0    0    0    0    0    0    0    0"},
    {cmd::kPause,                  "0    1    0    0     0    0    0    0    0    0    0    0"},
    {cmd::kTile,                   "1    1    1    1     1    1    1    1    1    1    1    1"},
    {cmd::kSpectrumFileNames,      "1    1    1    1     1    1    1    1    1    1    1    1"},
    {cmd::kLifetimeFileNames,      "1    1    1    1     1    1    1    1    1    1    1    1"},
    {cmd::kAniLogFolder,           "1    1    1    1     1    1    1    1    1    1    1    0"},
    {cmd::kAbout,                  "1    1    1    1     1    1    1    1    1    1    1    1"},
    {cmd::kFileOpen,               "1    1    1    0     1    1    1    1    1    1    1    1"},
    {cmd::kFileSaveAs,             "1    1    1    0     1    1    1    1    1    1    1    1"},
    {cmd::kCountingRate,           "0    0    0    0     0    0    0    0    0    0    0    0"},
    {cmd::kTcc900Setting,          "1    0    1    1     1    1    1    1    1    0    0    1"},
    {cmd::kSpectrographSetting,    "1    0    1    1     1    1    1    1    1    0    0    1"},
    {cmd::kQuillonSetting,         "1    0    1    1     1    1    1    1    1    0    0    1"},
};
// clang-format on

TEST(CommandRules, EveryCommandInEverySituation) {
  // Spaces are dropped first, leaving one character per situation. The IRF row becomes
  // 100010011111, whose character 5 is 0, so the command must be disabled for anisotropy without a
  // polarizer.
  for (const Row& row : kRows) {
    std::string expected;
    for (const char* c = row.expected; *c; ++c)
      if (*c == '0' || *c == '1') expected += *c;
    // Stops the test on a wrong digit count, since the loop below indexes the string by situation
    // number.
    ASSERT_EQ(expected.size(), kSituations.size()) << row.id;
    for (size_t i = 0; i < kSituations.size(); ++i) {
      // Built anew for each pairing, so that changes from one situation do not carry over into the
      // next.
      CommandState s = Ready();
      kSituations[i].set(s);
      const auto got = program::IsCommandEnabled(row.id, s);
      // Must hold before the result is dereferenced; an empty result means that the command has no
      // rule.
      ASSERT_TRUE(got.has_value()) << row.id;
      EXPECT_EQ(*got, expected[i] == '1') << "command " << row.id << " in situation \"" << kSituations[i].name << "\"";
    }
  }
}

TEST(CommandRules, ShutterButtonsFollowTheShutterNotARule) {
  // Tests that the result is empty, not that it is false: a result holding false would fail here.
  // The counting rate command differs, having a rule that answers disabled in all twelve
  // situations.
  for (int id : {cmd::kShutterOpen, cmd::kShutterClose}) EXPECT_FALSE(program::IsCommandEnabled(id, Ready()));
}

}  // namespace
