// The presets window on the headless backend, driven by injected input: its
// make-up, the folder tree (order, hidden folders, captions, saved state), the
// preset list (unique names, search, button states, mirror mark), dragging a
// preset onto a folder, the file commands and a presets file nested too deep.
#include "gui/presetgui/presets_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/module.h"
#include "app/questions.h"
#include "core/datetime.h"
#include "data/data_file.h"
#include "data/standard_folders.h"
#include "gui/dialogs/dialogs_testing.h"
#include "io/file.h"
#include "io/hex_stream.h"
#include "io/http.h"
#include "io/memory_stream.h"
#include "graphics/core/font_testing.h"
#include "gui/content/content.h"
#include "gui/controls/button.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/edit.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"
#include "presets/preset_manager.h"
#include "tests/support/https_server.h"
#include "tests/support/stream_helpers.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/temp_dir.h"

namespace {

// Lets the tests write XML with apostrophes and so avoid escapes: <preset name='P'/> becomes the
// same text with double quotes. Each apostrophe is replaced, so a name that itself holds an
// apostrophe can't be given this way.
std::string Quoted(std::string xml) {
  for (char& c : xml)
    if (c == '\'') c = '"';
  return xml;
}

// Empty folders side by side: 2 gives F0 and F1, and 0 gives an empty string, which adds nothing
// to the file.
std::string Folders(int32_t n) {
  std::string out;
  for (int32_t i = 0; i < n; ++i) out += "<Directory Name='F" + std::to_string(i) + "'/>";
  return out;
}

// Members are built in this order and destroyed in reverse. The bed comes first because the fonts
// take its directory, and the destructor body destroys the window while the manager, style and
// controls it uses still exist.
struct PresetsWindowTest : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZDialogControlsScope controls;
  ZFlatTestStyle style;
  ZPresetable owner;
  ZPresetManager manager;
  // Owned by the fixture, whose destructor destroys it unless it is null. A test that destroys the
  // window itself must set this to null or call Open again, or the window would be destroyed
  // twice.
  ZPresetsWindow* w = nullptr;

