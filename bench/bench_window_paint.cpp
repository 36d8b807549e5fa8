// A full repaint of the main window (987 x 545, the program's own style, the plug-in
// page of the demo catalogue from the tests' HTTPS server) in the CPU drawer on the
// headless backend: every control's part painted and the window presented. The peer
// is pixman compositing the same pictures into the same rectangles: the blits, masks
// and fills the paint made, caught once by painting the window straight into a drawer
// that records them (texts and lines are counted, not composited). Then the repaint
// against the 16.7 ms of a 60 Hz frame. Last, on an Xvfb of the run's own, the
// repaint shown on an X window both ways the program can: by CPU (the same repaint,
// then put on the window through shared memory) and through the OpenGL drawer (every
// control's bitmap drawn as a texture, then swapped), each until the server or the
// renderer is done, with the process's CPU time per repaint (GL driver threads
// included) and the GL renderer's name.
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/questions.h"
#include "bench/bench_ratio.h"
#include "bench/own_display.h"
#include "core/slot.h"
#include "data/standard_folders.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/alpha_mask.h"
#include "graphics/core/font.h"
#include "graphics/core/offset_drawer.h"
#include "graphics/opengl/opengl_drawer.h"
#include "gui/styles/style_file.h"
#include "gui/styles/textured_style.h"
#include "gui/window/control.h"
#include "gui/window/headless/headless_backend.h"
#include "gui/window/native_window_system.h"
#include "gui/window/window_painter.h"
#include "gui/window/windows.h"
#include "gui/window/x11/x11_backend.h"
#include "io/file.h"
#include "io/memory_stream.h"
#include "manager/engine/self_update.h"
#include "manager/helpers/run_context.h"
#include "manager/window/manager_window.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/glx/glx_test_host.h"
#include "tests/support/temp_dir.h"

// Last: Xlib's macros clash with names in the headers above.
#include <GL/gl.h>
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

constexpr int32_t kW = 987, kH = 545;

// What the paint drew, in window coordinates.
struct Blit {
  ZBitmap* source;
  ZRect part, dest, shown;  // shown: dest within the clip
  uint8_t opacity;
  bool tiled;
};
struct Mask {
  ZAlphaMask* mask;
  ZPoint at;
  ZRect shown;
  ZColor colour;
};
struct Fill {
  ZRect rect;
  ZColor colour;
};
struct Caught {
  std::vector<Blit> blits;
  std::vector<Mask> masks;
  std::vector<Fill> fills;
  int32_t texts = 0, other = 0;
};

