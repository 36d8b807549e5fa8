// For tests: every definition key of the GUI's libraries, the dialog toolkit and the
// controls' popups for one scope, withdrawn afterwards so that later tests in the
// same process see the factory and the slots as they were.
#pragma once

#include "app/module.h"
#include "gui/controls/control_popups.h"
#include "gui/dialogs/control_popups.h"
#include "gui/dialogs/dialog_controls.h"
#include "gui/dialogs/style_windows.h"
#include "gui/factory/element_registry.h"
#include "gui/lists/lists_testing.h"
#include "gui/styles/style_creation.h"

struct ZDialogControlsScope {
  ZDialogControlsScope() { RegisterDialogControls(); }
  ~ZDialogControlsScope() {
    static const ZElementCreatorRow none[] = {{"fileselector", nullptr},
                                              {"vector2deditor", nullptr},
                                              {"coloreditor", nullptr},
                                              {"colorselectbutton", nullptr}};
    SupplyElementCreators(none);
    FillElementRegistrySlot(nullptr);
    g_controlPopupsSlot.Set(nullptr);
  }
  ZDialogControlsScope(const ZDialogControlsScope&) = delete;
  ZDialogControlsScope& operator=(const ZDialogControlsScope&) = delete;

 private:
  ZListControlsScope lists_;
};

// The controls' popups (the edit's menu, the value controls' menus and entry) for
// one scope.
struct ZControlPopupsScope {
  ZControlPopupsScope() { RegisterControlPopups(); }
  ~ZControlPopupsScope() { g_controlPopupsSlot.Set(nullptr); }
  ZControlPopupsScope(const ZControlPopupsScope&) = delete;
  ZControlPopupsScope& operator=(const ZControlPopupsScope&) = delete;
};

// The style windows' opener (which makes the textured style's configuration window)
// for one scope.
struct ZStyleWindowsScope {
  ZStyleWindowsScope() { RegisterStyleWindows(); }
  ~ZStyleWindowsScope() { g_styleDialogSlot.Set(nullptr); }
  ZStyleWindowsScope(const ZStyleWindowsScope&) = delete;
  ZStyleWindowsScope& operator=(const ZStyleWindowsScope&) = delete;
};