  // The flag is a global, so it is cleared before and after each test; otherwise a test opened
  // with secret features would change the make-up the next one sees.
  PresetsWindowTest() { g_secretFeatures = false; }
  ~PresetsWindowTest() override {
    if (w) ZControl::Destroy(w);
    g_secretFeatures = false;
  }
  // The base name matches the "test" that Open gives the manager as its source, so what Write puts
  // here is what the manager loads and later saves. Change both together.
  std::string FilePath() { return ZModuleDataPaths::GetDataPath_File_User(ZString("test.presets"), false).ToUtf8(); }
  // Adds the root element, so tests pass just its content. Binary mode keeps the bytes the same on
  // every platform.
  void Write(const std::string& xml) {
    std::string text = "<presets>" + Quoted(xml) + "</presets>";
    FILE* f = std::fopen(FilePath().c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  // The order matters: the file must exist before the manager gets its source, and the flag must
  // be set before the window decides which buttons to create. An earlier window is not destroyed
  // here, just overwritten in w, so a test that opens twice destroys the first one itself.
  void Open(const std::string& xml, bool secret = false) {
    Write(xml);
    g_secretFeatures = secret;
    manager.SetSource(&owner, ZString("test"), nullptr, ZString());
    w = new ZPresetsWindow(&bed.placeholder, manager, nullptr);
    w->SetStyle(&style);
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
  // Paths are relative to the window, whose own id in the path is "Presets_test".
  ZControl* Find(const std::string& path) { return bed.Find("Presets_test/" + path); }
  // One string for each visible row, with one dot for each level of depth. The root has depth 0
  // and an empty name and so reads "", while "..x" is a folder inside a top-level folder. Folders
  // under a closed parent are missing.
  std::vector<std::string> TreeRows() {
    std::vector<std::string> out;
    for (ZPresetFolderItem* item : w->Tree()->Rows()) out.push_back(std::string(item->depth, '.') + item->name.ToUtf8());
    return out;
  }
  // Reads the names from the preset items behind the rows, not from drawn text, so a rename shows
  // up at once. A preset without a name gives "".
  std::vector<std::string> ListNames() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < w->List()->GetCount(); ++i)
      out.push_back(w->List()->Row(i)->preset->GetAttributeText(ZHashedKey("name"), ZString()).ToUtf8());
    return out;
  }
  std::vector<std::string> HeaderNames(ZControl* c) {
    std::vector<std::string> out;
    for (ZHeaderButton* b : c->HeaderButtons()) out.push_back(b->name.ToUtf8());
    return out;
  }
  // A click on the middle of a tree row, past its expand box.
  void ClickTreeRow(int32_t row) {
    // The injected point is relative to the control's visible corner while RowsArea is not, hence
    // the subtraction of the corner below.
    ZFolderTreeControl* t = w->Tree();
    ZRect inner = t->RowsArea();
    ZPoint corner{t->placement.visibleRect.left, t->placement.visibleRect.top};
    // The middle of the row, less the scroll position. With rows 20 high and no scrolling, row 2
    // lies 2 * 20 + 10 = 50 below the top of the rows.
    int32_t y = inner.top - corner.y + row * t->RowHeight() + t->RowHeight() / 2 - t->VScrollBar()->Position();
    bed.Inject({{zmsg::kLeftDown, "Presets_test/tree", {inner.right - 10 - corner.x, y}, zinput::kLeftButton, 0, true},
                {zmsg::kLeftUp, "Presets_test/tree", {inner.right - 10 - corner.x, y}, 0, 0, true}});
  }
  // The click gives the search box the focus first. The characters are then added to what is
  // already there, so "pad" followed by " so" searches for "pad so". One message goes out for each
  // byte, so the text has to be ASCII.
  void Type(const std::string& text) {
    Click("Search");
    for (char c : text) bed.Inject({{zmsg::kChar, "Presets_test/Search", {}, 0, c}});
  }
  void Click(const std::string& path) {
    bed.Inject({{zmsg::kLeftDown, "Presets_test/" + path, {}, zinput::kLeftButton},
                {zmsg::kLeftUp, "Presets_test/" + path, {}, 0}});
  }
  // The label must have been made already, which the expectation checks. The markup is reduced in
  // a local string, so the item keeps its own.
  std::string Caption(ZPresetFolderItem* item) {
    EXPECT_FALSE(item->label.IsEmpty());
    ZString text = item->labelMarkup;
    MarkupToPlainText(text);
    return text.ToUtf8();
  }
};

// The three cases cover a file whose preset has a name, the same with secret features, and a
// preset with no name at all, for which renaming, searching and the info text make no sense. The
// folder counts 19 and 20 sit on both sides of the limit at which Auto-open switches itself on.
TEST_F(PresetsWindowTest, MakeUpFollowsNamesSecretFeaturesAndFolderCount) {
  struct Case {
    const char* what;
    bool named, secret;
    int32_t folders;
    std::vector<const char*> present, absent;
    // Compared as a whole, so the order of the header buttons counts as well as their presence.
    std::vector<std::string> listHeaders;
    bool autoOpen;
  } cases[] = {
      {"named, plain", true, false, 19,
       {"tree/add", "tree/rename", "tree/delete", "tree/export", "tree/import", "listbox/OnlinePresetExchange",
        "listbox/load", "listbox/add", "listbox/rename", "listbox/replace", "listbox/delete", "Search", "Clear",
        "info", "Close"},
       {"tree/importall", "tree/authors", "listbox/randomrename", "listbox/sort"},
       {"Favourite", "ShowFavourite", "Sort", "RandomPreset", "Previous", "Next"},
       false},
      {"named, secret", true, true, 20,
       {"tree/importall", "tree/authors", "listbox/randomrename", "listbox/sort", "Search", "info"},
       {},
       {"Favourite", "ShowFavourite", "Sort", "RandomPreset", "Previous", "Next"},
       true},
      {"unnamed, secret", false, true, 0,
       {"tree/importall", "tree/authors", "listbox/load", "listbox/replace", "Close"},
       {"listbox/rename", "listbox/randomrename", "listbox/sort", "Search", "Clear", "info"},
       {"RandomPreset", "Previous", "Next"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The unnamed preset has just a setting attribute; that missing name is what removes the
    // rename, sort and search controls.
    std::string preset = c.named ? "<preset name='P' info='i'/>" : "<preset setting='1'/>";
    Open(preset + Folders(c.folders), c.secret);
    for (const char* p : c.present) EXPECT_NE(Find(p), nullptr) << p;
    for (const char* p : c.absent) EXPECT_EQ(Find(p), nullptr) << p;
    EXPECT_EQ(HeaderNames(w->List()), c.listHeaders);
    EXPECT_EQ(HeaderNames(w->Tree()), (std::vector<std::string>{"AutoOpen", "OpenAll", "CloseAll"}));
    EXPECT_EQ(HeaderNames(w), (std::vector<std::string>{"Backup", "Restore"}));
    EXPECT_EQ(w->AutoOpen(), c.autoOpen);
    EXPECT_TRUE(w->List()->IsFocused());
    // With Auto-open on, the top folders start closed; otherwise they start open. The third case
    // has no folders, so the loop does nothing there.
    for (ZPresetFolderItem* f : w->Tree()->Root()->children)
      EXPECT_EQ((f->flags & ztree::kOpen) != 0, !c.autoOpen);
    // The two exchange buttons share one id, as do Add and the secret Random add.
    int32_t exchange = 0, adds = 0;
    // Find returns a single control, so controls sharing an id have to be counted among the
    // children. A comparison adds 1 when it is true and 0 when not.
    for (ZControl* child : w->List()->Children()) {
      exchange += child->Id() == "OnlinePresetExchange";
      adds += child->Id() == "add";
    }
    EXPECT_EQ(exchange, 2);
    EXPECT_EQ(adds, c.secret ? 2 : 1);
    // Open would overwrite w without destroying the window. The null is needed after the last
    // case, where no further Open replaces the pointer before the destructor looks at it.
    ZControl::Destroy(w);
    w = nullptr;
  }
}

// Sorting ignores case, so "a" comes before "B". A plain window hides both "randomizer" inside "a"
// and the top-level "Randomizer Multi", whatever the case of the name; with secret features both
// appear at their sorted places.
TEST_F(PresetsWindowTest, FoldersSortedAndRandomizerHiddenAtAnyDepth) {
  const std::string xml =
      "<Directory Name='B'/><Directory Name='a'><Directory Name='randomizer'/><Directory Name='x'/></Directory>"
      "<Directory Name='C'/><Directory Name='Randomizer Multi'><preset name='r'/></Directory>";
  Open(xml);
  EXPECT_EQ(TreeRows(), (std::vector<std::string>{"", ".a", "..x", ".B", ".C"}));
  // No null is needed here, since the next line stores a new window in w.
  ZControl::Destroy(w);
  Open(xml, true);
  EXPECT_EQ(TreeRows(), (std::vector<std::string>{"", ".a", "..randomizer", "..x", ".B", ".C", ".Randomizer Multi"}));
}

// A folder's count includes the presets of its subfolders: one in the root and two in Bass make 3.
// R1 sits in the hidden Randomizer folder and is left out.
TEST_F(PresetsWindowTest, CaptionsCountPresetsAndFilterMatches) {
  Open("<preset name='Warm pad' info='soft'/><Directory Name='Bass'><preset name='Sub'/><preset name='Pad low'/>"
       "</Directory><Directory Name='Randomizer'><preset name='R1'/></Directory>");
  ZPresetFolderItem* root = w->Tree()->Root();
  EXPECT_EQ(Caption(root), "Root (3)");
  EXPECT_EQ(Caption(root->children[0]), "Bass (2)");
  // The match ignores case and finds "Warm pad" and "Pad low" but not "Sub", so the root counts 2
  // of 3 and Bass 1 of 2. While a search is typed the list also shows matches from subfolders.
  Type("pad");
  EXPECT_EQ(Caption(root), "Root (2 of 3)");
  EXPECT_EQ(Caption(root->children[0]), "Bass (1 of 2)");
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"Warm pad", "Pad low"}));
  // The search is now "pad so". "Warm pad" still matches because its info text "soft" is searched
  // too, while "Pad low" has no "so" anywhere.
  Type(" so");  // every word must match
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"Warm pad"}));
  // Without a search the list goes back to the selected folder's own presets, here the one in the
  // root.
  Click("Clear");
  EXPECT_EQ(Caption(root), "Root (3)");
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"Warm pad"}));
}

