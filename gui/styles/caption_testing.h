// Caption bars for tests of controls that carry header buttons. The flat test style
// paints no caption, so such a control is framed by the textured fixture style
// (tests/golden/styles/fixture.xml), and a header button is clicked on its caption
// button by injected input, with the modifier keys held through the press and the
// release.
//
//   ZTestFonts fonts{...};                         // the fixture's fonts come first
//   std::unique_ptr<ZTexturedStyle> captions = CaptionFixtureStyle();
//   window->SetStyle(captions.get());
//   FrameWithCaption(window);
//   ClickHeaderButton(bed, window, "Presets", zinput::kCtrl);
//
// Pitfalls:
//  - The windows must let go of the style (SetStyle(nullptr) or be destroyed) before
//    it goes.
//  - A control inside a window has a caption bar only when its own control and caption
//    types name a caption record of the style (the window record: 2 and 2; plain
//    controls and edits: 4 or 17, and 1 or 2).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gui/styles/style_testing.h"
#include "gui/styles/textured_style.h"
#include "tests/support/gui_test_bed.h"

// The fixture style, with small and normal captions also on plain controls (lists
// and trees) and edits and a large one on windows (the caption type windows get by default),
// whose header buttons would otherwise have no room to show in.
inline std::unique_ptr<ZTexturedStyle> CaptionFixtureStyle() {
  const std::string small =
      R"(<smallcaption captionheight="20" topborder="2" captionimageheight="18" contenttopborder="1")"
      R"( contentleftborder="4" contentrightborder="4" captionfont="small"/>)";
  auto style = std::make_unique<ZTexturedStyle>();
  const std::string large =
      R"(<largecaption captionheight="24" topborder="2" captionimageheight="20" contenttopborder="2")"
      R"( contentleftborder="6" contentrightborder="6" captionfont="large2"/>)";
  // The same bar for the normal caption type, which a caption given without a type gets.
  std::string normal = small;
  normal.replace(1, 12, "normalcaption");
  const std::string xml = FixtureStyleXml({{"<control>", "<control>" + small + normal},
                                           {"<edit>", "<edit>" + small + normal},
                                           {"</window>", large + "</window>"}});
  style->SetResources(StyleLibrary(xml, FixtureStyleResources()).release());
  style->Build(nullptr);
  return style;
}

// The window caption of the fixture style on c.
inline void FrameWithCaption(ZControl* c, const char* text = "Title") {
  c->SetControlType(2);
  c->SetCaption(ZString::FromUtf8(text), 2);
}

// The caption button that shows owner's header button of that name, its bar brought
// up to date first; null when there is none.
inline ZControl* HeaderCaptionButton(ZControl* owner, const std::string& name) {
  for (ZHeaderButton* d : owner->HeaderButtons())
    if (d->name.ToUtf8() == name) {
      ZStyleWindowPainter* painter = owner->Style() ? owner->Style()->GetWindowPainter(owner->Window()) : nullptr;
      if (!painter) return nullptr;
      painter->UpdateCaptionButtons(owner);
      owner->RequestRelayout();
      owner->Window()->RelayoutWindow();
      return painter->GetCaptionButtonOfDefinition(d);
    }
  return nullptr;
}

// The id path of c from its window, through every named ancestor.
inline std::string IdPathOf(ZControl* c) {
  std::string path = c->Id().ToUtf8();
  for (ZControl* at = c->Parent(); at && at != c->Window(); at = at->Parent())
    if (at->Id().Length() > 0) path = at->Id().ToUtf8() + "/" + path;
  return c->Window()->Id().ToUtf8() + "/" + path;
}

// A left click on the caption button of owner's header button of that name.
inline bool ClickHeaderButton(ZGuiTestBed& bed, ZControl* owner, const std::string& name, uint8_t modifiers = 0) {
  ZControl* button = HeaderCaptionButton(owner, name);
  if (!button) {
    ADD_FAILURE() << "no caption button for the header button " << name;
    return false;
  }
  const std::string path = IdPathOf(button);
  const ZRect& seen = button->placement.visibleRect;
  if (!button->IsVisibleInTree(true) || seen.right <= seen.left || seen.bottom <= seen.top) {
    ADD_FAILURE() << "the caption button " << path << " cannot be clicked";
    return false;
  }
  const uint8_t down = uint8_t(zinput::kLeftButton | modifiers);
  bed.clock.Advance(1000);  // never a double click with the click before
  if (bed.Find(path) == button) {
    bed.Inject({{zmsg::kLeftDown, path, {}, down}, {zmsg::kLeftUp, path, {}, modifiers}});
    return true;
  }
  // Every caption bar's panel has the same id, and a window's own comes after those of
  // its controls: such a button is clicked through its window, at its place.
  ZControl* window = button->Window();
  const ZPoint at = ZGuiTestBed::CenterOf(button);
  if (window->DeepestChildAt(at, true) != button) {
    ADD_FAILURE() << "the caption button " << path << " is covered";
    return false;
  }
  const std::string id = window->Id().ToUtf8();
  const ZPoint offset{at.x - window->placement.origin.x - window->placement.visibleRect.left,
                      at.y - window->placement.origin.y - window->placement.visibleRect.top};
  bed.Inject({{zmsg::kLeftDown, id, offset, down, 0, true}, {zmsg::kLeftUp, id, offset, modifiers, 0, true}});
  return true;
}
