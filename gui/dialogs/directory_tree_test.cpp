// The directory tree on real temporary folders: listing order and priorities, the
// leaf probe, recursive opening over links and deep trees, names that are not
// UTF-8, path selection, and the folder buttons answered by a scripted answerer.
#include "gui/lists/directory_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/path.h"
#include "data/standard_folders.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/button.h"
#include "gui/lists/popup_menu.h"
#include "gui/dialogs/window_questions.h"
#include "gui/lists/favourite_paths.h"
#include "gui/lists/list_item.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"
#include "io/file.h"
#include "tests/support/scripted_questions.h"

namespace {

namespace fs = std::filesystem;

ZString U(const std::string& s) { return ZString::FromUtf8(s); }

struct DirectoryTrees : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {400, 400});
  ZScriptedQuestions questions;
  ZSlot<ZQuestions>::Override useQuestions{g_questionsSlot, &questions};
  std::string base = bed.folders.dir / "root";
  ZDirectoryTree* tree = nullptr;
  int32_t selections = 0;

  struct Counter : ZEventReceiver {
    int32_t* n = nullptr;
    void On(ZEventArgs24*) { ++*n; }
  } counter;

  DirectoryTrees() {
    counter.n = &selections;
    style.metrics[ztree::kMetricItemHeight] = 18;
    w->SetStyle(&style);
    fs::create_directories(base);
  }
  ~DirectoryTrees() override { bed.Delete(w); }
  ZDirectoryTree* Make(const std::string& root, bool decorated = true) {
    tree = new ZDirectoryTree(w, ZString("tree"), U(root), false, decorated);
    tree->placement.size = {300, 300};
    tree->autoSize = false;
    tree->selectionChanged.Connect(&counter, &Counter::On);
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
    selections = 0;
    return tree;
  }
  void Buttons(bool plain = false) {
    tree->CreateButtonBar(nullptr, plain);
    tree->ComputeMinimalSize();
    w->RelayoutWindow();
  }
  void Dir(const std::string& rel) { fs::create_directories(base + "/" + rel); }
  std::vector<std::string> Names(ZDirectoryItem* item) {
    std::vector<std::string> out;
    for (ZDirectoryItem* c : tree->ChildrenOf(item)) out.push_back(c->displayText.ToUtf8());
    return out;
  }
  ZDirectoryItem* At(const std::string& rel) { return tree->FindItemByPath(U(rel), false); }
  void Click(const char* id) {
    std::string path = std::string("w/tree/") + id;
    bed.clock.Advance(1000);  // no click pairs with the one before into a double click
    bed.Inject({{zmsg::kMouseMove, path, {}}, {zmsg::kLeftDown, path, {}}, {zmsg::kLeftUp, path, {}}});
  }
};

TEST_F(DirectoryTrees, NaturalOrderWithAPriorityFolderLast) {
  for (const char* d : {"b10", "b9", "A", "a0", ".hidden"}) Dir(d);
  std::ofstream(base + "/a0/.dirsettings") << "<Dir priority=\"1\" font=\"BOLD\"/>";
  Make(base);
  EXPECT_EQ(Names(tree->Root()), (std::vector<std::string>{"A", "b9", "b10", "a0"}));
  EXPECT_EQ(At("a0")->fontIndex, 1);
  EXPECT_EQ(At("A")->fontIndex, -1);
  // Undecorated trees read no settings.
  ZControl::Destroy(tree);
  Make(base, false);
  EXPECT_EQ(Names(tree->Root()), (std::vector<std::string>{"A", "a0", "b9", "b10"}));
}