// The first preset of a name keeps it and later ones get " A", then " B". Of the two empty names
// the first stays empty and the second becomes "X".
TEST_F(PresetsWindowTest, DuplicateNamesBecomeUniqueAndAreSaved) {
  Open("<preset name='Pad'/><preset name='Pad'/><preset name='Pad'/><preset name='Bass Z'/><preset name='Bass Z'/>"
       "<preset name=''/><preset name=''/><Directory Name='Other'><preset name='Pad'/></Directory>");
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"Pad", "Pad A", "Pad B", "Bass Z", "Bass Z A", "", "X"}));
  // Opening the window is enough to write the new names, so the file is read back into a fresh
  // tree and not taken from the manager.
  ZDataItem saved;
  LoadDataTreeFromFile(saved, ZString::FromUtf8(FilePath()));
  std::vector<std::string> names;
  // Looks at the direct children of the root and skips the Directory item, so the Pad inside Other
  // doesn't appear.
  for (ZDataItem* p = saved.FirstSubItem(); p; p = p->Next())
    if (p->Name() == "preset") names.push_back(p->GetAttributeText(ZHashedKey("name"), ZString()).ToUtf8());
  EXPECT_EQ(names, (std::vector<std::string>{"Pad", "Pad A", "Pad B", "Bass Z", "Bass Z A", "", "X"}));
  // The folder's own Pad is unique within its folder and keeps its name.
  ClickTreeRow(1);
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"Pad"}));
}

