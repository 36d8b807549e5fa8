// The edit driven by injected input on the headless backend: the key table, typing
// limits and filters, pastes through the memory clipboard, the line table and
// scroll ranges, painting into the recording drawer, and the saved state.
#include "gui/controls/edit.h"

#include <cstdio>

#include <gtest/gtest.h>

#include <random>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "app/questions.h"
#include "core/exception.h"
#include "data/data_item.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/recording_drawer_testing.h"
#include "gui/content/rich_text_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/edit_ops_testing.h"
#include "gui/controls/edit_p.h"
#include "gui/lists/popup_menu.h"
#include "gui/lists/list_item.h"
#include "gui/controls/scroll_bar.h"
#include "gui/window/clipboard.h"
#include "gui/window/control_help.h"
#include "gui/window/control_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "tests/support/gui_test_bed.h"
#include "text/search_filter.h"

namespace {

constexpr uint8_t kCtrl = zinput::kCtrl, kShift = zinput::kShift;

// Make connects only OnChange; the tests that need OnEnter or OnLoaded connect those themselves.
// The fixture holds one object for the whole test, so the counts carry on across several Make
// calls and a test that loops over cases must compare against an earlier value.
struct Changes : ZEventReceiver {
  int32_t changes = 0, enters = 0, loaded = 0;
  void OnChange(ZEventArgs24*) { ++changes; }
  void OnEnter(ZEventArgs24*) { ++enters; }
  void OnLoaded(ZEventArgs24*) { ++loaded; }
};

// Records the error boxes instead of showing them.
struct ErrorBoxes : ZQuestions {
  // Holds the error texts alone, in the order shown; notices of another kind are dropped.
  std::vector<std::string> errors;
  void Show(Notice kind, const ZString& content, const ZString&) override {
    if (kind == Notice::kError) errors.push_back(content.ToUtf8());
  }
  // The question and choice overrides hand back the answer passed in, so code that asks gets its
  // reply at once and no test waits on a dialog.
  bool AskQuestion(const ZString&, bool, const ZString&, bool answer, bool) override { return answer; }
  int32_t AskChoice(const ZString&, bool, const ZString&, const ZString&, const ZString&, int32_t a) override {
    return a;
  }
  bool ChooseFolder(const ZString&, const ZString&, ZString&) override { return false; }
  bool ChooseFile(const ZString&, const ZString&, bool, ZString&) override { return false; }
  void Progress(const ZString&, int64_t, int64_t) override {}
};

// A clipboard whose every operation fails with the system's text.
struct BrokenClipboard : ZClipboardBackend {
  // The text is lower case and without a full stop on purpose of comparison:
  // CopyAndClipboardErrors looks for "Denied." inside the message, so the sentence form must come
  // from the code that reports it.
  bool Put(uint32_t, const std::vector<uint8_t>&, std::string& error) override {
    error = "denied";
    return false;
  }
  Read Get(uint32_t, std::vector<uint8_t>&, std::string& error, size_t) override {
    error = "denied";
    return Read::kFailed;
  }
};

ZString U(const char* s) { return ZString::FromUtf8(s); }

// Counts the key records that reach the window's own handling.
struct KeyWindow : ZRecordingWindow {
  using ZRecordingWindow::ZRecordingWindow;
  int32_t frameKeys = 0, closeAsked = 0;
  // Counts the window's own Escape rule and keeps the window open.
  bool QueryClose() override {
    ++closeAsked;
    return false;
  }
  int32_t OnFrameMouse(ZInputEvent& e) override {
    // Counts only the press of Enter, then passes the record on, so the base window still handles
    // it as it would without the count.
    if (e.type == zinput::kKeyDown && e.key == 13) ++frameKeys;
    return ZRecordingWindow::OnFrameMouse(e);
  }
};

// Members are destroyed in reverse order of declaration, so each slot override goes before the
// object whose address it holds. Keep the overrides below their targets, and keep the bed, fonts
// and style above what uses them.
struct Edits : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZDialogControlsScope controls;
  ZMemoryClipboard clipboard;
  ZSlot<ZClipboardBackend>::Override useClipboard{g_clipboardSlot, &clipboard};
  ErrorBoxes boxes;
  ZSlot<ZQuestions>::Override useBoxes{g_questionsSlot, &boxes};
  Changes changes;
  KeyWindow* w = nullptr;
  // Points into the window w, so it dangles once that window is deleted; a pointer kept from
  // before a second Make must not be used after it.
  ZEdit* edit = nullptr;
  ~Edits() override {
    // The destructor body runs before the members are destroyed, so the window goes while the bed,
    // style, clipboard and receivers it refers to still exist.
    if (w) bed.Delete(w);
  }

  // One edit (id "e") in a window of the given client size.
  ZEdit* Make(const std::string& attributes, ZPoint client = {300, 60}, const char* key = "edit") {
    // A second call replaces the first window, so the paths "w" and "w/e" name one window and one
    // edit however many cases a test runs.
    if (w) bed.Delete(w);
    // The attributes are pasted unescaped into the definition, so they need their own quotes and
    // must be well-formed markup. The key is the element name, "edit" or "multilineedit"; both
    // give a ZEdit, which the unchecked cast below relies on.
    w = bed.WindowFromDefinition<KeyWindow>(
        "<w id=\"w\"><vertical><" + std::string(key) + " id=\"e\" " + attributes + "/></vertical></w>", "w",
        {100, 100}, {16, 16}, false, &style);
    w->minClientSize = client;
    // The window was measured before minClientSize was set; clearing the flag has the relayout
    // measure again with the new size.
    w->placement.minimalSizeValid = false;
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    // Events posted while the window is built are delivered before the counter is connected, so a
    // test starts with none of them counted.
    bed.DrainPending();
    edit = static_cast<ZEdit*>(bed.Find("w/e"));
    edit->changeEvent.Connect(&changes, &Changes::OnChange);
    edit->SetFocus();
    bed.DrainPending();
    return edit;
  }
  // A second edit below the first, to take the focus.
  ZEdit* AddOther() {
    // The id makes the new edit reachable as "w/other". Tests that need the focus in the first
    // edit set it again after this call.
    auto* other = new ZEdit(w, U("other"), ZString(), false);
    w->Layouts()[0]->AddControlAndResetPlacement(other);
    w->placement.minimalSizeValid = false;
    w->RelayoutWindow();
    return other;
  }
  // Sends a whole press, down and up with the same modifiers, but no character message: Key(65)
  // alone types no "a". Text goes in through Type.
  void Key(int32_t key, uint8_t modifiers = 0) {
    bed.Inject({{zmsg::kKeyDown, "w/e", {}, modifiers, key}, {zmsg::kKeyUp, "w/e", {}, modifiers, key}});
  }
  // Sends one character message for each UTF-16 unit and no key records. A character past U+FFFF
  // therefore arrives as two messages, and each unit the edit accepts posts a change of its own.
  void Type(const std::string& text) {
    std::u16string u = U(text.c_str()).ToU16();
    for (char16_t c : u) bed.Inject({{zmsg::kChar, "w/e", {}, 0, int32_t(c)}});
  }
  // A click at a point of the edit, from its top-left corner.
  void ClickAt(ZPoint p, uint8_t modifiers = 0, int32_t message = zmsg::kLeftDown) {
    // The press carries the left button along with the modifiers, the release the modifiers alone.
    // The closing true goes with the explicit point; injections that give no point leave it out.
    // Passing kLeftDoubleClick as the message replaces the press, not the release.
    bed.Inject({{message, "w/e", p, uint8_t(modifiers | zinput::kLeftButton), 0, true},
                {zmsg::kLeftUp, "w/e", p, modifiers, 0, true}});
  }
  std::string Text() const { return edit->Text().ToUtf8(); }
  std::string Selected() const {
    if (!edit->HasSelection()) return "<none>";
    int32_t first, last;
    edit->GetSelection(first, last);
    return edit->Text().Mid(first, last - first + 1).ToUtf8();
  }
  // Flattens the line table to {start, length} pairs that EXPECT_EQ can compare and print.
  std::vector<std::pair<int32_t, int32_t>> Lines() const {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const ZEditLine& l : edit->Lines()) out.push_back({l.start, l.length});
    return out;
  }
};

