// OpenGL windows on the X11 backend (Xvfb with Mesa under test.sh): a window made
// while "Enable" is on paints through GL with the CPU paint's pixels, and a context
// that cannot be made or made current ends in CPU painting.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/exception.h"
#include "graphics/core/bitmap.h"
#include "gui/window/control_testing.h"
#include "gui/window/gui_settings.h"
#include "gui/window/native_window_system.h"
#include "gui/window/timer.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "gui/window/x11/x11_backend.h"
#include "gui/window/x11/x11_glx.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

// Last: Xlib's macros clash with names in the headers above.
#include "tests/support/x11_test_bed.h"

namespace {

// Opens an X11 backend, builds the same small scene once with GL off and once with GL on, and
// compares the two screenshots channel by channel. The fixture carries that path: Scene makes and
// shows a window, OnGl tells whether it still holds a GL context, and Shot with MaxDifference
// judges its pixels. The global enable setting and the failure switches of the display's GLX state
// steer a test, so they are set just before the step they concern and put back after it. The tests
// outside the fixture open backends of their own, because they need a server without GLX or GLX
// state that nothing has set up yet.
struct RecordingReporter : ZGuiReporter {
  std::vector<std::string> warnings;
  void ShowWarning(const ZString& text) override { warnings.push_back(text.ToUtf8()); }
  bool AskYesNo(const ZString&) override { return true; }
  void DebugReport(const ZString&) override {}
};

class X11Gl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bed.x11) KV_NO_X11_DISPLAY(bed.why);
    x11 = bed.x11;
    // The first Ready call does the setup, so the global context exists before a test turns a
    // failure switch on. FAIL returns from SetUp and the test body is skipped; TearDown still runs
    // and finds no windows.
    if (!x11->Glx().Ready()) FAIL() << "Xvfb runs with GLX under test.sh: " << x11->Glx().Error();
    ws = bed.ws;
  }
  void TearDown() override {
    // The windows hold a pointer to the fixture's style, so they give it up before they are
    // destroyed.
    for (auto& w : made) w->SetStyle(nullptr);
    made.clear();
    g_guiSettings.enable = savedEnable;
  }

  // A window with a few filled children, painted once.
  ZControl* Scene(int32_t enable, int32_t x) {
    // Must come before CreateNativeWindow: a window takes or declines GL when it is made, so a
    // later Scene(0, x) leaves earlier GL windows as they are.
    g_guiSettings.enable = enable;
    auto window = std::make_unique<ZControl>(&placeholder, "scene");
    window->SetStyle(&style);
    window->SetColorize(0x30343C);
    window->autoSize = false;
    window->placement.minimalSize = {160, 100};
    ZTopLevel::CreateNativeWindow(window.get(), "scene", 0, {x, 40}, {160, 100}, nullptr, 0, 0);
    const struct {
      ZRect r;
      uint32_t rgb;
    } children[] = {{{0, 0, 159, 19}, 0x4A6FA5}, {{8, 28, 79, 91}, 0xE8E8E8}, {{90, 30, 150, 45}, 0xC04020}};
    for (const auto& c : children) {
      auto* child = new ZControl(window.get(), "part");
      child->placement.position = {c.r.left, c.r.top};
      child->placement.size = {c.r.Width(), c.r.Height()};
      child->placement.minimalSize = child->placement.size;
      child->SetColorize(c.rgb);
    }
    ZTopLevel::Show(window.get());
    // The server maps a window asynchronously. Waiting up to 3 s and then handling the queued
    // messages lets the first paint happen before the caller looks at the window.
    x11->WaitMapped(ws->GetWindowHandle(window.get()), 3000);
    ws->ProcessPendingMessages();
    // The vector owns the window. When it grows it moves only the unique_ptrs, so pointers
    // returned by earlier calls stay valid until TearDown.
    made.push_back(std::move(window));
    return made.back().get();
  }

  ZBitmap Shot(ZControl* window) {
    ZBitmap out;
    ws->GetWindowScreenshot(window, out);
    return out;
  }

  // The largest difference of one colour channel between two equally sized shots.
  static int32_t MaxDifference(const ZBitmap& a, const ZBitmap& b) {
    // Walks the size of a, so b must be at least as large. With no pixels in a the result is 0,
    // which would pass for equality; the first test therefore asserts the sizes before it
    // compares.
    int32_t worst = 0;
    for (int32_t y = 0; y < a.Height(); ++y)
      for (int32_t x = 0; x < a.Width(); ++x)
        for (int shift : {0, 8, 16}) {
          // The shift binds tighter than the mask, and the top byte is left out. For 0x4A6FA5
          // against 0x4A6FA7 the lowest channel gives 165 and 167, a difference of 2, which
          // kTolerance still accepts.
          int32_t ca = int32_t(a.PixelWord(x, y) >> shift & 0xFF), cb = int32_t(b.PixelWord(x, y) >> shift & 0xFF);
          worst = std::max(worst, std::abs(ca - cb));
        }
    return worst;
  }

  bool OnGl(ZControl* window) {
    // A window counts as off GL when it has no native record, no surface, or a surface whose
    // context is gone, so a failed creation and a later switch to CPU read the same.
    ZNativeWindow* rec = ws->Record(window);
    return rec && rec->gl && rec->gl->HasContext();
  }

  // Fills give the same pixels on every driver; only smoothing may differ.
  static constexpr int32_t kTolerance = 2;

  // Read when the fixture is constructed, before Scene can change the setting; TearDown writes it
  // back so that the next test starts from the same value.
  int32_t savedEnable = g_guiSettings.enable;
  kvtest::X11TestBed bed;
  ZX11Backend* x11 = nullptr;
  ZNativeWindowSystemCore* ws = nullptr;
  ZFlatTestStyle style;
  ZControl placeholder{ZControl::kPlaceholder};
  // Declared last and so destroyed first, while the placeholder, the style and the test bed still
  // exist.
  std::vector<std::unique_ptr<ZControl>> made;
};