// The list is filled with search results from D, which was not selected before. Equal names have
// to stay as they are in the list and in the file, where "Pad A" must not turn up.
TEST_F(PresetsWindowTest, NothingIsRenamedWhileASearchIsTyped) {
  Open("<preset name='Lead'/><Directory Name='D'><preset name='Pad'/><preset name='Pad'/></Directory>");
  Type("pad");
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"Pad", "Pad"}));
  ZDataItem saved;
  LoadDataTreeFromFile(saved, ZString::FromUtf8(FilePath()));
  EXPECT_EQ(saved.FindSubItemWithAttribute(ZString("Directory"), ZHashedKey("Name"), ZVariant("D"))
                ->FindSubItemWithAttribute(ZString("preset"), ZHashedKey("name"), ZVariant("Pad A")),
            nullptr);
}

// The root can't be renamed or deleted, an empty folder has no preset to load, and ONLINE EXCHANGE
// takes no new folders and no import. The load column stands for the four buttons that need a
// selected preset.
TEST_F(PresetsWindowTest, ButtonStatesAndMirrorMark) {
  Open("<preset name='a'/><Directory Name='Empty'/><Directory Name='ONLINE EXCHANGE'><preset name='e'/></Directory>");
  auto enabled = [&](const char* path) { return Find(path)->IsEnabled(); };
  struct Case {
    int32_t row;
    const char* folder;
    bool add, rename, load, mirror;
  } cases[] = {
      {0, "", true, false, true, true},
      {1, "Empty", true, true, false, true},
      {2, "ONLINE EXCHANGE", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    ClickTreeRow(c.row);
    // Stops the test if the row is not the expected folder, since the checks after it would then
    // describe a different one.
    ASSERT_EQ(w->Tree()->Selection()->name.ToUtf8(), c.folder);
    EXPECT_EQ(enabled("tree/add"), c.add);
    EXPECT_EQ(enabled("tree/import"), c.add);
    EXPECT_EQ(enabled("tree/rename"), c.rename);
    EXPECT_EQ(enabled("tree/delete"), c.rename);
    for (const char* p : {"listbox/load", "listbox/rename", "listbox/replace", "listbox/delete"})
      EXPECT_EQ(enabled(p), c.load) << p;
    EXPECT_EQ(w->MirrorsFolder(), c.mirror);
  }
  // With a search the list no longer mirrors the folder's order.
  ClickTreeRow(0);
  Type("a");
  EXPECT_FALSE(w->MirrorsFolder());
}

// Both drags press on the first list row and let go over the tree. The first must leave the list
// alone; the second must move "one" behind "d1" and write the file.
TEST_F(PresetsWindowTest, DraggedPresetMovesToTheEndOfTheFolderAndIsSaved) {
  Open("<preset name='one'/><preset name='two'/><Directory Name='D'><preset name='d1'/></Directory>");
  ZListBox* list = w->List();
  ZRect first = list->GetItemRect(0);
  ZPoint corner{list->placement.visibleRect.left, list->placement.visibleRect.top};
  ZFolderTreeControl* t = w->Tree();
  ZPoint treeCorner{t->placement.visibleRect.left, t->placement.visibleRect.top};
  // The middle of row 1, which is D: one full row height for the root and half of D's own.
  int32_t rowY = t->RowsArea().top - treeCorner.y + t->RowHeight() + t->RowHeight() / 2;
  ZPoint rowAt{t->RowsArea().left - treeCorner.x + 40, rowY};
  // Ten rows further down is row 11, while the tree has just the rows 0 and 1, so the release hits
  // no folder.
  ZPoint below{rowAt.x, rowY + 10 * t->RowHeight()};
  ZPoint onFirst{first.left - corner.x + 10, first.top - corner.y + 3};
  // A drop below the last row changes nothing.
  bed.Inject({{zmsg::kLeftDown, "Presets_test/listbox", onFirst, zinput::kLeftButton, 0, true},
              {zmsg::kMouseMove, "Presets_test/listbox", {onFirst.x, onFirst.y + 1}, zinput::kLeftButton, 0, true},
              {zmsg::kMouseMove, "Presets_test/tree", below, zinput::kLeftButton, 0, true},
              {zmsg::kLeftUp, "Presets_test/tree", below, 0, 0, true}});
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"one", "two"}));
  // The same press and the same one-pixel move with the button held, but now the release is on D's
  // row.
  bed.Inject({{zmsg::kLeftDown, "Presets_test/listbox", onFirst, zinput::kLeftButton, 0, true},
              {zmsg::kMouseMove, "Presets_test/listbox", {onFirst.x, onFirst.y + 1}, zinput::kLeftButton, 0, true},
              {zmsg::kMouseMove, "Presets_test/tree", rowAt, zinput::kLeftButton, 0, true},
              {zmsg::kLeftUp, "Presets_test/tree", rowAt, 0, 0, true}});
  // The list shows the root again, without the moved preset.
  EXPECT_EQ(w->Tree()->Selection(), w->Tree()->Root());
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"two"}));
  // The file is read again to prove that the move was saved. The moved preset has to be the last
  // child of D, after the one already there.
  ZDataItem saved;
  LoadDataTreeFromFile(saved, ZString::FromUtf8(FilePath()));
  ZDataItem* d = saved.FindSubItemWithAttribute(ZString("Directory"), ZHashedKey("Name"), ZVariant("D"));
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->LastSubItem(), nullptr);
  EXPECT_EQ(d->LastSubItem()->GetAttributeText(ZHashedKey("name"), ZString()).ToUtf8(), "one");
}

