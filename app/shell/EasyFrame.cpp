/*
 * Connects program::EasyMeasurement with the frame in both directions. FrameEasyWindows answers
 * the sequence's requests by reading or setting application state, activating views and sending
 * messages to their windows, while InstallEasyMessages turns four frame messages into calls on the
 * sequence. Sent messages are handled before the call returns, so the sequence can rely on the
 * views having reacted; PostContinue only queues its message.
 */
#include "app/shell/EasyFrame.h"

#include "app/messages/Messages.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "platform/ui/docview.h"
#include "platform/ui/message_map.h"

namespace shell {

using program::EasyMeasurement;

namespace {
// A view that does not exist is skipped, so callers need not test what View returns.
void Send(plat::ui::View* v, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  if (v != nullptr) plat::SendMessage(v->GetSafeHwnd(), msg, w, l);
}
}  // namespace

CDataManager& FrameEasyWindows::Data() { return m_App.m_DataManager; }
bool FrameEasyWindows::AnisotropyKind() const { return m_App.m_nMeasKind == 1; }
bool FrameEasyWindows::SupportMode() const { return m_App.m_bSupportMode != 0; }
void FrameEasyWindows::SetSupportMode(bool on) { m_App.m_bSupportMode = on ? 1 : 0; }
void FrameEasyWindows::ActivateLifetimeView() { m_App.Activate(ViewKind::kLifetime); }
void FrameEasyWindows::ActivateAnisotropyView() { m_App.Activate(ViewKind::kAnisotropy); }
void FrameEasyWindows::ClearLifetimeData() { Send(m_App.View(ViewKind::kLifetime), WM_DELETE_ALL_DATA, 0, 0); }
void FrameEasyWindows::SpectrumFinished() { Send(m_App.View(ViewKind::kSpectrum), WM_MEAS_FINISHED, 0, 1); }

void FrameEasyWindows::DecayViewsFinished() {
  for (plat::ui::View* v : {m_App.View(ViewKind::kLifetime), m_App.View(ViewKind::kAnisotropy)})
    Send(v, WM_MEAS_FINISHED, 0, 0);
}

// Only the lifetime branch activates its view first; the order travels in the LPARAM.
void FrameEasyWindows::FitAfterMeasurement(bool anisotropyView, int order) {
  plat::ui::View* view = nullptr;
  if (anisotropyView) {
    view = m_App.View(ViewKind::kAnisotropy);
  } else {
    m_App.Activate(ViewKind::kLifetime);
    view = m_App.View(ViewKind::kLifetime);
  }
  Send(view, WM_FIT_AFTER_MEAS, 0, order);
}

int FrameEasyWindows::SaveData() {
  return static_cast<int>(plat::SendMessage(m_Frame.GetSafeHwnd(), WM_SAVE_DATA, 0, 0));
}

// Posted rather than sent, so the current handler returns first and the sequence restarts from the
// message loop, through the WM_SM_CONTINUE handler below.
void FrameEasyWindows::PostContinue() { plat::PostMessage(m_Frame.GetSafeHwnd(), WM_SM_CONTINUE, 0, 0); }
void FrameEasyWindows::UpdateCommandUI() { m_Frame.UpdateCommandUI(); }

void InstallEasyMessages(EasyMeasurement& easy, CLumivexApp& app, plat::ui::MessageMap& map) {
  // The handlers outlive this function and hold copies of this lambda, so the application and the
  // sequence they refer to must outlive the map.
  auto updateButtons = [&app] {
    for (plat::ui::View* v :
         {app.View(ViewKind::kLifetime), app.View(ViewKind::kAnisotropy), app.View(ViewKind::kSpectrum)})
      Send(v, WM_UPDATE_BUTTONS, 0, 1);
  };
  map.On(WM_SM_SELECT_MODE,
         [&easy, updateButtons](plat::WPARAM, plat::LPARAM) {
           easy.SelectModeMessage();
           updateButtons();
           return plat::LRESULT{0};
         })
      .On(WM_SM_CONTINUE_EMISSION,
          [&easy, updateButtons](plat::WPARAM, plat::LPARAM) {
            easy.Run(1);
            updateButtons();
            return plat::LRESULT{0};
          })
      .On(WM_SM_CONTINUE,
          [&easy](plat::WPARAM, plat::LPARAM) {
            easy.Run(0);
            return plat::LRESULT{0};
          })
      .On(WM_EMWL_CURSOR_CHANGED, [&easy](plat::WPARAM w, plat::LPARAM l) {
        easy.EmissionCursorMoved(static_cast<int>(w), static_cast<int>(l));
        return plat::LRESULT{0};
      });
}

}  // namespace shell
