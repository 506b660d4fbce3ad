#include "app/instrument/Zantor.h"

#include <atomic>

#include "app/resources/StringTable.h"
#include "platform/core/paths.h"

namespace {
std::atomic<CZantor*> g_instance{nullptr};
}  // namespace

CZantor::CZantor() : m_pCurrent(&m_records[BOARD_KIND_TCC900]), m_pHost(&m_noHost) {
  m_strProgramFolder = plat::ExecutableFolder();
  g_instance.store(this);
}

CZantor::~CZantor() {
  m_bTerminating = 1;
  // The library's threads end here, while every member they may touch is alive.
  CloseTransport();
  CZantor* self = this;
  g_instance.compare_exchange_strong(self, nullptr);
}

CZantor* CZantor::Instance() { return g_instance.load(); }

void CZantor::SetNotifyWindow(plat::HWND window, uint32_t message) {
  m_hNotifyWindow = window;
  m_nNotifyMessage = message;
}

void CZantor::SetSleep(ZantorSleepFn fn) { m_control.SetSleep(std::move(fn)); }

int CZantor::GetErrorText(int result, std::string* text) {
  unsigned id = 30007;
  switch (result) {
    case ZANTOR_NOT_OPEN:
      id = 30005;
      break;
    case ZANTOR_INVALID_ARG:
      id = 30006;
      break;
    case ZANTOR_UNKNOWN_RETURN:
      id = 30007;
      break;
    case ZANTOR_COMM_ERROR:
      id = 30008;
      break;
    case ZANTOR_UNKNOWN_ERROR:
      id = 30011;
      break;
    case ZANTOR_NO_INTERRUPT:
      id = 30018;
      break;
    case ZANTOR_RESTART_NEEDED:
      id = 30010;
      break;
    default:
      break;
  }
  if (text) *text = res::LoadString(id);
  return 1;
}

unsigned CZantor::GetPMTProtectLimit(int boardInUse, int tdcMode) const {
  const CZantorData& r = *m_pCurrent;
  if (boardInUse == BOARD_KIND_TDC && tdcMode >= 0 && tdcMode < kMeasureModeCount)
    return static_cast<unsigned>(r.m_protectLimit[tdcMode]);
  return static_cast<unsigned>(r.m_protectLimit[TDC_MODE_M_SINGLE]);
}

unsigned CZantor::GetCountingRateLimit(int boardInUse, int tdcMode) const {
  const CZantorData& r = m_records[BOARD_KIND_TDC];
  if (boardInUse == BOARD_KIND_TDC && tdcMode >= 0 && tdcMode < kMeasureModeCount)
    return static_cast<unsigned>(r.m_protectLimit[tdcMode]);
  return static_cast<unsigned>(r.m_protectLimit[TDC_MODE_M_SINGLE]);
}
