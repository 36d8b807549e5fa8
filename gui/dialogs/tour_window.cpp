/*
 * Lays out a small caption-less window that explains one tour step at a time, and passes the
 * user's choices on. Buttons and keys take the same path: each handler calls straight into the
 * ZTour given to the constructor and keeps no step position here. ShowStep goes the other way and
 * refills the labels, the counter and the button states for one step. The constructor has to build
 * all the child controls first, because ShowStep uses them without testing for null. Title and
 * text are rich-text labels that reparse their markup on each change.
 */
#include "gui/dialogs/tour_window.h"

#include <string>

#include "core/exception.h"
#include "data/xml_entities.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "gui/content/content.h"
#include "gui/content/rich_text.h"
#include "gui/controls/static_controls.h"
#include "gui/dialogs/tour.h"
#include "gui/factory/object_layout.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/style.h"
#include "gui/window/top_level_window.h"
#include "gui/window/window_p.h"
#include "text/formatter.h"

namespace {

constexpr int32_t kPinIcon = 135;

// Gives the help markup its look: names, references and modules are bold, values and shortcuts
// green, examples italic. SetText puts this string in front of each label's markup, so a set
// missing here is missing in the tour texts too.
const char kHelpTagSets[] =
    "<tagset name=\"name\"><b></tagset><tagset name=\"reference\"><b></tagset><tagset name=\"value\"><cgreen>"
    "</tagset><tagset name=\"shortcut\"><cgreen></tagset><tagset name=\"shortcutnop\"><cgreen></tagset>"
    "<tagset name=\"control\"><cgreen></tagset><tagset name=\"symbol\"><cgreen></tagset><tagset name=\"range\">"
    "<cgreen></tagset><tagset name=\"example\"><i></tagset><tagset name=\"module\"><b></tagset>";

ZContentRef CaptionOf(const char* text) {
  ZContentRef c;
  ZContentRef::FromText(c, ZString::FromUtf8(text), 24);
  return c;
}

// Without a style painter the value comes back unscaled, so callers need no test of their own.
int32_t Scale(ZControl* c, int32_t value, bool vertical) {
  ZStyleWindowPainter* p = kv::gui_internal::PainterOf(c);
  return p ? p->ScaleValue(c, value, vertical) : value;
}

ZControl* Spacer(ZControl* parent, const char* id, ZPoint size) {
  auto* s = new ZControl(parent, ZString(id));
  s->SetControlType(ZControlType::kEmpty);
  s->minClientSize = size;
  s->flags.tabStop = false;
  return s;
}

}  // namespace

// --- the rich-text label -------------------------------------------------------------

ZRichTextLabel::ZRichTextLabel(ZControl* parent, const ZString& id) : ZControl(parent, id) {
  SetControlType(ZControlType::kNoBackground);
  flags.tabStop = false;
}

// Defined here because the header only declares ZRichText, and the unique_ptr needs the complete
// type to delete it.
ZRichTextLabel::~ZRichTextLabel() = default;

// Parses into a new document and swaps it in afterwards. A ZException still installs the part that
// was read, while any other exception leaves the old document in place.
void ZRichTextLabel::SetText(const ZString& markup) {
  auto document = std::make_unique<ZRichText>();
  ZString text(kHelpTagSets);
  text.Append(markup);
  try {
    document->SetText(text);
  } catch (const ZException&) {
    // The document keeps what was read before the fault.
  }
  document_ = std::move(document);
  // The height follows the text, so the layout must run again; Invalidate covers a new text that
  // happens to need the same height.
  RequestRelayout();
  Invalidate();
}

// The width is fixed and the height is measured for it, 0 before the first SetText. The parameters
// are called w and h so that width still means the member. The empty bitmap only gives the
// measuring a drawer to work with.
void ZRichTextLabel::GetContentSize(int32_t& w, int32_t& h) {
  w = Scale(this, width, false);
  h = 0;
  if (!document_) return;
  ZBitmap none;
  ZDrawerToZBitmap drawer(none, MakeStyleContext());
  h = RichTextHeightForWidth(*document_, drawer, w, nullptr, fontIndex);
}

void ZRichTextLabel::PaintContent(ZDrawer& drawer) {
  if (document_) PaintRichText(*document_, drawer, placement.clientRect, false, fontIndex, ZColor(0u));
}

