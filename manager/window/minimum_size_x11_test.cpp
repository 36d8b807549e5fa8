// The main window's smallest size on a 3840 x 2160 screen at high resolutions, under a
// window manager: the minimum the window manager is given is smaller than the size the window
// opens at, a resize by another client down to it is taken and laid out, and there the
// plug-in tiles and the bundles scroll, each tile and the last bundle coming into view
// whole by the wheel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "graphics/core/bitmap.h"
#include "gui/controls/scroller_container.h"
#include "gui/window/native_window_system.h"
#include "manager/actions/tile_grid.h"
#include "manager/window/manager_window.h"
#include "manager/window/plugins_page.h"
#include "manager/window/window_testing.h"

// Last: Xlib's macros clash with names in the headers above.
#include "tests/support/managed_display.h"
#include "tests/support/x11_test_bed.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Whole within what its scroller shows.
bool Whole(const ZControl* c) {
  const ZRect& v = c->placement.visibleRect;
  return c->IsShowing() && v.left == 0 && v.top == 0 && v.Width() == c->placement.size.x &&
         v.Height() == c->placement.size.y;
}

void ShrinkToTheSmallestSizeAndScrollEverywhere(kvtest::ManagedDisplay& managed, int dpi, double scale,
                                                const std::string& picture);

