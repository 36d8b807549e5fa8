// The colour editor and colour buttons on the headless backend: black keeping hue
// and saturation, the random buttons' draws, hex entry, the previous colour, preset
// slots, the field's bitmaps and marker, a drag leaving the field, the select
// button's modal dialog and the buttons' "color".
#include "gui/dialogs/color_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/random.h"
#include "data/data_item.h"
#include "data/variant.h"
#include "graphics/core/color.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/recording_drawer_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/edit.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/styles/caption_testing.h"
#include "gui/window/header_button.h"
#include "tests/support/gui_test_bed.h"

namespace {

// Counts the change events it is connected to. Tests that expect an exact number zero count right
// before the step they measure, so events from the set-up don't show in it.
struct Changes : ZEventReceiver {
  int32_t count = 0;
  void OnChange(ZEventArgs24*) { ++count; }
};

// FromHsv writes into an existing colour and is given no alpha, so c starts out as opaque black.
ZColor Hsv(uint8_t h, uint8_t s, uint8_t v) {
  ZColor c(0xFF000000u);
  ZColor::FromHsv(c, h, s, v);
  return c;
}

// Members are destroyed in reverse order, so style and controls outlive bed and the window that
// was handed a pointer to style. editor stays null until a test calls Make or builds an editor
// itself.
struct ColorEditors : ::testing::Test {
  ZScrollBarTestStyle style;
  ZDialogControlsScope controls;
  ZGuiTestBed bed;
  ZRecordingWindow* w = bed.NewWindow("w", {10, 10}, {700, 600});
  Changes changes;
  ZColorEditor* editor = nullptr;

