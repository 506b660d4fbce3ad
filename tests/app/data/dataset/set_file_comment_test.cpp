/*
 * Checks the comment text that belongs to a lifetime profile, both as WriteSetFileComment builds
 * it and as ParseSetFileComment reads it into a profile. The first test sends one profile through
 * both functions; the others give hand-written texts to the parser or awkward profiles to the
 * writer. The writer ends lines with a bare LF, so its text passes through CrLf before it is
 * parsed. Fields are preset to odd values, which tells a field that was written from one left
 * alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/data/SetFileComment.h"

namespace {

std::string CrLf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

const char kExample[] =
    "Emission=S1\n"
    "Excitation=I1\n"
    "Emission:CutCursorPos1=0.000[], CutCursorPos2=0.000[]\n"
    "Excitation:CutCursorPos1=0.000[], CutCursorPos2=0.000[]\n"
    "BGSetup=OFF,Cursor1=1.50[ns],Cursor2=3.25[ns],ExcitationBG=2.000,EmissionBG=4.000,Mode=Manual,"
    "ExcitationOffset=10,EmissionOffset=20\n";

CLifetimeProfData ExampleProfile() {
  CLifetimeProfData p;
  p.Name = "S1";
  p.IRFName = "I1";
  // Filled by position, with emission before excitation: 20 and 10 are the offsets, 4 and 2 the
  // backgrounds. The text prints excitation first, so a swapped pair would show.
  p.BGSetup = BGSetupRecord{0, 1.5, 3.25, 20, 10, 4, 2, 1, 0, 0};
  return p;
}

TEST(SetFileComment, WritesTheExampleAndReadsItBack) {
  CLifetimeProfData p = ExampleProfile();
  std::string text;
  EXPECT_EQ(WriteSetFileComment(p, BGSetupRecord{}, text), 1);
  EXPECT_EQ(text, kExample);

  CLifetimeProfData back;
  // Starts at 1, so the 0 expected below can only come from the OFF in the text.
  back.BGSubtracted = 1;
  EXPECT_EQ(ParseSetFileComment(back, CrLf(text).c_str()), 1);
  EXPECT_EQ(back.Name, "S1");
  EXPECT_EQ(back.IRFName, "I1");
  EXPECT_EQ(back.BGSubtracted, 0);
  EXPECT_EQ(back.BGSetup, p.BGSetup);
}

// Each case starts with the name "old", mode 7 and emission offset 99. Expected values of 7, 0, 99
// therefore mean that no BGSetup line was applied. A failed parse may still have replaced the
// name, as in F and G.
TEST(SetFileComment, ParseCases) {
  struct Case {
    const char* text;
    int result;
    const char* name;
    int mode, valid;
    double emissionOffset;
  } cases[] = {
      // the offset at the very end of the line is read in full
      {"Emission=A\r\nExcitation=\r\nEmission:CutCursorPos1=0[],CutCursorPos2=0[]\r\n"
       "Excitation:CutCursorPos1=0[],CutCursorPos2=0[]\r\nBGSetup=ON,EmissionOffset=12345\r\n",
       1, "A", 0, 1, 12345},
      // OFF clears the mode, Cursor1 sets it, Manual clears it again
      {"Emission=B\r\nExcitation=\r\nEmission:CutCursorPos1=0[],CutCursorPos2=0[]\r\n"
       "Excitation:CutCursorPos1=0[],CutCursorPos2=0[]\r\nBGSetup=OFF,Cursor1=1[ns],Cursor2=2[ns],Mode=Auto,\r\n",
       1, "B", 1, 1, 0},
      // no fifth line: the set-up stays
      {"Emission=C\r\nExcitation=\r\nEmission:CutCursorPos1=0[],CutCursorPos2=0[]\r\n"
       "Excitation:CutCursorPos1=0[],CutCursorPos2=0[]\r\n",
       1, "C", 7, 0, 99},
      // first line without "Emission": nothing changes
      {"Name=D\r\nExcitation=\r\n", 0, "old", 7, 0, 99},
      // a set saved in fit mode: the tau-fit line before the comment is skipped
      {"Taufit Mode\r\nEmission=E\r\nExcitation=I\r\nEmission:CutCursorPos1=0[],CutCursorPos2=0[]\r\n"
       "Excitation:CutCursorPos1=0[],CutCursorPos2=0[]\r\nBGSetup=ON,\r\n",
       1, "E", 0, 1, 0},
      // a cut-cursor line without its bracket
      {"Emission=F\r\nExcitation=\r\nEmission:CutCursorPos1=0,CutCursorPos2=0\r\n", 0, "F", 7, 0, 99},
      // a lone CR at the very end
      {"Emission=G\r", 0, "G", 7, 0, 99},
  };
  for (const Case& c : cases) {
    CLifetimeProfData p;
    p.Name = "old";
    p.BGSetup.mode = 7;
    p.BGSetup.emissionOffset = 99;
    EXPECT_EQ(ParseSetFileComment(p, c.text), c.result) << c.text;
    EXPECT_EQ(p.Name, c.name) << c.text;
    EXPECT_EQ(p.BGSetup.mode, c.mode) << c.text;
    EXPECT_EQ(p.BGSetup.valid, c.valid) << c.text;
    EXPECT_EQ(p.BGSetup.emissionOffset, c.emissionOffset) << c.text;
  }
}

TEST(SetFileComment, UnsetBackgroundTakesTheCurrentSetUp) {
  CLifetimeProfData p;
  p.Name = "P";
  p.Time = {0.0, 0.5, 1.0};
  // The last two values are cursor indexes: 1 gives Time[1] = 0.5, while 7 lies past the three
  // points and gives 0.0.
  BGSetupRecord current{1, 0, 0, 3, 4, 5, 6, 1, 1, 7};  // auto, index 7 is outside the axis
  std::string first, second;
  WriteSetFileComment(p, current, first);
  EXPECT_EQ(p.BGSetup.valid, 0);
  EXPECT_EQ(p.BGSetup.cursor1, 0.5);
  EXPECT_EQ(p.BGSetup.cursor2, 0.0);
  EXPECT_NE(first.find("Cursor1=0.50[ns],Cursor2=0.00[ns],ExcitationBG=6.000,EmissionBG=5.000,Mode=Auto,"),
            std::string::npos);
  // The first write filled in the cursors but left valid at 0, so the current set-up is taken
  // again and the text repeats.
  WriteSetFileComment(p, current, second);
  EXPECT_EQ(first, second);
}

TEST(SetFileComment, LineBreaksInNamesDoNotForgeLines) {
  CLifetimeProfData p;
  p.Name = "a\r\nBGSetup=ON";
  p.BGSetup.valid = 1;
  std::string text;
  WriteSetFileComment(p, BGSetupRecord{}, text);
  // rfind from position 0 can match only at the start. CR and LF each became one underscore.
  EXPECT_EQ(text.rfind("Emission=a__BGSetup=ON\n", 0), 0u);
}

}  // namespace
