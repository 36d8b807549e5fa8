// The X11 backend on a real display (Xvfb under test.sh): input injected with XTest
// reaches controls, presented pixels read back with XGetImage, warps, cursors, the
// event wait and its wake.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/clock.h"
#include "core/event.h"
#include "graphics/core/bitmap.h"
#include "gui/window/input_event.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "gui/window/x11/x11_backend.h"
#include "tests/support/isolated_folders.h"

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include "tests/support/x11_display.h"
#include "tests/support/xdnd_source.h"
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

::Display* Dpy(ZX11Backend& b) { return static_cast<::Display*>(b.Display()); }

// The tests inject input through the same connection the backend reads from. An XSync after
// injecting therefore leaves the resulting events queued before the backend is next asked for
// messages. GoogleTest builds a new fixture, and so a new connection, for each test.
class X11Backend : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // The helpers and test bodies use the backend without a null check, so a failed Open must not
    // get past this step.
    backend = ZX11Backend::Open(nullptr, why);
    if (!backend) KV_NO_X11_DISPLAY(why);
  }

  // Edges are inclusive: {100, 100, 299, 199} is a window of 200 x 100. The wait for mapping
  // matters because injected input reaches only a mapped window, and XGetImage fails on one that
  // is not viewable.
  ZBackendWindow Shown(ZRect rect) {
    ZBackendWindowSpec spec;
    spec.title = ZString::FromUtf8("test");
    spec.rect = rect;
    ZBackendWindow w = backend->CreateWindow(spec);
    EXPECT_NE(w, 0u);
    backend->Show(w);
    EXPECT_TRUE(backend->WaitMapped(w, 3000));
    return w;
  }

  // Every message until the queue stays empty for `quietMs`.
  std::vector<ZWindowMessage> Drain(int64_t quietMs = 100) {
    // The wait starts anew after each message, so quietMs measures the silence after the last one
    // and does not limit the whole call.
    std::vector<ZWindowMessage> out;
    ZWindowMessage m;
    while (backend->WaitEvent(m, quietMs)) out.push_back(m);
    return out;
  }

  static int32_t Count(const std::vector<ZWindowMessage>& ms, int32_t message) {
    int32_t n = 0;
    for (const ZWindowMessage& m : ms) n += m.message == message;
    return n;
  }

  // Presses and releases where the pointer already stands, so a test moves the pointer first. The
  // XSync makes the server work through both events before a following Drain starts to count
  // silence.
  void FakeButton(unsigned int button) {
    XTestFakeButtonEvent(Dpy(*backend), button, True, CurrentTime);
    XTestFakeButtonEvent(Dpy(*backend), button, False, CurrentTime);
    XSync(Dpy(*backend), False);
  }

  // The last test moves this into the window system. It is null from then on, and the helpers
  // above can no longer be used there.
  std::unique_ptr<ZX11Backend> backend;
};

