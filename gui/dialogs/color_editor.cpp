/*
 * Edits one ARGB colour through several linked views: palette swatches, an HSV field, seven
 * channel sliders, hex text and presets. The channel values are the shared state. Most edits build
 * a colour and pass it to SetColor, which rewrites the channels and refreshes the other views; the
 * handlers then call PostChange, because SetColor itself posts nothing. The field works on its own
 * h, s and v bytes and two prerendered bitmaps, and reports back through its change event. The
 * select button runs the editor in a modal dialog and copies its colour while it is open.
 */
#include "gui/dialogs/color_editor.h"

#include <algorithm>
#include <memory>

#include "core/random.h"
#include "data/data_item.h"
#include "data/variant.h"
#include "graphics/core/color.h"
#include "gui/content/name_tables.h"
#include "gui/controls/edit.h"
#include "gui/controls/value_controls.h"
#include "gui/factory/corner_layout.h"
#include "gui/factory/grid_layout.h"
#include "gui/factory/object_layout.h"
#include "gui/window/control_tree.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/header_button.h"
#include "gui/window/style.h"
#include "gui/window/top_level_window.h"
#include "gui/window/window_p.h"

namespace {

const ZHashedKey kColorKey("color"), kValueKey("value");

// Without a style painter the value comes back unscaled, so sizes can be asked for before a
// painter exists.
int32_t Scaled(const ZControl* c, int32_t v, bool vertical) {
  ZStyleWindowPainter* p = kv::gui_internal::PainterOf(c);
  return p ? p->ScaleValue(const_cast<ZControl*>(c), v, vertical) : v;
}

ZColor Hsv(uint8_t h, uint8_t s, uint8_t v) {
  ZColor c(0xFF000000u);
  ZColor::FromHsv(c, h, s, v);
  return c;
}

// A preset's swatch, kept alive by the content that shows it.
struct ZKeptSwatch final : ZContentPart {
  ZBitmap bitmap;
  ZKeptSwatch(int32_t w, int32_t h) : bitmap(w, h) {}
  // Starts from a 0 by 0 bitmap because the assignment that follows replaces it, size included.
  ZContentPart* Clone() const override {
    auto* copy = new ZKeptSwatch(0, 0);
    copy->bitmap = bitmap;
    return copy;
  }
};

ZContentRef Text(const char* text) {
  ZContentRef r;
  ZContentRef::FromText(r, ZString(text), 24);
  return r;
}

}  // namespace

ZSlot<ZColorEditorPresetBar> g_colorEditorPresetBarSlot;

// --- colour buttons ------------------------------------------------------------------

ZColorButton::ZColorButton(ZControl* parent, const ZString& id, const ZBinding<uint32_t>& colour)
    : ZButton(parent, id, ZContentRef()), colour_(colour) {}

// The return value lets OnEditorChanged post a change just when the colour really differs.
bool ZColorButton::SetColour(uint32_t colour) {
  if (colour_.Get() == colour) return false;
  colour_.Set(colour);
  Invalidate();
  return true;
}

void ZColorButton::ReadAttributes(ZDataItem& node) {
  ZButton::ReadAttributes(node);
  if (const ZVariant* v = node.FindAttribute(kColorKey)) SetColour(ZColor::FromHexText(v->AsString()).value);
}

void ZColorButton::GetContentSize(int32_t& width, int32_t& height) {
  width = Scaled(this, 32, false);
  height = Scaled(this, 16, true);
}

void ZColorButton::PaintContent(ZDrawer& drawer) {
  const ZRect& r = placement.clientRect;
  const ZColor frame = GetStyleColor(1);
  // The frame is inset by 4 and the fill by 5, which leaves a one-pixel ring: a client area from 0
  // to 31 gets its frame at 4 and 27 and its fill from 5 to 26.
  drawer.Rectangle({r.left + 4, r.top + 4, r.right - 4, r.bottom - 4}, frame, zmode::kAlphaBlend);
  // The swatch shows the colour itself: its own alpha is not painted.
  const ZColor fill((colour_.Get() & 0x00FFFFFFu) | uint32_t(frame.A()) << 24);
  drawer.FillRectangle({r.left + 5, r.top + 5, r.right - 5, r.bottom - 5}, fill, zmode::kAlphaBlend);
}