TEST_F(X11Gl, AWindowMadeWithEnableOnPaintsThroughGlLikeTheCpu) {
  // The scenes stand side by side: 160 pixels wide from x = 20, 300 and 500, so none covers
  // another when its screenshot is taken.
  ZControl* cpu = Scene(0, 20);
  ASSERT_FALSE(OnGl(cpu));
  ZControl* gl = Scene(1, 300);
  ASSERT_TRUE(OnGl(gl)) << "the X11 backend fills the GL factory slot";
  ZBitmap want = Shot(cpu), got = Shot(gl);
  ASSERT_EQ(got.Width(), 160);
  ASSERT_EQ(got.Height(), 100);
  ASSERT_EQ(want.Width(), 160);
  EXPECT_LE(MaxDifference(want, got), kTolerance);
  // A second GL window shares the global state and paints as well.
  ZControl* second = Scene(1, 500);
  ASSERT_TRUE(OnGl(second));
  EXPECT_LE(MaxDifference(want, Shot(second)), kTolerance);
}

TEST_F(X11Gl, FramesThatCannotBeginForTwoSecondsSwitchTheWindowToCpu) {
  ZFakeClock clock(1000);
  ZControl* cpu = Scene(0, 20);
  ZControl* gl = Scene(1, 300);
  ASSERT_TRUE(OnGl(gl));
  // The switch belongs to the display's GLX state, not to one window. The update below then makes
  // the first failed frame at clock time 1000.
  x11->Glx().failMakeCurrent = true;
  ws->InvalidateNativeRect(gl, nullptr);
  ws->UpdateNativeWindow(gl);
  EXPECT_TRUE(OnGl(gl)) << "a short run of failures retries on the repaint timer";
  EXPECT_TRUE(ZNativeTimers::Exists(ws->GetWindowHandle(gl), kRepaintTimerId));
  // Each round moves the clock by 200 ms, so the tenth reaches 3000, 2000 ms after the first
  // failure. The bound of 20 rounds ends the loop if the window never leaves GL.
  for (int i = 0; i < 20 && OnGl(gl); ++i) {
    clock.Advance(200);
    ws->ProcessPendingMessages();
  }
  x11->Glx().failMakeCurrent = false;
  EXPECT_FALSE(OnGl(gl)) << "two seconds of failed frames drop the context";
  EXPECT_EQ(clock.NowMs(), 3000) << "the switch comes when the run has lasted 2 s";
  EXPECT_TRUE(gl->PaintState().repaintAll);
  EXPECT_EQ(g_guiSettings.enable, 1) << "only this window leaves GL";
  EXPECT_LE(MaxDifference(Shot(cpu), Shot(gl)), kTolerance);
}

