// The switch button built from a content and an optional state binding, clicked by
// injected input: its own state, an outside bool it shows and writes, a start value.
#include <gtest/gtest.h>

#include "core/binding.h"
#include "gui/controls/button.h"
#include "gui/controls/controls_testing.h"
#include "gui/factory/object_layout.h"
#include "tests/support/gui_test_bed.h"

namespace {

TEST(SwitchButton, WithAndWithoutABinding) {
  ZFlatTestStyle style;
  ZGuiTestBed bed;
  auto* w = bed.NewWindow("w", {100, 100}, {200, 120});
  w->SetStyle(&style);
  auto* column = new ZObjectLayout(w, ZObjectLayout::kVertical);
  ZContentRef caption;
  ZContentRef::FromText(caption, ZString("Show"), 24);
  // The buttons differ in their last argument. Null leaves own with a state of its own, which
  // starts off. toOutside refers to this bool, so bound starts on and writes back to it. startsOn
  // holds the value true itself.
  bool outside = true;
  ZBinding<bool> toOutside;
  toOutside.BindTo(&outside);
  ZBinding<bool> startsOn(true);
  auto* own = new ZButton(w, ZString("own"), caption, nullptr);
  auto* bound = new ZButton(w, ZString("bound"), caption, &toOutside);
  auto* valued = new ZButton(w, ZString("valued"), caption, &startsOn);
  for (ZButton* b : {own, bound, valued}) {
    b->minClientSize = {40, 16};
    column->AddControlAndResetPlacement(b);
  }
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  bed.DrainPending();
  EXPECT_FALSE(own->IsSwitched());
  EXPECT_TRUE(bound->IsSwitched());
  EXPECT_TRUE(valued->IsSwitched());
  auto click = [&](const char* path) {
    bed.Inject({{zmsg::kLeftDown, path, {}, zinput::kLeftButton}, {zmsg::kLeftUp, path}});
  };
  click("w/own");
  EXPECT_TRUE(own->IsSwitched());
  click("w/bound");
  // Read from the bool directly, which shows that the click was written through the binding by the
  // time Inject returned.
  EXPECT_FALSE(outside);
  EXPECT_FALSE(bound->IsSwitched());
  click("w/bound");
  EXPECT_TRUE(outside);
  click("w/valued");
  EXPECT_FALSE(valued->IsSwitched());
  // The click changed the button but not the binding that gave its start value.
  EXPECT_TRUE(startsOn.Get());
}

}  // namespace
