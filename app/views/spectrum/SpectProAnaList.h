#pragma once
// The spectrum window's result list: one row per curve, 12 columns of which
// the data manager's column selection shows some; a click on the first
// column's header flips its box and ticks or unticks every row through the
// owner.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/views/common/CheckAllHeader.h"
#include "app/views/spectrum/SpectrumRows.h"
#include "app/widgets/dc.h"
#include "app/widgets/listviewex.h"

class CSpectProAnaList : public CListViewEx {
 public:
  explicit CSpectProAnaList(QWidget* parent = nullptr);

  int SetupColumns(const std::array<int32_t, spectrum::kColumnCount>* visibleColumns);
  void LayoutColumns();
  int AddRow(const spectrum::RowTexts& texts);
  int SetRowTexts(const spectrum::RowTexts& texts, int row);
  plat::LRESULT OnHeaderMessage(uint32_t msg, plat::WPARAM wParam, plat::LPARAM lParam) override;

  static const std::array<const char*, spectrum::kColumnCount>& Titles();
  static const std::array<int, spectrum::kColumnCount>& DefaultWidths();

  // Printing, in device pixels. The row font's metrics for a box width
  // (tests give their own); the line height L of the rows.
  std::function<spectrum::PrintMetrics(CDC& dc, int width)> m_MeasureRowFont;
  spectrum::PrintMetrics RowFontMetrics(CDC& dc, int width) const;
  // The rows a printed page held.
  struct PrintedRows {
    int first = 0, count = 0;
  };
  // Draws page `page` (1-based) of the rows into rect. starts[p - 1] is the
  // first row of page p, computed before the job; a page without a start
  // prints only its title. 0 when the row font cannot be made.
  int PrintListPage(CDC& dc, const RECT& rect, int page, const std::vector<int>& starts, PrintedRows* printed);
  // The page starts of this list's rows on pages of layout for the device.
  std::vector<int> CountPageStarts(CDC& dc, const spectrum::PageLayout& layout);

  int m_ColumnCount = spectrum::kColumnCount;
  const std::array<int32_t, spectrum::kColumnCount>* m_VisibleColumns = nullptr;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  views::CheckAllHeader m_CheckAll{*this};
};
