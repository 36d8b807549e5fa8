#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/array.h"
#include "core/hash_map.h"
#include "core/worker_holder.h"

namespace {

struct Counted {
  explicit Counted(int* deleted) : deleted(deleted) {}
  virtual ~Counted() { ++*deleted; }
  int* deleted;
};

ZString Key(int i) {
  return ZString::FromUtf8("registry entry number " + std::to_string(i));
}

TEST(RegistryMapClear, KeepEntriesLeavesValuesAliveAndEmptiesTheMap) {
  int deleted = 0;
  std::vector<Counted*> objects;
  {
    ZObjectHashMap<Counted> map;
    for (int i = 0; i < 100; ++i) {
      objects.push_back(new Counted(&deleted));
      map.Insert(Key(i), objects.back());
    }
    map.Clear(true, false);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(map.BucketCount(), 0);
    EXPECT_EQ(map.Find(Key(3)), nullptr);
    // Reused after the clear, then cleared for good with the objects.
    map.Insert(Key(1), new Counted(&deleted));
    EXPECT_EQ(map.Find(Key(1))->deleted, &deleted);
    map.Clear(false, true);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(map.TableCapacity(), 0);
  }
  for (Counted* c : objects) delete c;
  EXPECT_EQ(deleted, 101);

  ZStringMap texts;
  for (int i = 0; i < 40; ++i) texts.Insert(Key(i), Key(i + 1000));
  ASSERT_NE(texts.Find(Key(7)), nullptr);
  EXPECT_EQ(*texts.Find(Key(7)), Key(1007));
  texts.Free();
  EXPECT_EQ(texts.Find(Key(7)), nullptr);
}

TEST(PointerListModel, CountItemAndIndex) {
  int a = 1, b = 2, c = 3;
  ZPtrArray<int> items;
  items.Add(&a);
  items.Add(&b);
  items.Add(&a);
  ZPointerListModel<int> model(&items, false);
  EXPECT_EQ(model.GetCount(), 3);
  EXPECT_EQ(model.GetItem(1), &b);
  EXPECT_EQ(model.GetItem(3), nullptr);
  EXPECT_EQ(model.GetItem(-1), nullptr);
  EXPECT_EQ(model.IndexOf(&a), 0);
  EXPECT_EQ(model.IndexOf(&b), 1);
  EXPECT_EQ(model.IndexOf(&c), -1);
  ZPointerListModel<int> none(nullptr, false);
  EXPECT_EQ(none.GetCount(), 0);
  EXPECT_EQ(none.GetItem(0), nullptr);
  EXPECT_EQ(none.IndexOf(&a), -1);
}

// A worker thread that takes its holder's lock on every round, also while it
// is asked to stop.
class LockingWorker : public ZStoppableWorker {
 public:
  LockingWorker(ZLock& lock, std::atomic<int>& events) : lock_(lock), events_(events) {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        ZLockGuard guard(lock_);
        ++rounds_;
      }
      ZLockGuard guard(lock_);
    });
  }
  ~LockingWorker() override { events_ += thread_.joinable() ? 100 : 10; }
  void Stop() override {
    stop_.store(true);
    thread_.join();
    events_ += 1;
  }

 private:
  ZLock& lock_;
  std::atomic<int>& events_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  int rounds_ = 0;
};

TEST(WorkerHolder, StopsTheWorkerBeforeDeletingIt) {
  std::atomic<int> events{0};
  {
    ZWorkerHolder holder;
    holder.name = Key(0);
    holder.worker = new LockingWorker(holder.lock, events);
  }
  EXPECT_EQ(events.load(), 11);  // stopped (1), then deleted with its thread ended (10)
  ZWorkerHolder empty;           // no worker: nothing to stop
}

}  // namespace
