// Saved states of the containers from a damaged or hostile state file: the document's
// root is read as a splitter's definition (its "rows" and "columns" any numbers), and
// its sub-items "split", "tabs", "box" and "scroll" are loaded as the states of a
// splitter, a tab set, a collapsible container and a scroller container, which are
// then laid out at a few sizes and dragged. Whatever the input, the grid stays within
// its maximum, every line size stays finite and not negative, the tab selection lies
// among the tabs and the scroll bars keep their positions in range.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/exception.h"
#include "data/data_item.h"
#include "gui/controls/collapsible_container.h"
#include "gui/controls/scroller_container.h"
#include "gui/controls/splitter.h"
#include "gui/controls/tab_set.h"
#include "gui/factory/definition.h"
#include "gui/factory/object_layout.h"
#include "gui/window/control.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckLines(ZSplitter* s) {
  Check(s->ColumnCount() >= 0 && s->ColumnCount() <= ZSplitter::kMaxLines);
  Check(s->RowCount() >= 0 && s->RowCount() <= ZSplitter::kMaxLines);
  for (int32_t i = 0; i < s->ColumnCount(); ++i)
    Check(std::isfinite(s->Column(i).Size()) && s->Column(i).Size() >= 0);
  for (int32_t j = 0; j < s->RowCount(); ++j) Check(std::isfinite(s->Row(j).Size()) && s->Row(j).Size() >= 0);
}

void CheckBar(const ZScrollBar* bar) {
  if (int64_t(bar->Maximum()) >= int64_t(bar->Minimum()))
    Check(bar->Position() >= bar->Minimum() && bar->Position() <= bar->Maximum());
}

void Load(ZControl* c, ZDataItem& root, const char* name) {
  ZDataItem* state = root.FindSubItem(ZString(name));
  if (!state) return;
  try {
    c->LoadState(*state);
  } catch (const ZException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZDataItem root;
  try {
    ReadDefinitionText(std::string(reinterpret_cast<const char*>(data), size), ZString("state.xml"), root);
  } catch (const ZException&) {
    return 0;
  }
  ZControl placeholder(ZControl::kPlaceholder);
  auto* window = new ZControl(&placeholder, ZString("fuzz"));
  auto* column = new ZObjectLayout(window, ZObjectLayout::kVertical);

  auto* split = new ZSplitter(window, ZString("split"), true);
  column->AddControlAndResetPlacement(split);
  for (int32_t i = 0; i < 3; ++i) {
    auto* child = new ZControl(split, ZString("cell"));
    child->minClientSize = {10 + i * 7, 8 + i * 3};
  }
  try {
    split->ReadAttributes(root);
  } catch (const ZException&) {
  }
  CheckLines(split);

  auto* tabs = new ZTabSet(window, ZString("tabs"), (size & 1) != 0);
  tabs->tabFlags |= ZTabSet::kPopOutPages;
  column->AddControlAndResetPlacement(tabs);
  for (int32_t i = 0; i < 3; ++i) {
    auto* page = new ZControl(window, ZString("page"));
    column->AddControlAndResetPlacement(page);
    ZContentRef caption;
    ZContentRef::FromText(caption, ZString("Tab"), 24);
    tabs->AddTab(caption, page);
  }

  auto* box = new ZCollapsibleContainer(window, ZString("box"), ZString("Box"), 1, 0, nullptr, false);
  column->AddControlAndResetPlacement(box);
  (new ZControl(box->Inner(), ZString("inner")))->minClientSize = {30, 30};

  auto* scroll = new ZScrollerContainer(window, ZString("scroll"), 3, 3);
  column->AddControlAndResetPlacement(scroll);
  (new ZControl(scroll->Panel(), ZString("wide")))->minClientSize = {400, 300};

  Load(split, root, "split");
  Load(tabs, root, "tabs");
  Load(box, root, "box");
  Load(scroll, root, "scroll");
  CheckLines(split);
  for (ZPoint at : {ZPoint{0, 0}, ZPoint{1, 1}, ZPoint{200, 150}, ZPoint{1200, 900}}) {
    try {
      window->autoSize = at.x == 0;
      window->placement.size = at;
      window->RelayoutWindow();
    } catch (const ZException&) {
    }
    CheckLines(split);
    Check(tabs->Selection() >= 0 && tabs->Selection() < tabs->Count());
    CheckBar(scroll->HorizontalBar());
    CheckBar(scroll->VerticalBar());
    // A drag over the first dividers from the loaded sizes.
    ZInputEvent e;
    e.control = split;
    e.type = zinput::kLeftDown;
    e.x = split->placement.origin.x + (split->ColumnCount() > 0 ? int32_t(split->Column(0).Size()) + 2 : 0);
    e.y = split->placement.origin.y + (split->RowCount() > 0 ? int32_t(split->Row(0).Size()) + 2 : 0);
    split->leftPressed = true;
    split->OnEvent(e);
    e.type = zinput::kMouseMove;
    e.modifiers = zinput::kLeftButton;
    e.x -= at.x;
    e.y += at.y;
    split->OnEvent(e);
    e.type = zinput::kLeftUp;
    split->OnEvent(e);
    split->leftPressed = false;
    CheckLines(split);
  }
  delete window;
  return 0;
}
