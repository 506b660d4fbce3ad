/*
 * Provides line edits that filter what is typed, a label that hands focus back, a small lamp
 * display and a file-existence test. A key press first reaches the subclass as a raw key, is then
 * turned into one character, and goes on to QLineEdit unless the subclass refuses that character.
 * Keys that type nothing, such as the arrows, skip the filter. The filters keep no state of their
 * own: each decision is made from the current text, the selection and the character.
 */
#include "app/widgets/edits.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <cstring>

#include "app/widgets/dc.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"

char32_t TypedCharacter(const QKeyEvent* e) {
  // Ctrl with a letter is worked out from the key code, before text() is looked at, so the result
  // does not depend on what text the platform attaches to such a press. Ctrl+V gives 22, and the
  // filters see that number.
  const int key = e->key();
  if ((e->modifiers() & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z) {
    return static_cast<char32_t>(key - Qt::Key_A + 1);
  }
  const QString t = e->text();
  if (t.isEmpty()) return 0;
  // Decoding to UCS-4 first joins a surrogate pair into one code point. If a press carries several
  // characters, the first one stands for the whole press.
  const char32_t c = t.toUcs4().value(0);
  if (c == 0x7F) return 0;  // Delete types nothing
  return c;
}

// Letters map to their capital's code whether Shift is down or not, and F1 to F24 run from 0x70 to
// 0x87. A key without an entry yields 0, which CNumericEdit still forwards to its owner.
plat::WPARAM VirtualKeyCode(const QKeyEvent* e) {
  const int k = e->key();
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return static_cast<plat::WPARAM>('A' + (k - Qt::Key_A));
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return static_cast<plat::WPARAM>('0' + (k - Qt::Key_0));
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<plat::WPARAM>(0x70 + (k - Qt::Key_F1));
  switch (k) {
    case Qt::Key_Backspace:
      return 0x08;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 0x0D;
    case Qt::Key_Shift:
      return 0x10;
    case Qt::Key_Control:
      return 0x11;
    case Qt::Key_Alt:
      return 0x12;
    case Qt::Key_Escape:
      return 0x1B;
    case Qt::Key_Space:
      return 0x20;
    case Qt::Key_PageUp:
      return 0x21;
    case Qt::Key_PageDown:
      return 0x22;
    case Qt::Key_End:
      return 0x23;
    case Qt::Key_Home:
      return 0x24;
    case Qt::Key_Left:
      return 0x25;
    case Qt::Key_Up:
      return 0x26;
    case Qt::Key_Right:
      return 0x27;
    case Qt::Key_Down:
      return 0x28;
    case Qt::Key_Insert:
      return 0x2D;
    case Qt::Key_Delete:
      return 0x2E;
    case Qt::Key_Plus:
      return 0xBB;
    case Qt::Key_Comma:
      return 0xBC;
    case Qt::Key_Minus:
      return 0xBD;
    case Qt::Key_Period:
      return 0xBE;
    default:
      return 0;
  }
}

// The low word holds the repeat count, at least 1, and the high word the scan code and flags. Scan
// code 0x1E on an auto-repeated press with count 1 gives flags 0x401E and the result 0x401E0001.
plat::LPARAM KeyDownLParam(const QKeyEvent* e) {
  const uint32_t repeat = static_cast<uint32_t>(std::max(1, e->count())) & 0xFFFF;
  uint32_t flags = e->nativeScanCode() & 0xFF;
  if (e->isAutoRepeat()) flags |= 0x4000;  // key was down before
  return static_cast<plat::LPARAM>((flags << 16) | repeat);
}

void CFilterEdit::keyPressEvent(QKeyEvent* e) {
  // The hook runs before the filter, so an owner also hears of keys whose character is refused
  // below.
  OnKeyDown(e);
  const char32_t c = TypedCharacter(e);
  if (c != 0 && !AcceptChar(c)) {
    // Accepting the event stops Qt from passing the refused key on to the parent widget.
    e->accept();
    return;
  }
  QLineEdit::keyPressEvent(e);
}

// ------------------------------------------------------------- CNumericEdit

bool CNumericEdit::Accepts(const std::string& text, int selStart, int selEnd, char32_t c) const {
  // Control characters pass this first test, so Backspace is not stopped for being a non-digit. A
  // sign must be enabled, be the first one and go in at position 0; a point must be enabled and be
  // the first one.
  const bool digit = c >= '0' && c <= '9';
  const bool control = c < 0x20;
  if (!digit && !control && c != '+' && c != '-' && c != '.') return false;
  if (c == '+' && !m_bAllowPlus) return false;
  if (c == '-' && !m_bAllowMinus) return false;
  if (c == '.' && !m_bAllowPoint) return false;
  QString copy = QString::fromStdString(text);
  if (!copy.isEmpty()) {
    // A selected sign or point is about to be replaced: it no longer counts.
    for (int i = std::max(0, selStart); i < selEnd && i < copy.size(); ++i) copy[i] = QLatin1Char('0');
    if (c == '.' && copy.contains(QLatin1Char('.'))) return false;
    if ((c == '+' || c == '-') &&
        (copy.contains(QLatin1Char('+')) || copy.contains(QLatin1Char('-')) || selStart > 0)) {
      return false;
    }
  }
  // The zero test appends c at the end of the text wherever the cursor stands. With zero not
  // accepted, typing 0 into an empty field gives "0" and is refused, while typing it after "5"
  // gives "50" and passes.
  if (!m_bAcceptZero) {
    copy.append(QChar(static_cast<char16_t>(c)));
    if (plat::AtoL(copy.toStdString().c_str()) == 0) return false;
  }
  return true;
}

void CNumericEdit::OnKeyDown(QKeyEvent* e) {
  if (m_hOwner) plat::SendMessage(m_hOwner, wm::KEYDOWN, VirtualKeyCode(e), KeyDownLParam(e));
}

bool CNumericEdit::AcceptChar(char32_t c) {
  // Without a selection start and end are equal, so the loop in Accepts that blanks selected
  // characters does nothing.
  int start = cursorPosition(), end = start;
  if (hasSelectedText()) {
    start = selectionStart();
    end = start + static_cast<int>(selectedText().size());
  }
  return Accepts(GetText(), start, end, c);
}

// --------------------------------------------------------------- CFloatEdit

int CFloatEdit::Classify(char32_t c) {
  if (c == 13) return 0;
  if (c >= '0' && c <= '9') return 1;
  // The bound of 0x80 matters because strchr compares a char: U+012E would be cut to 0x2E and pass
  // as a point. Zero is excluded because strchr would find the terminator.
  if (c < 0x80 && c != 0 && std::strchr(kExtraChars, static_cast<int>(c))) return 1;
  if (c == 8) return 1;
  return -1;
}

bool CFloatEdit::AcceptChar(char32_t c) {
  const int k = Classify(c);
  if (k < 0) plat::MessageBeep(plat::MB_ICONINFORMATION);
  return k > 0;
}

// ------------------------------------------------------------ CFileNameEdit

bool CFileNameEdit::IsRefused(char32_t c) { return c < 0x80 && c != 0 && std::strchr(kRefused, static_cast<int>(c)); }

std::string CFileNameEdit::CleanName(const std::string& text) {
  // The cut to 259 characters comes before the cleaning, so refused characters count towards it.
  const QString in = QString::fromStdString(text).left(259);
  QString out;
  for (const QChar ch : in) {
    const char16_t c = ch.unicode();
    if (IsRefused(c)) continue;
    // Leading is judged by the output, not the input: in "*.txt" the star is dropped first, the
    // point then still counts as leading, and "txt" remains.
    if (out.isEmpty() && (c == '\t' || c == '\n' || c == ' ' || c == '.')) continue;
    out.append(ch);
  }
  return out.toStdString();
}

void CFileNameEdit::focusOutEvent(QFocusEvent* e) {
  // The text is cleaned before the base class runs, because QLineEdit emits editingFinished from
  // there and its listeners should read the cleaned name.
  if (!text().isEmpty()) SetText(CleanName(GetText()));
  QLineEdit::focusOutEvent(e);
}

// ----------------------------------------------------------------- CMsgEdit

CMsgEdit::CMsgEdit(QWidget* parent) : QLabel(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setWordWrap(true);
  setMargin(2);
  setTextInteractionFlags(Qt::NoTextInteraction);
  // It takes the focus as an edit does, and gives it back at once.
  setFocusPolicy(Qt::StrongFocus);
  // Focus given to the field goes straight back to where it came from.
  QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    if (now == this && old && old != this) old->setFocus(Qt::OtherFocusReason);
  });
}

