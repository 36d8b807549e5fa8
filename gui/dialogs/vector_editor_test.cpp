// The vector editor on the headless backend: the definition's text forms, the
// painted circle and line, clicks and drags, the bound vector, and state that is
// refused or too close to store.
#include "gui/dialogs/vector_editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "data/data_item.h"
#include "data/variant.h"
#include "graphics/core/recording_drawer_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

// Counts repaint requests and still passes them on, so that a test can tell a stored vector from a
// skipped one.
struct Counting : ZVectorEditor {
  using ZVectorEditor::ZVectorEditor;
  int32_t invalidations = 0;
  void Invalidate() override {
    ++invalidations;
    ZVectorEditor::Invalidate();
  }
};

struct Changes : ZEventReceiver {
  int32_t count = 0;
  void OnChange(ZEventArgs24*) { ++count; }
};

// Members are destroyed in reverse order, so the test bed goes while the style and the control
// registrations it was used with still exist.
struct VectorEditors : ::testing::Test {
  ZFlatTestStyle style;
  ZDialogControlsScope controls;
  ZGuiTestBed bed;
  Changes changes;

  // Gives null when the definition produced no control "v" or one of another type; callers assert
  // on it before use.
  ZVectorEditor* FromDefinition(const std::string& attributes) {
    bed.WindowFromDefinition<ZRecordingWindow>("<window><vector2deditor id=\"v\" " + attributes + "/></window>",
                                               "d", {100, 100}, {100, 100}, true, &style);
    return dynamic_cast<ZVectorEditor*>(bed.Find("d/v"));
  }
  // Shows a counting editor as the window's client control and drains the queue, so events pending
  // from the set-up do not mix with those a test causes.
  Counting* Place(ZRecordingWindow* w, const ZBinding<ZPointF>& vector) {
    auto* v = new Counting(w, ZString("v"), vector);
    v->minClientSize = {65, 65};
    v->changeEvent.Connect(&changes, &Changes::OnChange);
    w->SetClientControl(v);
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
    return v;
  }
};

// Each text goes through the attribute reader and is compared after normalising: "3,4" has length
// 5 and gives (0.6, 0.8). The tolerance of 1e-12 absorbs the rounding of the division.
TEST_F(VectorEditors, DefinitionValues) {
  struct Case {
    const char* value;
    double x, y;
  } cases[] = {{"3,4", 0.6, 0.8}, {"3;4", 0.6, 0.8}, {" -3 , 4 ", -0.6, 0.8}, {"0,0", 0, 0},
               // The comma's halves do not read: the semicolon's do, with decimal commas.
               {"0,6;0,8", 0.6, 0.8}, {"-3;4,0", -0.6, 0.8},
               // Components whose squares under- or overflow still give a unit vector.
               {"3e-161,4e-161", 0.6, 0.8}, {"3e200,-4e200", 0.6, -0.8},
               // Refused: the unset vector stays (1, 0).
               {"nan,1", 1, 0},  {"1,inf", 1, 0},   {"3", 1, 0},           {"a,b", 1, 0}};
  for (const Case& k : cases) {
    ZVectorEditor* v = FromDefinition(std::string("value=\"") + k.value + "\"");
    ASSERT_TRUE(v) << k.value;
    EXPECT_NEAR(v->Vector().x, k.x, 1e-12) << k.value;
    EXPECT_NEAR(v->Vector().y, k.y, 1e-12) << k.value;
    // Every round builds its window under the id "d", so the old one is deleted before the next
    // lookup of "d/v".
    bed.Delete(v->Window());
  }
  ZVectorEditor* v = FromDefinition("");
  EXPECT_EQ(v->Vector(), (ZPointF{1, 0}));
}

TEST_F(VectorEditors, PaintsTheCircleAndTheLine) {
  ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {65, 65});
  w->SetStyle(&style);
  // (0, 1) points straight down while yUp is off, so the line must end one radius below the
  // centre.
  Counting* v = Place(w, ZBinding<ZPointF>(ZPointF{0, 1}));
  const ZRect r = v->placement.clientRect;
  const ZPoint c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  const int32_t radius = (std::min(r.right - r.left, r.bottom - r.top) + 1) / 2;
  ZRecordingDrawer rec;
  v->PaintContent(rec);
  const std::string centre = "(" + std::to_string(c.x) + "," + std::to_string(c.y) + ")";
  const std::string end = "(" + std::to_string(c.x) + "," + std::to_string(c.y + radius) + ")";
  std::string all;
  for (const std::string& s : rec.calls) all += s + "\n";
  // Colour 1 (0xFF123456) at alpha 120 for the circles, whole for the line.
  EXPECT_NE(all.find("FillCircle " + centre + " 3 78123456 1"), std::string::npos) << all;
  EXPECT_NE(all.find("Circle " + centre + " " + std::to_string(radius) + " 78123456 1"), std::string::npos) << all;
  EXPECT_NE(all.find("Line " + centre + " " + end), std::string::npos) << all;

  // The flag is read at paint time: the same stored vector now ends one radius above the centre.
  v->yUp = true;
  rec.calls.clear();
  v->PaintContent(rec);
  all.clear();
  for (const std::string& s : rec.calls) all += s + "\n";
  EXPECT_NE(all.find("Line " + centre + " (" + std::to_string(c.x) + "," + std::to_string(c.y - radius) + ")"),
            std::string::npos)
      << all;

  // A zero pair is readable text, so the call gives true and (0, 0) replaces the old direction.
  ASSERT_TRUE(v->SetVectorText(ZString("0,0")));
  rec.calls.clear();
  v->PaintContent(rec);
  // rfind from position 0 only tests whether the call starts with "Line".
  for (const std::string& s : rec.calls) EXPECT_EQ(s.rfind("Line", 0), std::string::npos) << s;
}