// A name starting with "." is hidden, but not the plug-in folders in the home folder,
// nor the folders on the way to the one chosen.
TEST_F(DirectoryTrees, DotFoldersAreHiddenButThePluginFoldersAndTheWayToTheCurrentOne) {
  const std::string home = GetStandardFolder(kFolderProfile).ToUtf8();
  ASSERT_EQ(home.rfind(bed.folders.dir.str(), 0), 0u) << "the test's own home: " << home;
  for (const char* d : {".vst", ".vst3", ".clap", ".cache", ".config/kiverno/deep", "Music"})
    fs::create_directories(home + "/" + d);
  Make(home);
  EXPECT_EQ(Names(tree->Root()), (std::vector<std::string>{".clap", ".vst", ".vst3", "Music"}));
  tree->SelectPath(U(home + "/.config/kiverno/deep"), false);
  ASSERT_NE(tree->Selection(), nullptr);
  EXPECT_EQ(tree->GetPath(tree->Selection()).ToUtf8(), home + "/.config/kiverno/deep");
  EXPECT_EQ(Names(tree->Root()), (std::vector<std::string>{".clap", ".config", ".vst", ".vst3", "Music"}));
  // Elsewhere a plug-in folder's name is hidden like any other.
  Dir("a/.vst");
  ZControl::Destroy(tree);
  Make(base);
  EXPECT_EQ(Names(At("a")), (std::vector<std::string>{}));
}

TEST_F(DirectoryTrees, TheLeafProbe) {
  Dir("only-hidden/.x");
  Dir("full/sub");
  Dir("empty");
  Make(base);
  EXPECT_FALSE(tree->HasChildItems(At("only-hidden")));
  EXPECT_TRUE(tree->HasChildItems(At("full")));
  EXPECT_FALSE(tree->HasChildItems(At("empty")));
  // Listed once opened; a folder made on disk shows after closing and reopening.
  ZDirectoryItem* full = At("full");
  tree->ToggleOpen(full);
  EXPECT_EQ(Names(full), std::vector<std::string>{"sub"});
  Dir("full/sub2");
  tree->ToggleOpen(full);
  tree->ToggleOpen(full);
  EXPECT_EQ(Names(full), (std::vector<std::string>{"sub", "sub2"}));
}

TEST_F(DirectoryTrees, AnUnreadableFolderListsNothingAndLosesItsBox) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  Dir("locked/inner");
  ::chmod((base + "/locked").c_str(), 0);
  Make(base);
  ZDirectoryItem* locked = At("locked");
  tree->ToggleOpen(locked);
  EXPECT_TRUE(tree->ChildrenOf(locked).empty());
  EXPECT_FALSE(tree->HasChildItems(locked));
  ::chmod((base + "/locked").c_str(), 0755);
}

TEST_F(DirectoryTrees, OpeningEverythingBelowNeverFollowsLinksAndIsBounded) {
  Dir("a/b");
  fs::create_directory_symlink(base + "/a", base + "/a/b/loop");
  fs::create_directory_symlink(base, base + "/a/up");
  std::string deep = "deep";
  for (int32_t i = 0; i < ZDirectoryTree::kMaxOpenDepth + 8; ++i) deep += "/d";
  Dir(deep);
  Make(base);
  tree->SetOpenRecursive(nullptr, true);
  tree->Refresh();
  ZDirectoryItem* b = At("a/b");
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(ZDirectoryTree::IsOpen(b));
  ZDirectoryItem* loop = At("a/b/loop");
  ASSERT_NE(loop, nullptr);  // shown
  EXPECT_TRUE(loop->link);
  EXPECT_FALSE(ZDirectoryTree::IsOpen(loop));
  EXPECT_FALSE(loop->listing & ZDirectoryItem::kListed);
  EXPECT_FALSE(ZDirectoryTree::IsOpen(At("a/up")));
  // The deep chain opens down to the bound and no further.
  int32_t open = 0;
  for (ZDirectoryItem* at = At("deep"); at && !at->children.empty(); at = at->children[0]) open += ZDirectoryTree::IsOpen(at);
  EXPECT_EQ(open, ZDirectoryTree::kMaxOpenDepth);
}

