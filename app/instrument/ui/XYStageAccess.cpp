/*
 * Maps the dialog's stage interface onto the program's CXYStage. In dummy mode the position,
 * homing and motion queries work on two simulated coordinates without calling the controller;
 * otherwise the controller's result code is passed back unchanged.
 */
#include "app/instrument/ui/XYStageAccess.h"

#include <cmath>

StageLimits CXYStageAccess::Limits() const {
  const CXYStageAxisPrm& x = m_Stage.m_Data.m_X;
  const CXYStageAxisPrm& y = m_Stage.m_Data.m_Y;
  StageLimits l;
  l.MinX = x.m_dMinPosition;
  l.MaxX = x.m_dMaxPosition;
  l.MinY = y.m_dMinPosition;
  l.MaxY = y.m_dMaxPosition;
  l.ResolutionX = x.m_dResolution;
  l.ResolutionY = y.m_dResolution;
  l.HomeX = x.m_dHomePosition;
  l.HomeY = y.m_dHomePosition;
  return l;
}

// The axes are taken separately: a NaN or infinite value leaves its own axis where it was, while
// the other is still set.
void CXYStageAccess::SetSimulated(double x, double y) {
  // A simulated position stays where a real stage could be.
  if (std::isfinite(x)) m_Stage.m_dSimX = m_Stage.ClampPositionX(x);
  if (std::isfinite(y)) m_Stage.m_dSimY = m_Stage.ClampPositionY(y);
}

int CXYStageAccess::GetPositionX(double* x) {
  if (DummyMode()) {
    *x = m_Stage.m_dSimX;
    return kXYStageOk;
  }
  return m_Stage.m_Control.GetPositionX(x);
}

int CXYStageAccess::GetPositionY(double* y) {
  if (DummyMode()) {
    *y = m_Stage.m_dSimY;
    return kXYStageOk;
  }
  return m_Stage.m_Control.GetPositionY(y);
}

int CXYStageAccess::MoveToHome() {
  if (DummyMode()) {
    // Homing goes through SetSimulated, so it passes the same clamp as other simulated moves.
    SetSimulated(m_Stage.m_Data.m_X.m_dHomePosition, m_Stage.m_Data.m_Y.m_dHomePosition);
    return kXYStageOk;
  }
  return m_Stage.m_Control.MoveToHome();
}

int CXYStageAccess::IsMoving(int* moving) {
  // A simulated move is complete as soon as it is set, so there is no motion to report.
  if (DummyMode()) {
    *moving = 0;
    return kXYStageOk;
  }
  return m_Stage.m_Control.IsMoving(moving);
}

bool CXYStageAccess::ParseTeachingFile(const std::string& path, std::vector<double>* x, std::vector<double>* y) {
  // A null output pointer gives false before the file is parsed; both are dereferenced in the
  // call.
  return x && y && m_Stage.ParseTeachingFile(path, *x, *y) == 1;
}

std::string CXYStageAccess::ErrorText(int code) const {
  std::string text;
  GetXYStageErrorText(code, text);
  return text;
}
