// The GUI thread queues uninstallations while the worker takes the queue: every
// record reaches the worker exactly once, with its own log name beside it.
#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "manager/packages/installation_log.h"

namespace {

TEST(AddonUninstallQueueStress, EveryRequestIsTakenOnceWithItsName) {
  ZAddonUninstallQueue queue;
  constexpr int kRequests = 2000;
  std::atomic<bool> done{false};
  int taken = 0;
  bool paired = true;
  std::thread worker([&] {
    for (;;) {
      // The flag is read before the queue is taken. Once it reads true, all requests are already
      // queued, so the TakeAll that follows collects the rest and the loop may end. If it were
      // read after the take, a record queued in between would be lost.
      const bool last = done.load();
      ZDataItemArray records;
      ZStringArray names;
      queue.TakeAll(records, names);
      if (records.Count() != names.Count()) paired = false;
      for (int32_t i = 0; i < records.Count() && i < names.Count(); ++i)
        if (records[i]->GetAttributeText(ZHashedKey("name"), ZString()) != names[i]) paired = false;
      taken += records.Count();
      if (last) break;
    }
  });
  for (int i = 0; i < kRequests; ++i) {
    ZDataItemArray records;
    ZStringArray names;
    const ZString name = ZString::FromUtf8("log" + std::to_string(i) + ".xml");
    auto* record = new ZDataItem("Installation");
    record->SetAttribute(ZHashedKey("name"), ZVariant(name));
    record->SetAttribute(ZHashedKey("uninstallflag"), ZVariant(int32_t(1)));
    records.Add(record);
    names.Add(name);
    // Request empties the caller's lists, so the local list has nothing to delete at the end of
    // the round and the worker's list becomes the owner.
    EXPECT_EQ(queue.Request(records, names), 1);
    EXPECT_EQ(records.Count(), 0);
  }
  done = true;
  // taken and paired are plain variables; only the join makes it valid to read them here.
  worker.join();
  EXPECT_TRUE(paired);
  EXPECT_EQ(taken, kRequests);
  EXPECT_FALSE(queue.Pending());
}

}  // namespace