class Catcher final : public ZOffsetDrawer {
 public:
  Catcher(ZDrawer* real, Caught& caught) : ZOffsetDrawer(real, {0, 0}), c_(caught) {}
  using ZOffsetDrawer::StretchBlt;
  void StretchBlt(ZRect d, ZBitmap* s, const ZRect& part, uint8_t o, ZDrawingMode m) override {
    if (s && s->Width() > 0 && s->Height() > 0) c_.blits.push_back({s, part, d, Clipped(d), o, false});
    ZOffsetDrawer::StretchBlt(d, s, part, o, m);
  }
  void StretchBlt(const ZRectF& d, ZBitmap* s, const ZRect& part, uint8_t o, ZDrawingMode m) override {
    ++c_.other;
    ZOffsetDrawer::StretchBlt(d, s, part, o, m);
  }
  void BitBlt(ZRect d, ZBitmap* s, ZPoint at, uint8_t o, ZDrawingMode m) override {
    if (s && s->Width() > 0 && s->Height() > 0)
      c_.blits.push_back({s, {at.x, at.y, at.x + d.Width() - 1, at.y + d.Height() - 1}, d, Clipped(d), o, false});
    ZOffsetDrawer::BitBlt(d, s, at, o, m);
  }
  void PatBlt(ZRect d, ZBitmap* s, const ZRect& part, uint8_t o, ZDrawingMode m) override {
    if (s && s->Width() > 0 && s->Height() > 0) c_.blits.push_back({s, part, d, Clipped(d), o, true});
    ZOffsetDrawer::PatBlt(d, s, part, o, m);
  }
  void AlphaMask(ZRect d, ZAlphaMask* mask, ZPoint at, const ZColor& colour, ZDrawingMode m) override {
    // The mask's place kept in the destination's coordinates.
    if (mask && mask->Width() > 0 && mask->Height() > 0)
      c_.masks.push_back({mask, {at.x - d.left, at.y - d.top}, Clipped(d), colour});
    ZOffsetDrawer::AlphaMask(d, mask, at, colour, m);
  }
  void FillRectangle(ZRect r, const ZColor& c, ZDrawingMode m) override {
    c_.fills.push_back({Clipped(r), c});
    ZOffsetDrawer::FillRectangle(r, c, m);
  }
  void AlignedTextOut(ZFont* font, const ZRect& rect, const ZString& text, uint8_t flags, const ZColor& colour,
                      ZDrawingMode mode) override {
    ++c_.texts;
    ZOffsetDrawer::AlignedTextOut(font, rect, text, flags, colour, mode);
  }
  void Line(const ZPoint& from, const ZPoint& to, const ZPen& pen) override {
    ++c_.other;
    ZOffsetDrawer::Line(from, to, pen);
  }
  void Rectangle(ZRect rect, const ZColor& colour, ZDrawingMode mode) override {
    ++c_.other;
    ZOffsetDrawer::Rectangle(rect, colour, mode);
  }
  void FillRoundRectangle(ZRect& rect, int32_t radius, const ZColor& colour, ZDrawingMode mode) override {
    ++c_.other;
    ZOffsetDrawer::FillRoundRectangle(rect, radius, colour, mode);
  }
  void FillRectangleGradient(ZRect rect, const ZColor& a, const ZColor& b, int32_t direction,
                             ZDrawingMode mode) override {
    ++c_.other;
    ZOffsetDrawer::FillRectangleGradient(rect, a, b, direction, mode);
  }

 private:
  ZRect Clipped(const ZRect& r) {
    const ZRect c = partner->GetClipRect();
    return {std::max({r.left, c.left, 0}), std::max({r.top, c.top, 0}), std::min({r.right, c.right, kW - 1}),
            std::min({r.bottom, c.bottom, kH - 1})};
  }
  Caught& c_;
};

ZBitmap Premultiplied(const ZBitmap& s) {
  ZBitmap p(s.Width(), s.Height());
  for (int32_t y = 0; y < s.Height(); ++y)
    for (int32_t x = 0; x < s.Width(); ++x) {
      uint32_t v = s.PixelWord(x, y), a = v >> 24, out = a << 24;
      for (int shift = 0; shift < 24; shift += 8) out |= ((((v >> shift) & 255u) * a + 127u) / 255u) << shift;
      p.PixelWord(x, y) = out;
    }
  return p;
}

ZConsoleQuestions g_quiet([](const ZString&) {});

// The window, shown and laid out on the plug-in page, with its server and HOME.
struct Bench {
  kvtest::TempDir dir;
  std::unique_ptr<kvtest::HttpsServer> server;
  ZSlot<ZQuestions>::Override quiet{g_questionsSlot, &g_quiet};
  ZWindows* windows = nullptr;
  ZHeadlessBackend* backend = nullptr;
  ZControl placeholder{ZControl::kPlaceholder};
  ZTexturedStyle style;
  ZRunContext run;
  std::unique_ptr<ManagerWindow> window;
  ZControl* frame = nullptr;

