// The owner hook: its registration with the owner and its ordered teardown, and the
// binding of a hook to a control (the owner's events, the repaint, "PARA").
#include "gui/window/owner_hook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exception.h"
#include "tests/support/gui_test_bed.h"

namespace {

int g_deleted = 0;
struct Counted : ZPropertyObject {
  ~Counted() override { ++g_deleted; }
};

// Counts what a binding asks of it.
struct Bound : ZControl {
  using ZControl::ZControl;
  int32_t refreshes = 0, repaints = 0;
  bool* gone = nullptr;
  ~Bound() override {
    if (gone) *gone = true;
  }
  void UpdateValueAndNotify(bool recompute, bool fireChange, bool wake) override {
    EXPECT_TRUE(recompute);
    EXPECT_FALSE(fireChange);
    EXPECT_TRUE(wake);
    ++refreshes;
  }
  void InvalidateArea() override { ++repaints; }
};

int32_t Registrations(ZControl* owner) {
  int32_t n = 0;
  for (int32_t i = 0; i < ZHashSet::kSlots; ++i) n += owner->cacheSlots.SlotAt(i).key == ZOwnerHook::kRegistrationKey;
  return n;
}

struct OwnerHooks : ::testing::Test {
  ZGuiTestBed bed;
  void SetUp() override { g_deleted = 0; }
};

// Seen from inside the teardown: which of the hook's parts are still there.
std::vector<std::string>* g_order = nullptr;
struct TeardownProbe {
  ZEventReceiver* onEvent = nullptr;   // connected to the hook's event
  ZEventReceiver* onForward = nullptr; // connected to its forward event
  ZControl* owner = nullptr;           // the hook receives its change event
  void Events() {
    if (onEvent->ConnectedEventCount() == 0 && onForward->ConnectedEventCount() == 0) g_order->push_back("events");
  }
  bool Connected() const { return owner->changeEvent.ConnectionCount() == 1; }
} g_probe;
struct HandleProbe : ZPropertyObject {
  ~HandleProbe() override {
    g_probe.Events();
    g_order->push_back(g_probe.Connected() ? "handle" : "handle after connections");
  }
};
struct ContentProbe : ZContentPart {
  ~ContentProbe() override { g_order->push_back(g_probe.Connected() ? "content" : "content after connections"); }
  ZContentPart* Clone() const override { return new ContentProbe; }
};

TEST_F(OwnerHooks, AHookRegistersWithItsOwnerAndTearsDownInOrder) {
  auto* owner = new Bound(&bed.placeholder, ZString("owner"));
  ZContentRef content;
  ZContentRef::FromText(content, ZString("row"), 24);
  {
    ZOwnerHook hook(content, owner, false, true);
    EXPECT_EQ(hook.flags, ZOwnerHook::kForward);
    EXPECT_EQ(content.Get(), hook.content.Get());  // shared, not copied
    EXPECT_EQ(Registrations(owner), 1);
    ZPropertyHandle counted = ZPropertyHandle::Object(new Counted, true);
    hook.handle.TakeOver(counted);
  }
  // The hook took its registration back and deleted what its handle owned; the
  // owner stays.
  EXPECT_EQ(Registrations(owner), 0);
  EXPECT_EQ(g_deleted, 1);

  // The order of the teardown: the events, the handle (and what it owns), the
  // content (its last holder being the hook), then the receiver's connections.
  {
    std::vector<std::string> order;
    g_order = &order;
    struct Sink : ZEventReceiver {
      void On24(ZEventArgs24*) {}
      void On32(ZEventArgs32*) {}
    } onEvent, onForward;
    ZContentRef own;
    ZContentRef::FromText(own, ZString("probe"), 24);
    own.MakeWritable().SetIconCallback(new ContentProbe);
    auto hook = std::make_unique<ZOwnerHook>(own, owner, false, false);
    own.Release();
    hook->flags |= ZOwnerHook::kRefresh;
    auto* target = new Bound(&bed.placeholder, ZString("target"));
    AttachEventHandlers(target, hook.get());
    hook->event.Connect(&onEvent, &Sink::On24);
    hook->forwardEvent.Connect(&onForward, &Sink::On32);
    ZPropertyHandle probe = ZPropertyHandle::Object(new HandleProbe, true);
    hook->handle.TakeOver(probe);
    g_probe = {&onEvent, &onForward, owner};
    ASSERT_TRUE(g_probe.Connected());
    hook.reset();
    if (owner->changeEvent.ConnectionCount() == 0) order.push_back("connections");
    EXPECT_EQ(order, (std::vector<std::string>{"events", "handle", "content", "connections"}));
    g_order = nullptr;
    ZControl::Destroy(target);
  }

  // The owner going first leaves the hook without one.
  auto hook = std::make_unique<ZOwnerHook>(content, owner, false, false);
  ZControl::Destroy(owner);
  EXPECT_EQ(hook->Owner(), nullptr);
  hook.reset();

  // A hook that owns its owner deletes it.
  bool gone = false;
  auto* owned = new Bound(&bed.placeholder, ZString("owned"));
  owned->gone = &gone;
  hook = std::make_unique<ZOwnerHook>(content, owned, true, false);
  EXPECT_EQ(hook->flags, ZOwnerHook::kOwnsOwner);
  hook.reset();
  EXPECT_TRUE(gone);
  // Without an owner there is nothing to register with.
  ZOwnerHook alone(content, nullptr, true, false);
  EXPECT_EQ(alone.Owner(), nullptr);
}

TEST_F(OwnerHooks, AttachingWiresTheOwnersEventsAndRecordsTheHook) {
  auto* owner = new Bound(&bed.placeholder, ZString("owner"));
  auto* control = new Bound(&bed.placeholder, ZString("control"));
  // An old owned entry under "PARA" is replaced, its object deleted.
  ZPropertyHandle old = ZPropertyHandle::Object(new Counted, true);
  control->cacheSlots.Insert(ZOwnerHook::kBindingKey, old);

  const struct {
    uint8_t flags;
    int32_t refreshes, forwards;
  } cases[] = {{0, 0, 0}, {ZOwnerHook::kRefresh, 1, 0}, {ZOwnerHook::kForward, 0, 1},
               {ZOwnerHook::kRefresh | ZOwnerHook::kForward, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.flags));
    control->refreshes = control->repaints = 0;
    ZOwnerHook hook(ZContentRef(), owner, false, false);
    hook.flags = c.flags;
    struct Receiver : ZEventReceiver {
      std::vector<ZEventArgs32> seen;
      void On(ZEventArgs32* a) { seen.push_back(*a); }
    } receiver;
    hook.forwardEvent.Connect(&receiver, &Receiver::On);
    // Attaching again adds no second connection: each event arrives once.
    AttachEventHandlers(control, &hook);
    AttachEventHandlers(control, &hook);
    EXPECT_EQ(g_deleted, 1);
    ZHashSet::Slot* slot = control->cacheSlots.Find(ZOwnerHook::kBindingKey);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->value.AsObject(), &hook);
    EXPECT_FALSE(slot->value.owned);
    EXPECT_EQ(hook.Control(), control);

