#include "app/views/lifetime/LifetimeMeasView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/data/DataManager.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/views/lifetime/LifetimeClipboard.h"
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

  grid->addWidget(new QLabel(res::Localized("Excitation", "励起"), this), 4, 0);
  m_pExcitationName = new QLabel(this);
  keep(m_pExcitationName, IDC_EXCITATION_NAME);
  grid->addWidget(m_pExcitationName, 4, 1, 1, 2);
  grid->addWidget(new QLabel(res::Localized("Excitation Shift", "励起シフト"), this), 4, 3);
  m_pShift = new QLineEdit(this);
  m_pShift->setReadOnly(true);
  keep(m_pShift, IDC_SHIFT);
  grid->addWidget(m_pShift, 4, 4);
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
  bottom->addWidget(m_pBGSub);
  bottom->addStretch();
  bottom->addWidget(m_pDelete);
  bottom->addWidget(m_pDeleteAll);
  grid->addLayout(bottom, 7, 0, 1, 12);
  grid->setRowStretch(0, 7);
  grid->setRowStretch(1, 3);
  grid->setRowStretch(6, 3);
  Wire();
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
  QObject::connect(m_pDeleteAll, &QPushButton::clicked, this, guarded([this] { DeleteAllProfiles(); }));
  QObject::connect(m_pTailFit, &QCheckBox::clicked, this, guarded([this] { OnTailFit(); }));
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
      const double d = p->Time.size() >= 3 ? (p->Time[1] - p->Time[0]) * p->IRFShift : 0.0;
      shift = dm.GetTimeUnitFactor() * (-1.0 * d);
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

plat::LRESULT CLifetimeMeasView::OnProfilesLoaded(plat::WPARAM, plat::LPARAM) {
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
  if (last >= 0) ShowFitCurves(last);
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

plat::ui::DocTemplate::ViewFactory MakeLifetimeViewFactory(LifetimeViewContext context) {
  return [context](plat::ui::Document&) -> plat::ui::View* { return new CLifetimeMeasView(context); };
}

void CLifetimeMeasView::CopyData(bool stageConnected) {
  if (m_Context.data) CopyLifetimeData(*m_Context.data, SelectedIndex(), stageConnected, this);
}

void CLifetimeMeasView::CopyImage() { CopyLifetimeImage(m_pDecayGraph); }
