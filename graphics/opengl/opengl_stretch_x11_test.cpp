// Stretched parts of a bitmap through the OpenGL drawer on a real GLX window: linear
// filtering must read only the part asked for, never the pixels around it, and the
// samples must fall where the bitmap drawer puts them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/opengl/opengl_drawer.h"
#include "tests/support/glx/glx_test_host.h"
#include "tests/support/x11_display.h"

namespace {

constexpr int32_t kW = 120, kH = 80;
constexpr uint32_t kInside = 0xFF2A3440u;  // 42, 52, 64
constexpr uint32_t kAround = 0xFFFFFFFFu;
constexpr uint32_t kBack = 0xFF000000u;

class OpenGLStretchX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!GlxTestHost::DisplayReady(why)) KV_NO_X11_DISPLAY(why);
    host = std::make_unique<GlxTestHost>(kW, kH);
    host->gpuSetting = 2;
    gl = std::make_unique<ZDrawerOpenGL>();
    ASSERT_TRUE(gl->Create(host.get())) << gl->LastError().ToUtf8();
    gl->AttachWindow();
  }
  static void TearDownTestSuite() { ZDrawerOpenGL::ShutdownAll(GlxTestHost::Global()); }

  ZBitmap Shot(const std::function<void(ZDrawer&)>& paint) {
    ZBitmap shot;
    EXPECT_TRUE(gl->BeginFrame(kW, kH, 1, 1));
    gl->FillRectangle({0, 0, kW - 1, kH - 1}, ZColor(kBack), zmode::kCopy);
    paint(*gl);
    gl->EndFrame(true);
    gl->GetScreenShot(shot);
    return shot;
  }

  std::unique_ptr<GlxTestHost> host;
  std::unique_ptr<ZDrawerOpenGL> gl;
};

// A flat 8 x 8 part at (6, 6) in a white bitmap: any white in a copy of the part
// is read from outside it.
ZBitmap FramedPart() {
  ZBitmap b(20, 20);
  b.Fill(ZColor(kAround));
  b.FillRect({6, 6, 13, 13}, ZColor(kInside));
  return b;
}

int32_t WorstInside(const ZBitmap& shot, const ZRect& dest) {
  int32_t worst = 0;
  for (int32_t y = dest.top; y <= dest.bottom; ++y)
    for (int32_t x = dest.left; x <= dest.right; ++x)
      worst = std::max(worst, ChannelDifference(shot.ColorAt(x, y), ZColor(kInside)));
  return worst;
}

}  // namespace

TEST_F(OpenGLStretchX11, StretchedPartsReadNothingAroundThem) {
  ZBitmap framed = FramedPart();
  const ZRect part{6, 6, 13, 13};
  struct Case {
    const char* name;
    ZRect dest;
    std::function<void(ZDrawer&, const ZRect&)> paint;
  };
  const Case cases[] = {
      {"magnified", {3, 3, 62, 52}, [&](ZDrawer& d, const ZRect& r) { d.StretchBlt(r, &framed, part, 255, zmode::kCopy); }},
      {"shrunk", {70, 4, 74, 8}, [&](ZDrawer& d, const ZRect& r) { d.StretchBlt(r, &framed, part, 255, zmode::kCopy); }},
      {"across only", {70, 20, 117, 27},
       [&](ZDrawer& d, const ZRect& r) { d.StretchBlt(r, &framed, part, 255, zmode::kCopy); }},
      {"one pixel", {80, 4, 80, 4}, [&](ZDrawer& d, const ZRect& r) { d.StretchBlt(r, &framed, part, 255, zmode::kCopy); }},
      {"fractional", {70, 32, 101, 49},
       [&](ZDrawer& d, const ZRect& r) {
         d.StretchBlt(ZRectF{double(r.left), double(r.top), double(r.right), double(r.bottom)}, &framed, part, 255, zmode::kCopy);
       }},
      {"turned by nothing", {3, 58, 42, 77},
       [&](ZDrawer& d, const ZRect& r) { d.RotatedBlt(r, &framed, part, 0.0f, 255, zmode::kCopy); }},
      {"sector", {50, 56, 79, 77},
       [&](ZDrawer& d, const ZRect& r) { d.StretchBltArc(r, &framed, part, 0.0, 2 * M_PI, 255, zmode::kCopy); }},
      {"stretched across, banded down", {85, 56, 117, 77},
       [&](ZDrawer& d, const ZRect& r) { d.StretchBltH(r, &framed, part, 255, zmode::kCopy); }},
  };
  for (const Case& c : cases) {
    const ZBitmap shot = Shot([&](ZDrawer& d) { c.paint(d, c.dest); });
    // The sector's rim is smoothed against the background; its inside is checked.
    const ZRect inside = std::string(c.name) == "sector"
                             ? ZRect{c.dest.left + 8, c.dest.top + 6, c.dest.right - 8, c.dest.bottom - 6}
                             : c.dest;
    EXPECT_LE(WorstInside(shot, inside), 1) << c.name;
  }
}

TEST_F(OpenGLStretchX11, StretchedSamplesFallWhereTheBitmapDrawerPutsThem) {
  // A ramp across the part with bright neighbours: a shifted mapping shows on the
  // ramp, bleeding at the ends.
  ZBitmap ramp(20, 6);
  ramp.Fill(ZColor(kAround));
  for (int32_t x = 4; x <= 15; ++x) ramp.FillRect({x, 1, x, 4}, ZColor(0xFF000000u | uint32_t(x * 12) << 8));
  auto paint = [&](ZDrawer& d) {
    d.FillRectangle({0, 0, kW - 1, kH - 1}, ZColor(kBack), zmode::kCopy);
    d.StretchBlt(ZRect{2, 2, 117, 37}, &ramp, {4, 1, 15, 4}, 255, zmode::kCopy);
    d.StretchBlt(ZRect{2, 42, 9, 77}, &ramp, {4, 1, 15, 4}, 255, zmode::kCopy);
  };
  ZBitmap reference(kW, kH);
  ZDrawerToZBitmap cpu(reference);
  paint(cpu);
  const ZBitmap shot = Shot(paint);
  int32_t worst = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) worst = std::max(worst, ChannelDifference(shot.ColorAt(x, y), reference.ColorAt(x, y)));
  EXPECT_LE(worst, 4);
}
