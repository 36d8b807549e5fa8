/*
 * Builds the simple content controls, paints those with a look of their own and supplies the
 * definition factory with creators by key. The constructors mostly set flags, ratios and alphas
 * that layout and painting read later. Pressing a selectable tile changes its selected flag and
 * fill fields, and the next paint turns those fields into colours through TileColour. Registration
 * supplies the creators before it empties the registry slot, because the next use builds the
 * registry from them.
 */
#include "gui/controls/static_controls.h"

#include <algorithm>
#include <memory>

#include "gui/controls/button.h"
#include "gui/controls/check_box.h"
#include "gui/controls/splitter.h"
#include "gui/controls/tab_set.h"
#include "gui/controls/edit.h"
#include "gui/controls/progress_bar.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/value_controls.h"
#include "gui/controls/zoomer.h"
#include "gui/factory/element_registry.h"
#include "gui/factory/grid_layout.h"
#include "gui/window/control_help.h"
#include "gui/window/layout.h"
#include "io/file.h"
#include "gui/factory/object_layout.h"
#include "gui/window/style.h"
#include "gui/window/window_p.h"

namespace {

// The settings every static text shares.
void MakeStatic(ZContentControl* c) {
  // Constructors call this in their bodies and may loosen a setting afterwards, as ZLinkLabel does
  // with passive.
  c->SetControlType(ZControlType::kStatic);
  c->flags.tabStop = false;
  c->flags.passive = true;
  c->contentAlpha = 180;
}

// Shared by the collapse hooks of panels and tiles; the event goes through the main event queue
// and carries the control.
void PostChange(ZControl* c) {
  ZEventArgs24 args{nullptr, c, 0};
  c->changeEvent.Post(&g_mainEventQueue, args);
}

// The colour of a tile's fill or frame: the custom one when it has an alpha,
// else the style's, each scaled by the field's alpha.
ZColor TileColour(ZDrawer& drawer, uint32_t custom, int32_t index, uint8_t alpha) {
  ZColor c;
  if ((custom >> 24) != 0) {
    c = ZColor(custom);
    // Adding 1 before dividing by 256 keeps full opacity intact: 255 with a field alpha of 55
    // gives 256 * 55 / 256 = 55. The outer step returns the same number for 0 to 255, so both
    // branches scale alike.
    c.SetA(uint8_t(((c.A() + 1) * alpha / 256 + 1) * 255 / 256));
  } else {
    drawer.GetStyleColor(c, index);
    c.SetA(uint8_t((c.A() + 1) * alpha / 256));
  }
  return c;
}

}  // namespace

ZStatic::ZStatic(ZControl* parent, const ZString& id, const ZContentRef& content, bool grows)
    : ZContentControl(parent, id, content) {
  MakeStatic(this);
  layoutRatio = grows ? ZPoint{100, 100} : ZPoint{0, 100};
}

ZLabel::ZLabel(ZControl* parent, const ZString& id, const ZContentRef& content) : ZContentControl(parent, id, content) {
  MakeStatic(this);
  layoutRatio = {0, 0};
  layoutPlacement = 1;
}

namespace {
// Clears bit 0x10, the one MultilineStatic clears to make its text wrap, and keeps the other
// alignment bits.
ZContentRef TextContent(const ZString& text, int32_t alignment) {
  ZContentRef r;
  ZContentRef::FromText(r, text, uint8_t(alignment & ~0x10));
  return r;
}
}  // namespace

ZTextPanel::ZTextPanel(ZControl* parent, const ZString& id, const ZString& text, int32_t alignment)
    : ZStatic(parent, id, TextContent(text, alignment), false) {
  // Replaces the {0, 100} that ZStatic has just set for a text that does not grow.
  layoutRatio = {100, 100};
}

ZLabel* CreateCaptionLabel(ZControl* container, const ZContentRef& content, ZControl* control) {
  ZLayout* layout = container->Layouts().empty() ? new ZGridLayout(container, 2) : container->Layouts().back();
  ZString id = control->Id();
  id.Append("Label");
  auto* label = new ZLabel(container, id, content);
  label->layoutRatio = {0, 0};
  // The label goes in before the control so that it takes the cell in front of it. Only the
  // control's horizontal ratio is changed; its vertical one stays as the caller set it.
  layout->AddControlAndResetPlacement(label);
  control->layoutRatio.x = 100;
  layout->AddControlAndResetPlacement(control);
  return label;
}

