/*
 * Scrolls a panel inside a container by placing it at the negated positions of two scroll bars,
 * and builds a ready-made window for reading a text on top of that. Layout measures the panel,
 * gives each bar its range from the panel's minimal size and the client area, then reads the bar's
 * position back as the panel's offset. A bar moved by the user fires its change event, which runs
 * the layout again and repaints. Wheel, keys and requests to show a control all go through the
 * bars, so their positions are the one place where the scroll state lives.
 */
#include "gui/controls/scroller_container.h"

#include <algorithm>
#include <cmath>

#include "data/data_item.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "gui/content/content.h"
#include "gui/factory/corner_layout.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/gui_settings.h"
#include "gui/window/style.h"
#include "gui/window/top_level_window.h"
#include "gui/window/window_p.h"
#include "gui/window/windows.h"

// Only the two direction bits are kept. The range 0 to 100 and page 10 given to the bars are
// placeholders that UpdatePlacement replaces with figures from the panel.
ZScrollerContainer::ZScrollerContainer(ZControl* parent, const ZString& id, uint8_t directions, int32_t controlType)
    : ZControl(parent, id), directions_(directions & 3) {
  SetControlType(controlType);
  flags.tabStop = false;
  sizeToChildren = false;
  corner_ = new ZCornerLayout(this);
  hbar_ = new ZScrollBar(this, ZString("hscrollbar"), 1, 0, 100, 0, 10);
  corner_->AddToTarget(hbar_, ZCornerLayout::kBottom);
  vbar_ = new ZScrollBar(this, ZString("vscrollbar"), 0, 0, 100, 0, 10);
  corner_->AddToTarget(vbar_, ZCornerLayout::kRight);
  hbar_->changeEvent.Connect(this, &ZScrollerContainer::OnScrolled);
  vbar_->changeEvent.Connect(this, &ZScrollerContainer::OnScrolled);
  panel_ = new ZPanel(this, ZString("ScrollerContainer"), false);
}

void ZScrollerContainer::ReadAttributes(ZDataItem& node) {
  ZControl::ReadAttributes(node);
  for (ZScrollBar* bar : {hbar_, vbar_}) {
    ZHashedKey key(bar == hbar_ ? "hscrollbar" : "vscrollbar");
    if (node.HasAttribute(key)) bar->SetVisible(node.GetAttributeFlag(key, true));
  }
}

// The size asked for does not include what can be scrolled to. On an axis that does not scroll it
// is the panel's full minimal size. On a scrolling axis it is 0 unless a visible size is set, and
// then the smaller of the two: at scale 1 a visibleHeight of 500 asks for 500 with a panel of 900,
// but only 300 with a panel of 300. Without a painter the visible size counts unscaled.
void ZScrollerContainer::GetContentSize(int32_t& width, int32_t& height) {
  ZStyleWindowPainter* p = kv::gui_internal::PainterOf(this);
  auto scaled = [&](int32_t v, bool vertical) { return p ? p->ScaleValue(this, v, vertical) : v; };
  const ZPoint m = panel_->placement.minimalSize;
  auto axis = [&](uint8_t bit, int32_t minimal, int32_t visible, bool vertical) {
    if (!scrollingOn || !(directions_ & bit)) return minimal;
    return visible > 0 ? std::min(minimal, scaled(visible, vertical)) : 0;
  };
  width = axis(kHorizontal, m.x, visibleWidth, false);
  height = axis(kVertical, m.y, visibleHeight, true);
}

// With a client of 200, a minimal size of 500 and the bar at 120, the panel becomes 500 long and
// sits at -120. If the panel fits, the bar is reset and the panel fills the client. The bars are
// set without notifying, because their event leads to OnScrolled, which would start another layout
// from inside this one.
void ZScrollerContainer::PlaceAxis(ZScrollBar* bar, int32_t client, int32_t minimal, int32_t& extent,
                                   int32_t& offset) {
  if (!bar->IsVisible()) {
    extent = client;
    offset = 0;
    return;
  }
  if (minimal > client)
    bar->SetRange(0, minimal, bar->Position(), client, false);
  else
    bar->Reset(false);
  // The position is read only now because SetRange or Reset may just have changed it: when the
  // panel shrinks, an old position past the new end is pulled back, and the offset has to follow.
  offset = -bar->Position();
  extent = std::max(client, minimal);
}