// --- keys ---------------------------------------------------------------------------------

TEST_F(Edits, EditingKeysPostTheirChange) {
  Make("text=\"abc\"");
  edit->SetCursorPos(0);
  Key(8);  // Backspace at 0 removes nothing and still posts
  EXPECT_EQ(Text(), "abc");
  EXPECT_EQ(changes.changes, 1);
  Key(46);
  EXPECT_EQ(Text(), "bc");
  // End moves the cursor without posting, so the count reaches 3 from the two Backspaces and the
  // one Delete. The two typed characters then add one each, which gives 5.
  Key(35);
  Key(8);
  EXPECT_EQ(Text(), "b");
  EXPECT_EQ(changes.changes, 3);
  Type("xy");
  EXPECT_EQ(Text(), "bxy");
  EXPECT_EQ(changes.changes, 5);
}

TEST_F(Edits, TabInsertsOnlyWithCtrlAndReadOnlyLeavesItToTheParent) {
  Make("text=\"ab\"");
  ZEdit* other = AddOther();
  edit->SetFocus();
  // Moves to the end first, so the tab that Ctrl+Tab inserts is appended. The plain Tab after it
  // leaves the text alone and moves the focus to the other edit.
  Key(35);
  Key(9, kCtrl);
  EXPECT_EQ(Text(), "ab\t");
  EXPECT_TRUE(edit->IsFocused());
  Key(9);
  EXPECT_EQ(Text(), "ab\t");
  EXPECT_TRUE(other->IsFocused()) << (w->FocusedControl() ? w->FocusedControl()->Id().ToUtf8() : "none") << other->placement.size.x << "x" << other->placement.size.y;

  // A read-only edit does not take Ctrl+Tab either: the key goes on to the parent, which moves the
  // focus just as for a plain Tab.
  edit->SetReadOnly(true);
  edit->SetFocus();
  Key(9, kCtrl);
  EXPECT_EQ(Text(), "ab\t");
  EXPECT_TRUE(other->IsFocused());
}

TEST_F(Edits, EnterPostsToReceiversElseGoesOn) {
  Make("text=\"ab\"");
  Key(13);
  EXPECT_EQ(w->frameKeys, 1) << "no receivers: the window sees Enter";
  // Connecting a receiver is what changes the path of Enter: from here the edit consumes the key,
  // so frameKeys stays at 1 while enters rises.
  edit->enterEvent.Connect(&changes, &Changes::OnEnter);
  Key(13);
  EXPECT_EQ(changes.enters, 1);
  EXPECT_EQ(w->frameKeys, 1) << "consumed by the edit";
  EXPECT_EQ(Text(), "ab");
}

// Escape belongs to the window: an edit that holds text leaves it as it is (a
// dialog's Cancel, a window's close); only a field marked to, as a search field,
// clears its text first and leaves the next Escape to the window.
TEST_F(Edits, EscapeGoesToTheWindowAndOnlyAMarkedFieldClearsFirst) {
  Make("text=\"ostrix \"");
  // With this flag an Escape that reaches the window asks QueryClose, which counts and refuses, so
  // the same window can be asked again by the later presses.
  w->flags.closeOnEscape = true;
  Key(27);
  EXPECT_EQ(Text(), "ostrix ");
  EXPECT_EQ(changes.changes, 0);
  EXPECT_EQ(w->closeAsked, 1);
  // From here the first Escape empties the field and posts one change without reaching the window;
  // the second finds the field empty and goes on, taking closeAsked from 1 to 2.
  edit->options |= ZEdit::kClearOnEscape;
  Key(27);
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(changes.changes, 1);
  EXPECT_EQ(w->closeAsked, 1);
  Key(27);
  EXPECT_EQ(w->closeAsked, 2);
  EXPECT_EQ(changes.changes, 1);
  edit->SetText(U("kept"));
  // Read-only wins over the mark: the text stays and the key goes to the window. The SetText
  // before it posts no change.
  edit->SetReadOnly(true);
  Key(27);
  EXPECT_EQ(Text(), "kept");
  EXPECT_EQ(w->closeAsked, 3);
}

