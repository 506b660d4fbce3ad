#pragma once
// Report lists: a list-control interface over a table view, the owner-drawn
// result list with per-row text colours, check boxes toggled from the first
// column and click messages to its owner, its header on which only the
// second column can be resized, and a plain list whose vertical scroll bar
// is always shown.
//
// Points given to and returned by the lists are in viewport coordinates
// (the rows' area below the header).
#include <QHeaderView>
#include <QTableWidget>
#include <string>
#include <vector>

#include "app/widgets/wintypes.h"

constexpr int LVCFMT_LEFT = 0;
constexpr int LVCFMT_RIGHT = 1;
constexpr int LVCFMT_CENTER = 2;

class CListCtrl : public QTableWidget {
 public:
  explicit CListCtrl(QWidget* parent = nullptr);

  void SetOwner(plat::HWND owner) { m_hOwner = owner; }
  plat::HWND GetOwner() const { return m_hOwner; }

  int InsertColumn(int col, const std::string& heading, int format = LVCFMT_LEFT, int width = 80);
  int GetColumnCount() const { return columnCount(); }
  int GetColumnFormat(int col) const;
  int GetColumnWidth(int col) const { return columnWidth(col); }
  void SetColumnWidth(int col, int width) { setColumnWidth(col, width); }
  // Inserts a row (at the end when row is past it); returns its index.
  int InsertItem(int row, const std::string& text);
  // Appends rows whose cells take their texts at once (cells past a row's
  // texts stay empty), checked or not; returns the index of the first.
  int AppendRows(const std::vector<std::vector<std::string>>& rows, bool checked);
  bool SetItemText(int row, int col, const std::string& text);
  std::string GetItemText(int row, int col) const;
  int GetItemCount() const { return rowCount(); }
  bool DeleteItem(int row);
  virtual bool DeleteAllItems();

  // Check boxes as state images 1 (unchecked) and 2 (checked).
  virtual void SetCheckBoxes(bool on);
  bool HasCheckBoxes() const { return checkBoxes_; }
  bool GetCheck(int row) const;
  bool SetCheck(int row, bool checked);
  // LVIS_* bits: selection and focus from the view, the rest stored per row.
  uint32_t GetItemState(int row, uint32_t mask) const;
  bool SetItemState(int row, uint32_t state, uint32_t mask);

  int GetTopIndex() const;
  int GetCountPerPage() const;
  int RowHeight() const;
  bool EnsureVisible(int row);

 protected:
  // Shows the vertical scroll bar and enables it only when the rows do not fit.
  void UpdateScrollBar();
  void resizeEvent(QResizeEvent* e) override;
  virtual void OnColumnsChanged() {}
  plat::HWND m_hOwner = nullptr;
  bool keepScrollBar_ = false;

 private:
  bool checkBoxes_ = false;
};

class CListViewEx;

class CFixedHeader : public QHeaderView {
 public:
  explicit CFixedHeader(CListViewEx* list);
  // Only the second column may be resized; call after columns change.
  void ApplyResizeModes();
  int m_bOverItem1 = 0;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  bool OverItem1(const QPoint& pos) const;
  CListViewEx* list_;
};

class CListViewEx : public CListCtrl {
 public:
  explicit CListViewEx(QWidget* parent = nullptr, bool createdHere = false);

  bool DeleteAllItems() override;
  void SetCheckBoxes(bool on) override;
  void SetItemTextColor(int row, COLORREF colour);
  // Deletes a row and its entry in the row-colour list, so that the rows
  // after it keep their colours.
  void DeleteRowAndColour(int row);
  int GetFocusedItem() const;
  int GetSelectedItem() const;
  int HitTestEx(POINT pt, int* column) const;
  // For the derived lists' creation handlers: shows the vertical scroll bar.
  int OnCreate(void* createStruct = nullptr);
  void SetTextColor(COLORREF c);
  void SetTextBkColor(COLORREF c);
  void SetBkColor(COLORREF c);
  // A row is painted as selected when it is selected and the list has the
  // focus or LVS_SHOWSELALWAYS, or when it is drop-highlighted.
  bool IsRowPaintedSelected(int row) const;

  // Messages from the header: 1524 and 1525 are passed on to the owner
  // with lParam 1; derived lists handle 1526 (wParam the column).
  virtual plat::LRESULT OnHeaderMessage(uint32_t msg, plat::WPARAM wParam, plat::LPARAM lParam);

  // Text shortened to fit a width with a margin ("..." appended).
  static QString ShortenText(const QFontMetrics& fm, const QString& text, int width, int margin, bool* shortened);

  CFixedHeader* m_HeaderCtrl;
  int m_bCreatedHere = 0;
  int m_nRClickMsg = -1;
  int m_nLClickMsg = -1;
  std::vector<COLORREF> m_ItemTextColors;
  int m_bSelectToClientEdge = 1;
  int m_nClientWidth = 0;
  int m_nStateImageWidth = 0;
  int m_bShowSelAlways = 0;  // LVS_SHOWSELALWAYS
  COLORREF m_TextColor;
  COLORREF m_TextBackColor;
  COLORREF m_BackColor;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void OnColumnsChanged() override;

 private:
  friend class CListRowDelegate;
  void SendToOwner(int msg, plat::LPARAM lParam);
  void ToggleCheck(int row);
};

class CListCtrlShowScrollBar : public CListCtrl {
 public:
  explicit CListCtrlShowScrollBar(QWidget* parent = nullptr);
  ~CListCtrlShowScrollBar() override;
};