TEST_F(DirectoryTrees, NamesThatAreNotUtf8AreShownButNeverActedOn) {
  // The decoded name of "\xff" is U+FFFD, whose UTF-8 names another folder.
  Dir("\xff/inner");
  Dir("\xef\xbf\xbd/kept");
  Make(base);
  std::vector<ZDirectoryItem*> odd;
  for (ZDirectoryItem* c : tree->ChildrenOf(tree->Root()))
    if (c->undecodable) odd.push_back(c);
  ASSERT_EQ(odd.size(), 1u);
  ZDirectoryItem* item = odd[0];
  EXPECT_FALSE(tree->HasChildItems(item));
  EXPECT_TRUE(tree->ChildrenOf(item).empty());
  EXPECT_FALSE(tree->CanModifyItem(item));
  tree->SelectItem(item, false);
  EXPECT_TRUE(tree->GetChosenPath().IsEmpty());
  // Clicking its row does not select it, and says why; the buttons ask nothing and
  // change nothing.
  tree->SelectItem(tree->Root(), false);
  Buttons();
  ZRect inner = tree->placement.clientRect;
  int32_t row = tree->RowOf(item);
  bed.Inject({{zmsg::kLeftDown, "w/tree", {inner.left + 60, inner.top + row * tree->RowHeight() + 5}, 0, 0, true}});
  EXPECT_EQ(tree->Selection(), tree->Root());
  ASSERT_EQ(questions.asked.size(), 1u);
  EXPECT_NE(questions.asked[0].find("not valid UTF-8 text, so it cannot be chosen"), std::string::npos)
      << questions.asked[0];
  questions.asked.clear();
  tree->SelectItem(item, false);
  questions.answers = {1};
  questions.edits = {"renamed", "new"};
  for (const char* id : {"rename", "delete", "create"}) Click(id);
  EXPECT_TRUE(questions.asked.empty());
  EXPECT_TRUE(fs::exists(base + "/\xff/inner"));
  EXPECT_TRUE(fs::exists(base + "/\xef\xbf\xbd/kept"));
}

// A control character in a folder's name is drawn as its picture, not as a line
// break that cuts the row; the folder chosen is the one on disk.
TEST_F(DirectoryTrees, ControlCharactersInANameAreShownVisibly) {
  Dir("new\nline");
  Dir("tab\there\x7f");
  Make(base);
  std::vector<std::string> shown;
  ZDirectoryItem* broken = nullptr;
  for (ZDirectoryItem* c : tree->ChildrenOf(tree->Root())) {
    shown.push_back(c->displayText.ToUtf8());
    if (c->name.ToUtf8() == "new\nline") broken = c;
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"new\u240Aline", "tab\u2409here\u2421"}));
  ASSERT_NE(broken, nullptr);
  tree->SelectItem(broken, false);
  EXPECT_EQ(tree->GetChosenPath().ToUtf8(), base + "/new\nline");
}

TEST_F(DirectoryTrees, SingleBranchClicksSurviveTheClosingOfTheirBranch) {
  Dir("a/b/c");
  Dir("z/y");
  Make(base);
  tree->treeFlags |= ztree::kSingleBranch | ztree::kCloseTopLevelFirst;
  tree->SelectPath(U(base + "/a/b/c"), false);
  tree->Refresh();
  // Closing the top level drops the clicked folder's item; the click finds it again.
  ZDirectoryItem* b = At("a/b");
  int32_t row = tree->RowOf(b);
  ASSERT_GT(row, 0);
  const ZRect& inner = tree->placement.clientRect;
  bed.Inject({{zmsg::kLeftDown, "w/tree", {inner.left + 80, inner.top + row * tree->RowHeight() + 5}, 0, 0, true}});
  EXPECT_EQ(tree->GetPath(tree->Selection()).ToUtf8(), base + "/a/b");
  EXPECT_TRUE(ZDirectoryTree::IsOpen(At("a/b")));
  EXPECT_FALSE(ZDirectoryTree::IsOpen(At("z")));
}

