// The file list, the file selector and the folder and file selection windows over
// real temporary folders, driven through the test bed.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/file_filter.h"
#include "core/random.h"
#include "data/data_item.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/edit.h"
#include "gui/dialogs/window_questions.h"
#include "gui/lists/directory_tree.h"
#include "gui/lists/file_list_box.h"
#include "gui/dialogs/file_selector.h"
#include "gui/dialogs/selection_windows.h"
#include "gui/window/control_testing.h"
#include "gui/window/top_level_window.h"
#include "tests/support/gui_test_bed.h"
#include "tests/support/scripted_questions.h"

namespace {

namespace fs = std::filesystem;

// The tests build paths as UTF-8 std::string and convert them here, so expected values can be
// compared byte for byte with ToUtf8().
ZString U(const std::string& s) { return ZString::FromUtf8(s); }

// The order of the members matters: fonts, w and base are initialised from bed, so bed comes first
// and is destroyed last.
struct Selection : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {600, 400});
  ZScriptedQuestions questions;
  // Puts the scripted answers in the global slot for the length of a test. Declared after
  // questions, so the override ends before the object it points to is destroyed.
  ZSlot<ZQuestions>::Override useQuestions{g_questionsSlot, &questions};
  std::string base = bed.folders.dir / "root";

  Selection() {
    w->SetStyle(&style);
    fs::create_directories(base);
  }
  // The body runs before the members are destroyed, so w is deleted while style and bed are still
  // there. Destructors of derived fixtures run earlier still, with w alive.
  ~Selection() override { bed.Delete(w); }
  // Creates the parent folders first, since an ofstream does not make them: "sub/keep" gives the
  // folder sub and a file in it. The content is the single letter x, which the rename test reads
  // back.
  void File(const std::string& rel) {
    fs::create_directories(fs::path(base + "/" + rel).parent_path());
    std::ofstream(base + "/" + rel) << "x";
  }
  void Show() {
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    // Work posted during the showing and layout is run here, so a test starts from a settled
    // window.
    bed.DrainPending();
  }
  // Reads displayText, the name as shown, which can lack the extension. Tests that need the real
  // file name read the item's name instead.
  static std::vector<std::string> Rows(ZFileListBox* list) {
    std::vector<std::string> out;
    for (ZFileListItem* item : list->Items()) out.push_back(item->displayText.ToUtf8());
    return out;
  }
};

// ---- The file list ----

struct FileLists : Selection {
  ZFileListBox* list = nullptr;
  ZFileFilterList filters;
  // The list is made as a child of w and filled before the window is shown. A null filter lists
  // files of every extension.
  ZFileListBox* Make(bool folders, bool icons, const ZFileFilterList* with) {
    list = new ZFileListBox(w, ZString("files"), folders, icons);
    list->placement.size = {400, 300};
    list->autoSize = false;
    list->SetFolder(U(base), with);
    Show();
    return list;
  }
};

// With wav as the one extension, notes.txt is left out and song.wav reads "song". With two
// filters, or with none, both files are listed under their full names.
TEST_F(FileLists, ASingleExtensionIsHiddenAndTwoFiltersShowFullNames) {
  File("song.wav");
  File("notes.txt");
  filters.Add("Audio files", "wav");
  Make(false, false, &filters);
  EXPECT_EQ(Rows(list), std::vector<std::string>{"song"});
  ZFileFilterList two;
  two.Add("Audio files", "wav");
  two.Add("Text files", "txt");
  list->SetFolder(U(base), &two);
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"notes.txt", "song.wav"}));
  list->SetFolder(U(base), nullptr);
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"notes.txt", "song.wav"}));
}

TEST_F(FileLists, IconsRaiseTheRowHeightTo18) {
  auto* plain = new ZFileListBox(w, ZString("a"), false, false);
  auto* icons = new ZFileListBox(w, ZString("b"), false, true);
  EXPECT_EQ(plain->itemHeight, 0);  // measured from the rows
  EXPECT_EQ(icons->itemHeight, 18);
  File("x.txt");
  icons->SetFolder(U(base), nullptr);
  Show();
  EXPECT_EQ(icons->RowHeight(), 18);
}

// Digits compare as numbers, so 2 comes before 3 and 10, and case is ignored, so Track3 sits
// between track2 and track10. 0dir would sort first by name but comes last as a folder.
TEST_F(FileLists, NaturalOrderWithFilesBeforeFolders) {
  for (const char* f : {"track10", "track2", "Track3", "a"}) File(f);
  fs::create_directories(base + "/0dir");
  Make(true, false, nullptr);
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"a", "track2", "Track3", "track10", "0dir"}));
  EXPECT_TRUE(list->Items().back()->isFolder);
  // A folder entry is no file to act on.
  list->SelectOnly(4, false);
  EXPECT_TRUE(list->GetSelectedFilePath().IsEmpty());
  list->SelectOnly(1, false);
  EXPECT_EQ(list->GetSelectedFilePath().ToUtf8(), base + "/track2");
}

