// Trees built, copied, written, read and dropped on several threads at once share
// the item, attribute and block pools.
#include <gtest/gtest.h>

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
          c->SetAttribute(ZHashedString(ZString("id")), ZVariant(int32_t(i)));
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