TEST_F(PresetsWindowTest, TreeStateRoundTripAndAMissingPath) {
  Open("<Directory Name='Synth'><Directory Name='Pads'/><Directory Name='Leads'/></Directory>"
       "<Directory Name='Drums'/>");
  ZFolderTreeControl* t = w->Tree();
  ASSERT_EQ(TreeRows(), (std::vector<std::string>{"", ".Drums", ".Synth", "..Leads", "..Pads"}));
  // The children are sorted, so index 0 is Drums and index 1 is Synth, although the file has them
  // the other way round.
  ZPresetFolderItem* synth = t->Root()->children[1];
  // With the leaves and Drums closed, Synth is the one folder below the root still open, which
  // makes the saved state easy to check. The rows don't change, since none of the closed folders
  // has children.
  for (ZPresetFolderItem* c : synth->children) c->flags &= ~ztree::kOpen;
  t->Root()->children[0]->flags &= ~ztree::kOpen;
  ClickTreeRow(4);
  ASSERT_EQ(t->Selection()->name.ToUtf8(), "Pads");
  ZDataItem state("tree");
  t->SaveState(state);
  ZDataItem* selected = state.FindSubItem(ZString("selected"));
  ASSERT_NE(selected, nullptr);
  // The selection is stored as a path, one child for each level from the top folder down, with the
  // root left out.
  std::vector<std::string> path;
  for (ZDataItem* s = selected->FirstSubItem(); s; s = s->Next())
    path.push_back(s->GetAttributeText(ZHashedKey("id"), ZString()).ToUtf8());
  EXPECT_EQ(path, (std::vector<std::string>{"Synth", "Pads"}));
  ZDataItem* item = state.FindSubItemWithAttribute(ZString("item"), ZHashedKey("id"), ZVariant("Synth"));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetAttributeInt(ZHashedKey("open"), 0), 1);
  // Closed items without open descendants write nothing.
  EXPECT_EQ(item->SubItemCount(), 0);
  EXPECT_EQ(state.FindSubItemWithAttribute(ZString("item"), ZHashedKey("id"), ZVariant("Drums")), nullptr);

  // Back from the state after everything was opened and another folder chosen.
  t->SetOpenRecursive(nullptr, true);
  ClickTreeRow(1);
  t->LoadState(state);
  EXPECT_EQ(TreeRows(), (std::vector<std::string>{"", ".Drums", ".Synth", "..Leads", "..Pads"}));
  // Drums has no children, so the rows look the same whether it is open or closed; the flag has to
  // be checked directly.
  EXPECT_FALSE(ZFolderTreeControl::IsOpen(t->Root()->children[0]));
  EXPECT_EQ(t->Selection()->name.ToUtf8(), "Pads");

  // A saved path whose second name is gone selects the first folder of the path.
  selected->LastSubItem()->SetAttribute(ZHashedKey("id"), ZVariant("Gone"));
  t->LoadState(state);
  EXPECT_EQ(t->Selection()->name.ToUtf8(), "Synth");
}

