// The program's private window messages: numbers, parameters and results.
// Workers, dialogs, views and dialog bars reach the main frame (and the frame
// its views) only through these numbers over the layer's message targets
// (platform/core/message.h). Every number is WM_USER plus a fixed offset;
// none is registered by name.
//
// Four numbers carry a second meaning between one control or dialog and its
// owner (1525, 1526, 1825, 1924). Those aliases are named below beside the
// frame's meaning and must never be sent to the main frame.
//
// Pointers in lparam (the interrupt text, the time array of the nearest-index
// query) belong to the sender and live only while the message is handled:
// these messages are always sent, never posted, and the receiver copies what
// it keeps.
#pragma once

#include <cstdint>

#include "platform/core/message.h"

// The numbers are global, as their senders and handlers name them.
namespace messages {
constexpr uint32_t At(uint32_t offset) { return plat::WM_USER + offset; }
}  // namespace messages

// Measurement (1524-1534).
constexpr uint32_t WM_HEADER_RBUTTONDOWN = messages::At(500);  // header -> its list (private)
constexpr uint32_t WM_MEAS_PROGRESS = messages::At(501);       // loops -> frame, lparam MeasType; frame -> view
constexpr uint32_t WM_HEADER_LBUTTONDOWN = messages::At(501);  // header -> its list (private alias)
constexpr uint32_t WM_COUNTING_RATE = messages::At(502);       // monitor -> frame, wparam start, lparam stop rate
constexpr uint32_t WM_HEADER_LBUTTONUP = messages::At(502);    // header -> its list, wparam column (private alias)
constexpr uint32_t WM_MEAS_FINISHED = messages::At(503);       // worker -> frame, wparam data set, lparam MeasType
constexpr uint32_t WM_MEAS_STARTED = messages::At(504);        // loops -> frame, lparam MeasType; frame -> view
constexpr uint32_t WM_PROFILES_LOADED = messages::At(505);     // File Open -> views, wparam view flag
constexpr uint32_t WM_MEAS_FAILED = messages::At(506);         // worker -> frame, wparam stage error, lparam MeasType
constexpr uint32_t WM_TIME_UNIT_CHANGED = messages::At(507);   // unit bar -> frame (posted), frame -> view
constexpr uint32_t WM_MEAS_KIND_CHANGED = messages::At(508);   // lparam 0 lifetime, 1 anisotropy
constexpr uint32_t WM_MEAS_KIND_BOARD_CHECK = messages::At(509);  // lparam 1 when anisotropy was chosen
constexpr uint32_t WM_COUNTING_RATE_DETAIL = messages::At(510);   // TDC monitor -> frame, raw start and stop counts

// List clicks (1624-1625), configured per control.
constexpr uint32_t WM_LIST_RCLICK = messages::At(600);  // lparam 1 when it came from the header
constexpr uint32_t WM_LIST_LCLICK = messages::At(601);

// View and dialog data (1724-1769).
// 1724-1737 and 1739: background-subtraction dialog <-> views (private to them).
constexpr uint32_t WM_BGSUB_DIALOG_STATE = messages::At(700);
constexpr uint32_t WM_IRF_CHANGED = messages::At(714);
constexpr uint32_t WM_BGSUB_APPLY = messages::At(715);
constexpr uint32_t WM_DELETE_ALL_DATA = messages::At(716);
constexpr uint32_t WM_TRES_DIALOG_OPENED = messages::At(717);   // frame -> lifetime view: show the window markers
constexpr uint32_t WM_FIT_AFTER_MEAS = messages::At(718);       // lparam order index (0 = one component)
constexpr uint32_t WM_EMWL_CURSOR_CHANGED = messages::At(719);  // wparam, lparam wavelengths in whole nm
constexpr uint32_t WM_SM_CONTINUE = messages::At(720);
constexpr uint32_t WM_SPECT_PRINT_LIST = messages::At(721);
constexpr uint32_t WM_SPECT_GET_SELECTED = messages::At(722);
constexpr uint32_t WM_PRE_MEAS_CHECK = messages::At(725);  // result PRE_MEAS_CHECK_*
constexpr uint32_t WM_SHUTTER_STATE_CHANGED = messages::At(726);
constexpr uint32_t WM_PRE_MEAS_ADJUST =
    messages::At(727);  // wparam MeasType, lparam BOARD_KIND; result PRE_MEAS_ADJUST_*
