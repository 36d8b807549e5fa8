// The windows and files behind the envelope graph menu: CSV files in real folders, the
// expression window by typed input, the level analyzer's file window, and the shape
// editor panel that edits its caller's envelope in place.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/exception.h"
#include "envelope/editor/envelope_graph_testing.h"
#include "envelope/editor/envelope_menu.h"
#include "envelope/editor/expression_window.h"
#include "envelope/editor/level_analyzer.h"
#include "envelope/editor/shape_editor_panel.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/edit.h"
#include "gui/controls/value_controls.h"
#include "gui/dialogs/dialogs_testing.h"
#include "presets/preset_manager.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder that refuses new files: read-only by mode, or for root a read-only bind mount.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::string& path) : path_(path) {
    if (geteuid() != 0) {
      ok_ = ::chmod(path.c_str(), 0555) == 0;
      return;
    }
    mounted_ = ::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
    ok_ = mounted_ && ::mount("", path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  ~ReadOnlyFolder() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    if (geteuid() != 0) ::chmod(path_.c_str(), 0755);
  }
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool mounted_ = false, ok_ = false;
};

// A FIFO is refused without waiting for its writer, a device without reading it, a
// file past the import's size without reading it into memory; the points stay.
TEST(EnvelopeCsvFiles, SpecialAndHugeFilesAreRefused) {
  kvtest::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.csv").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.csv").c_str()), 0);
  {
    std::ofstream huge(dir / "huge.csv", std::ios::binary);
    huge << "0.5;0.5\n";
  }
  std::filesystem::resize_file(dir / "huge.csv", std::uintmax_t(1) << 30);
  ZEnvelope target;
  target.ResetToLine(0, 1);
  for (const char* name : {"fifo.csv", "zero.csv", "huge.csv"}) {
    SCOPED_TRACE(name);
    try {
      ImportEnvelopeCsv(target, ZString::FromUtf8(dir / name), true, 100);
      ADD_FAILURE() << "imported";
    } catch (const ZException& e) {
      EXPECT_EQ(WithoutLabelMarks(e.message).ToUtf8().rfind("\"" + dir / name + "\" is ", 0), 0u) << WithoutLabelMarks(e.message).ToUtf8();
    }
    EXPECT_EQ(target.Count(), 2);
  }
}

TEST(EnvelopeCsvFiles, ExportImportAndAFailedExportKeepsTheOldFile) {
  kvtest::TempDir dir;
  ZEnvelope e;
  e.ResetToLine(0, 1);
  const std::string file = dir / "shape.csv";
  ExportEnvelopeCsv(e, ZString::FromUtf8(file));
  EXPECT_EQ(Read(file), "0.000000;0.000000\r\n1.000000;1.000000\r\n");

  // Import with and without replacing, the total held to maxPoints.
  dir.Write("in.csv", "0.25;0.5\n0,75;0,25\r\n\n0.5\n");
  ZEnvelope target;
  target.ResetToLine(0, 1);
  EXPECT_EQ(ImportEnvelopeCsv(target, ZString::FromUtf8(dir / "in.csv"), false, 3), 1);
  EXPECT_EQ(target.Count(), 3);
  EXPECT_EQ(target.Point(1).x, 0.25);
  EXPECT_EQ(ImportEnvelopeCsv(target, ZString::FromUtf8(dir / "in.csv"), true, 100), 2);
  ASSERT_EQ(target.Count(), 2);
  EXPECT_EQ(target.Point(1).y, 0.25);
  // A file that cannot be read leaves the points as they were.
  EXPECT_THROW(ImportEnvelopeCsv(target, ZString::FromUtf8(dir / "missing.csv"), true, 100), ZException);
  EXPECT_EQ(target.Count(), 2);

  std::filesystem::create_directories(dir / "locked");
  const std::string old = dir / "locked/shape.csv";
  std::ofstream(old, std::ios::binary) << "9;9\r\n";
  ReadOnlyFolder readOnly(dir / "locked");
  if (!readOnly.ok()) GTEST_SKIP() << "no read-only folder here";
  EXPECT_THROW(ExportEnvelopeCsv(e, ZString::FromUtf8(old)), ZException);
  EXPECT_EQ(Read(old), "9;9\r\n");
}

