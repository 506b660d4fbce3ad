#include "app/views/lifetime/LifetimeMeasView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <QSignalBlocker>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/data/DataManager.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/views/lifetime/FitRanges.h"
#include "app/views/lifetime/FitSetupDialogs.h"
#include "app/views/lifetime/LifetimeColSelectDlg.h"
#include "app/views/lifetime/LifetimeGraphSetupDlg.h"
#include "app/views/lifetime/LifetimeClipboard.h"
#include "app/views/lifetime/LifetimeViewTools.h"
#include "app/views/lifetime/WaitForAnalyzeDlg.h"
#include "platform/core/guard.h"
#include "platform/core/msgbox.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string G(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

constexpr COLORREF kFitColor = RGB(255, 0, 0);
constexpr COLORREF kIrfColor = RGB(0, 0, 255);

struct CursorSpec {
  int direction;
  COLORREF colour;
  bool shown;
};
constexpr CursorSpec kCursors[] = {
    {0, RGB(128, 0, 0), true},    {0, RGB(108, 0, 0), true},    {0, RGB(0, 0, 128), true},
    {0, RGB(0, 0, 118), true},    {0, RGB(1, 0, 125), false},   {0, RGB(0, 0, 130), false},
    {1, RGB(0, 0, 128), false},   {1, RGB(128, 0, 0), false},   {0, RGB(0, 0, 255), false},
    {0, RGB(0, 0, 0), false},     {0, RGB(128, 128, 0), false}, {0, RGB(255, 0, 255), false},
    {0, RGB(255, 0, 0), false},   {0, RGB(0, 0, 128), false},   {0, RGB(0, 128, 0), false},
    {0, RGB(0, 128, 128), false}, {0, RGB(128, 0, 128), false}, {0, RGB(128, 0, 0), false},
    {0, RGB(0, 255, 0), false},
};

}  // namespace

CLifetimeMeasView::CLifetimeMeasView(LifetimeViewContext context, QWidget* parent)
    : plat::ui::View(parent), m_Context(std::move(context)) {
  auto* grid = new QGridLayout(this);
  auto keep = [this](QWidget* w, int id) {
    m_Controls[id] = w;
    return w;
  };
  m_pDecayGraph = new CStcGraph(this);
  m_pResidualGraph = new CStcGraph(this);
  keep(m_pDecayGraph, IDC_DECAY_GRAPH);
  keep(m_pResidualGraph, IDC_RESIDUAL_GRAPH);
  m_pDecayGraph->setMinimumHeight(220);
  m_pResidualGraph->setMinimumHeight(90);
  grid->addWidget(m_pDecayGraph, 0, 0, 1, 12);
  grid->addWidget(m_pResidualGraph, 1, 0, 1, 12);

  const char* cursorNames[] = {"Cursor1", "Cursor2", "Cursor3", "Cursor4"};
  const int cursorIds[] = {IDC_CURSOR1, IDC_CURSOR2, IDC_CURSOR3, IDC_CURSOR4};
  m_pFixEmission = new QCheckBox(res::Localized("Fix", "固定"), this);
  m_pFixExcitation = new QCheckBox(res::Localized("Fix", "固定"), this);
  m_pTailFit = new QCheckBox(res::Localized("Tail Fit", "テールフィット"), this);
  keep(m_pFixEmission, IDC_FIX_EMISSION);
  keep(m_pFixExcitation, IDC_FIX_EXCITATION);
  keep(m_pTailFit, IDC_TAIL_FIT);
  for (int row = 0; row < 2; ++row) {
    grid->addWidget(new QLabel(res::Localized("Fitting Range :", "フィット範囲 :"), this), 2 + row, 0);
    grid->addWidget(
        new QLabel(row == 0 ? res::Localized("Emission", "蛍光") : res::Localized("Excitation", "励起"), this), 2 + row,
        1);
    grid->addWidget(row == 0 ? m_pFixEmission : m_pFixExcitation, 2 + row, 2);
    for (int k = 0; k < 2; ++k) {
      const int n = row * 2 + k;
      grid->addWidget(new QLabel(cursorNames[n], this), 2 + row, 3 + k * 3);
      m_pCursorEdit[n] = new CNumericEdit(this);
      keep(m_pCursorEdit[n], cursorIds[n]);
      grid->addWidget(m_pCursorEdit[n], 2 + row, 4 + k * 3);
      m_pUnit[n] = new QLabel("ns", this);
      grid->addWidget(m_pUnit[n], 2 + row, 5 + k * 3);
    }
  }
  grid->addWidget(m_pTailFit, 2, 9);
  m_pTauSetup = new QPushButton(res::Localized("Tau Setup", "τ 設定"), this);
  m_pFitSetup = new QPushButton(res::Localized("Setup", "設定"), this);
  keep(m_pTauSetup, IDC_TAU_SETUP);
  keep(m_pFitSetup, IDC_FIT_SETUP);
  grid->addWidget(m_pTauSetup, 3, 9);
  grid->addWidget(m_pFitSetup, 3, 10);

  grid->addWidget(new QLabel(res::Localized("Excitation", "励起"), this), 4, 0);
  m_pExcitationName = new QLabel(this);
  keep(m_pExcitationName, IDC_EXCITATION_NAME);
  grid->addWidget(m_pExcitationName, 4, 1, 1, 2);
  grid->addWidget(new QLabel(res::Localized("Excitation Shift", "励起シフト"), this), 4, 3);
  m_pShift = new QLineEdit(this);
  m_pShift->setReadOnly(true);
  keep(m_pShift, IDC_SHIFT);
  grid->addWidget(m_pShift, 4, 4);
  // Only the arrows count: the spin's own value is put back to 0 after each step.
  m_pShiftSpin = new QSpinBox(this);
  m_pShiftSpin->setRange(-1, 1);
  m_pShiftSpin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  m_pShiftSpin->setFixedWidth(18);
  keep(m_pShiftSpin, IDC_SHIFT_SPIN);
  grid->addWidget(m_pShiftSpin, 4, 10);
  m_pUnit[4] = new QLabel("ns", this);
  grid->addWidget(m_pUnit[4], 4, 5);
  grid->addWidget(new QLabel(res::Localized("Order", "次数"), this), 4, 6);
  m_pOrder = new QComboBox(this);
  m_pOrder->addItems({"1st Order", "2nd Order", "3rd Order", "4th Order", "5th Order"});
  keep(m_pOrder, IDC_ORDER);
  grid->addWidget(m_pOrder, 4, 7);
  m_pFitting = new QPushButton(res::Localized("Fitting", "フィッティング"), this);
  keep(m_pFitting, IDC_FITTING);
  grid->addWidget(m_pFitting, 4, 8);

  grid->addWidget(new QLabel(res::Localized("Data Info", "データ情報"), this), 5, 0);
  m_pDataInfo = new QPlainTextEdit(this);
  m_pDataInfo->setReadOnly(true);
  m_pDataInfo->setMaximumHeight(48);
  keep(m_pDataInfo, IDC_DATA_INFO);
  grid->addWidget(m_pDataInfo, 5, 1, 1, 11);

  m_pList = new CLifetimeProAnaList(this);
  keep(m_pList, IDC_LIST);
  m_pList->setMinimumHeight(110);
  grid->addWidget(m_pList, 6, 0, 1, 12);

  auto* bottom = new QHBoxLayout;
  m_pBGSub = new QCheckBox(res::Localized("Background Subtraction", "バックグラウンド除去"), this);
  keep(m_pBGSub, IDC_BGSUB);
  m_pDelete = new QPushButton(res::Localized("Delete", "削除"), this);
  m_pDeleteAll = new QPushButton(res::Localized("Delete All", "すべて削除"), this);
  keep(m_pDelete, IDC_DELETE);
  keep(m_pDeleteAll, IDC_DELETE_ALL);
  m_pGraphSetup = new QPushButton(res::Localized("Graph Setup", "グラフ設定"), this);
  m_pOptimize = new QPushButton(res::Localized("Optimize", "最適化"), this);
  m_pOptimize->setCheckable(true);
  keep(m_pGraphSetup, IDC_GRAPH_SETUP);
  keep(m_pOptimize, IDC_OPTIMIZE);
  bottom->addWidget(m_pBGSub);
  auto* bgSetup = new QPushButton(res::Localized("BGsub Setup", "BG除去設定"), this);
  bottom->addWidget(keep(bgSetup, IDC_BGSUB_SETUP));
  bottom->addWidget(m_pGraphSetup);
  bottom->addStretch();
  bottom->addWidget(m_pDelete);
  bottom->addWidget(m_pDeleteAll);
  bottom->addWidget(m_pOptimize);
  grid->addLayout(bottom, 7, 0, 1, 12);
  grid->setRowStretch(0, 7);
  grid->setRowStretch(1, 3);
  grid->setRowStretch(6, 3);
  m_pTools = std::make_unique<LifetimeViewTools>(*this);
  Wire();
  QObject::connect(bgSetup, &QPushButton::clicked, this,
                   [this] { plat::Guarded([&] { Tools().Background().OnSetup(); }); });
  QObject::connect(m_pBGSub, &QCheckBox::clicked, this,
                   [this](bool on) { plat::Guarded([&] { Tools().Background().OnCheck(on); }); });
  m_pTools->MapMessages();
}

