// The plug-in page: the filter row, the tile grid, the bundles column and the
// operation buttons.
#include "manager/actions/tabbed_panel.h"
#include "manager/window/manager_window.h"
#include "manager/window/manager_window_p.h"

void ManagerWindow::BuildPluginPage() {}