TEST_F(FileLists, DeleteAsksWithTheNameEscapedAndNoKeepsTheFile) {
  File("a<b&c.txt");
  File("z.txt");
  Make(false, false, nullptr);
  list->SelectOnly(0, false);
  list->SetFocus();
  // Answers are used in order: 0 to the first question keeps the file, 1 to the second deletes it.
  questions.answers = {0, 1};
  bed.Inject({{zmsg::kKeyDown, "w/files", {}, 0, 46}, {zmsg::kKeyUp, "w/files", {}, 0, 46}});
  EXPECT_TRUE(fs::exists(base + "/a<b&c.txt"));
  ASSERT_EQ(questions.asked.size(), 1u);
  // The question text is markup itself, so the less-than sign and the ampersand in the file name
  // have to arrive escaped, or they would be read as part of it.
  EXPECT_NE(questions.asked[0].find("<cred>a&lt;b&amp;c.txt</cred>"), std::string::npos) << questions.asked[0];
  bed.Inject({{zmsg::kKeyDown, "w/files", {}, 0, 46}, {zmsg::kKeyUp, "w/files", {}, 0, 46}});
  EXPECT_FALSE(fs::exists(base + "/a<b&c.txt"));
  EXPECT_EQ(Rows(list), std::vector<std::string>{"z.txt"});
}

TEST_F(FileLists, RenameAddsTheHiddenExtensionAndKeepsTheFileCurrent) {
  for (const char* f : {"a.wav", "b.wav", "c.wav"}) File(f);
  filters.Add("Audio files", "wav");
  Make(false, false, &filters);
  list->CreateFileButtons(nullptr, false);
  list->SelectOnly(0, false);
  // The spaces round the first name are trimmed and the hidden extension is added, giving zz.wav.
  // The file thereby moves from the first row to the last, and the current row has to follow it.
  questions.edits = {"  zz  ", "y.wav"};
  list->RenameSelected();
  // The question shows the file as the list does, as a and not a.wav.
  EXPECT_EQ(questions.asked.at(0), "Rename file \"a\" to: a");
  EXPECT_TRUE(fs::exists(base + "/zz.wav"));
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"b", "c", "zz"}));
  ASSERT_NE(list->CurrentItem(), nullptr);
  EXPECT_EQ(list->CurrentItem()->name.ToUtf8(), "zz.wav");
  // A typed name that already has the extension keeps it once.
  list->RenameSelected();
  EXPECT_TRUE(fs::exists(base + "/y.wav"));
  EXPECT_EQ(list->CurrentItem()->name.ToUtf8(), "y.wav");
}

TEST_F(FileLists, RenameRefusesNamesThatLeaveTheFolderAndReportsAClash) {
  File("sub/keep");
  File("old");
  File("taken");
  Make(false, false, nullptr);
  list->SelectOnly(list->FindItemByName(ZString("old")), false);
  questions.edits = {"../x", "a/b", "..", "taken"};
  for (int32_t i = 0; i < 4; ++i) list->RenameSelected();
  // Each of the four tries records two entries, the rename question and then the refusal, so the
  // refusals are at the odd indices 1, 3, 5 and 7.
  ASSERT_EQ(questions.asked.size(), 8u);
  EXPECT_EQ(questions.asked[1], "\"../x\" is not a valid directory name.");
  EXPECT_EQ(questions.asked[3], "\"a/b\" is not a valid directory name.");
  EXPECT_EQ(questions.asked[5], "\"..\" is not a valid directory name.");
  EXPECT_NE(questions.asked[7].find("taken"), std::string::npos);
  EXPECT_TRUE(fs::exists(base + "/old"));
  std::ifstream taken(base + "/taken");
  std::string text;
  taken >> text;
  EXPECT_EQ(text, "x");
  // base is the folder root inside the bed's folder, so "../x" would have landed one level up, at
  // this path.
  EXPECT_FALSE(fs::exists(bed.folders.dir / "x"));
  EXPECT_FALSE(fs::exists(base + "/a"));
  EXPECT_EQ(list->CurrentItem()->name.ToUtf8(), "old");
}

