/*
 * Turns the controller's results into the measurement's own conventions: status codes are remapped
 * and table lookups get a fallback.
 */
#include "app/measurement/ZantorBinding.h"

#include <cmath>

namespace meas {

int ZantorBinding::SetExcitation(bool on) {
  int result = 0;
  // The controller's 1 for success becomes 0 here; a failure that left result at 0 returns 5, so
  // it cannot pass for success.
  if (m_Zantor.SetExcitation(on ? 1 : 0, &result) == 1) return 0;
  return result != 0 ? result : 5;
}

int ZantorBinding::FindNearestIndex(double wavelength) const {
  const std::vector<double>& table = m_Zantor.m_monoTable;
  int best = 0;
  // The strict < keeps the lower index on a tie: 505 between 500 and 510 picks 500. An empty table
  // gives 0.
  for (size_t i = 1; i < table.size(); ++i)
    if (std::fabs(table[i] - wavelength) < std::fabs(table[static_cast<size_t>(best)] - wavelength))
      best = static_cast<int>(i);
  return best;
}

int ZantorBinding::GetCoverSwitch(int* open) {
  int value = 0;
  // On failure *open keeps the caller's value.
  if (m_Zantor.m_control.GetCoverSwitch(m_Zantor.DeviceId(), &value) != 0) return 0;
  *open = value;
  return 1;
}

int ZantorBinding::CheckAnswering() {
  // The version: a query that changes nothing the program keeps.
  std::string version;
  return m_Zantor.m_control.Get(m_Zantor.DeviceId(), "?VER", &version);
}

double ZantorBinding::GetLEDWavelength(int led) const {
  const std::vector<int32_t>& table = m_Zantor.m_ledWavelengths;
  return led >= 0 && static_cast<size_t>(led) < table.size() ? table[static_cast<size_t>(led)] : 0.0;
}

std::string ZantorBinding::GetErrorText(int result) const {
  std::string text;
  CZantor::GetErrorText(result, &text);
  return text;
}

}  // namespace meas
