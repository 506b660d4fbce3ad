// What the shell's tests share besides program_test_support.h (a recording
// stand-in for the devices, a program folder with the default files): the
// application object for the offscreen platform.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/LumivexApp.h"
#include "tests/app/program/program_test_support.h"

class CMainFrame;
class QComboBox;

namespace shelltest {

// The mode dialog answered as the operator would: OK (Acquisition Mode) or
// Cancel. A start that fails ends the dialog and fails the test.
std::function<int(CModeSelect&)> PressModeSelect(bool acquisition);

// The start of a program in a folder of MakeProgramFolder for the tests:
// English, no window shown, the mode dialog answered with OK, no warm-up.
CLumivexApp::Options StartOptions(const std::string& folder);

// Handles the UI thread's events until done() holds; false when it did not
// within the seconds given.
bool PumpUntil(const std::function<bool()>& done, int seconds = 30);
// The list of the frame's small bar with that id (null without one).
QComboBox* BarCombo(CMainFrame& frame, int barId);

// Views at the places 2 to 5 (spectrum, lifetime, IRF, anisotropy) that
// write down what they are told: "<view> finished|fit|buttons <w>,<l>".
void RecordViews(CLumivexApp& app, std::vector<std::string>* log);

// A teaching file (".tdf") of these points (x, y), numbered from 00.
void WriteTeachingFile(const std::string& path, const std::vector<std::pair<double, double>>& points);

}  // namespace shelltest