// Opaque pixels whose red follows x, green y and blue the salt, so a shifted or swapped copy shows
// up. Red may overflow: with salt 200, x = 63 gives 389 (0x185), which leaves red 0x85 and carries
// into alpha bits that are already set.
ZBitmap Pattern(int32_t w, int32_t h, uint32_t salt) {
  ZBitmap b(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b.PixelWord(x, y) = 0xFF000000u | uint32_t(x * 3 + salt) << 16 | uint32_t(y * 5) << 8 | salt;
  return b;
}

// Only the 24 colour bits are compared, as the top byte of a screen pixel need not hold the
// bitmap's alpha.
uint32_t ScreenPixel(XImage* img, int32_t x, int32_t y) { return uint32_t(XGetPixel(img, x, y)) & 0xFFFFFFu; }

TEST_F(X11Backend, PresentedPixelsReadBackOverSharedMemoryAndPlainImages) {
  // Shared memory has to come first: after DisableShm nothing here turns it on again.
  for (bool shm : {true, false}) {
    SCOPED_TRACE(shm ? "XShmPutImage" : "XPutImage");
    if (!shm) backend->DisableShm();
    const int32_t w = 64, h = 48;
    ZBackendWindow win = Shown({20, 30, 20 + w - 1, 30 + h - 1});
    ZBitmap full = Pattern(w, h, 7);
    backend->Present(win, full, {0, 0, w - 1, h - 1});
    if (shm) {
      EXPECT_TRUE(backend->HasShm()) << "Xvfb is local: shared memory must serve";
    }
    // A part presented later changes that part only.
    ZBitmap second = Pattern(w, h, 200);
    // Inclusive edges again: 16 x 8 pixels. Blue is 200 in the second pattern and 7 in the first,
    // so a pixel from the wrong bitmap cannot match by chance.
    ZRect part{8, 8, 23, 15};
    backend->Present(win, second, part);
    // The server runs one connection's requests in order and this call waits for its reply, so the
    // presented pixels are in place without an XSync.
    XImage* img = XGetImage(Dpy(*backend), backend->XWindow(win), 0, 0, w, h, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    // Counting the mismatches gives one failure with a number in place of up to 3072 separate
    // ones.
    int32_t wrong = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        bool inPart = x >= part.left && x <= part.right && y >= part.top && y <= part.bottom;
        uint32_t want = (inPart ? second : full).PixelWord(x, y) & 0xFFFFFFu;
        wrong += ScreenPixel(img, x, y) != want;
      }
    XDestroyImage(img);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(backend->TakeLastError(), "");
    backend->DestroyWindow(win);
  }
}

TEST_F(X11Backend, ClicksWheelAndDoubleClicksBecomeMessages) {
  ZBackendWindow win = Shown({100, 100, 299, 199});
  // Messages from showing the window must be gone, because the sequence below is compared exactly.
  Drain(50);
  // The -1 means the screen the pointer is on, and the position is in root coordinates. With the
  // window at (100, 100), the messages must carry (20, 30).
  XTestFakeMotionEvent(Dpy(*backend), -1, 120, 130, CurrentTime);
  FakeButton(Button1);
  FakeButton(Button1);  // within 500 ms at the same place: a double click
  FakeButton(Button1);  // the third press is a plain one again
  FakeButton(Button4);
  FakeButton(Button5);
  std::vector<ZWindowMessage> got;
  // The number of moves and exposures is not fixed, so they are left out before the exact
  // comparison.
  for (const ZWindowMessage& m : Drain())
    if (m.message != zmsg::kMouseMove && m.message != zmsg::kExpose) got.push_back(m);
  // Three clicks give six messages and the two wheel buttons one each. The double click takes the
  // place of the second press and does not follow it, and the releases of buttons 4 and 5 give
  // nothing.
  std::vector<int32_t> want{zmsg::kLeftDown, zmsg::kLeftUp,   zmsg::kLeftDoubleClick, zmsg::kLeftUp,
                            zmsg::kLeftDown, zmsg::kLeftUp,   zmsg::kMouseWheel,      zmsg::kMouseWheel};
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].message, want[i]) << i;
    EXPECT_EQ(got[i].window, win);
    EXPECT_EQ(got[i].x, 20) << i;
    EXPECT_EQ(got[i].y, 30) << i;
  }
  EXPECT_EQ(got[0].wParam, zinput::kLeftButton);  // the state after the press
  EXPECT_EQ(got[1].wParam, 0);
  // Button 4 is one notch up and button 5 one notch down.
  EXPECT_EQ(got[6].lParam, 120);
  EXPECT_EQ(got[7].lParam, -120);
}