bool ZColorButton::SaveState(ZDataItem& item) {
  ZControl::SaveState(item);
  item.SetAttribute(kColorKey, ZVariant(ZColor::ToHexText(ZColor(colour_.Get()))));
  return true;
}

void ZColorButton::LoadState(ZDataItem& item) {
  ZControl::LoadState(item);
  // A missing attribute falls back to the current colour's own text, so loading then leaves the
  // colour as it is.
  const ZString text = item.GetAttributeText(kColorKey, ZColor::ToHexText(ZColor(colour_.Get())));
  SetColour(ZColor::FromHexText(text).value);
}

ZColorSelectButton::ZColorSelectButton(ZControl* parent, const ZString& id)
    : ZColorButton(parent, id, ZBinding<uint32_t>(0xFFFFFFFFu)) {}

void ZColorSelectButton::PostChange() {
  ZEventArgs24 args{nullptr, this, 0};
  changeEvent.Post(&g_mainEventQueue, args);
}

// Blocks in a modal loop and may outlive the button itself. While the dialog is open,
// OnEditorChanged copies the editor's colour into the button; afterwards the final colour is set
// once more, from the editor on OK or from the remembered value otherwise.
void ZColorSelectButton::Click(ZPoint at) {
  // The button's click, without the base's change: the one change comes after the dialog.
  ZEventArgs32 click{nullptr, this, at.x, at.y};
  buttonClickEvent.Post(&g_mainEventQueue, click);
  const uint32_t remembered = Colour();
  // Stands in as the parent when the window has no placeholder parent. It is static because the
  // dialog needs a parent that lasts beyond this call's locals.
  static ZControl fallbackTop(ZControl::kPlaceholder);
  ZControl* top = Window() && Window()->Parent() && Window()->Parent()->IsPlaceholder() ? Window()->Parent()
                                                                                          : &fallbackTop;
  auto* editor = new ZColorEditor(top, ZString("ColorEditor"), ZBinding<uint32_t>(remembered));
  ZDialogRows::AddOkCancelButtonRow(editor, 0, nullptr, ZContentRef(), ZContentRef());
  ZTopLevel::CreateWindow(editor, this, ZString("Select a color"), 0, {0, 0}, {1, 1}, 0, 0);
  editor->SetControlType(ZControlType::kWindow);
  editor->SetCaptionType(2);
  editor->RelayoutWindow();
  // Comes before the change event is connected, and passes true for the previous box so that it
  // shows the colour the dialog started with.
  editor->SetColor(remembered, true, true);
  editor_ = editor;
  editor->changeEvent.Connect(this, &ZColorSelectButton::OnEditorChanged);
  // The button's window may go while the dialog is open (it closes the dialog).
  ZDestroyMark buttonGone(this), editorGone(editor);
  const int32_t result = ZTopLevel::ShowModal(editor);
  // Once the button is gone no member may be touched, so this path uses only the locals and
  // returns without posting.
  if (buttonGone.destroyed) {
    if (!editorGone.destroyed) ZControl::Destroy(editor);
    return;
  }
  // The editor is read only if it still exists; a dialog that ended with its editor destroyed
  // counts as cancelled.
  const uint32_t chosen =
      result == zmodal::kOk && !editorGone.destroyed ? editor->ComposedColour() : remembered;
  // Cleared before the editor is destroyed, so that a change event still in the queue finds null
  // in OnEditorChanged and is dropped.
  editor_ = nullptr;
  if (!editorGone.destroyed) ZControl::Destroy(editor);
  // After a cancel this undoes the live preview. The change below is posted even if the colour is
  // the same as before.
  SetColour(chosen);
  PostChange();
}

void ZColorSelectButton::OnEditorChanged(ZEventArgs24* args) {
  if (!args->sender || !editor_) return;
  if (SetColour(editor_->ComposedColour())) PostChange();
}

// --- the field -----------------------------------------------------------------------

ZColorField::ZColorField(ZControl* parent) : ZControl(parent, ZString("field")), square_(256, 256), strip_(24, 256) {
  SetControlType(ZControlType::kNoBackground);
  Render();
}

void ZColorField::Render() {
  RenderSquare();
  RenderStrip();
}