TEST_F(DirectoryTrees, PathsAndSelection) {
  Dir("a/b/c");
  Make(base + "/");
  EXPECT_EQ(tree->GetItemPath(At("a/b")).ToUtf8(), base + "/a/b");  // no doubled slash
  EXPECT_EQ(tree->GetItemRelativePath(At("a/b")).ToUtf8(), "a/b");
  tree->SelectPath(U(base + "/a/b/c"), true);
  bed.DrainPending();
  EXPECT_EQ(tree->Selection(), At("a/b/c"));
  EXPECT_TRUE(ZDirectoryTree::IsOpen(At("a/b")));
  EXPECT_EQ(selections, 1);
  EXPECT_EQ(tree->GetPath(nullptr).ToUtf8(), base + "/");
  // Outside the root, or below a missing folder: the root, or the deepest folder found.
  for (const char* outside : {"/somewhere/else", "/"}) {
    tree->SelectPath(U(outside), false);
    EXPECT_EQ(tree->Selection(), tree->Root()) << outside;
  }
  tree->SelectPath(U(base + "/../root/a"), false);
  EXPECT_EQ(tree->Selection(), tree->Root());
  tree->SelectPath(U(base + "/a/missing"), false);
  EXPECT_EQ(tree->Selection(), At("a"));
}

TEST_F(DirectoryTrees, TheEmptyRootListsTheDrivesThenTheStandardFolders) {
  for (int32_t kind : {kFolderProfile, kFolderDesktop, kFolderDocuments, kFolderDownloads})
    ZFile::CreatePathRecursive(GetStandardFolder(kind));
  // Mounts may come and go on a shared machine: the tree is compared with a mount
  // list that held both before and after it was built.
  ZStringArray drives;
  for (int attempt = 0; attempt < 5; ++attempt) {
    ZStringArray before, after;
    ZFile::GetDriveList(before);
    Make("");
    ZFile::GetDriveList(after);
    bool same = before.Count() == after.Count();
    for (int32_t i = 0; same && i < before.Count(); ++i) same = before[i] == after[i];
    drives = before;
    if (same) break;
  }
  std::vector<ZDirectoryItem*> children = tree->ChildrenOf(tree->Root());
  ASSERT_EQ(children.size(), static_cast<size_t>(drives.Count()) + 4);
  // The drives in the tree's one order (the mounts' own order is the system's).
  std::vector<std::unique_ptr<ZDirectoryItem>> owned;
  std::vector<ZDirectoryItem*> sorted;
  for (const ZString& drive : drives) {
    owned.push_back(std::make_unique<ZDirectoryItem>());
    owned.back()->name = drive;
    owned.back()->isFolder = true;
    sorted.push_back(owned.back().get());
  }
  SortDirectoryItems(sorted);
  for (int32_t i = 0; i < drives.Count(); ++i) {
    EXPECT_EQ(children[i]->displayText.ToUtf8(), sorted[i]->name.ToUtf8());  // shown in full
    EXPECT_TRUE(tree->HasChildItems(children[i]));  // never probed
    EXPECT_FALSE(children[i]->listing & ZDirectoryItem::kProbed);
    EXPECT_FALSE(tree->CanModifyItem(children[i]));
  }
  for (size_t i = drives.Count(); i < children.size(); ++i) {
    EXPECT_EQ(children[i]->priority, 1);
    EXPECT_EQ(children[i]->displayText, ExtractFileName(children[i]->name));
    EXPECT_FALSE(tree->CanModifyItem(children[i]));
  }
  // A folder below the home folder is found through its full path.
  ZString docs = GetStandardFolder(kFolderDocuments);
  ZFile::CreatePathRecursive(JoinPath(docs, ZString("x")));
  tree->SelectPath(JoinPath(docs, ZString("x")), false);
  EXPECT_EQ(tree->GetPath(tree->Selection()), JoinPath(docs, ZString("x")));
  EXPECT_TRUE(tree->CanModifyItem(tree->Selection()));
}

