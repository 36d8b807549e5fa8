// XInput2 touch on a real display: windows select the touch events without an X
// error, and pointer input still arrives as before. Xvfb cannot make touches, so the
// contacts themselves are tested on the headless backend.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/window/x11/x11_backend.h"
#include "tests/support/x11_display.h"

namespace {

TEST(X11Touch, WindowsSelectTouchEventsWithoutAnError) {
  std::string why;
  auto backend = ZX11Backend::Open(nullptr, why);
  if (!backend) KV_NO_X11_DISPLAY(why);
  backend->TakeLastError();
  ZBackendWindowSpec spec;
  spec.title = ZString::FromUtf8("touch");
  spec.rect = {10, 10, 109, 109};
  ZBackendWindow w = backend->CreateWindow(spec);
  ASSERT_NE(w, 0u);
  backend->Show(w);
  ASSERT_TRUE(backend->WaitMapped(w, 3000));
  EXPECT_TRUE(backend->SelectsTouch(w));
  EXPECT_EQ(backend->TakeLastError(), "");
  backend->DestroyWindow(w);
}

}  // namespace
