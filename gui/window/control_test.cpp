/*
 * Checks the base control on its own: the tree of parents and children, lookup by id, focus,
 * capture, captions, colours, help, repainting and the change event. Most tests start from a bare
 * window built on a placeholder parent, with geometry and the laid-out flag written by hand
 * because no layout runs. The painting tests add a recording window system, put in the global
 * slot, and compare its log of native calls as text. A request there goes from a control's pending
 * rectangle to the window's dirty rectangle and reaches the log only on a flush.
 */
#include "gui/window/control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/data_item.h"
#include "gui/window/control_testing.h"
#include "gui/window/control_tree.h"
#include "gui/window/native_window.h"
#include "gui/window/window_painter.h"

namespace {

using RecordingWindowSystem = ZRecordingWindowSystem;

// The placeholder only marks what is built on it as a window: win reports no parent and the
// placeholder lists no child. Nothing else therefore owns win, and the destructor deletes it. The
// placeholder is declared first because win's constructor needs its address, and it outlives win.
struct Tree : ::testing::Test {
  ZControl placeholder{ZControl::kPlaceholder};
  ZControl* win = new ZControl(&placeholder, "win");
  ~Tree() override { delete win; }
};

TEST_F(Tree, WindowsParentsAndIds) {
  EXPECT_TRUE(win->IsWindow());
  EXPECT_EQ(win->Parent(), nullptr);
  EXPECT_TRUE(placeholder.Children().empty());
  auto* panel = new ZControl(win, "panel");
  auto* anon = new ZControl(panel);
  auto* ok = new ZControl(panel, "ok");
  EXPECT_EQ(anon->Window(), win);
  // A control made without an id still answers to a shared default one, so that id can be looked
  // up like any other, in any letter case.
  EXPECT_TRUE(anon->Id() == "IDNotDefined");
  EXPECT_EQ(win->FindControlById("idnotdefined"), anon);
  EXPECT_EQ(win->FindControlById("OK"), ok);
  EXPECT_EQ(win->FindControlById("missing"), nullptr);
  EXPECT_EQ(win->CountDescendants(), 3);
  // Each id in the path is cut to three characters and joined with underscores: win, panel, ok
  // give win_pan_ok.
  EXPECT_TRUE(ok->GetPathName(3) == "win_pan_ok");
}

TEST_F(Tree, IdIndexIsTheOnlyLookup) {
  auto* a = new ZControl(win, "alpha");
  auto* b = new ZControl(win, "beta");
  win->SetIdIndex(new ZControlIdIndex);
  EXPECT_EQ(win->FindControlById("alpha"), nullptr);  // the children are not searched
  auto* index = new ZControlIdIndex;
  // Added in reverse alphabetical order, so the lookups below can't depend on the order of
  // insertion.
  index->Add(b);
  index->Add(a);
  win->SetIdIndex(index);
  EXPECT_EQ(win->FindControlById("ALPHA"), a);
  EXPECT_EQ(win->FindControlById("Beta"), b);
  EXPECT_EQ(win->FindControlById("gamma"), nullptr);
  // The window finds itself although it was never added to the index.
  EXPECT_EQ(win->FindControlById("win"), win);
}

TEST_F(Tree, DeleteChildrenFromOneKeepsFirstAndMarked) {
  auto* first = new ZControl(win, "first");
  new ZControl(win, "second");
  auto* kept = new ZControl(win, "kept");
  kept->flags.keepOnPartialClear = true;
  auto* focused = new ZControl(win, "focused");
  new ZControl(focused, "grandchild");
  focused->SetFocus();
  ASSERT_EQ(win->FocusedControl(), focused);
  // The argument is the first index to clear. Index 0 stays for its position and kept for its
  // flag; second and focused go, the latter with its grandchild. Clearing from 0 further down
  // ignores the flag and empties the list.
  EXPECT_TRUE(win->DeleteChildren(1));
  ASSERT_EQ(win->Children().size(), 2u);
  EXPECT_EQ(win->Children()[0], first);
  EXPECT_EQ(win->Children()[1], kept);
  // The focused control was among those deleted, so the window must drop its pointer or it would
  // dangle.
  EXPECT_EQ(win->FocusedControl(), nullptr);
  EXPECT_FALSE(win->DeleteChildren(0));
  EXPECT_TRUE(win->Children().empty());
}

TEST_F(Tree, ChildrenKeptByAPartialClearForgetTheirDeletedLayout) {
  auto* layout = new ZStackingTestLayout(win);
  auto* first = new ZControl(win, "first");
  auto* second = new ZControl(win, "second");
  layout->AddControl(first);
  layout->AddControl(second);
  win->DeleteChildren(1);
  ASSERT_EQ(win->Children().size(), 1u);
  EXPECT_EQ(first->ownerLayout, nullptr);
  EXPECT_FALSE(first->flags.managedByParent);
  delete first;  // would tell the deleted layout (ASan)
}

TEST_F(Tree, MovingAControlTakesItOutOfItsLayout) {
  auto* layout = new ZStackingTestLayout(win);
  auto* c = new ZControl(win, "c");
  layout->AddControl(c);
  ZControl other(&placeholder, "other");
  c->SetParent(&other);
  EXPECT_TRUE(layout->Controls().IsEmpty());
  EXPECT_FALSE(c->flags.managedByParent);
  // Puts c back under win before other, a local, is destroyed at the end of the test.
  c->SetParent(win);
}

// The tally lives outside the button, so several buttons can add to the same one.
struct CountingButton : ZHeaderButton {
  int32_t* updates;
  explicit CountingButton(int32_t* u) : updates(u) {}
  void Update() override { ++*updates; }
};

TEST_F(Tree, HeaderButtonsTakeTheColourUnlessTheirOwnIsOpaqueAndShowHelp) {
  int32_t updates = 0;
  win->SetColorize(0xFF102030u);
  auto* plain = new CountingButton(&updates);
  auto* own = new CountingButton(&updates);
  // The top byte is only 0x01, yet that is enough for the button to keep its own colour.
  own->colour = 0x01ABCDEFu;
  win->AddHeaderButton(plain);
  win->AddHeaderButton(own);
  EXPECT_EQ(plain->colour, 0xFF102030u);
  EXPECT_EQ(own->colour, 0x01ABCDEFu);
  EXPECT_EQ(plain->owner, win);
  EXPECT_FALSE(win->HasHelp(false));
  own->help = "Opens the presets.";
  EXPECT_TRUE(win->HasHelp(false));
  // The help text is still set; without this flag bit it no longer counts.
  own->flags &= ~0x80;
  EXPECT_FALSE(win->HasHelp(false));
  win->placement.laidOut = true;
  win->UpdatePlacementTree();
  // One call for each of the two buttons.
  EXPECT_EQ(updates, 2);
}

// The search goes down through all levels, but only the window is marked: the panel between it and
// the drop control stays unmarked.
TEST_F(Tree, AcceptingFilesMarksTheWindow) {
  auto* panel = new ZControl(win, "panel");
  auto* drop = new ZControl(panel, "drop");
  EXPECT_FALSE(win->UpdateAcceptsFiles());
  drop->flags.acceptsFiles = true;
  EXPECT_TRUE(win->UpdateAcceptsFiles());
  EXPECT_TRUE(win->flags.acceptsFiles);
  EXPECT_FALSE(panel->flags.acceptsFiles);
}

// Keeps bare addresses, which are compared after the control is gone and never followed.
struct DestroyLog : ZEventReceiver {
  std::vector<void*> senders;
  void OnDestroy(ZEventArgs24* a) { senders.push_back(a->sender); }
};

TEST_F(Tree, CaptionContentHelpTextAndTheDestroyEvent) {
  auto* c = new ZControl(win, "c");
  c->SetCaption("Gain");
  EXPECT_TRUE(c->GetCaptionContent().Get()->Text() == "Gain");
  EXPECT_TRUE(c->GetCaptionContent().Get()->madeFromCaption);
  EXPECT_EQ(c->GetCaptionContent().Get()->textAlignment, 24);
  ZContentRef other;
  ZContentRef::FromText(other, "Level", 0);
  c->SetCaptionContent(other);
  EXPECT_TRUE(c->GetCaptionContent().Get()->Text() == "Level");
  EXPECT_TRUE(c->GetCaptionContent().Get()->madeFromCaption);
  EXPECT_FALSE(other.Get()->madeFromCaption);  // the caller's content keeps its own
  c->SetCaption("Gain");  // unchanged text still drops the content
  EXPECT_TRUE(c->GetCaptionContent().Get()->Text() == "Gain");

  ZDataItem node;
  c->GetHelpText(node);
  // Without help the attribute is left out, not written empty.
  EXPECT_EQ(node.FindAttribute(ZHashedKey("info")), nullptr);
  c->SetHelp("Raises the level.");
  c->GetHelpText(node);
  EXPECT_TRUE(node.GetAttributeText(ZHashedKey("info"), ZString()) == "Raises the level.");

  DestroyLog log;
  c->destroyEvent.Connect(&log, &DestroyLog::OnDestroy);
  void* address = c;
  delete c;
  EXPECT_EQ(log.senders, std::vector<void*>{address});
}

TEST_F(Tree, DeletingTheCaptureHolderReleasesTheNativeCapture) {
  RecordingWindowSystem ws;
  ZSlot<ZNativeWindowSystem>::Override use(g_nativeWindowSystemSlot, &ws);
  auto* panel = new ZControl(win, "panel");
  auto* button = new ZControl(panel, "button");
  // Marks the path from the window down to the button, so the window's capture child is the panel,
  // not the button itself.
  button->SetCaptureChain();
  EXPECT_EQ(win->CaptureChild(), panel);
  delete panel;
  EXPECT_EQ(win->CaptureChild(), nullptr);
  // A single entry: building the chain asked for no native capture, and deleting the panel above
  // the holder released it once.
  EXPECT_EQ(ws.log, std::vector<std::string>{"release"});
  (void)button;
}

TEST_F(Tree, SetParentMovesAndDetaches) {
  auto* a = new ZControl(win, "a");
  auto* b = new ZControl(win, "b");
  auto* leaf = new ZControl(a, "leaf");
  win->SetClientControl(a);
  EXPECT_TRUE(a->flags.managedByParent);
  leaf->SetParent(a);  // the current parent: nothing changes
  EXPECT_EQ(a->Children().size(), 1u);
  // Moving a away must also clear win's client pointer and the managed mark, while leaf below it
  // still resolves to the same window.
  a->SetParent(b);
  EXPECT_EQ(win->ClientControl(), nullptr);
  EXPECT_FALSE(a->flags.managedByParent);
  EXPECT_EQ(leaf->Window(), win);
  EXPECT_EQ(b->Children().front(), a);
  a->SetParent(nullptr);
  EXPECT_TRUE(a->IsWindow());
  EXPECT_EQ(leaf->Window(), a);
  EXPECT_TRUE(b->Children().empty());
  // Detached, a is a window of its own that neither b nor win holds any more, so the test deletes
  // it.
  delete a;
}

TEST_F(Tree, TraversalListIsPreOrder) {
  auto* a = new ZControl(win, "a");
  auto* a1 = new ZControl(a, "a1");
  auto* b = new ZControl(win, "b");
  // Returns the last control linked, here b, so the chain runs win, a, a1, b.
  EXPECT_EQ(win->BuildTraversalList(nullptr), b);
  EXPECT_EQ(win->NextInOrder(), a);
  EXPECT_EQ(a->NextInOrder(), a1);
  EXPECT_EQ(a1->NextInOrder(), b);
  EXPECT_EQ(b->PreviousInOrder(), a1);
}

TEST_F(Tree, ColorizeIsCopiedAtCreation) {
  win->SetColorize(0x112233);
  auto* child = new ZControl(win);
  win->SetColorize(0x445566);
  EXPECT_EQ(child->Colorize(), 0x112233u);
}

// The result tells whether the text changed. Letter case counts here, unlike in id lookup.
TEST_F(Tree, CaptionComparesExactly) {
  EXPECT_TRUE(win->SetCaption("ok"));
  EXPECT_FALSE(win->SetCaption("ok"));
  EXPECT_TRUE(win->SetCaption("OK"));
  EXPECT_TRUE(win->Caption() == "OK");
}

struct Painting : Tree {
  RecordingWindowSystem ws;
  ZSlot<ZNativeWindowSystem>::Override use{g_nativeWindowSystemSlot, &ws};
  ZControl* panel = new ZControl(win, "panel");
  Painting() {
    win->SetWindowPainter(new ZBitmapWindowPainter);
    // Right and bottom are inclusive in these rectangles: 0 to 99 matches a size of 100. The panel
    // sits at 10,10, so its local coordinates move by 10 in the window.
    win->placement.visibleRect = win->placement.outerRect = {0, 0, 99, 99};
    win->placement.size = {100, 100};
    win->placement.laidOut = true;
    panel->placement.visibleRect = {0, 0, 49, 49};
    panel->placement.size = {50, 50};
    panel->placement.position = panel->placement.origin = {10, 10};
  }
};

TEST_F(Painting, DirtyRectIsTheExclusiveUnion) {
  win->InvalidateRect({0, 0, 9, 9});
  win->InvalidateRect({20, 20, 29, 29});
  // The dirty rectangle ends one past the last pixel: the union reaches 29, so right and bottom
  // are 30.
  EXPECT_EQ(win->DirtyRect(), (ZRect{0, 0, 30, 30}));
  win->FlushRepaint();
  // The first flush cleared the dirty flag, so this one adds nothing to the log.
  win->FlushRepaint();
  EXPECT_EQ(ws.log, std::vector<std::string>{"invalidate 0,0,30,30"});
  EXPECT_FALSE(win->DirtyFlag());
}

TEST_F(Painting, UnseenControlsChangeNoRectangle) {
  struct Case {
    const char* what;
    void (*prepare)(ZControl* win, ZControl* panel, RecordingWindowSystem& ws);
  } cases[] = {
      {"hidden", [](ZControl*, ZControl* p, RecordingWindowSystem&) { p->SetVisible(false); }},
      {"hidden ancestor", [](ZControl* w, ZControl*, RecordingWindowSystem&) { w->SetVisible(false); }},
      {"not laid out", [](ZControl* w, ZControl*, RecordingWindowSystem&) { w->placement.laidOut = false; }},
      {"no native window", [](ZControl*, ZControl*, RecordingWindowSystem& ws) { ws.native = false; }},
      {"empty size",
       [](ZControl*, ZControl* p, RecordingWindowSystem&) {
         // A width of zero is enough, even with a height left.
         p->placement.size = {0, 50};
       }},
  };
  for (const Case& k : cases) {
    // Undoes the previous case's change, as do the lines at the end of the loop, so each case
    // fails to repaint for its own reason alone.
    ws.native = true;
    win->placement.laidOut = true;
    k.prepare(win, panel, ws);
    panel->InvalidateRect({0, 0, 9, 9});
    EXPECT_FALSE(win->DirtyFlag()) << k.what;
    EXPECT_FALSE(panel->PaintState().pendingFlag) << k.what;
    win->SetVisible(true);
    panel->SetVisible(true);
    panel->placement.size = {50, 50};
  }
}

TEST_F(Painting, InsidePendingGoesNoFurther) {
  panel->InvalidateRect({0, 0, 19, 19});
  win->FlushRepaint();
  panel->InvalidateRect({5, 5, 9, 9});
  // The flush cleared the window's flag but not the panel's pending rectangle 0 to 19, which
  // already covers 5 to 9, so nothing is passed up.
  EXPECT_FALSE(win->DirtyFlag());
  panel->InvalidateRect({40, 40, 60, 60});  // clipped to the visible part
  EXPECT_EQ(panel->PaintState().pendingRect, (ZRect{0, 0, 49, 49}));
  // Only the new part goes up, not the grown union: 40 to 49 after clipping, moved by 10 to 50 to
  // 59, with the exclusive end at 60.
  EXPECT_EQ(win->DirtyRect(), (ZRect{50, 50, 60, 60}));
}

TEST_F(Painting, EmptyControlRepaintsItsAncestor) {
  panel->SetControlType(0);
  panel->InvalidateRect({0, 0, 4, 4});
  EXPECT_EQ(panel->PaintState().pendingRect, (ZRect{0, 0, 4, 4}));
  // With control type 0 the parent gets a pending rectangle too, in its own coordinates: 0 to 4
  // becomes 10 to 14.
  EXPECT_EQ(win->PaintState().pendingRect, (ZRect{10, 10, 14, 14}));
}

TEST_F(Painting, RepaintAllFlushesTheWholeWindow) {
  win->SetRepaintAll(true);
  panel->InvalidateRect({0, 0, 1, 1});
  win->FlushRepaint();
  // A request for 2 x 2 pixels grows to the whole 100 x 100 window.
  EXPECT_EQ(ws.log, std::vector<std::string>{"invalidate 0,0,100,100"});
}

}  // namespace