  Bench() {
    ZFont::InitLibrary();
    fs::create_directories(dir / "files");
    server = std::make_unique<kvtest::HttpsServer>(dir / "files");
    if (kvtest::RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "catalogue",
                            std::string(KV_SOURCE_DIR) + "/tools/demo/catalogue.txt", dir / "files", "--server",
                            server->BaseUrl()}) != 0)
      std::abort();
    dir.Write("files/KIVERNODATABASE.xml",
              std::string("<kiverno><kiverno_installers name=\"AVAILABLE_VERSIONS_PC\"><kiverno version=\"") +
                  kManagerVersion + "\" setupname=\"Kiverno_setup.exe\"/></kiverno_installers></kiverno>");
    const std::string root = dir.str();
    for (const char* sub : {"home", "data", "tmp", "machine", "user", "shared"}) fs::create_directories(root + "/" + sub);
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    setenv("KIVERNO_MACHINE_ROOT", (root + "/machine").c_str(), 1);
    ResetStandardFoldersForTesting();
    run.userDataFolder = ZString::FromUtf8(root + "/user");
    run.productDataFolder = ZString::FromUtf8(root + "/shared");
    dir.Write("user/Settings.xml", "<KivernoAddonsSettings WebAddress=\"" + server->BaseUrl() + "\" CaBundlePath=\"" +
                                       server->CaFile() + "\"/>");
    ZFile::CreateInsideFolder(run.log.Stream(), run.userDataFolder, ZString("log.txt"));

    ZMemoryStream packed;
    PackStyleFolder(std::string(KV_SOURCE_DIR) + "/program/zstyle", packed);
    ZMemoryStream in;
    in.Attach(packed.Data(), packed.GetSize());
    style.LoadResources(in);
    style.Build(nullptr);

    windows = ZWindows::AcquireUse();
    auto headless = std::make_unique<ZHeadlessBackend>();
    backend = headless.get();
    windows->InstallWindowSystem(std::make_unique<ZNativeWindowSystemCore>(std::move(headless)));
    window = std::make_unique<ManagerWindow>(run, &placeholder);
    window->SetStartWorker(false);
    window->Start();
    frame = window->Frame();
    frame->SetStyle(&style);
    frame->modeless = true;
    frame->Show();
    frame->ResizeTo({kW, kH});
    window->SelectPage(0);
    frame->RelayoutWindow();
    Repaint();
  }
  ~Bench() {
    frame->SetStyle(nullptr);
    window.reset();
    run.log.Close();
  }
  ZNativeWindowSystemCore* Ws() { return windows->WindowSystem(); }
  // The whole window painted and presented, as an invalidation of all of it does.
  void Repaint() {
    frame->Invalidate();
    frame->FlushRepaint();
    Ws()->UpdateNativeWindow(frame);
  }
  const ZBitmap& Screen() { return backend->Screen(Ws()->GetWindowHandle(frame)); }
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

void RepaintKv(benchmark::State& state) {
  Bench& b = TheBench();
  for (auto _ : state) b.Repaint();
}