TEST_F(X11Backend, KeysGiveKeyNumbersAndUtf16Text) {
  ZBackendWindow win = Shown({100, 100, 299, 199});
  // The server sends key events to the window with the input focus, so the window is activated
  // before any key is injected.
  backend->Activate(win);
  Drain(50);
  EXPECT_EQ(backend->ActiveWindow(), win);
  ::Display* d = Dpy(*backend);
  // The key number and the character are separate: the A key reports 65 when pressed, while its
  // text without Shift is 97.
  struct Case {
    KeySym sym;
    int32_t code;
    int32_t text;  // -1: no character
  };
  for (Case k : {Case{XK_a, 'A', 'a'}, Case{XK_5, '5', '5'}, Case{XK_Return, 13, 13}, Case{XK_Left, 37, -1},
                 Case{XK_F5, 116, -1}, Case{XK_space, 32, 32}}) {
    // Key codes depend on the server's keyboard map, so they are looked up. Zero means that no key
    // gives this symbol.
    KeyCode kc = XKeysymToKeycode(d, k.sym);
    ASSERT_NE(kc, 0);
    XTestFakeKeyEvent(d, kc, True, CurrentTime);
    XTestFakeKeyEvent(d, kc, False, CurrentTime);
    XSync(d, False);
    std::vector<ZWindowMessage> got = Drain(100);
    // For XK_a the list becomes key down 65, character 97, key up 65. For XK_Left it is key down
    // 37, key up 37. The character must come between the two.
    std::vector<std::pair<int32_t, int64_t>> seen, want{{zmsg::kKeyDown, k.code}};
    if (k.text >= 0) want.push_back({zmsg::kChar, k.text});
    want.push_back({zmsg::kKeyUp, k.code});
    for (const ZWindowMessage& m : got)
      if (m.message == zmsg::kKeyDown || m.message == zmsg::kKeyUp || m.message == zmsg::kChar)
        seen.push_back({m.message, m.wParam});
    EXPECT_EQ(seen, want) << XKeysymToString(k.sym);
  }
}

// A character the keyboard has no key for comes as a Unicode keysym on a key a tool
// (xdotool, an input method) maps for it: within 16 bits and beyond, where it
// arrives as a surrogate pair.
TEST_F(X11Backend, UnicodeKeysymsGiveTheirCharacters) {
  ZBackendWindow win = Shown({100, 100, 299, 199});
  backend->Activate(win);
  Drain(50);
  ::Display* d = Dpy(*backend);
  int low = 0, high = 0;
  XDisplayKeycodes(d, &low, &high);
  int per = 0;
  KeySym* map = XGetKeyboardMapping(d, KeyCode(low), high - low + 1, &per);
  ASSERT_NE(map, nullptr);
  KeyCode spare = 0;
  // Looks from the top for a key with no symbol in any column, so that no working key is remapped.
  // The table holds `per` entries for each key, starting at `low`: with low 8 and per 7, key 10
  // has entries 14 to 20.
  for (int k = high; k >= low && spare == 0; --k) {
    bool empty = true;
    for (int i = 0; i < per; ++i) empty = empty && map[(k - low) * per + i] == NoSymbol;
    if (empty) spare = KeyCode(k);
  }
  XFree(map);
  ASSERT_NE(spare, 0);
  // A Unicode keysym is 0x1000000 plus the code point. The last case is U+1F39B: less 0x10000 that
  // leaves 0xF39B, whose upper ten bits 0x3C give 0xD83C and whose lower ten bits 0x39B give
  // 0xDF9B.
  struct Case {
    KeySym sym;
    std::vector<int64_t> units;
  } cases[] = {{0x10000E9, {0xE9}}, {0x1004E1C, {0x4E1C}}, {0x101F39B, {0xD83C, 0xDF9B}}};
  for (const Case& k : cases) {
    // The same symbol with and without Shift, so the modifier state does not change the result.
    KeySym syms[2] = {k.sym, k.sym};
    XChangeKeyboardMapping(d, spare, 2, syms, 1);
    XSync(d, False);
    Drain(50);  // the mapping's notice
    XTestFakeKeyEvent(d, spare, True, CurrentTime);
    XTestFakeKeyEvent(d, spare, False, CurrentTime);
    XSync(d, False);
    std::vector<int64_t> seen;
    for (const ZWindowMessage& m : Drain(100))
      if (m.message == zmsg::kChar) seen.push_back(m.wParam);
    EXPECT_EQ(seen, k.units) << std::hex << k.sym;
  }
  // The keyboard map belongs to the server and outlives this connection. The key is emptied again
  // so that later clients find the map as it was.
  KeySym none[2] = {NoSymbol, NoSymbol};
  XChangeKeyboardMapping(d, spare, 2, none, 1);
  XSync(d, False);
}

