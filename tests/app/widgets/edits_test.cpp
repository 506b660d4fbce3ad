// Character rules of the edit fields, the message field, the lamp and the
// file and font helpers.
#include <gtest/gtest.h>

#include <QFile>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <thread>
#include <vector>

#include "app/widgets/edits.h"
#include "app/widgets/fonts.h"
#include "platform/core/msgbox.h"
#include "qt_env.h"

namespace {

// Drives the edit widgets with simulated key presses and direct calls, and checks both the
// resulting text and the side effects: messages to an owner, beeps and focus moves. Pure rules
// such as Accepts and CleanName are tested first without a window, then the same rules are tested
// through typing. SetText puts text in without the per-character check, so tests use it to reset a
// field or to stand in for a paste. The last tests read pixels from a grabbed widget, look up
// files in a temporary folder and run font enumeration through its callback.
struct NumericCase {
  const char* text;
  // Character positions with the end exclusive: equal values are a bare caret, while 1, 2 over
  // "1.5" selects the point.
  int selStart, selEnd;
  char32_t c;
  int plus, minus, point, zero;
  bool accepted;
  const char* why;
};

// Accepts judges the text as it would be after the character replaces the selection. A point typed
// at 3, 3 in "1.5" would make "1.5." and is refused; typed over 1, 2 it gives "1.5" again and
// passes.
TEST(NumericEdit, CharacterRule) {
  const NumericCase cases[] = {
      {"", 0, 0, '5', 0, 0, 1, 0, true, "a digit"},
      {"5", 1, 1, '.', 0, 0, 1, 0, true, "5 then a point gives 5."},
      {"", 0, 0, '0', 0, 0, 1, 0, false, "a first 0 has the value 0"},
      {"", 0, 0, '.', 0, 0, 1, 0, false, "a leading point"},
      {"", 0, 0, '0', 0, 0, 1, 1, true, "zero accepted"},
      {"0", 1, 1, '.', 0, 0, 1, 1, true, "0. with zero accepted"},
      {"5", 1, 1, 'a', 0, 0, 1, 1, false, "a letter"},
      {"5", 1, 1, '.', 0, 0, 0, 0, false, "point not allowed"},
      {"1.5", 3, 3, '.', 0, 0, 1, 0, false, "a second point"},
      {"1.5", 1, 2, '.', 0, 0, 1, 0, true, "the selected point is replaced"},
      {"12", 0, 0, '-', 0, 1, 1, 0, true, "minus at the first position"},
      {"12", 1, 1, '-', 0, 1, 1, 0, false, "minus after the first position"},
      {"-12", 0, 0, '-', 0, 1, 1, 0, false, "a second minus"},
      {"-12", 0, 1, '-', 0, 1, 1, 0, true, "the selected minus is replaced"},
      {"12", 0, 0, '-', 0, 0, 1, 0, false, "minus not allowed"},
      {"12", 0, 0, '+', 1, 0, 1, 0, true, "plus allowed"},
      {"-12", 0, 0, '+', 1, 1, 1, 0, false, "a sign is already there"},
      {"", 0, 0, '-', 0, 1, 1, 0, false, "a sign into an empty field has the value 0"},
      {"0.5", 3, 3, '\b', 0, 0, 1, 0, false, "backspace with integer part 0"},
      {"15", 2, 2, '\b', 0, 0, 1, 0, true, "backspace"},
      {"15", 2, 2, 3, 0, 0, 1, 0, true, "a control character (Ctrl+C)"},
  };
  // One field serves all rows, so the loop sets all four flags every time; a flag left out would
  // carry over from the row before.
  CNumericEdit e;
  for (const auto& c : cases) {
    e.m_bAllowPlus = c.plus;
    e.m_bAllowMinus = c.minus;
    e.m_bAllowPoint = c.point;
    e.m_bAcceptZero = c.zero;
    EXPECT_EQ(e.Accepts(c.text, c.selStart, c.selEnd, c.c), c.accepted) << c.why;
  }
}

TEST(NumericEdit, TypingFollowsTheRule) {
  CNumericEdit e;
  e.show();
  QTest::keyClicks(&e, "0");
  EXPECT_EQ(e.GetText(), "");
  // Goes 5, then 5., then 5.5; the last point would be a second one and is dropped.
  QTest::keyClicks(&e, "5.5.");
  EXPECT_EQ(e.GetText(), "5.5");
  e.SetText("");
  e.m_bAcceptZero = 1;
  QTest::keyClicks(&e, "0.5");
  EXPECT_EQ(e.GetText(), "0.5");
}

TEST(NumericEdit, KeyDownGoesToTheOwner) {
  std::vector<std::pair<plat::WPARAM, plat::LPARAM>> got;
  // The owner and the vector it fills are declared before the field, so they outlive it and its
  // pointer to the owner stays valid.
  plat::QueueTarget owner([&](uint32_t m, plat::WPARAM w, plat::LPARAM l) {
    if (m == wm::KEYDOWN) got.emplace_back(w, l);
    return plat::LRESULT{0};
  });
  CNumericEdit e;
  e.SetOwner(&owner);
  e.show();
  QTest::keyClick(&e, Qt::Key_5);
  QTest::keyClick(&e, Qt::Key_Return);
  QTest::keyClick(&e, Qt::Key_A);  // refused as a character, still a key press
  ASSERT_EQ(got.size(), 3u);
  // Virtual key codes, not characters: a digit or letter key has the code of its upper-case ASCII
  // character, so the A key arrives as 0x41 although it would type a small a.
  EXPECT_EQ(got[0].first, 0x35u);
  EXPECT_EQ(got[0].second & 0xFFFF, 1);  // repeat count
  EXPECT_EQ(got[1].first, 0x0Du);
  EXPECT_EQ(got[2].first, 0x41u);
  EXPECT_EQ(e.GetText(), "5");
}

TEST(FloatEdit, TakesExponentsAndBeepsAtTheRest) {
  CFloatEdit e;
  e.show();
  bool returned = false;
  QObject::connect(&e, &QLineEdit::returnPressed, [&] { returned = true; });
  QTest::keyClicks(&e, "1.5e-3");
  EXPECT_EQ(e.GetText(), "1.5e-3");
  // The beep counter runs on across tests, so only the difference from this reading counts.
  const int beeps = plat::BeepCount();
  QTest::keyClicks(&e, "E");
  QTest::keyClicks(&e, "x");
  // Ctrl+C beeps here like a refused character, whereas the numeric edit accepts that control
  // character.
  QTest::keyClick(&e, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(plat::BeepCount() - beeps, 3);
  EXPECT_EQ(e.GetText(), "1.5e-3");
  QTest::keyClick(&e, Qt::Key_Return);  // swallowed
  EXPECT_FALSE(returned);
  EXPECT_EQ(plat::BeepCount() - beeps, 3);
  QTest::keyClick(&e, Qt::Key_Backspace);
  EXPECT_EQ(e.GetText(), "1.5e-");
  QTest::keyClicks(&e, ",+");
  EXPECT_EQ(e.GetText(), "1.5e-,+");  // counts and positions are not checked
}

TEST(FileNameEdit, RefusesAndCleans) {
  for (char c : std::string("\"*,/;<>?|:\\")) EXPECT_TRUE(CFileNameEdit::IsRefused(c)) << c;
  for (char c : std::string("aZ09._- ()")) EXPECT_FALSE(CFileNameEdit::IsRefused(c)) << c;
  // Spaces, dots and control characters go from the front, refused characters from anywhere; inner
  // spaces and a trailing dot stay, so "\t\n. a b." becomes "a b.". A name of dots alone ends up
  // empty, and non-ASCII letters survive.
  const std::pair<const char*, const char*> clean[] = {
      {"  ..data.1", "data.1"}, {"x:y", "xy"}, {"\t\n. a b.", "a b."}, {"a/b\\c", "abc"}, {"..", ""}, {"", ""},
      {"Probe Ä", "Probe Ä"},
  };
  for (const auto& [in, out] : clean) EXPECT_EQ(CFileNameEdit::CleanName(in), out) << in;
  EXPECT_EQ(CFileNameEdit::CleanName(std::string(300, 'n')).size(), 259u);
}

TEST(FileNameEdit, TypingAndLeavingTheField) {
  // The layout hands the fields to this widget as children, which deletes them when it goes out of
  // scope.
  QWidget w;
  auto* layout = new QVBoxLayout(&w);
  auto* name = new CFileNameEdit;
  auto* other = new QLineEdit;
  layout->addWidget(name);
  layout->addWidget(other);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  name->setFocus();
  QTest::keyClicks(name, "a/b");
  EXPECT_EQ(name->GetText(), "ab");
  name->SetText("  ..data.1");  // as pasted
  // Leaving the field is what triggers the cleaning, so a second field is needed to take the
  // focus.
  other->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(name->GetText(), "data.1");
}

TEST(MsgEdit, NeverKeepsTheFocus) {
  QWidget w;
  auto* layout = new QVBoxLayout(&w);
  auto* before = new QLineEdit;
  auto* msg = new CMsgEdit;
  auto* after = new QLineEdit;
  layout->addWidget(before);
  layout->addWidget(msg);
  layout->addWidget(after);
  msg->setText("Cooling the detector");
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  before->setFocus();
  QApplication::processEvents();
  // Without this check the later one could not show that the focus came back, as it might never
  // have been there.
  ASSERT_TRUE(before->hasFocus());
  QTest::keyClick(before, Qt::Key_Tab);  // into the message field...
  QApplication::processEvents();
  EXPECT_FALSE(msg->hasFocus());
  EXPECT_TRUE(before->hasFocus());  // ...and straight back
  QTest::mouseClick(msg, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(msg->hasFocus());
}

TEST(LedDisp, PaintsAFramedBoxOfItsColour) {
  CLedDisp led;
  led.resize(80, 24);
  led.m_Color = RGB(255, 0, 0);
  led.m_strText = "Error";
  const QImage img = led.grab().toImage();
  EXPECT_EQ(FromQColor(img.pixelColor(0, 0)), RGB(0, 0, 0));
  EXPECT_EQ(FromQColor(img.pixelColor(79, 23)), RGB(0, 0, 0));
  // Inside the frame but left of the centred text, so it shows the plain fill.
  EXPECT_EQ(FromQColor(img.pixelColor(3, 12)), RGB(255, 0, 0));
  // The fill has red 255, so pixels with red under 100 in the central 40 x 16 area come from the
  // text. The low limit of 5 leaves room for different fonts.
  int dark = 0;
  for (int x = 20; x < 60; ++x)
    for (int y = 4; y < 20; ++y) dark += img.pixelColor(x, y).red() < 100 ? 1 : 0;
  EXPECT_GT(dark, 5);  // the text sits in the middle
  // Only the field is assigned; the next grab paints again and must pick up the new colour.
  led.m_Color = RGB(0, 255, 0);
  EXPECT_EQ(FromQColor(led.grab().toImage().pixelColor(3, 12)), RGB(0, 255, 0));
}

TEST(FileIO, ExistsForFilesFoldersAndPatterns) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string root = dir.path().toStdString();
  {
    // The inner scope closes the file before the lookups start.
    QFile f(dir.filePath(QStringLiteral("Decay.TXT")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
  CFileIO io;
  EXPECT_EQ(io.FileExists(root + "/Decay.TXT"), 1);
  EXPECT_EQ(io.FileExists(root + "/sub"), 1);
  // Patterns ignore case: *.txt finds Decay.TXT.
  EXPECT_EQ(io.FileExists(root + "/*.txt"), 1);
  EXPECT_EQ(io.FileExists(root + "/Dec?y.*"), 1);
  // Only the folder matches here, so patterns find folders as well as files.
  EXPECT_EQ(io.FileExists(root + "/s*"), 1);
  EXPECT_EQ(io.FileExists(root + "/*.csv"), 0);
  EXPECT_EQ(io.FileExists(root + "/missing"), 0);
  EXPECT_EQ(io.FileExists(root + "/nofolder/*.txt"), 0);
}

TEST(Fonts, EnumerationHandsBackTheFirstFamily) {
  const std::string family = QFontInfo(QApplication::font()).family().toStdString();
  LOGFONT lf;
  int calls = 0;
  // The callback captures nothing, so its state travels through the LPARAM. It counts the call,
  // then passes FontEnumProc the LOGFONT address that it expects there.
  struct Ctx {
    LOGFONT* out;
    int* calls;
  } ctx{&lf, &calls};
  const int r = EnumFontFamilies(
      "",
      [](const LOGFONT* f, const TEXTMETRIC* tm, uint32_t type, plat::LPARAM l) {
        auto* c = reinterpret_cast<Ctx*>(l);
        ++*c->calls;
        return FontEnumProc(f, tm, type, reinterpret_cast<plat::LPARAM>(c->out));
      },
      reinterpret_cast<plat::LPARAM>(&ctx));
  // The enumeration returns what the callback last returned, and the 0 from FontEnumProc stops it.
  EXPECT_EQ(r, 0);
  EXPECT_EQ(calls, 1);  // FontEnumProc ends the enumeration
  EXPECT_GT(std::strlen(lf.lfFaceName), 0u);

  LOGFONT byName;
  EXPECT_EQ(EnumFontFamilies(family, FontEnumProc, reinterpret_cast<plat::LPARAM>(&byName)), 0);
  EXPECT_EQ(std::string(byName.lfFaceName), family);
  // No family matches, so no callback returns 0 and the result stays 1.
  EXPECT_EQ(EnumFontFamilies("no such family", FontEnumProc, reinterpret_cast<plat::LPARAM>(&byName)), 1);

  LOGFONT cell;
  // A positive height means the whole character cell, ascent plus descent, which is what
  // QFontMetrics::height reports.
  cell.lfHeight = 40;
  cell.lfPitchAndFamily = FIXED_PITCH;
  const QFont f = FontFromLogFont(cell);
  EXPECT_TRUE(f.fixedPitch());
  EXPECT_EQ(QFontMetrics(f).height(), 40);
}

}  // namespace
