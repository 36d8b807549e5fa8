#include "core/static_objects.h"

#include <gtest/gtest.h>

#include <string>

#include "core/buffer_pool.h"
#include "core/event.h"
#include "tests/support/self_child.h"

namespace {

TEST(StandardFilters, HoldTheirExtensions) {
  struct Case {
    const ZFileFilterList& list;
    const char* name;
    const char* in;
    const char* out;
  } cases[] = {
      {AudioFilesFilter, "Audio files", "take.ZAF", "cover.png"},
      {AudioFilesFilter, "Audio files", "long.rf64", "notes.txt"},
      {ImageFilesFilter, "Image files", "skin.zimg", "take.wav"},
      {ImageFilesFilter, "Image files", "old.tga", "model.nam"},
      {TextFilesFilter, "Text files", "manual.pdf", "skin.zimg"},
      {NeuralAmpFilesFilter, "NeuralAmp files", "amp.nam", "amp.name"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.list.filters.Count(), 1);
    EXPECT_EQ(c.list.filters[0]->name, ZString(c.name));
    EXPECT_TRUE(c.list.Matches(ZString(c.in))) << c.in;
    EXPECT_FALSE(c.list.Matches(ZString(c.out))) << c.out;
  }
  EXPECT_EQ(AudioFilesFilter.filters[0]->extensions.Count(), 7);
}

constexpr const char* kChildVariable = "KV_STATIC_OBJECTS_CHILD";

// Holds a pooled buffer until the process ends; made during the run, so it is
// destroyed before the pools.
struct LateHolder {
  ~LateHolder() { ZMemoryPool::Free(buffer); }
  ZPooledBuffer* buffer = nullptr;
};

struct Receiver : ZEventReceiver {
  void OnEvent(ZEventArgs16*) { ++calls; }
  int calls = 0;
};

// Run only as the child of the test below: touches every static object, leaves
// buffers in the pools and events in the queue, and ends normally, so that the
// teardown runs under the leak check.
TEST(StaticObjectsChild, UseEverythingThenExit) {
  if (!kvtest::IsSelfChild(kChildVariable)) GTEST_SKIP() << "runs as a child process";
  static LateHolder holder;
  holder.buffer = ZMemoryPool::Allocate(70000);
  for (int32_t bytes : {1, 300, 2000, 10000, 40000, 65536, 1 << 20}) {
    ZPooledBuffer* a = ZMemoryPool::Allocate(bytes);
    ZPooledBuffer* b = ZMemoryPool::Allocate(bytes);
    ZMemoryPool::Free(a);
    ZMemoryPool::Free(b);
  }
  static Receiver receiver;
  static ZEvent16 events[40];  // more than the queue keeps inline
  for (ZEvent16& e : events) {
    e.Connect(&receiver, &Receiver::OnEvent);
    ZEventArgs16 args{nullptr, nullptr};
    e.Post(&g_mainEventQueue, args);
  }
  EXPECT_EQ(g_mainEventQueue.Count(), 40);
  g_mainEventQueue.ExecuteAll();
  EXPECT_EQ(receiver.calls, 40);
  for (ZEvent16& e : events) {
    ZEventArgs16 args{nullptr, nullptr};
    e.Post(&g_mainEventQueue, args);  // left pending at exit
  }
  EXPECT_TRUE(AudioFilesFilter.Matches(ZString("a.flac")));
  EXPECT_TRUE(TextFilesFilter.Matches(ZString("b.rtf")));
}

TEST(StaticObjects, StartAndTeardownAreClean) {
  kvtest::ChildResult r = kvtest::RunSelfChild("StaticObjectsChild.UseEverythingThenExit", kChildVariable);
  ASSERT_TRUE(r.exited) << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
}

}  // namespace