TEST_F(X11Gl, AContextThatCannotBeMadeTurnsGlOffWithTheWarning) {
  RecordingReporter reporter;
  ZSlot<ZGuiReporter>::Override report(g_guiReporterSlot, &reporter);
  // On only while the window is made. The global context already exists from SetUp, so what fails
  // is the window's own context.
  x11->Glx().failCreate = true;
  ZControl* gl = Scene(1, 300);
  x11->Glx().failCreate = false;
  EXPECT_FALSE(OnGl(gl));
  EXPECT_EQ(g_guiSettings.enable, 0);
  // Asserted, not just expected, because the lines below index the first entry. There, rfind from
  // position 0 that returns 0 is a test for a prefix.
  ASSERT_EQ(reporter.warnings.size(), 1u);
  EXPECT_EQ(reporter.warnings[0].rfind("Sorry, your system is out of GPU resources.", 0), 0u);
  EXPECT_NE(reporter.warnings[0].find("Information: Error creating OpenGL context. "), std::string::npos);
  ZControl* cpu = Scene(0, 20);
  EXPECT_LE(MaxDifference(Shot(cpu), Shot(gl)), kTolerance);
}

TEST(X11GlWithoutGlx, WindowsGetThePlainVisualAndTheFactorySaysWhy) {
  // The test starts its own server, so DISPLAY only serves as the sign of a run under test.sh.
  // With KV_X11_REQUIRED set the test goes on and fails where it would otherwise be skipped.
  if (!std::getenv("DISPLAY") && !std::getenv("KV_X11_REQUIRED")) GTEST_SKIP() << "test.sh runs these under Xvfb";
  if (!kvtest::HaveProgram("Xvfb")) FAIL() << "Xvfb is part of the test setup";
  kvtest::TempDir dir;
  // A server of our own without GLX, on a display number it picks itself.
  std::string out = (dir.path() / "xvfb.txt").string();
  // With -displayfd 1 Xvfb picks a free display and writes its number to standard output, which
  // lands in the file read below; -extension GLX turns that extension off.
  kvtest::ProgramChild server("/usr/bin/Xvfb", {"-displayfd", "1", "-extension", "GLX", "-nolisten", "tcp"}, {}, out);
  std::string number;
  // Polls for at most 100 times 50 ms, about 5 s, and opens the file afresh each round.
  for (int i = 0; i < 100 && number.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The same file takes the server's complaints (a stale socket of another display, say)
    // before the number it settles on.
    std::ifstream in(out);
    std::string line;
    // After a last line without its newline the stream is no longer good, so a half-written number
    // is left for the next round: "9" is not taken while "99" is still being written.
    while (number.empty() && std::getline(in, line) && in.good())
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) number = line;
  }
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  std::string why;
  // Declared after the server, so the backend closes its connection before the server process is
  // ended.
  auto backend = ZX11Backend::Open((":" + number).c_str(), why);
  ASSERT_TRUE(backend) << why;
  EXPECT_FALSE(backend->Glx().Ready());
  EXPECT_EQ(backend->Glx().Error().rfind("Error opening OpenGL library. ", 0), 0u) << backend->Glx().Error();
  ZBackendWindowSpec spec;
  spec.title = ZString("plain");
  spec.rect = {0, 0, 63, 47};
  // Asks for the GL visual although the display has none, to reach the fallback in CreateWindow.
  spec.glVisual = true;
  ZBackendWindow w = backend->CreateWindow(spec);
  ASSERT_NE(w, 0u) << "a GL window falls back to the screen's visual";
  try {
    kv::gui_internal::ZX11GlFactory::Instance().Create(*backend, w);
    ADD_FAILURE() << "no GL surface without GLX";
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8().rfind("Error opening OpenGL library. ", 0), 0u) << e.message.ToUtf8();
  }
  backend->DestroyWindow(w);
}