TEST_F(DirectoryTrees, RenameRefusesBadNamesAndReportsATakenOne) {
  Dir("old");
  Dir("taken");
  Make(base);
  Buttons();
  ZControl* b = bed.Find("w/tree/rename");
  ASSERT_NE(b, nullptr);
  tree->SelectPath(U(base + "/old"), false);
  questions.edits = {"x.", "a|b", "  ", "taken", "  fresh  "};
  for (int32_t i = 0; i < 5; ++i) Click("rename");
  std::vector<std::string> want = {
      "Rename directory \"old\" to: old", "\"x.\" is not a valid directory name.",
      "Rename directory \"old\" to: old", "\"a|b\" is not a valid directory name.",
      "Rename directory \"old\" to: old", "\"\" is not a valid directory name.",
      "Rename directory \"old\" to: old"};
  ASSERT_GE(questions.asked.size(), want.size() + 2);
  EXPECT_EQ(std::vector<std::string>(questions.asked.begin(), questions.asked.begin() + want.size()), want);
  EXPECT_NE(questions.asked[want.size()].find("taken"), std::string::npos);  // reported, nothing replaced
  EXPECT_TRUE(fs::exists(base + "/taken"));
  EXPECT_TRUE(fs::exists(base + "/fresh"));
  EXPECT_FALSE(fs::exists(base + "/old"));
  EXPECT_EQ(tree->Selection()->name.ToUtf8(), "fresh");
}

TEST_F(DirectoryTrees, CreateKeepsNestedLevelsBelowTheParent) {
  Dir("p");
  Make(base);
  Buttons();
  tree->SelectPath(U(base + "/p"), false);
  questions.edits = {" a/b ", "../x", "a/../../y"};
  Click("create");
  EXPECT_TRUE(fs::is_directory(base + "/p/a/b"));
  EXPECT_EQ(tree->GetPath(tree->Selection()).ToUtf8(), base + "/p/a/b");
  tree->SelectPath(U(base + "/p"), false);
  Click("create");
  Click("create");
  EXPECT_FALSE(fs::exists(base + "/x"));
  EXPECT_FALSE(fs::exists(base + "/y"));
  EXPECT_FALSE(fs::exists(bed.folders.dir / "y"));
  ASSERT_EQ(questions.asked.size(), 5u);
  EXPECT_EQ(questions.asked[0], "Enter new directory name: ");
  EXPECT_EQ(questions.asked[2], "\"../x\" is not a valid directory name.");
  EXPECT_EQ(questions.asked[4], "\"a/../../y\" is not a valid directory name.");
}

TEST_F(DirectoryTrees, DeleteAsksWithTheNameLiterallyAndSelectsTheRowAbove) {
  Dir("a/a1/a11");
  Dir("a<b&c");
  Dir("z");
  Make(base);
  Buttons();
  // "a" is open down to a11, so the row above "a<b&c" is a11.
  tree->SelectPath(U(base + "/a/a1/a11"), false);
  tree->SelectPath(U(base + "/a<b&c"), false);
  ASSERT_EQ(Names(tree->Root()), (std::vector<std::string>{"a", "a<b&c", "z"}));
  questions.answers = {0, 1, 1};
  Click("delete");
  EXPECT_TRUE(fs::exists(base + "/a<b&c"));
  selections = 0;
  Click("delete");
  ASSERT_EQ(questions.asked.size(), 2u);
  EXPECT_NE(questions.asked[1].find("<cred>a&lt;b&amp;c</cred>"), std::string::npos) << questions.asked[1];
  EXPECT_FALSE(fs::exists(base + "/a<b&c"));
  EXPECT_EQ(tree->Selection(), At("a/a1/a11"));
  EXPECT_EQ(selections, 1);
  // Without a previous sibling the parent is selected.
  tree->SelectPath(U(base + "/a"), false);
  Click("delete");
  EXPECT_EQ(tree->Selection(), tree->Root());
  EXPECT_EQ(Names(tree->Root()), std::vector<std::string>{"z"});
  // The root itself is never deleted.
  questions.asked.clear();
  Click("delete");
  EXPECT_TRUE(questions.asked.empty());
}

// The boxes of the window answerer, pressed by the scripted driver; the typed names
// come from a list, as the text entry dialog would give them.
struct TypedNames : ZWindowQuestions {
  using ZWindowQuestions::ZWindowQuestions;
  std::vector<std::string> typed;
  bool EditTextWithInfo(const ZString&, ZString& text, const ZString&, ZString&) override {
    if (typed.empty()) return false;
    text = ZString::FromUtf8(typed.front());
    typed.erase(typed.begin());
    return true;
  }
};

