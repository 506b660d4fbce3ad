/*
 * Binds a library's entry points at run time and drives one device through them. Open loads, binds
 * and then opens the device, and SetWavelength works only after that has succeeded. Close runs the
 * same path backwards, after which Open can start again.
 */
#include "app/instrument/SpectrographPlugin.h"

#include <cmath>

CSpectrographPlugin::CSpectrographPlugin(std::string fileName) : m_strFileName(std::move(fileName)) {}

void CSpectrographPlugin::Unbind() {
  m_pOpenEx = nullptr;
  m_pCloseEx = nullptr;
  m_pCreateUI = nullptr;
  m_pDestroyUI = nullptr;
  m_pCapabilityHandler = nullptr;
}

int CSpectrographPlugin::Open() {
  if (m_bOpen) return 1;
  // A library kept from a failed open is used again as it is.
  if (!m_Library.IsLoaded()) m_Library.LoadBesideExecutable(m_strFileName);
  Unbind();
  if (m_Library.IsLoaded()) {
    m_pOpenEx = m_Library.Function<DevOpenExFn>("DEV_OpenEx");
    m_pCloseEx = m_Library.Function<DevCloseExFn>("DEV_CloseEx");
    m_pCreateUI = m_Library.Function<DevCreateUIFn>("DEV_CreateUI");
    m_pDestroyUI = m_Library.Function<DevDestroyUIFn>("DEV_DestroyUI");
    m_pCapabilityHandler = m_Library.Function<PiCapabilityHandlerFn>("PI_CapabilityHandler");
  }
  if (!m_pOpenEx || !m_pCloseEx || !m_pCreateUI || !m_pDestroyUI || !m_pCapabilityHandler) return 0;
  // The unsigned 16-bit result is read as signed, so 0xFFFF becomes -1 and fails below just as 0
  // does.
  m_nDeviceId = static_cast<int16_t>(m_pOpenEx(nullptr, 0));
  if (m_nDeviceId <= 0) return 0;
  m_bOpen = 1;
  return 1;
}

int CSpectrographPlugin::SetWavelength(double wavelength) {
  if (!m_bOpen || m_pCapabilityHandler == nullptr || !std::isfinite(wavelength)) return 0;
  double nm = wavelength;
  // The plug-in answers 0 for success, which is turned into this class's 1.
  return m_pCapabilityHandler(0, kCapSetWavelength, 0, &nm, 0, nullptr) == 0 ? 1 : 0;
}

void* CSpectrographPlugin::CreateUI(void* parentWindow) {
  if (m_pCreateUI == nullptr) return nullptr;
  return m_pCreateUI(static_cast<uint16_t>(m_nDeviceId), parentWindow);
}

void CSpectrographPlugin::Close() {
  if (!m_Library.IsLoaded()) return;
  if (m_pCloseEx != nullptr) m_pCloseEx(static_cast<uint16_t>(m_nDeviceId));
  // The pointers lead into the library, so they are cleared along with it; CreateUI then finds
  // null instead of unloaded code.
  Unbind();
  m_Library.Free();
  m_bOpen = 0;
}
