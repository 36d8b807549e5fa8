// The presets window's commands on the headless backend, driven by injected input
// and answered dialogs: the folder commands (Add, Rename, Delete, Open all, Close
// all, Authors), the preset commands of the list, and a write that fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/module.h"
#include "app/questions.h"
#include "core/datetime.h"
#include "data/data_file.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/edit.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/presetgui/presets_window.h"
#include "gui/styles/caption_testing.h"
#include "gui/window/clipboard.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"
#include "io/hex_stream.h"
#include "io/http.h"
#include "io/memory_stream.h"
#include "presets/preset_commands.h"
#include "presets/preset_manager.h"
#include "presets/presets_file.h"
#include "tests/support/https_server.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/stream_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

// These lower-case keys belong to presets. A folder stores its name under "Name" with a capital,
// so the helpers below build that key separately.
const ZHashedKey kName("name");
const ZHashedKey kInfo("info");
const ZHashedKey kValue("value");

// Lets a test write its XML with single quotes inside a C++ string, so name='a' becomes name="a".
// Apostrophes in text are turned too, so a preset name here cannot hold one.
std::string Quoted(std::string xml) {
  for (char& c : xml)
    if (c == '\'') c = '"';
  return xml;
}

// An owner whose whole setting is one number; the base asks for a new preset's name.
struct NumberOwner : ZPresetable {
  int32_t value = 0;
  // Grows by one entry for each load, so a test sees how many loads ran and in which order, even
  // when the same preset is loaded twice.
  std::vector<int32_t> loaded;
  bool SavePreset(ZDataItem& preset, int32_t index, void* parent, bool quick, const ZString& name) override {
    // The base runs first because it asks for the name. When it returns false the number is not
    // written and the failure goes back to the caller.
    if (!ZPresetable::SavePreset(preset, index, parent, quick, name)) return false;
    preset.SetAttribute(kValue, ZVariant(value));
    return true;
  }
  bool LoadPreset(ZDataItem& preset, void*) override {
    // A preset without the attribute loads as -1, which differs from the numbers the tests store.
    value = preset.GetAttributeInt(kValue, -1);
    loaded.push_back(value);
    return true;
  }
};

