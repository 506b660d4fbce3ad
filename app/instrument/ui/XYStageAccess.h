/*
 * Adapts a CXYStage to StageAccess, so the dialog depends on the interface alone. It holds nothing
 * but a reference to the stage, and each query reads the stage's present values.
 */
#pragma once
// The XY-stage set-up dialog's view of the program's stage.
#include "app/instrument/XYStage.h"
#include "app/instrument/ui/InstrumentAccess.h"

class CXYStageAccess : public StageAccess {
 public:
  // The stage is not owned and must outlive this object.
  explicit CXYStageAccess(CXYStage& stage) : m_Stage(stage) {}

  bool DummyMode() const override { return m_Stage.m_nDummyMode != 0; }
  StageLimits Limits() const override;
  double SimulatedX() const override { return m_Stage.m_dSimX; }
  double SimulatedY() const override { return m_Stage.m_dSimY; }
  void SetSimulated(double x, double y) override;
  int GetPositionX(double* x) override;
  int GetPositionY(double* y) override;
  // Clamped here as well, because the dialog's MoveX and MoveY pass their argument on without
  // clamping it.
  int MoveAbsX(double x) override { return m_Stage.MoveAbsX(m_Stage.ClampPositionX(x)); }
  int MoveAbsY(double y) override { return m_Stage.MoveAbsY(m_Stage.ClampPositionY(y)); }
  int MoveToHome() override;
  int IsMoving(int* moving) override;
  // This call and the two absolute moves have no dummy branch here; the dialog checks DummyMode
  // before it uses them.
  int WaitForStop() override { return m_Stage.WaitForStop(); }
  bool ParseTeachingFile(const std::string& path, std::vector<double>* x, std::vector<double>* y) override;
  std::string ErrorText(int code) const override;

 private:
  CXYStage& m_Stage;
};