// The row can be restored only after the folder: row 2 exists in D with its three presets, but the
// root's list has a single row.
TEST_F(PresetsWindowTest, WindowStateBringsBackTheFolderThenTheListRow) {
  const std::string xml =
      "<preset name='top'/><Directory Name='D'><preset name='d0'/><preset name='d1'/><preset name='d2'/></Directory>";
  Open(xml);
  ClickTreeRow(1);
  ASSERT_EQ(w->Tree()->Selection()->name.ToUtf8(), "D");
  ZListBox* list = w->List();
  ZRect row = list->GetItemRect(2);
  ZPoint corner{list->placement.visibleRect.left, list->placement.visibleRect.top};
  ZPoint at{row.left - corner.x + 10, row.top - corner.y + 3};
  bed.Inject({{zmsg::kLeftDown, "Presets_test/listbox", at, zinput::kLeftButton, 0, true},
              {zmsg::kLeftUp, "Presets_test/listbox", at, 0, 0, true}});
  ASSERT_EQ(list->Selected(), 2);
  ZDataItem state("state");
  w->SaveState(state);
  ZControl::Destroy(w);
  w = nullptr;
  Open(xml);
  // The new window starts at the root, so D and row 2 can come from nothing but the loaded state.
  ASSERT_EQ(w->Tree()->Selection(), w->Tree()->Root());
  w->LoadState(state);
  bed.DrainPending();
  EXPECT_EQ(w->Tree()->Selection()->name.ToUtf8(), "D");
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"d0", "d1", "d2"}));
  EXPECT_EQ(w->List()->Selected(), 2);
}

// A reader or tree walk that recursed for each level without a limit could run out of stack at
// 100000 nested folders.
TEST_F(PresetsWindowTest, DeeplyNestedPresetsFileOpensWithoutACrash) {
  std::string xml;
  const int32_t depth = 100000;
  // Each level adds 20 characters to open and 12 to close, so 40 a level holds the whole text
  // without growing the string on the way.
  xml.reserve(size_t(depth) * 40);
  for (int32_t i = 0; i < depth; ++i) xml += "<Directory Name='d'>";
  xml += "<preset name='deep'/>";
  for (int32_t i = 0; i < depth; ++i) xml += "</Directory>";
  Open(xml);
  ASSERT_NE(w->Tree()->Root(), nullptr);
  // The reader refuses the nesting: the file is kept aside as damaged and the
  // window shows the empty tree the manager is left with.
  EXPECT_TRUE(manager.FileDamaged());
  EXPECT_EQ(TreeRows(), (std::vector<std::string>{""}));
}

TEST_F(PresetsWindowTest, ExportAndImportButtonsRoundTripAFolder) {
  Open("<Directory Name='Src'><preset name='p1'/><preset name='p2'/></Directory><Directory Name='Dst'/>");
  ZScriptedQuestions questions;
  // The scripted answers replace the real questions until the end of the test. They are declared
  // before the override and so outlive it.
  ZSlot<ZQuestions>::Override use{g_questionsSlot, &questions};
  std::string file = bed.folders.dir / "out.zpresets";
  // One path for each question about a file, export first and import second; both name the same
  // file.
  questions.paths = {file, file};
  questions.answers = {1};  // add beside the folder's presets
  // Sorting puts Dst on row 1 and Src on row 2, though the file has Src first.
  ClickTreeRow(2);
  ASSERT_EQ(w->Tree()->Selection()->name.ToUtf8(), "Src");
  Click("tree/export");
  ClickTreeRow(1);
  ASSERT_EQ(w->Tree()->Selection()->name.ToUtf8(), "Dst");
  Click("tree/import");
  // The tree was rebuilt: the root is selected; Dst now holds the two presets.
  ZPresetFolderItem* dst = w->Tree()->Root()->children[0];
  ASSERT_EQ(dst->name.ToUtf8(), "Dst");
  EXPECT_EQ(Caption(dst), "Dst (2)");
}

// 2024-03-07 10:00:00 UTC.
int64_t FixedClock() { return 1709805600000; }

// Reads the XML into an item and writes it back through the hex stream, giving the digits the
// exchange's answer carries for one preset. The length is passed on because the memory holds no
// terminator.
std::string HexLine(const std::string& xml) {
  ZDataItem item;
  kvtest::MemoryOf in(Quoted(xml));
  item.ReadXml(in, false);
  ZMemoryStream digits;
  ZHexStream hex(&digits);
  item.WriteXml(hex, true, false);
  return std::string(reinterpret_cast<const char*>(digits.Data()), static_cast<size_t>(digits.GetSize()));
}