  ColorEditors() { w->SetStyle(&style); }
  // Puts the editor into window "w" under the id "ed", hence the "w/ed/..." paths in the tests. It
  // returns with the window shown, laid out and its pending work drained, so that input injected
  // next meets a settled layout.
  void Make(uint32_t colour) {
    editor = new ZColorEditor(w, ZString("ed"), ZBinding<uint32_t>(colour));
    editor->changeEvent.Connect(&changes, &Changes::OnChange);
    w->SetClientControl(editor);
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
  // A click on the header button's caption button.
  void PressHeader(const char* name) {
    // Reads editor at the time of the call, so it also serves the random test, whose editor sits
    // in a window other than w.
    ClickHeaderButton(bed, editor, name);
    bed.DrainPending();
  }
};

TEST_F(ColorEditors, BlackKeepsHueAndSaturation) {
  Make(0xFF3366CCu);
  uint8_t h = 0, s = 0, v = 0;
  // The expected hue and saturation are computed from 3366CC, so no rounding of the conversion is
  // written into the test.
  ZColor::ToHsv(ZColor(0xFF3366CCu), h, s, v);
  editor->SetColor(0xFF000000u, true, false);
  // Black has no hue or saturation of its own. Both the editor's channels and the field must still
  // hold those of 3366CC, or dragging the value back up from black would give a grey.
  EXPECT_EQ(editor->ChannelValue(ZColorEditor::kValue), 0);
  EXPECT_EQ(editor->ChannelValue(ZColorEditor::kHue), h);
  EXPECT_EQ(editor->ChannelValue(ZColorEditor::kSaturation), s);
  EXPECT_EQ(editor->Field()->h, h);
  EXPECT_EQ(editor->Field()->s, s);
  EXPECT_EQ(editor->Field()->v, 0);
  // A grey keeps the hue only.
  editor->SetColor(0xFF808080u, true, false);
  // A grey does have a saturation, namely 0, which replaces the kept one. The hue still comes from
  // 3366CC, now carried through two colours that have none.
  EXPECT_EQ(editor->ChannelValue(ZColorEditor::kSaturation), 0);
  EXPECT_EQ(editor->ChannelValue(ZColorEditor::kHue), h);
}

// The result is predicted rather than merely checked for change: the test seeds the generator,
// takes four draws, seeds it again with the same number and then clicks, so the button gets the
// same draws.
TEST_F(ColorEditors, RandomButtonsDrawFromTheSharedGenerator) {
  // The header buttons show in a caption bar, as in the colour dialog: a window of
  // its own in the captions style, gone before that style and its fonts.
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  // Declared after fonts, so it is destroyed before them.
  std::unique_ptr<ZTexturedStyle> captions = CaptionFixtureStyle();
  ZRecordingWindow* framed = bed.NewWindow("framed", {10, 10}, {700, 600});
  framed->SetStyle(captions.get());
  editor = new ZColorEditor(framed, ZString("ed"), ZBinding<uint32_t>(0x80123456u));
  editor->changeEvent.Connect(&changes, &Changes::OnChange);
  FrameWithCaption(editor);
  framed->SetClientControl(editor);
  framed->modeless = true;
  framed->Show();
  framed->RelayoutWindow();
  bed.DrainPending();
  for (bool withAlpha : {false, true}) {
    zrandom::Seed(12345);
    uint32_t d[4];
    for (uint32_t& x : d) x = zrandom::Next32() & 0xFF;
    zrandom::Seed(12345);
    // Each round starts from the same colour, which matters for the first one, where the alpha 80
    // has to survive. The counter is zeroed after this call so that it counts the click alone.
    editor->SetColor(0x80123456u, true, false);
    changes.count = 0;
    PressHeader(withAlpha ? "RandomizeWithAlpha" : "Random");
    // The first draw is used up in both modes, even when the alpha is kept; blue, green and red
    // are the second, third and fourth. Draws of 01, 02, 03, 04 give 80040302 for "Random" and
    // 01040302 for "RandomizeWithAlpha".
    const uint32_t alpha = withAlpha ? d[0] : 0x80;
    EXPECT_EQ(editor->Colour(), alpha << 24 | d[3] << 16 | d[2] << 8 | d[1]) << withAlpha;
    EXPECT_EQ(changes.count, 1);
  }
  // captions and fonts are locals while bed is a member that outlives them, so the window can't be
  // left to the fixture's teardown. editor dangles from here on.
  bed.Delete(framed);
}

TEST_F(ColorEditors, HexEntryAndThePreviousColour) {
  Make(0xFF0000FFu);
  auto* hex = dynamic_cast<ZEdit*>(bed.Find("w/ed/hex"));
  ASSERT_TRUE(hex);
  // The text puts alpha last (RRGGBBAA) while the colour word puts it first (AARRGGBB), so opaque
  // blue, FF0000FF, reads 0000FFFF.
  EXPECT_EQ(hex->Text().ToUtf8(), "0000FFFF");
  hex->SetFocus();
  struct Case {
    const char* text;
    uint32_t colour;
  } cases[] = {{"FF0000", 0xFFFF0000u}, {"FF000080", 0x80FF0000u}, {"00ff0040", 0x4000FF00u}};
  // Six digits give an opaque colour here; with eight, the last two are the alpha. In "00ff0040"
  // the 40 moves to the top, giving 4000FF00, and lower-case digits are accepted.
  for (const Case& k : cases) {
    hex->SetText(ZString(k.text));
    // Key 13 is Enter. The colour is read only after it, so the case covers committing the text,
    // not just setting it.
    bed.Inject({{zmsg::kKeyDown, "w/ed/hex", {}, 0, 13}, {zmsg::kKeyUp, "w/ed/hex", {}, 0, 13}});
    EXPECT_EQ(editor->Colour(), k.colour) << k.text;
  }
  ZControl* previous = bed.Find("w/ed/ColorBoxPrevious");
  ASSERT_TRUE(previous);
  ZCursorImage* custom = nullptr;
  EXPECT_EQ(previous->GetCursorAt({1, 1}, custom), 4);
  // The box holds the colour the editor was made with, not the last entry: after three hex entries
  // the click goes back to FF0000FF.
  bed.Inject({{zmsg::kLeftDown, "w/ed/ColorBoxPrevious", {}, zinput::kLeftButton},
              {zmsg::kLeftUp, "w/ed/ColorBoxPrevious", {}}});
  EXPECT_EQ(editor->Colour(), 0xFF0000FFu);
  EXPECT_EQ(editor->ComposedColour(), 0xFF0000FFu);
}

// Stands in for the real preset bar: it adds no buttons and only counts how often the editor asks
// for them.
struct PresetBar : ZColorEditorPresetBar {
  int32_t calls = 0;
  void AddButtons(ZColorEditor&) override { ++calls; }
};

TEST_F(ColorEditors, PresetSlots) {
  PresetBar bar;
  // Has to be in place before Make, because the editor asks the bar for its buttons while it is
  // being set up. bar is declared first and so outlives the override that points to it.
  ZSlot<ZColorEditorPresetBar>::Override use(g_colorEditorPresetBarSlot, &bar);
  Make(0x80112233u);
  EXPECT_EQ(bar.calls, 1);
  EXPECT_EQ(editor->Presets().IsBound(), true);
  ZDataItem preset(ZString("preset"));
  ASSERT_TRUE(editor->SavePreset(preset, 0, nullptr, true, ZString()));
  // Presets use the order of the hex box, alpha last: 80112233 is stored as 11223380.
  EXPECT_EQ(preset.GetAttributeText(ZHashedKey("value"), ZString()).ToUtf8(), "11223380");
  // Moves the editor away from the saved colour, so the check after loading can't pass on the old
  // value.
  editor->SetColor(0xFFFFFFFFu, true, false);
  ASSERT_TRUE(editor->LoadPreset(preset, nullptr));
  EXPECT_EQ(editor->Colour(), 0x80112233u);
  ZContentRef shown;
  ASSERT_TRUE(editor->GetPresetName(preset, shown));
  // A preset without a name still yields a content object; its text is empty.
  ASSERT_TRUE(shown.Get());
  EXPECT_TRUE(shown.Get()->Text().IsEmpty());
}

TEST_F(ColorEditors, FieldBitmapsAndMarkerPerMode) {
  Make(0xFF3366CCu);
  ZColorField* f = editor->Field();
  f->h = 40;
  f->s = 200;
  f->v = 100;
  // mode picks the channel shown on the strip: hue for 0, saturation for 1, value for 2. The
  // square shows the other two, with hue across if it is one of them, otherwise saturation.
  struct Case {
    int32_t mode;
    // Rows run downwards from 255, so row 20 of the square stands for 255 - 20 = 235 and row 5 of
    // the strip for 250. The hue strip is drawn at full saturation and value; the other two use
    // the field's current channels.
    ZColor squareAt10x20, stripRow5;
    // The marker follows the same axes. In mode 0 it is at x = saturation 200 and y = 255 - value
    // 100 = 155; in mode 2 at x = hue 40 and y = 255 - saturation 200 = 55.
    ZPoint marker;
  } cases[] = {
      {0, Hsv(40, 10, 235), Hsv(250, 255, 255), {200, 155}},
      {1, Hsv(10, 200, 235), Hsv(40, 250, 100), {40, 155}},
      {2, Hsv(10, 235, 100), Hsv(40, 200, 250), {40, 55}},
  };
  for (const Case& k : cases) {
    f->mode = k.mode;
    // The channels and mode are plain fields set directly, so the bitmaps have to be rendered
    // again before their pixels are read.
    f->Render();
    EXPECT_EQ(f->Square().PixelWord(10, 20), k.squareAt10x20.value) << k.mode;
    EXPECT_EQ(f->Strip().PixelWord(23, 5), k.stripRow5.value) << k.mode;
    EXPECT_EQ(f->MarkerPoint().x, k.marker.x) << k.mode;
    EXPECT_EQ(f->MarkerPoint().y, k.marker.y) << k.mode;
  }
  // The marker is white on a dark pixel and black on a light one.
  for (uint8_t v : {uint8_t(30), uint8_t(250)}) {
    f->mode = 0;
    // With saturation 0 the pixel under the marker is a grey, as bright as v, whatever the hue.
    f->s = 0;
    f->v = v;
    f->Render();
    ZRecordingDrawer rec;
    f->PaintContent(rec);
    std::string circle;
    for (const std::string& s : rec.calls)
      if (s.rfind("Circle", 0) == 0) circle = s;
    // 128 merely separates the two samples, 30 and 250; it doesn't pin down where the field
    // switches colour.
    EXPECT_NE(circle.find(v < 128 ? "FFFFFFFF" : "FF000000"), std::string::npos) << circle;
  }
}

TEST_F(ColorEditors, ADragThatLeavesTheFieldKeepsEditing) {
  Make(0xFF3366CCu);
  ZColorField* f = editor->Field();
  f->mode = 0;
  bed.Inject({{zmsg::kLeftDown, "w/ed/field", {100, 100}, zinput::kLeftButton, 0, true}});
  // In mode 0, x is the saturation and y counts down from full value: the point (100, 100) gives s
  // = 100 and v = 255 - 100 = 155.
  EXPECT_EQ(f->s, 100);
  EXPECT_EQ(f->v, 155);
  // Far left of and below the field: held to its edges.
  bed.Inject({{zmsg::kMouseMove, "w/ed/field", {-40, 300}, zinput::kLeftButton, 0, true},
              {zmsg::kMouseMove, "w/ed/field", {-50, 400}, zinput::kLeftButton, 0, true}});
  // x = -50 is held to 0, so the saturation is 0; y = 400 is held to 255, so the value is 255 -
  // 255 = 0.
  EXPECT_EQ(f->s, 0);
  EXPECT_EQ(f->v, 0);
  bed.Inject({{zmsg::kLeftUp, "w/ed/field", {-50, 400}, 0, 0, true}});
  EXPECT_EQ(editor->ChannelValue(ZColorEditor::kValue), 0);
  // Only a lower bound, which leaves open how many events the moves raise.
  EXPECT_GE(changes.count, 2);
}

TEST_F(ColorEditors, SwatchesAndTheColourBoxHandlers) {
  Make(0x80FFFFFFu);
  std::vector<ZColorButton*> swatches;
  // Takes the colour buttons in child order. The checks below depend on that order, since the
  // first nine have to be the greys from black to white.
  for (ZControl* c : editor->Children())
    if (auto* b = dynamic_cast<ZColorButton*>(c)) swatches.push_back(b);
  ASSERT_GE(swatches.size(), 9u);
  // After black, each grey is 32 * i - 1: 31 for i = 1, up to 255 for i = 8.
  const uint32_t greys[9] = {0, 31, 63, 95, 127, 159, 191, 223, 255};
  for (int32_t i = 0; i < 9; ++i) {
    changes.count = 0;
    const ZPoint at = ZGuiTestBed::CenterOf(swatches[size_t(i)]);
    // Sent to the window at the swatch's centre instead of being addressed to the swatch by its
    // path, so the swatch also has to be found under the mouse.
    bed.backend->InjectMouse(bed.H(w), zmsg::kLeftDown, at.x, at.y, zinput::kLeftButton);
    bed.backend->InjectMouse(bed.H(w), zmsg::kLeftUp, at.x, at.y, 0);
    bed.DrainPending();
    // Keeps the next click far enough away in time not to count as the second half of a double
    // click.
    bed.clock.Advance(1000);
    // The multiplication copies the grey into all three channels: 31 becomes 1F1F1F. A swatch also
    // sets the alpha, so the initial 80 turns into FF.
    EXPECT_EQ(editor->Colour(), 0xFF000000u | greys[i] * 0x010101u) << i;
    EXPECT_EQ(changes.count, 1) << i;
  }
  // A dark, pale pick in the box: its hue, saturation and value stand as picked,
  // the alpha slider's value is kept.
  editor->SetColor(0x80FFFFFFu, true, false);
  editor->Field()->mode = 0;
  // The square of mode 0 can't change the hue, so it is set on the field beforehand, after the
  // reset to white.
  editor->Field()->h = 170;
  bed.Inject({{zmsg::kLeftDown, "w/ed/field", {10, 250}, zinput::kLeftButton, 0, true},
              {zmsg::kLeftUp, "w/ed/field", {10, 250}, 0, 0, true}});
  EXPECT_EQ(editor->ChannelValue(ZColorEditor::kHue), 170);
  // x = 10 is the saturation and 255 - 250 = 5 the value. In a colour this dark the RGB channels
  // hardly differ (5 against about 4.8), so working the hue and saturation back out of RGB could
  // lose them.
  EXPECT_EQ(editor->ChannelValue(ZColorEditor::kSaturation), 10);
  EXPECT_EQ(editor->ChannelValue(ZColorEditor::kValue), 5);
  ZColor expected(0x80000000u);
  ZColor::FromHsv(expected, 170, 10, 5);
  // Only the RGB part of expected is used, so the check doesn't depend on what FromHsv does with
  // the alpha.
  EXPECT_EQ(editor->Colour(), (expected.value & 0x00FFFFFFu) | 0x80000000u);
}

TEST_F(ColorEditors, TheSelectButtonsDialog) {
  auto* button = new ZColorSelectButton(w, ZString("pick"));
  button->SetColour(0xFF204060u);
  button->changeEvent.Connect(&changes, &Changes::OnChange);
  button->minClientSize = {40, 20};
  w->SetClientControl(button);
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  bed.DrainPending();

  // Cancel (the close box) restores the colour after the live preview, with one
  // change after the dialog.
  bed.Script({ZScriptStep::Click("ColorEditor/Red"), ZScriptStep::CloseBox()});
  // The dialog runs its own loop inside this call, which is why the script that answers it is set
  // up beforehand.
  bed.Inject({{zmsg::kLeftDown, "w/pick", {}, zinput::kLeftButton}, {zmsg::kLeftUp, "w/pick", {}}});
  EXPECT_FALSE(bed.scriptFailed);
  EXPECT_EQ(button->Colour(), 0xFF204060u);
  // The click on Red may raise events of its own during the preview, so the count has no exact
  // value here. The second round leaves the preview out and can ask for exactly one.
  EXPECT_GE(changes.count, 1);

  bed.DrainPending();
  bed.clock.Advance(2000);  // not a double click
  changes.count = 0;
  bed.Script({ZScriptStep::CloseBox()});
  bed.Inject({{zmsg::kLeftDown, "w/pick", {}, zinput::kLeftButton}, {zmsg::kLeftUp, "w/pick", {}}});
  EXPECT_EQ(button->Colour(), 0xFF204060u);
  // Closing a dialog in which nothing was changed still raises one event.
  EXPECT_EQ(changes.count, 1);
}

// The window of the button goes while its dialog is open: the dialog closes and
// nothing touches the button afterwards.
TEST_F(ColorEditors, TheSelectButtonsWindowGoesWhileItsDialogIsOpen) {
  auto* button = new ZColorSelectButton(w, ZString("pick"));
  button->minClientSize = {40, 20};
  w->SetClientControl(button);
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  bed.DrainPending();
  // While the dialog's loop waits, the window goes; the loop is then left to end.
  bool gone = false;
  int32_t turns = 0;
  // Called whenever the loop has nothing to do. The first call deletes the window under the open
  // dialog, and the later ones give the dialog time to close by itself.
  bed.backend->onIdle = [&] {
    if (!gone) {
      gone = true;
      // This also destroys the button, so both w and button dangle while the click is still being
      // handled further up the stack.
      bed.Delete(w);
    } else if (++turns > 50) {
      // After more than 50 idle turns any modal window still open is ended, so a dialog that
      // failed to close can't hang the test.
      for (ZControl* window : bed.windows->WindowList())
        if (window->isOpen && !window->modeless) bed.ws->EndModalLoop(window, zmodal::kOk);
    }
    // Wakes the loop so that it comes round to onIdle again even though no input is waiting.
    bed.backend->Wake();
  };
  bed.Inject({{zmsg::kLeftDown, "w/pick", {}, zinput::kLeftButton}, {zmsg::kLeftUp, "w/pick", {}}});
  // The callback refers to locals of this test, so it has to be removed before they go.
  bed.backend->onIdle = nullptr;
  EXPECT_TRUE(gone);
  w = nullptr;
  for (ZControl* window : bed.windows->WindowList())
    EXPECT_NE(window->Id().ToUtf8(), "ColorEditor") << "the dialog went with its button";
}

TEST_F(ColorEditors, ButtonColoursFromDefinitionsAndState) {
  // "color" takes the digits of the hex box: "102030" is opaque, while "10203040" has alpha 40 and
  // becomes 40102030.
  bed.WindowFromDefinition<ZRecordingWindow>(
      "<window><colorselectbutton id=\"a\" color=\"102030\"/><colorselectbutton id=\"b\" color=\"10203040\"/>"
      "<coloreditor id=\"e\" color=\"FF000080\"/></window>",
      "d", {100, 100}, {300, 300}, true, &style);
  auto* a = dynamic_cast<ZColorButton*>(bed.Find("d/a"));
  auto* b = dynamic_cast<ZColorButton*>(bed.Find("d/b"));
  auto* e = dynamic_cast<ZColorEditor*>(bed.Find("d/e"));
  ASSERT_TRUE(a && b && e);
  EXPECT_EQ(a->Colour(), 0xFF102030u);
  EXPECT_EQ(b->Colour(), 0x40102030u);
  EXPECT_EQ(e->Colour(), 0x80FF0000u);
  ZDataItem state(ZString("s"));
  ASSERT_TRUE(b->SaveState(state));
  EXPECT_EQ(state.GetAttributeText(ZHashedKey("color"), ZString()).ToUtf8(), "10203040");
  a->LoadState(state);
  EXPECT_EQ(a->Colour(), 0x40102030u);
  // The editor loads its colour only when asked to.
  ZDataItem saved(ZString("s"));
  ASSERT_TRUE(e->SaveState(saved));
  EXPECT_EQ(saved.GetAttributeText(ZHashedKey("color"), ZString()).ToUtf8(), "FF000080");
  // autoSaveState is still off, so the stored colour is ignored, although SaveState above wrote
  // one without the flag.
  e->LoadState(state);
  EXPECT_EQ(e->Colour(), 0x80FF0000u);
  e->flags.autoSaveState = true;
  e->LoadState(state);
  EXPECT_EQ(e->Colour(), 0x40102030u);
  // The swatch paints opaque whatever the colour's alpha.
  ZRecordingDrawer rec;
  a->PaintContent(rec);
  // LoadState gave a the alpha 40, yet the recorded call has to name FF102030.
  EXPECT_NE(rec.Last().find("FF102030"), std::string::npos) << rec.Last();
}

}  // namespace