namespace {

struct ChangeCounter : ZEventReceiver {
  int32_t runs = 0;
  void Count(ZEventArgs24* a) {
    ++runs;
    EXPECT_EQ(a->value, 0);
  }
  // Counts before it throws, so a refused call still shows in runs.
  void Throw(ZEventArgs24*) {
    ++runs;
    throw ZException(ZString("test"), ZString("refused"), 0);
  }
};

TEST(ExecuteOnChange, FiresAtOnceAndSwallowsAThrowingReceiver) {
  ZControl placeholder{ZControl::kPlaceholder};
  auto* win = new ZControl(&placeholder, "win");
  ChangeCounter counter;
  EXPECT_FALSE(ZControl::ExecuteOnChange(win));  // no receiver
  // The throwing receiver is connected first; the other way round, a count of 2 would not show
  // that the run goes on after an exception.
  win->changeEvent.Connect(&counter, &ChangeCounter::Throw);
  win->changeEvent.Connect(&counter, &ChangeCounter::Count);
  EXPECT_TRUE(ZControl::ExecuteOnChange(win));
  EXPECT_EQ(counter.runs, 2);  // the second receiver still ran, and not later from a queue
  EXPECT_EQ(g_mainEventQueue.Count(), 0);
  // There is no fixture here to delete the window, and it must go before the counter its event is
  // connected to.
  ZControl::Destroy(win);
}

}  // namespace
