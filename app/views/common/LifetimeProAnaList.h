#pragma once
// Result list of the lifetime view: the 28 analysis columns with widths
// spread over the list, rows appended from their texts, and a callback when
// a row's check or selection changes.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/views/common/CheckAllHeader.h"
#include "app/views/common/LifetimeRows.h"
#include "app/widgets/listviewex.h"

class CLifetimeProAnaList : public CListViewEx {
 public:
  // row, state before, state after (LVIS_SELECTED / LVIS_FOCUSED, check in kCheckedBit).
  using ChangeHandler = std::function<void(int row, uint32_t before, uint32_t after)>;
  static constexpr uint32_t kCheckedBit = 0x10000;

  explicit CLifetimeProAnaList(QWidget* parent = nullptr);

  int InitColumns(const std::vector<int>& widths, const std::vector<std::string>& titles,
                  const std::array<int32_t, lifetime::kColumnCount>* visibleColumns);
  void FitColumnWidths();
  int UpdateColumnUnits();
  int AddRow(const std::vector<std::string>& texts);
  // AddRow of every row, in one insertion.
  void AddRows(const std::vector<std::vector<std::string>>& rows);
  void SetChangeHandler(ChangeHandler handler) { m_OnChange = std::move(handler); }
  // State of a row as the change handler sees it.
  uint32_t RowState(int row) const;
  // Selects and focuses one row (clearing the others); -1 clears.
  void SelectRow(int row);
  // The same, telling the change handler as a click would.
  void SelectRowNotified(int row);
  // The header's check-all box: a click on column 0's header flips it and
  // tells the owner (WM_LIST_COLUMN_CLICK with the new state).
  plat::LRESULT OnHeaderMessage(uint32_t msg, plat::WPARAM wParam, plat::LPARAM lParam) override;
  int CheckAllState() const { return m_CheckAll.State(); }

  std::string unitText;
  std::vector<std::string> columnTitles;
  std::vector<int> defaultWidths;
  const std::array<int32_t, lifetime::kColumnCount>* visibleColumns = nullptr;
  int columnCount = 0;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  template <class F>
  void Tracked(F&& f);
  ChangeHandler m_OnChange;
  views::CheckAllHeader m_CheckAll{*this};
};

class CLifetimeProfData;
class ICountingBoardInfo;
class CTDCSetupData;

// What the data information text needs beyond the decay: the board in use
// for TDC decays that name no range of their own, and its set-up for the
// trigger number.
struct ConditionTextContext {
  const ICountingBoardInfo* tdcBoard = nullptr;
  const CTDCSetupData* tdcSetup = nullptr;
  // The decay was measured with the counting rate over its limit; the
  // condition record carries no such flag yet, so the caller says.
  bool countingRateOver = false;
};

// The measurement condition of a decay as the text of its data information:
// lines joined by CRLF. Indexes from the file that lie outside their name
// tables show "Unknown"; texts from the file are only ever arguments.
int GetLifetimeConditionText(const CLifetimeProfData& profile, std::string& text,
                             const std::vector<std::string>& ledNames, const ConditionTextContext& context = {});
