#pragma once
// Value types and numbers the widgets share with their owners: colours as
// 0x00BBGGRR, pixel rectangles with exclusive right and bottom edges, the
// mouse and key messages they forward, and the list-item state bits.
#include <cstdint>
#include <thread>  // message.h uses std::thread::id

#include "platform/core/message.h"

class QColor;
class QRect;
class QPoint;

using COLORREF = uint32_t;

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
// Channel-by-channel XOR of two colours (the XOR pen of the cursors).
constexpr COLORREF XorColor(COLORREF a, COLORREF b) { return (a ^ b) & 0x00FFFFFF; }

QColor ToQColor(COLORREF c);
COLORREF FromQColor(const QColor& c);

// System colours, taken from the application palette.
enum SysColor {
  COLOR_WINDOW = 5,
  COLOR_WINDOWTEXT = 8,
  COLOR_HIGHLIGHT = 13,
  COLOR_HIGHLIGHTTEXT = 14,
  COLOR_BTNFACE = 15
};
COLORREF GetSysColor(int index);

struct POINT {
  int x = 0;
  int y = 0;
  friend bool operator==(const POINT&, const POINT&) = default;
};

// left and top inclusive, right and bottom exclusive.
struct RECT {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsRectEmpty() const { return right <= left || bottom <= top; }
  bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  friend bool operator==(const RECT&, const RECT&) = default;
};
QRect ToQRect(const RECT& r);
RECT FromQRect(const QRect& r);

// lParam of a mouse message: x in the low 16 bits, y in the high 16 bits,
// both as signed shorts.
constexpr plat::LPARAM MakePointLParam(int x, int y) {
  return static_cast<plat::LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(x))) |
                                   (static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(y))) << 16));
}
constexpr int GetXLParam(plat::LPARAM l) { return static_cast<int16_t>(static_cast<uint16_t>(l & 0xFFFF)); }
constexpr int GetYLParam(plat::LPARAM l) { return static_cast<int16_t>(static_cast<uint16_t>((l >> 16) & 0xFFFF)); }

// Window messages the widgets forward to their owners.
namespace wm {
constexpr uint32_t KEYDOWN = 0x0100;
constexpr uint32_t MOUSEMOVE = 0x0200;
constexpr uint32_t LBUTTONDOWN = 0x0201;
constexpr uint32_t LBUTTONUP = 0x0202;
constexpr uint32_t LBUTTONDBLCLK = 0x0203;
constexpr uint32_t RBUTTONDOWN = 0x0204;

constexpr uint32_t HEADER_RBUTTONDOWN = plat::WM_USER + 500;  // 1524
constexpr uint32_t HEADER_LBUTTONDOWN = plat::WM_USER + 501;  // 1525
constexpr uint32_t HEADER_LBUTTONUP = plat::WM_USER + 502;    // 1526
constexpr uint32_t LIST_RCLICK = plat::WM_USER + 600;         // 1624
constexpr uint32_t LIST_LCLICK = plat::WM_USER + 601;         // 1625
constexpr uint32_t SHOW_CONTEXT_MENU = plat::WM_USER + 801;   // 1825
}  // namespace wm

// Button and modifier flags (wParam of the mouse messages).
constexpr plat::WPARAM MK_LBUTTON = 0x0001;
constexpr plat::WPARAM MK_RBUTTON = 0x0002;
constexpr plat::WPARAM MK_SHIFT = 0x0004;
constexpr plat::WPARAM MK_CONTROL = 0x0008;
constexpr plat::WPARAM MK_MBUTTON = 0x0010;

// List-item states.
constexpr uint32_t LVIS_FOCUSED = 0x0001;
constexpr uint32_t LVIS_SELECTED = 0x0002;
constexpr uint32_t LVIS_CUT = 0x0004;
constexpr uint32_t LVIS_DROPHILITED = 0x0008;
constexpr uint32_t LVIS_OVERLAYMASK = 0x0F00;
constexpr uint32_t LVIS_STATEIMAGEMASK = 0xF000;
constexpr uint32_t INDEXTOSTATEIMAGEMASK(uint32_t i) { return i << 12; }