// At 144 and 192 dpi, and at 400 % (192 dpi and the largest window scale).
TEST(MinimumSizeOnX, AtHighResolutionsTheWindowShrinksBelowItsOpeningSizeAndItsScrollersReachEveryTile) {
  kvtest::ManagedDisplay managed(3840, 2160);
  if (!managed.Ready()) {
    if (std::getenv("KV_X11_REQUIRED")) FAIL() << managed.why;
    GTEST_SKIP() << managed.why;
  }
  const struct {
    const char* what;
    int dpi;
    double scale;
  } cases[] = {{"144 dpi", 144, 1.0}, {"192 dpi", 192, 1.0}, {"400 %", 192, 2.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ShrinkToTheSmallestSizeAndScrollEverywhere(
        managed, c.dpi, c.scale,
        "main_window_smallest_" + std::to_string(c.dpi) + "dpi_" + std::to_string(int(c.scale * 100)) + ".png");
  }
}

void ShrinkToTheSmallestSizeAndScrollEverywhere(kvtest::ManagedDisplay& managed, int dpi, double scale,
                                                const std::string& pictureName) {
  {
    // What xrdb sets for a desktop at that resolution; read by a connection when it opens.
    ::Display* d = XOpenDisplay(managed.name.c_str());
    ASSERT_NE(d, nullptr);
    const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
    XCloseDisplay(d);
  }
  kvtest::X11TestBed bed;
  ASSERT_NE(bed.x11, nullptr) << bed.why;
  kvtest::ShownMainWindow opened;
  // More plug-ins than one row of tiles holds.
  ASSERT_NO_FATAL_FAILURE(opened.Open(bed.folders.dir.str(), [&](ManagerWindow&) {
    std::string catalogue = "binaries 18.01.00\n";
    for (const char* name : {"Ostrix", "Pelcaster", "Brimble", "Quorra", "Zeppa", "Lumo", "Harpo", "Vexa", "Oldie",
                             "Tarvel", "Mirrow", "Gannet"})
      catalogue += std::string("plugin ") + name + "\n";
    ASSERT_TRUE(kvtest::WriteCatalogue(catalogue, opened.files / "files", opened.server->BaseUrl()));
  }));
  ManagerWindow* window = opened.window.get();
  ZControl* frame = opened.frame;
  const ZBackendWindow handle = bed.ws->GetWindowHandle(frame);
  ASSERT_TRUE(bed.x11->WaitMapped(handle, 3000));
  const ::Window xw = bed.x11->XWindow(handle);
  auto shown = [&] {
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(bed.dpy, xw, &root, &x, &y, &w, &h, &border, &depth);
    return ZPoint{int32_t(w), int32_t(h)};
  };
  if (scale != 1.0) {
    window->ScaleTo(scale);
    frame->ResizeTo({0, 0});
  }
  const ZPoint opening = window->OpeningSize();
  bed.Pump([&] { return shown() == opening; }, 400);
  ASSERT_EQ(shown(), opening) << "it opens at its opening size";

  XSizeHints hints{};
  long supplied = 0;
  bed.Pump([&] { return XGetWMNormalHints(bed.dpy, xw, &hints, &supplied) && (hints.flags & PMinSize); });
  ASSERT_TRUE(hints.flags & PMinSize);
  const ZPoint smallest{hints.min_width, hints.min_height};
  EXPECT_EQ(smallest, frame->placement.minimalSize);
  EXPECT_LT(smallest.x, opening.x);
  EXPECT_LT(smallest.y, opening.y);
  // Still a window to work in: its tile grid and the bundles beside it have room.
  ManagerTileGrid* grid = window->Plugins()->tileGrid;
  ZScrollerContainer* bundles =
      dynamic_cast<ZScrollerContainer*>(frame->FindControlById(ZString("BundlesScroller")));
  ASSERT_NE(bundles, nullptr);

  // Another client makes it that small, as a user's drag of its corner does.
  {
    ::Display* other = XOpenDisplay(managed.name.c_str());
    ASSERT_NE(other, nullptr);
    XMoveResizeWindow(other, xw, 40, 40, unsigned(smallest.x), unsigned(smallest.y));
    XSync(other, False);
    XCloseDisplay(other);
  }
  bed.Pump([&] { return frame->placement.size == smallest && shown() == smallest; }, 1000);
  ASSERT_EQ(shown(), smallest);
  ASSERT_EQ(frame->placement.size, smallest) << "taken and laid out";
  bed.Pump([] { return false; }, 20);
  ZBitmap picture;
  if (bed.ws->GetWindowScreenshot(frame, picture))
    picture.SavePng(ZString::FromUtf8(std::string(KV_BINARY_DIR) + "/" + pictureName));
  EXPECT_EQ(picture.Width(), smallest.x);

  // The wheel over each scroller, from its top to its end (the bundles', as every
  // scroller's but the tiles', with Ctrl held): every tile comes into view whole at
  // some point, and so does the last bundle.
  const KeyCode ctrl = XKeysymToKeycode(bed.dpy, XK_Control_L);
  auto wheelThrough = [&](ZScrollerContainer* view, bool withCtrl, const std::function<void()>& look) {
    ZScrollBar* bar = view->VerticalBar();
    EXPECT_GT(bar->Maximum() - bar->PageSize(), 0) << view->Id().ToUtf8() << " has nothing to scroll";
    const ZPoint c{view->placement.origin.x + view->placement.size.x / 3,
                   view->placement.origin.y + view->placement.size.y / 2};
    int rx = 0, ry = 0;
    ::Window child = 0;
    XTranslateCoordinates(bed.dpy, xw, DefaultRootWindow(bed.dpy), c.x, c.y, &rx, &ry, &child);
    XTestFakeMotionEvent(bed.dpy, -1, rx, ry, CurrentTime);
    bed.Pump([] { return false; }, 5);
    look();
    if (withCtrl) XTestFakeKeyEvent(bed.dpy, ctrl, True, CurrentTime);
    for (int i = 0; i < 200 && bar->Position() < bar->Maximum() - bar->PageSize(); ++i) {
      const int32_t before = bar->Position();
      XTestFakeButtonEvent(bed.dpy, Button5, True, CurrentTime);
      XTestFakeButtonEvent(bed.dpy, Button5, False, CurrentTime);
      bed.Pump([&] { return bar->Position() != before; }, 200);
      if (bar->Position() == before) break;
      look();
    }
    if (withCtrl) XTestFakeKeyEvent(bed.dpy, ctrl, False, CurrentTime);
    XSync(bed.dpy, False);
    EXPECT_GE(bar->Position(), bar->Maximum() - bar->PageSize()) << view->Id().ToUtf8() << " stopped short";
  };
  std::set<std::string> seen;
  std::string tiles;
  for (const ManagerTileGrid::Tile& t : grid->Tiles())
    if (ManagerTileGrid::IsShown(t.control)) tiles += t.control->Id().ToUtf8() + " ";
  wheelThrough(grid, false, [&] {
    for (const ManagerTileGrid::Tile& t : grid->Tiles())
      if (Whole(t.control)) seen.insert(t.control->Id().ToUtf8());
  });
  std::string missing;
  for (const ManagerTileGrid::Tile& t : grid->Tiles())
    if (ManagerTileGrid::IsShown(t.control) && !seen.count(t.control->Id().ToUtf8()))
      missing += t.control->Id().ToUtf8() + " ";
  EXPECT_EQ(missing, "") << "never whole, of " << tiles;
  EXPECT_GE(grid->Tiles().size(), 12u);

  ZControl* bundlesColumn = window->Plugins()->bundlesColumn;
  ASSERT_FALSE(bundlesColumn->Children().empty());
  ZControl* lastBundle = nullptr;
  for (ZControl* c : bundlesColumn->Children())
    if (c->IsVisible()) lastBundle = c;
  ASSERT_NE(lastBundle, nullptr);
  bool lastWhole = false;
  wheelThrough(bundles, true, [&] { lastWhole = lastWhole || Whole(lastBundle); });
  EXPECT_TRUE(lastWhole) << lastBundle->Id().ToUtf8();
}

}  // namespace