// Member order matters. The fonts need the folders of the bed, and each override is declared after
// the object it points to, so that it is destroyed before that object.
struct PresetsWindowCommands : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZDialogControlsScope controls;
  // The caption bars that show the header buttons.
  std::unique_ptr<ZTexturedStyle> captions = CaptionFixtureStyle();
  ZMemoryClipboard clipboard;
  ZSlot<ZClipboardBackend>::Override useClipboard{g_clipboardSlot, &clipboard};
  ZScriptedQuestions questions;
  ZSlot<ZQuestions>::Override answering{g_questionsSlot, &questions};
  NumberOwner owner;
  ZPresetManager manager;
  // Created by Open and destroyed by the fixture. A test that destroys the window itself must set
  // this to null, or the destructor would destroy it again.
  ZPresetsWindow* w = nullptr;

  PresetsWindowCommands() { g_secretFeatures = false; }
  ~PresetsWindowCommands() override {
    // Runs before the members are destroyed, while the style, the manager and the bed that the
    // window uses still exist.
    if (w) ZControl::Destroy(w);
    g_secretFeatures = false;
  }
  // The base name "test" must match the one Open passes to SetSource, or the tests would write and
  // read a different file from the manager's.
  std::string FilePath() { return ZModuleDataPaths::GetDataPath_File_User(ZString("test.presets"), false).ToUtf8(); }
  // Writes the file, points the manager at it and then builds and shows the window, in that order,
  // so the window starts from the given presets. A second call in one test replaces the file, but
  // the old window must be destroyed first because w is overwritten. Passing true for secret turns
  // on g_secretFeatures before the window is built.
  void Open(const std::string& xml, bool secret = false) {
    std::string text = "<presets>" + Quoted(xml) + "</presets>";
    FILE* f = std::fopen(FilePath().c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    g_secretFeatures = secret;
    manager.SetSource(&owner, ZString("test"), nullptr, ZString());
    w = new ZPresetsWindow(&bed.placeholder, manager, nullptr);
    w->SetStyle(captions.get());
    w->modeless = true;
    w->Show();
    // The click helpers compute their points from control rectangles, so the layout has to be done
    // and the pending messages handled before a test goes on.
    w->RelayoutWindow();
    bed.DrainPending();
  }
  // The file as it is on disk, each item as name=value of its "name"/"Name".
  std::string Saved() {
    // Reads the file again instead of asking the manager, so a change that stayed in memory does
    // not show. The result is in file order, with one dot per level: a folder F holding a
    // favourite a, followed by a preset b, gives "[F] .a* b".
    ZDataItem tree;
    LoadDataTreeFromFile(tree, ZString::FromUtf8(FilePath()));
    std::string out;
    std::vector<std::pair<const ZDataItem*, int>> stack;
    // The stack takes from the back, so siblings are pushed last to first to come out in file
    // order. Starting with the children keeps the root itself out of the text.
    for (const ZDataItem* c = tree.LastSubItem(); c; c = c->Previous()) stack.push_back({c, 0});
    while (!stack.empty()) {
      auto [item, depth] = stack.back();
      stack.pop_back();
      if (!out.empty()) out += ' ';
      out += std::string(size_t(depth), '.');
      if (IsDirectoryItem(*item))
        out += "[" + item->GetAttributeText(ZHashedKey("Name"), ZString()).ToUtf8() + "]";
      else
        out += item->GetAttributeText(kName, ZString()).ToUtf8() +
               (item->FindAttribute(ZHashedKey("Favourite")) ? "*" : "");
      for (const ZDataItem* c = item->LastSubItem(); c; c = c->Previous()) stack.push_back({c, depth + 1});
    }
    return out;
  }
  // The tree is static so that the returned pointer outlives the call. The next call loads into
  // the same tree, so use a result before asking for another preset. Returns null when no preset
  // has the name.
  const ZDataItem* SavedPreset(const std::string& name) {
    static ZDataItem tree;
    LoadDataTreeFromFile(tree, ZString::FromUtf8(FilePath()));
    std::vector<const ZDataItem*> stack{&tree};
    while (!stack.empty()) {
      const ZDataItem* item = stack.back();
      stack.pop_back();
      if (IsPresetItem(*item) && item->GetAttributeText(kName, ZString()).ToUtf8() == name) return item;
      for (const ZDataItem* c = item->FirstSubItem(); c; c = c->Next()) stack.push_back(c);
    }
    return nullptr;
  }
  // Gives the visible rows from top to bottom with one dot per level. The root has an empty name
  // and depth 0, so it appears as "".
  std::vector<std::string> TreeRows() {
    std::vector<std::string> out;
    for (ZPresetFolderItem* item : w->Tree()->Rows()) out.push_back(std::string(item->depth, '.') + item->name.ToUtf8());
    return out;
  }
  std::vector<std::string> ListNames() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < w->List()->GetCount(); ++i)
      out.push_back(w->List()->Row(i)->preset->GetAttributeText(kName, ZString()).ToUtf8());
    return out;
  }
  // Takes the index of a visible row, counted as in TreeRows, so row 0 is the root and a closed
  // folder's children have no index.
  void ClickTreeRow(int32_t row) {
    ZFolderTreeControl* t = w->Tree();
    ZRect inner = t->RowsArea();
    ZPoint corner{t->placement.visibleRect.left, t->placement.visibleRect.top};
    // Injected points are relative to the control's visible corner. The half row height aims at
    // the middle of the row, and the scroll position is taken off. With rows 20 high, an offset of
    // 2 and no scrolling, row 1 gives 2 + 20 + 10 = 32.
    int32_t y = inner.top - corner.y + row * t->RowHeight() + t->RowHeight() / 2 - t->VScrollBar()->Position();
    bed.clock.Advance(1000);  // no double click with the click before
    bed.Inject({{zmsg::kLeftDown, "Presets_test/tree", {inner.right - 10 - corner.x, y}, zinput::kLeftButton, 0, true},
                {zmsg::kLeftUp, "Presets_test/tree", {inner.right - 10 - corner.x, y}, 0, 0, true}});
  }
  void ClickListRow(int32_t row) {
    ZListBox* list = w->List();
    ZRect r = list->GetItemRect(row);
    ZPoint corner{list->placement.visibleRect.left, list->placement.visibleRect.top};
    // Aims just inside the row's top left corner, relative to the control, as the injected points
    // require.
    ZPoint at{r.left - corner.x + 10, r.top - corner.y + 3};
    bed.clock.Advance(1000);  // no double click with the click before
    bed.Inject({{zmsg::kLeftDown, "Presets_test/listbox", at, zinput::kLeftButton, 0, true},
                {zmsg::kLeftUp, "Presets_test/listbox", at, 0, 0, true}});
  }
  // A row dragged onto another inside the list.
  void DragListRow(int32_t from, int32_t to) {
    ZListBox* list = w->List();
    ZRect a = list->GetItemRect(from), b = list->GetItemRect(to);
    ZPoint corner{list->placement.visibleRect.left, list->placement.visibleRect.top};
    ZPoint start{a.left - corner.x + 10, a.top - corner.y + 3};
    ZPoint end{b.left - corner.x + 10, b.top - corner.y + 3};
    bed.clock.Advance(1000);
    // The move carries the pressed button, which makes it a drag, and the release comes at the
    // target row, where the drop happens.
    bed.Inject({{zmsg::kLeftDown, "Presets_test/listbox", start, zinput::kLeftButton, 0, true},
                {zmsg::kMouseMove, "Presets_test/listbox", end, zinput::kLeftButton, 0, true},
                {zmsg::kLeftUp, "Presets_test/listbox", end, 0, 0, true}});
  }
  void Click(const std::string& path) {
    // Moves the clock on so that two clicks on the same button in a row do not count as a double
    // click.
    bed.clock.Advance(1000);
    bed.Click("Presets_test/" + path);
  }
  // A click on the caption button that shows the header button.
  void Press(ZControl* on, const std::string& name) {
    ClickHeaderButton(bed, on, name);
    bed.DrainPending();
  }
  std::string ListSelectedName() {
    ZPresetRow* row = w->List()->Row(w->List()->Selected());
    // An empty text stands for no selected row.
    return row ? row->preset->GetAttributeText(kName, ZString()).ToUtf8() : "";
  }
};