TEST_F(X11Backend, WarpMovesThePointerWithNoStaleMove) {
  ZBackendWindow win = Shown({300, 300, 499, 499});
  ::Display* d = Dpy(*backend);
  // Five moves inside the window, left unread on purpose: they are what the warp has to discard.
  for (int i = 0; i < 5; ++i) XTestFakeMotionEvent(d, -1, 310 + i, 320, CurrentTime);
  XSync(d, False);
  // The moves are in the connection's queue; the warp drops them with its own.
  backend->WarpPointer({450, 460});
  // This position is in screen coordinates, while the move checked below is relative to the
  // window: 400 - 300 = 100 both ways.
  EXPECT_EQ(backend->QueryPointer(), (ZPoint{450, 460}));
  std::vector<ZWindowMessage> after = Drain();
  EXPECT_EQ(Count(after, zmsg::kMouseMove), 0);
  // A real move afterwards still arrives.
  XTestFakeMotionEvent(d, -1, 400, 400, CurrentTime);
  XSync(d, False);
  after = Drain();
  ASSERT_EQ(Count(after, zmsg::kMouseMove), 1);
  for (const ZWindowMessage& m : after) {
    if (m.message == zmsg::kMouseMove) {
      EXPECT_EQ((ZPoint{m.x, m.y}), (ZPoint{100, 100}));
    }
  }
  backend->DestroyWindow(win);
}

TEST_F(X11Backend, EveryCursorKindSets) {
  ZBackendWindow win = Shown({10, 10, 109, 109});
  ZBitmap image(16, 16);
  // The left eight columns have alpha 0x10, below the threshold of 0x80 passed to CreateCursor,
  // and the right eight are opaque, so the image has both clear and solid pixels.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) image.PixelWord(x, y) = x < 8 ? 0x10FF0000u : 0xFF00FF00u;
  uint64_t custom = backend->CreateCursor(image, 3, 4, 0x80);
  ASSERT_NE(custom, 0u);
  ZBitmap clear(8, 8);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) clear.PixelWord(x, y) = 0x20FFFFFFu;
  uint64_t transparent = backend->CreateCursor(clear, 0, 0, 0x80);
  EXPECT_NE(transparent, 0u);  // all below the threshold: a fully clear cursor, still made
  std::vector<unsigned long> byKind;
  // Kind 16 is the one that takes a cursor handle; the others pass 0. The error is taken in each
  // round so that a failure names its kind.
  for (int32_t kind = 0; kind <= 16; ++kind) {
    backend->SetCursor(win, kind, kind == 16 ? custom : 0);
    EXPECT_EQ(backend->TakeLastError(), "") << kind;
    byKind.push_back(backend->CursorOf(win));
    EXPECT_NE(byKind.back(), 0u) << kind;
  }
  // Equal handles show that these kinds share one cursor, not merely cursors that look alike.
  for (int32_t arrow : {6, 7, 8}) {
    EXPECT_EQ(byKind[size_t(arrow)], byKind[0]) << arrow;
  }
  EXPECT_EQ(byKind[14], byKind[4]);
  EXPECT_EQ(byKind[15], byKind[5]);
  EXPECT_NE(byKind[13], byKind[0]);
  EXPECT_NE(byKind[16], byKind[0]);
  EXPECT_NE(byKind[3], byKind[0]);
  // The window still has this cursor from the last round, so freeing one in use must not raise an
  // X error either.
  backend->FreeCursor(custom);
  backend->FreeCursor(transparent);
  EXPECT_EQ(backend->TakeLastError(), "");
}