TEST_F(PresetsWindowTest, SubmitReachesTheExchangeAndRebuildsTheTree) {
  InitHttpLibrary();
  ZFile::CreatePathRecursive(ZString::FromUtf8(bed.folders.dir / "tmp"));
  kvtest::TempDir files;
  kvtest::HttpsServer server(files.str());
  SetHttpCaBundle(ZString::FromUtf8(server.CaFile()));
  // Connections to port 443 on the local host are led to the port the test server picked, and the
  // CA file set just above lets its certificate verify.
  SetHttpConnectTo(ZString::FromUtf8("127.0.0.1:443:127.0.0.1:" + std::to_string(server.Port())));
  ZDateTime::Clock oldClock = ZDateTime::SetClock(&FixedClock);
  // The answer the server gives: a line with OK, then one hex line for each preset.
  files.Write("zonlinepresetexchangev11.php",
              "OK\n" + HexLine("<preset name='Theirs' ExchangeIndex='2024-03-07 09:05:01'/>") + "\n");
  Open("<preset name='Mine' setting='1'/>");
  w->webAddress = ZString("127.0.0.1/download");
  ZScriptedQuestions questions;
  questions.answers = {1};  // yes, the preset follows the rules
  {
    ZSlot<ZQuestions>::Override answering(g_questionsSlot, &questions);
    Click("listbox/OnlinePresetExchange");  // the first of the two: Submit preset
  }
  // These settings outlive the test, so they are put back before the first ASSERT, which could
  // leave the function early and pass them on to the next test.
  SetHttpConnectTo(ZString());
  SetHttpCaBundle(ZString());
  ZDateTime::SetClock(oldClock);
  // An ASSERT, because the lines below index the first request and need it to exist.
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].method, "POST");
  EXPECT_NE(server.Requests()[0].body.find("preset="), std::string::npos);
  // The received preset appears in a new ONLINE EXCHANGE folder with a count of 1.
  EXPECT_EQ(TreeRows(), (std::vector<std::string>{"", ".ONLINE EXCHANGE"}));
  EXPECT_EQ(Caption(w->Tree()->Root()->children[0]), "ONLINE EXCHANGE (1)");
}

TEST_F(PresetsWindowTest, FolderTreeInput) {
  std::string xml;
  // 18 folders: Auto-open stays off.
  for (int i = 0; i < 9; ++i) xml += "<Directory Name='F0" + std::to_string(i) + "'><Directory Name='sub'/></Directory>";
  Open(xml);
  ZPresetFolderTree* t = w->Tree();
  auto key = [&](int32_t k) {
    bed.Inject({{zmsg::kKeyDown, "Presets_test/tree", {}, 0, k}, {zmsg::kKeyUp, "Presets_test/tree", {}, 0, k}});
  };
  auto row = [&] { return t->RowOf(t->Selection()); };
  ClickTreeRow(0);
  t->SetFocus();
  // Up on the first row changes nothing; Page Down near the end stops on the last row.
  key(zkey::kUp);
  EXPECT_EQ(row(), 0);
  key(zkey::kEnd);
  // The root, nine folders and their nine subfolders make 19 rows, so the last index is 18.
  int32_t last = static_cast<int32_t>(t->Rows().size()) - 1;
  EXPECT_EQ(row(), last);
  // Up goes to row 17, from where a whole page would run past the end; the move has to stop at 18.
  key(zkey::kUp);
  key(zkey::kPageDown);
  EXPECT_EQ(row(), last);
  key(zkey::kHome);
  EXPECT_EQ(row(), 0);
  // The list follows the tree's selection.
  key(zkey::kDown);
  EXPECT_EQ(t->Selection()->name.ToUtf8(), "F00");
  EXPECT_EQ(w->FolderShown(), t->Selection());
  // A click on the expand column closes the folder; the check box column toggles its check.
  ZRect inner = t->RowsArea();
  ZPoint corner{t->placement.visibleRect.left, t->placement.visibleRect.top};
  // The middle of row 1, which is F00.
  int32_t y = inner.top - corner.y + t->RowHeight() + t->RowHeight() / 2 - t->VScrollBar()->Position();
  // F00 has depth 1, so its expand box comes after the margin and one indent; half an indent more
  // is the middle of it.
  int32_t expandX = inner.left - corner.x + t->margin + t->indent + t->indent / 2;
  bed.Inject({{zmsg::kLeftDown, "Presets_test/tree", {expandX, y}, zinput::kLeftButton, 0, true},
              {zmsg::kLeftUp, "Presets_test/tree", {expandX, y}, 0, 0, true}});
  EXPECT_FALSE(ZFolderTreeControl::IsOpen(t->Root()->children[0]));
  // Closing F00 hides its one subfolder, so 19 rows become 18, which happens to equal the old last
  // index.
  EXPECT_EQ(t->Rows().size(), size_t(last));
  t->SetShowChecks(true);
  t->Refresh();
  // The check box follows the expand column, so two indents come before it at this depth.
  int32_t checkX = inner.left - corner.x + t->margin + 2 * t->indent + t->CheckBoxSize() / 2;
  bed.Inject({{zmsg::kLeftDown, "Presets_test/tree", {checkX, y}, zinput::kLeftButton, 0, true},
              {zmsg::kLeftUp, "Presets_test/tree", {checkX, y}, 0, 0, true}});
  EXPECT_EQ(ZFolderTreeControl::CheckState(t->Root()->children[0]), 1);
  t->SetShowChecks(false);
  // The wheel scrolls the rows.
  int32_t before = t->VScrollBar()->Position();
  // The wheel message names just the window and no position, so the mouse is first moved over the
  // tree.
  bed.Inject({{zmsg::kMouseMove, "Presets_test/tree", {}, 0}});
  bed.backend->Inject(ZWindowMessage::Make(zmsg::kMouseWheel, bed.H(w), 0, -120));
  bed.DrainPending();
  EXPECT_NE(t->VScrollBar()->Position(), before);
}

