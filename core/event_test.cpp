/*
 * Runs ZEvent through immediate delivery, posting, draining and teardown, with handlers that
 * append text to a log so that its order shows who ran and when. The fixture switches the library
 * on for each test and drains the global main queue before switching it off, since that queue is
 * shared by all these tests. Events, receivers and local queues live in the test bodies, and
 * several tests end one of them early to check what the others still hold.
 */
#include "core/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each handler logs a distinct text: for a recorder named a and the value 7, OnEvent writes "a:7"
// and OnOther "a/other:7".
class Recorder : public ZEventReceiver {
 public:
  explicit Recorder(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void OnEvent(ZEventArgs24* a) { log_->push_back(name_ + ":" + std::to_string(a->value)); }
  void OnOther(ZEventArgs24* a) { log_->push_back(name_ + "/other:" + std::to_string(a->value)); }
  void Throws(ZEventArgs24*) { throw ZException("", "handler failed", 0); }
  void ThrowsStd(ZEventArgs24*) { throw std::runtime_error("boom"); }

  // Connects a further handler while a delivery runs.
  void ConnectsMore(ZEventArgs24* a) {
    log_->push_back(name_ + ":connects");
    if (target) target->Connect(this, &Recorder::OnEvent);
    (void)a;
  }
  // Removes itself from the event while a delivery runs.
  void Leaves(ZEventArgs24*) {
    log_->push_back(name_ + ":leaves");
    // Drops every connection of this recorder, not just the one now running, so a later handler of
    // the same recorder is not reached either.
    if (target) target->RemoveReceiver(this);
  }

  // Not owned; the event must still be alive when ConnectsMore or Leaves runs. Null turns both
  // into plain logging.
  ZEvent24* target = nullptr;

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

class EventTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLibraryActive(true); }
  void TearDown() override {
    g_mainEventQueue.ExecuteAll();
    SetLibraryActive(false);
  }
  // A fixture member, so it outlives the recorders in the test body that hold a pointer to it.
  std::vector<std::string> log;
};

TEST_F(EventTest, ImmediateDeliveryCallsHandlersInConnectionOrder) {
  ZEvent24 event;
  Recorder a(&log, "a"), b(&log, "b");
  ZEventArgs24 args{nullptr, &a, 0};
  EXPECT_FALSE(event.ExecuteImmediately(&args));  // no connections

  event.Connect(&b, &Recorder::OnEvent);
  event.Connect(&a, &Recorder::OnEvent);
  event.Connect(&a, &Recorder::OnOther);
  args.value = 7;
  EXPECT_TRUE(event.ExecuteImmediately(&args));
  // b comes first because it was connected first; the order of declaration plays no part.
  EXPECT_EQ(log, (std::vector<std::string>{"b:7", "a:7", "a/other:7"}));
  EXPECT_EQ(a.ConnectedEventCount(), 1);  // listed once despite two connections
  EXPECT_EQ(GetEventSender(args), &a);
}

TEST_F(EventTest, ConnectTwiceDeliversTwiceConnectOnceOnce) {
  ZEvent24 twice, once;
  Recorder r(&log, "r");
  twice.Connect(&r, &Recorder::OnEvent);
  twice.Connect(&r, &Recorder::OnEvent);
  once.ConnectOnce(&r, &Recorder::OnEvent);
  once.ConnectOnce(&r, &Recorder::OnEvent);
  once.ConnectOnce(&r, &Recorder::OnOther);  // another handler is a new connection
  ZEventArgs24 args{nullptr, nullptr, 1};
  twice.ExecuteImmediately(&args);
  EXPECT_EQ(log.size(), 2u);
  // One connection for OnEvent, whose second ConnectOnce was refused, and one for OnOther.
  EXPECT_EQ(once.ConnectionCount(), 2);

  // An empty handler already connected only stands in the way of another empty one.
  ZEvent24 afterEmpty;
  const auto empty = static_cast<ZEvent24::Handler<Recorder>>(nullptr);
  afterEmpty.ConnectOnce(&r, empty);
  afterEmpty.ConnectOnce(&r, empty);
  afterEmpty.ConnectOnce(&r, &Recorder::OnEvent);
  EXPECT_EQ(afterEmpty.ConnectionCount(), 2);
  log.clear();
  afterEmpty.ExecuteImmediately(&args);
  EXPECT_EQ(log, (std::vector<std::string>{"r:1"}));
}

