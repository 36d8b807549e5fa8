// Window placement in state files: names, the scale both ways, both separators,
// the maximized mark and rectangles kept on the screens.
#include "gui/window/window_state_file.h"

#include <gtest/gtest.h>

#include "data/data_item.h"
#include "data/variant.h"
#include "tests/support/gui_test_bed.h"

namespace {

TEST(StateFileName, IdsBecomeNamesThatStayInTheFolder) {
  struct Case { const char* id; const char* name; };
  for (Case k : {Case{"main", "Window_main.winstate"}, Case{"../x", "Window____x.winstate"},
                 Case{"a/b\\c:d", "Window_a_b_c_d.winstate"}, Case{"", "Window_.winstate"},
                 Case{"Pr\xC3\xA9sets-2", "Window_Pr\xC3\xA9sets-2.winstate"}})
    EXPECT_EQ(StateFileName(ZString::FromUtf8(k.id)).ToUtf8(), k.name) << k.id;
}

TEST(StateFilePair, BothSeparatorsAndMissingFields) {
  struct Case { const char* text; ZPoint p; };
  for (Case k : {Case{"10,20", {10, 20}}, Case{"10;20", {10, 20}}, Case{"-5, 7", {-5, 7}}, Case{"12", {12, 0}},
                 Case{"", {0, 0}}, Case{"x,y", {0, 0}}, Case{"99999999999,1", {1000000, 1}}})
    EXPECT_EQ(ScanStatePair(ZString::FromUtf8(k.text)), k.p) << k.text;
}

struct Placement : ::testing::Test {
  ZGuiTestBed bed;
  ZDataItem root{"ControlState"};
  ZRect Restore(double scale, ZRect current = {100, 100, 299, 199}, bool anchored = false) {
    ZRect r;
    EXPECT_TRUE(RestoreWindowRect(root, current, scale, anchored, *bed.ws, r));
    return r;
  }
  void Set(const char* key, const char* text) { root.SetAttribute(ZHashedKey(key), ZVariant(ZString::FromUtf8(text))); }
};

TEST_F(Placement, SizeIsStoredDividedByTheScaleAndRestoredTimesIt) {
  SaveWindowPlacement(root, {50, 60}, {800, 600}, 1.5, true, true, false);
  EXPECT_EQ(root.GetAttributeText(ZHashedKey("WindowSize"), ZString()).ToUtf8(), "533,400");
  EXPECT_EQ(root.GetAttributeText(ZHashedKey("WindowPos"), ZString()).ToUtf8(), "50,60");
  EXPECT_EQ(Restore(1.5), (ZRect{50, 60, 849, 659}));  // 533 x 1.5 = 799.5 rounds to 800
  EXPECT_EQ(Restore(1.0), (ZRect{50, 60, 582, 459}));
}

TEST_F(Placement, MaximizedMarkIsSetAndRemoved) {
  SaveWindowPlacement(root, {0, 0}, {10, 10}, 1.0, true, true, true);
  EXPECT_TRUE(StateSaysMaximized(root));
  SaveWindowPlacement(root, {0, 0}, {10, 10}, 1.0, true, true, false);
  EXPECT_FALSE(StateSaysMaximized(root));
  ZRect r;
  EXPECT_FALSE(RestoreWindowRect(ZDataItem("empty"), {0, 0, 9, 9}, 1.0, false, *bed.ws, r));
}

TEST_F(Placement, RectanglesOffTheScreensArePulledIntoTheWorkArea) {
  struct Case { const char* pos; const char* size; bool anchored; ZRect want; };
  // One 1920 x 1080 monitor whose bottom 40 pixels are a panel.
  for (Case k : {Case{"2000,100", "2500,500", false, {0, 100, 1919, 599}},  // its monitor is gone
                 Case{"1800,1000", "300,200", false, {1620, 840, 1919, 1039}},
                 Case{"-50,-50", "100,100", false, {0, 0, 99, 99}},
                 Case{"10;20", "99999999;5", false, {0, 20, 1919, 24}},  // a stored size is clamped
                 Case{"10,20", "100,100", false, {10, 20, 109, 119}},
                 Case{"10,20", "100,100", true, {10, 20, 109, 119}},
                 Case{"1900,20", "100,100", true, {1820, 20, 1919, 119}}}) {
    Set("WindowPos", k.pos);
    Set("WindowSize", k.size);
    EXPECT_EQ(Restore(1.0, {0, 0, 9, 9}, k.anchored), k.want) << k.pos << " " << k.size;
  }
  // With the position only, the current size stays.
  root.RemoveAttribute(ZHashedKey("WindowSize"));
  Set("WindowPos", "300,200");
  EXPECT_EQ(Restore(2.0, {0, 0, 199, 99}), (ZRect{300, 200, 499, 299}));
}

}  // namespace