void ZLabel::GetContentSize(int32_t& width, int32_t& height) {
  ZContentControl::GetContentSize(width, height);
  // Without a painter there is no metric to read, and the width stays that of the content alone.
  if (ZStyleWindowPainter* p = kv::gui_internal::PainterOf(this)) width += p->GetMetric(7);
}

ZColorBox::ZColorBox(ZControl* parent, const ZString& id) : ZContentControl(parent, id) {
  ZContentRef empty;
  ZContentRef::FromText(empty, ZString(), 24);
  SetContent(empty);
  SetControlType(ZControlType::kNoBackground);
  flags.tabStop = false;
  flags.passive = true;
}

namespace {
// A missing content and an empty text both count as no text.
bool HasText(ZContentControl* c) {
  const ZContent* content = c->GetPaintContent(nullptr, {0, 0}).Get();
  return content && !content->Text().IsEmpty();
}
}  // namespace

void ZColorBox::GetContentSize(int32_t& width, int32_t& height) {
  if (HasText(this)) {
    ZContentControl::GetContentSize(width, height);
    return;
  }
  // Without a text the box asks for a single pixel, so its real size has to come from the layout
  // or the owner.
  width = height = 1;
}

bool ZColorBox::PaintFrame(ZDrawer& drawer) {
  (void)drawer;
  return true;
}

void ZColorBox::PaintContent(ZDrawer& drawer) {
  ZColor c;
  // The default custom colour has an alpha of 0, so the style's colour is used until an owner sets
  // one with an alpha.
  if ((customColour >> 24) != 0) {
    c = ZColor(customColour);
  } else {
    drawer.GetStyleColor(c, fillColourIndex);
  }
  c.SetA(uint8_t((c.A() + 1) * fillAlpha / 256));
  ZColor shape;
  drawer.GetStyleColor(shape, 1);
  // The alpha of style colour 1 fades the box a second time. An opaque colour with fillAlpha 128
  // has 128 here; a style alpha of 127 then gives 129 * 127 / 256 = 63.
  c.SetA(uint8_t((c.A() + 1) * shape.A() / 256));
  const ZRect& v = placement.visibleRect;
  ZRect r{v.left + inset, v.top + inset, v.right - inset, v.bottom - inset};
  if (cornerRadius != 0)
    drawer.FillRoundRectangle(r, cornerRadius, c, zmode::kAlphaBlend);
  else
    drawer.FillRectangle(r, c, zmode::kAlphaBlend);
  // The text comes last so that it lies on top of the fill.
  if (HasText(this)) ZContentControl::PaintContent(drawer);
}

int32_t ZColorBox::GetCursorAt(ZPoint point, ZCursorImage*& custom) {
  return clickable ? 4 : ZContentControl::GetCursorAt(point, custom);
}

ZPanel::ZPanel(ZControl* parent, const ZString& id, bool framed) : ZControl(parent, id) {
  flags.tabStop = false;
  flags.passive = true;
  SetFramed(framed);
  // A transparent container groups its children: its help comes from its parent,
  // and the documentation gives it a section of its own.
  if (!framed) {
    help.useParentHelp = true;
    help.helpRoot = true;
  }
}

// Changes the control type alone: the help settings stay as the constructor chose them, even when
// the frame is switched later.
void ZPanel::SetFramed(bool framed) { SetControlType(framed ? ZControlType::kPanel : ZControlType::kEmpty); }

void ZPanel::OnCollapsedChanged(const ZCollapsedState& command) {
  (void)command;
  PostChange(this);
}

ZLinkLabel::ZLinkLabel(ZControl* parent, const ZString& id, const ZContentRef& content, const ZString& target)
    : ZContentControl(parent, id, content), target(target) {
  MakeStatic(this);
  // Has to follow MakeStatic, which sets passive; the link needs its own presses and cursor.
  flags.passive = false;
}