TEST_F(FileLists, WithoutACurrentFileRenameAndDeleteDoNothing) {
  Make(false, false, nullptr);
  // Answers are supplied although no question is expected: if one were asked, it would be recorded
  // in asked and the check below would fail.
  questions.answers = {1};
  questions.edits = {"x"};
  list->RenameSelected();
  list->DeleteSelected();
  EXPECT_TRUE(questions.asked.empty());
}

// The byte 0xFF cannot occur in UTF-8, while EF BF BD is the valid encoding of the replacement
// character U+FFFD. A lossy conversion of the first name could therefore yield the second, and
// acting on it would hit the wrong file. Both files have to survive.
TEST_F(FileLists, ANameThatIsNotUtf8IsShownDisabledAndNeverActedOn) {
  File("\xff.txt");
  File("\xef\xbf\xbd.txt");
  Make(false, false, nullptr);
  ASSERT_EQ(list->GetCount(), 2);
  // The test does not rely on the order of the two rows; it finds the odd one by its flag.
  int32_t odd = list->Items()[0]->undecodable ? 0 : 1;
  EXPECT_FALSE(list->Items()[odd]->GetEnabled());
  list->SelectOnly(odd, false);
  EXPECT_TRUE(list->GetSelectedFilePath().IsEmpty());
  questions.answers = {1};
  questions.edits = {"renamed"};
  list->RenameSelected();
  list->DeleteSelected();
  EXPECT_TRUE(questions.asked.empty());
  EXPECT_TRUE(fs::exists(base + "/\xff.txt"));
  EXPECT_TRUE(fs::exists(base + "/\xef\xbf\xbd.txt"));
}

// ---- The file selector ----

struct FileSelectors : Selection {
  ZFileSelector* selector = nullptr;
  // Counts the fileChosen events, from the moment Make connects the counter.
  int32_t chosen = 0;
  struct Counter : ZEventReceiver {
    int32_t* n = nullptr;
    void On(ZEventArgs24*) { ++*n; }
  } counter;
  // The counter gets its target before it is connected, since On writes through the pointer. The
  // connection is made after construction, so what the constructor does is not counted.
  ZFileSelector* Make(uint16_t flags = ZFileSelector::kWindowFlags | ZFileSelector::kStepButtons) {
    counter.n = &chosen;
    selector = new ZFileSelector(w, ZString("sel"), U(base), nullptr, flags);
    selector->placement.size = {560, 360};
    selector->autoSize = false;
    selector->fileChosen.Connect(&counter, &Counter::On);
    w->SetClientControl(selector);
    Show();
    return selector;
  }
  // Gives the real file name with its extension, or an empty string when no row is current.
  std::string Current() {
    ZFileListItem* item = selector->list->CurrentItem();
    return item ? item->name.ToUtf8() : std::string();
  }
  // Clicks a button inside the file list. The clock moves on by a second first, which keeps
  // repeated presses apart in time, and the pending work is run afterwards so the caller sees the
  // new selection.
  void Press(const char* id) {
    bed.clock.Advance(1000);
    std::string path = std::string("w/sel/splitter/FileList/") + id;
    bed.Inject({{zmsg::kMouseMove, path, {}}, {zmsg::kLeftDown, path, {}}, {zmsg::kLeftUp, path, {}}});
    bed.DrainPending();
  }
};

TEST_F(FileSelectors, PreviousAndNextStopAtTheEnds) {
  for (const char* f : {"1", "2", "3"}) File(f);
  Make();
  ASSERT_NE(bed.Find("w/sel/splitter/FileList/Next"), nullptr);
  selector->list->SelectOnly(0, false);
  Press("Previous");
  EXPECT_EQ(Current(), "1");
  Press("Next");
  Press("Next");
  Press("Next");
  EXPECT_EQ(Current(), "3");
  // The four presses count once each, even the two that find no further file: Previous on 1, and
  // the third Next on 3. The SelectOnly call above adds nothing.
  EXPECT_EQ(chosen, 4);
}

// Unlike a press at the end of a longer list, a press with a single file raises no event at all.
TEST_F(FileSelectors, OneFileStepsAndRandomDoNothing) {
  File("only");
  Make();
  for (const char* id : {"Previous", "Next", "Random"}) Press(id);
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(Current(), "only");
}

