/*
 * Adds the combo edit's creator to the element registry and runs the registrations of the list,
 * tree, file list, menu and dialog toolkit parts. The registry slot is cleared last, once each of
 * them has supplied its creators, so that the registry built afterwards includes them.
 */
#include "gui/lists/list_controls.h"

#include <memory>

#include "app/module.h"
#include "gui/factory/element_registry.h"
#include "gui/lists/combo_edit.h"
#include "gui/lists/dialog_toolkit.h"
#include "gui/lists/directory_tree.h"
#include "gui/lists/file_list_box.h"
#include "gui/lists/list_box.h"
#include "gui/lists/menu_bar.h"

namespace {

class ZComboEditCreator final : public ZElementCreator {
 public:
  using ZElementCreator::ZElementCreator;
  void Create(ZControl* parent, ZDataItem& node, bool addToLayout) override {
    FinishControl(new ZComboEdit(parent, ZString(), ZString()), node, addToLayout);
  }
};

// Gives the table row below a plain function to hold; each call builds a new creator for the key.
std::unique_ptr<ZElementCreator> MakeComboEditCreator(const char* key) {
  return std::make_unique<ZComboEditCreator>(key);
}

}  // namespace

void RegisterListAndMenuControls() {
  static const ZElementCreatorRow rows[] = {{"comboedit", MakeComboEditCreator}};
  SupplyElementCreators(rows);
  RegisterListControls();
  RegisterTreeControls();
  RegisterFileListControls();
  RegisterMenuControls();
  RegisterDialogToolkit();
  // The next use of the registry builds it with these creators.
  FillElementRegistrySlot(nullptr);
}
