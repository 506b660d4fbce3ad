#pragma once
// Edit fields with per-character rules, a message field that never keeps
// the focus, a lamp indicator, and the file-existence helper.
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <string>

#include "app/widgets/wintypes.h"

class QKeyEvent;

// The character a key press types (WM_CHAR), or 0 when it types none.
// Ctrl with a letter types the control character (Ctrl+C is 3).
char32_t TypedCharacter(const QKeyEvent* e);
// Virtual-key code and key-flag word of WM_KEYDOWN.
plat::WPARAM VirtualKeyCode(const QKeyEvent* e);
plat::LPARAM KeyDownLParam(const QKeyEvent* e);

// Base of the edits: a QLineEdit whose key presses go through a character
// filter; the owner receives what a subclass forwards.
class CFilterEdit : public QLineEdit {
 public:
  explicit CFilterEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}
  void SetOwner(plat::HWND owner) { m_hOwner = owner; }
  std::string GetText() const { return text().toStdString(); }
  void SetText(const std::string& s) { setText(QString::fromStdString(s)); }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  // Called before the character filter for every key press.
  virtual void OnKeyDown(QKeyEvent*) {}
  // True when the typed character may be inserted (default processing).
  virtual bool AcceptChar(char32_t c) = 0;
  plat::HWND m_hOwner = nullptr;
};

class CNumericEdit : public CFilterEdit {
 public:
  explicit CNumericEdit(QWidget* parent = nullptr) : CFilterEdit(parent) {}
  // The rule on its own, for a text, a selection [selStart, selEnd) and c.
  bool Accepts(const std::string& text, int selStart, int selEnd, char32_t c) const;

  int m_bAllowPlus = 0;
  int m_bAllowMinus = 0;
  int m_bAllowPoint = 1;
  int m_bAcceptZero = 0;

 protected:
  void OnKeyDown(QKeyEvent* e) override;
  bool AcceptChar(char32_t c) override;
};

class CFloatEdit : public CFilterEdit {
 public:
  explicit CFloatEdit(QWidget* parent = nullptr) : CFilterEdit(parent) {}
  static constexpr const char* kExtraChars = ".,-+e";
  // 1 accept, 0 swallow silently (Enter), -1 refuse with a beep.
  static int Classify(char32_t c);

 protected:
  bool AcceptChar(char32_t c) override;
};

class CFileNameEdit : public CFilterEdit {
 public:
  explicit CFileNameEdit(QWidget* parent = nullptr) : CFilterEdit(parent) {}
  static constexpr const char* kRefused = "\"*,/;<>?|:\\";
  static bool IsRefused(char32_t c);
  // The cleaning done when the field loses the focus: refused characters
  // dropped, and leading blanks, tabs, line feeds and dots.
  static std::string CleanName(const std::string& text);

 protected:
  bool AcceptChar(char32_t c) override { return !IsRefused(c); }
  void focusOutEvent(QFocusEvent* e) override;
};

// A read-only message of one or more lines (a multi-line edit of the
// templates), wrapped to the field's width.
class CMsgEdit : public QLabel {
 public:
  explicit CMsgEdit(QWidget* parent = nullptr);
  // The texts' Windows line ends break the line as "\n" does.
  void setText(const QString& text);

 protected:
  void focusInEvent(QFocusEvent* e) override;
};

class CLedDisp : public QWidget {
 public:
  explicit CLedDisp(QWidget* parent = nullptr) : QWidget(parent) {}
  std::string m_strText;
  COLORREF m_Color = 0x00FF00;

 protected:
  void paintEvent(QPaintEvent* e) override;
};

class CFileIO {
 public:
  virtual ~CFileIO() = default;
  // 1 when a file or folder matches the path; '*' and '?' in the last part
  // match case-insensitively.
  int FileExists(const std::string& path) const;
};