// ---- folder commands -------------------------------------------------------------------------

TEST_F(PresetsWindowCommands, AddKeepsTheProposedNameWithItsTrailingBlank) {
  Open("<preset name='a'/><Directory Name='Z'/>");
  for (int i = 0; i < 2; ++i) {
    // Goes back to the root before each Add, because the folder just added becomes the selected
    // one. Both new folders therefore land at the top level, and the equal names are accepted.
    ClickTreeRow(0);
    // The answer is queued before the click, because the click is what opens the dialog.
    bed.Script({ZScriptStep::Click("EditDialog/Ok")});
    Click("tree/add");
  }
  EXPECT_FALSE(bed.scriptFailed);
  EXPECT_EQ(Saved(), "a [Z] [New folder ] [New folder ]");
  // The new folder stands last until the tree is rebuilt, and is selected.
  EXPECT_EQ(TreeRows(), (std::vector<std::string>{"", ".Z", ".New folder ", ".New folder "}));
  EXPECT_EQ(w->Tree()->Selection(), w->Tree()->Root()->children.back());
  // Cancel adds nothing.
  ClickTreeRow(0);
  bed.Script({ZScriptStep::Click("EditDialog/Cancel")});
  Click("tree/add");
  EXPECT_EQ(Saved(), "a [Z] [New folder ] [New folder ]");
}

TEST_F(PresetsWindowCommands, RenameToAnEmptyNameStoresIt) {
  Open("<Directory Name='Old'><preset name='p'/></Directory>");
  ClickTreeRow(1);
  // Key 46 removes the selected text, so Ok confirms an empty name.
  bed.Script({ZScriptStep::Key(46), ZScriptStep::Click("EditDialog/Ok")});  // the text was selected
  Click("tree/rename");
  EXPECT_FALSE(bed.scriptFailed);
  // The empty brackets are the renamed folder. It is still there and still holds p.
  EXPECT_EQ(Saved(), "[] .p");
  EXPECT_EQ(w->Tree()->Selection()->name.ToUtf8(), "");
}

TEST_F(PresetsWindowCommands, DeleteAsksWithTheNameAsItIsAndRefusesTheRoot) {
  // A name that is no valid markup: inserted as it is, the question could not be shown.
  Open("<Directory Name='a &lt; b &amp; &lt;i&gt;c'><preset name='p'/><Directory Name='deep'/></Directory>"
       "<Directory Name='keep'/><preset name='top'/>");
  ClickTreeRow(1);
  ASSERT_EQ(w->Tree()->Selection()->name.ToUtf8(), "a < b & <i>c");
  // After No the folder stays selected, so the second Delete below needs no new click on the tree.
  bed.Script({ZScriptStep::Press("No")});
  Click("tree/delete");
  EXPECT_FALSE(bed.scriptFailed);
  EXPECT_EQ(Saved(), "[a < b & <i>c] .p .[deep] [keep] top");
  bed.Script({ZScriptStep::Press("Yes")});
  Click("tree/delete");
  EXPECT_FALSE(bed.scriptFailed);
  // The folder goes with its whole content, the preset p and the folder deep included.
  EXPECT_EQ(Saved(), "[keep] top");
  EXPECT_EQ(w->Tree()->Selection(), w->Tree()->Root());
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"top"}));
  // The root: its button is disabled, and the command itself refuses without asking.
  EXPECT_FALSE(bed.Find("Presets_test/tree/delete")->IsEnabled());
  // Called directly, since a click on the disabled button would not show what the command itself
  // does.
  w->DeleteFolder();
  EXPECT_EQ(Saved(), "[keep] top");
  EXPECT_EQ(TreeRows(), (std::vector<std::string>{"", ".keep"}));
}