CLifetimeMeasView::~CLifetimeMeasView() = default;

QWidget* CLifetimeMeasView::GetDlgItem(int id) const {
  auto it = m_Controls.find(id);
  return it == m_Controls.end() ? nullptr : it->second;
}

void CLifetimeMeasView::Wire() {
  // Every handler runs behind the guard: no exception leaves an event.
  auto guarded = [](auto f) { return [f] { plat::Guarded([&] { f(); }); }; };
  QObject::connect(m_pFitting, &QPushButton::clicked, this, guarded([this] { OnFitting(); }));
  QObject::connect(m_pDelete, &QPushButton::clicked, this, guarded([this] { DeleteSelectedProfile(); }));
  QObject::connect(m_pDeleteAll, &QPushButton::clicked, this, guarded([this] { OnDeleteAll(); }));
  QObject::connect(m_pShiftSpin, &QSpinBox::valueChanged, this, [this](int v) {
    if (v == 0) return;
    plat::Guarded([&] { StepExcitationShift(v); });
    const QSignalBlocker block(m_pShiftSpin);
    m_pShiftSpin->setValue(0);
  });
  QObject::connect(m_pTailFit, &QCheckBox::clicked, this, guarded([this] { OnTailFit(); }));
  QObject::connect(m_pTauSetup, &QPushButton::clicked, this, guarded([this] { OnTauSetup(); }));
  QObject::connect(m_pFitSetup, &QPushButton::clicked, this, guarded([this] { OnFittingSetup(); }));
  QObject::connect(m_pGraphSetup, &QPushButton::clicked, this, guarded([this] { OnGraphSetup(); }));
  QObject::connect(m_pOptimize, &QPushButton::clicked, this,
                   guarded([this] { SetOptimize(m_pOptimize->isChecked()); }));
  for (int n = 0; n < 4; ++n)
    QObject::connect(m_pCursorEdit[n], &QLineEdit::editingFinished, this, guarded([this, n] { CursorTyped(n); }));
  m_pList->SetChangeHandler(
      [this](int row, uint32_t before, uint32_t after) { plat::Guarded([&] { OnRowChanged(row, before, after); }); });
  Map()
      .On(wm::MOUSEMOVE, this, &CLifetimeMeasView::OnMouseMoveMsg)
      .On(WM_MEAS_PROGRESS, this, &CLifetimeMeasView::OnMeasProgress)
      .On(WM_PROFILES_LOADED, this, &CLifetimeMeasView::OnProfilesLoaded)
      .On(WM_MEAS_STARTED, this, &CLifetimeMeasView::OnMeasStarted)
      .On(WM_MEAS_FINISHED, this, &CLifetimeMeasView::OnMeasFinished)
      .On(WM_FIT_AFTER_MEAS, this, &CLifetimeMeasView::OnFitAfterMeas)
      .On(WM_DELETE_ALL_DATA, this, &CLifetimeMeasView::OnDeleteAllData)
      .On(WM_TIME_UNIT_CHANGED, this, &CLifetimeMeasView::OnTimeUnitChanged)
      .On(WM_LIST_COLUMN_CLICK, this, &CLifetimeMeasView::OnListColumnClick)
      .On(WM_LIST_RCLICK,
          [this](plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
            if (l == 1) plat::Guarded([&] { OnColumnSelect(); });
            m_pList->viewport()->update();
            return 0;
          })
      .On(WM_SELECT_LIST_ITEM,
          [this](plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
            if (l >= 0 && l < m_pList->GetItemCount()) m_pList->SelectRow(static_cast<int>(l));
            return 0;
          })
      .On(WM_UPDATE_BUTTONS,
          [this](plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
            const int sel = SelectedIndex();
            const bool idle = !Measuring();
            bool hasIrf = false;
            {
              auto lock = m_Context.data->LockLists();
              if (const CLifetimeProfData* p = m_Context.data->GetLifetimeProfile(sel)) hasIrf = p->HasIRF != 0;
            }
            m_pDelete->setEnabled(l != 0 && sel >= 0 && idle);
            m_pDeleteAll->setEnabled(l != 0 && sel >= 0 && idle);
            m_pFitting->setEnabled(sel >= 0 && (m_pTailFit->isChecked() || hasIrf) && idle);
            return 0;
          })
      .On(WM_NEAREST_INDEX_QUERY,
          [this](plat::WPARAM w, plat::LPARAM) -> plat::LRESULT {
            // The sender's array travels as a std::vector so that its length comes with it.
            const auto* axis = reinterpret_cast<const std::vector<double>*>(w);
            return axis == nullptr ? NEAREST_INDEX_NONE : NearestToCursor1(*axis);
          })
      .On(WM_IRF_CHANGED,
          [this](plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
            const int sel = SelectedIndex();
            if (sel >= 0) ShowFitCurves(sel);
            RefreshGraphs(-1);
            return 0;
          })
      .On(wm::LIST_LCLICK, [this](plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
        UpdateControlStates(false);
        return 0;
      });
}

void CLifetimeMeasView::OnInitialUpdate() {
  if (QMdiSubWindow* frame = GetParentFrame()) frame->setWindowTitle(Q(res::LoadString(1001)));
  InitGraphs();
  m_dUnitFactor = m_Context.data->GetTimeUnitFactor();
}

void CLifetimeMeasView::OnUpdate(plat::ui::View*, plat::LPARAM) { UpdateDecaySeries(); }

