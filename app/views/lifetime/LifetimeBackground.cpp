/*
 * Connects the background dialog, the four background cursors on the decay graph and the selected
 * decay. Dragging a cursor sends its value to the dialog, and the dialog's messages, bound in
 * MapMessages, move the cursors or ask for values from the curves. Nothing reaches the profile
 * until OnApply copies the dialog's block into it, announces the change and redraws. Level cursors
 * stand at the log10 of their counts, while the m_dBGLevel members hold counts; the time members
 * are in the display unit.
 */
#include "app/views/lifetime/LifetimeBackground.h"

#include <algorithm>
#include <cmath>

#include "app/data/DataManager.h"
#include "app/views/common/BGSubtraction.h"
#include "app/widgets/stcgraph.h"
#include "platform/ui/message_map.h"

// The value is set between the two visibility calls, so even a cursor that ends up hidden gets its
// value while it is shown.
void PlaceGraphCursor(CStcGraph& graph, int n, double value, bool shown) {
  if (n < 0 || static_cast<std::size_t>(n) >= graph.m_CursorIds.size()) return;
  graph.SetCursorVisible(n, 1);
  graph.SetCursorValue(n, value, 0);
  graph.SetCursorVisible(n, shown ? 1 : 0);
}

LifetimeBackground::LifetimeBackground(BackgroundViewHooks hooks) : m_Hooks(std::move(hooks)) {}

LifetimeBackground::~LifetimeBackground() = default;

// Moves a cursor without changing whether it is shown; one that the graph cannot find is treated
// as hidden.
void LifetimeBackground::Place(int n, double value) {
  CStcGraph& g = *m_Hooks.graph;
  if (n < 0 || static_cast<std::size_t>(n) >= g.m_CursorIds.size()) return;
  const CPixelCursor* c = g.m_Graph.FindCursor(static_cast<int>(g.m_CursorIds[static_cast<std::size_t>(n)]));
  PlaceGraphCursor(g, n, value, c != nullptr && c->m_bVisible);
}

void LifetimeBackground::Show(int n, bool shown) { m_Hooks.graph->SetCursorVisible(n, shown ? 1 : 0); }

void LifetimeBackground::Repaint() { m_Hooks.graph->Invalidate(); }

void LifetimeBackground::OnSetup() {
  CDataManager& dm = *m_Hooks.data;
  const int sel = m_Hooks.selected ? m_Hooks.selected() : -1;
  BGSetupRecord block;
  // Works on a copy of the stored ranges, so changes in the dialog leave the profile alone until
  // they are applied. Without a selected decay no dialog opens.
  if (!dm.VisitLifetimeProfile(sel, [&block](const CLifetimeProfData& p) { block = p.BGSetup; })) return;
  if (!m_pBGSubSetupDlg) m_pBGSubSetupDlg = std::make_unique<CBGSubSetupDlg>(m_Hooks.owner, dm, m_Hooks.parent);
  // An open dialog is left as it is; setting the ranges again would discard what the user has
  // entered.
  if (m_pBGSubSetupDlg->HasWindow()) return;
  m_pBGSubSetupDlg->SetRanges(block);
  m_pBGSubSetupDlg->Create();
}

// Only the flag changes here; the raw counts stay, so the check can be taken back. Without a
// selected decay nothing is announced or redrawn.
void LifetimeBackground::OnCheck(bool on) {
  CDataManager& dm = *m_Hooks.data;
  const int sel = m_Hooks.selected ? m_Hooks.selected() : -1;
  if (!dm.VisitLifetimeProfile(sel, [on](CLifetimeProfData& p) { p.BGSubtracted = on ? 1 : 0; })) return;
  dm.Announce(CDataManager::RecordGroup::kLifetime, CDataManager::kChangeData);
  if (m_Hooks.redraw) m_Hooks.redraw();
}

// The block is stored while the dialog is still open, and only then is the window destroyed. Close
// leaves out the first step and so drops changes not yet applied.
void LifetimeBackground::ApplyAndClose() {
  if (!IsOpen()) return;
  OnApply();
  m_pBGSubSetupDlg->DestroyWindow();
}

void LifetimeBackground::Close() {
  if (IsOpen()) m_pBGSubSetupDlg->DestroyWindow();
}