TEST_F(EventTest, HandlerExceptionsAreSwallowedAndOthersStillRun) {
  ZEvent24 event;
  Recorder r(&log, "r");
  // One handler throws a ZException and the other a standard exception, so both kinds have to stop
  // inside the delivery.
  event.Connect(&r, &Recorder::Throws);
  event.Connect(&r, &Recorder::ThrowsStd);
  ZEventArgs24 args{nullptr, nullptr, 3};
  EXPECT_FALSE(event.ExecuteImmediately(&args));  // none returned normally
  event.Connect(&r, &Recorder::OnEvent);
  event.Connect(&r, static_cast<ZEvent24::Handler<Recorder>>(nullptr));  // an empty handler is skipped
  // True although two handlers threw: one normal return, here from OnEvent, is enough.
  EXPECT_TRUE(event.ExecuteImmediately(&args));
  EXPECT_EQ(log, (std::vector<std::string>{"r:3"}));
}

TEST_F(EventTest, PostQueuesACopyAndDrainingDeliversOldestFirst) {
  ZEvent24 event;
  ZEventArgs24 args{nullptr, nullptr, 1};
  EXPECT_FALSE(event.Post(&g_mainEventQueue, args));  // no connection: refused
  // Post checks for connections before it writes the queue into the record, so a refused record
  // stays as it was.
  EXPECT_EQ(args.queue, nullptr);
  EXPECT_EQ(g_mainEventQueue.Count(), 0);

  Recorder a(&log, "a"), b(&log, "b");
  event.Connect(&a, &Recorder::OnEvent);
  event.Connect(&b, &Recorder::OnEvent);
  EXPECT_TRUE(event.Post(&g_mainEventQueue, args));
  // Post takes the record by reference and stamps the queue into it before storing the copy.
  EXPECT_EQ(args.queue, &g_mainEventQueue);
  args.value = 2;  // the stored copy is not affected
  EXPECT_TRUE(event.Post(&g_mainEventQueue, args));
  EXPECT_EQ(event.PendingCount(), 2);
  EXPECT_TRUE(log.empty());
  g_mainEventQueue.ExecuteAll();
  // Each queue entry takes the oldest stored argument and runs all handlers with it, so both see 1
  // before either sees 2.
  EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:1", "a:2", "b:2"}));
  EXPECT_EQ(event.PendingCount(), 0);
}