TEST_F(X11Backend, WaitEndsOnTimeOutAndOnWakeFromAnotherThread) {
  // A message left from opening would make the first wait return true.
  Drain(20);
  ZWindowMessage m;
  EXPECT_FALSE(backend->WaitEvent(m, 30));
  // The pause gives the main thread time to enter its wait, so the wake has to interrupt a wait
  // already begun.
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    backend->Wake();
  });
  EXPECT_FALSE(backend->WaitEvent(m, -1));  // returns only because of the wake
  // A thread must be joined before its object is destroyed, or the program terminates.
  waker.join();
}

TEST_F(X11Backend, OwnRectChangesReportNothingStaleAndOthersAreReported) {
  ZBackendWindow win = Shown({50, 50, 149, 149});
  Drain(20);
  // Two changes in a row: the server's notice of the first may be read when the second is already
  // set. Reported then, it would look like a move back to (60, 60).
  backend->SetRect(win, {60, 60, 209, 159});
  backend->SetRect(win, {70, 80, 269, 229});
  std::vector<ZWindowMessage> got = Drain();
  EXPECT_EQ(Count(got, zmsg::kMove) + Count(got, zmsg::kSize), 0);
  EXPECT_EQ(backend->GetRect(win), (ZRect{70, 80, 269, 229}));
  // Someone else (a window manager, say) moves and resizes it.
  ::Display* other = static_cast<::Display*>(kv::gui_internal::OpenX11Display(nullptr));
  ASSERT_NE(other, nullptr);
  // A separate connection makes this a foreign change. XMoveResizeWindow takes a width and height,
  // so 120 x 90 at (300, 310) ends at the inclusive corner (419, 399).
  XMoveResizeWindow(other, backend->XWindow(win), 300, 310, 120, 90);
  XSync(other, False);
  XCloseDisplay(other);
  got = Drain();
  ASSERT_EQ(Count(got, zmsg::kMove), 1);
  ASSERT_EQ(Count(got, zmsg::kSize), 1);
  for (const ZWindowMessage& m : got) {
    if (m.message == zmsg::kMove) {
      EXPECT_EQ((ZPoint{m.x, m.y}), (ZPoint{300, 310}));
    }
    // A size message carries the width in x and the height in y.
    if (m.message == zmsg::kSize) {
      EXPECT_EQ((ZPoint{m.x, m.y}), (ZPoint{120, 90}));
    }
  }
  EXPECT_EQ(backend->GetRect(win), (ZRect{300, 310, 419, 399}));
}

// A size the program gives leaves the window manager hints that allow it and no more:
// a fixed direction stays fixed, at the new size; a resizable one keeps its range,
// widened to take the new size only where it lay outside.
TEST_F(X11Backend, SizeHintsAfterTheProgramsResizeTakeTheNewSizeOnly) {
  // In `maximal`, 0 means no limit in that direction.
  const struct {
    ZPoint minimal, maximal;  // before
    ZPoint wantMin, wantMax;  // after a resize to 300 x 150; -1: no largest size
  } cases[] = {
      {{200, 100}, {200, 100}, {300, 150}, {300, 150}},  // fixed
      {{200, 100}, {200, 0}, {300, 100}, {300, -1}},     // fixed across only
      {{400, 200}, {0, 0}, {300, 150}, {-1, -1}},        // resizable, a minimum above it
      {{100, 50}, {250, 400}, {100, 50}, {300, 400}},    // resizable, a maximum below it
  };
  for (const auto& c : cases) {
    ZBackendWindow win = Shown({50, 50, 50 + c.minimal.x - 1, 50 + c.minimal.y - 1});
    backend->SetSizeLimits(win, c.minimal, c.maximal);
    // With inclusive edges this is 300 x 150. In the last case the width limit of 250 must grow to
    // 300, while the height limit of 400 and the minimum stay.
    backend->SetRect(win, {60, 60, 359, 209});
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(Dpy(*backend), backend->XWindow(win), &hints, &supplied));
    SCOPED_TRACE(testing::Message() << c.minimal.x << "x" << c.minimal.y << " .. " << c.maximal.x << "x" << c.maximal.y);
    EXPECT_EQ((ZPoint{hints.min_width, hints.min_height}), c.wantMin);
    // One flag covers the largest width and height together. If only one is limited, the other has
    // to be given as 32767; if neither is, the flag must be absent. The second case thus expects
    // 300 x 32767.
    const bool limited = c.wantMax.x > 0 || c.wantMax.y > 0;
    ASSERT_EQ((hints.flags & PMaxSize) != 0, limited);
    if (limited) {
      EXPECT_EQ(hints.max_width, c.wantMax.x > 0 ? c.wantMax.x : 32767);
      EXPECT_EQ(hints.max_height, c.wantMax.y > 0 ? c.wantMax.y : 32767);
    }
    backend->DestroyWindow(win);
  }
}