// --- the pin button ------------------------------------------------------------------------

ZPinButton::ZPinButton(ZControl* parent, const ZString& id, const ZContentRef& content, int32_t stateValue)
    : ZButton(parent, id, content) {
  state |= kSwitchable;
  ZContentRef switched = content;
  // MakeWritable has to come before the change, since both references may share one content and
  // the unswitched icon would be tinted too.
  switched.MakeWritable().iconColourIndex = stateValue;
  SetSwitchedContent(switched);
}

// --- the window --------------------------------------------------------------------------------

ZTourWindow::ZTourWindow(ZControl* mainWindow, ZTour* tour) : ZControl(nullptr, ZString("Tour")), tour_(tour) {
  SetControlType(ZControlType::kMenu);
  flags.autoSaveState = false;
  saveWindowPos = false;
  saveWindowSize = false;
  moveToScreenCenter = false;
  // A placeholder does not count as an owner; the window is then created without one.
  ZControl* owner = mainWindow && !mainWindow->IsPlaceholder() ? mainWindow : nullptr;
  ZTopLevel::CreateWindow(this, owner, ZString(), 0, {0, 0}, {1, 1}, 0, 0);
  SetCaptionType(0);

  auto* body = new ZPanel(this, ZString("Body"), false);
  SetClientControl(body);
  body->layoutBorder = {Scale(this, 4, false), Scale(this, 4, true)};

  // Side layouts take their edge in the order they are made: the button row lies at the very
  // bottom with ButtonSpace above it, the title at the top with its space below. The text gets
  // what is left as the client control.
  auto* row = new ZSideLayout(body, ZSideLayout::kBottom);
  auto add = [&](ZButton* b, int32_t ratio, void (ZTourWindow::*handler)(ZEventArgs32*)) {
    b->layoutRatio.x = ratio;
    b->buttonClickEvent.Connect(this, handler);
    row->AddControlAndResetPlacement(b);
    return b;
  };
  skip_ = add(new ZButton(body, ZString("Skip"), CaptionOf("Skip")), 0, &ZTourWindow::OnSkip);
  // The help may only point to the caption button if the user can really see it. This is decided
  // once, when the window is built.
  const bool captionTour = [&] {
    ZControl* b = FindInCaptionPanel(mainWindow, ZString("Tour"));
    return b && b->IsVisible() && b->placement.size.x > 0 && b->placement.size.y > 0 && b->IsVisibleInTree(true);
  }();
  skip_->SetHelp(ZString(captionTour ? "<name>Skip</name> ends the tour. The <name>Tour</name> button in the caption "
                                       "starts it again."
                                     : "<name>Skip</name> ends the tour. <name>Interactive tour</name> in the help, "
                                       "<img icon=help> or F1, starts it again."));
  ZContentRef pinIcon;
  ZContentRef::FromIcon(pinIcon, kPinIcon, 0);
  pin_ = new ZPinButton(body, ZString("Pin"), pinIcon, 3);
  // The switched state lives in ZTour::pinned and not in this window, so the next tour window
  // finds it again.
  pin_->BindSwitchedFlag(&ZTour::pinned);
  add(pin_, 0, &ZTourWindow::OnPin);
  pin_->SetHelp(ZString(
      "<name><img icon=pin> Pin</name> keeps this window where it is for the following steps, so that "
      "<name>Next</name> stays under the mouse. All the tours remember it. Unpinned, the window moves next to "
      "whatever each step explains. Drag the window by its text to put it elsewhere. The arrow keys step through the "
      "tour as well."));
  counter_ = add(new ZButton(body, ZString("Counter"), CaptionOf("")), 100, &ZTourWindow::OnCounter);
  counter_->SetHelp(ZString("Click the step counter to see all the steps of the tour and jump to any of them."));
  back_ = add(new ZButton(body, ZString("Back"), CaptionOf("Back")), 0, &ZTourWindow::OnBack);
  next_ = add(new ZButton(body, ZString("Next"), CaptionOf("Next")), 0, &ZTourWindow::OnNext);

  (new ZSideLayout(body, ZSideLayout::kBottom))->AddControlAndResetPlacement(Spacer(body, "ButtonSpace", {8, 10}));
  title_ = new ZRichTextLabel(body, ZString("Title"));
  (new ZSideLayout(body, ZSideLayout::kTop))->AddControlAndResetPlacement(title_);
  titleSpace_ = Spacer(body, "TitleSpace", {8, 12});
  (new ZSideLayout(body, ZSideLayout::kTop))->AddControlAndResetPlacement(titleSpace_);
  text_ = new ZRichTextLabel(body, ZString("Text"));
  body->SetClientControl(text_);

  // Esc (27), Left (37) and Right (39) do the same as Skip, Back and Next.
  shortcutEvent.Connect(this, &ZTourWindow::OnSkipKey, ZShortcutEvent::Match{27});
  shortcutEvent.Connect(this, &ZTourWindow::OnBackKey, ZShortcutEvent::Match{37});
  shortcutEvent.Connect(this, &ZTourWindow::OnNextKey, ZShortcutEvent::Match{39});
}