TEST_F(DirectoryTrees, TheBoxesThroughTheScriptedDriver) {
  Dir("a<b&c");
  Dir("keep");
  Make(base);
  Buttons();
  TypedNames boxes(w);
  ZSlot<ZQuestions>::Override useBoxes(g_questionsSlot, &boxes);
  // An invalid name shows the error box, closed by its button; nothing is renamed.
  tree->SelectPath(U(base + "/keep"), false);
  boxes.typed = {"x."};
  bed.Script({ZScriptStep::Press("Close")});
  Click("rename");
  EXPECT_FALSE(bed.scriptFailed);
  EXPECT_TRUE(fs::exists(base + "/keep"));
  // "No" keeps the folder, "Yes" deletes it.
  tree->SelectPath(U(base + "/a<b&c"), false);
  bed.Script({ZScriptStep::Press("No")});
  Click("delete");
  EXPECT_TRUE(fs::exists(base + "/a<b&c"));
  bed.Script({ZScriptStep::Press("Yes")});
  Click("delete");
  EXPECT_FALSE(bed.scriptFailed);
  EXPECT_FALSE(fs::exists(base + "/a<b&c"));
  EXPECT_EQ(Names(tree->Root()), std::vector<std::string>{"keep"});
}

TEST_F(DirectoryTrees, AFixedRootHasOnlyTheThreeButtons) {
  Make(base);
  tree->CreateButtonBar(nullptr, false);
  std::vector<std::string> ids;
  for (ZControl* c : tree->Children())
    if (c != tree->VScrollBar()) ids.push_back(c->Id().ToUtf8());
  EXPECT_EQ(ids, (std::vector<std::string>{"create", "rename", "delete"}));
  ZControl::Destroy(tree);
  Make("");
  Buttons(true);
  ids.clear();
  for (ZControl* c : tree->Children())
    if (c != tree->VScrollBar()) ids.push_back(c->Id().ToUtf8());
  EXPECT_EQ(ids, (std::vector<std::string>{"create", "rename", "delete", "Root", "Home", "Desktop", "Documents",
                                           "Downloads", "Drives", "Favourites"}));
  EXPECT_EQ(tree->quickAccessPaths.Count(), 5);
  EXPECT_EQ(tree->quickAccessPaths[1], GetStandardFolder(kFolderProfile));
  // Create does nothing with no folder chosen under the computer's root.
  Click("create");
  EXPECT_TRUE(questions.asked.empty());
  // "Home" makes the home folder the root.
  Click("Home");
  EXPECT_EQ(tree->GetRootPath(), GetStandardFolder(kFolderProfile));
}

TEST_F(DirectoryTrees, Favourites) {
  Dir("fav");
  Make(base);
  ZStringArray paths;
  tree->GetFavouriteMenuPaths(paths);
  EXPECT_TRUE(paths.IsEmpty());
  EXPECT_FALSE(ZFile::Exists(FavouritePathsFile()));
  tree->SelectPath(U(base + "/fav"), false);
  tree->OnFavouriteChosen(kFavouriteAddValue);
  EXPECT_TRUE(ZFile::Exists(FavouritePathsFile()));
  tree->GetFavouriteMenuPaths(paths);
  ASSERT_EQ(paths.Count(), 1);
  tree->OnFavouriteChosen(kFavouriteAddValue);
  tree->OnFavouriteChosen(kFavouriteRemoveValue);
  tree->OnFavouriteChosen(kFavouriteRemoveValue);
  std::string fav = base + "/fav";
  ASSERT_EQ(questions.asked.size(), 2u);
  EXPECT_EQ(questions.asked[0], "Directory '" + fav + "' already is in the Favourites.");
  EXPECT_EQ(questions.asked[1], "Directory '" + fav + "' is not present in the Favourites.");
  // A favourite that is gone is offered for removal.
  tree->GetFavouriteMenuPaths(paths);
  tree->OnFavouriteChosen(kFavouriteAddValue);
  tree->GetFavouriteMenuPaths(paths);
  fs::remove(fav);
  questions.answers = {1};
  tree->OnFavouriteChosen(0);
  ASSERT_EQ(questions.asked.size(), 3u);
  EXPECT_EQ(questions.asked[2], "Directory '" + fav + "' doesn't exist. Do you want to remove it from the favourites?");
  tree->GetFavouriteMenuPaths(paths);
  EXPECT_TRUE(paths.IsEmpty());
  // A favourite that exists becomes the selection under the computer's root.
  Dir("there");
  ZStringArray none;
  AddFavouritePath(U(base + "/there"), none);
  tree->GetFavouriteMenuPaths(paths);
  tree->OnFavouriteChosen(0);
  EXPECT_TRUE(tree->GetRootPath().IsEmpty());
  EXPECT_EQ(tree->GetPath(tree->Selection()).ToUtf8(), base + "/there");
}