TEST_F(X11Backend, CloseRequestGrabAndMonitors) {
  ZBackendWindow win = Shown({50, 50, 149, 149});
  Drain(20);
  // The window manager's close, sent from another client.
  ::Display* other = static_cast<::Display*>(kv::gui_internal::OpenX11Display(nullptr));
  ASSERT_NE(other, nullptr);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = backend->XWindow(win);
  e.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(other, "WM_DELETE_WINDOW", False));
  // With an empty event mask the server delivers the event to the client that created the window,
  // which is the backend.
  XSendEvent(other, backend->XWindow(win), False, NoEventMask, &e);
  XSync(other, False);
  EXPECT_EQ(Count(Drain(), zmsg::kClose), 1);

  // While we hold the pointer, another client cannot take it.
  backend->Grab(win, true);
  // Requests on two connections have no fixed order between them. Without this the other client's
  // grab could reach the server first and succeed. The same holds for the release below.
  XSync(Dpy(*backend), False);
  EXPECT_EQ(XGrabPointer(other, DefaultRootWindow(other), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                         None, CurrentTime),
            AlreadyGrabbed);
  backend->Grab(win, false);
  XSync(Dpy(*backend), False);
  EXPECT_EQ(XGrabPointer(other, DefaultRootWindow(other), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                         None, CurrentTime),
            GrabSuccess);
  XUngrabPointer(other, CurrentTime);
  XCloseDisplay(other);

  std::vector<ZBackendMonitor> monitors = backend->Monitors();
  ASSERT_FALSE(monitors.empty());
  // The first monitor is expected to be the primary one and to span the whole X screen, which
  // suits a display with a single monitor.
  EXPECT_TRUE(monitors[0].primary);
  EXPECT_EQ(monitors[0].area.left, 0);
  EXPECT_EQ(monitors[0].area.Width(), DisplayWidth(Dpy(*backend), DefaultScreen(Dpy(*backend))));
  EXPECT_GT(monitors[0].scale, 0.0);
}