void CLifetimeMeasView::InitGraphs() {
  CDataManager& dm = *m_Context.data;
  CGraphScaleData a, r;
  dm.GetLifetimeGraphScales(a, r);
  m_pList->InitColumns(lifetime::DefaultColumnWidths(), lifetime::ColumnTitles(dm.Language == "JP"),
                       &dm.LifetimeColSelect.ColumnTable);
  m_pList->unitText.clear();
  m_pList->UpdateColumnUnits();
  m_pList->SetOwner(GetSafeHwnd());
  m_pList->m_nLClickMsg = static_cast<int>(wm::LIST_LCLICK);
  m_pList->m_nRClickMsg = static_cast<int>(WM_LIST_RCLICK);
  m_pDecayGraph->SetOwner(GetSafeHwnd());
  m_pDecayGraph->m_Graph.m_dOffset = a.Offset;
  m_pDecayGraph->m_Graph.SetBackColor(a.Color);
  m_pDecayGraph->m_bSelectEnable = 1;
  m_pResidualGraph->m_Graph.m_nTickCount = 3;
  m_pResidualGraph->m_Graph.SetBackColor(CGraphScaleData::kDefaultColor);
  for (const CursorSpec& c : kCursors) {
    const int id = m_pDecayGraph->m_Graph.AddCursor(c.direction);
    m_pDecayGraph->m_CursorIds.push_back(static_cast<unsigned>(id));
    const int n = static_cast<int>(m_pDecayGraph->m_CursorIds.size()) - 1;
    m_pDecayGraph->SetCursorColor(n, c.colour);
    m_pDecayGraph->SetCursorVisible(n, c.shown ? 1 : 0);
  }
  m_pDecayGraph->m_Graph.m_Title[2] = "ScaleType:Log10";
  m_pDecayGraph->m_Graph.m_TitleShown[2] = 1;
  ShowUnit();
  RefreshGraphs(-1);
  UpdateControlStates(false);
  m_bInitialized = 1;
}

void CLifetimeMeasView::ShowUnit() {
  const std::string unit = m_Context.data->GetTimeUnitName();
  for (CStcGraph* g : {m_pDecayGraph, m_pResidualGraph}) {
    g->m_Graph.m_Title[3] = unit;
    g->m_Graph.m_TitleShown[3] = 1;
  }
  for (QLabel* l : m_pUnit) l->setText(Q(unit));
}

bool CLifetimeMeasView::CopyDecay(int i, Curve& curve) {
  CDataManager& dm = *m_Context.data;
  auto lock = dm.LockLists();
  const CLifetimeProfData* p = dm.GetLifetimeProfile(i);
  if (p == nullptr) return false;
  const std::size_t n = std::min(p->TimeDisplay.size(), p->CountsLog.size());
  curve.x->assign(p->TimeDisplay.begin(), p->TimeDisplay.begin() + static_cast<std::ptrdiff_t>(n));
  curve.y->assign(p->CountsLog.begin(), p->CountsLog.begin() + static_cast<std::ptrdiff_t>(n));
  // The graph needs two points for a line.
  return n >= 2;
}

void CLifetimeMeasView::UpdateDecaySeries() {
  CDataManager& dm = *m_Context.data;
  ShowUnit();
  const bool running = Measuring();
  const int count = dm.GetLifetimeProfileCount();
  for (int i = 0; i < count; ++i) {
    const bool known = i < static_cast<int>(m_arDecaySeriesId.size());
    // Profiles the worker added since the last message get their series even
    // while it runs, so series, rows and profiles keep the same index.
    if (running && known && i != count - 1) continue;
    if (known) {
      if (!running) continue;
      Curve& c = m_Decays[i];
      const bool ok = CopyDecay(i, c);
      int& id = m_arDecaySeriesId[i];
      if (ok && id >= 0) {
        m_pDecayGraph->m_Graph.UpdateData(id, c.x.get(), c.y.get(), 0, static_cast<int>(c.y->size()) - 1);
      } else if (ok) {
        id = m_pDecayGraph->AddData(c.x.get(), c.y.get(), 0, static_cast<int>(c.y->size()) - 1, 0);
        if (id >= 0) {
          m_pDecayGraph->ClearDataMark(id);
          m_pDecayGraph->m_Graph.SetDataColor(id, kSeriesColors[m_arSeriesColor[i]]);
        }
      }
      RefreshGraphs(id);
      continue;
    }
    Curve c;
    const bool ok = CopyDecay(i, c);
    const int id = ok ? m_pDecayGraph->AddData(c.x.get(), c.y.get(), 0, static_cast<int>(c.y->size()) - 1, 0) : -1;
    m_Decays.push_back(std::move(c));
    m_arDecaySeriesId.push_back(id);
    m_arSeriesColor.push_back(m_nNextSeriesColor);
    if (id >= 0) {
      m_pDecayGraph->ClearDataMark(id);
      m_pDecayGraph->m_Graph.SetDataColor(id, kSeriesColors[m_nNextSeriesColor]);
    }
    m_nNextSeriesColor = (m_nNextSeriesColor + 1) % 5;
    RefreshGraphs(-1);
    const CDoubleArray& t = *m_Decays.back().x;
    if (i == 0 && !m_bLoading && !t.empty()) {
      const std::size_t n = t.size();
      m_dCursor[0] = m_dCursor[2] = t[static_cast<std::size_t>(0.3 * static_cast<double>(n))];
      m_dCursor[1] = m_dCursor[3] = t[static_cast<std::size_t>(0.7 * static_cast<double>(n))];
      CGraphScaleData a, r;
      dm.GetLifetimeGraphScales(a, r);
      a.NormalizeCursor1 = m_dCursor[0];
      a.NormalizeCursor2 = m_dCursor[1];
      dm.SetLifetimeGraphScales(a, r);
      for (int k = 0; k < 4; ++k) SetCursor(k, m_dCursor[k]);
      ReadCursorValues(true);
    }
  }
  RefreshGraphs(-1);
  UpdateResultRows(false);
}

void CLifetimeMeasView::RebindAll() {
  for (int i = 0; i < static_cast<int>(m_Decays.size()); ++i) {
    Curve& c = m_Decays[i];
    if (CopyDecay(i, c) && m_arDecaySeriesId[i] >= 0)
      m_pDecayGraph->m_Graph.UpdateData(m_arDecaySeriesId[i], c.x.get(), c.y.get(), 0,
                                        static_cast<int>(c.y->size()) - 1);
  }
}

void CLifetimeMeasView::RefreshGraphs(int seriesId) {
  CGraph2D& g = m_pDecayGraph->m_Graph;
  if (seriesId >= 0 && g.FindData(seriesId) != nullptr)
    g.RecalcRange(seriesId);
  else
    g.RecalcRange(-1);
  ApplyDecayScale();
  ApplyResidualScale();
  if (!Measuring())
    for (int k = 0; k < 4; ++k) SetCursor(k, m_dCursor[k]);
  m_pTools->PlaceTimeWindowMarkers();
  m_pDecayGraph->Invalidate();
}

