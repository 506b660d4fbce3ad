// The lifetime-kind list with every column chosen, for the tests of the
// rows and of the views that show them.
#pragma once

#include "app/data/SettingRecords.h"

inline CLifetimeColSelectData AllColumns() {
  CLifetimeColSelectData c;
  c.BG = c.XYPos = c.EMWL = c.Lifetime = c.CHI = c.MeasTime = c.FWHM = c.OneE = c.PeakPos = c.PeakIntensity =
      c.Integral = 1;
  c.Tau.fill(1);
  c.A.fill(1);
  c.Cursor.fill(1);
  c.BuildColumnTable();
  return c;
}