TEST_F(EventTest, PostingToAnotherQueueTakesTheEarlierArgumentsAlong) {
  Recorder r(&log, "r");
  // Declared outside the block so that both queues outlive the event and can be checked after its
  // destruction.
  ZEventQueue first, second;
  {
    ZEvent24 event;
    event.Connect(&r, &Recorder::OnEvent);
    ZEventArgs24 args{nullptr, nullptr, 1};
    event.Post(&first, args);
    args.value = 2;
    event.Post(&second, args);
    EXPECT_EQ(first.Count(), 0);
    // The move appends one entry for the stored argument 1, then the post adds its own for 2.
    // Entries and stored arguments must stay equal in number, as each entry consumes one argument.
    EXPECT_EQ(second.Count(), 2);
    second.ExecuteAll();
    EXPECT_EQ(log, (std::vector<std::string>{"r:1", "r:2"}));

    // Leaves two arguments pending when the block ends. The event leaves only the queue it was
    // last posted to, so an entry still in first would point at a destroyed event.
    event.Post(&first, args);
    event.Post(&second, args);
  }
  // The event is gone: neither queue may still name it.
  EXPECT_EQ(first.Count(), 0);
  EXPECT_EQ(second.Count(), 0);
  first.ExecuteAll();
  second.ExecuteAll();
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(EventTest, EventsPostedWhileDrainingWaitForTheNextDrain) {
  struct Reposter : ZEventReceiver {
    ZEvent24* event = nullptr;
    int calls = 0;
    void On(ZEventArgs24* a) {
      ++calls;
      // Post writes to the record it is given, so the handler posts a copy instead of its own
      // argument.
      ZEventArgs24 again = *a;
      event->Post(&g_mainEventQueue, again);
    }
  } r;
  ZEvent24 event;
  r.event = &event;
  event.Connect(&r, &Reposter::On);
  ZEventArgs24 args{nullptr, nullptr, 0};
  event.Post(&g_mainEventQueue, args);
  g_mainEventQueue.ExecuteAll();
  // The drain fixed its count at 1 before the handler posted again. Without that limit, a handler
  // that always reposts would keep it running forever.
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(g_mainEventQueue.Count(), 1);
  event.CancelPending();
}

TEST_F(EventTest, CancelPendingRemovesEveryQueueEntry) {
  ZEvent24 event, other;
  Recorder r(&log, "r");
  event.Connect(&r, &Recorder::OnEvent);
  other.Connect(&r, &Recorder::OnOther);
  ZEventArgs24 args{nullptr, nullptr, 5};
  event.Post(&g_mainEventQueue, args);
  other.Post(&g_mainEventQueue, args);
  event.Post(&g_mainEventQueue, args);
  event.CancelPending();
  // The queue held event, other, event; both entries of event go and the one between them stays.
  EXPECT_EQ(g_mainEventQueue.Count(), 1);
  g_mainEventQueue.ExecuteAll();
  EXPECT_EQ(log, (std::vector<std::string>{"r/other:5"}));
}

TEST_F(EventTest, DestroyingEitherSideRemovesTheConnections) {
  ZEvent24 event;
  auto r = std::make_unique<Recorder>(&log, "gone");
  Recorder stays(&log, "stays");
  event.Connect(r.get(), &Recorder::OnEvent);
  event.Connect(&stays, &Recorder::OnEvent);
  ZEventArgs24 args{nullptr, nullptr, 9};
  event.Post(&g_mainEventQueue, args);
  r.reset();  // destroyed while pending
  // Only the destroyed receiver's connection goes; the posted argument stays pending and still
  // reaches the other receiver.
  EXPECT_EQ(event.ConnectionCount(), 1);
  g_mainEventQueue.ExecuteAll();
  EXPECT_EQ(log, (std::vector<std::string>{"stays:9"}));

  {
    ZEvent24 shortLived;
    shortLived.Connect(&stays, &Recorder::OnOther);
    shortLived.Post(&g_mainEventQueue, args);
    EXPECT_EQ(stays.ConnectedEventCount(), 2);
  }
  EXPECT_EQ(stays.ConnectedEventCount(), 1);
  EXPECT_EQ(g_mainEventQueue.Count(), 0);  // a destroyed event leaves its queue
}

TEST_F(EventTest, ConnectionsChangedDuringDelivery) {
  ZEvent24 event;
  Recorder adder(&log, "adder"), leaver(&log, "leaver"), last(&log, "last");
  adder.target = &event;
  leaver.target = &event;
  event.Connect(&adder, &Recorder::ConnectsMore);
  event.Connect(&last, &Recorder::OnEvent);
  ZEventArgs24 args{nullptr, nullptr, 4};
  event.ExecuteImmediately(&args);
  // The connection added by the walk is not called by it.
  EXPECT_EQ(log, (std::vector<std::string>{"adder:connects", "last:4"}));
  log.clear();
  event.ExecuteImmediately(&args);
  // The third entry comes from the connection made during the first delivery. This delivery adds a
  // fourth connection, which again has to wait for the next one.
  EXPECT_EQ(log, (std::vector<std::string>{"adder:connects", "last:4", "adder:4"}));

  ZEvent24 second;
  leaver.target = &second;
  second.Connect(&leaver, &Recorder::Leaves);
  second.Connect(&leaver, &Recorder::OnEvent);
  log.clear();
  second.ExecuteImmediately(&args);
  // Leaves removed both connections of leaver, so the walk finds no OnEvent left to call.
  EXPECT_EQ(log, (std::vector<std::string>{"leaver:leaves"}));
  EXPECT_EQ(second.ConnectionCount(), 0);
  EXPECT_EQ(leaver.ConnectedEventCount(), 0);
}

TEST_F(EventTest, ManyConnectionsAndEventsGrowPastTheirInlineRoom) {
  std::vector<std::unique_ptr<ZEvent16>> events;
  struct Counter : ZEventReceiver {
    int calls = 0;
    void On(ZEventArgs16*) { ++calls; }
  } counter;
  for (int i = 0; i < 40; ++i) {
    events.push_back(std::make_unique<ZEvent16>());
    // Three connections exceed the 2 inline places of an event, and two posts exceed its 1 for
    // arguments. Over the loop, 40 events exceed the receiver's 5 places and 80 entries the
    // queue's 32, which grows to 64 and then 128.
    for (int k = 0; k < 3; ++k) events.back()->Connect(&counter, &Counter::On);
    ZEventArgs16 args{nullptr, nullptr};
    events.back()->Post(&g_mainEventQueue, args);
    events.back()->Post(&g_mainEventQueue, args);
  }
  EXPECT_EQ(counter.ConnectedEventCount(), 40);
  EXPECT_EQ(g_mainEventQueue.Count(), 80);
  g_mainEventQueue.ExecuteAll();
  // 40 events, each with 2 stored arguments delivered to 3 connections.
  EXPECT_EQ(counter.calls, 240);
  events.erase(events.begin(), events.begin() + 39);
  EXPECT_EQ(counter.ConnectedEventCount(), 1);
}

TEST_F(EventTest, AQueueThatGoesFirstLeavesNoDanglingEvent) {
  Recorder r(&log, "r");
  ZEvent24 event;
  event.Connect(&r, &Recorder::OnEvent);
  {
    ZEventQueue local;
    ZEventArgs24 args{nullptr, nullptr, 1};
    event.Post(&local, args);
    event.Post(&local, args);
  }
  // The queue's destructor dropped both arguments. Had they stayed, the event's destructor would
  // try to leave a queue that no longer exists.
  EXPECT_EQ(event.PendingCount(), 0);
  event.Connect(static_cast<Recorder*>(nullptr), &Recorder::OnEvent);  // ignored
  EXPECT_EQ(event.ConnectionCount(), 1);
}

TEST_F(EventTest, AHandlerMayDestroyItsOwnEvent) {
  struct Owner : ZEventReceiver {
    ZEvent24* event = nullptr;
    int calls = 0;
    void Destroy(ZEventArgs24*) {
      ++calls;
      // Runs inside the event's own delivery, so the destructor must not wait for that delivery;
      // it marks the frame and the walk stops.
      delete event;
      event = nullptr;
    }
  };
  for (bool posted : {false, true}) {
    Owner owner;
    owner.event = new ZEvent24;
    owner.event->Connect(&owner, &Owner::Destroy);
    owner.event->Connect(&owner, &Owner::Destroy);  // not called: the event is gone
    ZEventArgs24 args{nullptr, nullptr, 0};
    if (posted) {
      owner.event->Post(&g_mainEventQueue, args);
      // Still pending when the first delivery deletes the event, so the deletion has to remove
      // this argument and its queue entry too; calls stays at 1.
      owner.event->Post(&g_mainEventQueue, args);
      g_mainEventQueue.ExecuteAll();
    } else {
      owner.event->ExecuteImmediately(&args);
    }
    EXPECT_EQ(owner.calls, 1);
    EXPECT_EQ(owner.ConnectedEventCount(), 0);
    EXPECT_EQ(g_mainEventQueue.Count(), 0);
  }
}

TEST_F(EventTest, DestroyingAnEventWaitsForItsDeliveryOnAnotherThread) {
  // Holds its delivery open: inside tells the test that the handler has been entered, and release
  // lets it return.
  struct Slow : ZEventReceiver {
    std::atomic<bool> inside{false}, release{false};
    std::atomic<int> done{0};
    void On(ZEventArgs16*) {
      inside = true;
      while (!release) std::this_thread::yield();
      ++done;
    }
  } slow;
  auto* event = new ZEvent16;
  event->Connect(&slow, &Slow::On);
  ZEventArgs16 args{nullptr, nullptr};
  event->Post(&g_mainEventQueue, args);
  std::thread drainer([] { g_mainEventQueue.ExecuteAll(); });
  while (!slow.inside) std::this_thread::yield();
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    delete event;
    destroyed = true;
  });
  // Gives the destroyer time to reach its wait. If it has not started yet, destroyed is still
  // false, so slow scheduling cannot fail the check below.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(destroyed);  // still delivering
  // Must come before the joins: the destroyer waits for the handler and the handler waits for this
  // flag.
  slow.release = true;
  destroyer.join();
  drainer.join();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(slow.done, 1);
}