int TaskCount() {
  int n = 0;
  // Linux lists one entry here for each thread of the process.
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The renderer is read from a probe of its own that leaves no driver thread behind;
// a software one keeps the display's GL unmade.
TEST(X11GlProbe, TheRendererComesFromAProbeThatLeavesNoThreadBehind) {
  if (!std::getenv("DISPLAY") && !std::getenv("KV_X11_REQUIRED")) GTEST_SKIP() << "test.sh runs these under Xvfb";
  std::string why;
  auto backend = ZX11Backend::Open(nullptr, why);
  ASSERT_TRUE(backend) << why;
  kv::gui_internal::ZGlxDisplay& glx = backend->Glx();
  // Set explicitly because KV_GL_SOFTWARE=1 can turn it on for a run, and then PrefersCpu would
  // not choose the CPU. probeAlways makes the probe run even where the display alone would settle
  // the answer.
  glx.keepSoftware = false;
  glx.probeAlways = true;
  const int before = TaskCount();
  const bool cpu = glx.PrefersCpu();
  EXPECT_EQ(TaskCount(), before);
  ASSERT_FALSE(glx.Renderer().empty()) << "Xvfb runs with GLX under test.sh";
  // Compares with the classifier instead of a fixed answer, so the test holds on a software
  // renderer and on a GPU.
  EXPECT_EQ(cpu, kv::gui_internal::IsSoftwareRenderer(glx.Renderer())) << glx.Renderer();
  EXPECT_EQ(glx.PrefersCpu(), cpu);  // read once
  if (cpu) {
    EXPECT_FALSE(glx.Ready());
    EXPECT_EQ(glx.GlobalHost(), nullptr);
  }
}

// Mesa's client driver (its software rasterizer with LLVM, or a GPU's) mapped here.
bool GlDriverMapped() {
  // Each line of this file ends with the path of the mapped file, if there is one, so a loaded
  // library shows by its name.
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("_dri.so") != std::string::npos || line.find("libLLVM") != std::string::npos) return true;
  return false;
}

// A display that offers no direct rendering (Xvfb) leaves Mesa only its software
// rasterizer: that is told from the display alone, and the driver is never loaded.
TEST(X11GlProbe, ADisplayWithoutDirectRenderingPaintsByCpuWithoutLoadingTheDriver) {
  if (!std::getenv("DISPLAY") && !std::getenv("KV_X11_REQUIRED")) GTEST_SKIP() << "test.sh runs these under Xvfb";
  for (const char* set : {"LIBGL_ALWAYS_INDIRECT", "GALLIUM_DRIVER", "MESA_LOADER_DRIVER_OVERRIDE"})
    if (std::getenv(set)) GTEST_SKIP() << set << " picks the driver";
  std::string why;
  auto backend = ZX11Backend::Open(nullptr, why);
  ASSERT_TRUE(backend) << why;
  ::Display* d = static_cast<::Display*>(backend->Display());
  int opcode = 0, event = 0, error = 0;
  if (XQueryExtension(d, "DRI3", &opcode, &event, &error) || XQueryExtension(d, "DRI2", &opcode, &event, &error))
    GTEST_SKIP() << "the display offers direct rendering";
  // A mapping counts for the whole process. Were a driver already loaded, the last check could not
  // tell whether PrefersCpu had loaded it.
  ASSERT_FALSE(GlDriverMapped()) << "a test before this one in the process loaded the driver";
  kv::gui_internal::ZGlxDisplay& glx = backend->Glx();
  glx.keepSoftware = false;
  EXPECT_TRUE(glx.PrefersCpu());
  EXPECT_TRUE(glx.Renderer().empty()) << "no context was made: " << glx.Renderer();
  EXPECT_NE(glx.Error().find("software"), std::string::npos) << glx.Error();
  EXPECT_FALSE(glx.Ready());
  // Checked after Ready as well, so neither the decision nor the refused setup may load the
  // driver.
  EXPECT_FALSE(GlDriverMapped());
}

}  // namespace

TEST_F(X11Gl, TheInactiveOverlayIsTheWindowStylesColour) {
  ZControl* window = Scene(0, 700);
  style.overlay = ZColor(0x80204060u);
  // The host is built straight over a CPU window and no context is created: the overlay colour
  // comes from the control's style alone.
  kv::gui_internal::ZX11GlHost host(x11->Glx(), static_cast<unsigned long>(ws->GetWindowHandle(window)), window);
  EXPECT_EQ(host.OverlayColor().value, 0x80204060u);
  // The same host now answers 0, so it looks the style up at each call and keeps no copy from its
  // construction.
  window->SetStyle(nullptr);
  EXPECT_EQ(host.OverlayColor().value, 0u);
  style.overlay = ZColor(0u);
}