// A pick takes one number from the shared generator, modulo the count of files. The expected names
// are worked out first with the same seed and formula, then compared with the presses.
TEST_F(FileSelectors, RandomPicksFromTheSharedStateAndMayRepeat) {
  for (int32_t i = 0; i < 5; ++i) File("f" + std::to_string(i));
  Make();
  const uint64_t seed = 12345;
  // The indices the generator gives from this seed, as the selector must pick them.
  zrandom::Seed(seed);
  std::vector<std::string> want;
  for (int32_t i = 0; i < 12; ++i) want.push_back("f" + std::to_string(zrandom::Next32() % 5));
  // Seeding again rewinds the generator to the start of the same sequence. A second draw in a
  // press, or any other draw between the presses, would shift the names after it.
  zrandom::Seed(seed);
  std::vector<std::string> got;
  for (int32_t i = 0; i < 12; ++i) {
    Press("Random");
    got.push_back(Current());
  }
  EXPECT_EQ(got, want);
  bool repeated = false;
  for (size_t i = 1; i < got.size(); ++i) repeated |= got[i] == got[i - 1];
  EXPECT_TRUE(repeated);  // twelve picks of five with this seed repeat a neighbour
}

TEST_F(FileSelectors, DropsSelectAFolderOrAFileAndOnlyTheFirstPath) {
  File("a/x.txt");
  File("b/y.txt");
  File("b/z.txt");
  Make();
  ZStringArray drop;
  drop.Add(U(base + "/a"));
  // The drop may be taken by way of the window or by the selector itself; the second call is made
  // just when the first returns false.
  EXPECT_TRUE(ZControl::AcceptDroppedFiles(w, drop) || selector->AcceptFiles(drop));
  bed.DrainPending();
  EXPECT_EQ(selector->CurrentFolder().ToUtf8(), base + "/a");
  EXPECT_EQ(Rows(selector->list), std::vector<std::string>{"x.txt"});
  // The two paths lie in different folders, so the result tells which was used: folder b with
  // z.txt current means that the first one won.
  ZStringArray two;
  two.Add(U(base + "/b/z.txt"));
  two.Add(U(base + "/a/x.txt"));
  EXPECT_TRUE(selector->AcceptFiles(two));
  bed.DrainPending();
  EXPECT_EQ(selector->CurrentFolder().ToUtf8(), base + "/b");
  EXPECT_EQ(Current(), "z.txt");
  EXPECT_GE(chosen, 2);
  EXPECT_FALSE(selector->AcceptFiles(ZStringArray()));
}

// ---- The file selection window ----

struct FileWindows : Selection {
  ZFileFilterList filters;
  ZFileSelectionWindow* win = nullptr;
  // The name becomes part of the window's id: "t" gives File_t, the root of the paths that the
  // scripted clicks use.
  ZFileSelectionWindow* Make(bool save, const char* name = "t") {
    win = new ZFileSelectionWindow(w, ZString(name), save, ZString("Choose"), &filters, U(base),
                                   ZFileSelector::kWindowFlags);
    return win;
  }
  // Ok's click is posted; a pause lets it run before the next step.
  static ZScriptStep Pause() { return ZScriptStep::Wait(200); }
  // The script has to be queued before ShowModal, which returns when the window closes. The steps
  // must therefore end in one that closes it, such as Ok, Cancel or Escape.
  int32_t Run(std::vector<ZScriptStep> steps) {
    bed.Script(std::move(steps));
    int32_t result = win->ShowModal();
    EXPECT_FALSE(bed.scriptFailed);
    return result;
  }
  // Destroys the last window while its owner w still exists. A test that destroys win itself has
  // to clear the pointer or make a new window, or it would be destroyed twice.
  ~FileWindows() override {
    if (win) ZControl::Destroy(win);
  }
};

TEST_F(FileWindows, SaveModeHidesTheSingleExtensionAndOkAnswersItOnce) {
  File("song.wav");
  filters.Add("Audio files", "wav");
  questions.answers = {1, 1, 1};  // rewrite it
  // Three ways to the same file: the empty entry stands for SetFileName with the full name, the
  // others are typed without and with the extension. All have to give song.wav, with the extension
  // neither missing nor doubled.
  for (const char* typed : {"", "song", "song.wav"}) {
    Make(true);
    if (*typed == 0)
      win->SetFileName(ZString("song.wav"), 1);
    else
      win->fileNameField->SetText(ZString(typed));
    if (*typed == 0) EXPECT_EQ(win->fileNameField->Text().ToUtf8(), "song");
    EXPECT_EQ(Run({ZScriptStep::Click("File_t/ok")}), zmodal::kOk) << typed;
    EXPECT_EQ(win->GetChosenPath().ToUtf8(), base + "/song.wav") << typed;
    ZControl::Destroy(win);
    win = nullptr;
  }
  // Each Ok asked before rewriting, with the full path.
  ASSERT_EQ(questions.asked.size(), 3u);
  EXPECT_NE(questions.asked[0].find("<cred>" + base + "/song.wav</cred>"), std::string::npos) << questions.asked[0];
}