// A character past U+FFFF is two UTF-16 units: the arrows step over both and the
// deleting keys take both, so the text never holds half of one.
TEST_F(Edits, ArrowsAndDeletingKeysTakeAPairAsOneCharacter) {
  // The literal is split before the last "b" because a hex escape takes as many hex digits as
  // follow, and b is one. In UTF-16 units the characters start at 0, 1, 3, 4 and 6, which are the
  // cursor positions the steps expect.
  Make("text=\"a\xF0\x9F\x8E\x9B\xE4\xB8\x9C\xF0\x9F\x8E\x9B" "b\"");  // a, U+1F39B, U+4E1C, U+1F39B, b
  struct Step {
    int32_t key;
    int32_t cursor;
    const char* text;
  } steps[] = {
      {36, 0, "a\xF0\x9F\x8E\x9B\xE4\xB8\x9C\xF0\x9F\x8E\x9B" "b"},  // Home
      {39, 1, "a\xF0\x9F\x8E\x9B\xE4\xB8\x9C\xF0\x9F\x8E\x9B" "b"},  // Right over "a"
      {39, 3, "a\xF0\x9F\x8E\x9B\xE4\xB8\x9C\xF0\x9F\x8E\x9B" "b"},  // over the pair
      {39, 4, "a\xF0\x9F\x8E\x9B\xE4\xB8\x9C\xF0\x9F\x8E\x9B" "b"},  // over U+4E1C
      {46, 4, "a\xF0\x9F\x8E\x9B\xE4\xB8\x9C" "b"},                      // Delete takes the pair
      {37, 3, "a\xF0\x9F\x8E\x9B\xE4\xB8\x9C" "b"},
      {37, 1, "a\xF0\x9F\x8E\x9B\xE4\xB8\x9C" "b"},                      // Left over the pair
      {39, 3, "a\xF0\x9F\x8E\x9B\xE4\xB8\x9C" "b"},
      {8, 1, "a\xE4\xB8\x9C" "b"},                                          // Backspace takes the pair
  };
  // The steps share one edit, so each starts from the cursor and text the one before it left.
  // Delete at 4 takes units 4 and 5 and the cursor stays at 4, now in front of "b".
  for (const Step& s : steps) {
    Key(s.key);
    EXPECT_EQ(edit->CursorPos(), s.cursor) << s.key;
    EXPECT_EQ(Text(), s.text) << s.key;
  }
}

// Walks one edit through a chain of keys, each row giving the cursor and the selected text after
// it. Ctrl+Right stops at word ends (3, then 7), Ctrl+Left at word starts (4, then 0). An arrow
// without Shift on a selection only collapses it: with "on" selected, Right leaves the cursor at 2
// and not at 3.
TEST_F(Edits, CursorMovesAndSelections) {
  Make("text=\"one two three\"");
  struct Step {
    int32_t key;
    uint8_t modifiers;
    int32_t cursor;
    const char* selected;
  } steps[] = {
      {36, 0, 0, "<none>"},          // Home
      {39, kShift, 1, "o"},          // Shift+Right from a fresh cursor: anchor at the old one
      {39, kShift, 2, "on"},
      {39, 0, 2, "<none>"},          // Right collapses to the right end, no extra step
      {39, kShift | kCtrl, 3, "e"},  // word end: the blank after "one"
      {37, 0, 2, "<none>"},          // Left collapses to the left end
      {39, kCtrl, 3, "<none>"},
      {39, kCtrl, 7, "<none>"},
      {37, kCtrl, 4, "<none>"},      // to the start of "two"
      {37, kCtrl, 0, "<none>"},
      {35, kShift, 13, "one two three"},
      {65, kCtrl, 13, "one two three"},  // Ctrl+A
      {37, 0, 0, "<none>"},
  };
  for (const Step& s : steps) {
    Key(s.key, s.modifiers);
    EXPECT_EQ(edit->CursorPos(), s.cursor) << s.key << " " << int(s.modifiers);
    EXPECT_EQ(Selected(), s.selected) << s.key << " " << int(s.modifiers);
  }
  // Moving and selecting are not edits, so no key in the table may post a change.
  EXPECT_EQ(changes.changes, 0);
}

TEST_F(Edits, UpDownAndPagesInAMultiLineEdit) {
  // Wrapping is off so that the six lines are exactly those of the text, whatever the font's
  // widths.
  Make("wraplines=\"0\"", {300, 60}, "multilineedit");
  edit->SetText(U("aaaa\nbb\ncccc\ndd\neeee\nff"));
  ASSERT_EQ(edit->Lines().size(), 6u);
  const int32_t visible = edit->VisibleLines();
  ASSERT_GE(visible, 2);
  edit->SetCursorPos(3);  // in "aaaa", past "bb"'s end
  Key(40);
  EXPECT_EQ(edit->CursorPos(), 7) << "clamped to the end of \"bb\"";
  // The column comes from where the cursor now is, not from where the first move began: position 7
  // is column 2 of "bb", which starts at 5, so Up lands on 2 and not on the former 3.
  Key(38);
  EXPECT_EQ(edit->CursorPos(), 2);
  Key(38);
  EXPECT_EQ(edit->CursorPos(), 2) << "nothing above the first line";
  Key(34);
  // A page moves by the number of lines in view and stops at the last line, index 5. The visible
  // count depends on the font, so the expectations are computed from it.
  EXPECT_EQ(edit->GetCursorLine(), std::min(visible, 5));
  Key(34);
  Key(34);
  EXPECT_EQ(edit->GetCursorLine(), 5);
  EXPECT_GE(edit->FirstVisibleLine(), 5 - visible + 1) << "scrolled to the cursor";
  Key(33, kShift);
  EXPECT_EQ(edit->GetCursorLine(), std::max(5 - visible, 0));
  EXPECT_NE(Selected(), "<none>");
  // Right drops the selection made by Shift+Page Up, so Enter acts at a plain cursor and six lines
  // become seven.
  Key(39);
  Key(13);
  EXPECT_EQ(edit->Lines().size(), 7u) << "Enter breaks the line in a multi-line edit";
}

TEST_F(Edits, DoubleClickSelectsTheWord) {
  Make("text=\"ab  d&e\"");
  ZFont* font = edit->GetFont();
  ASSERT_TRUE(font && font->face);
  // One and a half widths of "a" lands in the second letter. The position hit is 1, yet the
  // selection reaches back to the start of the word.
  const int32_t a = font->PixelAdvance('a');
  ClickAt({a + a / 2, 5}, 0, zmsg::kLeftDoubleClick);
  EXPECT_EQ(Selected(), "ab") << edit->SelectionAnchor() << " " << edit->SelectionEnd() << " " << edit->CursorPos();
  EXPECT_EQ(edit->CursorPos(), 1) << "the cursor stays at the click";
  // Between the two blanks: an empty selection at the click.
  const int32_t at = ZFont::GetTextWidth(*font, U("ab ")) + 1;
  ClickAt({at, 5}, 0, zmsg::kLeftDoubleClick);
  EXPECT_EQ(edit->SelectionAnchor(), 3);
  EXPECT_EQ(edit->SelectionEnd(), 3);
}

