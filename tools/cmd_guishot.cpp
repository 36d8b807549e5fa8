// kvtool guishot [--gpu] OUT.png: builds a small demo window on the headless backend,
// runs a few frames of its event loop on a fake clock (so the run is instant and the
// picture the same every time) and saves the window's back buffer as PNG. With
// --gpu the window is made on the X display ($DISPLAY) with OpenGL on, and the
// picture is read back from its GL context. With --definition DEF.xml the window is
// built from that definition instead (headless, under the flat test look: plain
// colour fills and the system's DejaVu fonts). With --presets FILE the presets
// window is painted over that presets file, under the same look. With --graph it
// shows a graph editor with percent grids and a curve, zoomed in twice, in the same look.
// With --builtin SCALE first, the presets window (--presets), the signal generator
// editors (--siggen), the envelope editor (--envelope), a preset bar (--presetbar) and
// the style window (--styles) are painted in the program's built-in style at that
// scale instead, as a user sees them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/module.h"
#include "data/data_item.h"
#include "envelope/editor/envelope_editor.h"
#include "envelope/editor/graph_editor.h"
#include "graphics/core/font.h"
#include "gui/controls/static_controls.h"
#include "gui/dialogs/dialog_controls.h"
#include "gui/lists/list_controls.h"
#include "gui/factory/definition.h"
#include "gui/factory/object_layout.h"
#include "gui/presetgui/preset_bar.h"
#include "gui/presetgui/presets_window.h"
#include "gui/dialogs/style_windows.h"
#include "gui/styles/textured_style.h"
#include "io/file_stream.h"
#include "platform/temp_folder.h"
#include "graphics/core/image_files.h"
#include "gui/window/control.h"
#include "gui/window/headless/headless_backend.h"
#include "gui/window/native_window_system.h"
#include "gui/window/style.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "gui/window/x11/x11_backend.h"
#include "gui/window/x11/x11_glx.h"
#include "presets/preset_manager.h"
#include "tools/gui_session.h"
#include "siggen/editor/signal_generator_editor.h"
#include "tools/kvtool.h"

