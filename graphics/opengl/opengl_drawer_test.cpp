// The OpenGL drawer and texture records where no context is needed: failures of
// the context, the sub-texture list and the failure run of a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/exception.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/opengl/opengl_drawer.h"
#include "graphics/opengl/opengl_failure_run.h"
#include "graphics/opengl/opengl_texture.h"

namespace {

// A host whose context cannot be made or made current.
class BrokenHost final : public ZWindowlessOpenGLHost {
 public:
  // The error text is set just on failure, so a drawer's LastError can be compared with it word
  // for word.
  bool CreateContext(ZString& error) override {
    ++creates;
    if (!contextMade) error = "Error creating OpenGL context. no GLX";
    return contextMade;
  }
  void DeleteContext() override { ++deletes; }
  bool MakeCurrent() override { return false; }
  void RestoreCurrent() override {}
  bool IsCurrent() override { return false; }

  // False makes CreateContext fail; true lets it succeed while MakeCurrent still refuses, which
  // gives the tests two different stages of failure.
  bool contextMade = false;
  int32_t creates = 0, deletes = 0;
};

}  // namespace

TEST(OpenGLDrawerWithoutContext, CreateFailureKeepsTheMessage) {
  BrokenHost host;
  ZDrawerOpenGL gl;
  EXPECT_FALSE(gl.Create(&host));
  EXPECT_FALSE(gl.HasContext());
  EXPECT_EQ(gl.LastError().ToUtf8(), "Error creating OpenGL context. no GLX");
  EXPECT_FALSE(gl.BeginFrame(100, 30, 1, 1));
  // Caught by hand because the message is checked too; ADD_FAILURE reports the case where nothing
  // is thrown.
  try {
    gl.AttachWindow();
    ADD_FAILURE() << "AttachWindow did not throw";
  } catch (const ZException& e) {
    // rfind with position 0 can match only at the start, so a result of 0 means the message has
    // this prefix; what follows it is left open.
    EXPECT_EQ(e.message.ToUtf8().rfind("Error selecting OpenGL context. ", 0), 0u) << e.message.ToUtf8();
  }
  // Starts at 5 x 5, so an empty result shows that the call really resized it.
  ZBitmap shot(5, 5);
  gl.GetScreenShot(shot);
  EXPECT_TRUE(shot.IsEmpty());  // no frame began: the surface is 0 x 0
  gl.EndFrame(true);            // no frame open: nothing happens
  EXPECT_EQ(host.deletes, 0);
}

TEST(OpenGLDrawerWithoutContext, ContextThatCannotBeMadeCurrent) {
  BrokenHost host;
  host.contextMade = true;
  {
    // The inner scope destroys the drawer before deletes is read; the host is declared outside
    // because the drawer still calls it while being destroyed.
    ZDrawerOpenGL gl;
    ASSERT_TRUE(gl.Create(&host));
    EXPECT_FALSE(gl.BeginFrame(100, 30, 1, 1));
    EXPECT_THROW(gl.AttachWindow(), ZException);
    gl.SetClipRect({1, 2, 3, 4});
    EXPECT_EQ(gl.GetClipRect().right, 3);
  }
  EXPECT_EQ(host.deletes, 1);  // the destructor released the context once
}

TEST(OpenGLFailureRun, RetriesForTwoSecondsThenGivesUp) {
  ZOpenGLFailureRun run;
  EXPECT_FALSE(run.Failed(10000));
  EXPECT_FALSE(run.Failed(11000));
  EXPECT_FALSE(run.Failed(11999));
  // 12000 - 10000 is exactly the 2000 ms limit, which already counts as giving up; 11999 was 1 ms
  // short.
  EXPECT_TRUE(run.Failed(12000));
  EXPECT_FALSE(run.InRun());
  // A gap of more than 5 s starts a new run.
  EXPECT_FALSE(run.Failed(20000));
  // 26001 is 6001 ms after the last failure, so the run restarts here; counted from 20000 it would
  // already have given up.
  EXPECT_FALSE(run.Failed(25001 + 1000));
  EXPECT_FALSE(run.Failed(26002));
  // A good frame ends the run.
  run.Succeeded();
  EXPECT_FALSE(run.Failed(26003));
  // Only 1999 ms after 26003. Had Succeeded not ended the run begun at 26001, this would be 2001
  // ms and give up.
  EXPECT_FALSE(run.Failed(28002));
  EXPECT_TRUE(run.Failed(28003));
}

TEST(OpenGLFailureRun, WindowPaintsByCpuOnceTheRunGivesUp) {
  BrokenHost host;
  host.contextMade = true;
  ZDrawerOpenGL gl;
  ASSERT_TRUE(gl.Create(&host));
  ZBitmap target(20, 10);
  ZDrawerToZBitmap cpu(target);
  ZOpenGLFailureRun run;
  int32_t cpuPaints = 0;
  auto paint = [&](ZDrawer& d) {
    // Comparing addresses tells which drawer was passed in, so only CPU paints are counted.
    if (&d == &cpu) ++cpuPaints;
    d.FillRectangle({0, 0, 19, 9}, ZColor(0xFF00FF00u), zmode::kCopy);
  };
  EXPECT_EQ(PaintWindowFrame(gl, run, 1000, 20, 10, false, paint, cpu), ZWindowPaint::kRetryLater);
  EXPECT_EQ(PaintWindowFrame(gl, run, 2500, 20, 10, false, paint, cpu), ZWindowPaint::kRetryLater);
  EXPECT_EQ(cpuPaints, 0);
  // 3000 - 1000 reaches the limit. This same call releases the context and paints by CPU, so the
  // frame is not lost.
  EXPECT_EQ(PaintWindowFrame(gl, run, 3000, 20, 10, false, paint, cpu), ZWindowPaint::kSwitchedToCpu);
  EXPECT_FALSE(gl.HasContext());
  EXPECT_EQ(host.deletes, 1);
  // Without a context the failure run is no longer asked; this is the second CPU paint, after the
  // one of the switch.
  EXPECT_EQ(PaintWindowFrame(gl, run, 3200, 20, 10, false, paint, cpu), ZWindowPaint::kCpu);
  EXPECT_EQ(cpuPaints, 2);
  EXPECT_EQ(target.PixelWord(5, 5), 0xFF00FF00u);
}

