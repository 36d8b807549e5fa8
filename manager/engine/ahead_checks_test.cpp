#include "manager/engine/ahead_checks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

namespace {

// The checks run by these tests: one held until the test opens the gate, one at once;
// each finds as many bytes as its path has characters.
std::mutex g_gate;
std::condition_variable g_opened;
bool g_open = false;
int g_held = 0;  // the held checks that started
std::atomic<int> g_ran{0};

void Held(const std::string& path, ZAheadCheck& check) {
  std::unique_lock<std::mutex> hold(g_gate);
  ++g_held;
  g_opened.notify_all();
  g_opened.wait(hold, [] { return g_open; });
  check.matched = int64_t(path.size());
  ++g_ran;
}

void Quick(const std::string& path, ZAheadCheck& check) {
  check.matched = int64_t(path.size());
  ++g_ran;
}

void Gate(bool open) {
  {
    std::lock_guard<std::mutex> hold(g_gate);
    g_open = open;
    if (!open) g_held = 0;
  }
  g_opened.notify_all();
}

void AwaitHeld(int count) {
  std::unique_lock<std::mutex> hold(g_gate);
  g_opened.wait(hold, [&] { return g_held >= count; });
}

// Opened before the checks' threads are joined, a failed expectation too.
struct OpenAtEnd {
  ~OpenAtEnd() { Gate(true); }
};

// Only the items' addresses are used, as keys.
alignas(16) char g_items[8][16];
const ZInstallItem* Item(int i) {
  return reinterpret_cast<const ZInstallItem*>(g_items[i]);
}

}  // namespace

// One thread, busy with a held check: a turn whose check has not started gets none (and
// makes it itself), a dropped one is never made, and the running one is waited for.
TEST(AheadChecks, ATurnWaitsForItsRunningCheckAndNeverGetsOneNotMade) {
  g_ran = 0;
  Gate(false);
  {
    ZAheadChecks checks(1);
    const OpenAtEnd opened;
    ASSERT_TRUE(checks.Queue(Item(0), "/a", ZAheadCheck(), Held));
    AwaitHeld(1);
    ASSERT_TRUE(checks.Queue(Item(1), "/bb", ZAheadCheck(), Quick));
    ASSERT_TRUE(checks.Queue(Item(2), "/ccc", ZAheadCheck(), Quick));
    EXPECT_TRUE(checks.Has(Item(1)));
    EXPECT_FALSE(checks.Take(Item(1), "/bb"));
    EXPECT_FALSE(checks.Has(Item(1)));
    checks.KeepOnly({Item(0)});
    EXPECT_FALSE(checks.Has(Item(2)));
    EXPECT_FALSE(checks.Take(Item(2), "/ccc"));
    Gate(true);
    const std::optional<ZAheadCheck> found = checks.Take(Item(0), "/a");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->matched, 2);
  }
  EXPECT_EQ(g_ran, 1);
}

// A check is its item's only for the path it was queued with (an address the package list
// reused finds none), and one dropped while it runs ends on its thread.
TEST(AheadChecks, AnotherPathAtTheSameAddressOrADroppedCheckGivesNothing) {
  Gate(false);
  {
    ZAheadChecks checks(2);
    const OpenAtEnd opened;
    ASSERT_TRUE(checks.Queue(Item(3), "/old", ZAheadCheck(), Quick));
    EXPECT_FALSE(checks.Take(Item(3), "/new"));
    ASSERT_TRUE(checks.Queue(Item(4), "/held", ZAheadCheck(), Held));
    AwaitHeld(1);
    checks.Clear();
    EXPECT_FALSE(checks.Take(Item(4), "/held"));
    Gate(true);
  }
}