void ZLinkLabel::Open() {
  if (target.IsEmpty()) return;
  // An "@" at any position picks mail, including position 0, hence the comparison with >= 0.
  if (target.Find(ZString("@")) >= 0)
    ZFile::ExecuteMail(target, ZString());
  else
    ZFile::ExecuteWWW(target);
}

int32_t ZLinkLabel::OnEvent(ZInputEvent& event) {
  if (event.type == zinput::kLeftDown) {
    // Open is virtual, so a derived link can replace the action. The press counts as handled even
    // when the target is empty and nothing opens.
    Open();
    return 1;
  }
  return ZContentControl::OnEvent(event);
}

int32_t ZLinkLabel::GetCursorAt(ZPoint point, ZCursorImage*& custom) {
  return target.IsEmpty() ? ZContentControl::GetCursorAt(point, custom) : 4;
}

ZTilePanel::ZTilePanel(ZControl* parent, const ZString& id, bool withHelp) : ZControl(parent, id) {
  SetControlType(ZControlType::kNoBackground);
  layoutBorder = {4, 4};
  flags.tabStop = false;
  flags.passive = true;
  flags.pressedLook = false;
  help.useParentHelp = !withHelp;
  // A tile without help stops here, and HelpButton() then returns null.
  if (!withHelp) return;
  ZContentRef icon;
  ZContentRef::FromIcon(icon, 30, 0);
  helpButton_ = new ZButton(this, ZString("Help"), icon);
  helpButton_->SetShowBackground(false);
  helpButton_->layoutRatio.x = 0;
  auto* top = new ZSideLayout(this, ZSideLayout::kTop);
  top->AddControlAndResetPlacement(helpButton_);
  helpButton_->buttonClickEvent.Connect(this, &ZTilePanel::OnHelpClick);
}

void ZTilePanel::OnHelpClick(ZEventArgs32*) {
  if (ZControlHelp* h = g_controlHelpSlot.Get()) h->ShowControlHelp(this);
}

void ZTilePanel::Press(bool forced) {
  if (flags.pressedLook) {
    // Forcing keeps a selected tile selected, and the handler is still called.
    selected = forced || !selected;
    if (selectHandler) selectHandler(this, forced);
    // The look is set after the handler, from the flag as the handler left it. A handler may
    // therefore reverse the selection, but any fill colour index or alpha it sets is overwritten.
    fillColourIndex = selected ? 3 : 1;
    fillAlpha = selected ? 55 : 16;
    Invalidate();
    return;
  }
  if (activateHandler) activateHandler(ZString(keyText));
}

int32_t ZTilePanel::OnEvent(ZInputEvent& event) {
  if (event.type == zinput::kLeftDown) {
    Press(false);
    return 1;
  }
  // A selectable tile that is a focus stop toggles by Space or Enter as a check box does.
  const bool toggleKey = event.key == zkey::kSpace || event.key == zkey::kEnter;
  if (flags.pressedLook && toggleKey && event.type == zinput::kKeyDown) {
    Press(false);
    return 1;
  }
  // The release of a toggle key is swallowed too, so the base class does not act on the second
  // half of a press handled above.
  if (flags.pressedLook && toggleKey && event.type == zinput::kKeyUp) return 1;
  // The main window tile draws a focus frame, so gaining or losing the focus needs a repaint; the
  // event still goes on to the base class.
  if (event.type == zinput::kFocusIn || event.type == zinput::kFocusOut) Invalidate();
  return ZControl::OnEvent(event);
}

bool ZTilePanel::PaintFrame(ZDrawer& drawer) {
  (void)drawer;
  return true;
}

ZColor ZTilePanel::FillColour(ZDrawer& drawer) const {
  return TileColour(drawer, customFill, fillColourIndex, fillAlpha);
}

ZColor ZTilePanel::FrameColour(ZDrawer& drawer) const {
  return TileColour(drawer, customFrame, frameColourIndex, frameAlpha);
}

void ZTilePanel::PaintContent(ZDrawer& drawer) {
  const ZPoint s = EffectiveSize();
  PaintBitmapLayout(drawer, {0, 0, s.x - 1, s.y - 1}, FillColour(drawer), FrameColour(drawer), bitmapLayout);
}