// The order matters: bars shown or hidden and the panel measured, then the base class places the
// container, and only then is the client rectangle read and the panel placed by hand. Width comes
// before height, since the height may depend on it.
void ZScrollerContainer::UpdatePlacement() {
  if (ZStyleWindowPainter* p = kv::gui_internal::PainterOf(this))
    corner_->layoutSpace = p->GetMetric(6) - p->GetMetric(ZStyleWindowPainter::kDefLayoutSpace);
  {
    // The hold covers the changes of visibility, client control and measure together and ends
    // before the base class places anything.
    kv::gui_internal::ZRelayoutHold hold(Window());
    hbar_->SetVisible(scrollingOn && (directions_ & kHorizontal));
    vbar_->SetVisible(scrollingOn && (directions_ & kVertical));
    // While scrolling is on, the panel is not the client control, because its size and offset are
    // worked out below. With scrolling off it becomes the client control and is left to the base
    // class.
    SetClientControl(scrollingOn ? nullptr : panel_);
    MeasurePanel();
  }
  ZControl::UpdatePlacement();
  if (!scrollingOn) {
    // Clears the offset left from earlier scrolling, or the panel would stay shifted with no bar
    // to bring it back.
    panel_->placement.placementOffset = {0, 0};
    return;
  }
  const ZRect& c = placement.clientRect;
  int32_t width = 0, dx = 0, height = 0, dy = 0;
  PlaceAxis(hbar_, c.right - c.left + 1, panel_->placement.minimalSize.x, width, dx);
  panel_->placement.position = {0, 0};
  panel_->placement.placementOffset = {dx, 0};
  // The height is provisional: it serves the second measure below and is replaced once the
  // vertical bar has been set.
  panel_->placement.size = {width, std::max(c.bottom - c.top + 1, panel_->placement.minimalSize.y)};
  // For content whose height follows from its width, such as wrapped text: the children are placed
  // at the final width first, so that the new minimal height is the one for that width.
  if (remeasureAfterWidth) {
    panel_->UpdatePlacementTree();
    panel_->ComputeMinimalSize();
  }
  PlaceAxis(vbar_, c.bottom - c.top + 1, panel_->placement.minimalSize.y, height, dy);
  panel_->placement.placementOffset = {dx, dy};
  panel_->placement.size = {width, height};
}

void ZScrollerContainer::MeasurePanel() { panel_->ComputeMinimalSize(); }

// Serves both bars. Layout picks up the new positions, and the window is then updated at once so
// that the picture keeps up with a dragged thumb.
void ZScrollerContainer::OnScrolled(ZEventArgs24*) {
  UpdatePlacementTree();
  Invalidate();
  UpdateWindowNow();
}

void ZScrollerContainer::TakeScrollKeys(ZControl* window) {
  for (int32_t key : {zkey::kUp, zkey::kDown, zkey::kPageUp, zkey::kPageDown, zkey::kHome, zkey::kEnd})
    window->shortcutEvent.Connect(this, &ZScrollerContainer::OnScrollKey,
                                  ZShortcutEvent::Match{key, 0, false, zshortcut::kPressed, true});
}

// Makes a key press addressed to the vertical bar and hands it over directly, so the bar needs no
// focus and moves as it does for its own keys. Without vertical scrolling the key does nothing
// here.
void ZScrollerContainer::OnScrollKey(ZShortcutArgs* args) {
  if (!scrollingOn || !(directions_ & kVertical)) return;
  ZInputEvent key;
  key.type = zinput::kKeyDown;
  key.key = args->key;
  key.control = vbar_;
  vbar_->OnEvent(key);
}