TEST_F(PresetsWindowCommands, CloseAllKeepsTheGrandchildrensMarksOpenAllOpensEverything) {
  Open("<Directory Name='A'><Directory Name='A1'><Directory Name='A11'/></Directory></Directory><Directory Name='B'/>");
  ZPresetFolderTree* t = w->Tree();
  Press(t, "CloseAll");
  EXPECT_EQ(TreeRows(), (std::vector<std::string>{"", ".A", ".B"}));
  // Close all shuts A but leaves A1 marked open, although A1 is now hidden. The mark is read from
  // the item because the rows cannot show it.
  EXPECT_TRUE(ZFolderTreeControl::IsOpen(t->Root()->children[0]->children[0])) << "A1 keeps its mark";
  Press(t, "OpenAll");
  EXPECT_EQ(TreeRows(), (std::vector<std::string>{"", ".A", "..A1", "...A11", ".B"}));
}

TEST_F(PresetsWindowCommands, AuthorsReportGoesToTheClipboardAlsoForAnEmptyFolder) {
  Open("<Directory Name='F'><preset name='1' info='Author: Bob&#10;more'/><preset name='2' info='x author: bob'/>"
       "<Directory Name='In'><preset name='3' info='Author: Al Author: B'/></Directory><preset name='4'/></Directory>"
       "<Directory Name='Empty'/>",
       true);
  // The tree lists Empty before F although the file has them the other way round, so F is row 2. F
  // counts 4 presets, the one in the sub-folder In included. Preset 1 gives Bob up to the line
  // end, preset 2 adds to Bob despite its lower case, preset 3 gives the rest of its line, "Al
  // Author: B", and preset 4 has no author.
  struct Case {
    int32_t row;
    const char* report;
  } cases[] = {
      {2, "Total: 4\nUndefined: 1\n\nAl Author: B: 1\nBob: 2"},
      {1, "Total: 0\nUndefined: 0\n\n"},
  };
  // F comes first, so the clipboard holds its report when Empty is tried. An empty folder that
  // wrote nothing would leave that old text and fail.
  for (const Case& c : cases) {
    ClickTreeRow(c.row);
    bed.Script({ZScriptStep::Press("Close")});
    Click("tree/authors");
    EXPECT_FALSE(bed.scriptFailed);
    EXPECT_EQ(ClipboardGetText().ToUtf8(), c.report) << w->Tree()->Selection()->name.ToUtf8();
  }
}

// ---- preset commands -------------------------------------------------------------------------

TEST_F(PresetsWindowCommands, NextAndPreviousWrapAndRandomWithOneRow) {
  // Each value equals its preset's row, so the loaded number can be compared with the selected row
  // directly.
  Open("<preset name='a' value='0'/><preset name='b' value='1'/><preset name='c' value='2'/>");
  struct Case {
    int32_t current;
    const char* button;
    int32_t selected;
  } cases[] = {
      {2, "Next", 0}, {0, "Previous", 2}, {1, "Next", 2}, {1, "Previous", 0},
  };
  for (const Case& c : cases) {
    w->List()->SetSelected(c.current, false);
    Press(w->List(), c.button);
    EXPECT_EQ(w->List()->Selected(), c.selected) << c.current << " " << c.button;
    EXPECT_EQ(owner.value, c.selected);
    EXPECT_EQ(manager.Current().name.ToUtf8(), ListSelectedName());
  }
  EXPECT_TRUE(w->PresetLoaded());
  // Open overwrites w, so the first window is destroyed here. The null keeps the destructor from
  // touching it if Open does not get as far as a new window.
  ZControl::Destroy(w);
  w = nullptr;
  Open("<Directory Name='one'><preset name='only' value='7'/></Directory>");
  ClickTreeRow(1);
  for (int i = 0; i < 3; ++i) {
    // Reset before each press, so a 7 afterwards proves that this press loaded the preset again.
    owner.value = 0;
    Press(w->List(), "RandomPreset");
    EXPECT_EQ(owner.value, 7);
  }
}

