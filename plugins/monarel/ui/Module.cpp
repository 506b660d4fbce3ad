// Part of the plug-in library itself: gives the application object its windows
// as the library loads (no window is made before it is asked for).
#include "plugins/monarel/ui/MonarelDialogs.h"

namespace {

monarel::ui::DialogWindows g_windows;

const bool g_installed = [] {
  monarel::CMonarel32App::Instance().SetDialogWindows(&g_windows);
  return true;
}();

}  // namespace