void ZScrollerContainer::Refresh() {
  panel_->ComputeMinimalSize();
  UpdatePlacementTree();
  Invalidate();
}

void ZScrollerContainer::ScrollIntoView(ZControl* control, const ZRect& r) {
  bool inside = false;
  // The walk starts at the control itself, so the panel counts as inside. A null control ends the
  // loop at once and nothing scrolls.
  for (ZControl* c = control; c; c = c->Parent())
    if (c == panel_) inside = true;
  if (!inside || !scrollingOn) return;
  // Relative to the panel's top-left corner, which the scroll offset moves.
  const int32_t x = control->placement.origin.x - panel_->placement.origin.x;
  const int32_t y = control->placement.origin.y - panel_->placement.origin.y;
  // The corners of r are inclusive while EnsureVisible takes an exclusive end, hence the + 1.
  // Notifying is needed here, as the event is what moves the panel.
  if (directions_ & kHorizontal) hbar_->EnsureVisible(x + r.left, x + r.right + 1, true);
  if (directions_ & kVertical) vbar_->EnsureVisible(y + r.top, y + r.bottom + 1, true);
}

void ZScrollerContainer::ScrollControlIntoView(ZControl* control) {
  ZPoint s = control->placement.size;
  // A collapsed control is shown by its collapsed height, so that the scroller does not make room
  // for the part that is folded away. The width is the larger of the two.
  if (control->IsCollapsed()) s = {std::max(s.x, control->collapse.collapsedSize.x), control->collapse.collapsedSize.y};
  ScrollIntoView(control, {0, 0, s.x - 1, s.y - 1});
}

// The vertical bar gets the wheel first. The horizontal one gets it if the vertical bar did not
// use it, or if it is the only direction. A wheel that neither uses, or that lacks a required
// modifier, goes on to the base class.
int32_t ZScrollerContainer::OnEvent(ZInputEvent& e) {
  if (e.type == zinput::kMouseWheel && scrollingOn) {
    const bool modifier = (e.modifiers & (zinput::kCtrl | zinput::kAlt | zinput::kShift)) != 0;
    if (wheelWithoutModifier || g_guiSettings.enableScrollingWithoutCtrl || modifier) {
      int32_t used = 0;
      if (directions_ & kVertical) used = vbar_->OnEvent(e);
      if ((!used && scrollingOn && (directions_ & kHorizontal)) || directions_ == kHorizontal) used = hbar_->OnEvent(e);
      if (used) return 1;
    }
  }
  return ZControl::OnEvent(e);
}

// --- the information viewer -----------------------------------------------------

namespace {

// The line length, in the style's units, that a short text is wrapped to.
constexpr int32_t kShortTextMeasure = 400;

}  // namespace