void CLifetimeMeasView::ApplyDecayScale() {
  CGraphScaleData a, r;
  m_Context.data->GetLifetimeGraphScales(a, r);
  CGraph2D& g = m_pDecayGraph->m_Graph;
  g.m_bLogY = 1;
  const int sel = SelectedIndex();
  const Curve* s =
      sel >= 0 && sel < static_cast<int>(m_Decays.size()) && !m_Decays[sel].x->empty() ? &m_Decays[sel] : nullptr;
  if (a.Optimize && s) {
    g.m_bAutoX = 0;
    const auto [lo, hi] = std::minmax_element(s->x->begin(), s->x->end());
    g.m_dFixedXMin = *lo;
    g.m_dFixedXMax = *hi;
  } else if (a.Flag1) {
    g.m_bAutoX = 1;
  } else {
    g.m_bAutoX = 0;
    g.m_dFixedXMin = a.FixedXMin;
    g.m_dFixedXMax = a.FixedXMax;
  }
  g.m_Title[2] = a.NormalizeOn ? "Scaletype:Log10(Normalize)" : "Scaletype:Log10";
  g.m_TitleShown[2] = 1;
  auto logRange = [&](double ymin, double ymax, double d) {
    g.m_bAutoY = 0;
    g.m_dFixedYMax = std::max(ymax + d, 0.0);
    g.m_dFixedYMin = std::max(ymin - d, 0.0);
  };
  if (a.Optimize && s) {
    if (a.Linear == 0) {
      const auto [lo, hi] = std::minmax_element(s->y->begin(), s->y->end());
      logRange(*lo, *hi, std::fabs(*hi - *lo) * a.Offset);
    } else {
      g.m_bAutoY = 1;
    }
  } else if (a.Flag2) {
    if (a.Linear == 0 && g.m_dDataYMax >= g.m_dDataYMin) {
      const double w = g.m_dDataYMax - g.m_dDataYMin;
      logRange(g.m_dDataYMin, g.m_dDataYMax, g.m_dOffset * (w == 0 ? 1.0 : w));
    } else {
      g.m_bAutoY = 1;
    }
  } else {
    g.m_bAutoY = 0;
    g.m_dFixedYMin = a.Linear ? a.FixedYMin : std::log10(std::max(a.FixedYMin, 1.0));
    g.m_dFixedYMax = a.Linear ? a.FixedYMax : std::log10(std::max(a.FixedYMax, 1.0));
  }
  m_pDecayGraph->Invalidate();
}

void CLifetimeMeasView::ApplyResidualScale() {
  CGraphScaleData a, r;
  m_Context.data->GetLifetimeGraphScales(a, r);
  CGraph2D& g = m_pResidualGraph->m_Graph;
  const CGraph2D& d = m_pDecayGraph->m_Graph;
  g.m_bLogY = 0;
  if (!r.Chain) {
    g.m_bAutoX = r.Flag1 ? 1 : 0;
    g.m_dFixedXMin = r.FixedXMin;
    g.m_dFixedXMax = r.FixedXMax;
  } else if (a.Optimize) {
    const int sel = SelectedIndex();
    if (sel >= 0 && sel < static_cast<int>(m_Decays.size()) && !m_Decays[sel].x->empty()) {
      const auto [lo, hi] = std::minmax_element(m_Decays[sel].x->begin(), m_Decays[sel].x->end());
      g.m_bAutoX = 0;
      g.m_dFixedXMin = *lo;
      g.m_dFixedXMax = *hi;
    }
  } else {
    g.m_bAutoX = 0;
    if (a.Flag1) {
      g.m_dFixedXMin = d.m_bAutoX ? d.m_dDataXMin : d.m_dFixedXMin;
      g.m_dFixedXMax = d.m_bAutoX ? d.m_dDataXMax : d.m_dFixedXMax;
    } else {
      g.m_dFixedXMin = a.FixedXMin;
      g.m_dFixedXMax = a.FixedXMax;
    }
  }
  if (r.Flag2) {
    g.m_bAutoY = 1;
  } else {
    g.m_bAutoY = 0;
    g.m_dFixedYMin = r.Linear ? r.FixedYMin : std::log10(std::max(r.FixedYMin, 1.0));
    g.m_dFixedYMax = r.Linear ? r.FixedYMax : std::log10(std::max(r.FixedYMax, 1.0));
  }
  m_pResidualGraph->Invalidate();
}

void CLifetimeMeasView::PutCurve(CStcGraph& graph, int& id, Curve& curve, COLORREF colour, int onTop, bool visible) {
  const int last = static_cast<int>(curve.y->size()) - 1;
  if (curve.y->size() < 2) {
    if (id >= 0) graph.SetDataVisible(id, 0);
    return;
  }
  if (id < 0 || graph.m_Graph.FindData(id) == nullptr) {
    id = graph.AddData(curve.x.get(), curve.y.get(), 0, last, onTop);
    if (id < 0) return;
    graph.ClearDataMark(id);
    graph.m_Graph.SetDataColor(id, colour);
  } else {
    graph.m_Graph.UpdateData(id, curve.x.get(), curve.y.get(), 0, last);
  }
  graph.SetDataVisible(id, visible ? 1 : 0);
}

void CLifetimeMeasView::ShowFitCurves(int index) {
  CDataManager& dm = *m_Context.data;
  bool fitted = false, irf = false;
  std::string irfName;
  {
    auto lock = dm.LockLists();
    const CLifetimeProfData* p = dm.GetLifetimeProfile(index);
    if (p == nullptr) return;
    if (p->ComponentCount > 0 && p->Checked) {
      const std::size_t n = std::min({p->TimeDisplay.size(), p->FitDisplay.size(), p->Residual.size()});
      const std::size_t from = static_cast<std::size_t>(std::max(p->CursorIndex[0], 0));
      const std::size_t to = std::min(static_cast<std::size_t>(std::max(p->CursorIndex[1], 0)) + 1, n);
      m_FitCurve.x->clear();
      m_FitCurve.y->clear();
      m_ResidualCurve.y->clear();
      for (std::size_t j = from; j < to; ++j) {
        m_FitCurve.x->push_back(p->TimeDisplay[j]);
        m_FitCurve.y->push_back(p->FitDisplay[j]);
        m_ResidualCurve.y->push_back(p->Residual[j]);
      }
      *m_ResidualCurve.x = *m_FitCurve.x;
      fitted = true;
    }
    if (p->HasIRF && p->Checked) {
      const std::size_t n = std::min(p->TimeDisplay.size(), p->IRFDisplay.size());
      m_IrfCurve.x->assign(p->TimeDisplay.begin(), p->TimeDisplay.begin() + static_cast<std::ptrdiff_t>(n));
      m_IrfCurve.y->assign(p->IRFDisplay.begin(), p->IRFDisplay.begin() + static_cast<std::ptrdiff_t>(n));
      irf = true;
      irfName = p->IRFName;
    }
  }
  if (fitted) {
    PutCurve(*m_pDecayGraph, m_nFitId, m_FitCurve, kFitColor, 1, true);
    PutCurve(*m_pResidualGraph, m_nResidualId, m_ResidualCurve, kFitColor, 0, true);
  } else {
    if (m_nFitId >= 0) m_pDecayGraph->SetDataVisible(m_nFitId, 0);
    if (m_nResidualId >= 0) m_pResidualGraph->SetDataVisible(m_nResidualId, 0);
  }
  const bool tail = m_pTailFit->isChecked();
  if (irf) {
    PutCurve(*m_pDecayGraph, m_nIrfId, m_IrfCurve, kIrfColor, 0, !tail);
    m_pExcitationName->setText(tail ? QString() : Q(irfName));
  } else {
    m_pExcitationName->clear();
    if (m_nIrfId >= 0) m_pDecayGraph->SetDataVisible(m_nIrfId, 0);
  }
  m_pResidualGraph->m_Graph.RecalcRange(-1);
  m_pDecayGraph->Invalidate();
  m_pResidualGraph->Invalidate();
}

