// Interrupts and attach events of the instrument, from the control library.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "app/instrument/Zantor.h"
#include "platform/core/guard.h"

namespace {

// One interrupt on its way to the notification window: the text stays valid
// until the window's handler returned, also when the waiting callback gave up.
struct Relay {
  plat::HWND window = nullptr;
  uint32_t message = 0;
  int code = 0;
  std::string text;
  plat::Event done{true, false};
};

}  // namespace

int CZantor::InterruptCode(const std::string& text) {
  if (text == "CSW 1") return kZantorIrqCoverOpened;
  if (text == "IRQ 4") return kZantorIrqCooling;
  if (text == "IRQ 5") return kZantorIrqOverLight;
  if (text == "IRQ 0") return kZantorIrqMotorLimit;
  return kZantorIrqOther;
}

void CZantor::OnDeviceAttach(int deviceId, int /*attached*/) {
  CZantor* self = Instance();
  if (!self || self->m_bTerminating) return;
  // Only our own unit: another unit arriving or leaving does not end this session.
  if (deviceId != self->m_nDeviceId) return;
  self->m_bDetached = 1;
  self->m_control.m_bStickyError = 1;
  // Nothing reaches a removed unit: no command waits through the tries.
  self->m_control.m_bUnreachable = 1;
  if (self->m_hNotifyWindow && plat::IsWindow(self->m_hNotifyWindow))
    plat::SendMessage(self->m_hNotifyWindow, self->m_nNotifyMessage, kZantorIrqDetached, 0);
  self->m_pHost->BoardDetached();
}

void CZantor::OnInterrupt(int /*deviceId*/, const char* text, int length) {
  CZantor* self = Instance();
  if (!self || self->m_bTerminating) return;
  self->m_bInterruptRunning = 1;
  self->Sleep(100);
  // The library's buffer is 16 bytes and need not hold a terminator.
  std::string copy;
  if (text && length > 0) copy.assign(text, strnlen(text, std::min(length, 16)));
  self->RefreshStatus();
  self->SendInterrupt(InterruptCode(copy), copy);
  self->m_bInterruptRunning = 0;
}

void CZantor::SendInterrupt(int code, const std::string& text) {
  if (!m_hNotifyWindow || !plat::IsWindow(m_hNotifyWindow) || m_bTerminating) return;
  auto relay = std::make_shared<Relay>();
  relay->window = m_hNotifyWindow;
  relay->message = m_nNotifyMessage;
  relay->code = code;
  relay->text = text;
  // Raised on the window's own thread (the maintenance keys): the send is a
  // call there, and waiting for another thread's send would wait for ever.
  if (m_hNotifyWindow->OwnerThread() == std::this_thread::get_id()) {
    plat::Guarded([&] {
      plat::SendMessage(relay->window, relay->message, static_cast<plat::WPARAM>(relay->code),
                        reinterpret_cast<plat::LPARAM>(relay->text.c_str()));
    });
    return;
  }
  // The blocking send runs on a thread of its own; this callback waits for it
  // or for the shut-down, which then ends the library without waiting for a
  // window thread that is busy ending it.
  std::thread sender;
  try {
    sender = std::thread([relay] {
      plat::Guarded([&] {
        plat::SendMessage(relay->window, relay->message, static_cast<plat::WPARAM>(relay->code),
                          reinterpret_cast<plat::LPARAM>(relay->text.c_str()));
      });
      relay->done.Set();
    });
  } catch (...) {
    return;
  }
  plat::Event* events[2] = {&relay->done, &m_abortSend};
  uint32_t r = plat::WaitForMultipleEvents(events, 2, false, plat::kInfinite);
  if (r == plat::kWaitObject0)
    sender.join();
  else
    sender.detach();
}

int CZantor::RefreshStatus() {
  if (!m_hMainWindow || !plat::IsWindow(m_hMainWindow)) return 0;
  if (!m_pHost->PauseStateHeld()) m_saved = *m_pCurrent;
  // Without an instrument its state is what the program set: the dummy
  // answer describes one just switched on, and parsed here it would take
  // back the start/stop mode, clock and light of the running set-up (the
  // rate monitor then watched the trigger counter as the detector's).
  if (!m_bDummyMode) {
    std::string status;
    if (m_control.GetStatus(m_nDeviceId, &status) == ZANTOR_OK) ParseStatus(status.c_str());
  }
  m_pHost->SetShutterButtons(m_pCurrent->m_shutterOpen != 0, m_pCurrent->m_shutterAuto != 0);
  return 1;
}
