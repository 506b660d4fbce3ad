/*
 * Checks that text and widget images reach the system clipboard, reading them back through Qt. The
 * fixture creates the QApplication that the clipboard and the widgets need.
 */
#include "app/data/ui/ClipboardUtility.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPainter>
#include <QWidget>

namespace {

class Clipboard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static because QApplication keeps a reference to argc and uses argv for as long as it lives.
    static int argc = 1;
    static char name[] = "clipboard_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) app_ = new QApplication(argc, argv);
  }
  static QApplication* app_;
};
QApplication* Clipboard::app_ = nullptr;

class Filled : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(10, 200, 30)); }
};

TEST_F(Clipboard, TextIsPlacedAsUtf8WithLineEndsKept) {
  CopyTextToClipboard("Name\tTau\r\nrun\t2.5\r\n", nullptr);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("Name\tTau\r\nrun\t2.5\r\n"));
  // Bytes from a Windows-era file in code page 932.
  CopyTextToClipboard("\x93\xFA\x96\x7B", nullptr);
  // Four bytes become two characters. 0x93 cannot begin a UTF-8 sequence, so the input has to be
  // decoded another way.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC"));
}

TEST_F(Clipboard, WindowImageHasTheWindowsSizeAndContents) {
  Filled w;
  w.resize(40, 30);
  CopyWindowImageToClipboard(&w);
  const QImage img = QGuiApplication::clipboard()->image();
  ASSERT_FALSE(img.isNull());
  // On a display with a pixel ratio of 2 the image has 80 x 60 pixels, so the ratio is divided out
  // first.
  EXPECT_EQ(img.size() / img.devicePixelRatio(), QSize(40, 30));
  EXPECT_EQ(img.pixelColor(img.width() / 2, img.height() / 2), QColor(10, 200, 30));
  CopyWindowImageToClipboard(nullptr);  // nothing happens
}

}  // namespace
