#pragma once
// The spectrum window's result list: one row per curve, 12 columns of which
// the data manager's column selection shows some; a click on the first
// column's header ticks or unticks every row through the owner.
#include <array>
#include <cstdint>
#include <string>

#include "app/views/spectrum/SpectrumRows.h"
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

  int m_ColumnCount = spectrum::kColumnCount;
  const std::array<int32_t, spectrum::kColumnCount>* m_VisibleColumns = nullptr;
  int m_AllTicked = 0;

 protected:
  void resizeEvent(QResizeEvent* e) override;
};
