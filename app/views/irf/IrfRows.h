// What the IRF window computes from its profiles: the nearest point to a
// cursor, the figures between the two cursors, the list row texts, the
// clipboard text, the list's column widths and the printed cursor pixel.
// No widgets here, so the tables can be checked on fixtures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/data/ProfileData.h"
#include "app/data/SettingRecords.h"
#include "app/widgets/wintypes.h"

class CDataManager;

namespace irf {

inline constexpr int kColumnCount = 12;
// Series colours, as COLORREF (0x00BBGGRR), index 0 first.
inline constexpr std::array<COLORREF, 10> kSeriesColors = {0xFF0000, 0x000000, 0x008080, 0xFF00FF, 0x0000FF,
                                                           0x800000, 0x008000, 0x808000, 0x800080, 0x000080};
inline constexpr COLORREF kCursor1Color = 0x000080;
inline constexpr COLORREF kCursor2Color = 0x00006C;
inline constexpr const char kNoWidth[] = "  -  ";

// First local minimum of |value - axis[i]| walking from point 0; -1 for an
// empty axis.
int NearestIndex(const std::vector<double>& axis, double value);

// Figures of one profile between the points nearest to c1 and c2.
struct RowFigures {
  int index1 = -1, index2 = -1;
  bool hasPeak = false;
  double peak = 0.0;
  int peakIndex = -1;
  double fwhm = -1.0;
  bool hasIntegral = false;
  double integral = 0.0;
};
RowFigures ComputeRowFigures(const CIRFProfData& profile, double c1, double c2);

// The twelve row texts; a column not selected is left empty. Figures that a
// profile without points cannot have show "-".
std::array<std::string, kColumnCount> RowTexts(const CIRFProfData& profile, const RowFigures& f,
                                               const std::array<int32_t, kColumnCount>& visible);

// The clipboard text of every IRF profile of the data manager (called with
// the list lock held or on the UI thread while no measurement runs).
std::string CopyDataText(const CDataManager& data, double c1, double c2, bool stageConnected);

// Widths of the twelve columns for a list of clientWidth pixels.
std::array<int, kColumnCount> ColumnWidths(const std::array<int32_t, kColumnCount>& visible, int clientWidth,
                                           int scrollBarWidth);
inline constexpr std::array<int, kColumnCount> kDefaultWidths = {32,  100, 100, 100, 100, 100,
                                                                 100, 100, 100, 100, 50,  0};
extern const std::array<const char*, kColumnCount> kColumnTitles;

// 30 % and 70 % points of a time axis (n points): the first cursor places.
bool DefaultCursorPlaces(const std::vector<double>& axis, double* c1, double* c2);

}  // namespace irf