// QLabel::setText is not virtual, so a call through a QLabel pointer bypasses this line-end
// conversion.
void CMsgEdit::setText(const QString& text) {
  QString t = text;
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  QLabel::setText(t);
}

void CMsgEdit::focusInEvent(QFocusEvent* e) {
  // No default processing: no caret, no selection.
  e->accept();
}

// ----------------------------------------------------------------- CLedDisp

void CLedDisp::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  CDC dc(painter, DcKind::Screen);
  RECT r{0, 0, width(), height()};
  const QPen oldPen = dc.SelectPen(CDC::SolidPen(0, 1));
  const QBrush oldBrush = dc.SelectBrush(QBrush(ToQColor(m_Color)));
  const QFont oldFont = dc.SelectFont(font());
  dc.SetTextColor(0);
  dc.Rectangle(r.left, r.top, r.right, r.bottom);
  // The text area is drawn in from the frame by one pixel at the sides and two at top and bottom.
  r.left += 1;
  r.right -= 1;
  r.top += 2;
  r.bottom -= 2;
  dc.DrawText(m_strText, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  dc.SelectFont(oldFont);
  dc.SelectBrush(oldBrush);
  dc.SelectPen(oldPen);
}

// ------------------------------------------------------------------ CFileIO

int CFileIO::FileExists(const std::string& path) const {
  const std::string name = plat::FileNameOf(path);
  if (name.find_first_of("*?") != std::string::npos) {
    const std::string parent = plat::FolderOf(path);
    static const std::string kRoot = "/", kHere = ".";
    const std::string& folder = !parent.empty() ? parent : path.size() > name.size() ? kRoot : kHere;
    return plat::ListFolder(folder, plat::ListKind::All, name).empty() ? 0 : 1;
  }
  return plat::FileExists(path) || plat::FolderExists(path) ? 1 : 0;
}