TEST_F(FileWindows, NoToTheRewriteQuestionKeepsTheWindowOpen) {
  File("song.wav");
  Make(true);
  win->fileNameField->SetText(ZString("song.wav"));
  questions.answers = {0};
  // The click on Cancel can be carried out and give kCancel because the window is still open after
  // the refused rewrite.
  EXPECT_EQ(Run({ZScriptStep::Click("File_t/ok"), Pause(), ZScriptStep::Click("File_t/cancel")}), zmodal::kCancel);
  EXPECT_EQ(questions.asked.size(), 1u);
}

// Escape in the save window's pre-filled fields cancels the window at once and
// leaves their text as it was.
TEST_F(FileWindows, EscapeInAFilledFieldCancelsTheWindow) {
  File("song.wav");
  filters.Add("Audio files", "wav");
  for (const char* field : {"File_t/filename", "File_t/pathrow/path"}) {
    SCOPED_TRACE(field);
    Make(true);
    // Both fields are filled before the window runs, so Escape meets text in whichever has the
    // focus.
    win->SetFileName(ZString("song.wav"), 1);
    win->pathField->SetText(U(base));
    EXPECT_EQ(Run({ZScriptStep::Click(field), ZScriptStep::Key(27)}), zmodal::kCancel);
    EXPECT_EQ(win->fileNameField->Text().ToUtf8(), "song");
    EXPECT_EQ(win->pathField->Text().ToUtf8(), base);
    ZControl::Destroy(win);
    win = nullptr;
  }
}

// The folder holds a subfolder but no file, so open mode has nothing to select. In save mode a
// name of spaces counts as empty.
TEST_F(FileWindows, OkRefusesWithTheTwoMessages) {
  fs::create_directories(base + "/folder");
  Make(false);
  EXPECT_EQ(Run({ZScriptStep::Click("File_t/ok"), Pause(), ZScriptStep::Click("File_t/cancel")}), zmodal::kCancel);
  ZControl::Destroy(win);
  Make(true, "s");
  win->fileNameField->SetText(ZString("   "));
  EXPECT_EQ(Run({ZScriptStep::Click("File_s/ok"), Pause(), ZScriptStep::Click("File_s/cancel")}), zmodal::kCancel);
  EXPECT_EQ(questions.asked, (std::vector<std::string>{"You have to select a file.", "You have to enter a file name."}));
}

TEST_F(FileWindows, ADoubleClickInOpenModeClosesWithOk) {
  File("b.txt");
  Make(false);
  // Shown without ShowModal, so that the test can send the mouse messages itself and read
  // modalResult afterwards.
  win->modeless = true;
  win->Show();
  win->RelayoutWindow();
  bed.DrainPending();
  ZFileListBox* list = win->selector->list;
  ZRect r = list->placement.clientRect;
  const int32_t y = r.top + list->RowHeight() / 2;
  // The message order of a real double click: down, up, then a double-click message in place of
  // the second down, then up. All fall on the middle of the first row, the file b.txt.
  bed.Inject({{zmsg::kLeftDown, "File_t/fileselector/splitter/FileList", {r.left + 20, y}, zinput::kLeftButton, 0, true},
              {zmsg::kLeftUp, "File_t/fileselector/splitter/FileList", {r.left + 20, y}, 0, 0, true},
              {zmsg::kLeftDoubleClick, "File_t/fileselector/splitter/FileList", {r.left + 20, y}, zinput::kLeftButton,
               0, true},
              {zmsg::kLeftUp, "File_t/fileselector/splitter/FileList", {r.left + 20, y}, 0, 0, true}});
  // The result is set by posted work, so the queue is run before it is read.
  bed.DrainPending();
  EXPECT_EQ(win->modalResult, zmodal::kOk);
  EXPECT_EQ(win->GetChosenPath().ToUtf8(), base + "/b.txt");
}