TEST_F(Edits, FiltersAndTheMaximumLength) {
  Make("filter=\"INT\" maxlength=\"4\"");
  EXPECT_EQ(edit->Filter(), &ZInputFilterInteger) << "the filter name ignores case";
  // Passes the characters one by one: a, the point and x are refused by the filter, then 4 and 5
  // find the four places taken. The minus is accepted after a digit, so the filter judges
  // characters and not the whole number.
  Type("1a-2.3x45");
  EXPECT_EQ(Text(), "1-23");
  Key(65, kCtrl);
  Type("9");
  EXPECT_EQ(Text(), "1-23") << "at the maximum a selection makes no room";
  Key(9, kCtrl);
  EXPECT_EQ(Text(), "1-23");
  // Raises the limit first, so that the refusal of the tab below can come only from the filter and
  // not from a full field.
  edit->SetMaxLength(10);
  Key(35);
  Key(9, kCtrl);
  EXPECT_EQ(Text(), "1-23") << "the integer filter refuses a tab";
  // A null filter reads back as the one that lets everything through, so a caller of Filter() gets
  // a filter after this too.
  edit->SetFilter(nullptr);
  EXPECT_EQ(edit->Filter(), &ZInputFilterAny);
}

TEST_F(Edits, SetTextComparesExactly) {
  Make("text=\"cafe\"");
  edit->SetSelection(0, 2);
  // Were the texts compared without regard to accents, this call would find nothing to do and
  // would leave both the old text and the selection.
  edit->SetText(U("café"));
  EXPECT_EQ(Text(), "café") << "a change of accents alone is a change";
  EXPECT_FALSE(edit->HasSelection());
  // The cursor is put at the end of four characters; the shorter text pulls it back to its own
  // end, 2. Neither SetText posts a change.
  edit->SetCursorPos(4);
  edit->SetText(U("ab"));
  EXPECT_EQ(edit->CursorPos(), 2);
  EXPECT_EQ(changes.changes, 0);
}

TEST_F(Edits, DefinitionAttributes) {
  // The text has 11 characters against a maximum of 8, to show that the limit is not applied here.
  // Of showchar only the first character becomes the mask.
  Make("text=\"hello world\" cursorpos=\"3\" selectionstart=\"1\" selectionend=\"4\" showchar=\"*x\" "
       "readonly=\"1\" centertext=\"1\" maxlength=\"8\"");
  EXPECT_EQ(Text(), "hello world") << "the maximum limits typing, not the text a definition sets";
  EXPECT_EQ(edit->CursorPos(), 3);
  EXPECT_EQ(edit->SelectionAnchor(), 1);
  EXPECT_EQ(edit->SelectionEnd(), 4);
  EXPECT_EQ(edit->maskChar, u'*');
  EXPECT_TRUE(edit->IsReadOnly());
  EXPECT_FALSE(edit->KeyboardButton()->IsEnabled()) << "no keyboard for a read-only edit";
  EXPECT_TRUE(edit->IsCentred());
  EXPECT_EQ(edit->GetResizability(), 1);
  ZCursorImage* custom = nullptr;
  EXPECT_EQ(edit->GetCursorAt({1, 1}, custom), 3);

  Make("", {300, 60}, "multilineedit");
  EXPECT_TRUE(edit->IsMultiLine());
  EXPECT_EQ(edit->minimalLines, 5);
  EXPECT_EQ(edit->layoutRatio.y, 100);
  EXPECT_EQ(edit->GetResizability(), 3);
  // The width starts at an arbitrary 7 to show that it comes back as passed in, while the height
  // is set to minimalLines times the line height.
  int32_t width = 7, height = 0;
  edit->GetContentSize(width, height);
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 5 * edit->GetFont()->face->lineHeight);
}

// Focus starts the caret in its visible phase and each period flips it, so four periods give off,
// on, off, on. Losing the focus hides it whatever its phase.
TEST_F(Edits, TheCaretBlinksWhileFocused) {
  Make("text=\"ab\"");
  AddOther();
  edit->SetFocus();
  EXPECT_TRUE(edit->CaretVisible());
  std::vector<bool> phases;
  for (int i = 0; i < 4; ++i) {
    bed.RunFor(ZEdit::kCaretPeriodMs);
    phases.push_back(edit->CaretVisible());
  }
  EXPECT_EQ(phases, (std::vector<bool>{false, true, false, true}));
  bed.Find("w/other")->SetFocus();
  EXPECT_FALSE(edit->CaretVisible());
  bed.RunFor(1000);
  EXPECT_FALSE(edit->CaretVisible()) << "stopped on focus loss";
}