// The result tells whether the cursor is one of the background cursors, not whether anything was
// done: with the dialog closed it is still true, and the drag has no further effect.
bool LifetimeBackground::CursorDragged(int n, double value) {
  if (n < kFrom || n > kLevel1) return false;
  if (!IsOpen()) return true;
  CBGSubSetupDlg& dlg = *m_pBGSubSetupDlg;
  double v = value;
  switch (n) {
    case kFrom:
      m_dBGTimeFrom = value;
      // The message carries the address of a local variable. That works because SendMessage
      // returns only after the dialog has handled it; a posted message would read a dead address.
      plat::SendMessage(dlg.GetSafeHwnd(), bgmsg::kTimeFrom, 0, reinterpret_cast<plat::LPARAM>(&v));
      break;
    case kTo:
      m_dBGTimeTo = value;
      plat::SendMessage(dlg.GetSafeHwnd(), bgmsg::kTimeTo, 0, reinterpret_cast<plat::LPARAM>(&v));
      break;
    case kLevel1:
    case kLevel2:
      // The graph gives the level as a log10, so a cursor at 2 stands for 100 counts. The kept
      // level is at least 1, which keeps its logarithm from going below 0.
      v = std::pow(10.0, value);
      (n == kLevel1 ? m_dBGLevel1 : m_dBGLevel2) = std::max(v, 1.0);
      plat::SendMessage(dlg.GetSafeHwnd(), n == kLevel1 ? bgmsg::kLevel1 : bgmsg::kLevel2, 0,
                        reinterpret_cast<plat::LPARAM>(&v));
      break;
    default:
      break;
  }
  return true;
}

// A nonzero w means the dialog has opened: the first four cursors of the graph make way for the
// background cursors. Zero means it has closed, and the swap is undone.
plat::LRESULT LifetimeBackground::OnDialogState(plat::WPARAM w) {
  CStcGraph& g = *m_Hooks.graph;
  if (w != 0) {
    if (!IsOpen()) return 0;
    const BGSetupRecord& b = m_pBGSubSetupDlg->m_Block;
    const double factor = m_Hooks.data->GetTimeUnitFactor();
    const double xMin = g.m_Graph.GetAxisMin(0), yMin = g.m_Graph.GetAxisMin(1);
    // The block's times are multiplied by the factor to get the display unit, so 2 with a factor
    // of 1000 goes to 2000. The axis minimum keeps a cursor from starting left of the graph.
    m_dBGTimeFrom = std::max(xMin, factor * b.cursor1);
    m_dBGTimeTo = std::max(xMin, factor * b.cursor2);
    m_dBGLevel2 = std::max(b.excitationBG, yMin);
    m_dBGLevel1 = std::max(b.emissionBG, yMin);
    // Mode 1 works with the time range and shows the two time cursors; any other mode shows the
    // two level cursors. All four are placed either way, so OnMethod only has to switch their
    // visibility.
    const bool autoMode = b.mode == 1;
    for (int k = 0; k < 4; ++k) Show(k, false);
    PlaceGraphCursor(g, kFrom, m_dBGTimeFrom, autoMode);
    PlaceGraphCursor(g, kTo, m_dBGTimeTo, autoMode);
    // A level at or below one count sits at the axis' zero, never at log10(0).
    PlaceGraphCursor(g, kLevel1, bgsub::LevelCursorY(m_dBGLevel1), !autoMode);
    PlaceGraphCursor(g, kLevel2, bgsub::LevelCursorY(m_dBGLevel2), !autoMode);
    if (m_Hooks.refreshMarkers) m_Hooks.refreshMarkers();
  } else {
    for (int k = 0; k < 4; ++k) Show(k, true);
    for (int k = kFrom; k <= kLevel1; ++k) Show(k, false);
    // Listeners are told even when nothing was applied, since closing by itself does not say
    // whether the block was stored.
    m_Hooks.data->Announce(CDataManager::RecordGroup::kLifetime, CDataManager::kChangeData);
  }
  Repaint();
  return 0;
}

plat::LRESULT LifetimeBackground::OnMethod(int mode) {
  const bool autoMode = mode == 1;
  Show(kFrom, autoMode);
  Show(kTo, autoMode);
  Show(kLevel2, !autoMode);
  Show(kLevel1, !autoMode);
  Repaint();
  return 0;
}

// The block is copied into the profile before the announcement, so listeners that read the decay
// again find the new set-up. Announcement and redraw follow even when no dialog has been created
// yet.
plat::LRESULT LifetimeBackground::OnApply() {
  CDataManager& dm = *m_Hooks.data;
  if (m_pBGSubSetupDlg) {
    const BGSetupRecord& block = m_pBGSubSetupDlg->m_Block;
    dm.VisitLifetimeProfile(m_Hooks.selected ? m_Hooks.selected() : -1,
                            [&block](CLifetimeProfData& p) { p.BGSetup = block; });
  }
  dm.Announce(CDataManager::RecordGroup::kLifetime, CDataManager::kChangeData);
  if (m_Hooks.redraw) m_Hooks.redraw();
  return 0;
}

