#pragma once
// The fit as a view walks it: prepare and start through the shared runner,
// the modal wait (or a test's stand-in), a stop when the operator ended the
// wait, and the store of a finished result. The view only says how to fill
// the request, how to store it and what to show after a stored fit.
#include <QWidget>
#include <functional>

#include "app/analysis/FitRunner.h"

namespace views {

// Texts of the fit's wait dialog and of a refused start.
inline constexpr const char* kFitCaption = "Brevast Fitting";
inline constexpr const char* kFitMessage = "Now fitting...";
inline constexpr const char* kFitRefusedText = "Parameter Error!!";
inline constexpr const char* kFitRefusedCaption = "lifetime";

// Runs the wait and returns IDOK when the fit ended by itself.
using FitWaitFn = std::function<int(analysis::FitRunner&)>;

// A refused preparation shows its error text, a refused start the
// library's parameter error; nothing then runs. The result is stored only
// when the wait ended by itself and the fit finished with DONE.
analysis::FitOutcome RunViewFit(analysis::FitRunner& runner, const FitWaitFn& wait, QWidget* parent,
                                const analysis::FitRunner::PrepareFn& prepare,
                                const analysis::FitRunner::StoreFn& store);

}  // namespace views