namespace {

ZColor WithAlpha(ZColor c, uint32_t alpha) {
  c.SetA(uint8_t(alpha));
  return c;
}

// The check mark in a 20 x 20 box: a short and a long stroke.
constexpr ZPointF kCheckShort[4] = {{3.94, 11.06}, {7.44, 14.56}, {9.56, 12.44}, {6.06, 8.94}};
constexpr ZPointF kCheckLong[4] = {{7.37, 12.52}, {9.63, 14.48}, {16.13, 6.98}, {13.87, 5.02}};

}  // namespace

void ZMainWindowTile::PaintContent(ZDrawer& drawer) {
  const ZPoint s = EffectiveSize();
  ZRect r{0, 0, s.x - 1, s.y - 1};
  if (r.IsEmpty()) return;
  // Half the height is the limit, so the two rounded ends cannot overlap: a tile 50 high gets at
  // most 25. A negative metric becomes 0.
  const int32_t radius = std::max(0, std::min(drawer.GetStyleMetric(radiusMetric), s.y / 2));
  const ZColor fill = FillColour(drawer);
  // The keyboard focus: the style's ring, else a frame in the text colour inside the
  // tile's own.
  const auto focusFrame = [&] {
    // A tile under 4 pixels in either direction has no room for a frame inside its own.
    if (!IsFocused() || r.Width() < 4 || r.Height() < 4) return;
    if (ZStyleWindowPainter* painter = kv::gui_internal::PainterOf(this))
      if (painter->PaintFocusRing(this, drawer, r)) return;
    ZColor text;
    drawer.GetStyleColor(text, 1);
    ZRect inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    drawer.RoundRectangle(inner, std::max(0, radius - 1), text, zmode::kAlphaBlend);
  };
  if (!selected) {
    drawer.FillRoundRectangle(r, radius, fill, zmode::kAlphaBlend);
    if (frameAlpha != 0) drawer.RoundRectangle(r, radius, FrameColour(drawer), zmode::kAlphaBlend);
    focusFrame();
    return;
  }
  // The gradient form: the rounded ends in the two alphas, the gradient between.
  const uint32_t a = fill.A();
  // For the alpha of 55 that a selected tile gets from an opaque style colour, the upper end is 56
  // * 80 / 256 = 17 and the lower 56 * 24 / 256 = 5.
  const ZColor upper = WithAlpha(fill, (a * 80 + 80) / 256), lower = WithAlpha(fill, (a * 24 + 24) / 256);
  // At least one row, so that square corners still give each end a strip.
  const int32_t band = std::max(radius, 1);
  {
    // The whole rounded shape is drawn but clipped to the top rows. With height 50 and radius 12
    // the strips are rows 0 to 11, 12 to 37 and 38 to 49; they must not overlap, as blended
    // colours would add up there.
    ZDrawerStateGuard top(drawer, {r.left, r.top, r.right, r.top + band - 1}, true);
    if (!top.IsEmpty()) drawer.FillRoundRectangle(r, radius, upper, zmode::kAlphaBlend);
  }
  // When the ends meet, as with height 20 and radius 10, no middle rows are left and the gradient
  // is skipped.
  if (r.bottom - band >= r.top + band)
    drawer.FillRectangleGradient({r.left, r.top + band, r.right, r.bottom - band}, upper, lower, 2,
                                 zmode::kAlphaBlend);
  {
    // The max matters for a tile one pixel high: the strip would start at row 1 and end at row 0,
    // so it is empty and row 0 is not painted twice.
    ZDrawerStateGuard bottom(drawer, {r.left, std::max(r.top + band, r.bottom - band + 1), r.right, r.bottom},
                             true);
    if (!bottom.IsEmpty()) drawer.FillRoundRectangle(r, radius, lower, zmode::kAlphaBlend);
  }
  if (frameAlpha != 0) drawer.RoundRectangle(r, radius, FrameColour(drawer), zmode::kAlphaBlend);
  // Drawn before the badge's size test, so a tile too small for a badge still shows its focus.
  focusFrame();
  // The badge, at the right, clear of the rounded corner.
  const int32_t d = drawer.GetStyleMetric(18);
  if (d < 4 || d > s.x || d > s.y) return;
  const int32_t inset = std::max(4, radius / 2);
  // The + 1 is there because r.right is itself a pixel of the tile. With width 200, d 20 and inset
  // 6 the badge covers 174 to 193 and leaves 6 pixels free.
  const ZPoint corner{r.right - inset - d + 1, r.top + inset};
  drawer.FillCircle({corner.x + d / 2, corner.y + d / 2}, d / 2, WithAlpha(fill, a * 121 / 256),
                    zmode::kAlphaBlend);
  // Scales the mark from its 20-pixel box to the badge: d of 30 gives 1.5. The points stay
  // relative to the badge, and corner is passed separately.
  const double k = d / 20.0;
  for (const auto* stroke : {kCheckShort, kCheckLong}) {
    ZPointF p[4];
    for (int i = 0; i < 4; ++i) p[i] = {stroke[i].x * k, stroke[i].y * k};
    drawer.FillPolygon(std::span<const ZPointF>(p, 4), WithAlpha(fill, a), zmode::kAlphaBlend, corner);
  }
}