// The window is created and styled before anything is put into it, because the measuring below
// needs the style. An owner that is still a placeholder counts as none. The text's width is
// decided here, while its height is left to layout and only capped.
ZControl* CreateInformationViewer(ZControl* window, ZControl* owner, const ZContentRef& content, const ZString& title,
                                  const ZString& windowId, bool withCancel, const ZContentRef& firstHint,
                                  const ZContentRef& secondHint) {
  window->SetId(windowId);
  ZControl* ownerWindow = owner && !owner->IsPlaceholder() ? owner : nullptr;
  ZTopLevel::CreateWindow(window, ownerWindow, title.IsEmpty() ? ZString("Information") : title, 0, {0, 0}, {1, 1},
                          0, 0);
  // Without an owner to inherit from (a notice before the main window), the program's
  // own style: unstyled, the page would be neither measured nor painted.
  if (window->Style() == nullptr)
    if (ZWindows* windows = ZWindows::Get(); windows != nullptr && !windows->StyleList().empty())
      window->SetStyle(windows->StyleList().front());
  // A page to read and close: neither put away nor made to fill the screen.
  window->flags.minimizeButton = window->flags.maximizeButton = false;
  auto* viewer = new ZScrollerContainer(window, ZString("viewer"), ZScrollerContainer::kVertical, 3);
  viewer->SetControlType(ZControlType::kNoBackground);
  viewer->wheelWithoutModifier = true;
  // The page is what the window is for: the keys that scroll a page scroll it.
  viewer->TakeScrollKeys(window);
  new ZRectLayout(viewer, 10, 10, 10, 10);
  ZContentRef shown = content;
  shown.MakeWritable().textAlignment &= uint8_t(~0x10);
  auto* text = new ZStatic(viewer->Panel(), ZString("static"), shown, true);
  text->layoutRatio = {100, 100};
  text->minClientSize = {200, 0};
  text->plastic = true;
  viewer->Panel()->SetClientControl(text);
  window->SetClientControl(viewer);
  // Half the owner's screen, in the content's own proportions where it is smaller.
  ZRect area;
  if (auto* ws = kv::gui_internal::NativeOf(ownerWindow ? ownerWindow->Window() : window))
    area = ws->GetWindowWorkArea(ownerWindow ? ownerWindow->Window() : window);
  // With no native window or an empty work area, a screen of 1920 by 1080 is assumed, which makes
  // the halves 960 and 540.
  if (area.IsEmpty()) area = {0, 0, 1919, 1079};
  const int32_t halfW = (area.Width() + 1) / 2, halfH = (area.Height() + 1) / 2;
  // The drawer has an empty bitmap because it is used for measuring only.
  ZBitmap none;
  ZDrawerToZBitmap drawer(none, text->MakeStyleContext());
  const ZPoint natural = GetContentSize(shown, drawer);
  double scale = 1.0;
  if (ZStyleWindowPainter* p = kv::gui_internal::PainterOf(window)) {
    // Scaling 1000 units yields the factor to three decimals: 1500 pixels mean 1.5. Without a
    // painter, or with a result that is not positive, it stays 1.
    const int32_t px = p->ScaleValue(window, 1000, false);
    if (px > 0) scale = px / 1000.0;
  }
  int32_t w = 0, h = 0;
  if (natural.x > halfW) {
    w = halfW;
    h = GetContentHeightForWidth(shown, drawer, w, nullptr);
    if (h > halfH) h = halfH;
  } else {
    // A short text keeps lines of a readable length: in the screen's proportions alone
    // it would wrap narrower the wider the monitor.
    const int32_t measure = std::min(natural.x, int32_t(std::lround(kShortTextMeasure * scale)));
    // Finds the width at which the text's area takes the screen's proportions, from w * h = area
    // and w / h = halfW / halfH. On halves of 960 and 540 a text of 900 by 300 gives the root of
    // 480000, so 692. A single line of 900 by 20 gives only 178, and the readable measure of 400
    // wins at scale 1.
    const double area2 = double(halfW) * natural.x * natural.y / std::max(1, halfH);
    w = std::min(halfW, std::max(measure, int32_t(std::sqrt(area2))));
    // Empty content has no natural width, and the height must not be asked for a width of 0.
    w = std::max(w, 1);
    h = GetContentHeightForWidth(shown, drawer, w, nullptr);
  }
  const ZPoint unscaled{int32_t(std::lround(w / scale)), int32_t(std::lround(h / scale))};
  // The width is fixed here; the height is the text's at that width as the window's
  // style lays it out (the measure above may use another face), up to half the screen,
  // beyond which the page scrolls.
  text->minClientSize = {unscaled.x, 0};
  viewer->minClientSize = {unscaled.x, 0};
  // GetContentSize takes the smaller of this and the panel's height, so a short text gets a window
  // of its own height and a long one stops at half the screen.
  viewer->visibleHeight = int32_t(std::lround(halfH / scale));
  // The first hint goes to either kind of row. The second is used only when there is a Cancel
  // button.
  if (withCancel)
    ZDialogRows::AddOkCancelButtonRow(window, 0, nullptr, firstHint, secondHint);
  else
    ZDialogRows::AddCloseButtonRow(window, firstHint);
  return window;
}
