#include "manager/actions/tabbed_panel.h"

#include "core/content_ref.h"
#include "core/event.h"
#include "gui/controls/tab_set.h"
#include "gui/dialogs/documentation.h"
#include "gui/factory/object_layout.h"

namespace {

constexpr int32_t kFontLarge4 = 7;
constexpr uint8_t kCentredOneLine = 25;

}  // namespace

ManagerTabPages::ManagerTabPages(ManagerTabbedPanel* owner, const ZString& id) : ZPanel(owner, id, false), owner_(owner) {
  // One page at a time, measured by the largest.
  new ZOverlayLayout(this);
}

void ManagerTabPages::DocumentPages(ZDocWriter& writer) {
  ZTabSet* tabs = owner_->TabSet();
  // The page shown when the run came here was documented with the other children.
  ZControl* documented = nullptr;
  if (doc.documentSubControls)
    for (ZControl* child : Children())
      if (child->IsShowing() && !child->doc.excluded && child->doc.ownSection) documented = child;
  for (int32_t i = 0; i < tabs->Count(); ++i) {
    ZTabSetTab* tab = tabs->TabAt(i);
    if (tab == nullptr || tab->page == nullptr) continue;
    tabs->SetSelection(ZIntSource::Value(i), true);
    tabs->Invalidate();
    // Laid out and painted as the user would see it before it is shot.
    if (ZControl* window = Window()) window->RelayoutWindow();
    if (tab->page != documented) writer.DocumentWindow(tab->page, ZString("#"), 1, false);
  }
}

ManagerTabbedPanel::ManagerTabbedPanel(ZControl* parent, const ZString& id) : ZPanel(parent, id, false) {
  tabSet_ = new ZTabSet(this, id, false);
  tabSet_->layoutRatio.x = 100;
  tabSet_->fontIndex = kFontLarge4;
  tabSet_->SetHelp(ZString("<name>Tab selector</name> switches between subsections. Hold <control>Ctrl</control> "
                           "while clicking a tab to open it in a separate window."));
  tabSet_->tabFlags |= ZTabSet::kPopOutPages;
  auto* strip = new ZSideLayout(this, ZSideLayout::kTop);
  strip->AddControlAndResetPlacement(tabSet_);
  pages_ = new ManagerTabPages(this, ZString(id).Append("Panel"));
  SetClientControl(pages_);
  tabSet_->changeEvent.Connect(&changeEvent, &ZEvent<ZEventArgs24>::Forward);
}

ZPanel* ManagerTabbedPanel::AddPage(const ZString& caption, const ZString& pageId) {
  auto* page = new ZPanel(pages_, pageId, false);
  pages_->Layouts().front()->AddControlAndResetPlacement(page);
  ZContentRef content;
  ZContentRef::FromText(content, caption, kCentredOneLine);
  tabSet_->AddTab(content, page);
  tabSet_->Actualise();
  return page;
}