// The list always keeps a current row once it has rows; the step also holds for none.
TEST(PresetStepRow, WrapsAlsoWithoutACurrentRow) {
  // The expected rows follow current + step, wrapped into 0 to count - 1. With no current row, -1
  // - 1 = -2 wraps to 1 among 3 rows and to 0 with a single row. A current row beyond the end
  // wraps as well: 5 + 1 = 6 gives 0.
  struct Case {
    int32_t current, count, step, row;
  } cases[] = {
      {2, 3, +1, 0}, {0, 3, -1, 2}, {-1, 3, +1, 0}, {-1, 3, -1, 1}, {-1, 1, -1, 0}, {0, 1, +1, 0}, {5, 3, +1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PresetStepRow(c.current, c.count, c.step), c.row) << c.current << " " << c.count << " " << c.step;
}

TEST_F(PresetsWindowCommands, LoadByButtonDoubleClickAndEnter) {
  Open("<preset name='a' value='10'/><preset name='b' value='11'/>");
  ClickListRow(1);
  Click("listbox/load");
  // There is one entry, so the click on the row selected the preset without loading it, and the
  // button did the loading.
  EXPECT_EQ(owner.loaded, (std::vector<int32_t>{11}));
  ZListBox* list = w->List();
  ZRect r = list->GetItemRect(0);
  ZPoint at{r.left - list->placement.visibleRect.left + 10, r.top - list->placement.visibleRect.top + 3};
  bed.clock.Advance(1000);
  // The double click message replaces the second press, as in a real double click. The whole
  // gesture must load preset a once, so a single 10 is added.
  bed.Inject({{zmsg::kLeftDown, "Presets_test/listbox", at, zinput::kLeftButton, 0, true},
              {zmsg::kLeftUp, "Presets_test/listbox", at, 0, 0, true},
              {zmsg::kLeftDoubleClick, "Presets_test/listbox", at, zinput::kLeftButton, 0, true},
              {zmsg::kLeftUp, "Presets_test/listbox", at, 0, 0, true}});
  EXPECT_EQ(owner.loaded, (std::vector<int32_t>{11, 10}));
  // Moves back to row 1 so that Enter loads a different preset from the double click before it.
  list->SetSelected(1, false);
  list->SetFocus();
  bed.Inject({{zmsg::kKeyDown, "Presets_test/listbox", {}, 0, 13}, {zmsg::kKeyUp, "Presets_test/listbox", {}, 0, 13}});
  EXPECT_EQ(owner.loaded, (std::vector<int32_t>{11, 10, 11}));
  EXPECT_EQ(manager.Current().name.ToUtf8(), "b");
}

TEST_F(PresetsWindowCommands, MoveCountsFromTheFirstPresetAndGroupsTheFolderFirst) {
  // List rows count presets and skip sub-folders. In the first case row 0 is a, the third item of
  // the folder, and dragging it to row 1 gives b a c behind D1 and D2. In the second case D first
  // moves in front of a and b, which then swap.
  struct Case {
    const char* folder;
    const char* after;
  } cases[] = {
      // Sub-folders in front: the first two presets swap, the folders stay in front.
      {"<Directory Name='D1'/><Directory Name='D2'/><preset name='a'/><preset name='b'/><preset name='c'/>",
       "[F] .[D1] .[D2] .b .a .c"},
      // Not grouped: every folder goes before every preset first.
      {"<preset name='a'/><Directory Name='D'/><preset name='b'/>", "[F] .[D] .b .a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Open(std::string("<Directory Name='F'>") + c.folder + "</Directory>");
    ClickTreeRow(1);
    // A drag changes the order just when the list shows the folder as it is stored, so this has to
    // hold before the move is tried.
    ASSERT_TRUE(w->MirrorsFolder());
    DragListRow(0, 1);
    EXPECT_EQ(Saved(), c.after);
    EXPECT_EQ(ListNames()[0], "b");
    ZControl::Destroy(w);
    w = nullptr;
  }
}

TEST_F(PresetsWindowCommands, AMoveInAFilteredOrSortedListIsIgnored) {
  Open("<preset name='pad two'/><preset name='bass'/><preset name='pad one'/>");
  const std::string before = Saved();
  Click("Search");
  for (char ch : std::string("pad")) bed.Inject({{zmsg::kChar, "Presets_test/Search", {}, 0, ch}});
  ASSERT_EQ(ListNames(), (std::vector<std::string>{"pad two", "pad one"}));
  // In the filtered list row 1 is "pad one", but the second preset of the file is "bass". Row
  // numbers no longer match file positions, so a move by row would touch the wrong preset.
  ASSERT_FALSE(w->MirrorsFolder());
  DragListRow(0, 1);
  EXPECT_EQ(Saved(), before);
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"pad two", "pad one"}));
  // The filter is cleared first, so that sorting alone is what stops the second move.
  Click("Clear");
  Press(w->List(), "Sort");
  ASSERT_EQ(ListNames(), (std::vector<std::string>{"bass", "pad one", "pad two"}));
  DragListRow(0, 2);
  EXPECT_EQ(Saved(), before);
}

