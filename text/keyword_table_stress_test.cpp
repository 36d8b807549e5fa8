// Two threads meet at the first lookups of the process's name tables: one builds while
// the other answers by the scan, and every answer is the same (run under TSan).
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "text/keyword_table.h"

namespace {

template <int N>
int32_t Wrong(ZKeywordTable<N>& table) {
  int32_t wrong = 0;
  for (int32_t i = 0; i < N; ++i)
    if (ZString name(table.Keyword(i)); !name.IsEmpty() && table.Find(name) != i) ++wrong;
  return wrong;
}

TEST(EnumNameTablesStress, TwoThreadsAtTheFirstLookup) {
  std::latch start(2);
  std::atomic<int32_t> wrong{0};
  auto run = [&] {
    start.arrive_and_wait();
    wrong += Wrong(CountryNames()) + Wrong(LanguageNames()) + Wrong(ThreadPriorityNames());
  };
  std::thread a(run), b(run);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(CountryNames().PrefixLength(), 10);  // built once, by one of them
}

}  // namespace
