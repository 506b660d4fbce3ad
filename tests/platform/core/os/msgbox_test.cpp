/*
 * Pins down who answers a message box when no real window is shown: a presenter is asked first,
 * then a responder, and with neither the default button encoded in the flags decides. Whichever
 * path answers, the request is logged with its answer, and the tests read that log back.
 * Callbacks, log and beep count are process-wide, so the fixture resets them around each test.
 */
#include "platform/core/msgbox.h"

#include <gtest/gtest.h>

namespace {

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // An ASSERT that fails leaves the test early and skips its own clean-up. Without this reset a
  // presenter that captures a test's local by reference would stay installed after that local is
  // gone.
  static void Reset() {
    plat::SetMessageBoxPresenter(nullptr);
    plat::SetMessageBoxResponder(nullptr);
    plat::ClearAskedMessageBoxes();
  }
};

TEST_F(MessageBoxTest, DefaultAnswerIsTheDefaultButton) {
  // The default-button flag counts within the box's own buttons: MB_YESNOCANCEL with MB_DEFBUTTON3
  // gives IDCANCEL, the third one. Icon bits must not change the result.
  const std::pair<uint32_t, int> cases[] = {
      {plat::MB_OK, plat::IDOK},
      {plat::MB_OK | plat::MB_ICONERROR, plat::IDOK},
      {plat::MB_OKCANCEL, plat::IDOK},
      {plat::MB_OKCANCEL | plat::MB_DEFBUTTON2, plat::IDCANCEL},
      {plat::MB_YESNO | plat::MB_ICONQUESTION, plat::IDYES},
      {plat::MB_YESNO | plat::MB_DEFBUTTON2, plat::IDNO},
      {plat::MB_YESNOCANCEL | plat::MB_DEFBUTTON3, plat::IDCANCEL},
      {plat::MB_ABORTRETRYIGNORE | plat::MB_DEFBUTTON2, plat::IDRETRY},
      {plat::MB_RETRYCANCEL, plat::IDRETRY},
      {plat::MB_YESNO | plat::MB_DEFBUTTON3, plat::IDYES},  // no third button
  };
  for (auto& [flags, answer] : cases) EXPECT_EQ(plat::DefaultAnswer(flags), answer) << std::hex << flags;
}

TEST_F(MessageBoxTest, WithoutPresenterBoxesAreRecordedAndAnsweredByResponder) {
  EXPECT_EQ(plat::MessageBox("Saved.", "Lumivex", plat::MB_OK), plat::IDOK);
  plat::SetMessageBoxResponder(
      [](const plat::MessageBoxRequest& r) { return r.text == "Overwrite?" ? plat::IDNO : plat::IDOK; });
  EXPECT_EQ(plat::MessageBox("Overwrite?", "Lumivex", plat::MB_YESNO), plat::IDNO);
  plat::MessageBeep(0);
  plat::MessageBeep(plat::MB_ICONWARNING);
  auto asked = plat::AskedMessageBoxes();
  // Beeps go to a counter of their own, so two boxes and two beeps leave two entries here, not
  // four.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].text, "Saved.");
  EXPECT_EQ(asked[0].caption, "Lumivex");
  EXPECT_EQ(asked[0].answer, plat::IDOK);
  EXPECT_EQ(asked[1].flags, plat::MB_YESNO);
  EXPECT_EQ(asked[1].answer, plat::IDNO);
  EXPECT_EQ(plat::BeepCount(), 2);
  plat::SetMessageBoxResponder(nullptr);  // back to the default button
  EXPECT_EQ(plat::MessageBox("Again?", "", plat::MB_YESNO | plat::MB_DEFBUTTON2), plat::IDNO);
  plat::ClearAskedMessageBoxes();
  EXPECT_TRUE(plat::AskedMessageBoxes().empty());
  EXPECT_EQ(plat::BeepCount(), 0);
}

TEST_F(MessageBoxTest, PresenterTakesPrecedenceAndIsStillRecorded) {
  int shown = 0;
  plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDCANCEL; });
  plat::SetMessageBoxPresenter([&](const plat::MessageBoxRequest& r) {
    ++shown;
    return r.flags == plat::MB_RETRYCANCEL ? plat::IDRETRY : plat::IDOK;
  });
  EXPECT_EQ(plat::MessageBox("Read failed", "Board", plat::MB_RETRYCANCEL), plat::IDRETRY);
  EXPECT_EQ(shown, 1);
  ASSERT_EQ(plat::AskedMessageBoxes().size(), 1u);
  EXPECT_EQ(plat::AskedMessageBoxes()[0].answer, plat::IDRETRY);
  plat::SetMessageBoxPresenter(nullptr);
  // The responder answers again once the presenter is gone. Its IDCANCEL differs from the default
  // button, IDRETRY, so the fallback cannot pass for it.
  EXPECT_EQ(plat::MessageBox("Read failed", "Board", plat::MB_RETRYCANCEL), plat::IDCANCEL);
}

}  // namespace
