// The paint mark that outside tools wait for, and `kvtool xshot` reading it: the
// window counts "_KV_PAINTED" up only after a paint that left nothing to repaint,
// and the tool saves exactly what the window showed, then asks it to close.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "graphics/core/bitmap.h"
#include "gui/window/control_testing.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "gui/window/x11/x11_backend.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include "tests/support/x11_test_bed.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Refuses every close request and counts it, so the window outlives the tool's --close and the
// test can still read `asked` afterwards.
struct CloseRecorder : ZControl {
  using ZControl::ZControl;
  int32_t asked = 0;
  bool QueryClose() override {
    ++asked;
    return false;
  }
};

class X11PaintedMark : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bed.x11) KV_NO_X11_DISPLAY(bed.why);
    x11 = bed.x11;
    ws = bed.ws;
  }
  void TearDown() override {
    // The window goes while the style and the X11 test bed, both members of the fixture, still
    // exist. It is null when a test ended before creating it.
    if (window) window->SetStyle(nullptr);
    window.reset();
  }

  // Reads the window's paint mark from the X server, as an outside tool would. The result is -1
  // when the property is missing, has another type or does not hold exactly one item, so a real
  // count cannot be mixed up with "no mark".
  long PaintCount() {
    auto* d = static_cast<::Display*>(x11->Display());
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    long count = -1;
    ::Window xw = x11->XWindow(ws->GetWindowHandle(window.get()));
    // The requested length of 1 is in 32-bit units, enough for one counter.
    if (XGetWindowProperty(d, xw, XInternAtom(d, "_KV_PAINTED", False), 0, 1, False, XA_CARDINAL, &type, &format, &n,
                           &after, &data) == Success &&
        data) {
      // Xlib returns 32-bit property items as an array of longs, even where a long has 64 bits,
      // hence the cast to long and not to a 32-bit type.
      if (n == 1) count = *reinterpret_cast<long*>(data);
      XFree(data);
    }
    return count;
  }

  kvtest::X11TestBed bed;
  ZX11Backend* x11 = nullptr;
  ZNativeWindowSystemCore* ws = nullptr;
  ZFlatTestStyle style;
  ZControl placeholder{ZControl::kPlaceholder};
  // Declared last and so destroyed first, before the placeholder it was created on.
  std::unique_ptr<CloseRecorder> window;
};

TEST_F(X11PaintedMark, XshotSavesThePaintedWindowAndAsksItToClose) {
  window = std::make_unique<CloseRecorder>(&placeholder, "shot");
  window->SetStyle(&style);
  window->SetColorize(0x2E5E8C);
  window->autoSize = false;
  window->placement.minimalSize = {120, 80};
  ZTopLevel::CreateNativeWindow(window.get(), "xshot mark", 0, {60, 60}, {120, 80}, nullptr, 0, 0);
  auto* part = new ZControl(window.get(), "part");
  part->placement.position = {10, 10};
  part->placement.size = part->placement.minimalSize = {40, 30};
  part->SetColorize(0xE0A030);
  EXPECT_EQ(PaintCount(), -1) << "nothing painted yet";
  ZTopLevel::Show(window.get());
  x11->WaitMapped(ws->GetWindowHandle(window.get()), 3000);
  ws->ProcessPendingMessages();
  ZBitmap want;
  // The reference picture is taken before the tool runs; the saved file is compared with it pixel
  // by pixel below.
  ws->GetWindowScreenshot(window.get(), want);
  long before = PaintCount();
  ASSERT_GE(before, 1) << "a paint that leaves nothing pending marks the window";
  // Invalidated, not yet painted: the mark waits for the repaint.
  window->Invalidate();
  // FlushRepaint alone must not raise the mark while the window still has an invalidated part.
  // UpdateNativeWindow must, and before it returns, because no messages are processed between the
  // call and the next count.
  window->FlushRepaint();
  EXPECT_EQ(PaintCount(), before);
  ws->UpdateNativeWindow(window.get());
  EXPECT_GT(PaintCount(), before);

  kvtest::TempDir dir;
  std::string png = (dir.path() / "shot.png").string();
  int code = kvtest::RunProgram({KV_BINARY_DIR "/tools/kvtool", "xshot", "--title", "xshot mark", "--close",
                                 "--timeout", "20", png},
                                (dir.path() / "out.txt").string());
  // Fatal, because without a successful run there is no picture to load.
  ASSERT_EQ(code, 0);
  ZBitmap got;
  got.LoadPngFile(ZString::FromUtf8(png));
  ASSERT_EQ(got.Width(), want.Width());
  ASSERT_EQ(got.Height(), want.Height());
  // Only the low 24 bits are compared, so a different top byte does not count. Summing the
  // differences gives one number on failure instead of a message for each pixel.
  int32_t differing = 0;
  for (int32_t y = 0; y < got.Height(); ++y)
    for (int32_t x = 0; x < got.Width(); ++x)
      differing += (got.PixelWord(x, y) & 0xFFFFFFu) != (want.PixelWord(x, y) & 0xFFFFFFu);
  EXPECT_EQ(differing, 0);
  // The test pumps no messages itself while the tool runs, so the request is handled here. The
  // wait ends with the first request, or after 200 rounds of 10 ms, about 2 seconds.
  for (int i = 0; i < 200 && window->asked == 0; ++i) {
    ws->ProcessPendingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(window->asked, 1) << "--close sends the close request";

  // A title that never appears ends with an error, not a hang.
  code = kvtest::RunProgram({KV_BINARY_DIR "/tools/kvtool", "xshot", "--title", "no such window", "--timeout", "0.3",
                             png},
                            (dir.path() / "out2.txt").string());
  EXPECT_EQ(code, 1);
}

}  // namespace