// The square shows the two components that the strip does not, with the strip's component held
// fixed: saturation by value in mode 0, hue by value in mode 1, hue by saturation in mode 2. It
// therefore needs redrawing when the strip's component or the mode changes.
void ZColorField::RenderSquare() {
  for (int32_t y = 0; y < 256; ++y) {
    // Row 0 is the top, the bright end.
    const uint8_t up = uint8_t(255 - y);
    for (int32_t x = 0; x < 256; ++x) {
      const uint8_t c = uint8_t(x);
      const ZColor colour = mode == 0 ? Hsv(h, c, up) : mode == 1 ? Hsv(c, s, up) : Hsv(c, up, v);
      square_.PixelWord(x, y) = colour.value;
    }
  }
  square_.SetChanged();
}

// In mode 0 the strip shows full-strength hues and depends on no other component; in modes 1 and 2
// it depends on the two components picked in the square.
void ZColorField::RenderStrip() {
  for (int32_t i = 0; i < 256; ++i) {
    const uint8_t c = uint8_t(i);
    const ZColor colour = mode == 0 ? Hsv(c, 255, 255) : mode == 1 ? Hsv(h, c, v) : Hsv(h, s, c);
    // Component 0 is at the bottom: i = 10 fills row 245 and i = 255 fills row 0.
    for (int32_t x = 0; x < 24; ++x) strip_.PixelWord(x, 255 - i) = colour.value;
  }
  strip_.SetChanged();
}

// Inverts the mapping of RenderSquare and has to change with it. In mode 0, s = 200 and v = 55
// give the point (200, 200).
ZPoint ZColorField::MarkerPoint() const {
  if (mode == 0) return {s, 255 - v};
  if (mode == 1) return {h, 255 - v};
  return {h, 255 - s};
}

void ZColorField::GetContentSize(int32_t& width, int32_t& height) {
  width = 312;
  height = 256;
}

void ZColorField::PaintContent(ZDrawer& drawer) {
  // Right and bottom edges are inclusive here: 0 to 255 covers the 256 pixels of the square, as
  // kStripX to kStripX + 23 covers the strip's 24.
  drawer.BitBlt({0, 0, 255, 255}, &square_, {0, 0}, 255, zmode::kCopy);
  const ZPoint m = MarkerPoint();
  const ZColor under(square_.PixelWord(m.x, m.y));
  // Fixed-point luma with weights that add up to 65535, so the result stays within a byte. Pure
  // red gives 76 and gets a white marker; pure green gives 149 and gets a black one.
  const int32_t luminance = (19595 * under.R() + 38469 * under.G() + 7471 * under.B()) >> 16;
  const ZColor marker((luminance < 128 ? 0x00FFFFFFu : 0u) | uint32_t(under.A()) << 24);
  drawer.Circle(m, 4, marker, zmode::kAlphaBlend);
  drawer.BitBlt({kStripX, 0, kStripX + 23, 255}, &strip_, {0, 0}, 255, zmode::kCopy);
  // The same bottom-up mapping as in RenderStrip, so the two line marks sit beside the row of the
  // current component.
  const int32_t y = 255 - (mode == 0 ? h : mode == 1 ? s : v);
  const ZColor line = GetStyleColor(1);
  drawer.FillRectangle({264, y, 271, y}, line, zmode::kAlphaBlend);
  drawer.FillRectangle({296, y, 304, y}, line, zmode::kAlphaBlend);
}

int32_t ZColorField::OnEvent(ZInputEvent& event) {
  // Moves count only while the left button is held on this control; everything else goes to the
  // base class.
  if ((event.type != zinput::kLeftDown && event.type != zinput::kMouseMove) || !leftPressed)
    return ZControl::OnEvent(event);
  const int32_t x = event.x - placement.origin.x, y = event.y - placement.origin.y;
  // Clamping keeps a captured drag valid outside the control: y = 300 becomes 255 and yields 0,
  // while y = -20 yields 255.
  const uint8_t d = uint8_t(255 - std::clamp(y, 0, 255));
  // The strip's area starts at its left line mark, x 264. The gap from 256 to 263 belongs to the
  // square and clamps to column 255.
  if (x > 263) {
    (mode == 0 ? h : mode == 1 ? s : v) = d;
    // A drag on the strip changes the one component that the square holds fixed, and the strip's
    // own picture does not depend on it. The other branch is the reverse case.
    RenderSquare();
  } else {
    const uint8_t c = uint8_t(std::clamp(x, 0, 255));
    if (mode == 0) s = c, v = d;
    else if (mode == 1) h = c, v = d;
    else h = c, s = d;
    RenderStrip();
  }
  Invalidate();
  ZEventArgs24 args{nullptr, this, 0};
  changeEvent.Post(&g_mainEventQueue, args);
  return 1;
}

