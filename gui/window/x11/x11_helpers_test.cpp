// The X11 backend's display-free pieces: key numbers, the Xft.dpi scale, UTF-8 to
// UTF-16, the double-click pairing and the software renderers the CPU drawer beats.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "gui/window/x11/x11_backend.h"
#include "gui/window/x11/x11_glx.h"

using namespace kv::gui_internal;

// Runs the backend's pure functions and its double-click tracker over tables of inputs and
// expected results, with no connection to a server. Each test declares its own case type, loops
// over the table and prints the failing input. The cases sit on both sides of each limit, so a
// changed bound or fallback shows up as one named case.
TEST(X11Helpers, KeysymsMapToKeyNumbers) {
  struct Case { unsigned long sym; int32_t code; };
  // Lower and upper case letters share the capital's number, and F1 to F12 run from 112 to 123. A
  // key without a number, such as F13 or an accented letter, gives 0.
  for (Case k : {Case{XK_Tab, 9}, Case{XK_ISO_Left_Tab, 9}, Case{XK_Return, 13}, Case{XK_KP_Enter, 13},
                 Case{XK_Escape, 27}, Case{XK_space, 32}, Case{XK_Left, 37}, Case{XK_Up, 38}, Case{XK_Right, 39},
                 Case{XK_Down, 40}, Case{XK_F1, 112}, Case{XK_F12, 123}, Case{XK_a, 'A'}, Case{XK_Z, 'Z'},
                 Case{XK_0, '0'}, Case{XK_9, '9'}, Case{XK_Delete, 46}, Case{XK_F13, 0}, Case{XK_eacute, 0}})
    EXPECT_EQ(KeyCodeOfKeysym(k.sym), k.code) << k.sym;
}

TEST(X11Helpers, ScaleComesFromXftDpi) {
  struct Case { const char* resources; double scale; };
  // The scale is the dpi over 96, so 144 gives 1.5. Null, empty, non-numeric, zero or absurdly
  // large values fall back to 1.0; the name must match from the start of its line, and the last
  // line may lack a newline.
  for (Case k : {Case{nullptr, 1.0}, Case{"", 1.0}, Case{"Xft.dpi:\t144\n", 1.5},
                 Case{"Xcursor.size: 24\nXft.dpi: 192\nXft.hinting: 1\n", 2.0}, Case{"Xft.dpi:\t96", 1.0},
                 Case{"Xft.dpi:\tlots\n", 1.0}, Case{"Xft.dpi:\t0\n", 1.0}, Case{"Xft.dpi:\t1e9\n", 1.0},
                 Case{"NotXft.dpi:\t144\n", 1.0}})
    EXPECT_DOUBLE_EQ(ScaleFromResources(k.resources), k.scale) << (k.resources ? k.resources : "null");
}

TEST(X11Helpers, Utf8BecomesUtf16Units) {
  struct Case { std::string in; std::u16string out; };
  // U+1F3B9 lies above U+FFFF and becomes two units, 0xD83C and 0xDFB9. Malformed input is dropped
  // without a replacement character: a cut-off sequence, a stray 0xFF before a kept "x", and an
  // encoded surrogate.
  for (const Case& k : {Case{"a\r", u"a\r"}, Case{"\xC3\xA9", u"\u00E9"}, Case{"\xE2\x82\xAC", u"\u20AC"},
                        Case{"\xF0\x9F\x8E\xB9", u"\U0001F3B9"}, Case{"\xC3", u""}, Case{"\xFFx", u"x"},
                        Case{"\xED\xA0\x80", u""}}) {
    std::vector<char16_t> units;
    AppendUtf16(k.in.data(), int32_t(k.in.size()), units);
    EXPECT_EQ(std::u16string(units.begin(), units.end()), k.out) << k.in;
  }
}

TEST(X11Helpers, DoubleClicksNeedSameButtonWithin500MsAnd4Px) {
  struct Press { int32_t button; int64_t t; int32_t x, y; bool dbl; };
  struct Case { const char* name; std::vector<Press> presses; };
  // Both limits are inclusive: 500 ms and 4 pixels on each axis still pair, 501 ms or 5 pixels do
  // not. A finished pair is used up, so a third press starts anew. A time that runs backwards,
  // 1000 then 10, gives -990 and must not pass as "within 500".
  for (const Case& k : {Case{"pair", {{1, 0, 10, 10, false}, {1, 500, 14, 6, true}}},
                        Case{"late", {{1, 0, 10, 10, false}, {1, 501, 10, 10, false}}},
                        Case{"far", {{1, 0, 10, 10, false}, {1, 100, 15, 10, false}}},
                        Case{"other button", {{1, 0, 10, 10, false}, {3, 100, 10, 10, false}}},
                        Case{"third is plain", {{1, 0, 0, 0, false}, {1, 100, 0, 0, true}, {1, 200, 0, 0, false},
                                                {1, 300, 0, 0, true}}},
                        Case{"clock wrapped", {{1, 1000, 0, 0, false}, {1, 10, 0, 0, false}}}}) {
    // A fresh tracker for each case, since every press depends on the ones before it.
    ZDoubleClicks clicks;
    for (const Press& p : k.presses) EXPECT_EQ(clicks.Press(p.button, p.t, p.x, p.y), p.dbl) << k.name << " " << p.t;
  }
}

TEST(X11Helpers, SoftwareRenderersAreMesasLlvmpipeAndSoftpipe) {
  struct Case { const char* renderer; bool software; };
  // The name counts anywhere in the string, but only as a whole word: "llvmpipes" does not match.
  // "LLVM" alone proves nothing, as the AMD driver names it too, while zink or virgl on top of
  // llvmpipe still draws on the processor.
  for (Case k : {Case{"llvmpipe (LLVM 15.0.7, 256 bits)", true}, Case{"llvmpipe", true},
                 Case{"softpipe", true}, Case{"Gallium 0.4 on llvmpipe (LLVM 3.4, 128 bits)", true},
                 Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                 Case{"AMD Radeon RX 6600 (navi23, LLVM 15.0.7, DRM 3.49, 6.1.0)", false},
                 Case{"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false}, Case{"virgl (llvmpipe host)", true},
                 Case{"zink (llvmpipe (LLVM 15.0.7, 256 bits))", true}, Case{"llvmpipes", false},
                 Case{"", false}})
    EXPECT_EQ(IsSoftwareRenderer(k.renderer), k.software) << k.renderer;
}
