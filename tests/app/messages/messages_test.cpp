/*
 * Pins the window message numbers to written-out values and tests two helpers that work with them.
 * Two tables pair each message constant with its expected number. One test compares the pairs, and
 * the next pools both tables to find numbers used twice. The remaining tests need no table: one
 * maps measurement type codes to view kinds, the other posts messages through a queue and looks at
 * what comes out after pumping.
 */
#include "app/messages/Messages.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "app/messages/MeasType.h"

namespace {

// A row holds the constant as the program defines it next to the same number typed by hand. Both
// sides must stay independent: writing the constant into the second column as well would make the
// comparison always true.
struct Number {
  const char* name;
  uint32_t value;
  uint32_t fixed;
};

// The numbers are shared with every window of the program: each one as
// written in the message table, never computed.
const std::vector<Number> kFrameNumbers = {
    {"WM_MEAS_PROGRESS", WM_MEAS_PROGRESS, 1525},
    {"WM_COUNTING_RATE", WM_COUNTING_RATE, 1526},
    {"WM_MEAS_FINISHED", WM_MEAS_FINISHED, 1527},
    {"WM_MEAS_STARTED", WM_MEAS_STARTED, 1528},
    {"WM_PROFILES_LOADED", WM_PROFILES_LOADED, 1529},
    {"WM_MEAS_FAILED", WM_MEAS_FAILED, 1530},
    {"WM_TIME_UNIT_CHANGED", WM_TIME_UNIT_CHANGED, 1531},
    {"WM_MEAS_KIND_CHANGED", WM_MEAS_KIND_CHANGED, 1532},
    {"WM_MEAS_KIND_BOARD_CHECK", WM_MEAS_KIND_BOARD_CHECK, 1533},
    {"WM_COUNTING_RATE_DETAIL", WM_COUNTING_RATE_DETAIL, 1534},
    {"WM_IRF_CHANGED", WM_IRF_CHANGED, 1738},
    {"WM_DELETE_ALL_DATA", WM_DELETE_ALL_DATA, 1740},
    {"WM_FIT_AFTER_MEAS", WM_FIT_AFTER_MEAS, 1742},
    {"WM_EMWL_CURSOR_CHANGED", WM_EMWL_CURSOR_CHANGED, 1743},
    {"WM_SM_CONTINUE", WM_SM_CONTINUE, 1744},
    {"WM_PRE_MEAS_CHECK", WM_PRE_MEAS_CHECK, 1749},
    {"WM_SHUTTER_STATE_CHANGED", WM_SHUTTER_STATE_CHANGED, 1750},
    {"WM_PRE_MEAS_ADJUST", WM_PRE_MEAS_ADJUST, 1751},
    {"WM_ANI_UPDATE", WM_ANI_UPDATE, 1752},
    {"WM_SAVE_ANISOTROPY_LOG", WM_SAVE_ANISOTROPY_LOG, 1753},
    {"WM_ASK_USER", WM_ASK_USER, 1754},
    {"WM_TRES_REBUILD", WM_TRES_REBUILD, 1755},
    {"WM_TRES_MOVE_MARKER", WM_TRES_MOVE_MARKER, 1756},
    {"WM_TRES_MARKER_DRAGGED", WM_TRES_MARKER_DRAGGED, 1757},
    {"WM_TRES_WINDOWS_CHANGED", WM_TRES_WINDOWS_CHANGED, 1758},
    {"WM_TRES_DATA_CHANGED", WM_TRES_DATA_CHANGED, 1759},
    {"WM_SPECT_VIEW_REFRESH", WM_SPECT_VIEW_REFRESH, 1760},
    {"WM_SPECT_VIEW_CLEAR", WM_SPECT_VIEW_CLEAR, 1761},
    {"WM_SPECT_VIEW_UPDATE_SERIES", WM_SPECT_VIEW_UPDATE_SERIES, 1762},
    {"WM_SPECT_VIEW_REFRESH_LIST", WM_SPECT_VIEW_REFRESH_LIST, 1763},
    {"WM_SM_SELECT_MODE", WM_SM_SELECT_MODE, 1764},
    {"WM_TRES_DIALOG_CLOSED", WM_TRES_DIALOG_CLOSED, 1765},
    {"WM_SM_CONTINUE_EMISSION", WM_SM_CONTINUE_EMISSION, 1766},
    {"WM_SAVE_DATA", WM_SAVE_DATA, 1924},
    {"WM_SETUP_BARS", WM_SETUP_BARS, 1926},
    {"WM_UPDATE_BUTTONS", WM_UPDATE_BUTTONS, 1927},
    {"WM_INSTRUMENT_INTERRUPT", WM_INSTRUMENT_INTERRUPT, 2024},
    {"WM_NEAREST_INDEX_QUERY", WM_NEAREST_INDEX_QUERY, 2025},
    {"WM_LIGHT_SOURCE_CHANGED", WM_LIGHT_SOURCE_CHANGED, 2027},
    {"WM_SELECT_LIST_ITEM", WM_SELECT_LIST_ITEM, 2028},
    {"WM_DEVICE_DETACHED", WM_DEVICE_DETACHED, 2124},
    {"WM_RAISE_INSTRUMENT_IRQ0", WM_RAISE_INSTRUMENT_IRQ0, 2125},
};

// Numbers private to one control, dialog or pair of views.
const std::vector<Number> kPrivateNumbers = {
    {"WM_HEADER_RBUTTONDOWN", WM_HEADER_RBUTTONDOWN, 1524},
    {"WM_HEADER_LBUTTONDOWN", WM_HEADER_LBUTTONDOWN, 1525},
    {"WM_HEADER_LBUTTONUP", WM_HEADER_LBUTTONUP, 1526},
    {"WM_LIST_RCLICK", WM_LIST_RCLICK, 1624},
    {"WM_LIST_LCLICK", WM_LIST_LCLICK, 1625},
    {"WM_BGSUB_DIALOG_STATE", WM_BGSUB_DIALOG_STATE, 1724},
    {"WM_BGSUB_APPLY", WM_BGSUB_APPLY, 1739},
    {"WM_SPECT_PRINT_LIST", WM_SPECT_PRINT_LIST, 1745},
    {"WM_SPECT_GET_SELECTED", WM_SPECT_GET_SELECTED, 1746},
    {"WM_BGSUB_GET_REF_RANGE_MEAN", WM_BGSUB_GET_REF_RANGE_MEAN, 1767},
    {"WM_BGSUB_GET_VALUE_AT_INDEX", WM_BGSUB_GET_VALUE_AT_INDEX, 1769},
    {"WM_WORKER_NOTIFY", WM_WORKER_NOTIFY, 1824},
    {"WM_SHOW_CONTEXT_MENU", WM_SHOW_CONTEXT_MENU, 1825},
    {"WM_WORKER_DONE", WM_WORKER_DONE, 1825},
    {"WM_LIST_COLUMN_CLICK", WM_LIST_COLUMN_CLICK, 1826},
    {"WM_DETECTOR_INIT_STEP", WM_DETECTOR_INIT_STEP, 1924},
};

// The message name is streamed into the failure because the two numbers alone would not identify
// the row, some numbers being listed twice.
TEST(MessagesTest, NumbersAreTheFixedOnes) {
  for (const auto* table : {&kFrameNumbers, &kPrivateNumbers}) {
    for (const Number& n : *table) EXPECT_EQ(n.value, n.fixed) << n.name;
  }
}

// Only the four documented numbers carry a second meaning; any other clash
// would deliver a message to a handler meant for another.
TEST(MessagesTest, OnlyTheFourSharedNumbersHaveTwoMeanings) {
  // Counts rows per number over both tables together. Pooling matters: 1525 appears once in each
  // table, so neither table alone would show that clash, while 1825 appears twice within the
  // private one.
  std::map<uint32_t, int> uses;
  for (const auto* table : {&kFrameNumbers, &kPrivateNumbers}) {
    for (const Number& n : *table) ++uses[n.value];
  }
  std::set<uint32_t> shared;
  for (auto [value, count] : uses) {
    if (count > 1) shared.insert(value);
    // The set keeps a number once however often it is used, so a third meaning for 1825 would
    // leave the final comparison unchanged. This limit catches it.
    EXPECT_LE(count, 2) << value;
  }
  // Compares the whole set, so the test fails both when a new clash appears and when one of the
  // four shared numbers stops being shared.
  EXPECT_EQ(shared, (std::set<uint32_t>{1525, 1526, 1825, 1924}));
}

TEST(MessagesTest, EachMeasTypeReachesItsView) {
  using messages::ViewKind;
  // The codes of one view are not contiguous, and 10 is a gap inside the valid span: 9 and 11 give
  // the anisotropy view but 10 gives none. The values -1 and 12 check just outside both ends.
  const std::vector<std::pair<int32_t, ViewKind>> cases = {
      {0, ViewKind::kSpectrum},   {5, ViewKind::kSpectrum},   {1, ViewKind::kLifetime},    {3, ViewKind::kLifetime},
      {6, ViewKind::kLifetime},   {2, ViewKind::kIrf},        {4, ViewKind::kIrf},         {7, ViewKind::kIrf},
      {8, ViewKind::kAnisotropy}, {9, ViewKind::kAnisotropy}, {11, ViewKind::kAnisotropy}, {10, ViewKind::kNone},
      {-1, ViewKind::kNone},      {12, ViewKind::kNone},
  };
  for (auto [type, view] : cases) EXPECT_EQ(messages::ViewOfMeasType(type), view) << type;
}

// A posted pointer would be read after the sender's buffer is gone.
TEST(MessagesTest, PointerMessagesAreNeverPosted) {
  // Declared before the target because the handler writes to it by reference, so it has to outlive
  // the target.
  std::vector<uint32_t> seen;
  plat::QueueTarget target([&](uint32_t m, plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
    seen.push_back(m);
    return 0;
  });
  // These two must be refused at the call, which is reported by a false return. The counting rate
  // message that follows shows that an ordinary message still gets through the same target.
  EXPECT_FALSE(messages::Post(&target, WM_INSTRUMENT_INTERRUPT, 1, 0));
  EXPECT_FALSE(messages::Post(&target, WM_NEAREST_INDEX_QUERY, 0, 0));
  EXPECT_TRUE(messages::Post(&target, WM_COUNTING_RATE, 10, 20));
  // Delivers the queued messages to the handler, so it has to run before the list is compared. The
  // list must then hold exactly one entry, which proves that the refused messages were not queued
  // in spite of the false result.
  target.Pump();
  EXPECT_EQ(seen, std::vector<uint32_t>{WM_COUNTING_RATE});
}

}  // namespace
