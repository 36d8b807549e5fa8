// For tests: the standard controls' definition keys and dialog toolkit for one
// scope, withdrawn afterwards so that later tests in the same process see the
// factory and the toolkit slot as they were.
#pragma once

#include "app/module.h"
#include "gui/controls/static_controls.h"
#include "gui/factory/element_registry.h"
#include "gui/window/dialog_buttons.h"

struct ZContentControlsScope {
  ZContentControlsScope() { RegisterContentControls(); }
  ~ZContentControlsScope() {
    static const ZElementCreatorRow none[] = {{"static", nullptr}, {"multilinestatic", nullptr},
                                              {"label", nullptr},  {"panel", nullptr},
                                              {"container", nullptr}, {"button", nullptr},
                                              {"repeaterbutton", nullptr}};
    SupplyElementCreators(none);
    FillElementRegistrySlot(nullptr);
    g_dialogToolkitSlot.Set(nullptr);
  }
  ZContentControlsScope(const ZContentControlsScope&) = delete;
  ZContentControlsScope& operator=(const ZContentControlsScope&) = delete;
};