// --- the editor ------------------------------------------------------------------------

ZColorEditor::ZColorEditor(ZControl* parent, const ZString& id, const ZBinding<uint32_t>& colour)
    : ZPanel(parent, id, true), colour_(colour) {
  // Its state loads the colour only for an owner that asks for it.
  flags.autoSaveState = false;
  for (auto& v : values_) {
    // The range 0 to 255 matches the byte that each channel fills in ComposedColour.
    v = std::make_unique<ZIntParamValue>(255, 0, 255);
    v->defaultValue = 128;
    v->increment = 1;
    v->maxIncrement = 10;
  }
  presets_.SetSource(this, ZString("zcolor"), nullptr, ZString());
  // A colour loaded from a preset or built from them is a change like any other.
  presets_.presetLoaded = [this](void*) { PostChange(); };
  presets_.changed = [this](ZPresetManager&) { PostChange(); };

  auto header = [&](const char* name, const char* text, const char* help, bool withAlpha) {
    auto* b = new ZHeaderButton();
    b->name = ZString(name);
    ZContentRef::FromTextAndIcon(b->icon, text, StdIconNames().Find(ZString("randomize")), 24);
    b->help = ZString(help);
    b->onClick = [this, withAlpha] { Randomize(withAlpha); };
    AddHeaderButton(b);
  };
  header("Random", "Random",
         "<name><img icon=randomize> Random</name> button generates a random color without changing the alpha channel "
         "(opacity).",
         false);
  header("RandomizeWithAlpha", "Random with alpha",
         "<name><img icon=randomize> Random with alpha</name> button generates a random color, including a random "
         "alpha channel (opacity).",
         true);

  // The bar is optional; with an empty slot the editor keeps just the two random buttons.
  if (ZColorEditorPresetBar* bar = g_colorEditorPresetBarSlot.Get()) bar->AddButtons(*this);

  auto* greys = new ZSideLayout(this, ZSideLayout::kTop);
  // Nine greys from black to white: i = 4 gives 127, so the swatch is 0xFF7F7F7F.
  for (int32_t i = 0; i <= 8; ++i) AddSwatch(greys, 0xFF000000u + uint32_t(255 * i / 8) * 0x010101u);
  // 21 columns hold ten saturated swatches, the spacer and ten paler ones, so each brightness
  // takes exactly one row. Changing either count breaks the rows.
  auto* palette = new ZGridLayout(this, 21);
  for (int32_t value : {255, 191, 127, 63})
    for (int32_t saturation : {255, 127}) {
      // Hue is a byte, not degrees. Dividing by 10 stops the last swatch at 229, short of 255,
      // where the hue circle would come back round to red.
      for (int32_t i = 0; i < 10; ++i) AddSwatch(palette, Hsv(uint8_t(i * 255 / 10), uint8_t(saturation), uint8_t(value)).value);
      if (saturation == 255) {
        auto* spacer = new ZControl(this, ZString());
        spacer->SetControlType(ZControlType::kEmpty);
        spacer->minClientSize = {20, 1};
        palette->AddControlAndResetPlacement(spacer);
      }
    }
  new ZRectLayout(this, 0, 10, 0, 0);

  field_ = new ZColorField(this);
  (new ZSideLayout(this, ZSideLayout::kLeft))->AddControlAndResetPlacement(field_);
  field_->changeEvent.Connect(this, &ZColorEditor::OnField);

  auto* grid = new ZGridLayout(this, 2);
  const char* names[kChannelCount] = {"Red", "Green", "Blue", "Alpha", "Hue", "Saturation", "Value"};
  // The names follow the Channel enum, and sliders_ is filled in the same order, so that OnSlider
  // can use a slider's index as its channel.
  for (int32_t c = 0; c < kChannelCount; ++c) {
    ZString labelId(names[c]);
    labelId.Append(ZString("label"));
    if (c < kHue) {
      grid->AddControlAndResetPlacement(new ZLabel(this, labelId, Text(names[c])));
    } else {
      auto* box = new ZCheckBox(this, labelId, Text(names[c]), ZBoolSource::Value(c - kHue == field_->mode));
      box->options |= ZCheckBox::kRadio;
      box->group = &modes_;
      // Boxes are added in the order hue, saturation, value, so an index in this list is also a
      // field mode.
      modes_.boxes.push_back(box);
      box->changeEvent.Connect(this, &ZColorEditor::OnMode);
      grid->AddControlAndResetPlacement(box);
    }
    auto* slider = new ZTracker(this, ZString(names[c]), values_[c].get(), false);
    slider->minClientSize.x = 64;
    slider->changeEvent.Connect(this, &ZColorEditor::OnSlider);
    grid->AddControlAndResetPlacement(slider);
    sliders_.push_back(slider);
  }
  hex_ = new ZEdit(this, ZString("hex"), ZString(), false);
  CreateCaptionLabel(this, Text("Hex"), hex_);
  hex_->enterEvent.Connect(this, &ZColorEditor::OnHexEnter);
  new ZRectLayout(this, 10, 10, 10, 10);

  auto* boxes = new ZObjectLayout(this, ZObjectLayout::kHorizontal);
  box_ = new ZColorBox(this, ZString("ColorBox"));
  previousBox_ = new ZColorBox(this, ZString("ColorBoxPrevious"));
  previousBox_->clickable = true;
  previousBox_->clickEvent.Connect(this, &ZColorEditor::OnPrevious);
  boxes->AddControlAndResetPlacement(box_);
  boxes->AddControlAndResetPlacement(previousBox_);
  // Has to stay last: SetColor uses the field, the sliders, the hex edit and both boxes without
  // checking for null.
  SetColor(colour_, true, true);
}

