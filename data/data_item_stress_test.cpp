// Trees built, copied, written, read and dropped on several threads at once share
// the item, attribute and block pools.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "data/data_item.h"
#include "io/memory_stream.h"

TEST(DataItemStressTest, PoolsAcrossThreads) {
  std::vector<std::thread> threads;
  std::vector<int> counts(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &counts] {
      for (int round = 0; round < 10; ++round) {
        ZDataItem root("R");
        for (int i = 0; i < 200; ++i) {
          ZDataItem* c = root.AddSubItem(ZString("Item"));
          c->SetAttribute(ZHashedKey(ZString("id")), ZVariant(int32_t(i)));
          c->SetValueBuffer(&i, sizeof i, i % 50 == 0);
        }
        ZMemoryStream s;
        root.WriteXml(s, round % 2 == 0, false);
        s.Seek(0, ZStream::kFromStart);
        ZDataItem back;
        back.LoadXml(s);
        ZDataItem copy;
        copy.Assign(back);
        counts[t] += copy.SubItemCount() == 200 ? 1 : 0;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int c : counts) EXPECT_EQ(c, 10);
}

// Items made on one thread and freed on another, one by one and in whole subtrees,
// while threads come and go with slots of their own: no slot may serve two live
// items, which would show as a changed name.
TEST(DataItemStressTest, ItemsFreedOnOtherThreads) {
  constexpr int kThreads = 4;
  constexpr int kItems = 700;
  for (int wave = 0; wave < 3; ++wave) {
    std::vector<std::vector<ZDataItem*>> made(kThreads);
    std::vector<std::thread> makers;
    for (int t = 0; t < kThreads; ++t) {
      makers.emplace_back([t, wave, &made] {
        ZDataItem root("R");
        for (int i = 0; i < kItems; ++i) {
          ZDataItem* c = root.AddSubItem(ZString::FromUtf8(std::to_string(wave * 100000 + t * 1000 + i)));
          c->SetAttribute(ZHashedKey(ZString("k")), ZVariant(int32_t(i)));
          if (i % 3 == 0) c->AddSubItem(ZString("inner"));
        }
        // Every other item leaves the tree for another thread; the rest go with it.
        std::vector<ZDataItem*> kept;
        for (ZDataItem* c = root.FirstSubItem(); c != nullptr;) {
          ZDataItem* next = c->Next();
          if (std::stoi(c->Name().ToUtf8()) % 2 == 0) {
            root.DeleteSubItem(c, true);
            kept.push_back(c);
          }
          c = next;
        }
        made[t] = std::move(kept);
      });
    }
    for (std::thread& th : makers) th.join();
    std::vector<std::thread> freers;
    std::vector<int> intact(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
      freers.emplace_back([t, wave, &made, &intact] {
        // Some new items on this thread while it frees another thread's.
        ZDataItem scratch("S");
        auto& items = made[(t + 1) % kThreads];
        for (size_t i = 0; i < items.size(); ++i) {
          scratch.AddSubItem(ZString("x"))->SetAttribute(ZHashedKey(ZString("k")), ZVariant(int32_t(1)));
          const int expected = wave * 100000 + ((t + 1) % kThreads) * 1000 + static_cast<int>(i) * 2;
          if (items[i]->Name().ToUtf8() == std::to_string(expected) &&
              items[i]->Attributes().Count() == 1)
            ++intact[t];
          items[i]->Delete();
        }
      });
    }
    for (std::thread& th : freers) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(intact[t], kItems / 2) << "wave " << wave;
  }
}
