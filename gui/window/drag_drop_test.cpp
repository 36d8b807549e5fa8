// Drags between controls (started, finished by the left release, abandoned) and
// files dropped on windows, headless; the backend hookup through the window system.
#include "gui/window/drag_drop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/window/control_testing.h"
#include "gui/window/gui_globals.h"
#include "gui/window/native_window.h"
#include "tests/support/gui_test_bed.h"

namespace {

// Each Piece appends here in call order, so comparing with a case's list checks the sequence of
// Drop and DragEnded as well as their arguments.
std::vector<std::string> g_log;

// A null control is a normal input: DragEnded gets one when the drop handler has deleted the
// target.
std::string Name(ZControl* c) { return c ? c->Id().ToUtf8() : "(gone)"; }

// A control placed by hand, so hit tests work without a layout pass. The rect is in window
// coordinates even for a nested piece: "inner" at 10,160 lies inside "drop" at 0,150.
struct Piece : ZControl {
  Piece(ZControl* parent, const char* id, ZRect placed) : ZControl(parent, id) {
    placement.origin = {placed.left, placed.top};
    placement.size = {placed.Width(), placed.Height()};
    placement.outerRect = placement.visibleRect = {0, 0, placement.size.x - 1, placement.size.y - 1};
  }
  int32_t takes = 0;                   // Drop's answer; 0 asks the parent
  std::function<void()> onDrop;        // runs inside Drop (may delete controls)
  int32_t Drop(ZControl* source, const ZString& text, ZPoint p) override {
    // Logged before the answer is worked out, so a refusing control stands ahead of the ancestors
    // it asks.
    g_log.push_back(Name(this) + " drop " + text.ToUtf8() + " from " + Name(source) + " at " + std::to_string(p.x) +
                    "," + std::to_string(p.y));
    // The base class hands a refused drop up with the point unchanged: the window logs 20,10,
    // still relative to the slot, for a release at 120,110.
    int32_t answer = takes ? takes : ZControl::Drop(source, text, p);
    // Last, from a copy: it may delete this control.
    if (auto run = onDrop) run();
    // A local, because the handler may have deleted this control and no member can be read here.
    return answer;
  }
  void DragEnded(ZControl* target, const ZString&, ZPoint, bool accepted) override {
    g_log.push_back(Name(this) + " ended at " + Name(target) + (accepted ? " accepted" : " refused"));
  }
};

// Receives the files event and keeps its names as strings. The record carries the address of the
// caller's array, so nothing may hold on to that pointer after the call.
struct Files : ZEventReceiver {
  std::vector<std::string> got;
  void OnFiles(ZEventArgs32* a) {
    const auto* list = reinterpret_cast<const ZStringArray*>(static_cast<intptr_t>(a->value2));
    // The sender's name goes in front of each file, which shows which control took the drop and
    // not just that one did.
    for (int32_t i = 0; i < list->Count(); ++i) got.push_back(Name(static_cast<ZControl*>(a->sender)) + " " + (*list)[i].ToUtf8());
  }
};

// Members are built in this order: the window system before the override that points at it, the
// placeholder before the window under it.
struct Dragging : ::testing::Test {
  ZRecordingWindowSystem ws;
  ZSlot<ZNativeWindowSystem>::Override use{g_nativeWindowSystemSlot, &ws};
  ZControl placeholder{ZControl::kPlaceholder};
  Piece* win = new Piece(&placeholder, "win", {0, 0, 199, 199});
  Piece* list = new Piece(win, "list", {0, 0, 99, 99});
  Piece* row = new Piece(list, "row", {10, 10, 29, 29});
  Piece* slot = new Piece(win, "slot", {100, 100, 149, 149});
  Dragging() { g_log.clear(); }
  ~Dragging() override {
    // The drag source is global. A test that stops in mid-drag would otherwise leave the next one
    // a pointer to a deleted row.
    g_guiGlobals.dragSource = nullptr;
    delete win;
    // Runs what is still queued while the window system and the placeholder exist, since members
    // are destroyed after this body.
    g_mainEventQueue.ExecuteAll();
  }
  // Records enter at the window with window coordinates, so the dispatch itself has to find the
  // control under the point.
  void Send(int32_t type, int32_t x, int32_t y) {
    ZInputEvent r;
    r.control = win;
    r.type = type;
    r.x = x;
    r.y = y;
    win->DispatchEvent(r);
  }
  // A press on the row that starts a drag of "preset".
  void StartOnRow() {
    Send(zinput::kLeftDown, 15, 15);
    // A failed ASSERT leaves just this helper: no drag starts, and the calling test goes on to its
    // own checks.
    ASSERT_TRUE(row->leftPressed);
    ZControl::StartDragDrop(row, ZString("preset"));
  }
};

// The release at 120,110 less the slot's origin 100,100 gives the logged 20,10. The source is told
// the slot was the target in both cases, even when an ancestor was the last one asked.
TEST_F(Dragging, TheLeftReleaseDropsOnTheControlUnderItAndEndsTheSource) {
  struct Case {
    int32_t takes;
    std::vector<std::string> log;
  } cases[] = {
      {1, {"slot drop preset from row at 20,10", "row ended at slot accepted"}},
      // Every ancestor refuses: the source still hears of it.
      {0, {"slot drop preset from row at 20,10", "win drop preset from row at 20,10", "row ended at slot refused"}},
  };
  for (const Case& k : cases) {
    g_log.clear();
    slot->takes = k.takes;
    StartOnRow();
    // With the capture still on the row, the release could go there instead of to the slot under
    // the mouse.
    EXPECT_EQ(win->CaptureChild(), nullptr) << "a drag gives up the capture";
    Send(zinput::kLeftUp, 120, 110);
    EXPECT_EQ(g_log, k.log) << k.takes;
    EXPECT_EQ(g_guiGlobals.dragSource, nullptr);
    EXPECT_FALSE(row->leftPressed);
    EXPECT_FALSE(slot->leftPressed);
  }
}

// A deleted source gets no DragEnded. A deleted target reaches the source as null, yet the drop
// still counts as accepted, because Drop's answer outlives the control.
TEST_F(Dragging, ADropHandlerThatDeletesTheSourceOrTheTargetGetsNoCallOnIt) {
  struct Case {
    const char* what;
    bool source, target;
    std::vector<std::string> log;
  } cases[] = {
      {"source", true, false, {"slot drop preset from row at 20,10"}},
      {"target", false, true, {"slot drop preset from row at 20,10", "row ended at (gone) accepted"}},
      {"both", true, true, {"slot drop preset from row at 20,10"}},
  };
  for (const Case& k : cases) {
    g_log.clear();
    // The case before may have deleted either piece, so it is built again at the same place.
    if (!row) row = new Piece(list, "row", {10, 10, 29, 29});
    if (!slot) slot = new Piece(win, "slot", {100, 100, 149, 149});
    slot->takes = 1;
    StartOnRow();
    // Drop runs a copy of this handler, so deleting the slot does not destroy the function while
    // it runs.
    slot->onDrop = [this, k] {
      // The fixture's pointer is nulled with the deletion; the next round tests it to decide
      // whether to rebuild.
      if (k.source) delete row, row = nullptr;
      if (k.target) delete slot, slot = nullptr;
    };
    Send(zinput::kLeftUp, 120, 110);
    EXPECT_EQ(g_log, k.log) << k.what;
    EXPECT_EQ(g_guiGlobals.dragSource, nullptr) << k.what;
    if (slot) slot->onDrop = nullptr;
  }
}

// A press of another button is enough to end the drag. The left release that follows must then
// reach the slot without a Drop.
TEST_F(Dragging, APressAbandonsTheDragAndTheNextReleaseIsAnOrdinaryOne) {
  StartOnRow();
  Send(zinput::kRightDown, 120, 110);
  EXPECT_EQ(g_guiGlobals.dragSource, nullptr);
  Send(zinput::kRightUp, 120, 110);
  Send(zinput::kLeftUp, 120, 110);
  // The message is evaluated just on failure, so front() is not called on an empty log.
  EXPECT_TRUE(g_log.empty()) << g_log.front();
}

TEST_F(Dragging, DroppedFilesGoToTheNearestAcceptingControlThatTakesInput) {
  auto* drop = new ZControlAcceptFilesT<Piece>(win, "drop", ZRect{0, 150, 99, 199});
  // Carries no acceptsFiles flag, so a drop on it has to climb to its parent.
  auto* inner = new Piece(drop, "inner", {10, 160, 29, 179});
  drop->flags.acceptsFiles = true;
  Files files;
  drop->filesEvent.Connect(&files, &Files::OnFiles);
  ZStringArray two;
  two.Add(ZString("/home/a.wav"));
  two.Add(ZString("/home/b c.wav"));
  ZStringArray none;
  // Made the exclusive input control in the last case, which makes IsInputAllowed false for the
  // window before any control is looked up.
  ZControl other(&placeholder, "other");
  struct Case {
    const char* what;
    ZPoint cursor;
    const ZStringArray* list;
    std::function<void()> prepare;
    bool taken;
  } cases[] = {
      {"on the accepting control", {5, 155}, &two, nullptr, true},
      {"on a child without the flag", {15, 165}, &two, nullptr, true},
      {"an empty list", {5, 155}, &none, nullptr, false},
      {"no accepting control up to the top", {120, 110}, &two, nullptr, false},
      {"disabled", {5, 155}, &two, [&] { drop->SetEnabled(false); }, false},
      {"another window takes the input", {5, 155}, &two, [&] { g_guiGlobals.exclusiveInputControl = &other; }, false},
  };
  for (const Case& k : cases) {
    files.got.clear();
    // AcceptDroppedFiles takes no point; it asks the window system for the cursor, which this
    // sets.
    ws.cursorAt = k.cursor;
    if (k.prepare) k.prepare();
    EXPECT_EQ(ZControl::AcceptDroppedFiles(win, *k.list), k.taken) << k.what;
    std::vector<std::string> want;
    if (k.taken) want = {"drop /home/a.wav", "drop /home/b c.wav"};
    EXPECT_EQ(files.got, want) << k.what;
    // Undoes what a case's prepare step did, so the cases do not depend on their order.
    drop->SetEnabled(true);
    g_guiGlobals.exclusiveInputControl = nullptr;
  }
  (void)inner;
}

TEST(DroppedFilesOnTheBackend, ReachTheWindowAndOnlyWindowsThatTakeThemAreTargets) {
  ZGuiTestBed bed;
  auto* w = bed.NewWindow("files", {100, 100}, {200, 100});
  auto* drop = new ZControlAcceptFilesT<ZControl>(w, "drop");
  drop->flags.acceptsFiles = true;
  drop->autoSize = false;
  drop->placement.position = {0, 0};
  drop->placement.size = {200, 100};
  w->RelayoutWindow();
  Files files;
  drop->filesEvent.Connect(&files, &Files::OnFiles);
  ZTopLevel::Show(w);
  bed.ws->ProcessPendingMessages();
  ZPoint at = w->GetScreenPosition();
  bed.backend->SetPointer({at.x + 10, at.y + 10});
  // The flag on the child alone does not make the window a drop target; that follows once
  // UpdateAcceptsFiles has run and the window has been updated.
  EXPECT_FALSE(bed.backend->dropTargets[bed.H(w)]) << "no control took files yet";
  w->UpdateAcceptsFiles();
  bed.ws->InvalidateNativeRect(w, nullptr);
  bed.ws->UpdateNativeWindow(w);
  EXPECT_TRUE(bed.backend->dropTargets[bed.H(w)]);
  ASSERT_TRUE(bed.backend->onFilesDropped);
  EXPECT_TRUE(bed.backend->onFilesDropped(bed.H(w), {ZString("/tmp/x.wav")}, {5, 5}));
  EXPECT_EQ(files.got, std::vector<std::string>{"drop /tmp/x.wav"});
  // A handle that belongs to no window is refused.
  EXPECT_FALSE(bed.backend->onFilesDropped(bed.H(w) + 1000, {ZString("/tmp/x.wav")}, {5, 5}));
}

}  // namespace
