// The spectrograph plug-in's binder as the measurement sees it.
#pragma once

#include "app/instrument/SpectrographPlugin.h"
#include "app/measurement/MeasDevices.h"

namespace meas {

class SpectrographBinding final : public ISpectrograph {
 public:
  explicit SpectrographBinding(CSpectrographPlugin& plugin) : m_Plugin(plugin) {}
  int SetWavelength(double wavelength) override { return m_Plugin.SetWavelength(wavelength); }

 private:
  CSpectrographPlugin& m_Plugin;
};

}  // namespace meas
