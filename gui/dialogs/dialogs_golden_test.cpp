// The standard dialogs painted headless under the flat test style, against their
// reviewed pictures (KV_UPDATE_GOLDEN=1 rewrites them): an error box, a question
// with three buttons, the progress window with two levels, and a tour step over
// the dimmed window it explains.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/controls_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/dialogs/progress_window.h"
#include "gui/controls/static_controls.h"
#include "gui/dialogs/tour.h"
#include "gui/dialogs/tour_window.h"
#include "tests/support/gui_test_bed.h"

namespace {

ZContentRef Text(const char* text) {
  ZContentRef c;
  ZContentRef::FromText(c, ZString::FromUtf8(text), 24);
  return c;
}

// Every window of the flat style fills with its colorize colour: light ones here,
// the buttons keeping theirs (and a light blue when they have none).
void Tint(ZControl* c, uint32_t rgb) {
  if (dynamic_cast<ZButton*>(c) == nullptr)
    c->SetColorize(rgb);
  else if (c->Colorize() == 0x808080)
    c->SetColorize(0xC8D0E0);
  // Only children that exist now are reached, so a window has to be built before it is tinted.
  for (ZControl* child : c->Children()) Tint(child, rgb);
}

// The order of the members matters: the fonts take their folder from bed, and destruction runs
// backwards, so the creators and the popup slot are withdrawn while the test bed still exists.
struct Golden : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZDialogControlsScope controls;
  ZRecordingWindow* main = nullptr;
  Golden() {
    main = bed.NewWindow("main", {100, 100}, {420, 240});
    main->SetStyle(&style);
    main->SetColorize(0xE8E8E8);
    main->modeless = true;
    main->Show();
    bed.DrainPending();
  }
  // The box fn shows, as painted when it first waits for input.
  ZBitmap ShotOfBox(std::function<void()> fn, ZScriptStep answer) {
    // fn returns only once its box is answered, so the picture has to be taken from inside,
    // through the idle handler. It stays empty if no message box ever became active, which the
    // callers check before comparing.
    ZBitmap shot;
    bed.Script({answer});
    // Copied after Script has set up the answer, so that the wrapper below can pass control on to
    // it.
    auto scripted = bed.backend->onIdle;
    bed.backend->onIdle = [&, scripted] {
      // Idle calls before the box is active take no picture and simply try again next time; once
      // there is one, it is kept.
      if (shot.IsEmpty())
        if (auto* box = dynamic_cast<ZMessageWindow*>(bed.ws->ControlOf(bed.backend->ActiveWindow()))) {
          Tint(box, 0xE8E8E8);
          box->Invalidate();
          box->UpdateWindowNow();
          bed.ws->ProcessPendingMessages();
          bed.ws->GetWindowScreenshot(box, shot);
        }
      // Runs after the picture is taken, because the answer closes the box.
      scripted();
    };
    fn();
    return shot;
  }
};

TEST_F(Golden, AnErrorBoxAndAThreeButtonQuestion) {
  ZBitmap error = ShotOfBox([&] { ShowErrorMessage(main, Text("The package could not be installed."), ZString()); },
                            ZScriptStep::Press("Close"));
  ASSERT_FALSE(error.IsEmpty());
  ExpectGoldenPng(error, "controls/error_box");
  ZBitmap question = ShotOfBox(
      [&] { AskYesNoCancel(main, Text("Save the changed settings before closing?"), 1, ZString()); },
      ZScriptStep::Key(27));
  ASSERT_FALSE(question.IsEmpty());
  ExpectGoldenPng(question, "controls/three_button_question");
}

TEST_F(Golden, TheProgressWindowWithTwoLevels) {
  // Set before the window is made and painted, so that the whole picture uses these values.
  style.metrics[31] = 60;   // "BarMeterBackgroundAlpha": the bar's empty part shows
  style.metrics[46] = 255;  // "UnitAlphaProgressBar": the percentage at full opacity
  ZProgressWindow w(main, Text("Installing packages"), 0, 4, 1, true, false, ZString("Installation"));
  Tint(&w, 0xE8E8E8);
  w.Show();
  w.SetLevelCount(2);
  w.Update(Text("Copying Kiverno.vst3"), 0, 10, 5, 1, true);
  // The second level and the new text change what the window has to hold, so the remembered
  // minimal size is dropped before the layout is made again.
  w.placement.minimalSizeValid = false;
  w.RelayoutWindow();
  bed.RunFor(200);
  w.Invalidate();
  w.UpdateWindowNow();
  bed.DrainPending();
  ZBitmap shot;
  bed.ws->GetWindowScreenshot(&w, shot);
  ASSERT_FALSE(shot.IsEmpty());
  ExpectGoldenPng(shot, "controls/progress_two_levels");
}