constexpr uint32_t WM_ANI_UPDATE = messages::At(728);
constexpr uint32_t WM_SAVE_ANISOTROPY_LOG = messages::At(729);
constexpr uint32_t WM_ASK_USER = messages::At(730);             // wparam string id, lparam box style; result the answer
constexpr uint32_t WM_TRES_REBUILD = messages::At(731);         // wparam 1 keeps the full-range spectrum
constexpr uint32_t WM_TRES_MOVE_MARKER = messages::At(732);     // wparam window edge, lparam window index
constexpr uint32_t WM_TRES_MARKER_DRAGGED = messages::At(733);  // wparam 0 start, 1 end edge; lparam window index
constexpr uint32_t WM_TRES_WINDOWS_CHANGED = messages::At(734);
constexpr uint32_t WM_TRES_DATA_CHANGED = messages::At(735);
constexpr uint32_t WM_SPECT_VIEW_REFRESH = messages::At(736);  // wparam 1 rescales the graph
constexpr uint32_t WM_SPECT_VIEW_CLEAR = messages::At(737);
constexpr uint32_t WM_SPECT_VIEW_UPDATE_SERIES = messages::At(738);
constexpr uint32_t WM_SPECT_VIEW_REFRESH_LIST = messages::At(739);
constexpr uint32_t WM_SM_SELECT_MODE = messages::At(740);
constexpr uint32_t WM_TRES_DIALOG_CLOSED = messages::At(741);
constexpr uint32_t WM_SM_CONTINUE_EMISSION = messages::At(742);
constexpr uint32_t WM_BGSUB_GET_REF_RANGE_MEAN = messages::At(743);  // 1767-1769: dialog -> views (private)
constexpr uint32_t WM_BGSUB_GET_VALUE_AT_INDEX = messages::At(745);

// Worker and control notices (1824-1826), private to one dialog or view.
constexpr uint32_t WM_WORKER_NOTIFY = messages::At(800);
constexpr uint32_t WM_SHOW_CONTEXT_MENU = messages::At(801);
constexpr uint32_t WM_WORKER_DONE = messages::At(801);        // private alias
constexpr uint32_t WM_LIST_COLUMN_CLICK = messages::At(802);  // wparam column

// Frame, instrument and device (1924-2125).
constexpr uint32_t WM_SAVE_DATA = messages::At(900);           // result 1 when the user cancelled the save
constexpr uint32_t WM_DETECTOR_INIT_STEP = messages::At(900);  // detector workers -> their dialog (private alias)
constexpr uint32_t WM_SETUP_BARS = messages::At(902);
constexpr uint32_t WM_UPDATE_BUTTONS = messages::At(903);         // lparam 0 disable, 1 enable
constexpr uint32_t WM_INSTRUMENT_INTERRUPT = messages::At(1000);  // wparam code 0-5, lparam text (sender's) or 0
constexpr uint32_t WM_NEAREST_INDEX_QUERY = messages::At(1001);   // wparam const double* (sender's), lparam 0/1
constexpr uint32_t WM_LIGHT_SOURCE_CHANGED = messages::At(1003);
constexpr uint32_t WM_SELECT_LIST_ITEM = messages::At(1004);  // lparam lifetime profile index
constexpr uint32_t WM_DEVICE_DETACHED = messages::At(1100);   // wparam 0 for a detach, other values ignored
constexpr uint32_t WM_RAISE_INSTRUMENT_IRQ0 = messages::At(1101);

// Results and parameter values.
constexpr plat::LRESULT PRE_MEAS_CHECK_CANCEL = 0;
constexpr plat::LRESULT PRE_MEAS_CHECK_GO_ON = 1;
constexpr plat::LRESULT PRE_MEAS_ADJUST_GO_ON = 1;
constexpr plat::LRESULT PRE_MEAS_ADJUST_CANCEL = 2;
constexpr plat::LRESULT PRE_MEAS_ADJUST_REOPEN_CONDITION = 3;
constexpr plat::LPARAM ASK_USER_YES_NO = 4;  // message-box style of WM_ASK_USER
constexpr plat::LRESULT ASK_USER_YES = 6;
constexpr plat::LRESULT ASK_USER_NO = 7;
constexpr plat::WPARAM DEVICE_DETACH = 0;  // the one wparam of WM_DEVICE_DETACHED that counts
constexpr plat::LRESULT NEAREST_INDEX_NONE = -1;

namespace messages {

// Messages whose lparam or wparam is a pointer owned by the sender: they may
// only be sent (a post would hand the receiver freed memory).
constexpr bool CarriesSenderPointer(uint32_t message) {
  return message == WM_INSTRUMENT_INTERRUPT || message == WM_NEAREST_INDEX_QUERY;
}

// PostMessage for notices: refuses the messages that carry a sender-owned
// pointer, which must be sent.
inline bool Post(plat::HWND target, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (CarriesSenderPointer(message)) return false;
  return plat::PostMessage(target, message, wParam, lParam);
}

}  // namespace messages