TEST_F(FileWindows, TheStateRoundTripsAndABadFilterIndexIsIgnored) {
  File("sub/one.wav");
  File("sub/two.txt");
  filters.Add("Audio files", "aif;wav");
  filters.Add("Text files", "txt");
  filters.Add("All files", "");
  Make(true);
  EXPECT_EQ(win->GetFilterCaption(0).ToUtf8(), "Audio files (aif;wav)");
  EXPECT_EQ(win->GetFilterCaption(2).ToUtf8(), "All files");
  win->OnFilterChosen(1);
  win->GoToPath(ZString("sub"), 0);
  win->fileNameField->SetText(ZString("two.txt"));
  ZDataItem saved(ZString("state"));
  win->SaveState(saved);
  // The fallback -9 is no valid index, so a missing attribute cannot pass for a stored one.
  EXPECT_EQ(saved.GetAttributeInt(ZHashedKey("filterindex"), -9), 1);
  // The folder is stored relative to the base the window was made with, and is joined to it again
  // on loading.
  EXPECT_EQ(saved.GetAttributeText(ZHashedKey("Path"), ZString()).ToUtf8(), "sub");
  EXPECT_EQ(saved.GetAttributeText(ZHashedKey("FileName"), ZString()).ToUtf8(), "two.txt");
  ZControl::Destroy(win);
  Make(true);
  win->LoadState(saved);
  EXPECT_EQ(win->FilterIndex(), 1);
  EXPECT_EQ(win->GetFolder().ToUtf8(), base + "/sub");
  // One extension in the filter: the field shows the name without it.
  EXPECT_EQ(win->fileNameField->Text().ToUtf8(), "two");
  EXPECT_EQ(win->GetFileName().ToUtf8(), "two.txt");
  EXPECT_EQ(win->pathField->Text().ToUtf8(), "sub");
  // With three filters the valid indices are 0 to 2. So -1 and 3 lie just outside, x is no number,
  // and the twenty nines exceed even 64 bits. The index stays 0 for each.
  for (const char* bad : {"-1", "3", "x", "99999999999999999999"}) {
    ZControl::Destroy(win);
    Make(true);
    ZDataItem state(ZString("state"));
    state.SetAttribute(ZHashedKey("filterindex"), ZVariant(ZString(bad)));
    win->LoadState(state);
    EXPECT_EQ(win->FilterIndex(), 0) << bad;
  }
}

// ---- Folders ----

TEST_F(Selection, ThePathSelectorWritesTheFolderRelativeToItsBase) {
  fs::create_directories(base + "/data/Sub");
  fs::create_directories(base + "/other");
  struct Case {
    std::string basePath, edit;
    int32_t key;  // moves the tree's selection first; 0 none
    std::string want;
    bool posted;
  } cases[] = {
      {base + "/data", "Sub", 0, "Sub", false},  // the same folder posts nothing
      {"", base + "/other", 0, base + "/other", false},
      {base + "/data", "", 40, "Sub", true},  // the root, then Down to its first folder
      {base + "/data", "Sub", 38, "", true},  // Up to the base itself
  };
  for (const Case& c : cases) {
    auto* selector = new ZPathSelector(w, ZString("ps"), U(c.basePath));
    selector->edit->SetText(U(c.edit));
    int32_t posts = 0;
    struct Counter : ZEventReceiver {
      int32_t* n;
      void On(ZEventArgs24*) { ++*n; }
    } counter;
    counter.n = &posts;
    // Runs what setting the text may have posted before the counter is connected, so that posts
    // counts the effect of OnSelect alone.
    bed.DrainPending();
    selector->changeEvent.Connect(&counter, &Counter::On);
    // The script is queued first because OnSelect runs the chooser and the steps have to press its
    // Ok.
    if (c.key)
      bed.Script({ZScriptStep::Key(c.key), ZScriptStep::Press("Ok")});
    else
      bed.Script({ZScriptStep::Press("Ok")});
    selector->OnSelect();
    bed.DrainPending();
    EXPECT_FALSE(bed.scriptFailed);
    EXPECT_EQ(selector->edit->Text().ToUtf8(), c.want);
    // Checks whether a change was reported at all, not how many times.
    EXPECT_EQ(posts > 0, c.posted) << c.edit;
    ZControl::Destroy(selector);
  }
}

TEST_F(Selection, AStoredPathSelectsItsFolderAndStopsTheTreesOwnState) {
  fs::create_directories(base + "/a/b");
  auto* window = new ZDirectorySelectionWindow(w, ZString("x"), ZString("Pick"), U(base), true);
  EXPECT_EQ(window->Id().ToUtf8(), "Directory_x");
  ZDataItem state(ZString("state"));
  state.SetAttribute(ZHashedKey("Path"), ZVariant(U(base + "/a/b")));
  window->LoadState(state);
  EXPECT_EQ(window->GetChosenPath().ToUtf8(), base + "/a/b");
  EXPECT_FALSE(window->tree->enableSaveState);
  ZDataItem saved(ZString("saved"));
  window->SaveState(saved);
  // Both values are stored as full paths here, unlike the relative Path of the file selection
  // window.
  EXPECT_EQ(saved.GetAttributeText(ZHashedKey("Root"), ZString()).ToUtf8(), base);
  EXPECT_EQ(saved.GetAttributeText(ZHashedKey("Path"), ZString()).ToUtf8(), base + "/a/b");
  ZControl::Destroy(window);
}

