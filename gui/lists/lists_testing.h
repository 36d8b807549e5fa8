// For tests: the definition keys of gui/controls and gui/lists and the dialog toolkit
// for one scope, withdrawn afterwards so that later tests in the same process see
// the factory and the toolkit slot as they were.
#pragma once

#include "app/module.h"
#include "gui/controls/controls_testing.h"
#include "gui/factory/element_registry.h"
#include "gui/lists/list_controls.h"
#include "gui/window/dialog_buttons.h"

struct ZListControlsScope {
  ZListControlsScope() { RegisterListAndMenuControls(); }
  ~ZListControlsScope() {
    static const ZElementCreatorRow none[] = {{"comboedit", nullptr},     {"listbox", nullptr},
                                              {"menubar", nullptr},       {"treecontrol", nullptr},
                                              {"directorytree", nullptr}, {"filelistbox", nullptr}};
    SupplyElementCreators(none);
    FillElementRegistrySlot(nullptr);
    g_dialogToolkitSlot.Set(nullptr);
  }
  ZListControlsScope(const ZListControlsScope&) = delete;
  ZListControlsScope& operator=(const ZListControlsScope&) = delete;

 private:
  ZContentControlsScope controls_;
};
