// Touch contacts as mouse records: taps, double taps, two-finger taps, the contact
// table's reset, hovering pens and the input pause.
#include "gui/window/touch.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/exception.h"
#include "gui/window/control.h"
#include "gui/window/control_testing.h"
#include "gui/window/input_event.h"

namespace {

// Records what the translator sends as text: type@x,y, the contact number, and "multi" when it is
// not the only contact. Types seen below are 0 left down, 1 right down, 3 left up, 4 right up, 6
// double click and 9 move. Times are passed in, so no test waits.
struct Touch : ::testing::Test {
  ZControl placeholder{ZControl::kPlaceholder};
  ZControl* target = &placeholder;
  ZTouchTranslator touch;
  std::vector<std::string> sent;
  std::vector<bool> warp;
  int32_t doubleClickAnswer = 0;
  int64_t pauseUntil = 0;
  Touch() { Hook(); }
  // Separate from the constructor because assigning a fresh translator also drops its hooks and
  // distances.
  void Hook() {
    touch.controlAt = [this](ZPoint) { return target; };
    touch.send = [this](ZControl*, int32_t type, ZPoint p, int32_t contact, bool single) {
      sent.push_back(std::to_string(type) + "@" + std::to_string(p.x) + "," + std::to_string(p.y) + " c" +
                     std::to_string(contact) + (single ? "" : " multi"));
      return type == zinput::kLeftDoubleClick ? doubleClickAnswer : 1;
    };
    touch.setCursorWarp = [this](bool on) { warp.push_back(on); };
    touch.paused = [this](int64_t now) { return now < pauseUntil; };
    // From {10, 10}, a tap at {12, 12} is about 2.8 away and within 5, while {20, 10} is 10 away
    // and too far. A second finger at {30, 20} is about 22.4 away, within 30.
    touch.doubleTapDistance = 5;
    touch.twoFingerDistance = 30;
  }
  int32_t Go(ZTouchInput::Kind kind, int64_t id, ZPoint p, int64_t t, bool contact = true) {
    return touch.Translate({kind, id, contact, 0, p, t});
  }
};

TEST_F(Touch, DoubleTapWithin399MsAndTheDistance) {
  struct Case { int64_t gap; ZPoint second; int32_t answer; std::vector<std::string> want; };
  for (const Case& k : {Case{399, {12, 12}, 0, {"6@12,12 c1", "0@12,12 c1"}},  // not handled: the down follows
                        Case{399, {12, 12}, 1, {"6@12,12 c1"}},
                        Case{400, {12, 12}, 0, {"0@12,12 c1"}},                // too late: a plain press
                        Case{100, {20, 10}, 0, {"0@20,10 c1"}}}) {             // too far
    touch = ZTouchTranslator();
    Hook();
    doubleClickAnswer = k.answer;
    Go(ZTouchInput::kDown, 1, {10, 10}, 1000);
    // Without this lift the first finger would still be down and the next touch could not be a
    // double tap. The gap counts from the first touch-down at 1000, not from here.
    Go(ZTouchInput::kUp, 1, {10, 10}, 1050);
    sent.clear();
    Go(ZTouchInput::kDown, 2, k.second, 1000 + k.gap);
    EXPECT_EQ(sent, k.want) << k.gap;
  }
}

TEST_F(Touch, TwoFingerTapIsARightClickAtTheFirstFinger) {
  Go(ZTouchInput::kDown, 1, {10, 10}, 1000);
  sent.clear();
  EXPECT_EQ(Go(ZTouchInput::kDown, 2, {30, 20}, 1199), 1);
  // Both records carry the second finger's contact number but the first finger's point.
  EXPECT_EQ(sent, (std::vector<std::string>{"3@10,10 c2 multi", "1@10,10 c2 multi"}));
  sent.clear();
  Go(ZTouchInput::kUp, 2, {30, 20}, 1250);  // the second finger's lift sends nothing
  EXPECT_TRUE(sent.empty());
  Go(ZTouchInput::kUp, 1, {10, 10}, 1260);
  EXPECT_EQ(sent, (std::vector<std::string>{"4@10,10 c1"}));
  // 200 ms later is two presses.
  sent.clear();
  // The right click cleared the remembered press, so this one is plain. Both slots are free again,
  // which makes it contact 1.
  Go(ZTouchInput::kDown, 3, {10, 10}, 5000);
  Go(ZTouchInput::kDown, 4, {30, 20}, 5200);
  EXPECT_EQ(sent, (std::vector<std::string>{"0@10,10 c1", "0@30,20 c2 multi"}));
  // Warping is off during every record and on again after it.
  ASSERT_FALSE(warp.empty());
  for (size_t i = 0; i < warp.size(); ++i) EXPECT_EQ(warp[i], i % 2 == 1) << i;
}

TEST_F(Touch, SixteenthContactResetsTheTableAndForgottenLiftsSendNothing) {
  for (int64_t id = 1; id <= 15; ++id) EXPECT_EQ(touch.FindContact(id, true), id - 1);
  // The presses are 1000 ms apart, so no two of them pair up as a tap.
  for (int64_t id = 1; id <= 15; ++id) Go(ZTouchInput::kDown, id, {int32_t(id) * 100, 0}, 1000 + id * 1000);
  sent.clear();
  Go(ZTouchInput::kDown, 16, {5, 5}, 90000);
  EXPECT_EQ(touch.FindContact(16, false), 0);
  EXPECT_EQ(touch.FindContact(3, false), -1);
  sent.clear();
  // The dropped contact gets a new slot with no pressed control, so there is nothing to send its
  // lift to.
  Go(ZTouchInput::kUp, 3, {300, 0}, 91000);
  EXPECT_TRUE(sent.empty());
}

TEST_F(Touch, HoveringPenAndPausedInputGiveNothing) {
  EXPECT_EQ(Go(ZTouchInput::kDown, 1, {1, 1}, 1000, false), 0);
  EXPECT_EQ(Go(ZTouchInput::kUpdate, 1, {1, 1}, 1000, false), 0);
  pauseUntil = 1100;
  EXPECT_EQ(Go(ZTouchInput::kDown, 1, {1, 1}, 1099), 0);
  EXPECT_TRUE(sent.empty());
  // The pause ends exactly at 1100, as the hook compares with less-than: 1099 is swallowed and
  // 1100 passes.
  EXPECT_EQ(Go(ZTouchInput::kDown, 1, {1, 1}, 1100), 1);
  EXPECT_EQ(Go(ZTouchInput::kUpdate, 1, {2, 2}, 1110), 1);
  EXPECT_EQ(sent.back(), "9@2,2 c1");
}

TEST_F(Touch, AFailingHandlerGivesZeroAndOnlyASystemExceptionIsReported) {
  struct Case {
    ZTouchInput::Kind kind;
    const char* name;
  };
  for (const Case& k : {Case{ZTouchInput::kDown, "Touch down"}, Case{ZTouchInput::kUpdate, "Touch move"},
                        Case{ZTouchInput::kUp, "Touch up"}}) {
    for (bool framework : {false, true}) {
      touch = ZTouchTranslator();
      Hook();
      warp.clear();
      ZRecordingExceptionSink sink;
      // A move or a lift reaches send only through a pressed control, so the press is made while
      // send still works.
      if (k.kind != ZTouchInput::kDown) Go(ZTouchInput::kDown, 1, {10, 10}, 1000);
      touch.send = [framework](ZControl*, int32_t, ZPoint, int32_t, bool) -> int32_t {
        if (framework) ZException::Throw("framework");
        throw std::runtime_error("broken");
      };
      EXPECT_EQ(Go(k.kind, 1, {12, 12}, 5000), 0) << k.name;
      // A ZException ends the record silently; another exception is reported with the name of the
      // touch step.
      EXPECT_EQ(sink.reports, framework
                                  ? std::vector<std::string>{}
                                  : std::vector<std::string>{std::string("SYSTEM EXCEPTION! ") + k.name})
          << k.name;
      ASSERT_FALSE(warp.empty());
      EXPECT_TRUE(warp.back()) << k.name;  // warping is allowed again
    }
  }
}

}  // namespace