void CLifetimeMeasView::SetEditValue(int n, double v) { m_pCursorEdit[n]->SetText(G(v)); }

void CLifetimeMeasView::SetCursor(int n, double v) { m_pDecayGraph->SetCursorValue(n, v); }

void CLifetimeMeasView::ReadCursorValues(bool fromGraph) {
  if (m_arDecaySeriesId.empty()) return;
  if (!m_pFixEmission->isChecked() && fromGraph) {
    m_dCursor[0] = m_pDecayGraph->GetCursorValue(0);
    m_dCursor[1] = m_pDecayGraph->GetCursorValue(1);
  }
  SetEditValue(0, m_dCursor[0]);
  SetEditValue(1, m_dCursor[1]);
  if (!m_pFixExcitation->isChecked() && fromGraph) {
    m_dCursor[2] = m_pDecayGraph->GetCursorValue(2);
    m_dCursor[3] = m_pDecayGraph->GetCursorValue(3);
  }
  SetEditValue(2, m_dCursor[2]);
  SetEditValue(3, m_dCursor[3]);
}

int CLifetimeMeasView::SelectedIndex() const {
  const int r = m_pList->GetFocusedItem();
  return r >= 0 && r < m_Context.data->GetLifetimeProfileCount() ? r : -1;
}

void CLifetimeMeasView::UpdateControlStates(bool force) {
  CDataManager& dm = *m_Context.data;
  const bool busy = Measuring() && !force;
  const int count = dm.GetLifetimeProfileCount();
  const int sel = SelectedIndex();
  bool hasIrf = false, bgSub = false;
  {
    auto lock = dm.LockLists();
    if (const CLifetimeProfData* p = dm.GetLifetimeProfile(sel)) {
      hasIrf = p->HasIRF != 0;
      bgSub = p->BGSubtracted != 0;
    }
  }
  m_pTailFit->setEnabled(!busy && count > 0);
  m_pFitting->setEnabled(!busy && sel >= 0 && (hasIrf || m_pTailFit->isChecked()));
  m_pDelete->setEnabled(!busy && count > 0);
  m_pDeleteAll->setEnabled(!busy && count > 0);
  m_pBGSub->setChecked(bgSub);
  m_pShiftSpin->setEnabled(!Measuring() && dm.FittingSetup.AutoShift == 0);
  {
    CGraphScaleData a, r;
    dm.GetLifetimeGraphScales(a, r);
    m_pOptimize->setChecked(a.Optimize != 0);
  }
  m_pCursorEdit[2]->setEnabled(!m_pTailFit->isChecked());
  m_pCursorEdit[3]->setEnabled(!m_pTailFit->isChecked());
}

void CLifetimeMeasView::UpdateResultRows(bool all) {
  CDataManager& dm = *m_Context.data;
  const bool running = Measuring();
  const double e = dm.GetTimeUnitFactor();
  std::vector<std::pair<int, lifetime::RowTexts>> rows;
  {
    auto lock = dm.LockLists();
    const int count = dm.GetLifetimeProfileCount();
    for (int i = 0; i < count && i < static_cast<int>(m_arSeriesColor.size()); ++i) {
      if (running && i != count - 1 && !all && i < m_pList->GetItemCount()) continue;
      if (const CLifetimeProfData* p = dm.GetLifetimeProfile(i))
        rows.emplace_back(i, lifetime::BuildRowTexts(*p, m_dCursor, dm.LifetimeColSelect, e));
    }
  }
  m_bUpdatingRows = true;
  for (auto& [i, t] : rows) {
    const COLORREF colour = kSeriesColors[m_arSeriesColor[i]];
    if (i < m_pList->GetItemCount()) {
      m_pList->SetItemTextColor(i, colour);
      for (int c = 0; c < lifetime::kColumnCount; ++c) m_pList->SetItemText(i, c, t[c]);
    } else {
      m_pList->AddRow(std::vector<std::string>(t.begin(), t.end()));
      m_pList->SetItemTextColor(m_pList->GetItemCount() - 1, colour);
      m_pList->SelectRow(m_pList->GetItemCount() - 1);
    }
  }
  m_bUpdatingRows = false;
}

void CLifetimeMeasView::StoreCursorsInSelected() {
  CDataManager& dm = *m_Context.data;
  auto lock = dm.LockLists();
  if (CLifetimeProfData* p = dm.GetLifetimeProfile(SelectedIndex())) p->CursorTime = m_dCursor;
}

plat::LRESULT CLifetimeMeasView::OnMouseMoveMsg(plat::WPARAM, plat::LPARAM) {
  if (!m_pDecayGraph->m_bDragging) return 0;
  const auto& ids = m_pDecayGraph->m_CursorIds;
  const auto it = std::find(ids.begin(), ids.end(), static_cast<unsigned>(m_pDecayGraph->m_nDragId));
  if (it == ids.end()) return 0;
  const int n = static_cast<int>(it - ids.begin());
  CursorDragged(n, m_pDecayGraph->GetCursorValue(n));
  return 0;
}

void CLifetimeMeasView::CursorDragged(int n, double v) {
  if (m_pTools->CursorDragged(n, v)) return;
  CDataManager& dm = *m_Context.data;
  const bool tail = m_pTailFit->isChecked();
  if (n == 0 || n == 1) {
    m_dCursor[n] = v;
    SetEditValue(n, v);
    CGraphScaleData a, r;
    dm.GetLifetimeGraphScales(a, r);
    (n == 0 ? a.NormalizeCursor1 : a.NormalizeCursor2) = v;
    if (tail) {
      m_dCursor[n + 2] = v;
      SetEditValue(n + 2, v);
      SetCursor(n + 2, v);
    }
    dm.SetLifetimeGraphScales(a, r);
    dm.UpdateLifetimeDisplayData();
    RebindAll();
    UpdateDecaySeries();
  } else if (n == 2 || n == 3) {
    m_dCursor[n] = v;
    SetEditValue(n, v);
  }
  StoreCursorsInSelected();
  UpdateResultRows(false);
}

void CLifetimeMeasView::CursorTyped(int n) {
  CDataManager& dm = *m_Context.data;
  if (dm.GetLifetimeProfileCount() == 0) return;
  double v = std::strtod(m_pCursorEdit[n]->GetText().c_str(), nullptr);
  if (!std::isfinite(v)) v = 0.0;
  const CGraph2D& g = m_pDecayGraph->m_Graph;
  if (g.m_dDataXMax >= g.m_dDataXMin) v = std::clamp(v, g.m_dDataXMin, g.m_dDataXMax);
  SetEditValue(n, v);
  SetCursor(n, v);
  m_dCursor[n] = v;
  if (n < 2 && m_pTailFit->isChecked()) {
    m_dCursor[n + 2] = v;
    SetEditValue(n + 2, v);
    SetCursor(n + 2, v);
  }
  StoreCursorsInSelected();
  UpdateResultRows(false);
  m_pDecayGraph->Invalidate();
}

void CLifetimeMeasView::OnTailFit() {
  const bool tail = m_pTailFit->isChecked();
  if (tail) {
    for (int k = 0; k < 2; ++k) {
      m_dCursor[k + 2] = m_dCursor[k];
      SetCursor(k + 2, m_dCursor[k]);
      SetEditValue(k + 2, m_dCursor[k]);
    }
  }
  // Coupled cursors cannot be dragged on their own.
  for (int k = 2; k < 4; ++k)
    if (CPixelCursor* c = m_pDecayGraph->m_Graph.FindCursor(static_cast<int>(m_pDecayGraph->m_CursorIds[k])))
      c->m_bVisible = 1;
  const int sel = SelectedIndex();
  if (sel >= 0) ShowFitCurves(sel);
  UpdateControlStates(false);
}