// A blink shows only the caret's column: the presents of its ticks cover a few
// pixels of one line, each phase's picture has the caret or has not, and a field
// typed in since blinks where its caret now is.
TEST_F(Edits, ABlinkPresentsOnlyTheCaretsColumn) {
  Make("text=\"ab\"");
  bed.RunFor(50);
  // Reads the presented rectangles back from the backend's log. The number after "present" is
  // skipped and not counted by sscanf, so a result of 4 means that all four coordinates were read;
  // other log lines are passed over.
  const auto presents = [&] {
    std::vector<ZRect> out;
    for (const std::string& line : bed.backend->log) {
      ZRect r;
      if (std::sscanf(line.c_str(), "present %*u %d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom) == 4)
        out.push_back(r);
    }
    return out;
  };
  const int32_t lineHeight = edit->GetFont()->face->lineHeight;
  ZRect first;
  // The first pass types nothing and records where the caret blinks; the second types "cd" and
  // must find it farther right.
  for (const char* typed : {"", "cd"}) {
    SCOPED_TRACE(std::string("typed \"") + typed + "\"");
    if (*typed) bed.Type("w/e", typed);
    bed.RunFor(50);
    // The painting caused by focus or typing is let through and forgotten first, so the log then
    // holds just what one blink period presents.
    bed.backend->ClearLog();
    bed.RunFor(ZEdit::kCaretPeriodMs);
    const std::vector<ZRect> shown = presents();
    ASSERT_FALSE(shown.empty()) << "the blink is shown";
    for (const ZRect& r : shown) {
      EXPECT_LE(r.Width(), 4) << r.left << "," << r.right;
      EXPECT_LE(r.Height(), lineHeight + 2);
    }
    if (*typed == 0) first = shown.front();
    else EXPECT_GT(shown.front().left, first.left) << "the caret moved right with the text";
  }
}

struct HelpShown : ZControlHelp {
  std::vector<ZControl*> shown;
  void ShowControlHelp(ZControl* c) override { shown.push_back(c); }
};

TEST_F(Edits, HelpTextAndF1) {
  Make("");
  HelpShown help;
  ZSlot<ZControlHelp>::Override useHelp{g_controlHelpSlot, &help};
  // F1 reaches the help through the slot, which is why a recorder put there is enough; it receives
  // the focused edit itself.
  Key(112);
  ASSERT_FALSE(help.shown.empty());
  EXPECT_EQ(help.shown.back(), edit);
  ZDataItem item;
  edit->GetHelpText(item);
  EXPECT_EQ(item.GetAttributeText(ZHashedKey("controlname"), ZString()).ToUtf8(), "Edit");
  std::vector<std::string> lines;
  // Each line of help is a sub-item of the item, its text held as the value.
  for (ZDataItem* i = item.FirstSubItem(); i; i = i->Next()) lines.push_back(i->Value().AsString().ToUtf8());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "<control>Ctrl+A</control> selects the whole text.");
}

TEST_F(Edits, ThePasswordEditShowsHashesUntilShowIsOn) {
  Make("");
  auto* password = new ZPasswordEdit(w, U("pw"), U("secret"), false);
  w->Layouts()[0]->AddControlAndResetPlacement(password);
  w->placement.minimalSizeValid = false;
  w->RelayoutWindow();
  EXPECT_EQ(password->maskChar, u'#');
  // The button is a child of the password edit, so its path goes through "pw". A mask of 0 means
  // the text is shown as it is.
  bed.Inject({{zmsg::kLeftDown, "w/pw/Show", {}, zinput::kLeftButton}, {zmsg::kLeftUp, "w/pw/Show"}});
  EXPECT_TRUE(password->show);
  EXPECT_EQ(password->maskChar, 0);
  // Time passes between the two clicks so that the second counts as a click of its own and not as
  // half of a double click.
  bed.clock.Advance(1000);
  bed.Inject({{zmsg::kLeftDown, "w/pw/Show", {}, zinput::kLeftButton}, {zmsg::kLeftUp, "w/pw/Show"}});
  EXPECT_EQ(password->maskChar, u'#');
}

// --- the context menu -------------------------------------------------------------------

struct Menued : Edits {
  // Advances the clock so that the right click stands apart from earlier ones. The cast gives null
  // when there is no context menu or it is of another type.
  ZPopupMenu* OpenMenu() {
    bed.clock.Advance(1000);
    bed.Inject({{zmsg::kRightDown, "w/e", {}, zinput::kRightButton}, {zmsg::kRightUp, "w/e"}});
    return dynamic_cast<ZPopupMenu*>(ZDialogRows::ContextMenu());
  }
  // The command of each row by its user value, "(off)" when disabled.
  static std::string Name(int64_t value) {
    // The order is that of the command numbers, the same that RunMenuCommand takes: 2 is Cut. A
    // number outside the table gives "?", so an unknown row fails the comparison instead of
    // reading past the array.
    static const char* const kNames[] = {"Copy", "Paste", "Cut", "Clear", "Select all"};
    return value >= 0 && value < 5 ? kNames[value] : "?";
  }
  // A disabled row is listed with "(off)" while a row the menu leaves out is missing from the
  // result, so the expectations can tell the two apart.
  static std::vector<std::string> Rows(ZPopupMenu* menu) {
    std::vector<std::string> rows;
    for (int32_t i = 0; i < menu->GetCount(); ++i)
      rows.push_back(Name(menu->Item(i)->UserValue()) + (menu->Item(i)->GetEnabled() ? "" : " (off)"));
    return rows;
  }
  // Works the menu by keyboard: one Down for each index between the selected row and the wanted
  // one, disabled rows counted too, then Enter. It moves only downwards, so the wanted row must
  // not lie above the selected one.
  void Choose(ZPopupMenu* menu, const std::string& text) {
    for (int32_t i = 0; i < menu->GetCount(); ++i) {
      if (Name(menu->Item(i)->UserValue()) != text) continue;
      // Down to the row, then Enter.
      for (int32_t k = menu->Selected(); k < i; ++k)
        bed.Inject({{zmsg::kKeyDown, "Menu", {}, 0, 40}, {zmsg::kKeyUp, "Menu", {}, 0, 40}});
      bed.Inject({{zmsg::kKeyDown, "Menu", {}, 0, 13}, {zmsg::kKeyUp, "Menu", {}, 0, 13}});
      return;
    }
    ADD_FAILURE() << "no row " << text;
  }
  // Runs before the base destructor, so the menu is closed while the window it was opened from
  // still exists.
  ~Menued() override { ZDialogRows::CloseContextMenu(); }
};

// Commands that could apply but have nothing to work on are disabled; those the kind of edit rules
// out are absent. A read-only edit has no Paste, Cut or Clear, a masked one no Copy or Cut, even
// with all its text selected.
TEST_F(Menued, RowsFollowTheEditsState) {
  struct Case {
    const char* attributes;
    bool select;
    std::vector<std::string> rows;
  } cases[] = {
      {"text=\"ab\"", false, {"Copy (off)", "Paste", "Cut (off)", "Clear", "Select all"}},
      {"text=\"ab\"", true, {"Copy", "Paste", "Cut", "Clear", "Select all"}},
      {"", false, {"Copy (off)", "Paste", "Cut (off)", "Clear (off)", "Select all"}},
      {"text=\"ab\" readonly=\"1\"", true, {"Copy", "Select all"}},
      {"text=\"ab\" showchar=\"*\"", true, {"Paste", "Clear", "Select all"}},
  };
  for (const Case& c : cases) {
    Make(c.attributes);
    if (c.select) Key(65, kCtrl);
    ZPopupMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr) << c.attributes;
    EXPECT_EQ(Rows(menu), c.rows) << c.attributes;
  }
}

TEST_F(Menued, CommandsFromTheMenu) {
  Make("text=\"hello world\"");
  edit->SetCursorPos(3);
  Choose(OpenMenu(), "Select all");
  EXPECT_EQ(Selected(), "hello world");
  EXPECT_EQ(edit->CursorPos(), 3) << "the menu's Select all leaves the cursor";
  EXPECT_EQ(changes.changes, 0);
  Choose(OpenMenu(), "Cut");
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(ClipboardGetText().ToUtf8(), "hello world");
  EXPECT_EQ(changes.changes, 1);
  Choose(OpenMenu(), "Paste");
  Choose(OpenMenu(), "Paste");
  EXPECT_EQ(Text(), "hello worldhello world");
  Choose(OpenMenu(), "Clear");
  EXPECT_EQ(Text(), "");
  // One change each for Cut, the two Pastes and Clear; Select all adds none.
  EXPECT_EQ(changes.changes, 4);
}

// --- clipboard -------------------------------------------------------------------------------