// Typed names are looked for in every row shown from the selection on, the children
// that Right has just opened included, and round to the top again.
TEST_F(Selection, TypeAheadInTheChooserReachesEveryShownRowFromTheSelectionOn) {
  for (const char* rel : {"home/Music", "home/OffData", "Other", "apps/Odd"}) fs::create_directories(base + "/" + rel);
  Show();
  struct Case {
    const char* name;
    const char* start;
    std::vector<ZScriptStep> keys;
    const char* chosen;
  } cases[] = {
      {"a child just opened", "home", {ZScriptStep::Key(zkey::kRight), ZScriptStep::Type("Of")}, "home/OffData"},
      // As a keyboard gives them: each character after its key.
      {"keys and characters",
       "home",
       {ZScriptStep::Key(zkey::kRight), ZScriptStep::Key(zkey::kA + ('O' - 'A'), zinput::kShift),
        ZScriptStep::Type("O"), ZScriptStep::Key(zkey::kA + ('F' - 'A')), ZScriptStep::Type("f")},
       "home/OffData"},
      // The children listed and drawn before the first character comes.
      {"typed a moment after the opening",
       "home",
       {ZScriptStep::Key(zkey::kRight), ZScriptStep::Wait(300), ZScriptStep::Type("Of")},
       "home/OffData"},
      // A pause ends the run: the next character is looked for on its own, round the top.
      {"a pause between",
       "home",
       {ZScriptStep::Key(zkey::kRight), ZScriptStep::Type("O"), ZScriptStep::Wait(1500), ZScriptStep::Type("M")},
       "home/Music"},
      {"a sibling below", "home", {ZScriptStep::Type("Ot")}, "Other"},
      {"round to the top", "Other", {ZScriptStep::Type("Od")}, "apps/Odd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* window = new ZDirectorySelectionWindow(w, ZString("x"), ZString("Pick"), U(base), true);
    // Keeps the tree's saved state out of it, as the windows of all cases share one id and each
    // case sets its own start.
    window->tree->enableSaveState = false;
    // Selecting Odd first opens apps, which makes Odd a shown row that the search can reach. The
    // real start is selected straight after.
    if (std::string(c.name) == "round to the top") window->tree->SelectPath(U(base + "/apps/Odd"), false);
    window->tree->SelectPath(U(base + "/" + c.start), false);
    std::vector<ZScriptStep> steps = c.keys;
    steps.push_back(ZScriptStep::Press("Ok"));
    bed.Script(steps);
    bed.clock.Advance(2000);  // no run of typing from the case before
    EXPECT_EQ(window->ShowModal(), zmodal::kOk);
    EXPECT_FALSE(bed.scriptFailed);
    EXPECT_EQ(window->GetChosenPath().ToUtf8(), base + "/" + c.chosen);
    ZControl::Destroy(window);
  }
}

TEST_F(Selection, TheAnswererAsksFoldersAndFilesInTheseWindows) {
  fs::create_directories(base + "/f");
  File("presets/p.kvp");
  ZWindowQuestions boxes(w);
  // Replaces the fixture's scripted questions with the real windows until the end of this test;
  // boxes is declared first so that it outlives the override.
  ZSlot<ZQuestions>::Override useBoxes(g_questionsSlot, &boxes);
  ZString folder = U(base + "/f");
  // The folder window is the one of the state name given.
  std::string shownId;
  bed.Script({ZScriptStep::Press("Ok")});
  auto step = bed.backend->onIdle;
  // The window is gone once ChooseFolder returns, so its id is noted while it is open: each idle
  // call looks through the windows and then runs the script's own step.
  bed.backend->onIdle = [&, step] {
    for (ZControl* open : bed.windows->WindowList())
      if (open->isOpen && open->Caption() == ZString("Import all files from a directory")) shownId = open->Id().ToUtf8();
    step();
  };
  EXPECT_TRUE(Questions().ChooseFolder(ZString("Import all files from a directory"), ZString("ImportAllFiles"), folder));
  // Puts the script's step back, since the wrapper refers to shownId, a local of this test.
  bed.backend->onIdle = step;
  EXPECT_EQ(shownId, "Directory_ImportAllFiles");
  EXPECT_EQ(folder.ToUtf8(), base + "/f");
  ZFileChoice choice;
  choice.stateName = ZString("Import");
  choice.title = ZString("Import preset");
  choice.filterName = ZString("Presets");
  choice.extension = ZString("kvp");
  // The path is both input and output: it preselects the preset, so that Ok alone is enough, and
  // holds the chosen file afterwards.
  choice.path = U(base + "/presets/p.kvp");
  bed.Script({ZScriptStep::Press("Ok")});
  EXPECT_TRUE(ChooseFileToSaveOrOpen(choice));
  EXPECT_FALSE(bed.scriptFailed);
  EXPECT_EQ(choice.path.ToUtf8(), base + "/presets/p.kvp");
  bed.Script({ZScriptStep::Press("Cancel")});
  EXPECT_FALSE(ChooseFileToSaveOrOpen(choice));
}

}  // namespace

