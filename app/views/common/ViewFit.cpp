/*
 * Takes a fit from its preparation to its outcome, blocking the caller during the wait. When Begin
 * fails, it returns the outcome without reaching the wait or Finish.
 */
#include "app/views/common/ViewFit.h"

#include "app/views/common/WaitForAnalyzeDlg.h"
#include "platform/core/msgbox.h"

namespace views {

analysis::FitOutcome RunViewFit(analysis::FitRunner& runner, const FitWaitFn& wait, QWidget* parent,
                                const analysis::FitRunner::PrepareFn& prepare,
                                const analysis::FitRunner::StoreFn& store) {
  if (!runner.Begin(prepare)) {
    if (runner.Outcome() == analysis::FitOutcome::PrepareFailed)
      plat::MessageBox(runner.Error(), "", plat::MB_OK);
    else if (runner.Outcome() == analysis::FitOutcome::Refused)
      plat::MessageBox(kFitRefusedText, kFitRefusedCaption, plat::MB_OK);
    return runner.Outcome();
  }
  int rc = plat::IDCANCEL;
  if (wait) {
    rc = wait(runner);
  } else {
    CWaitForAnalyzeDlg dlg(runner, parent);
    dlg.m_strCaption = kFitCaption;
    dlg.m_strMessage = kFitMessage;
    rc = dlg.DoModal();
  }
  // Any result but IDOK counts as a broken-off wait, so the runner is stopped before Finish
  // settles the outcome. The built-in dialog has already called Stop on cancel; a supplied wait
  // need not have.
  if (rc != plat::IDOK) runner.Stop();
  return runner.Finish(store);
}

}  // namespace views