struct WindowBed : ZEnvelopeGraphBed {
  ZDialogControlsScope controls;
  int32_t changes = 0;
  int32_t heldDuringEvents = 0;
  struct Listener : ZEventReceiver {
    WindowBed* bed;
    void OnChanged(ZEventArgs32B*) {
      ++bed->changes;
      bed->heldDuringEvents += bed->lock.depth;
    }
  } listener;
  WindowBed() {
    listener.bed = this;
    E().changed.Connect(&listener, &Listener::OnChanged);
  }
};

TEST(EnvelopeExpressionWindow, TheGraphFollowsTheTypedFormula) {
  WindowBed b;
  b.Set({{0, 0.3}, {1, 0.3}});
  auto* w = new ZExpressionWindow(b.window, b.layer);
  w->modeless = true;
  ZTopLevel::Show(w);
  w->RelayoutWindow();
  b.bed.DrainPending();
  EXPECT_EQ(w->Id().ToUtf8(), "GraphExpression");
  EXPECT_EQ(w->Caption().ToUtf8(), "Expression evaluator");
  EXPECT_EQ(w->cancelButton, nullptr);
  w->edit->SetFocus();
  // An incomplete formula keeps the points; completing it draws it.
  b.bed.Type("GraphExpression", "2*(");
  EXPECT_EQ(b.Points(), "(0.000,0.300) (1.000,0.300)");
  b.bed.Type("GraphExpression", "x)");
  ASSERT_EQ(b.E().Count(), 16);
  EXPECT_NEAR(b.E().Point(1).x, 1 / 15.0, 1e-12);
  EXPECT_EQ(b.E().Point(15).y, 1);
  EXPECT_NEAR(b.E().Point(3).y, 0.4, 1e-12);
  // The knob from 16 to 17 by a drag of one pixel up on its dial (three units a step
  // over its 254 steps, four units a pixel): its change re-samples at once.
  ASSERT_GT(w->CountKnob()->placement.size.y, 1);
  ZInputRecord press{zmsg::kLeftDown, "GraphExpression/Count", {4, 8}, zinput::kLeftButton};
  ZInputRecord move{zmsg::kMouseMove, "GraphExpression/Count", {4, 7}, zinput::kLeftButton};
  ZInputRecord release{zmsg::kLeftUp, "GraphExpression/Count", {4, 7}, 0};
  press.fromCorner = move.fromCorner = release.fromCorner = true;
  b.bed.Inject({press, move, release});
  EXPECT_EQ(*w->CountValue().value, 17);
  ASSERT_EQ(b.E().Count(), 17);
  EXPECT_NEAR(b.E().Point(1).x, 1 / 16.0, 1e-12);
  EXPECT_EQ(b.heldDuringEvents, 0);
  ZControl::Destroy(w);
}

TEST(EnvelopeLevelAnalyzerWindow, ACancelledFileWindowKeepsTheLoadedSample) {
  WindowBed b;
  b.Set({{0, 0}, {1, 1}});
  auto* w = new ZSampleLevelAnalyzer(b.window, b.layer);
  w->modeless = true;
  ZTopLevel::Show(w);
  b.bed.DrainPending();
  EXPECT_EQ(w->Caption().ToUtf8(), "Convert audio level into graph");
  EXPECT_FALSE(w->Graph()->IsVisible());
  w->Sample().Allocate(1, 4800);
  w->Sample().SetSampleRate(48000);
  for (int32_t i = 0; i < 4800; ++i) w->Sample().Channel(0)[i] = i % 2 ? 0.5f : -0.25f;
  b.bed.Script({ZScriptStep::Click("File_SampleLevelAnalyzerLoad/cancel")});
  ASSERT_TRUE(b.bed.Click("SampleLevelAnalyzer/File"));
  EXPECT_FALSE(b.bed.scriptFailed);
  EXPECT_EQ(w->Sample().Length(), 4800);
  EXPECT_TRUE(w->Graph()->IsVisible());
  EXPECT_EQ(b.Points(), "(0.000,0.000) (1.000,1.000)");
  // Detail and markers convert again: 0.1 s of sample in 10 ms slices.
  w->ConvertLevel();
  EXPECT_EQ(b.E().Count(), 10);
  EXPECT_EQ(b.E().Point(0).y, 1);
  ZControl::Destroy(w);
}

