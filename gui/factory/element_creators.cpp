// The creators of the element keys this library builds: the layouts and the plain
// controls. Other libraries supply the creators of their controls.
#include "data/data_item.h"
#include "gui/factory/creators_p.h"
#include "gui/factory/corner_layout.h"
#include "gui/factory/display.h"
#include "gui/factory/grid_layout.h"
#include "gui/factory/object_layout.h"
#include "gui/window/control.h"
#include "gui/window/layout.h"

namespace {

ZControl* PlainControl(ZControl* parent) {
  return new ZControl(parent, ZString());
}
ZControl* Display(ZControl* parent) {
  return new ZDisplay(parent, ZString());
}
ZControl* Editor(ZControl* parent) {
  auto* c = new ZControl(parent, ZString());
  c->SetControlType(ZControlType::kEditor);
  return c;
}

using ConstructLayout = ZLayout* (*)(ZControl* owner);

// A layout joins no layout: the add-to-layout flag is ignored, and the node's
// sub-items are built on the owner and handed to the newest layout.
template <ConstructLayout Make>
class ZLayoutCreator final : public ZElementCreator {
 public:
  using ZElementCreator::ZElementCreator;
  void Create(ZControl* parent, ZDataItem& node, bool addToLayout) override {
    (void)addToLayout;
    Make(parent)->ReadAttributes(node);
    const ZElementRegistry& registry = EnsureElementRegistry();
    for (ZDataItem* child = node.FirstSubItem(); child != nullptr; child = child->Next())
      registry.CreateElement(parent, *child, true);
  }
};

ZLayout* Grid(ZControl* owner) {
  return new ZGridLayout(owner, 2);
}
template <int32_t Direction>
ZLayout* Side(ZControl* owner) {
  return new ZSideLayout(owner, Direction);
}
template <int32_t Orientation>
ZLayout* Stack(ZControl* owner) {
  return new ZObjectLayout(owner, Orientation);
}
ZLayout* Overlay(ZControl* owner) {
  return new ZOverlayLayout(owner);
}
ZLayout* Corner(ZControl* owner) {
  return new ZCornerLayout(owner);
}
ZLayout* OccupyBorder(ZControl* owner) {
  return new ZRectLayout(owner, 0, 0, 0, 0);
}

template <class Creator>
std::unique_ptr<ZElementCreator> Make(const char* key) {
  return std::make_unique<Creator>(key);
}

}  // namespace

namespace kv::gui_internal {

ZMakeElementCreator StandardElementMaker(int32_t index) {
  switch (index) {
    case 0:
      return Make<ZLayoutCreator<Grid>>;
    case 1:
      return Make<ZLayoutCreator<Side<ZSideLayout::kTop>>>;
    case 2:
      return Make<ZLayoutCreator<Side<ZSideLayout::kLeft>>>;
    case 3:
      return Make<ZLayoutCreator<Side<ZSideLayout::kRight>>>;
    case 4:
      return Make<ZLayoutCreator<Side<ZSideLayout::kBottom>>>;
    case 5:
      return Make<ZLayoutCreator<Corner>>;
    case 6:
      return Make<ZLayoutCreator<Stack<ZObjectLayout::kVertical>>>;
    case 7:
      return Make<ZLayoutCreator<Stack<ZObjectLayout::kHorizontal>>>;
    case 8:
      return Make<ZLayoutCreator<Overlay>>;
    case 9:
      return Make<ZLayoutCreator<OccupyBorder>>;
    case 10:
      return Make<ZControlCreator<PlainControl>>;
    case 12:
      return Make<ZControlCreator<Display>>;
    case 13:
      return Make<ZControlCreator<Editor>>;
    default:
      return nullptr;
  }
}

}  // namespace kv::gui_internal

void ZElementCreator::FinishControl(ZControl* control, ZDataItem& node, bool addToLayout) {
  // A created control's id is the empty one its creator gives until "id" names it;
  // the constructor's "IDNotDefined" is for controls made without any.
  control->SetId(ZString());
  control->ReadAttributes(node);
  ZControl* parent = control->Parent();
  // A client control fills what the layouts leave; a parent without layouts keeps
  // the control as a free child.
  if (!addToLayout || parent == nullptr || parent->ClientControl() == control || parent->Layouts().empty()) return;
  ZLayout* layout = parent->Layouts().back();
  layout->AddControlAndResetPlacement(control);
  layout->ReadChildAttributes(control, node);
}