TEST_F(Edits, PasteCases) {
  struct Case {
    const char* what;
    const char* key;
    const char* attributes;
    std::u16string pasted;
    const char* expected;
  } cases[] = {
      {"blanks in one line", "edit", "", u"a\tb\nc", "a b c"},
      {"kept in several", "multilineedit", "", u"a\tb\nc", "a\tb\nc"},
      {"integer filter", "edit", "filter=\"int\"", u"-1 2\t3x", "-123"},
      {"room left", "edit", "text=\"xy\" maxlength=\"5\"", u"12345", "xy123"},
  };
  for (const Case& c : cases) {
    Make(c.attributes, {300, 60}, c.key);
    // Goes to the end of the text, so the paste is appended to "xy" and not put in front of it.
    Key(35, kCtrl);
    ClipboardSetText(ZString::FromUtf16(c.pasted));
    // The counter is shared by all cases, so the value is taken here; a paste then adds exactly
    // one, however many characters it brings.
    const int32_t before = changes.changes;
    Key(86, kCtrl);
    EXPECT_EQ(Text(), c.expected) << c.what;
    EXPECT_EQ(changes.changes, before + 1) << c.what;
  }
}

TEST_F(Edits, PasteTakesAtMostSixtyFiveThousandCharacters) {
  Make("");
  ClipboardSetText(ZString::FromUtf16(std::u16string(70000, u'z')));
  Key(86, kCtrl);
  EXPECT_EQ(edit->Text().Length(), 65536);
  EXPECT_EQ(edit->CursorPos(), 65536);
  // The cap is on one paste and not on the text: with 65536 characters held and a maximum of
  // 65540, a second paste still adds the 4 that fit.
  edit->SetMaxLength(65540);
  Key(86, kCtrl);
  EXPECT_EQ(edit->Text().Length(), 65540);
  const int32_t changed = changes.changes;
  Key(86, kCtrl);
  EXPECT_EQ(changes.changes, changed) << "no room: nothing pasted, no change";
}

TEST_F(Edits, CopyAndClipboardErrors) {
  Make("text=\"hello world\"");
  ClipboardSetText(U("before"));
  Key(67, kCtrl);
  EXPECT_EQ(ClipboardGetText().ToUtf8(), "before") << "no selection: the clipboard stays";
  Key(36);
  // From the start, Ctrl+Shift+Right selects to the end of the first word, so the copy takes
  // "hello" without the blank.
  Key(39, kShift | kCtrl);
  Key(67, kCtrl);
  EXPECT_EQ(ClipboardGetText().ToUtf8(), "hello");

  BrokenClipboard broken;
  ZSlot<ZClipboardBackend>::Override useBroken{g_clipboardSlot, &broken};
  // Paste fails in Get and Copy in Put, one error box each. The failed paste must leave "hello"
  // selected, since a copy without a selection does not touch the clipboard and would report
  // nothing.
  Key(86, kCtrl);
  Key(67, kCtrl);
  EXPECT_EQ(Text(), "hello world");
  ASSERT_EQ(boxes.errors.size(), 2u);
  EXPECT_NE(boxes.errors[0].find("Error accessing system clipboard. Denied."), std::string::npos) << boxes.errors[0];
}

TEST_F(Edits, MaskedEditsNeitherCopyNorSaveTheirText) {
  Make("text=\"secret\" showchar=\"*\"");
  ClipboardSetText(U("before"));
  Key(65, kCtrl);
  Key(67, kCtrl);
  EXPECT_EQ(ClipboardGetText().ToUtf8(), "before");
  // Runs Cut directly by its number, as the menu of a masked edit offers no such row; the edit
  // itself has to refuse it.
  edit->RunMenuCommand(2);
  EXPECT_EQ(Text(), "secret") << "no Cut either";
  ZDataItem state;
  edit->SaveState(state);
  // The attribute is absent altogether, not stored empty or masked, so the secret does not reach
  // the saved state.
  EXPECT_FALSE(state.HasAttribute(ZHashedKey("text")));
}

// --- state -------------------------------------------------------------------------------------

TEST_F(Edits, LoadStateGoesThroughTheLimits) {
  Make("text=\"abcdef\" filter=\"int\" maxlength=\"5\"", {300, 60}, "multilineedit");
  edit->stateLoadedEvent.Connect(&changes, &Changes::OnLoaded);
  edit->SetCursorPos(5);
  edit->SetSelection(1, 4);
  ZDataItem state;
  // The filter works before the limit: x and the line break are dropped, leaving 12345678, of
  // which five are kept. Cutting to five units first would have left only "123".
  state.SetAttribute(ZHashedKey("text"), ZVariant(U("1x2\n345678")));
  edit->LoadState(state);
  // The state-loaded event is posted and not called at once, so it is counted only after the queue
  // is drained.
  bed.DrainPending();
  EXPECT_EQ(Text(), "12345");
  EXPECT_EQ(edit->CursorPos(), 5);
  EXPECT_FALSE(edit->HasSelection());
  EXPECT_EQ(Lines(), (std::vector<std::pair<int32_t, int32_t>>{{0, 5}}));
  EXPECT_EQ(changes.loaded, 1);
  EXPECT_EQ(changes.changes, 0) << "only the state-loaded event";

  ZDataItem none;
  edit->LoadState(none);
  EXPECT_EQ(Text(), "12345") << "an absent text keeps the current one";
  ZDataItem saved;
  EXPECT_TRUE(edit->SaveState(saved));
  EXPECT_EQ(saved.GetAttributeText(ZHashedKey("text"), ZString()).ToUtf8(), "12345");
}

// --- lines and painting ----------------------------------------------------------------------

TEST_F(Edits, LineTables) {
  Make("", {300, 60}, "multilineedit");
  struct Case {
    const char* text;
    std::vector<std::pair<int32_t, int32_t>> lines;
  } cases[] = {
      {"", {{0, 0}}},
      {"a\n", {{0, 1}, {2, 0}}},
      {"a\nbc\n\nd", {{0, 1}, {2, 2}, {5, 0}, {6, 1}}},
  };
  for (bool wrap : {true, false}) {
    // The bit operations give an int, hence the casts back to the width of the options field.
    edit->options = wrap ? uint8_t(edit->options | ZEdit::kWrapLines) : uint8_t(edit->options & ~ZEdit::kWrapLines);
    for (const Case& c : cases) {
      edit->SetText(U(c.text));
      // The option was written straight into the field, so the table is rebuilt here explicitly
      // and does not rest on SetText doing it.
      edit->RebuildLines();
      EXPECT_EQ(Lines(), c.lines) << c.text << " wrap " << wrap;
    }
  }
}