void ZTilePanel::OnCollapsedChanged(const ZCollapsedState& command) {
  (void)command;
  PostChange(this);
}

// --- the definition keys ---------------------------------------------------------

namespace {

// The creators take the parent alone, so each one fixes the remaining constructor arguments, with
// an empty id and, where there is one, an empty content.
ZControl* Static(ZControl* parent) { return new ZStatic(parent, ZString(), ZContentRef(), false); }
ZControl* MultilineStatic(ZControl* parent) {
  auto* c = new ZStatic(parent, ZString(), ZContentRef(), false);
  // Wraps: its height follows the width it is given.
  c->GetContentRef()->MakeWritable().textAlignment &= uint8_t(~0x10);
  return c;
}
ZControl* Label(ZControl* parent) { return new ZLabel(parent, ZString(), ZContentRef()); }
ZControl* Panel(ZControl* parent) { return new ZPanel(parent, ZString(), true); }
ZControl* Container(ZControl* parent) { return new ZPanel(parent, ZString(), false); }
ZControl* Button(ZControl* parent) { return new ZButton(parent, ZString(), ZContentRef()); }
ZControl* RepeaterButton(ZControl* parent) { return new ZRepeaterButton(parent, ZString(), ZContentRef()); }
ZControl* ScrollBar(ZControl* parent) { return new ZScrollBar(parent, ZString(), 0, 0, 100, 0, 10); }
ZControl* Splitter(ZControl* parent) { return new ZSplitter(parent, ZString(), false); }
ZControl* TabSet(ZControl* parent) { return new ZTabSet(parent, ZString(), true); }
ZControl* CheckBox(ZControl* parent) { return new ZCheckBox(parent, ZString(), ZContentRef(), ZBoolSource::Own()); }
ZControl* ProgressBar(ZControl* parent) { return new ZProgressBar(parent, ZString(), 0, 100); }

}  // namespace

void RegisterContentControls() {
  // Static storage keeps the table valid after this function returns. A new key needs a creator
  // function above and a row here.
  static const ZElementCreatorRow rows[] = {
      {"static", MakeCreator<Static>},   {"multilinestatic", MakeCreator<MultilineStatic>},
      {"label", MakeCreator<Label>},     {"panel", MakeCreator<Panel>},
      {"container", MakeCreator<Container>}, {"button", MakeCreator<Button>},
      {"repeaterbutton", MakeCreator<RepeaterButton>}, {"scrollbar", MakeCreator<ScrollBar>},
      {"tabset", MakeCreator<TabSet>}, {"checkbox", MakeCreator<CheckBox>},
      {"splitter", MakeCreator<Splitter>},
      {"progressbar", MakeCreator<ProgressBar>},
  };
  SupplyElementCreators(rows);
  RegisterValueControls();
  RegisterEditControls();
  RegisterEditorControls();
  // The next use of the registry builds it with these creators.
  FillElementRegistrySlot(nullptr);
}