ZColorEditor::~ZColorEditor() = default;

ZColorButton* ZColorEditor::AddSwatch(ZLayout* layout, uint32_t colour) {
  auto* b = new ZColorButton(this, ZString(), ZBinding<uint32_t>(colour));
  b->SetShowBackground(false);
  b->minClientSize.y = 32;
  b->flags.tabStop = false;
  b->buttonClickEvent.Connect(this, &ZColorEditor::OnSwatch);
  layout->AddControlAndResetPlacement(b);
  return b;
}

// Reads just the four ARGB channels. A change to hue, saturation or value counts only after it has
// been converted into red, green and blue.
uint32_t ZColorEditor::ComposedColour() const {
  return uint32_t(ChannelValue(kAlpha)) << 24 | uint32_t(ChannelValue(kRed)) << 16 |
         uint32_t(ChannelValue(kGreen)) << 8 | uint32_t(ChannelValue(kBlue));
}

// Brings the views in line with one colour. updateField is false when the field itself is the
// source of the change; updatePrevious is true for a new starting colour and false for an edit, so
// the previous box keeps something to go back to. No change is posted, which leaves loading silent
// and the post to the caller.
void ZColorEditor::SetColor(const ZBinding<uint32_t>& colour, bool updateField, bool updatePrevious) {
  colour_ = colour;
  const ZColor c(colour_.Get());
  *values_[kRed]->value = c.R();
  *values_[kGreen]->value = c.G();
  *values_[kBlue]->value = c.B();
  *values_[kAlpha]->value = c.A();
  uint8_t h = 0, s = 0, v = 0;
  ZColor::ToHsv(c, h, s, v);
  // A grey or black keeps the last hue and saturation.
  *values_[kValue]->value = v;
  // Black has no meaningful hue or saturation, so both channels stay as they were. A grey writes
  // its saturation of 0 and keeps the hue alone: 0xFF808080 after hue 20 leaves value 128,
  // saturation 0 and hue 20.
  if (v != 0) {
    *values_[kSaturation]->value = s;
    if (s != 0) *values_[kHue]->value = h;
  }
  for (auto& value : values_) value->changed = true;
  for (ZTracker* slider : sliders_) slider->Invalidate();
  if (updateField) {
    field_->h = uint8_t(ChannelValue(kHue));
    field_->s = uint8_t(ChannelValue(kSaturation));
    field_->v = uint8_t(ChannelValue(kValue));
    field_->v = v;
    // Applies the same rule to the field, whose marker would otherwise jump to hue 0 on a grey or
    // black.
    if (v != 0) {
      field_->s = s;
      if (s != 0) field_->h = h;
    }
    field_->Render();
    field_->Invalidate();
  }
  hex_->SetText(ZColor::ToHexText(c));
  box_->customColour = c.value;
  box_->Invalidate();
  if (updatePrevious) {
    previous_ = c.value;
    previousBox_->customColour = c.value;
    previousBox_->Invalidate();
  }
  Invalidate();
}

