// The IRF list under the graph: one checked row per IRF profile in its
// series colour, twelve columns of which the user picks the shown ones, a
// check-all switch in the first column's header, and its own printing.
#pragma once

#include <array>
#include <cstdint>

#include "app/views/common/CheckAllHeader.h"
#include "app/views/irf/IrfRows.h"
#include "app/widgets/dc.h"
#include "app/widgets/listviewex.h"

class CIRFProAnaList : public CListViewEx {
 public:
  explicit CIRFProAnaList(QWidget* parent = nullptr);

  // visible: the data manager's twelve-entry column list (not owned).
  int Initialize(const std::array<int32_t, irf::kColumnCount>* visible);
  void SetColumnWidths();
  // Prints the table into r (its top moves to the table's bottom); false
  // when no font could be made.
  bool Print(CDC& dc, RECT& r);
  // Appends a checked row with the texts in colour; returns its index.
  int AppendRow(const std::array<std::string, irf::kColumnCount>& texts, COLORREF colour);

  plat::LRESULT OnHeaderMessage(uint32_t msg, plat::WPARAM wParam, plat::LPARAM lParam) override;
  int CheckAllState() const { return m_CheckAll.State(); }

  // Printed column boundaries, percent of the table width.
  static constexpr std::array<int, 10> kPrintBounds = {0, 0, 14, 28, 42, 56, 70, 84, 100, 0};

 private:
  const std::array<int32_t, irf::kColumnCount>* m_pVisible = nullptr;
  views::CheckAllHeader m_CheckAll{*this};
};