ZTourWindow::~ZTourWindow() {
  // Its choice handler reaches the tour: it must not outlive the window.
  if (StepMenu()) ZDialogRows::CloseContextMenu();
  menu_ = nullptr;
}

void ZTourWindow::SetStepMenu(ZContextMenu* menu) {
  menu_ = menu;
  ZDialogRows::ReplaceContextMenu(menu);
}

// menu_ is not cleared when the menu is closed elsewhere, so it is only compared with the open
// popup and never dereferenced. The destructor relies on this to leave another popup alone.
ZContextMenu* ZTourWindow::StepMenu() const {
  return menu_ && ZDialogRows::ContextMenu() == menu_ ? menu_ : nullptr;
}

// before counts the steps ahead of this one: 2 with a total of 9 shows "3 / 9". The first step
// disables Back; the last one hides Skip and turns Next into Done, with OnNext still handling the
// click.
void ZTourWindow::ShowStep(ZTourStep* step, int32_t before, int32_t total, bool first, bool last) {
  ZString title("<l1>");
  // The title is plain text and must be escaped, whereas the step's text below is passed on as
  // markup.
  title.Append(EscapeMarkup(step->title));
  title_->SetText(title);
  title_->SetVisible(!step->title.IsEmpty());
  titleSpace_->SetVisible(!step->title.IsEmpty());
  text_->SetText(step->text);
  ZString count;
  AssignFromFormatter(count, ZFormatter("{0} / {1}").ArgInt(before + 1).ArgInt(total));
  ZContentRef counter;
  ZContentRef::FromText(counter, count, 24);
  counter.MakeWritable().definitionAlignment = 0;
  counter_->SetContent(counter);
  back_->SetEnabled(!first);
  skip_->SetVisible(!last);
  next_->SetContent(CaptionOf(last ? "Done" : "Next"));
  counter_->RequestRelayout();
  next_->RequestRelayout();
}

// Draws the border over the base frame as nested one-pixel rectangles with inclusive edges. A 100
// by 50 window gets {0,0,99,49}, then {1,1,98,48}. At the initial size of 1 by 1 the second would
// be {1,1,-1,-1}, so the loop stops.
bool ZTourWindow::PaintFrame(ZDrawer& drawer) {
  ZControl::PaintFrame(drawer);
  const int32_t n = Scale(this, 2, false);
  const ZColor colour = GetStyleColor(2);
  const ZPoint s = placement.size;
  for (int32_t j = 0; j < n; ++j) {
    const ZRect r{j, j, s.x - 1 - j, s.y - 1 - j};
    if (r.right < r.left || r.bottom < r.top) break;
    drawer.Rectangle(r, colour, zmode::kAlphaBlend);
  }
  return true;
}

void ZTourWindow::OnSkip(ZEventArgs32*) { tour_->OnSkip(); }
void ZTourWindow::OnPin(ZEventArgs32*) { tour_->OnPin(); }
void ZTourWindow::OnCounter(ZEventArgs32*) { tour_->ShowStepMenu(); }
void ZTourWindow::OnBack(ZEventArgs32*) { tour_->OnBack(); }
void ZTourWindow::OnNext(ZEventArgs32*) { tour_->OnNext(); }
void ZTourWindow::OnSkipKey(ZShortcutArgs*) { tour_->OnSkip(); }
void ZTourWindow::OnBackKey(ZShortcutArgs*) { tour_->OnBack(); }
void ZTourWindow::OnNextKey(ZShortcutArgs*) { tour_->OnNext(); }