TEST_F(DirectoryTrees, TheFavouritesAndDrivesMenus) {
  Dir("fav");
  Make("");
  Buttons();
  tree->SelectPath(U(base + "/fav"), false);
  auto rows = [&] {
    std::vector<std::string> texts;
    ZPopupMenu* m = tree->Popup();
    for (int32_t i = 0; m && i < m->GetCount(); ++i)
      texts.push_back(m->Item(i) ? std::to_string(m->Item(i)->UserValue()) : std::string("-"));
    return texts;
  };
  // No file: the two commands alone; the first adds the selected folder.
  Click("Favourites");
  ASSERT_NE(tree->Popup(), nullptr);
  EXPECT_EQ(rows(), (std::vector<std::string>{"10000", "10001"}));
  bed.Inject({{zmsg::kKeyDown, "Menu", {}, 0, zkey::kEnter}});  // the first row is highlighted
  EXPECT_TRUE(ZFile::Exists(FavouritePathsFile()));
  // Now the favourite, a separator, the commands; choosing it selects the folder.
  tree->SelectPath(U(base), false);
  ZPopupMenu* first = tree->Popup();
  Click("Favourites");
  EXPECT_NE(first, tree->Popup());
  std::vector<std::string> r = rows();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r, (std::vector<std::string>{"0", "0", "10000", "10001"}));  // the favourite, the separator
  EXPECT_EQ(tree->popupPaths[0].ToUtf8(), base + "/fav");
  bed.Inject({{zmsg::kKeyDown, "Menu", {}, 0, zkey::kEnter}});  // the first row is highlighted
  EXPECT_EQ(tree->GetPath(tree->Selection()).ToUtf8(), base + "/fav");
  // The drives menu replaces it and lists the mount points.
  Click("Drives");
  ZStringArray drives;
  ZFile::GetDriveList(drives);
  EXPECT_EQ(rows().size(), static_cast<size_t>(drives.Count()));
  EXPECT_EQ(tree->popupPaths.Count(), drives.Count());
}

}  // namespace

namespace {

TEST(SortDirectoryItems, PriorityThenFilesThenNaturalNamesStably) {
  struct In {
    const char* name;
    uint8_t priority;
    bool folder;
  } in[] = {{"b10", 0, true}, {"zeta", 1, true}, {"b9", 0, true}, {"file", 0, false},
            {"007", 0, true}, {"7", 0, true},    {"A", 0, true},  {"alpha", 1, true}};
  std::vector<ZDirectoryItem*> items;
  for (const In& i : in) {
    auto* item = new ZDirectoryItem();
    item->name = ZString::FromUtf8(i.name);
    item->priority = i.priority;
    item->isFolder = i.folder;
    items.push_back(item);
  }
  SortDirectoryItems(items);
  std::vector<std::string> names;
  for (ZDirectoryItem* item : items) names.push_back(item->name.ToUtf8());
  // "007" and "7" are equal in every order: they keep the listing's order.
  EXPECT_EQ(names, (std::vector<std::string>{"file", "007", "7", "A", "b9", "b10", "alpha", "zeta"}));
  for (ZDirectoryItem* item : items) delete item;
}

}  // namespace
