/*
 * Sets up and ends the controller object, keeps the program-wide pointer to it, and looks up
 * message texts and protection limits. The limit getters share LimitOf and differ in the record
 * they pass: the current one, the TDC one or the TCC900 one. LimitOf turns a stored 0 into "no
 * limit", while MissingProtectLimits looks at the stored values themselves to report it.
 */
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
  // Clears the pointer only if it still names this object, so a controller constructed later stays
  // reachable.
  g_instance.compare_exchange_strong(self, nullptr);
}

CZantor* CZantor::Instance() { return g_instance.load(); }

void CZantor::SetNotifyWindow(plat::HWND window, uint32_t message) {
  m_hNotifyWindow = window;
  m_nNotifyMessage = message;
}

void CZantor::SetSleep(ZantorSleepFn fn) { m_control.SetSleep(std::move(fn)); }

int CZantor::GetErrorText(int result, std::string* text) {
  // Results without a case of their own keep this text too.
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

namespace {
unsigned LimitOf(const CZantorData& r, int boardInUse, int tdcMode) {
  // Only the TDC board has a limit per mode. Other boards, and a mode out of range such as -1, use
  // the TDC_MODE_M_SINGLE slot.
  const bool byMode = boardInUse == BOARD_KIND_TDC && tdcMode >= 0 && tdcMode < kMeasureModeCount;
  const auto limit = static_cast<unsigned>(r.m_protectLimit[byMode ? tdcMode : TDC_MODE_M_SINGLE]);
  return limit == 0 ? CZantor::kNoProtectLimit : limit;
}
}  // namespace

unsigned CZantor::GetPMTProtectLimit(int boardInUse, int tdcMode) const {
  return LimitOf(*m_pCurrent, boardInUse, tdcMode);
}

unsigned CZantor::GetCountingRateLimit(int boardInUse, int tdcMode) const {
  return LimitOf(m_records[BOARD_KIND_TDC], boardInUse, tdcMode);
}

unsigned CZantor::GetCardProtectLimit() const {
  return LimitOf(m_records[BOARD_KIND_TCC900], BOARD_KIND_TCC900, TDC_MODE_M_SINGLE);
}

std::vector<std::string> CZantor::MissingProtectLimits(int boardInUse) const {
  // The key of each limit: PMTProtect<record> for the first of a record,
  // PMTProtect3 and 4 for the TDC record's modes 1 and 2.
  std::vector<std::pair<int, int>> used = {{BOARD_KIND_TCC900, TDC_MODE_M_SINGLE}};
  if (boardInUse == BOARD_KIND_PARVEL) used.push_back({BOARD_KIND_PARVEL, TDC_MODE_M_SINGLE});
  // Replaces the list instead of adding to it, so the TCC900 limit is not reported for the TDC
  // board.
  if (boardInUse == BOARD_KIND_TDC)
    used = {
        {BOARD_KIND_TDC, TDC_MODE_M_SINGLE}, {BOARD_KIND_TDC, TDC_MODE_I_MULTI}, {BOARD_KIND_TDC, TDC_MODE_I_SINGLE}};
  std::vector<std::string> missing;
  // Tests the stored value, since LimitOf would hide a 0. With the TDC board and a 0 in slot 2,
  // the key number is 2 + 2, giving "PMTProtect4".
  for (const auto& [record, slot] : used)
    if (m_records[record].m_protectLimit[slot] == 0)
      missing.push_back("PMTProtect" + std::to_string(slot == TDC_MODE_M_SINGLE ? record : BOARD_KIND_TDC + slot));
  return missing;
}
