// Value controls from definitions, then states loaded into them: a document either
// fails to read (ZException) or is built, and every "state" item of it is loaded
// into each value control, which is then measured and saved again. Whatever the
// document holds, positions stay finite and within 0..1, and nothing crashes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/exception.h"
#include "data/data_item.h"
#include "gui/controls/selector.h"
#include "gui/controls/static_controls.h"
#include "gui/dialogs/dialog_controls.h"
#include "gui/lists/list_controls.h"
#include "gui/controls/value_controls.h"
#include "gui/factory/definition.h"
#include "gui/window/control.h"

namespace {

void Collect(ZControl* c, std::vector<ZValueControl*>& out) {
  if (auto* v = dynamic_cast<ZValueControl*>(c)) out.push_back(v);
  for (ZControl* child : c->Children()) Collect(child, out);
}

void CheckValue(ZParamValue* v) {
  if (!v) return;
  const double p = v->GetPosition();
  if (!std::isfinite(p) || p < 0 || p > 1) {
    fprintf(stderr, "bad %s %g\n", v->GetText().ToUtf8().c_str(), p);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (RegisterContentControls(), RegisterListAndMenuControls(), RegisterDialogControls(), true);
  (void)registered;
  ZDataItem root;
  try {
    ReadDefinitionText(std::string(reinterpret_cast<const char*>(data), size), ZString("fuzz.xml"), root);
  } catch (const ZException&) {
    return 0;
  }
  ZControl placeholder(ZControl::kPlaceholder);
  auto* window = new ZControl(&placeholder, ZString("fuzz"));
  try {
    BuildDefinition(*window, root);
  } catch (const ZException&) {
  }
  std::vector<ZValueControl*> controls;
  Collect(window, controls);
  for (ZValueControl* c : controls) {
    for (ZDataItem* state = root.FirstSubItem(); state; state = state->Next()) {
      if (!state->Name().EqualsNoCase(ZString("state"))) continue;
      try {
        c->LoadState(*state);
        c->StepValue(7, false);
        c->SetPosition(0.5, true);
        int32_t w = 0, h = 0;
        c->GetContentSize(w, h);
        ZDataItem saved("saved");
        c->SaveState(saved);
      } catch (const ZException&) {
      }
      CheckValue(c->Value());
      CheckValue(c->SecondValue());
      if (auto* s = dynamic_cast<ZSelector*>(c)) {
        const int32_t n = static_cast<int32_t>(s->Items().size());
        if (s->SelectedIndex() < 0 || (n > 0 && s->SelectedIndex() >= n)) std::abort();
      }
    }
  }
  try {
    window->placement.size = {300, 200};
    window->autoSize = false;
    window->RelayoutWindow();
  } catch (const ZException&) {
  }
  delete window;
  return 0;
}