    ZEventArgs24 change{nullptr, owner, 0};
    owner->changeEvent.ExecuteImmediately(&change);
    ZEventArgs32 click{nullptr, owner, 5, 77};
    owner->clickEvent.ExecuteImmediately(&click);
    EXPECT_EQ(control->refreshes, c.refreshes);
    ASSERT_EQ(int32_t(receiver.seen.size()), c.forwards);
    if (c.forwards) {
      EXPECT_EQ(receiver.seen[0].queue, nullptr);
      EXPECT_EQ(receiver.seen[0].sender, &hook);
      EXPECT_EQ(receiver.seen[0].value, 0);
      EXPECT_EQ(receiver.seen[0].value2, 77);
    }
    ZEventArgs24 repaint{nullptr, &hook, 0};
    hook.event.ExecuteImmediately(&repaint);
    EXPECT_EQ(control->repaints, 1);
  }
  // The last hook went and took its entry with it.
  EXPECT_EQ(control->cacheSlots.Find(ZOwnerHook::kBindingKey), nullptr);

  // No free slot: the set's error, and nothing recorded.
  auto* full = new Bound(&bed.placeholder, ZString("full"));
  for (int32_t k = 1; k <= ZHashSet::kSlots; ++k) {
    ZPropertyHandle h = ZPropertyHandle::Number(k);
    full->cacheSlots.Insert(k, h);
  }
  ZOwnerHook hook(ZContentRef(), nullptr, false, false);
  try {
    AttachEventHandlers(full, &hook);
    ADD_FAILURE() << "attached to a full set";
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "The hash set is full.");
  }
  EXPECT_EQ(full->cacheSlots.Find(ZOwnerHook::kBindingKey), nullptr);
  for (ZControl* c : {static_cast<ZControl*>(owner), static_cast<ZControl*>(control), static_cast<ZControl*>(full)})
    ZControl::Destroy(c);
}

}  // namespace
