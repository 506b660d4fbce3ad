/*
 * Joins the anisotropy view and the background dialog in both directions. Calls from the view go
 * through the hooks, which create, refresh or message the dialog; the dialog's messages arrive at
 * the view's window handle and are passed to its Background* methods by the map filled in here.
 * Numbers travel as addresses packed into the message arguments, and answers are written back
 * through them. The dialog's own m_Block is the record handed to the view on a state change and on
 * Apply.
 */
#include "app/views/anisotropy/AniBackground.h"

#include "app/data/DataManager.h"
#include "app/views/common/BGSubSetupDlg.h"
#include "platform/ui/message_map.h"

namespace {
// The message argument is an address in the sender's memory, good for the length of the call; a
// handler copies the value and keeps no pointer.
template <typename T>
T* Ptr(plat::WPARAM w) {
  return reinterpret_cast<T*>(w);
}
}  // namespace

AniBackgroundDialog::AniBackgroundDialog(CAnisotropyMeasView& view, CDataManager& data) : m_View(view), m_Data(data) {
  MapMessages();
}

AniBackgroundDialog::~AniBackgroundDialog() = default;

// The hooks capture this object, so none may be called after it is destroyed. Before the first
// open there is no dialog, and the other hooks then answer false or do nothing.
AniBackgroundHooks AniBackgroundDialog::Hooks() {
  AniBackgroundHooks h;
  h.isOpen = [this] { return m_pDlg && m_pDlg->HasWindow(); };
  h.open = [this](const BGSetupRecord& block) {
    // The dialog object outlives its window: a later open reuses it and creates just the window
    // again.
    if (!m_pDlg) m_pDlg = std::make_unique<CBGSubSetupDlg>(m_View.GetSafeHwnd(), m_Data, &m_View);
    if (m_pDlg->HasWindow()) return;
    // The block goes in before the window is created, so that it is there when the controls are.
    m_pDlg->SetRanges(block);
    m_pDlg->Create();
  };
  h.refresh = [this](const BGSetupRecord& block) {
    if (!m_pDlg) return;
    m_pDlg->SetRanges(block);
    m_pDlg->UpdateControls();
  };
  h.tell = [this](AniBackgroundHooks::Told what, double v) {
    if (!m_pDlg) return;
    // A value that is neither kTimeFrom nor kTimeTo is sent as the level.
    const uint32_t msg = what == AniBackgroundHooks::kTimeFrom ? bgmsg::kTimeFrom
                         : what == AniBackgroundHooks::kTimeTo ? bgmsg::kTimeTo
                                                               : bgmsg::kLevel1;
    // The address of the parameter v is sent, which works because SendMessage returns after the
    // handler has run.
    plat::SendMessage(m_pDlg->GetSafeHwnd(), msg, 0, reinterpret_cast<plat::LPARAM>(&v));
  };
  return h;
}

void AniBackgroundDialog::MapMessages() {
  CAnisotropyMeasView& v = m_View;
  // The set has one level and no reference profile: the second level goes
  // unanswered and the reference queries answer 0.
  v.Map()
      .On(bgmsg::kDialogState,
          [this](plat::WPARAM w, plat::LPARAM) -> plat::LRESULT {
            if (m_pDlg) m_View.BackgroundDialogState(w != 0 ? 1 : 0, m_pDlg->m_Block);
            return 0;
          })
      .On(bgmsg::kTimeFrom,
          [&v](plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
            if (const double* ns = Ptr<const double>(l)) v.BackgroundTime(0, *ns);
            return 0;
          })
      .On(bgmsg::kTimeTo,
          [&v](plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
            if (const double* ns = Ptr<const double>(l)) v.BackgroundTime(1, *ns);
            return 0;
          })
      .On(bgmsg::kMethod,
          [&v](plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
            // Here lparam is a flag and not an address: non-zero selects the automatic method.
            v.BackgroundMethod(l != 0 ? 1 : 0);
            return 0;
          })
      .On(bgmsg::kGetRefValue,
          [](plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
            if (double* out = Ptr<double>(l)) *out = 0.0;
            return 0;
          })
      .On(bgmsg::kGetValue,
          [&v](plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
            const double* ns = Ptr<const double>(w);
            // Both addresses are needed; if one is null the caller's variable keeps what it held.
            if (double* out = Ptr<double>(l); ns && out) *out = v.BackgroundValue(*ns);
            return 0;
          })
      .On(bgmsg::kShowLevel1,
          [&v](plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
            if (const double* level = Ptr<const double>(l)) v.BackgroundShowLevel(w != 0 ? 1 : 0, *level);
            return 0;
          })
      .On(bgmsg::kLevel1,
          [&v](plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
            if (const double* level = Ptr<const double>(l)) v.BackgroundLevel(*level);
            return 0;
          })
      .On(bgmsg::kApply,
          [this](plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
            if (m_pDlg) m_View.BackgroundApply(m_pDlg->m_Block);
            return 0;
          })
      .On(bgmsg::kGetRefRangeMean,
          [](plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
            if (auto* out = Ptr<bgmsg::RangeAnswer>(l)) *out = {0.0, 0.0, 0.0};
            return 0;
          })
      .On(bgmsg::kGetRangeMean, [&v](plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
        const auto* t = Ptr<const bgmsg::Times>(w);
        if (auto* out = Ptr<bgmsg::RangeAnswer>(l); t && out) *out = v.BackgroundRangeMean((*t)[0], (*t)[1]);
        return 0;
      });
}