#include "audio/sample_buffer.h"
#include "gui/dialogs/audio_file_dialog.h"

namespace {

// Builds the smallest useful file: PCM, one channel, 8000 Hz, 16 bits, four samples. The byte rate
// is 8000 * 2 = 16000 and the block size 2.
std::string TinyWav() {
  // Writes the n low bytes of v with the lowest first, as RIFF wants: le(0x1000, 2) gives the
  // bytes 00 10.
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char((v >> (8 * i)) & 0xff);
    return s;
  };
  std::string data = le(0x1000, 2) + le(0xF000, 2) + le(0, 2) + le(0x7FFF, 2);
  std::string fmt = le(1, 2) + le(1, 2) + le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2);
  std::string body = "WAVE" + std::string("fmt ") + le(16, 4) + fmt + "data" + le(uint32_t(data.size()), 4) + data;
  // The RIFF size leaves out its own eight bytes of header: 4 for WAVE, 24 for the format chunk
  // and 16 for the data chunk make 44, in a file of 52 bytes.
  return "RIFF" + le(uint32_t(body.size()), 4) + body;
}

// The buffer starts with a shape and name that no test file gives, so a failed load that changed
// either would show.
struct AudioDialogs : FileWindows {
  ZSampleBuffer buffer;
  AudioDialogs() {
    buffer.Allocate(2, 10);
    buffer.SetName(ZString("before"));
  }
  void ExpectUntouched() {
    EXPECT_EQ(buffer.ChannelCount(), 2);
    EXPECT_EQ(buffer.Length(), 10);
    EXPECT_EQ(buffer.Name().ToUtf8(), "before");
  }
};

TEST_F(AudioDialogs, CancelLoadsNothingUnderTheDefaultStateId) {
  ZString path;
  // An empty state name falls back to LoadAudio, which gives the window the id File_LoadAudio.
  bed.Script({ZScriptStep::Click("File_LoadAudio/cancel")});
  EXPECT_FALSE(LoadAudioFileWithDialog(w, buffer, ZString(), ZString(), &path, 0));
  EXPECT_FALSE(bed.scriptFailed);
  EXPECT_TRUE(path.IsEmpty());
  EXPECT_TRUE(questions.asked.empty());
  ExpectUntouched();
}

TEST_F(AudioDialogs, ARejectedFileIsReportedAndTheBufferKept) {
  File("bad.wav");
  // The path passed in preselects the file, so the script can click Ok at once. The file holds
  // just an x and no audio.
  ZString path = U(base + "/bad.wav");
  bed.Script({ZScriptStep::Click("File_LoadAudio/ok"), FileWindows::Pause()});
  EXPECT_FALSE(LoadAudioFileWithDialog(w, buffer, ZString(), ZString(), &path, 0));
  EXPECT_FALSE(bed.scriptFailed);
  EXPECT_EQ(questions.asked, std::vector<std::string>{"Error loading file \"" + base + "/bad.wav\"."});
  // The chosen path is kept in the argument even though the load failed and false was returned.
  EXPECT_EQ(path.ToUtf8(), base + "/bad.wav");
  ExpectUntouched();
}

TEST_F(AudioDialogs, ASmallWavLoadsAndNamesTheBuffer) {
  // Binary mode keeps the bytes as they are; text mode may translate line ends on some platforms.
  std::ofstream(base + "/tiny.wav", std::ios::binary) << TinyWav();
  ZString path = U(base + "/tiny.wav");
  bed.Script({ZScriptStep::Click("File_Samples/ok"), FileWindows::Pause()});
  EXPECT_TRUE(LoadAudioFileWithDialog(w, buffer, ZString("Pick"), ZString("Samples"), &path, 0));
  EXPECT_FALSE(bed.scriptFailed);
  // The load replaces the 2 channels of 10 samples with the file's own single channel of 4.
  EXPECT_EQ(buffer.ChannelCount(), 1);
  EXPECT_EQ(buffer.Length(), 4);
  EXPECT_EQ(buffer.SampleRate(), 8000.0);
  EXPECT_EQ(buffer.Name().ToUtf8(), base + "/tiny.wav");
}

}  // namespace