TEST(OpenGLTextureRecords, SubTexturesStaySortedAndAreFound) {
  ZOpenGLTexture parent(0u);
  std::vector<ZRect> rects;
  // Left and top repeat, but 9 + i keeps the keys distinct: i = 0 gives {0, 0, 9, 9} and i = 15
  // gives {0, 0, 24, 9}, which only the right edge tells apart.
  for (int32_t i = 0; i < 20; ++i) rects.push_back({(i * 7) % 5 * 100, i % 3, (i * 7) % 5 * 100 + 9 + i, 9});
  std::mt19937 random(5);
  std::shuffle(rects.begin(), rects.end(), random);
  for (const ZRect& r : rects) {
    // The parent takes ownership on insertion, so the test never deletes these.
    auto* sub = new ZOpenGLTexture(0u);
    sub->rect = r;
    const int32_t at = parent.InsertSubTexture(sub);
    EXPECT_EQ(parent.SubTextures()[size_t(at)].get(), sub);
  }
  const auto& subs = parent.SubTextures();
  ASSERT_EQ(subs.size(), rects.size());
  auto key = [](const ZRect& r) { return std::make_tuple(r.left, r.top, r.right, r.bottom); };
  // Strictly less, which also proves that no rectangle is held twice.
  for (size_t i = 1; i < subs.size(); ++i) EXPECT_LT(key(subs[i - 1]->rect), key(subs[i]->rect)) << i;
  const int32_t last = int32_t(subs.size()) - 1;
  for (const ZRect& r : rects) {
    const int32_t found = parent.FindSubTexture(0, last, r);
    // An assertion that stops the test, since -1 would become a huge index in the next line.
    ASSERT_GE(found, 0);
    EXPECT_EQ(key(subs[size_t(found)]->rect), key(r));
  }
  EXPECT_EQ(parent.FindSubTexture(0, last, ZRect{1, 1, 1, 1}), -1);
  // A last index of -1 is the empty range, as a search in an empty list would pass.
  EXPECT_EQ(parent.FindSubTexture(0, -1, rects[0]), -1);
}

TEST(OpenGLTextureRecords, SubTexturesAreCappedLeastRecentlyUsedFirst) {
  ZOpenGLTexture parent(0u);
  const size_t cap = ZOpenGLTexture::kMaxSubTextures;
  // Fills the list exactly to the cap, so the next insertion has to evict one entry.
  for (size_t i = 0; i < cap; ++i) {
    auto* sub = new ZOpenGLTexture(0u);
    sub->rect = {int32_t(i), 0, int32_t(i), 0};
    parent.InsertSubTexture(sub);
  }
  // The rectangle at 0 was used again last; the one at 1 is now the least recently used.
  const int32_t zero = parent.FindSubTexture(0, int32_t(cap) - 1, ZRect{0, 0, 0, 0});
  ASSERT_GE(zero, 0);
  parent.SubTextures()[size_t(zero)]->lastUse = 1000;
  auto* extra = new ZOpenGLTexture(0u);
  extra->rect = {500, 0, 500, 0};
  parent.InsertSubTexture(extra);
  // Read again after the insertion, because the searches below need the current last index.
  const int32_t n = int32_t(parent.SubTextures().size());
  EXPECT_EQ(size_t(n), cap);
  EXPECT_GE(parent.FindSubTexture(0, n - 1, ZRect{0, 0, 0, 0}), 0);
  EXPECT_EQ(parent.FindSubTexture(0, n - 1, ZRect{1, 0, 1, 0}), -1);
  EXPECT_GE(parent.FindSubTexture(0, n - 1, ZRect{500, 0, 500, 0}), 0);
}

TEST(OpenGLTextureRecords, EmptyOwnersGetNoRecordAndDeadRecordsQueueOnlyWithAGlobalContext) {
  ZBitmap empty;
  ZOpenGLTexture* record = nullptr;
  EXPECT_FALSE(ZOpenGLTexture::CreateDescriptor(empty, record));
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(empty.TextureRecord(), nullptr);

  // The queue is shared by all records, so the test compares with the count at its start instead
  // of with zero.
  const size_t before = ZOpenGLTexture::QueuedCount();
  ZOpenGLTexture::SetGlobalContext(false);
  delete new ZOpenGLTexture(7u);
  EXPECT_EQ(ZOpenGLTexture::QueuedCount(), before);
  ZOpenGLTexture::SetGlobalContext(true);
  {
    ZBitmap owner(4, 4);
    owner.SetTextureRecord(new ZOpenGLTexture(8u));
  }  // the bitmap deletes its record with itself
  EXPECT_EQ(ZOpenGLTexture::QueuedCount(), before + 1);
  // The flag is static and would otherwise carry over into later tests.
  ZOpenGLTexture::SetGlobalContext(false);
}