TEST_F(PresetsWindowCommands, FavouritePressedTwiceLeavesNoMark) {
  Open("<preset name='a'/><preset name='b'/>");
  ClickListRow(1);
  // The button works as a switch. Saved prints the star whenever the attribute exists, whatever
  // its value, so "b" without a star means the attribute itself is gone.
  Press(w->List(), "Favourite");
  EXPECT_EQ(Saved(), "a b*");
  Press(w->List(), "Favourite");
  EXPECT_EQ(Saved(), "a b");
  EXPECT_EQ(SavedPreset("b")->FindAttribute(ZHashedKey("Favourite")), nullptr);
}

TEST_F(PresetsWindowCommands, AddCancelledChangesNothingAddConfirmedSavesAndCloses) {
  Open("<Directory Name='F'><preset name='a' value='1'/></Directory>");
  ClickTreeRow(1);
  const std::string before = Saved();
  // The two entries answer the two Add clicks in turn: the first is cancelled, the second gives
  // the name.
  questions.edits = {ZScriptedQuestions::kCancel, "fresh"};
  Click("listbox/add");
  EXPECT_EQ(Saved(), before);
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(bed.ws->IsNativeWindowVisible(w));
  owner.value = 5;
  Click("listbox/add");
  // The new preset goes into the selected folder F, behind the ones already there.
  EXPECT_EQ(Saved(), "[F] .a .fresh");
  EXPECT_EQ(manager.Current().name.ToUtf8(), "fresh");
  EXPECT_FALSE(bed.ws->IsNativeWindowVisible(w)) << "Add ends the window";
}

TEST_F(PresetsWindowCommands, ReplaceKeepsNameInformationAndFavourite) {
  Open("<preset name='keep' info='about' Favourite='1' value='1'/><preset name='other' value='2'/>");
  ClickListRow(0);
  // Set after the row is selected, so 99 is the owner's state at the moment Replace saves it over
  // the stored 1.
  owner.value = 99;
  bed.Script({ZScriptStep::Press("Yes")});
  Click("listbox/replace");
  EXPECT_FALSE(bed.scriptFailed);
  const ZDataItem* p = SavedPreset("keep");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->GetAttributeText(kInfo, ZString()).ToUtf8(), "about");
  EXPECT_NE(p->FindAttribute(ZHashedKey("Favourite")), nullptr);
  // The settings are read from the unpacked copy, not from the preset item itself. The default 0
  // differs from both 1 and 99, so a missing value would fail the check.
  ZDataItem settings;
  UnpackPresetItem(*p, settings);
  EXPECT_EQ(settings.GetAttributeInt(kValue, 0), 99);
}

TEST_F(PresetsWindowCommands, RenameWithAnEmptiedInformationKeepsTheOldOne) {
  Open("<preset name='old' info='kept info'/>");
  ClickListRow(0);
  // Name field: select all is the dialog's start, so typing replaces it; the
  // information field is emptied.
  bed.Script({ZScriptStep::Type("new"), ZScriptStep::Key(9), ZScriptStep::Key(65, zinput::kCtrl),
              ZScriptStep::Key(46), ZScriptStep::Click("EditDialogWithInfo/Ok")});
  Click("listbox/rename");
  EXPECT_FALSE(bed.scriptFailed);
  // Finding the preset under "new" shows that the name was stored even though the emptied
  // information was not.
  const ZDataItem* p = SavedPreset("new");
  ASSERT_TRUE(p) << Saved();
  EXPECT_EQ(p->GetAttributeText(kInfo, ZString()).ToUtf8(), "kept info");
}

TEST_F(PresetsWindowCommands, DeleteOfTheLastPresetLeavesAnEmptyListAndWritesTheFile) {
  Open("<Directory Name='F'><preset name='last'/></Directory><preset name='top'/>");
  // With F selected the list holds just "last", so deleting it empties the list while "top"
  // remains in the file.
  ClickTreeRow(1);
  ClickListRow(0);
  bed.Script({ZScriptStep::Press("Yes")});
  Click("listbox/delete");
  EXPECT_FALSE(bed.scriptFailed);
  EXPECT_EQ(Saved(), "[F] top");
  EXPECT_EQ(w->List()->GetCount(), 0);
  EXPECT_FALSE(bed.Find("Presets_test/listbox/delete")->IsEnabled());
}