// A plain TEST without the fixture, so nothing switches the library on; the assertion also relies
// on earlier tests having switched it off again.
TEST(EventInactiveTest, WorksWithoutTheGlobalLockBeforeTheLibraryStarts) {
  ASSERT_FALSE(IsLibraryActive());
  std::vector<std::string> log;
  ZEvent24 event;
  Recorder r(&log, "r");
  event.Connect(&r, &Recorder::OnEvent);
  ZEventArgs24 args{nullptr, nullptr, 1};
  EXPECT_TRUE(event.Post(&g_mainEventQueue, args));
  g_mainEventQueue.ExecuteAll();
  EXPECT_EQ(log, (std::vector<std::string>{"r:1"}));
}

}  // namespace

// One event re-raised by another: a posted argument is posted again on its queue
// (the forwarded receivers run only when that queue drains), an immediate one runs
// the forwarded receivers at once, sender and value kept.
TEST_F(EventTest, ForwardReRaisesOnTheQueueTheArgumentNamesOrAtOnce) {
  ZEvent24 first, second;
  Recorder a(&log, "a");
  second.Connect(&a, &Recorder::OnEvent);
  // An event is itself a receiver, so second can be connected like any other object, with Forward
  // as its handler.
  first.Connect(&second, &ZEvent24::Forward);

  // The queue is null, so Forward delivers at once instead of posting.
  ZEventArgs24 now{nullptr, &a, 5};
  EXPECT_TRUE(first.ExecuteImmediately(&now));
  EXPECT_EQ(log, (std::vector<std::string>{"a:5"}));

  ZEventArgs24 later{nullptr, &a, 6};
  ASSERT_TRUE(first.Post(&g_mainEventQueue, later));
  g_mainEventQueue.ExecuteAll();  // delivers the first, which posts the second
  // Forward posted second during the drain, beyond the count taken at its start, so a has not been
  // called yet.
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(second.PendingCount(), 1);
  g_mainEventQueue.ExecuteAll();
  EXPECT_EQ(log, (std::vector<std::string>{"a:5", "a:6"}));
}