analysis::FitOutcome CLifetimeMeasView::Fit(int index, int order) {
  CDataManager& dm = *m_Context.data;
  analysis::FitRunner& runner = *m_Context.runner;
  const bool g = Guided();
  if (!g) order = std::max(m_pOrder->currentIndex(), 0);
  const bool tail = m_pTailFit->isChecked();
  const bool fixEm = m_pFixEmission->isChecked();
  const bool fixEx = m_pFixExcitation->isChecked();
  if (!runner.Begin([&](tagFITREQUEST& r, std::string& error) {
        return dm.PrepareLifetimeFit(index, order, g, tail, &r, error, fixEm, fixEx);
      })) {
    if (runner.Outcome() == analysis::FitOutcome::PrepareFailed)
      plat::MessageBox(runner.Error(), "", plat::MB_OK);
    else if (runner.Outcome() == analysis::FitOutcome::Refused)
      plat::MessageBox("Parameter Error!!", "lifetime", plat::MB_OK);
    return runner.Outcome();
  }
  int rc = plat::IDCANCEL;
  if (m_Context.runWait) {
    rc = m_Context.runWait(runner);
  } else {
    CWaitForAnalyzeDlg dlg(runner, this);
    dlg.m_strCaption = "Brevast Fitting";
    dlg.m_strMessage = "Now fitting...";
    rc = dlg.DoModal();
  }
  if (rc != plat::IDOK) runner.Stop();
  const analysis::FitOutcome outcome =
      runner.Finish([&](const tagFITREQUEST& r) { return dm.SetLifetimeFitResult(index, &r, tail, g); });
  if (outcome != analysis::FitOutcome::Stored) return outcome;
  // The profile may have moved while the dialog ran: look it up again.
  double shift = 0.0;
  {
    auto lock = dm.LockLists();
    if (const CLifetimeProfData* p = dm.GetLifetimeProfile(index)) {
      // No shift shows 0, not -0.
      if (p->IRFShift != 0 && p->Time.size() >= 3)
        shift = -(p->Time[1] - p->Time[0]) * p->IRFShift * dm.GetTimeUnitFactor();
    }
  }
  UpdateResultRows(false);
  RebindAll();
  UpdateDecaySeries();
  ShowFitCurves(index);
  m_pShift->setText(Q(G(shift)));
  return outcome;
}

void CLifetimeMeasView::OnFitting() {
  CDataManager& dm = *m_Context.data;
  const int r = SelectedIndex();
  if (r < 0) return;
  {
    auto lock = dm.LockLists();
    const CLifetimeProfData* p = dm.GetLifetimeProfile(r);
    if (p != nullptr && dm.HoldStartValues == 0) {
      dm.StartTau = p->StartTau;
      dm.FixTau = p->FixTau;
      dm.StartBackground = p->StartBackground;
      dm.FixBackground = p->FixBackground;
    }
  }
  const bool stored = Fit(r, 0) == analysis::FitOutcome::Stored;
  if (stored && m_pTailFit->isChecked() && !Guided()) {
    {
      auto lock = dm.LockLists();
      if (const CLifetimeProfData* p = dm.GetLifetimeProfile(r)) m_dCursor = p->CursorTime;
    }
    for (int k = 0; k < 4; ++k) {
      SetCursor(k, m_dCursor[k]);
      SetEditValue(k, m_dCursor[k]);
    }
    UpdateResultRows(false);
    m_pDecayGraph->Invalidate();
  }
}

void CLifetimeMeasView::DeleteAllProfiles() {
  CDataManager& dm = *m_Context.data;
  m_pDecayGraph->m_Graph.ClearData(1);
  m_pResidualGraph->m_Graph.ClearData(1);
  m_nFitId = m_nResidualId = m_nIrfId = -1;
  m_pList->DeleteAllItems();
  m_arDecaySeriesId.clear();
  m_arSeriesColor.clear();
  m_Decays.clear();
  {
    auto lock = dm.LockLists();
    for (int i = dm.GetLifetimeProfileCount() - 1; i >= 0; --i) dm.RemoveLifetimeProfile(i);
  }
  m_pExcitationName->clear();
  m_pDecayGraph->Invalidate();
  m_pResidualGraph->Invalidate();
  UpdateControlStates(false);
}

void CLifetimeMeasView::DeleteSelectedProfile() {
  const int r = SelectedIndex();
  if (r < 0) return;
  if (r == 0 && m_pList->GetItemCount() == 1) {
    DeleteAllProfiles();
    return;
  }
  if (r < static_cast<int>(m_arDecaySeriesId.size())) {
    if (m_arDecaySeriesId[r] >= 0) m_pDecayGraph->m_Graph.RemoveData(m_arDecaySeriesId[r]);
    m_arDecaySeriesId.erase(m_arDecaySeriesId.begin() + r);
    m_arSeriesColor.erase(m_arSeriesColor.begin() + r);
    m_Decays.erase(m_Decays.begin() + r);
  }
  for (auto [graph, id] : {std::pair{m_pDecayGraph, &m_nFitId}, std::pair{m_pResidualGraph, &m_nResidualId},
                           std::pair{m_pDecayGraph, &m_nIrfId}}) {
    if (*id >= 0) graph->m_Graph.RemoveData(*id);
    *id = -1;
  }
  m_pList->DeleteItem(r);
  m_Context.data->RemoveLifetimeProfile(r);
  const int rows = m_pList->GetItemCount();
  m_pList->SelectRow(r < rows ? r : r - 1);
  m_pDecayGraph->Invalidate();
  m_pResidualGraph->Invalidate();
  UpdateControlStates(false);
}

void CLifetimeMeasView::OnRowChanged(int row, uint32_t before, uint32_t after) {
  if (m_bUpdatingRows) return;
  CDataManager& dm = *m_Context.data;
  const uint32_t newly = after & ~before;
  const bool checkedNow = (newly & CLifetimeProAnaList::kCheckedBit) != 0;
  const bool unchecked = (before & CLifetimeProAnaList::kCheckedBit) && !(after & CLifetimeProAnaList::kCheckedBit);
  const int id = row < static_cast<int>(m_arDecaySeriesId.size()) ? m_arDecaySeriesId[row] : -1;
  if (checkedNow || (newly & LVIS_SELECTED)) {
    m_bUpdatingRows = true;
    m_pList->SelectRow(row);
    m_pList->SetCheck(row, true);
    m_bUpdatingRows = false;
    {
      auto lock = dm.LockLists();
      if (CLifetimeProfData* p = dm.GetLifetimeProfile(row)) p->Checked = 1;
    }
    if (id >= 0) m_pDecayGraph->SetDataVisible(id, 1);
  } else if (unchecked) {
    {
      auto lock = dm.LockLists();
      if (CLifetimeProfData* p = dm.GetLifetimeProfile(row)) p->Checked = 0;
    }
    if (id >= 0) m_pDecayGraph->SetDataVisible(id, 0);
  }
  if (row == SelectedIndex()) ShowFitCurves(row);
  UpdateDecaySeries();
  UpdateControlStates(false);
  CGraphScaleData a, r;
  dm.GetLifetimeGraphScales(a, r);
  if ((newly & (LVIS_SELECTED | LVIS_FOCUSED)) && (a.Optimize || r.Chain)) RefreshGraphs(-1);
}