void ZColorEditor::PostChange() {
  ZEventArgs24 args{nullptr, this, 0};
  changeEvent.Post(&g_mainEventQueue, args);
}

void ZColorEditor::Randomize(bool withAlpha) {
  uint32_t draws[4];
  // All four numbers are drawn even when alpha is kept, so both buttons advance the generator by
  // the same amount.
  for (uint32_t& d : draws) d = zrandom::Next32();
  // Bits 16..23 of each new state are bits 0..7 of the 32-bit output.
  auto byte = [&](int32_t i) { return draws[i] & 0xFFu; };
  const uint32_t alpha = withAlpha ? byte(0) : uint32_t(ChannelValue(kAlpha));
  // With low bytes 0x10, 0x20, 0x30 and 0x40 in drawing order and alpha included, the colour is
  // 0x10403020.
  SetColor(alpha << 24 | byte(3) << 16 | byte(2) << 8 | byte(1), true, false);
  PostChange();
}

void ZColorEditor::OnSwatch(ZEventArgs32* args) {
  auto* swatch = static_cast<ZColorButton*>(args->sender);
  SetColor(swatch->Colour(), true, false);
  PostChange();
}

// The field is the source here, so SetColor is told to leave it alone. The HSV channels are
// written again after that call because SetColor derives them from the rounded RGB colour.
void ZColorEditor::OnField(ZEventArgs24*) {
  *values_[kHue]->value = field_->h;
  *values_[kSaturation]->value = field_->s;
  *values_[kValue]->value = field_->v;
  ZColor c(ComposedColour());
  ZColor::FromHsv(c, field_->h, field_->s, field_->v);
  SetColor(c.value, false, false);
  // The box's own values stand: read back from the colour, a dark or pale pick
  // would lose its hue and saturation.
  *values_[kHue]->value = field_->h;
  *values_[kSaturation]->value = field_->s;
  *values_[kValue]->value = field_->v;
  PostChange();
}

// A red, green, blue or alpha slider is already part of the composed colour. A hue, saturation or
// value slider has to be converted first, or SetColor would overwrite its move with values taken
// from the unchanged RGB.
void ZColorEditor::OnSlider(ZEventArgs24* args) {
  int32_t index = 0;
  while (index < kChannelCount && sliders_[index] != args->sender) ++index;
  ZColor c(ComposedColour());
  if (index >= kHue && index < kChannelCount)
    ZColor::FromHsv(c, uint8_t(ChannelValue(kHue)), uint8_t(ChannelValue(kSaturation)), uint8_t(ChannelValue(kValue)));
  SetColor(c.value, true, false);
  PostChange();
}

// The state check picks out the box that was switched on; an event from a box that was switched
// off leaves the mode alone.
void ZColorEditor::OnMode(ZEventArgs24* args) {
  for (size_t i = 0; i < modes_.boxes.size(); ++i)
    if (modes_.boxes[i] == args->sender && modes_.boxes[i]->GetState()) field_->mode = int32_t(i);
  field_->Render();
  field_->Invalidate();
}

void ZColorEditor::OnHexEnter(ZEventArgs24*) {
  SetColor(ZColor::FromHexText(hex_->Text()).value, true, false);
  PostChange();
}

void ZColorEditor::OnPrevious(ZEventArgs32*) {
  // The previous colour is not replaced, so clicking again after further edits returns to the same
  // colour.
  SetColor(previous_, true, false);
  PostChange();
}

// --- presets, definitions and state -----------------------------------------------------