TEST_F(VectorEditors, ClicksAndDragsSetTheDirection) {
  ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {65, 65});
  w->SetStyle(&style);
  ZPointF owners{1, 0};
  ZBinding<ZPointF> bound;
  // The editor writes through the binding, so the checks read the owner's variable rather than the
  // control.
  bound.BindTo(&owners);
  Counting* v = Place(w, bound);
  const ZRect r = v->placement.clientRect;
  const ZPoint c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  // The offset (3, 4) has length 5, giving (0.6, 0.8).
  bed.Inject({{zmsg::kLeftDown, "w/v", {c.x + 3, c.y + 4}, zinput::kLeftButton, 0, true}});
  EXPECT_NEAR(owners.x, 0.6, 1e-12);
  EXPECT_NEAR(owners.y, 0.8, 1e-12);
  // Five to the left with the button held is (-5, 0) / 5.
  bed.Inject({{zmsg::kMouseMove, "w/v", {c.x - 5, c.y}, zinput::kLeftButton, 0, true}});
  EXPECT_EQ(owners, (ZPointF{-1, 0}));
  bed.Inject({{zmsg::kLeftUp, "w/v", {c.x - 5, c.y}, 0, 0, true},
              {zmsg::kMouseMove, "w/v", {c.x, c.y + 9}, 0, 0, true}});
  EXPECT_EQ(owners, (ZPointF{-1, 0}));  // no button held
  // A press on the centre has no direction and stores (0, 0), which counts as a change too.
  bed.Inject({{zmsg::kLeftDown, "w/v", {c.x, c.y}, zinput::kLeftButton, 0, true},
              {zmsg::kLeftUp, "w/v", {c.x, c.y}, 0, 0, true}});
  EXPECT_EQ(owners, (ZPointF{0, 0}));
  // The first press, the drag and the press on the centre each post one event; the releases and
  // the hovering move post none.
  EXPECT_EQ(changes.count, 3);
}

TEST_F(VectorEditors, State) {
  ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {65, 65});
  w->SetStyle(&style);
  ZPointF owners{0.6, 0.8};
  ZBinding<ZPointF> bound;
  bound.BindTo(&owners);
  Counting* v = Place(w, bound);
  ZDataItem saved(ZString("v"));
  ASSERT_TRUE(v->SaveState(saved));
  EXPECT_DOUBLE_EQ(saved.FindAttribute(ZHashedKey("x"))->AsDouble(), 0.6);
  EXPECT_DOUBLE_EQ(saved.FindAttribute(ZHashedKey("y"))->AsDouble(), 0.8);

  // Within 1e-10: neither stored nor repainted.
  ZDataItem near(ZString("v"));
  // Only x is given, so y stays 0.8 and both differences, 5e-11 and 0, are below the limit.
  near.SetAttribute(ZHashedKey("x"), ZVariant(0.6 + 5e-11));
  // Showing and laying out the window may already have asked for repaints, so the count starts
  // afresh.
  v->invalidations = 0;
  v->LoadState(near);
  EXPECT_EQ(owners.x, 0.6);
  EXPECT_EQ(v->invalidations, 0);

  // Only "y": x stays, and the pair is normalised.
  ZDataItem onlyY(ZString("v"));
  // (0.6, 0) has length 0.6 and becomes (1, 0).
  onlyY.SetAttribute(ZHashedKey("y"), ZVariant(0.0));
  v->LoadState(onlyY);
  EXPECT_EQ(owners, (ZPointF{1, 0}));
  EXPECT_GE(v->invalidations, 1);

  // SetVector refuses the pair as a whole: the valid y of 1 is not taken either, and (1, 0) from
  // the step before remains.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    ZDataItem item(ZString("v"));
    item.SetAttribute(ZHashedKey("x"), ZVariant(bad));
    item.SetAttribute(ZHashedKey("y"), ZVariant(1.0));
    v->LoadState(item);
    EXPECT_EQ(owners, (ZPointF{1, 0}));
  }
  ZDataItem help(ZString("help"));
  v->GetHelpText(help);
  EXPECT_EQ(help.GetAttributeText(ZHashedKey("controlname"), ZString()).ToUtf8(), "Vector editor");
}

}  // namespace