plat::LRESULT CLifetimeMeasView::OnMeasProgress(plat::WPARAM, plat::LPARAM) {
  UpdateDecaySeries();
  return 0;
}

plat::LRESULT CLifetimeMeasView::OnProfilesLoaded(plat::WPARAM wParam, plat::LPARAM lParam) {
  CDataManager& dm = *m_Context.data;
  m_bLoading = 1;
  UpdateDecaySeries();
  UpdateControlStates(false);
  CGraphScaleData a, r;
  dm.GetLifetimeGraphScales(a, r);
  a.NormalizeCursor1 = m_dCursor[0];
  a.NormalizeCursor2 = m_dCursor[1];
  dm.SetLifetimeGraphScales(a, r);
  if (a.NormalizeOn) {
    dm.UpdateLifetimeDisplayData();
    RebindAll();
    UpdateDecaySeries();
  }
  RefreshGraphs(-1);
  if (wParam == 0 && lParam == 0) {
    SetAutoFitRange(dm.GetLifetimeProfileCount() - 1);
    UpdateResultRows(false);
  }
  m_bLoading = 0;
  return 0;
}

plat::LRESULT CLifetimeMeasView::OnMeasStarted(plat::WPARAM, plat::LPARAM) {
  CDataManager& dm = *m_Context.data;
  UpdateControlStates(false);
  const int count = dm.GetLifetimeProfileCount();
  if (count >= 21) {
    m_bUpdatingRows = true;
    for (int i = 0; i < count - 2; ++i) {
      {
        auto lock = dm.LockLists();
        if (CLifetimeProfData* p = dm.GetLifetimeProfile(i)) p->Checked = 0;
      }
      if (i < static_cast<int>(m_arDecaySeriesId.size()) && m_arDecaySeriesId[i] >= 0)
        m_pDecayGraph->SetDataVisible(m_arDecaySeriesId[i], 0);
      m_pList->SetCheck(i, false);
    }
    m_bUpdatingRows = false;
  }
  m_pList->viewport()->update();
  return 0;
}

plat::LRESULT CLifetimeMeasView::OnMeasFinished(plat::WPARAM, plat::LPARAM lParam) {
  // The worker has ended: take the final counts of every profile it wrote.
  UpdateDecaySeries();
  RebindAll();
  const int last = m_Context.data->GetLifetimeProfileCount() - 1;
  if (last >= 0) {
    SetAutoFitRange(-1);
    ShowFitCurves(last);
  }
  UpdateResultRows(false);
  if (lParam != 0) UpdateControlStates(true);
  RefreshGraphs(-1);
  return 0;
}

plat::LRESULT CLifetimeMeasView::OnFitAfterMeas(plat::WPARAM, plat::LPARAM lParam) {
  CDataManager& dm = *m_Context.data;
  const int count = dm.GetLifetimeProfileCount();
  for (int i = 0; i < count; ++i) {
    m_pList->EnsureVisible(i);
    bool fit = false;
    {
      auto lock = dm.LockLists();
      const CLifetimeProfData* p = dm.GetLifetimeProfile(i);
      fit = p != nullptr && p->FitRequested && p->HasIRF;
    }
    if (fit) Fit(i, static_cast<int>(lParam));
  }
  return 0;
}

plat::LRESULT CLifetimeMeasView::OnDeleteAllData(plat::WPARAM, plat::LPARAM) {
  DeleteAllProfiles();
  m_nNextSeriesColor = 0;
  return 0;
}

plat::LRESULT CLifetimeMeasView::OnTimeUnitChanged(plat::WPARAM, plat::LPARAM) {
  CDataManager& dm = *m_Context.data;
  const double factor = dm.GetTimeUnitFactor();
  const double ratio = m_dUnitFactor != 0.0 ? factor / m_dUnitFactor : 1.0;
  for (double& c : m_dCursor) c *= ratio;
  m_dUnitFactor = factor;
  dm.UpdateLifetimeDisplayData();
  RebindAll();
  ShowUnit();
  for (int k = 0; k < 4; ++k) SetEditValue(k, m_dCursor[k]);
  RefreshGraphs(-1);
  UpdateResultRows(true);
  const int sel = SelectedIndex();
  if (sel >= 0) ShowFitCurves(sel);
  return 0;
}

void CLifetimeMeasView::resizeEvent(QResizeEvent* e) {
  plat::ui::View::resizeEvent(e);
  plat::Guarded([&] {
    m_pList->FitColumnWidths();
    if (!m_bInitialized) return;
    for (int k = 0; k < 4; ++k) SetCursor(k, m_dCursor[k]);
    m_pTools->PlaceTimeWindowMarkers();
    m_pDecayGraph->Invalidate();
  });
}

void CLifetimeMeasView::OnDeleteAll() {
  if (plat::MessageBox(res::LoadString(14000), "", plat::MB_OKCANCEL) != plat::IDOK) return;
  DeleteAllProfiles();
}

void CLifetimeMeasView::StepExcitationShift(int step) {
  CDataManager& dm = *m_Context.data;
  const int sel = SelectedIndex();
  if (sel < 0) return;
  double shift = 0.0;
  {
    auto lock = dm.LockLists();
    CLifetimeProfData* p = dm.GetLifetimeProfile(sel);
    if (p == nullptr) return;
    p->IRFShift += step >= 1 ? 1 : -1;
    if (p->IRFShift != 0 && p->Time.size() >= 3)
      shift = -(p->Time[1] - p->Time[0]) * p->IRFShift * dm.GetTimeUnitFactor();
  }
  dm.UpdateLifetimeDisplayData();
  m_pShift->setText(Q(G(shift)));
  RebindAll();
  ShowFitCurves(sel);
  RefreshGraphs(-1);
  UpdateControlStates(false);
}

void CLifetimeMeasView::SetAutoFitRange(int index) {
  CDataManager& dm = *m_Context.data;
  const bool guided = Guided();
  const bool fixEm = m_pFixEmission->isChecked() && !guided;
  const bool fixEx = m_pFixExcitation->isChecked() && !guided;
  auto lock = dm.LockLists();
  const int count = dm.GetLifetimeProfileCount();
  if (index < 0) index = SelectedIndex() >= 0 ? SelectedIndex() : count - 1;
  CLifetimeProfData* p = dm.GetLifetimeProfile(index);
  if (p == nullptr || p->TimeDisplay.empty() || p->Counts.empty()) return;
  const std::vector<double> none;
  const lifetime::FitRangeChannels r = lifetime::AutoFitRange(
      p->Counts, p->HasIRF ? p->IRF : none, p->TimeDisplay, dm.FittingSetup, dm.FittingSetup.UseDefault != 0 || guided);
  const auto& t = p->TimeDisplay;
  if (!fixEm) {
    m_dCursor[0] = t[r.emStart];
    m_dCursor[1] = t[r.emEnd];
  }
  if (!fixEx) {
    const bool tail = m_pTailFit->isChecked();
    m_dCursor[2] = tail ? m_dCursor[0] : t[r.exStart];
    m_dCursor[3] = tail ? m_dCursor[1] : t[r.exEnd];
  }
  p->CursorTime = m_dCursor;
  for (int k = 0; k < 4; ++k) {
    if ((k < 2 && fixEm) || (k >= 2 && fixEx)) continue;
    SetCursor(k, m_dCursor[k]);
    SetEditValue(k, m_dCursor[k]);
  }
}

