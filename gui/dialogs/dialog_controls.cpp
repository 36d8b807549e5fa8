/*
 * Ties four definition keys to the code that makes their controls. Three need only a function
 * taking the parent, wrapped by MakeCreator; the file selector has a creator class of its own,
 * which hands the new control to FinishControl with its definition node.
 */
#include "gui/dialogs/dialog_controls.h"

#include <memory>

#include "app/module.h"
#include "gui/dialogs/color_editor.h"
#include "gui/dialogs/control_popups.h"
#include "gui/dialogs/file_selector.h"
#include "gui/dialogs/vector_editor.h"
#include "gui/factory/element_registry.h"

namespace {

class ZFileSelectorCreator final : public ZElementCreator {
 public:
  using ZElementCreator::ZElementCreator;
  void Create(ZControl* parent, ZDataItem& node, bool addToLayout) override {
    FinishControl(new ZFileSelector(parent, ZString(), ZString(), nullptr, ZFileSelector::kWindowFlags), node,
                  addToLayout);
  }
};

std::unique_ptr<ZElementCreator> MakeFileSelectorCreator(const char* key) {
  return std::make_unique<ZFileSelectorCreator>(key);
}

ZControl* ColorEditor(ZControl* parent) {
  return new ZColorEditor(parent, ZString(), ZBinding<uint32_t>(0xFFFFFFFFu));
}
ZControl* ColorSelectButton(ZControl* parent) { return new ZColorSelectButton(parent, ZString()); }
ZControl* VectorEditor(ZControl* parent) { return new ZVectorEditor(parent, ZString(), ZBinding<ZPointF>()); }

}  // namespace

void RegisterDialogControls() {
  // ZDialogControlsScope withdraws these keys by name, so a key added here belongs in its list
  // too.
  static const ZElementCreatorRow rows[] = {
      {"fileselector", MakeFileSelectorCreator},
      {"vector2deditor", MakeCreator<VectorEditor>},
      {"coloreditor", MakeCreator<ColorEditor>},
      {"colorselectbutton", MakeCreator<ColorSelectButton>},
  };
  // The rows go in before the registry is emptied, so that a rebuild finds them.
  SupplyElementCreators(rows);
  RegisterControlPopups();
  // The next use of the registry builds it with these creators.
  FillElementRegistrySlot(nullptr);
}
