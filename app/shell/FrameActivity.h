#pragma once
// What an instrument interrupt reaches of the dialogs that run for the
// measurement worker while it prepares: the automatic counting-rate
// adjustment and the board's pre-measurement dialog. The frame pauses the
// adjustment while the cover is open, stops a preview, and ends them when
// the protection or an error stops everything. UI thread only.
#include "app/boardfacts/BoardDescription.h"

namespace shell {

class FrameActivity {
 public:
  // How the pre-measurement dialog that runs modally meets an interrupt.
  using PreMeasure = boards::PreMeasureStyle;

  virtual ~FrameActivity() = default;
  // The automatic adjustment's dialog runs.
  virtual bool Adjusting() const = 0;
  // Set while the cover is open: the search waits.
  virtual void HoldAdjustment(bool hold) = 0;
  // The search ends at its next check.
  virtual void CancelAdjustment() = 0;
  virtual PreMeasure PreMeasureOpen() const = 0;
  virtual bool PreviewRunning() const = 0;
  // Stops the preview; the acquisition it interrupted is not taken.
  virtual void StopPreview() = 0;
  // Ends the pre-measurement dialog with Cancel.
  virtual void EndPreMeasure() = 0;
};

}  // namespace shell