TEST_F(PresetsWindowCommands, EditInformationStoresTheText) {
  Open("<preset name='p' info='before'/>");
  ClickListRow(0);
  // The old text starts out selected. Key 46 removes it before typing, so the result is "after"
  // and not a mix of both texts.
  bed.Script({ZScriptStep::Key(46), ZScriptStep::Type("after"), ZScriptStep::Click("EditDialogMultiLine/Ok")});
  Press(bed.Find("Presets_test/info"), "Edit");
  EXPECT_FALSE(bed.scriptFailed);
  EXPECT_EQ(SavedPreset("p")->GetAttributeText(kInfo, ZString()).ToUtf8(), "after");
  // The file was checked above. This checks that the information field of the window was refreshed
  // too.
  ZString shown;
  static_cast<ZEdit*>(bed.Find("Presets_test/info"))->GetText(shown);
  EXPECT_EQ(shown.ToUtf8(), "after");
}

// ---- a write that fails -----------------------------------------------------------------------

TEST_F(PresetsWindowCommands, AFailedWriteShowsTheErrorRereadsTheFileAndRebuildsTheTree) {
  Open("<Directory Name='F'><preset name='a'/></Directory><preset name='b'/>");
  // Taken before the block is put in place, as the state the file must still have after both
  // failed writes.
  const std::string before = Saved();
  // The safe replace writes a temporary beside the file first: a folder in its place fails it.
  std::filesystem::create_directories(FilePath() + ".kiverno.~tmp/blocked");
  ClickTreeRow(1);
  // Two dialogs follow each other: the name is accepted, then the write fails and the error box
  // has to be closed.
  bed.Script({ZScriptStep::Click("EditDialog/Ok"), ZScriptStep::Press("Close")});
  Click("tree/add");
  EXPECT_FALSE(bed.scriptFailed) << "the error box was shown and closed";
  EXPECT_EQ(Saved(), before);
  // The new folder had no place in the file, so it must not remain in the tree either.
  EXPECT_EQ(TreeRows(), (std::vector<std::string>{"", ".F"}));
  // Selects F again in the rebuilt tree and checks that its preset came back from the file.
  ClickTreeRow(1);
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"a"}));
  // The same for a preset command.
  ClickListRow(0);
  bed.Script({ZScriptStep::Press("Close")});
  Press(w->List(), "Favourite");
  EXPECT_FALSE(bed.scriptFailed);
  EXPECT_EQ(Saved(), before);
  // With the block gone the same command must work. The star also proves that the failed press
  // left no mark in memory: Favourite is a switch, so a leftover mark would now be removed and the
  // file would show a plain a.
  std::filesystem::remove_all(FilePath() + ".kiverno.~tmp");
  ClickTreeRow(1);
  ClickListRow(0);
  Press(w->List(), "Favourite");
  EXPECT_EQ(Saved(), "[F] .a* b");
}

// ---- the file buttons -------------------------------------------------------------------------

TEST_F(PresetsWindowCommands, BackupThenRestoreBringsBackADeletedPresetAndRebuildsTheTree) {
  Open("<Directory Name='F'><preset name='a'/><preset name='b'/></Directory>");
  const std::string backup = bed.folders.dir / "all.presetbackup";
  // The first path answers Backup's request for a file, the second Restore's. Both are the same
  // file, so the restore reads what was just saved.
  questions.paths = {backup, backup};
  questions.answers = {1};  // yes, replace from the backup
  Press(w, "Backup");
  ASSERT_TRUE(std::filesystem::exists(backup));
  ClickTreeRow(1);
  ClickListRow(1);
  // Deleting asks in a dialog window, answered by the script, while the question of Restore takes
  // its answer from the scripted questions above.
  bed.Script({ZScriptStep::Press("Yes")});
  Click("listbox/delete");
  ASSERT_EQ(Saved(), "[F] .a");
  // F is selected on purpose: the selection back at the root after Restore then shows that the
  // tree was rebuilt.
  ClickTreeRow(1);
  Press(w, "Restore");
  EXPECT_EQ(Saved(), "[F] .a .b");
  // The tree was rebuilt from the restored file.
  EXPECT_EQ(w->Tree()->Selection(), w->Tree()->Root());
  ClickTreeRow(1);
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(PresetsWindowCommands, ImportAllAddsEveryPresetFileOfAFolder) {
  Open("<Directory Name='Into'/><preset name='top'/>", true);
  std::filesystem::create_directories(bed.folders.dir / "tmp");
  kvtest::TempDir source;
  // Writes two files with one preset each, so the import has to go through the folder and not stop
  // at the first file.
  for (const char* name : {"one", "two"}) {
    ZDataItem folder(ZString("Directory"));
    folder.AddSubItem(ZString("preset"))->SetAttribute(kName, ZVariant(ZString(name)));
    SavePresetDirectory(folder, ZString::FromUtf8(source.str() + "/" + name + ".zpresets"));
  }
  questions.paths = {source.str()};
  ClickTreeRow(1);
  ASSERT_EQ(w->Tree()->Selection()->name.ToUtf8(), "Into");
  Click("tree/importall");
  // Both presets land in the selected folder Into, and "top" stays where it was.
  EXPECT_EQ(Saved(), "[Into] .one .two top");
  ClickTreeRow(1);
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"one", "two"}));
}