void RepaintPeer(benchmark::State& state) {
  Bench& b = TheBench();
  // The same paint straight into a drawer that records it; the window's own painter
  // comes back afterwards.
  Caught caught;
  ZBitmap target(kW, kH);
  {
    ZDrawerToZBitmap d(target);
    Catcher catcher(&d, caught);
    b.frame->SetWindowPainter(new ZDirectWindowPainter);
    b.frame->InvalidateAllThroughPainter();
    b.frame->PerformPaintDispatch(catcher);
    b.frame->SetWindowPainter(new ZBitmapWindowPainter);
    b.Repaint();
  }
  std::vector<std::unique_ptr<ZBitmap>> kept;
  std::vector<pixman_image_t*> sources, opacities;
  for (const Blit& bl : caught.blits) {
    kept.push_back(std::make_unique<ZBitmap>(Premultiplied(*bl.source)));
    ZBitmap& k = *kept.back();
    sources.push_back(
        pixman_image_create_bits(PIXMAN_a8r8g8b8, k.Width(), k.Height(), &k.PixelWord(0, 0), k.Width() * 4));
    const int32_t pw = bl.part.Width(), ph = bl.part.Height(), dw = bl.dest.Width(), dh = bl.dest.Height();
    if (bl.tiled) {
      pixman_image_set_repeat(sources.back(), PIXMAN_REPEAT_NORMAL);
    } else if (pw > 0 && ph > 0 && dw > 0 && dh > 0 && (pw != dw || ph != dh)) {
      pixman_transform_t t;
      pixman_transform_init_scale(&t, pixman_double_to_fixed(double(pw) / dw), pixman_double_to_fixed(double(ph) / dh));
      pixman_image_set_transform(sources.back(), &t);
      pixman_image_set_filter(sources.back(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    pixman_color_t c{0, 0, 0, uint16_t(bl.opacity * 257)};
    opacities.push_back(pixman_image_create_solid_fill(&c));
  }
  // Masks with rows padded to 4 bytes, as pixman wants them, and solid sources.
  std::vector<std::vector<uint32_t>> maskBytes;
  std::vector<pixman_image_t*> masks, colours;
  for (const Mask& m : caught.masks) {
    const int32_t w = m.mask->Width(), h = m.mask->Height(), stride = (w + 3) / 4 * 4;
    maskBytes.emplace_back(size_t(stride) * h / 4 + 1);
    auto* bytes = reinterpret_cast<uint8_t*>(maskBytes.back().data());
    for (int32_t y = 0; y < h; ++y) std::memcpy(bytes + size_t(y) * stride, m.mask->Data() + size_t(y) * w, w);
    masks.push_back(pixman_image_create_bits(PIXMAN_a8, w, h, maskBytes.back().data(), stride));
    const uint32_t v = m.colour.value;
    pixman_color_t c{uint16_t(((v >> 16) & 255) * 257), uint16_t(((v >> 8) & 255) * 257), uint16_t((v & 255) * 257),
                     uint16_t((v >> 24) * 257)};
    colours.push_back(pixman_image_create_solid_fill(&c));
  }
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, &target.PixelWord(0, 0), kW * 4);
  for (auto _ : state) {
    for (const Fill& f : caught.fills) {
      if (f.rect.IsEmpty()) continue;
      const uint32_t v = f.colour.value;
      pixman_color_t c{uint16_t(((v >> 16) & 255) * 257), uint16_t(((v >> 8) & 255) * 257), uint16_t((v & 255) * 257),
                       uint16_t((v >> 24) * 257)};
      pixman_rectangle16_t r{int16_t(f.rect.left), int16_t(f.rect.top), uint16_t(f.rect.Width()),
                             uint16_t(f.rect.Height())};
      pixman_image_fill_rectangles(PIXMAN_OP_OVER, dst, &c, 1, &r);
    }
    for (size_t i = 0; i < caught.blits.size(); ++i) {
      const Blit& bl = caught.blits[i];
      const int32_t dw = bl.dest.Width(), dh = bl.dest.Height();
      if (dw <= 0 || dh <= 0 || bl.shown.IsEmpty()) continue;
      int32_t sx, sy;
      if (bl.tiled) {
        sx = bl.part.left + (bl.shown.left - bl.dest.left);
        sy = bl.part.top + (bl.shown.top - bl.dest.top);
      } else {
        // Source coordinates are in the destination's units once the transform scales.
        sx = bl.part.left * dw / std::max(1, bl.part.Width()) + (bl.shown.left - bl.dest.left);
        sy = bl.part.top * dh / std::max(1, bl.part.Height()) + (bl.shown.top - bl.dest.top);
      }
      pixman_image_composite32(PIXMAN_OP_OVER, sources[i], bl.opacity == 255 ? nullptr : opacities[i], dst, sx, sy, 0,
                               0, bl.shown.left, bl.shown.top, bl.shown.Width(), bl.shown.Height());
    }
    for (size_t i = 0; i < caught.masks.size(); ++i) {
      const Mask& m = caught.masks[i];
      if (m.shown.IsEmpty()) continue;
      pixman_image_composite32(PIXMAN_OP_OVER, colours[i], masks[i], dst, 0, 0, m.at.x + m.shown.left,
                               m.at.y + m.shown.top, m.shown.left, m.shown.top, m.shown.Width(), m.shown.Height());
    }
    benchmark::DoNotOptimize(target.Pixels());
  }
  pixman_image_unref(dst);
  for (pixman_image_t* s : sources) pixman_image_unref(s);
  for (pixman_image_t* s : opacities) pixman_image_unref(s);
  for (pixman_image_t* s : masks) pixman_image_unref(s);
  for (pixman_image_t* s : colours) pixman_image_unref(s);
  state.counters["blits"] = double(caught.blits.size());
  state.counters["masks"] = double(caught.masks.size());
  state.counters["fills"] = double(caught.fills.size());
  state.counters["texts"] = double(caught.texts);
  state.counters["other"] = double(caught.other);
}

// The repaint timed by hand, beside a 60 Hz frame.
void RepaintTimed(benchmark::State& state) {
  Bench& b = TheBench();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    b.Repaint();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
void Frame(benchmark::State& s) {
  for (auto _ : s) s.SetIterationTime(0.0167);
}

// The X side: an Xvfb of the run's own, a plain window the CPU's repaint is put on
// and a GLX window of the same size for the OpenGL drawer.
struct OnX {
  kvbench::OwnDisplay display;
  std::unique_ptr<ZX11Backend> x11;
  ZBackendWindow window = 0;
  std::unique_ptr<GlxTestHost> host;
  ZDrawerOpenGL gl;
  std::string renderer;
  OnX() {
    if (display.name.empty()) return;
    setenv("DISPLAY", display.name.c_str(), 1);
    std::string why;
    x11 = ZX11Backend::Open(display.name.c_str(), why);
    if (!x11) return;
    ZBackendWindowSpec spec;
    spec.rect = {0, 0, kW - 1, kH - 1};
    window = x11->CreateWindow(spec);
    x11->Show(window);
    x11->WaitMapped(window, 3000);
    if (!GlxTestHost::DisplayReady(why)) return;
    host = std::make_unique<GlxTestHost>(kW, kH);
    if (!gl.Create(host.get())) return;
    gl.AttachWindow();
    if (gl.BeginFrame(kW, kH, 1, 1)) {
      const GLubyte* name = glGetString(GL_RENDERER);
      renderer = name ? reinterpret_cast<const char*>(name) : "";
      gl.EndFrame(true);
    }
  }
};

// Ended with the run, so that its Xvfb goes with it.
OnX& TheX() {
  static OnX x;
  return x;
}

void RepaintOnX(benchmark::State& state, bool useGl) {
  Bench& b = TheBench();
  OnX& x = TheX();
  if (!x.x11 || (useGl && !x.gl.HasContext())) {
    state.SkipWithError("no Xvfb with GLX");
    return;
  }
  const ZRect whole{0, 0, kW - 1, kH - 1};
  auto repaint = [&] {
    if (useGl) {
      if (!x.gl.BeginFrame(kW, kH, 1, 1)) return;
      b.frame->Invalidate();
      b.frame->FlushRepaint();
      b.frame->PerformPaintDispatch(x.gl);
      x.gl.EndFrame(true);
    } else {
      b.Repaint();
      x.x11->Present(x.window, b.Screen(), whole);
      XSync(static_cast<::Display*>(x.x11->Display()), False);
    }
  };
  for (int i = 0; i < 3; ++i) repaint();  // textures and frame buffer made
  const double cpuBefore = kvbench::CpuSeconds(getpid());
  int64_t n = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    repaint();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ++n;
  }
  if (n > 0) state.counters["cpu_ms"] = 1000 * (kvbench::CpuSeconds(getpid()) - cpuBefore) / double(n);
  if (useGl) state.SetLabel(x.renderer);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_WindowRepaint987x545/kv", RepaintKv)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_WindowRepaint987x545/peer", RepaintPeer)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_WindowRepaintAgainst16.7msFrame/kv", RepaintTimed)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_WindowRepaintAgainst16.7msFrame/peer", Frame)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  // The OpenGL drawer (ours with "GPU acceleration" on) against the CPU drawer.
  benchmark::RegisterBenchmark("BM_WindowRepaintOnX987x545/kv", [](benchmark::State& s) { RepaintOnX(s, true); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_WindowRepaintOnX987x545/peer", [](benchmark::State& s) { RepaintOnX(s, false); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  const int result = kvbench::RunWithRatios(argc, argv);
  Bench& b = TheBench();
  const std::vector<double> ms = kvbench::Times(50, [&] { b.Repaint(); });
  std::printf("\nfull repaint of the %dx%d window: %.3f ms fastest, %.3f ms median; 16.7 ms / repaint = %.2f (min) "
              "%.2f (median)\n",
              kW, kH, ms.front(), ms[ms.size() / 2], 16.7 / ms.front(), 16.7 / ms[ms.size() / 2]);
  if (const char* keep = std::getenv("KV_KEEP_SHOT")) b.Screen().SavePng(ZString::FromUtf8(keep));
  return result;
}