// The window manager's ping comes back on the root while the window handles its
// events, with the window named in it.
TEST_F(X11Backend, TheWindowManagersPingIsAnswered) {
  ZBackendWindow win = Shown({50, 50, 149, 149});
  Drain(20);
  ::Display* other = static_cast<::Display*>(kv::gui_internal::OpenX11Display(nullptr));
  ASSERT_NE(other, nullptr);
  const ::Window root = DefaultRootWindow(other), xw = backend->XWindow(win);
  // Selected before the ping is sent, since the server keeps no events for a client that has not
  // yet asked for them.
  XSelectInput(other, root, SubstructureNotifyMask);
  const Atom protocols = XInternAtom(other, "WM_PROTOCOLS", False), ping = XInternAtom(other, "_NET_WM_PING", False);
  Atom* listed = nullptr;
  int count = 0;
  bool offered = false;
  if (XGetWMProtocols(other, xw, &listed, &count)) {
    for (int i = 0; i < count; ++i) offered = offered || listed[i] == ping;
    XFree(listed);
  }
  EXPECT_TRUE(offered) << "_NET_WM_PING is not in WM_PROTOCOLS";
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xw;
  e.xclient.message_type = protocols;
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(ping);
  // An arbitrary time stamp that must come back unchanged, which ties the answer to this ping.
  e.xclient.data.l[1] = 4242;
  e.xclient.data.l[2] = long(xw);
  XSendEvent(other, xw, False, NoEventMask, &e);
  XSync(other, False);
  Drain();
  bool answered = false;
  // Both clients run on this thread, so the loop alternates between them. XPending is asked before
  // XNextEvent, which would otherwise block when no answer has come.
  for (int i = 0; i < 100 && !answered; ++i) {
    while (!answered && XPending(other)) {
      XEvent got;
      XNextEvent(other, &got);
      // The answer is the same message with its window field changed to the root; the pinged
      // window is still named in the data.
      answered = got.type == ClientMessage && got.xclient.window == root && got.xclient.message_type == protocols &&
                 Atom(got.xclient.data.l[0]) == ping && got.xclient.data.l[1] == 4242 &&
                 ::Window(got.xclient.data.l[2]) == xw;
    }
    if (!answered) {
      Drain(10);
      XSync(other, False);
    }
  }
  EXPECT_TRUE(answered);
  XCloseDisplay(other);
}