TEST(ShapeEditorPanel, EditsTheCallersEnvelopeInPlace) {
  WindowBed b;
  ZEnvelope shape;
  ZCountingLock shapeLock;
  shape.lock = &shapeLock;
  shape.minX = -1;
  shape.ResetToLine(0, 1);
  auto* panel = new ZShapeEditorPanel(b.window, ZString("Shape"), ZString("Custom shape"), &shape);
  panel->modeless = true;
  ZTopLevel::Show(panel);
  panel->RelayoutWindow();
  b.bed.DrainPending();
  // The x grid runs from -100 to 100 with major lines every 20.
  const auto& grid = panel->XGrid().Lines();
  ASSERT_EQ(grid.Count(), 201);
  auto label = [](const ZGraphGridLine* line) { return line->label.Get() ? line->label.Get()->Text().ToUtf8() : ""; };
  EXPECT_EQ(label(grid[0]), "-100%");
  EXPECT_EQ(label(grid[20]), "-80%");
  EXPECT_EQ(label(grid[200]), "100%");
  ASSERT_NE(panel->Graph(), nullptr);
  EXPECT_EQ(panel->Graph()->Id().ToUtf8(), "EnvelopeEditorGraph");
  EXPECT_EQ(panel->Graph()->minClientSize.x, 400);
  EXPECT_EQ(panel->Layer().Envelope(), &shape);
  // An edit reaches the caller's envelope at once: a double click adds a point.
  const int32_t before = shape.Count();
  const ZRect& plot = panel->Graph()->PlotArea();
  const ZPoint at{(plot.left + plot.right) / 2, plot.top + (plot.bottom - plot.top) / 4};
  b.bed.Inject({{zmsg::kLeftDoubleClick, "Shape/EnvelopeEditorGraph", at, zinput::kLeftButton, 0, true},
                {zmsg::kLeftUp, "Shape/EnvelopeEditorGraph", at, 0, 0, true}});
  EXPECT_EQ(shape.Count(), before + 1);
  // A preset loaded in the panel replaces it under its lock, with one change event.
  int32_t events = 0, held = 0;
  struct Counter : ZEventReceiver {
    int32_t* n;
    int32_t* held;
    ZCountingLock* lock;
    void On(ZEventArgs32B*) { ++*n, *held += lock->depth; }
  } counter;
  counter.n = &events, counter.held = &held, counter.lock = &shapeLock;
  shape.changed.Connect(&counter, &Counter::On);
  ZDataItem preset("preset");
  {
    ZEnvelope line;
    line.minX = -1;
    line.ResetToLine(1, 0);
    line.SerializePreset(kSerializeWrite, preset, false);
  }
  panel->Layer().LoadPreset(preset, panel);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(held, 0);
  EXPECT_EQ(shape.Point(0).y, 1);
  // Closing keeps the envelope as last edited.
  ZControl::Destroy(panel);
  b.bed.DrainPending();
  EXPECT_EQ(shape.Point(0).y, 1);
  EXPECT_EQ(shape.Point(shape.Count() - 1).y, 0);
}

TEST(ShapeEditorPanel, PositionLinesDrawBeforeAndAfter) {
  WindowBed b;
  ZPositionLineLayer lines;
  lines.ownColour = ZColor(0xFFFF0000u);
  lines.opacity = 1;
  b.editor->AddLayer(&lines, false);
  b.editor->UpdatePlotArea();
  auto redAt = [&](ZBitmap& shot, int32_t x) {
    int32_t most = 0;
    for (int32_t y = 0; y < shot.Height(); ++y) most = std::max<int32_t>(most, shot.ColorAt(x, y).R() - shot.ColorAt(x, y).G());
    return most;
  };
  auto shot = [&] {
    b.editor->Invalidate();
    b.bed.DrainPending();
    ZBitmap s;
    b.bed.ws->GetWindowScreenshot(b.window, s);
    return s;
  };
  ZBitmap none = shot();
  lines.value = 0.5;
  lines.count = 1;
  lines.wholePixels = true;
  lines.linesBefore = 3;
  lines.linesAfter = 1;
  ZBitmap one = shot();
  const int32_t x = b.editor->placement.origin.x + 100;
  EXPECT_EQ(redAt(none, x), redAt(none, x + 5));
  EXPECT_GT(redAt(one, x), redAt(one, x - 1));
  EXPECT_GT(redAt(one, x - 1), redAt(one, x - 2));
  EXPECT_GT(redAt(one, x - 2), redAt(one, x - 3));
  EXPECT_EQ(redAt(one, x - 3), redAt(none, x - 3));
  EXPECT_EQ(redAt(one, x + 1), redAt(none, x + 1));
}

}  // namespace