TEST_F(PresetsWindowTest, AutoOpenShowsOneBranchAndEveryPresetBelow) {
  std::string xml;
  // The leading zero makes the names sort by number. With A and Inner the file has 21 folders,
  // enough for Auto-open, and A sorts before all of them onto row 1.
  for (int i = 0; i < 19; ++i) xml += "<Directory Name='G" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "'/>";
  xml += "<Directory Name='A'><preset name='a1'/><Directory Name='Inner'><preset name='a2'/></Directory></Directory>";
  Open(xml);
  ZPresetFolderTree* t = w->Tree();
  ASSERT_TRUE(w->AutoOpen());
  EXPECT_FALSE(ZFolderTreeControl::IsOpen(t->Root()->children[0]));
  ClickTreeRow(1);
  ASSERT_EQ(t->Selection()->name.ToUtf8(), "A");
  EXPECT_TRUE(ZFolderTreeControl::IsOpen(t->Selection()));
  // With Auto-open the list gathers the presets of the whole branch: a1 from A itself and a2 from
  // Inner. Such a list can't mirror one folder's order, hence the check below.
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_FALSE(w->MirrorsFolder());
}

// Every line of a word list is the same word, so whichever one is drawn the result is known:
// "ALPHA" and "beta" give "Alpha beta". An empty second list has to lead to a name made from the
// date.
TEST_F(PresetsWindowTest, RandomNamesComeFromTheWordListsOrTheDate) {
  ZString user = GetStandardFolder(kFolderUserData);
  auto write = [&](const char* name, const std::string& text) {
    std::string path = (user.ToUtf8() + "/" + name);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  };
  struct Case {
    const char* what;
    std::string first, second;
    bool words;
  } cases[] = {
      {"both lists", "ALPHA\nALPHA\nALPHA\n", "beta\nbeta\nbeta\n", true},
      {"an empty list", "ALPHA\nALPHA\n", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("WORDLIST1.txt", c.first);
    write("WORDLIST2.txt", c.second);
    std::string name = MakeRandomPresetName().ToUtf8();
    // The date form is checked by its shape alone, since the time is not fixed here: "2024-03-07
    // 10:00:00" has 19 characters, a dash at index 4 and a space at index 10.
    if (c.words)
      EXPECT_EQ(name, "Alpha beta");
    else
      EXPECT_TRUE(name.size() >= 19 && name[4] == '-' && name[10] == ' ') << name;
  }
}

// The three spellings of br become a line break and other tags vanish, even one that is never
// closed. A stray '>' is dropped, which leaves two spaces in "a  b", while a lone '<' stays as
// text.
TEST(MarkupToPlainText, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"one<br>two", "one\ntwo"},
      {"a<br />b<br/>c", "a\nb\nc"},
      {"<b>Bold</b> &amp;", "Bold &"},
      {"a > b", "a  b"},
      {"a < b", "a < b"},
      {"x<i>y", "xy"},
      {"x&nbsp;y", "x y"},
      {"&lt;tag&gt; &quot;q&quot; &apos;", "<tag> \"q\" '"},
      {"", ""},
  };
  for (const Case& c : cases) {
    ZString text = ZString::FromUtf8(c.in);
    MarkupToPlainText(text);
    EXPECT_EQ(text.ToUtf8(), c.out) << c.in;
  }
}

}  // namespace