TEST_F(Edits, WrappingBreaksLongWordsAndNarrowEditsTakeOneCharacterALine) {
  Make("text=\"abcdefghijklmnopqrstuvwxyz abc\"", {60, 200}, "multilineedit");
  auto lines = Lines();
  ASSERT_GE(lines.size(), 3u);
  int32_t covered = 0;
  // The text has no line breaks, so wrapped lines must join without a gap: each starts where the
  // one before ended, and blanks at a wrap belong to a line. The lengths sum to 26 letters, a
  // blank and 3 letters, 30.
  for (auto [start, length] : lines) {
    EXPECT_EQ(start, covered);
    EXPECT_GT(length, 0);
    covered = start + length;
  }
  EXPECT_EQ(covered, 30);
  // Narrower than any letter, what the bars and the key button leave.
  ZRect r;
  // The widths of the bars, button and font are not known here, so the window is narrowed by a
  // pixel at a time until the text area is smaller than an "i".
  for (int32_t width = 60; width > 0; --width) {
    w->minClientSize = {width, 200};
    w->placement.minimalSizeValid = false;
    w->SetSize({width, 200});
    w->RelayoutWindow();
    r = edit->GetTextRect(edit->placement.clientRect);
    if (r.right - r.left < edit->GetFont()->PixelAdvance('i')) break;
  }
  ASSERT_GE(r.right - r.left, 0);
  // When nothing fits, a line still takes one character; a line of none would never get through
  // the text.
  EXPECT_EQ(edit->Lines().size(), 30u) << "one character on each line";
}

TEST_F(Edits, WrapPointsAreTheFontsLineBreaks) {
  Make("");
  ZFont* font = edit->GetFont();
  ASSERT_TRUE(font && font->face);
  // The fixed seed makes each run try the same texts, so a failure can be repeated.
  std::mt19937 random(5);
  // A CJK letter and an emoji the face lacks, a lone surrogate.
  const std::u16string pieces[] = {u"a",      u"b",      u" ",      u"W",           u"\t",
                                   u"\n",     u"\x01",   u".",      u"\xE9",        u"\x20AC",
                                   u"\x4E1C", u"\xD83C", u"\xDF9B", u"\U0001F39B"};
  for (int round = 0; round < 2000; ++round) {
    std::u16string text;
    const int n = int(random() % 30);
    // Up to 29 pieces, or none for the empty text. The two surrogate halves are separate pieces,
    // so they turn up alone, reversed, or side by side as a valid pair.
    for (int i = 0; i < n; ++i) text += pieces[random() % std::size(pieces)];
    const ZString t = ZString::FromUtf16(text);
    // Gives -2 to 77, so zero and negative widths are tried too. The cast comes before the
    // subtraction because the generator's result is unsigned and would wrap.
    const int32_t width = int32_t(random() % 80) - 2;
    ASSERT_EQ(kv::gui_internal::EditLineBreak(*font, t, width), ZFont::FindLineBreak(*font, t, width, nullptr))
        << "width " << width << " text " << t.ToUtf8();
  }
}

TEST_F(Edits, ScrollRangesWithAndWithoutWrapping) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "line " + std::to_string(i) + " with some more words\n";
  Make("wraplines=\"0\"", {120, 60}, "multilineedit");
  edit->SetText(U(text.c_str()));
  ZScrollBar* h = edit->HorizontalBar();
  ZScrollBar* v = edit->VerticalBar();
  const ZRect r = edit->GetTextRect(edit->placement.clientRect);
  EXPECT_TRUE(h->IsVisible());
  EXPECT_EQ(h->Maximum(), edit->WidestLine());
  EXPECT_EQ(h->PageSize(), r.right - r.left);
  EXPECT_TRUE(v->IsVisible());
  // Each of the 20 lines ends in a break, so the table has 21 with an empty last one, and the
  // maximum is that line's index. The horizontal bar counts in pixels instead.
  EXPECT_EQ(v->Maximum(), 20);
  EXPECT_EQ(v->PageSize(), edit->VisibleLines());
  EXPECT_TRUE(v->IsEnabled());

  edit->options |= ZEdit::kWrapLines;
  edit->SetText(U("short"));
  EXPECT_FALSE(h->IsVisible());
  EXPECT_TRUE(v->IsVisible()) << "all lines in view: disabled, not hidden";
  EXPECT_FALSE(v->IsEnabled());
}

struct Painted : Edits {
  ZStyledRecordingDrawer rec;
  // Records one painting of the edit's content and returns it as text. Earlier calls are dropped
  // first, and the clip is far larger than the test windows so that it cuts nothing away.
  std::string Paint() {
    rec.style = &style.drawerStyle;
    rec.calls.clear();
    rec.clip = {0, 0, 999, 999};
    edit->PaintContent(rec);
    return rec.Drawn();
  }
};

TEST_F(Painted, SelectionAndCaretAreInvertedRectanglesAndLines) {
  auto rect = [](int32_t l, int32_t t, int32_t r, int32_t b) {
    return "{" + std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," + std::to_string(b) + "}";
  };
  auto point = [](int32_t x, int32_t y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; };
  Make("text=\"abc\"");
  Key(36);
  Key(39, kShift);
  ZFont* font = edit->GetFont();
  const ZRect r = edit->GetTextRect(edit->placement.clientRect);
  // Right edges are inclusive: the selected "a" fills the columns from r.left to r.left + a - 1,
  // and the caret stands in the next one, r.left + a.
  const int32_t a = ZFont::GetTextWidth(*font, U("a"));
  std::string drawn = Paint();
  EXPECT_NE(drawn.find("FillRectangle " + rect(r.left, r.top, r.left + a - 1, r.bottom) + " FFFFFFFF 14"),
            std::string::npos) << drawn;
  EXPECT_NE(drawn.find("Line " + point(r.left + a, r.top) + " " + point(r.left + a, r.bottom) + " pen(FFFFFFFF,1,14)"),
            std::string::npos) << drawn;
  edit->SetReadOnly(true);
  drawn = Paint();
  EXPECT_NE(drawn.find("FillRectangle"), std::string::npos) << "the selection is painted";
  EXPECT_EQ(drawn.find("Line "), std::string::npos) << "no caret when read-only: " << drawn;

  // Several lines: one rectangle a line, the caret on the cursor's line only.
  Make("", {300, 60}, "multilineedit");
  edit->SetText(U("ab\ncd"));
  // Selecting all leaves the cursor at the end of "cd", so the caret is expected on the second
  // line, while the selection gives each line a rectangle as wide as its own text.
  Key(65, kCtrl);
  const ZRect m = edit->GetTextRect(edit->placement.clientRect);
  const int32_t lh = font->face->lineHeight, ab = ZFont::GetTextWidth(*font, U("ab")),
                cd = ZFont::GetTextWidth(*font, U("cd"));
  drawn = Paint();
  EXPECT_NE(drawn.find("FillRectangle " + rect(m.left, m.top, m.left + ab - 1, m.top + lh - 1) + " FFFFFFFF 14"),
            std::string::npos) << drawn;
  EXPECT_NE(drawn.find("FillRectangle " + rect(m.left, m.top + lh, m.left + cd - 1, m.top + 2 * lh - 1)),
            std::string::npos) << drawn;
  EXPECT_NE(drawn.find("Line " + point(m.left + cd, m.top + lh) + " " + point(m.left + cd, m.top + 2 * lh - 1)),
            std::string::npos) << drawn;
  size_t lines = 0;
  for (size_t at = drawn.find("Line "); at != std::string::npos; at = drawn.find("Line ", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u);
}