namespace {

// Fills each control with its colorize colour inside a darker one-pixel frame.
struct DemoStyle : ZStyle, ZStyleWindowPainter {
  ZStyleWindowPainter* GetWindowPainter(ZControl*) override { return this; }
  void PrepareForMeasure(ZControl*) override {}
  ZPoint MinimalDecoration(ZControl*) override { return {0, 0}; }
  ZPoint OuterForClient(ZControl*, ZPoint client) override { return client; }
  ZRect ClientRectFor(ZControl*, const ZRect& outer) override { return outer; }
  ZPoint MinimalBorder(ZControl*) override { return {0, 0}; }
  void Placed(ZControl*) override {}
  bool PaintFrame(ZControl* c, ZDrawer& d) override {
    uint32_t rgb = c->Colorize();
    uint32_t dark = ((rgb >> 1) & 0x7F7F7F);
    ZRect all{0, 0, c->placement.size.x - 1, c->placement.size.y - 1};
    d.FillRectangle(all, ZColor(0xFF000000u | dark), zmode::kCopy);
    d.FillRectangle({1, 1, c->placement.size.x - 2, c->placement.size.y - 2}, ZColor(0xFF000000u | rgb),
                    zmode::kCopy);
    return true;
  }
};

ZControl* Child(ZControl* parent, const char* id, ZRect r, uint32_t rgb) {
  auto* c = new ZControl(parent, ZString::FromUtf8(id));
  c->placement.position = {r.left, r.top};
  c->placement.size = {r.Width(), r.Height()};
  c->placement.minimalSize = c->placement.size;
  c->SetColorize(rgb);
  return c;
}

// Eight frames of the window's loop, then its picture saved as PNG and its size printed
// (with the frames the headless screen presented, when given). 1, with the error
// printed, when the window painted nothing.
int SaveAfterFrames(kvtool::GuiSession& gui, ZControl* window, const std::string& out,
                    ZHeadlessBackend* screen = nullptr) {
  gui.Frames(8);
  ZBitmap shot;
  gui.ws->GetWindowScreenshot(window, shot);
  if (shot.IsEmpty()) return kvtool::Fail("the window painted nothing");
  shot.SavePng(ZString::FromUtf8(out));
  if (screen)
    std::printf("%d x %d, %d frames presented\n", shot.Width(), shot.Height(),
                screen->PresentCount(gui.ws->GetWindowHandle(window)));
  else
    std::printf("%d x %d\n", shot.Width(), shot.Height());
  return 0;
}

int ShowThenSave(kvtool::GuiSession& gui, ZControl* window, const std::string& out,
                 ZHeadlessBackend* screen = nullptr) {
  window->modeless = true;
  ZTopLevel::Show(window);
  window->RelayoutWindow();
  return SaveAfterFrames(gui, window, out, screen);
}

// The shot's own errors, with where they arose.
template <class Shot>
int Caught(Shot&& shot) {
  try {
    return shot();
  } catch (const ZException& e) {
    return kvtool::Fail(e.message.ToUtf8() + " (" + e.context.ToUtf8() + ")");
  }
}

int DefinitionShot(const std::string& definition, const std::string& out) {
  auto headless = std::make_unique<ZHeadlessBackend>();
  ZHeadlessBackend* screen = headless.get();
  kvtool::GuiSession gui(std::move(headless));
  ZControl* window = gui.NewWindow("definition", 0xE8E8E8);
  return Caught([&] {
    ZDataItem root;
    LoadDefinitionFile(ZString::FromUtf8(definition), root);
    ZTopLevel::CreateNativeWindow(window, "Kiverno", 0, {100, 100}, {16, 16}, nullptr, 0, 0);
    BuildDefinition(*window, root);
    return ShowThenSave(gui, window, out, screen);
  });
}

// A curve through the editor's range, drawn where the view puts it.
struct DemoCurve : ZRangedGraphLayer {
  void Paint(ZGraphEditor& editor, ZDrawer& d) override {
    ZColor colour;
    GetColor(colour, editor, d);
    std::vector<ZPointF> points;
    for (int32_t i = 0; i <= 200; ++i) {
      const double x = i / 200.0;
      const double y = 0.5 + 0.4 * x * (1 - x) * 4 * (x < 0.5 ? x * 2 : 2 - x * 2) - 0.2 * x;
      points.push_back({static_cast<float>(ToPixelX(x)), static_cast<float>(ToPixelY(y))});
    }
    const ZRect old = d.GetClipRect();
    const ZRect& plot = editor.PlotArea();
    d.SetClipRect({std::max(old.left, plot.left), std::max(old.top, plot.top), std::min(old.right, plot.right),
                   std::min(old.bottom, plot.bottom)});
    d.PolyLineF(points, ZPen{colour, 2, zmode::kAlphaBlend}, {0, 0});
    d.SetClipRect(old);
  }
};

int GraphShot(const std::string& out) {
  ZGraphGrid xGrid, yGrid;
  xGrid.SetPercentLines(0, 100, 20);
  yGrid.SetPercentLines(0, 100, 20);
  DemoCurve curve;
  kvtool::GuiSession gui;
  gui.style.metrics[38] = 90;   // major grid lines
  gui.style.metrics[39] = 40;   // minor grid lines
  gui.style.metrics[40] = 255;  // axis lines and labels
  gui.style.drawerStyle.colours[1] = ZColor(0xFF1E5AA0u);
  ZControl* window = gui.NewWindow("graph", 0xF4F4F0);
  auto* editor = new ZGraphEditor(window, "graph");
  editor->SetColorize(0xF4F4F0);
  editor->minClientSize = {420, 260};
  editor->xGrid = &xGrid;
  editor->yGrid = &yGrid;
  editor->AddLayer(&curve, true);
  window->SetClientControl(editor);
  ZTopLevel::CreateNativeWindow(window, "Kiverno", 0, {100, 100}, {16, 16}, nullptr, 0, 0);
  window->modeless = true;
  ZTopLevel::Show(window);
  window->RelayoutWindow();
  gui.Frames(1);
  const ZRect& plot = editor->PlotArea();
  for (int32_t i = 0; i < 2; ++i) editor->ZoomInAt({(plot.left + plot.right) / 2, plot.top + plot.Height() / 3}, 3);
  return SaveAfterFrames(gui, window, out);
}

int PresetsShot(const std::string& file, const std::string& out, ZStyle* look = nullptr) {
  // The window's source outlives it.
  ZPresetable owner;
  ZPresetManager manager;
  manager.SetSource(&owner, ZString("guishot"), nullptr, ZString::FromUtf8(file));
  kvtool::GuiSession gui;
  return Caught([&] {
    auto* window = gui.Own(new ZPresetsWindow(gui.Placeholder(), manager, nullptr));
    window->SetStyle(look ? look : &gui.style);
    if (!look) window->SetColorize(0xE8E8E8);
    return ShowThenSave(gui, window, out);
  });
}

// Two signal generator editors side by side, the first in Normal mode with a saw
// blended with steps, the second in Harmonics mode after a conversion.
// In a style, one above the other (side by side they outgrow the screen at 1.5).
int SiggenShot(const std::string& out, ZStyle* look = nullptr, double scale = 1) {
  RegisterShapeMixText();
  kvtool::GuiSession gui;
  ZControl* window = gui.NewWindow("siggen", 0xF4F4F0, look);
  return Caught([&] {
    if (look) window->SetControlType(2);
    auto* row = new ZObjectLayout(window, look ? 1 : 0);
    for (int32_t mode = 0; mode < 2; ++mode) {
      auto* editor = new ZSignalGeneratorEditor(window, ZString(mode ? "Harmonics" : "Normal"));
      editor->minClientSize = {int32_t(420 * scale), int32_t(300 * scale)};
      row->AddControlAndResetPlacement(editor);
      ZSignalGenerator& g = *editor->generator;
      g.pendingShape.position = 13;
      g.pendingShape.stepDepth = 0.3;
      g.pendingShape.smoothness = 0.1;
      g.CommitSettings();
      g.Update();
      if (mode) g.ConvertToHarmonics();
      editor->Refresh();
    }
    ZTopLevel::CreateNativeWindow(window, "Kiverno", 0, {100, 100}, {16, 16}, nullptr, 0, 0);
    return ShowThenSave(gui, window, out);
  });
}

// The program's built-in style at a scale: the style file the program carries,
// written as "Onyx" into a folder of its own (which the style window then lists).
// It outlives the session whose windows it paints.
class BuiltinLook {
 public:
  explicit BuiltinLook(double scale) {
    StartZLibrarySubSystems();
    ZFont::InitLibrary();  // the style's fonts, before the session's windows
    ZResourceLibrary& carried = BuiltinResourceLibrary();
    if (!folder_.ok() || !carried.HasResource(ZString("zstyle"))) return;
    ZStream& in = carried.GetResource(ZString("zstyle")).GetStream();
    {
      ZFileStream out(ZString::FromUtf8(folder_ / "Onyx.zstyle"), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
      char buffer[65536];
      for (int64_t n; (n = in.Read(buffer, sizeof buffer)) > 0;) out.Write(buffer, n);
    }
    style_ = std::make_unique<ZTexturedStyle>();
    style_->SetStyleFolder(ZString::FromUtf8(folder_.path()));
    style_->SetExtraScale(scale);
    ZDataItem settings("StyleConfiguration");
    style_->ApplySettings(&settings);
    style_->Build(nullptr);
  }
  ~BuiltinLook() {
    style_.reset();
    ZFont::DoneLibrary();
    StopZLibrarySubSystems();
  }
  BuiltinLook(const BuiltinLook&) = delete;
  BuiltinLook& operator=(const BuiltinLook&) = delete;
  // Null when the program carries no style.
  ZTexturedStyle* Style() { return style_.get(); }

 private:
  kvplatform::TempFolder folder_{"kvtool-style"};
  std::unique_ptr<ZTexturedStyle> style_;
};

int EnvelopeShot(ZStyle* look, double scale, const std::string& out) {
  kvtool::GuiSession gui;
  ZControl* window = gui.NewWindow("envelope", 0xF4F4F0, look);
  return Caught([&] {
    window->SetControlType(2);
    ZEnvelopeEditor* editor = CreateEnvelopeEditor(window, ZString("Env"), 0, 0);
    editor->minClientSize = {int32_t(420 * scale), int32_t(260 * scale)};
    window->SetClientControl(editor);
    ZTopLevel::CreateNativeWindow(window, "Kiverno", 0, {100, 100}, {16, 16}, nullptr, 0, 0);
    return ShowThenSave(gui, window, out);
  });
}

// A window whose caption carries the whole preset bar, as the editors' windows do.
int PresetBarShot(ZStyle* look, double scale, const std::string& out) {
  ZPresetable owner;
  ZPresetManager manager;
  kvtool::GuiSession gui;
  ZControl* window = gui.NewWindow("bar", 0xF4F4F0, look);
  return Caught([&] {
    window->SetControlType(2);
    auto* body = new ZControl(window, ZString("body"));
    body->SetControlType(1);
    body->minClientSize = {int32_t(460 * scale), int32_t(60 * scale)};
    window->SetClientControl(body);
    manager.SetSource(&owner, ZString("guishot"), window, ZString());
    CreateRandomButton(manager, window, true, true);
    CreatePresetButtons(manager, window, 1, false, true, true);
    CreateClipboardButtons(manager, window);
    ZTopLevel::CreateNativeWindow(window, "Kiverno", 0, {100, 100}, {16, 16}, nullptr, 0, 0);
    window->SetCaption(ZString("Envelope"), 2);
    return ShowThenSave(gui, window, out);
  });
}

int StylesShot(ZStyle* look, const std::string& out) {
  kvtool::GuiSession gui;
  ZControl* owner = gui.NewWindow("owner", 0xF4F4F0, look);
  RegisterStyleWindows();
  return Caught([&] {
    ZControl* window = look->CreateConfigurationWindow(owner);
    if (!window) return kvtool::Fail("the style has no configuration window");
    return ShowThenSave(gui, gui.Own(window), out);
  });
}

int GuiShot(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  if (!args.empty() && args[0] == "--builtin") {
    static const char kUsage[] = "guishot --builtin SCALE --presets FILE|--siggen|--envelope|--presetbar|--styles OUT.png";
    if (args.size() < 4) return kvtool::Usage(kUsage);
    char* end = nullptr;
    const double scale = std::strtod(args[1].c_str(), &end);
    if (end == args[1].c_str() || *end || !(scale >= 0.5 && scale <= 4)) return kvtool::Usage(kUsage);
    const std::string mode = args[2];
    const bool withFile = mode == "--presets";
    if (args.size() != (withFile ? 5u : 4u)) return kvtool::Usage(kUsage);
    const std::string& out = args.back();
    BuiltinLook look(scale);
    ZStyle* style = look.Style();
    if (!style) return kvtool::Fail("this kvtool carries no built-in style");
    if (mode == "--presets") return PresetsShot(args[3], out, style);
    if (mode == "--siggen") return SiggenShot(out, style, scale);
    if (mode == "--envelope") return EnvelopeShot(style, scale, out);
    if (mode == "--presetbar") return PresetBarShot(style, scale, out);
    if (mode == "--styles") return StylesShot(style, out);
    return kvtool::Usage(kUsage);
  }
  if (!args.empty() && args[0] == "--graph") {
    if (args.size() != 2) return kvtool::Usage("guishot --graph OUT.png");
    return GraphShot(args[1]);
  }
  if (!args.empty() && args[0] == "--siggen") {
    if (args.size() != 2) return kvtool::Usage("guishot --siggen OUT.png");
    return SiggenShot(args[1]);
  }
  if (!args.empty() && args[0] == "--definition") {
    if (args.size() != 3) return kvtool::Usage("guishot --definition DEF.xml OUT.png");
    return DefinitionShot(args[1], args[2]);
  }
  if (!args.empty() && args[0] == "--presets") {
    if (args.size() != 3) return kvtool::Usage("guishot --presets FILE OUT.png");
    return PresetsShot(args[1], args[2]);
  }
  bool gpu = !args.empty() && args[0] == "--gpu";
  if (gpu) args.erase(args.begin());
  if (args.size() != 1) return kvtool::Usage("guishot [--gpu] OUT.png");
  std::unique_ptr<ZWindowBackend> backend;
  ZHeadlessBackend* screen = nullptr;
  ZX11Backend* display = nullptr;
  if (gpu) {
    std::string why;
    auto x11 = ZX11Backend::Open(nullptr, why);
    if (!x11) return kvtool::Fail("--gpu needs an X display: " + why);
    display = x11.get();
    // What is asked for is the GL drawer's picture, on a software renderer too.
    display->Glx().keepSoftware = true;
    backend = std::move(x11);
  } else {
    auto headless = std::make_unique<ZHeadlessBackend>();
    screen = headless.get();
    backend = std::move(headless);
  }
  DemoStyle style;
  kvtool::GuiSession gui(std::move(backend), {.drawing = gpu ? 1 : 0});
  ZControl* window = gui.NewWindow("demo", 0x30343C, &style);
  window->autoSize = false;
  window->placement.minimalSize = {320, 200};
  ZTopLevel::CreateNativeWindow(window, "Kiverno", 0, {100, 100}, {320, 200}, nullptr, 0, 0);
  Child(window, "header", {0, 0, 319, 31}, 0x4A6FA5);
  Child(window, "list", {8, 40, 199, 191}, 0xE8E8E8);
  ZControl* meter = Child(window, "meter", {208, 40, 311, 63}, 0x202020);
  Child(window, "ok", {208, 160, 311, 191}, 0x5BA55B);
  ZTopLevel::Show(window);
  if (display) display->WaitMapped(gui.ws->GetWindowHandle(window), 3000);
  // A few frames: the meter fills up as a worker would report progress.
  for (int frame = 0; frame < 8; ++frame) {
    meter->SetColorize(0x202020 + uint32_t(frame) * 0x140A00);
    gui.windows->QueueCrossThreadUpdate(meter);
    gui.Frames(1);
  }
  ZBitmap shot;
  gui.ws->GetWindowScreenshot(window, shot);
  ZNativeWindow* rec = gui.ws->Record(window);
  if (shot.IsEmpty()) return kvtool::Fail("the window painted nothing");
  if (gpu && !(rec && rec->gl && rec->gl->HasContext()))
    return kvtool::Fail("the window could not paint through OpenGL: " + gui.lastWarning);
  shot.SavePng(ZString::FromUtf8(args[0]));
  if (gpu)
    std::printf("%d x %d, OpenGL\n", shot.Width(), shot.Height());
  else
    std::printf("%d x %d, %d frames presented\n", shot.Width(), shot.Height(),
                screen->PresentCount(gui.ws->GetWindowHandle(window)));
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(guishot,
                "guishot [--gpu] OUT.png | guishot --definition DEF.xml OUT.png | guishot --presets FILE OUT.png | "
                "guishot --graph OUT.png | guishot --siggen OUT.png | "
                "guishot --builtin SCALE --presets FILE|--siggen|--envelope|--presetbar|--styles OUT.png",
                "run a demo window headless (--gpu: on the X display with OpenGL; --definition: built from a "
                "definition; --presets: the presets window over a presets file; --graph: a graph editor; --siggen: the signal "
                "generator editor in both modes; --builtin: those, the envelope editor, a preset bar or the style window in the "
                "program's built-in style) and save its picture as PNG",
                GuiShot);
