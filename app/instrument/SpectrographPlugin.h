#pragma once
// The binder of the optional spectrograph plug-in: loads it at run time,
// binds its five entry points, opens the spectrograph and moves it to an
// emission wavelength. The plug-in is loaded by full path from the
// executable's folder only, never through the library search path.
#include <cstdint>
#include <string>

#include "platform/core/dynlib.h"

class CSpectrographPlugin {
 public:
  static constexpr const char kLibraryName[] = "Monarel_64.so";
  static constexpr uint16_t kCapSetWavelength = 201;  // PI_CAP_SET_WAVELENGTH

  using DevOpenExFn = uint16_t (*)(void* openBlock, int reserved);
  using DevCloseExFn = uint16_t (*)(uint16_t deviceId);
  using DevCreateUIFn = void* (*)(uint16_t deviceId, void* parentWindow);
  using DevDestroyUIFn = uint16_t (*)();
  using PiCapabilityHandlerFn = uint16_t (*)(uint16_t deviceId, uint16_t request, uint16_t parameter, void* data,
                                             int length, void* out);

  // fileName: the plug-in's file in the executable's folder.
  explicit CSpectrographPlugin(std::string fileName = kLibraryName);
  CSpectrographPlugin(const CSpectrographPlugin&) = delete;
  CSpectrographPlugin& operator=(const CSpectrographPlugin&) = delete;

  // 1 open, 0 not open (no library, an entry point missing, or the plug-in
  // could not open the spectrograph). A failed open can be retried.
  int Open();
  // Moves the spectrograph: 1 when the plug-in did it, 0 when it is not open,
  // the wavelength is not a finite number or the plug-in refused.
  int SetWavelength(double wavelength);
  // The plug-in's spectrograph dialog as a child of parentWindow; null when
  // the entry point is not bound.
  void* CreateUI(void* parentWindow);
  // Shut-down: closes the device (with its 16-bit id) and frees the library.
  void Close();

  bool IsOpen() const { return m_bOpen != 0; }
  bool IsLoaded() const { return m_Library.IsLoaded(); }
  int DeviceId() const { return m_nDeviceId; }

 private:
  void Unbind();

  std::string m_strFileName;
  int m_bOpen = 0;
  plat::Library m_Library;
  int m_nDeviceId = 0;  // DEV_OpenEx's 16-bit result, signed
  DevOpenExFn m_pOpenEx = nullptr;
  DevCloseExFn m_pCloseEx = nullptr;
  DevCreateUIFn m_pCreateUI = nullptr;
  DevDestroyUIFn m_pDestroyUI = nullptr;
  PiCapabilityHandlerFn m_pCapabilityHandler = nullptr;
};