int CLifetimeMeasView::RunDialog(plat::ui::Dialog& dlg) {
  return m_Context.runDialog ? m_Context.runDialog(dlg) : dlg.DoModal();
}

void CLifetimeMeasView::OnTauSetup() {
  CDataManager& dm = *m_Context.data;
  CTauSetupDlg dlg(this);
  const int sel = SelectedIndex();
  {
    auto lock = dm.LockLists();
    dlg.m_bUseAll = dm.HoldStartValues;
    for (int j = 0; j < 5; ++j) {
      dlg.m_dTau[j] = dm.StartTau[j];
      dlg.m_bTauFixed[j] = dm.FixTau[j];
    }
    dlg.m_dBG = dm.StartBackground;
    dlg.m_bBGFixed = dm.FixBackground;
    const CLifetimeProfData* p = dm.GetLifetimeProfile(sel);
    if (dm.HoldStartValues != 1 && p != nullptr) {
      dlg.m_bUseAll = p->UseOwnStartValues;
      for (int j = 0; j < 5; ++j) {
        dlg.m_bTauFixed[j] = p->FixTau[j];
        dlg.m_dTau[j] = j < p->ComponentCount ? p->Tau[j] : 0.0;
      }
      dlg.m_bBGFixed = p->FixBackground;
      dlg.m_dBG = p->Background;
    }
  }
  dlg.m_dUnitFactor = dm.GetTimeUnitFactor();
  if (RunDialog(dlg) != plat::IDOK) return;
  auto take = [&](CLifetimeProfData& p, int useAll) {
    p.UseOwnStartValues = useAll;
    for (int j = 0; j < 5; ++j) {
      p.StartTau[j] = dlg.m_dTau[j];
      p.FixTau[j] = dlg.m_bTauFixed[j];
    }
    p.StartBackground = dlg.m_dBG;
    p.FixBackground = dlg.m_bBGFixed;
  };
  auto lock = dm.LockLists();
  const int count = dm.GetLifetimeProfileCount();
  if (dlg.m_bUseAll) {
    for (int i = 0; i < count; ++i) take(*dm.GetLifetimeProfile(i), 1);
  } else {
    if (CLifetimeProfData* p = dm.GetLifetimeProfile(sel)) take(*p, 0);
    for (int i = 0; i < count; ++i) dm.GetLifetimeProfile(i)->UseOwnStartValues = 0;
  }
  dm.HoldStartValues = dlg.m_bUseAll;
  for (int j = 0; j < 5; ++j) {
    dm.StartTau[j] = dlg.m_dTau[j];
    dm.FixTau[j] = dlg.m_bTauFixed[j];
  }
  dm.StartBackground = dlg.m_dBG;
  dm.FixBackground = dlg.m_bBGFixed;
}

void CLifetimeMeasView::OnFittingSetup() {
  CDataManager& dm = *m_Context.data;
  CFittingSetupDlg dlg(this);
  dlg.m_Setup = dm.FittingSetup;
  dlg.m_bTailFit = m_pTailFit->isChecked();
  if (RunDialog(dlg) != plat::IDOK) return;
  const CFittingSetupData before = dm.FittingSetup;
  dm.FittingSetup = dlg.m_Setup;
  if (before.ShiftDisplay != dlg.m_Setup.ShiftDisplay || before.IRFNormalize != dlg.m_Setup.IRFNormalize) {
    dm.UpdateLifetimeDisplayData();
    RebindAll();
    UpdateDecaySeries();
  }
  SetAutoFitRange(-1);
  UpdateResultRows(false);
  UpdateControlStates(false);
}

void CLifetimeMeasView::OnGraphSetup() {
  CDataManager& dm = *m_Context.data;
  CLifetimeGraphSetupDlg dlg(this);
  dm.GetLifetimeGraphScales(dlg.m_scaleProfile, dlg.m_scaleResidual);
  if (RunDialog(dlg) != plat::IDOK) return;
  dlg.m_scaleProfile.NormalizeCursor1 = m_dCursor[0];
  dlg.m_scaleProfile.NormalizeCursor2 = m_dCursor[1];
  dm.SetLifetimeGraphScales(dlg.m_scaleProfile, dlg.m_scaleResidual);
  dm.UpdateLifetimeDisplayData();
  RebindAll();
  UpdateDecaySeries();
  RefreshGraphs(-1);
  UpdateControlStates(false);
}

void CLifetimeMeasView::OnColumnSelect() {
  CDataManager& dm = *m_Context.data;
  CLifetimeColSelectDlg dlg(this);
  dlg.m_Select = dm.LifetimeColSelect;
  dlg.m_bUseXYStage = dm.AppSetting.UseXYStage != 0;
  dlg.m_bAnisotropy = dm.Settings.MeasType == 1;
  if (RunDialog(dlg) != plat::IDOK) return;
  dm.LifetimeColSelect = dlg.m_Select;
  UpdateResultRows(true);
  m_pList->FitColumnWidths();
}

void CLifetimeMeasView::SetOptimize(bool on) {
  CDataManager& dm = *m_Context.data;
  CGraphScaleData a, r;
  dm.GetLifetimeGraphScales(a, r);
  a.Optimize = on ? 1 : 0;
  dm.SetLifetimeGraphScales(a, r);
  m_pOptimize->setChecked(on);
  RefreshGraphs(-1);
}

int CLifetimeMeasView::NearestToCursor1(const std::vector<double>& axis) const {
  if (axis.empty()) return static_cast<int>(NEAREST_INDEX_NONE);
  const double v = m_dCursor[0];
  std::size_t i = 0;
  while (i + 1 < axis.size() && std::fabs(axis[i + 1] - v) < std::fabs(axis[i] - v)) ++i;
  return static_cast<int>(i);
}

plat::LRESULT CLifetimeMeasView::OnListColumnClick(plat::WPARAM w, plat::LPARAM) {
  CDataManager& dm = *m_Context.data;
  const bool on = w != 0;
  m_bUpdatingRows = true;
  const int rows = m_pList->GetItemCount();
  for (int i = 0; i < rows; ++i) {
    {
      auto lock = dm.LockLists();
      if (CLifetimeProfData* p = dm.GetLifetimeProfile(i)) p->Checked = on ? 1 : 0;
    }
    if (i < static_cast<int>(m_arDecaySeriesId.size()) && m_arDecaySeriesId[i] >= 0)
      m_pDecayGraph->SetDataVisible(m_arDecaySeriesId[i], on ? 1 : 0);
    m_pList->SetCheck(i, on);
  }
  m_bUpdatingRows = false;
  RefreshGraphs(-1);
  return 0;
}

plat::ui::DocTemplate::ViewFactory MakeLifetimeViewFactory(LifetimeViewContext context) {
  return [context](plat::ui::Document&) -> plat::ui::View* { return new CLifetimeMeasView(context); };
}

void CLifetimeMeasView::CopyData(bool stageConnected) {
  if (m_Context.data) CopyLifetimeData(*m_Context.data, SelectedIndex(), stageConnected, this);
}

void CLifetimeMeasView::CopyImage() { CopyLifetimeImage(m_pDecayGraph); }

void CLifetimeMeasView::RedrawAll() {
  RebindAll();
  RefreshGraphs(-1);
  UpdateResultRows(true);
  if (SelectedIndex() >= 0) ShowFitCurves(SelectedIndex());
}
