#include "gui/window/shortcut_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exception.h"
#include "gui/window/input_event.h"

namespace {

using zinput::kAlt;
using zinput::kCtrl;
using zinput::kLeftButton;
using zinput::kShift;

struct Handlers : ZEventReceiver {
  std::vector<std::string> calls;
  void First(ZShortcutArgs* a) { calls.push_back("first " + std::to_string(reinterpret_cast<intptr_t>(a->boundObject))); }
  void Second(ZShortcutArgs* a) { calls.push_back("second " + std::to_string(reinterpret_cast<intptr_t>(a->userData))); }
  void Throws(ZShortcutArgs*) {
    calls.push_back("throws");
    throw ZException(ZString("shortcut"), ZString("refused"), 0);
  }
};

ZShortcutArgs Press(int32_t key, uint8_t modifiers) {
  ZShortcutArgs a;
  a.key = key;
  a.modifiers = modifiers;
  return a;
}

TEST(ShortcutEvent, ExactAndSubsetMasks) {
  struct Case {
    uint8_t mask;
    bool subset;
    uint8_t pressed;
    bool delivered;
  } cases[] = {
      {kCtrl, false, kCtrl, true},
      {kCtrl, false, kCtrl | kShift, false},  // exact: Shift is one too many
      {kCtrl, true, kCtrl | kShift, true},    // subset: Ctrl is there
      {kCtrl | kShift, false, kCtrl | kShift, true},
      {kCtrl | kShift, true, kCtrl, false},
      {kCtrl, false, kCtrl | kLeftButton, true},  // mouse buttons take no part
      {0, false, 0, true},
      {0, false, kAlt, false},
  };
  for (const Case& k : cases) {
    ZEventQueue queue;
    ZShortcutEvent event;
    Handlers h;
    event.Connect(&h, &Handlers::First, {83, k.mask, k.subset});
    EXPECT_EQ(event.Post(&queue, Press(83, k.pressed)), k.delivered) << int(k.mask) << " " << int(k.pressed);
    EXPECT_EQ(queue.Count(), k.delivered ? 1 : 0);
    EXPECT_FALSE(event.Post(&queue, Press(84, k.pressed)));  // another key never matches
    queue.ExecuteAll();
    EXPECT_EQ(h.calls.size(), k.delivered ? 1u : 0u);
  }
}

TEST(ShortcutEvent, DeliversInConnectionOrderPastAThrowingHandler) {
  ZEventQueue queue;
  ZShortcutEvent event;
  Handlers h;
  event.ExecutePendingEvent();  // nothing pending: nothing happens
  event.Connect(&h, &Handlers::Throws, {13, 0});
  event.Connect(&h, &Handlers::First, {13, 0}, reinterpret_cast<void*>(7));
  event.Connect(&h, &Handlers::Second, {13, kCtrl, true}, nullptr, reinterpret_cast<void*>(9));
  event.Connect(&h, &Handlers::Second, {27, 0});
  ASSERT_TRUE(event.Post(&queue, Press(13, 0)));
  ASSERT_TRUE(event.Post(&queue, Press(13, kCtrl | kShift)));
  EXPECT_TRUE(h.calls.empty());
  queue.ExecuteAll();
  const std::vector<std::string> want = {"throws", "first 7", "second 9"};
  EXPECT_EQ(h.calls, want);
  EXPECT_EQ(event.PendingCount(), 0);
}

TEST(ShortcutEvent, RemovingAReceiverDropsAllItsConnectionsAndCancelDropsThePending) {
  ZEventQueue queue;
  ZShortcutEvent event;
  Handlers gone, stays;
  event.Connect(&gone, &Handlers::First, {65, 0});
  event.Connect(&gone, &Handlers::Second, {66, 0});
  event.Connect(&stays, &Handlers::First, {66, 0});
  EXPECT_EQ(gone.ConnectedEventCount(), 1);
  event.RemoveReceiver(&gone);
  EXPECT_EQ(event.ShortcutCount(), 1);
  EXPECT_EQ(gone.ConnectedEventCount(), 0);
  EXPECT_FALSE(event.Post(&queue, Press(65, 0)));

  ASSERT_TRUE(event.Post(&queue, Press(66, 0)));
  event.CancelPending();
  EXPECT_EQ(queue.Count(), 0);
  queue.ExecuteAll();
  EXPECT_TRUE(stays.calls.empty());
  {
    Handlers brief;
    event.Connect(&brief, &Handlers::First, {67, 0});
  }  // a receiver that goes disconnects itself
  EXPECT_EQ(event.ShortcutCount(), 1);
}

}  // namespace