// Emoji the face lacks (surrogate pairs) scroll and hit as whole characters: the
// first shown unit and a point left of the text are never inside a pair, and the
// text scrolls no further than the caret needs.
TEST_F(Painted, SurrogatePairsScrollAndHitAsOneCharacter) {
  Make("");
  ZFont* font = edit->GetFont();
  const int32_t advance = font->PixelAdvance(0x1F39B);
  // Without a face for the emoji there is no width to measure. On a CI machine that is a failure,
  // so the test cannot drop out unnoticed; elsewhere it is skipped.
  if (advance <= 0) {
    if (std::getenv("CI")) FAIL() << "no installed face has U+1F39B";
    GTEST_SKIP() << "no installed face has U+1F39B (setup.sh installs fonts-symbola)";
  }
  std::string text;
  for (int i = 0; i < 60; ++i) text += "\xF0\x9F\x8E\x9B";
  edit->SetText(ZString::FromUtf8(text));
  Key(35);  // End
  Paint();
  const ZRect r = edit->GetTextRect(edit->placement.clientRect);
  const int32_t width = r.right - r.left, first = edit->HorizontalScroll();
  ASSERT_GT(first, 0);
  // The scroll position counts UTF-16 units. The text is 60 pairs, 120 units, so an odd value
  // would lie inside a pair.
  EXPECT_EQ(first % 2, 0);
  const int32_t caret = ZFont::GetTextWidth(*font, edit->Text().Mid(first, 120 - first));
  EXPECT_LE(caret, width);
  // One more pair shown at the left would push the caret out of view, so the edit has scrolled no
  // further than it had to.
  EXPECT_GT(caret, width - advance);
  // A point just left of the text gives the pair before the first one shown, two units back; one
  // full character farther left gives four.
  EXPECT_EQ(edit->PositionAtPoint(r.left - 1, r.top), first - 2);
  EXPECT_EQ(edit->PositionAtPoint(r.left - advance - 1, r.top), first - 4);
}

TEST_F(Painted, HintInFontTwoOnlyWhileEmptyAndUnfocused) {
  Make("");
  edit->hintText = U("Search");
  ZEdit* other = AddOther();
  other->SetFocus();
  // Names the font so that the recorded call reads "font2" and the test can tell which font drew
  // the hint.
  rec.Label(style.drawerStyle.GetFont(2, nullptr, 0), "font2");
  EXPECT_NE(Paint().find("AlignedTextOut font2"), std::string::npos) << Paint();
  EXPECT_NE(Paint().find("\"Search\""), std::string::npos);
  edit->SetFocus();
  EXPECT_EQ(Paint().find("Search"), std::string::npos);
}

// --- random operations -----------------------------------------------------------------------

TEST_F(Edits, RandomOperationsKeepTheInvariants) {
  struct Setup {
    const char* key;
    const char* attributes;
  } setups[] = {
      {"edit", "maxlength=\"12\""},
      {"edit", "filter=\"int\""},
      {"multilineedit", "maxlength=\"40\""},
      {"multilineedit", "wraplines=\"0\" filter=\"float\""},
      {"multilineedit", ""},
  };
  for (const Setup& setup : setups) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      Make(setup.attributes, {160, 70}, setup.key);
      std::mt19937 random(seed);
      std::vector<uint8_t> bytes(1200);
      // The operations are decoded from these bytes. With the fixed seeds the same sequence comes
      // up on each run, and the step printed on failure is enough to find it again.
      for (uint8_t& b : bytes) b = uint8_t(random());
      size_t pos = 0;
      kvtest::ZEditOp op;
      int32_t step = 0;
      while (kvtest::DecodeEditOp(bytes.data(), bytes.size(), pos, op)) {
        const ZPoint size = edit->placement.size;
        // Keeps the point inside the edit as it is laid out now. std::clamp needs its lower bound
        // not above the upper, so the edit must be at least one pixel in each direction.
        const ZPoint at{std::clamp(op.x, 0, size.x - 1), std::clamp(op.y, 0, size.y - 1)};
        bed.clock.Advance(700);  // no two clicks make a double click by chance
        switch (op.kind) {
          case kvtest::ZEditOp::kChar:
            bed.Inject({{zmsg::kChar, "w/e", {}, 0, int32_t(op.character)}});
            break;
          case kvtest::ZEditOp::kKey:
            Key(op.key, op.modifiers);
            break;
          case kvtest::ZEditOp::kPaste:
            ClipboardSetText(ZString::FromUtf16(op.pasted));
            Key(86, kCtrl);
            break;
          case kvtest::ZEditOp::kClick:
            ClickAt(at, op.modifiers);
            break;
          case kvtest::ZEditOp::kDoubleClick:
            ClickAt(at, 0, zmsg::kLeftDoubleClick);
            break;
          case kvtest::ZEditOp::kDrag:
            // Drags to the mirrored column on the same row: in an edit 160 wide, a press at 10
            // ends at 149 and one at 149 ends at 10, so selections are made in both directions.
            bed.Inject({{zmsg::kLeftDown, "w/e", at, zinput::kLeftButton, 0, true},
                        {zmsg::kMouseMove, "w/e", {size.x - 1 - at.x, at.y}, zinput::kLeftButton, 0, true},
                        {zmsg::kLeftUp, "w/e", {size.x - 1 - at.x, at.y}, 0, 0, true}});
            break;
          case kvtest::ZEditOp::kMenu:
            edit->RunMenuCommand(op.command);
            break;
          default:
            break;
        }
        // Tab moves the focus on; the next operation types into the edit again.
        if (!edit->IsFocused()) edit->SetFocus();
        // Checked after each operation and not just at the end, so the message names the one that
        // broke a rule. An empty string means that no rule is broken.
        const std::string fault = kvtest::EditInvariantFault(*edit);
        ASSERT_EQ(fault, "") << setup.key << " " << setup.attributes << " seed " << seed << " step " << step
                             << " kind " << op.kind << " key " << op.key << " text \"" << Text() << "\"";
        ++step;
      }
    }
  }
}

}  // namespace