// The handlers stay in the map after this method returns and use this object and the data manager,
// so both must outlive the map's use. The helpers are captured by value for the same reason, and
// the selection is asked for at each message rather than once here.
void LifetimeBackground::MapMessages(plat::ui::MessageMap& map) {
  CDataManager& dm = *m_Hooks.data;
  auto selected = [this] { return m_Hooks.selected ? m_Hooks.selected() : -1; };
  // Runs f on the selected decay (and its reference IRF, null without one)
  // under the list lock; nothing without a selection.
  auto withDecay = [&dm, selected](auto f) {
    dm.VisitLifetimeProfile(selected(),
                            [&](const CLifetimeProfData& p) { f(p, dm.FindIRFByCondition(p.MeasCondition)); });
  };
  // Answers through the pointers in w and l. The result is set to 0 first, so a missing selection
  // or reference IRF leaves 0 and not an old value.
  auto value = [withDecay](bool reference, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
    const auto* t = reinterpret_cast<const double*>(w);
    auto* out = reinterpret_cast<double*>(l);
    if (t == nullptr || out == nullptr) return 0;
    *out = 0.0;
    withDecay([&](const CLifetimeProfData& p, const CIRFProfData* irf) {
      if (!reference)
        *out = bgsub::ValueAt(p.Time, p.Counts, *t);
      else if (irf != nullptr)
        *out = bgsub::ValueAt(irf->Time, irf->Counts, *t);
    });
    return 0;
  };
  // Takes two times in w and fills in the channels and the mean between them. The answer is
  // cleared first and stays so without a decay or the requested reference.
  auto mean = [withDecay](bool reference, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
    const auto* t = reinterpret_cast<const bgmsg::Times*>(w);
    auto* out = reinterpret_cast<bgmsg::RangeAnswer*>(l);
    if (t == nullptr || out == nullptr) return 0;
    *out = {};
    withDecay([&](const CLifetimeProfData& p, const CIRFProfData* irf) {
      if (reference && irf == nullptr) return;
      const bgsub::RangeMean r = reference ? bgsub::MeanOverRange(irf->Time, irf->Counts, (*t)[0], (*t)[1])
                                           : bgsub::MeanOverRange(p.Time, p.Counts, (*t)[0], (*t)[1]);
      *out = {r.channel1, r.channel2, r.mean};
    });
    return 0;
  };
  // Makes the handler for one level cursor. With store the level is kept as at least 1 and the
  // cursor goes to its log10: 1000 is placed at 3, 0.2 at 0. Without store the member stays as it
  // was, and the cursor moves only when w is nonzero.
  auto level = [this](int n, double* keep, bool store) {
    return [this, n, keep, store](plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
      const auto* v = reinterpret_cast<const double*>(l);
      if (v == nullptr) return 0;
      if (store) {
        *keep = std::max(*v, 1.0);
        Place(n, std::log10(*keep));
      } else if (w != 0) {
        Place(n, bgsub::LevelCursorY(*v));
      }
      Repaint();
      return 0;
    };
  };
  // The dialog's time is multiplied by the unit factor before it is kept, so the member and the
  // cursor are both in the display unit.
  auto time = [this, &dm](int n, double* keep) {
    return [this, &dm, n, keep](plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
      const auto* v = reinterpret_cast<const double*>(l);
      if (v == nullptr) return 0;
      *keep = *v * dm.GetTimeUnitFactor();
      Place(n, *keep);
      Repaint();
      return 0;
    };
  };
  map.On(bgmsg::kDialogState, [this](plat::WPARAM w, plat::LPARAM) { return OnDialogState(w); })
      .On(bgmsg::kTimeFrom, time(kFrom, &m_dBGTimeFrom))
      .On(bgmsg::kTimeTo, time(kTo, &m_dBGTimeTo))
      .On(bgmsg::kMethod, [this](plat::WPARAM, plat::LPARAM l) { return OnMethod(static_cast<int>(l)); })
      .On(bgmsg::kGetRefValue, [value](plat::WPARAM w, plat::LPARAM l) { return value(true, w, l); })
      .On(bgmsg::kGetValue, [value](plat::WPARAM w, plat::LPARAM l) { return value(false, w, l); })
      .On(bgmsg::kShowLevel1, level(kLevel1, &m_dBGLevel1, false))
      .On(bgmsg::kShowLevel2, level(kLevel2, &m_dBGLevel2, false))
      .On(bgmsg::kLevel1, level(kLevel1, &m_dBGLevel1, true))
      .On(bgmsg::kLevel2, level(kLevel2, &m_dBGLevel2, true))
      .On(bgmsg::kApply, [this](plat::WPARAM, plat::LPARAM) { return OnApply(); })
      .On(bgmsg::kGetRefRangeMean, [mean](plat::WPARAM w, plat::LPARAM l) { return mean(true, w, l); })
      .On(bgmsg::kGetRangeMean, [mean](plat::WPARAM w, plat::LPARAM l) { return mean(false, w, l); })
      .On(bgmsg::kGetValueAtIndex, [withDecay](plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
        const auto* channel = reinterpret_cast<const int*>(w);
        auto* out = reinterpret_cast<double*>(l);
        if (channel == nullptr || out == nullptr) return 0;
        *out = 0.0;
        withDecay([&](const CLifetimeProfData& p, const CIRFProfData*) {
          // A channel outside the time axis leaves the answer at 0. The test for negative values
          // must come first, because the cast would turn them into huge indexes.
          if (*channel >= 0 && static_cast<std::size_t>(*channel) < p.Time.size())
            *out = p.Time[static_cast<std::size_t>(*channel)];
        });
        return 0;
      });
}