bool ZColorEditor::GetPresetName(ZDataItem& preset, ZContentRef& content) {
  const ZColor c = ZColor::FromHexText(preset.GetAttributeText(kValueKey, ZString()));
  // Allocated on the heap and shared, so that the bitmap's address stays the same when ownership
  // moves into the content below.
  auto kept = std::make_shared<ZKeptSwatch>(Scaled(this, 48, false), Scaled(this, 24, true));
  ZBitmap& bitmap = kept->bitmap;
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    for (int32_t x = 0; x < bitmap.Width(); ++x) bitmap.PixelWord(x, y) = c.value;
  ZContentRef::FromBitmap(content, &bitmap, 0);
  // Hands the swatch to the content, which keeps the pixels alive after this method returns.
  content.MakeWritable().KeepBitmap(std::move(kept));
  return true;
}

bool ZColorEditor::SavePreset(ZDataItem& preset, int32_t, void*, bool, const ZString&) {
  preset.SetAttribute(kValueKey, ZVariant(ZColor::ToHexText(ZColor(ComposedColour()))));
  return true;
}

// Posts no change itself; the presetLoaded callback set in the constructor does that.
bool ZColorEditor::LoadPreset(ZDataItem& preset, void*) {
  SetColor(ZColor::FromHexText(preset.GetAttributeText(kValueKey, ZString())).value, true, false);
  return true;
}

void ZColorEditor::ReadAttributes(ZDataItem& node) {
  ZPanel::ReadAttributes(node);
  if (const ZVariant* v = node.FindAttribute(kColorKey)) SetColor(ZColor::FromHexText(v->AsString()).value, true, true);
}

void ZColorEditor::GetContentSize(int32_t& width, int32_t& height) {
  width = Scaled(this, 32, false);
  height = Scaled(this, 32, true);
}

// Watches the mouse for the children and captures it for the field or a slider once a drag begins.
// A plain click never captures, since that waits for the first move with the left button down. The
// event goes on to the panel in each case.
int32_t ZColorEditor::OnWindowMouse(ZControl* child, ZInputEvent& event) {
  const auto editsByDrag = [&](ZControl* c) {
    return c == field_ || std::find(sliders_.begin(), sliders_.end(), c) != sliders_.end();
  };
  switch (event.type) {
    case zinput::kLeftDown:
    case zinput::kLeftDoubleClick:
      dragged_ = editsByDrag(child) ? child : nullptr;
      capturing_ = false;
      break;
    case zinput::kRightDown:
    case zinput::kMiddleDown:
    case zinput::kLeftUp:
      dragged_ = nullptr;
      capturing_ = false;
      break;
    case zinput::kMouseMove:
      // Ends a drag whose button release was not seen here, for instance because it happened
      // elsewhere.
      if (!(event.modifiers & zinput::kLeftButton)) {
        dragged_ = nullptr;
        capturing_ = false;
      } else if (dragged_ && !capturing_) {
        // A drag that leaves the control keeps editing it.
        SetMouseCapture(dragged_);
        capturing_ = true;
      }
      break;
    default:
      break;
  }
  return ZPanel::OnWindowMouse(child, event);
}

bool ZColorEditor::SaveState(ZDataItem& item) {
  ZPanel::SaveState(item);
  item.SetAttribute(kColorKey, ZVariant(ZColor::ToHexText(ZColor(ComposedColour()))));
  return true;
}

void ZColorEditor::LoadState(ZDataItem& item) {
  ZPanel::LoadState(item);
  // The constructor turns this flag off, so the colour is restored only where an owner has turned
  // it on; the panel's own state is loaded either way.
  if (!flags.autoSaveState) return;
  const ZString text = item.GetAttributeText(kColorKey, ZColor::ToHexText(ZColor(ComposedColour())));
  SetColor(ZColor::FromHexText(text).value, true, true);
  // Takes the mode from the checked box, so that the field and the radio group agree after
  // loading.
  for (size_t i = 0; i < modes_.boxes.size(); ++i)
    if (modes_.boxes[i]->GetState()) field_->mode = int32_t(i);
  // SetColor above rendered with the mode that was set before, so both bitmaps have to be drawn
  // again.
  field_->Render();
  field_->Invalidate();
}