// Another client drags two files onto the window the XDND way and answers for the
// selection; the names arrive decoded, and the source hears the drop was taken.
TEST_F(X11Backend, XdndDropOfTwoFileUrisArrivesDecoded) {
  ZBackendWindow win = Shown({400, 300, 599, 499});
  std::vector<std::string> names;
  ZPoint at{-1, -1};
  // The position is relative to the window: the drag is at (450, 320) on the screen and the window
  // at (400, 300), which gives (50, 20).
  backend->onFilesDropped = [&](ZBackendWindow w, const std::vector<ZString>& files, ZPoint p) {
    EXPECT_EQ(w, win);
    for (const ZString& f : files) names.push_back(f.ToUtf8());
    at = p;
    return true;
  };
  ::Display* src = static_cast<::Display*>(kv::gui_internal::OpenX11Display(nullptr));
  ASSERT_NE(src, nullptr);
  auto atom = [&](const char* n) { return XInternAtom(src, n, False); };
  ::Window target = backend->XWindow(win);
  // The list is percent-encoded with CRLF line ends: %20 is a space, and %C3%A9 are the two UTF-8
  // bytes of one character.
  kvtest::XdndSource drag(src, target, "file:///tmp/a%20b.wav\r\nfile:///tmp/%C3%A9.fxp\r\n");
  // The target's side runs while the source waits.
  auto pump = [&] {
    ZWindowMessage m;
    backend->WaitEvent(m, 5);
  };
  long uri = long(atom("text/uri-list"));
  // Accepting files sets the XdndAware property, by which a drag source recognises a target. It is
  // read back here and must be gone after the switch to false.
  backend->SetAcceptsFiles(win, true);
  ::Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(src, target, atom("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data);
  ASSERT_EQ(count, 1u);
  XFree(data);
  // The top byte is the protocol version, 5. The clear lowest bit says that the types are all in
  // this message. The file list comes second, so the target has to look past the first type.
  drag.Send("XdndEnter", 5L << 24, long(atom("text/plain")), uri, 0);
  // The screen position is packed with x in the upper 16 bits and y in the lower.
  drag.Send("XdndPosition", 0, (450L << 16) | 320L, CurrentTime, long(atom("XdndActionCopy")));
  EXPECT_EQ(drag.WaitFor("XdndStatus", pump), 1);  // accepted; -1 is no answer
  drag.Send("XdndDrop", 0, CurrentTime, 0, 0);
  EXPECT_EQ(drag.WaitFor("XdndFinished", pump), 1);
  EXPECT_EQ(names, (std::vector<std::string>{"/tmp/a b.wav", "/tmp/\xC3\xA9.fxp"}));
  EXPECT_EQ(at, (ZPoint{50, 20}));
  backend->SetAcceptsFiles(win, false);
  // The pointer was freed above; cleared, it cannot be freed a second time below.
  data = nullptr;
  XGetWindowProperty(src, target, atom("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data);
  EXPECT_EQ(count, 0u);
  if (data) XFree(data);
  XCloseDisplay(src);
}

// Through the whole window system: an XTest click on a control.
struct Button : ZControl {
  // The placement has its origin in the parent, but its rectangles start at zero: {10, 10, 59, 39}
  // gives a size of 50 x 30 and {0, 0, 49, 29}.
  Button(ZControl* parent, ZRect placed) : ZControl(parent, ZString::FromUtf8("button")) {
    placement.origin = {placed.left, placed.top};
    placement.size = {placed.Width(), placed.Height()};
    placement.outerRect = placement.visibleRect = {0, 0, placement.size.x - 1, placement.size.y - 1};
  }
  std::vector<int32_t> seen;
  // Notes presses and releases only, then passes the event on so that the control's normal
  // handling still runs.
  int32_t OnEvent(ZInputEvent& e) override {
    if (e.type == zinput::kLeftDown || e.type == zinput::kLeftUp) seen.push_back(e.type);
    return ZControl::OnEvent(e);
  }
};

struct Clicks : ZEventReceiver {
  int32_t count = 0;
  void OnClick(ZEventArgs32*) { ++count; }
};

TEST_F(X11Backend, XTestClickReachesTheControlAsPressReleaseAndPostedClick) {
  kvtest::IsolatedFolders folders;
  ZWindows* windows = ZWindows::AcquireUse();
  // Kept because the next step moves the backend out of the fixture; the window system owns it
  // from there.
  ZX11Backend* x11 = backend.get();
  windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::move(backend)));
  ZNativeWindowSystemCore* ws = windows->WindowSystem();
  {
    // The inner block ends the placeholder and the click receiver before the use of ZWindows is
    // released.
    ZControl placeholder{ZControl::kPlaceholder};
    auto* win = new ZControl(&placeholder, ZString::FromUtf8("win"));
    ZTopLevel::CreateNativeWindow(win, ZString::FromUtf8("win"), 0, {200, 200}, {200, 100}, nullptr, 0, 0);
    auto* button = new Button(win, {10, 10, 59, 39});
    Clicks clicks;
    button->clickEvent.Connect(&clicks, &Clicks::OnClick);
    ws->ShowNativeWindow(win);
    ZBackendWindow h = ws->GetWindowHandle(win);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(x11->WaitMapped(h, 3000));
    ::Display* d = Dpy(*x11);
    // Screen (220, 220) is (20, 20) in the window and (10, 10) in the button.
    XTestFakeMotionEvent(d, -1, 200 + 20, 200 + 20, CurrentTime);
    XTestFakeButtonEvent(d, Button1, True, CurrentTime);
    XTestFakeButtonEvent(d, Button1, False, CurrentTime);
    XSync(d, False);
    int64_t end = ZNowMs() + 3000;
    // A round needs both steps: the first turns X events into control events, the second runs what
    // was posted to the main queue, the click among it. The time limit turns a lost click into a
    // failure and not a hang.
    while (clicks.count == 0 && ZNowMs() < end) {
      ws->ProcessPendingMessages();
      g_mainEventQueue.ExecuteAll();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(button->seen, (std::vector<int32_t>{zinput::kLeftDown, zinput::kLeftUp}));
    EXPECT_EQ(clicks.count, 1);
    delete win;
    // Runs what is still queued while the placeholder and the receiver exist.
    g_mainEventQueue.ExecuteAll();
  }
  ZWindows::ReleaseUse();
}

}  // namespace