TEST_F(Golden, ATourStepOverTheDimmedWindow) {
  auto* stack = new ZStackingTestLayout(main);
  ZControl* parts[3] = {};
  const uint32_t colours[3] = {0x8FB0E0, 0xB0D8A0, 0xE0C090};
  for (int i = 0; i < 3; ++i) {
    parts[i] = new ZStatic(main, ZString::FromUtf8(("part" + std::to_string(i)).c_str()),
                           Text(i == 0 ? "Formats" : i == 1 ? "Folders" : "Presets"), true);
    parts[i]->minClientSize = {200, 60};
    parts[i]->SetColorize(colours[i]);
    stack->AddControlAndResetPlacement(parts[i]);
  }
  // Larger than the 420 by 240 the fixture asked for, and high enough for three parts of 60, which
  // take 180. The old minimal size is marked invalid so that the layout takes this one up.
  main->minClientSize = {480, 300};
  main->placement.minimalSizeValid = false;
  main->RelayoutWindow();
  // A target that always answers with the control it was given, whatever control is passed in. It
  // does not own that control.
  struct Held : ZTourTarget {
    ZControl* c;
    explicit Held(ZControl* c) : c(c) {}
    ZControl* GetControl(ZControl*) override { return c; }
  };
  ZTour tour(main);
  tour.AddStep(ZString("Folders"), ZString("Choose the <name>plug-in folders</name> to install into."))
      ->targets.push_back(std::make_unique<Held>(parts[1]));
  // The tour starts at step 0, so this second step is never the one in the picture.
  tour.AddStep(ZString("Presets"), ZString("x"))->targets.push_back(std::make_unique<Held>(parts[2]));
  tour.Start(0);
  Tint(tour.TourWindow(), 0xF4F4F4);
  tour.TourWindow()->Invalidate();
  bed.RunFor(100);
  // The dimmed window and the tour window are separate windows: both are repainted, and each gives
  // its own picture, joined below.
  main->Invalidate();
  main->UpdateWindowNow();
  tour.TourWindow()->UpdateWindowNow();
  bed.DrainPending();
  ZBitmap window, popup;
  bed.ws->GetWindowScreenshot(main, window);
  bed.ws->GetWindowScreenshot(tour.TourWindow(), popup);
  ASSERT_FALSE(window.IsEmpty());
  ASSERT_FALSE(popup.IsEmpty());
  // The tour window drawn where it stands over the main window.
  const ZRect w = ZTopLevel::GetRect(main), t = ZTopLevel::GetRect(tour.TourWindow());
  ZPoint origin;
  bed.ws->GetClientOrigin(main, origin);
  // The tour window's corner, measured from the main window's client origin; negative when it
  // stands further left or higher.
  const int32_t dx = t.left - origin.x, dy = t.top - origin.y;
  (void)w;
  // The joined picture starts at the smaller corner, so no pixel gets a negative position. With dx
  // = -30, a window 480 wide and a popup 200 wide, left is -30 and the width is max(480, 170) + 30
  // = 510; the window's first column lands at 30 and the popup's at 0.
  const int32_t left = std::min(0, dx), top = std::min(0, dy);
  ZBitmap shot;
  shot.SetSize(std::max(window.Width(), dx + popup.Width()) - left, std::max(window.Height(), dy + popup.Height()) - top);
  // Neither picture need cover the corners of the joined one, so they get a fixed colour and the
  // comparison stays repeatable.
  shot.Fill(ZColor(0xFFFFFFFFu));
  for (int32_t y = 0; y < window.Height(); ++y)
    for (int32_t x = 0; x < window.Width(); ++x) shot.PixelWord(x - left, y - top) = window.PixelWord(x, y);
  // Copied second, so the tour window replaces the main window's pixels where they overlap,
  // without blending.
  for (int32_t y = 0; y < popup.Height(); ++y)
    for (int32_t x = 0; x < popup.Width(); ++x) shot.PixelWord(dx + x - left, dy + y - top) = popup.PixelWord(x, y);
  ExpectGoldenPng(shot, "controls/tour_step");
  // The tour ends while the main window and the parts its steps point to still exist.
  tour.Stop();
}

}  // namespace