// 2024-03-07 10:00:00 UTC.
int64_t FixedClock() { return 1709805600000; }

// Builds one line of the exchange's reply: the XML is parsed into an item and written again
// through the hex stream, which puts its digits into the memory stream. The text is copied by
// size, since the buffer is not taken as terminated.
std::string HexLine(const std::string& xml) {
  ZDataItem item;
  kvtest::MemoryOf in(Quoted(xml));
  item.ReadXml(in, false);
  ZMemoryStream digits;
  ZHexStream hex(&digits);
  item.WriteXml(hex, true, false);
  return std::string(reinterpret_cast<const char*>(digits.Data()), static_cast<size_t>(digits.GetSize()));
}

TEST_F(PresetsWindowCommands, DownloadFilesTheExchangesPresetsAndRebuildsTheTree) {
  InitHttpLibrary();
  std::filesystem::create_directories(bed.folders.dir / "tmp");
  kvtest::TempDir files;
  kvtest::HttpsServer server(files.str());
  // The test server has its own certificate, so its CA file must be known to the client before the
  // download starts.
  SetHttpCaBundle(ZString::FromUtf8(server.CaFile()));
  // Sends connections meant for port 443 of the local address to the port the test server really
  // has, so the web address below needs no port.
  SetHttpConnectTo(ZString::FromUtf8("127.0.0.1:443:127.0.0.1:" + std::to_string(server.Port())));
  // The fixed time is 55 minutes after the preset's ExchangeIndex of 09:05:01, so the result does
  // not depend on the day the test runs. The old clock is kept to be put back.
  ZDateTime::Clock oldClock = ZDateTime::SetClock(&FixedClock);
  // The reply is a line with OK followed by one hex line per preset.
  files.Write("zonlinepresetexchangev11.php",
              "OK\n" + HexLine("<preset name='Theirs' ExchangeIndex='2024-03-07 09:05:01'/>") + "\n");
  Open("<preset name='Mine'/>");
  // The window exists from Open on, so the address can be set no earlier, and it must be set
  // before the button is pressed.
  w->webAddress = ZString("127.0.0.1/download");
  // The second of the two exchange buttons: Download presets.
  ZControl* download = nullptr;
  // Both exchange buttons have the same id. The loop has no break, so the last match stays, which
  // is the second button.
  for (ZControl* c : w->List()->Children())
    if (c->Id().ToUtf8() == "OnlinePresetExchange") download = c;
  ASSERT_TRUE(download);
  // A path with the shared id could not tell the two buttons apart, so the click goes to the
  // window at the centre of the button found.
  const ZPoint at = ZGuiTestBed::CenterOf(download);
  bed.backend->InjectMouse(bed.H(w), zmsg::kLeftDown, at.x, at.y, zinput::kLeftButton);
  bed.backend->InjectMouse(bed.H(w), zmsg::kLeftUp, at.x, at.y, 0);
  bed.DrainPending();
  // These settings are global. They are put back before the checks on the result, because a failed
  // ASSERT leaves the test at once and later tests would inherit them.
  SetHttpConnectTo(ZString());
  SetHttpCaBundle(ZString());
  ZDateTime::SetClock(oldClock);
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string body = server.Requests()[0].body;
  const size_t field = body.find("preset=");
  ASSERT_NE(field, std::string::npos) << body;
  // "preset=" is 7 characters long. The field is empty when the body ends right there or the next
  // character is the '&' of another field, as in "preset=&a=1", where field is 0 and body[7] is
  // '&'.
  EXPECT_TRUE(field + 7 == body.size() || body[field + 7] == '&') << "nothing submitted: " << body;
  EXPECT_EQ(TreeRows(), (std::vector<std::string>{"", ".ONLINE EXCHANGE"}));
  // The downloaded preset gets a folder of its own, and the user's "Mine" stays untouched at the
  // top level.
  EXPECT_EQ(Saved(), "Mine [ONLINE EXCHANGE] .Theirs");
}

}  // namespace
