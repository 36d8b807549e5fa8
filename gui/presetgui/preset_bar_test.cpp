// The preset bar on the headless backend: its make-up and order, the Presets
// button (window toggle, Ctrl for a random preset, its face), the presets menu,
// the clipboard pair, and the bar outliving or being outlived by its manager.
#include "gui/presetgui/preset_bar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/module.h"
#include "app/questions.h"
#include "graphics/core/font_testing.h"
#include "gui/content/name_tables.h"
#include "gui/controls/controls_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/lists/popup_menu.h"
#include "gui/dialogs/color_editor.h"
#include "gui/lists/list_item.h"
#include "gui/presetgui/presets_window.h"
#include "gui/styles/caption_testing.h"
#include "gui/window/clipboard.h"
#include "gui/window/control_testing.h"
#include "gui/window/dialog_buttons.h"
#include "tests/support/gui_test_bed.h"
#include "presets/preset_manager.h"
#include "presets/presets_file.h"
#include "tests/support/scripted_questions.h"

namespace {

const ZHashedKey kValue("value");

// An owner whose whole setting is one number.
struct NumberOwner : ZPresetable {
  int32_t value = 0;
  int32_t loads = 0;
  // When set, a loaded value asks this control for that much room.
  ZControl* sized = nullptr;
  // The base class saves first and its refusal is passed on, so a preset it turns down gets no
  // value attribute.
  bool SavePreset(ZDataItem& preset, int32_t index, void* parent, bool quick, const ZString& name) override {
    if (!ZPresetable::SavePreset(preset, index, parent, quick, name)) return false;
    preset.SetAttribute(kValue, ZVariant(value));
    return true;
  }
  // A preset without the value attribute is refused before anything changes, so value keeps its
  // old number and loads counts only the loads that succeeded.
  bool LoadPreset(ZDataItem& preset, void*) override {
    const ZVariant* v = preset.FindAttribute(kValue);
    if (!v) return false;
    value = v->AsInt();
    ++loads;
    // The number serves as both width and height: a preset with value 310 asks for 310 by 310. The
    // layout test reads the height.
    if (sized) sized->minClientSize = {value, value};
    return true;
  }
};

// Lets the tests write XML attributes in single quotes inside C++ literals. Every apostrophe is
// turned into a double quote, so the text itself must not hold one.
std::string Quoted(std::string xml) {
  for (char& c : xml)
    if (c == '\'') c = '"';
  return xml;
}

// Members are destroyed in reverse order: the manager before the owner it is bound to, the style
// after both, and the bed last. The manager sits behind a pointer so that a test can end it early,
// while the host and its buttons still stand.
struct PresetBarTest : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZDialogControlsScope controls;
  std::unique_ptr<ZTexturedStyle> captions = CaptionFixtureStyle();
  NumberOwner owner;
  std::unique_ptr<ZPresetManager> manager = std::make_unique<ZPresetManager>();
  ZControl* host = nullptr;

  PresetBarTest() {
    // The flag is global and decides whether Save is made, so each test starts with it off and the
    // destructor turns it off again for the next one.
    g_secretFeatures = false;
    host = bed.NewWindow("host", {100, 100}, {300, 200});
    host->SetStyle(captions.get());
    FrameWithCaption(host);
    host->modeless = true;
    host->Show();
  }
  ~PresetBarTest() override {
    // The manager goes first and takes the presets window it owns along. The style is a member
    // declared after the bed, so it would be gone while the bed still stands; that is why the
    // windows that are left drop it here.
    manager.reset();
    // The windows let go of the style before it goes.
    for (ZControl* w : std::vector<ZControl*>(bed.windows->WindowList())) w->SetStyle(nullptr);
    g_secretFeatures = false;
  }
  // Replaces the user's test.presets file with the given items inside one root element. The file
  // name has to match the source name "test" that Bind passes on.
  void Write(const std::string& xml) {
    std::string path = ZModuleDataPaths::GetDataPath_File_User(ZString("test.presets"), false).ToUtf8();
    std::string text = "<presets>" + Quoted(xml) + "</presets>";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  // Writes the file before binding, so the presets are there whenever the manager reads them. The
  // host is the bound control: it is what presetLoaded receives and what is laid out after a load.
  void Bind(const std::string& xml) {
    Write(xml);
    manager->SetSource(&owner, ZString("test"), host, ZString());
  }
  // Returns the first match in header order. Where two buttons are called Random, this is the one
  // of the bar (order 159), not the one for random settings (166).
  ZHeaderButton* Button(const std::string& name) {
    for (ZHeaderButton* b : host->HeaderButtons())
      if (b->name.ToUtf8() == name) return b;
    return nullptr;
  }
  // A click on the header button's caption button, the modifier keys held.
  void Press(const std::string& name, uint8_t modifiers = 0) {
    // A failed assertion leaves only this helper, not the test that called it; it keeps the click
    // from being tried on a button that isn't there.
    ASSERT_TRUE(Button(name)) << name;
    ClickHeaderButton(bed, host, name, modifiers);
    // Work that the click posted has to run before the test looks at the result.
    bed.DrainPending();
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (ZHeaderButton* b : host->HeaderButtons()) out.push_back(b->name.ToUtf8());
    return out;
  }
  // The window's id is made of "Presets_" and the source name it was opened under. Null means that
  // no such window exists.
  ZControl* PresetsWindow() { return bed.Find("Presets_test"); }
  bool WindowShown() {
    ZControl* w = PresetsWindow();
    return w && w->IsVisibleInTree(true);
  }
};

// Presets is there in every case, and the other buttons depend on the arguments. Create needs
// navigation and a shown name, and Save needs the secret features on top of that. The last case
// has the name and the secret features but no navigation, so only Presets is left.
TEST_F(PresetBarTest, MakeUpFollowsShowNameSecretFeaturesAndTheFlags) {
  struct Case {
    int32_t showName;
    bool secret, random, navigation;
    std::vector<std::string> names;
  } cases[] = {
      {0, false, true, true, {"Presets", "Previous", "Next", "Random"}},
      {0, true, false, true, {"Presets", "Previous", "Next"}},
      {1, false, true, true, {"Presets", "Previous", "Next", "Random", "Create"}},
      {1, true, true, true, {"Presets", "Previous", "Next", "Random", "Save", "Create"}},
      {2, true, false, false, {"Presets"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.showName << c.secret << c.random << c.navigation);
    g_secretFeatures = c.secret;
    // Each case gets its own panel, so the header holds nothing but the buttons of that case. The
    // panel is destroyed at the end of the loop body, before the local manager goes out of scope.
    ZControl* panel = new ZControl(host, ZString("panel"));
    ZPresetManager presets;
    presets.SetSource(&owner, ZString("test"), panel, ZString());
    ZPresetButton* button = CreatePresetButtons(presets, panel, c.showName, false, c.random, c.navigation);
    std::vector<std::string> names;
    for (ZHeaderButton* b : panel->HeaderButtons()) names.push_back(b->name.ToUtf8());
    EXPECT_EQ(names, c.names);
    ASSERT_EQ(panel->HeaderButtons()[0], button);
    const ZContent* face = button->icon.Get();
    ASSERT_TRUE(face);
    // No preset has been loaded yet, so a button that shows the name falls back to "Presets". With
    // showName 0 the text stays empty and the icon stands alone.
    EXPECT_EQ(face->Text().ToUtf8(), c.showName ? "Presets" : "");
    EXPECT_EQ(face->StdIcon(), StdIconNames().Find(ZString("presets")));
    EXPECT_EQ((button->flags & zpresetbar::kShowsText) != 0, c.showName > 0);
    // 100 is kNameMinWidth. The limit applies only to a button that shows the name.
    EXPECT_EQ(button->rangeLow, c.showName ? 100 : 0);
    EXPECT_EQ(button->flags & zpresetbar::kNoBackground, 0);
    // Exactly one button may end the group, and which one it is changes with the case: Random in
    // the first, Next in the second, Presets itself in the last.
    for (ZHeaderButton* b : panel->HeaderButtons())
      EXPECT_EQ((b->flags & zpresetbar::kLastOfGroup) != 0, b == panel->HeaderButtons().back()) << b->name.ToUtf8();
    ZControl::Destroy(panel);
  }
}

// The three sets are made in the reverse of their header order, so a header that kept the order of
// creation would fail here.
TEST_F(PresetBarTest, HeaderOrdersTheButtonsWhateverTheyWereMadeIn) {
  Bind("<preset name='A' value='1'/>");
  CreateRandomButton(*manager, host, true, true);
  CreateClipboardButtons(*manager, host);
  CreatePresetButtons(*manager, host, 1, false, true, true);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Presets", "Previous", "Next", "Random", "Create", "Copy", "Paste",
                                               "Random"}));
  std::vector<int32_t> orders;
  for (ZHeaderButton* b : host->HeaderButtons()) orders.push_back(b->kind);
  // 160 is absent because Save needs the secret features, which the fixture turns off. Copy and
  // Paste share 165 and are expected in the order they were made.
  EXPECT_EQ(orders, (std::vector<int32_t>{156, 157, 158, 159, 161, 165, 165, 166}));
  // Two buttons have the name Random, so the last one is told apart by its text: it was made with
  // withText set.
  EXPECT_EQ(host->HeaderButtons().back()->icon.Get()->Text().ToUtf8(), "Random");
}

TEST_F(PresetBarTest, PresetsButtonTogglesTheWindowAndCtrlLoadsARandomPreset) {
  Bind("<preset name='A' value='1'/><preset name='B' value='2'/>");
  CreatePresetButtons(*manager, host, 1, false, true, true);
  Press("Presets");
  EXPECT_TRUE(WindowShown());
  Press("Presets");
  EXPECT_EQ(PresetsWindow(), nullptr);
  // With Ctrl the click loads a preset in place of opening the window, hence one load and still no
  // window.
  Press("Presets", zinput::kCtrl);
  EXPECT_EQ(PresetsWindow(), nullptr);
  EXPECT_EQ(owner.loads, 1);
  // The face shows the loaded preset's name; Next moves on and the face follows.
  const std::string first = manager->Current().name.ToUtf8();
  EXPECT_EQ(Button("Presets")->icon.Get()->Text().ToUtf8(), first);
  // The random pick may be A or B, so the checks compare with the remembered name. With two
  // presets, Next has to reach the other one and Previous has to come back, which means wrapping
  // round if B was picked first.
  Press("Next");
  EXPECT_NE(manager->Current().name.ToUtf8(), first);
  EXPECT_EQ(Button("Presets")->icon.Get()->Text().ToUtf8(), manager->Current().name.ToUtf8());
  // A preset loaded through the bar closes the open window.
  Press("Presets");
  ASSERT_TRUE(WindowShown());
  Press("Previous");
  EXPECT_EQ(PresetsWindow(), nullptr);
  EXPECT_EQ(manager->Current().name.ToUtf8(), first);
}

TEST_F(PresetBarTest, CreateAddsAPresetWithARandomName) {
  Bind("<preset name='A' value='1'/>");
  CreatePresetButtons(*manager, host, 1, false, false, true);
  // Differs from the 1 stored in A, so a 7 in the new preset can only come from the owner's
  // present state.
  owner.value = 7;
  Press("Create");
  ASSERT_EQ(manager->Tree().SubItemCount(), 2);
  ZDataItem made;
  // The stored item is unpacked into a separate item, and the value is read from that one.
  UnpackPresetItem(*manager->Tree().LastSubItem(), made);
  EXPECT_EQ(made.GetAttributeText(kValue, ZString()).ToUtf8(), "7");
  // No word lists: the name is the date and time.
  EXPECT_FALSE(manager->Tree().LastSubItem()->GetAttributeText(ZHashedKey("name"), ZString()).IsEmpty());
}

TEST_F(PresetBarTest, MenuListsTheFirstHundredTopLevelPresetsThenItsOwnEntries) {
  // The folder stands before the presets on purpose. A menu that went into folders would list
  // Hidden, and one that numbered all children of the root would give P0 the position 1 instead of
  // 0.
  std::string xml = "<Directory Name='Inner'><preset name='Hidden' value='-1'/></Directory>";
  // Each value equals the preset's position, so the owner's value tells which preset was applied:
  // position 42 must give 42.
  for (int32_t i = 0; i < 150; ++i) xml += "<preset name='P" + std::to_string(i) + "' value='" + std::to_string(i) + "'/>";
  Bind(xml);
  for (bool withEdit : {false, true}) {
    SCOPED_TRACE(withEdit);
    ShowPresetsMenu(*manager, host, withEdit);
    auto* menu = dynamic_cast<ZPopupMenu*>(ZDialogRows::ContextMenu());
    ASSERT_TRUE(menu);
    const int32_t own = withEdit ? 3 : 2;
    // Of the 150 presets 100 are listed, then Add and Presets, and Edit as a third if asked for:
    // 102 or 103 rows.
    ASSERT_EQ(menu->GetCount(), 100 + own);
    for (int32_t i = 0; i < 100; ++i) {
      // Preset rows carry their position, 0 to 99, well below the menu's own ids from 100000 up,
      // so one number is enough to tell the two kinds apart.
      EXPECT_EQ(menu->Item(i)->UserValue(), i);
      EXPECT_EQ(menu->Item(i)->GetContent().Get()->Text().ToUtf8(), "P" + std::to_string(i));
    }
    std::vector<int64_t> ids;
    for (int32_t i = 100; i < menu->GetCount(); ++i) ids.push_back(menu->Item(i)->UserValue());
    EXPECT_EQ(ids, withEdit ? (std::vector<int64_t>{100000, 100001, 100002}) : (std::vector<int64_t>{100000, 100001}));
  }
  // A chosen preset is applied; the current preset stays as it was.
  ZDialogRows::ReplaceContextMenu(nullptr);
  OnPresetsMenu(*manager, 42);
  EXPECT_EQ(owner.value, 42);
  // Unlike Next and Previous, a choice from the menu applies the preset without making it the
  // current one.
  EXPECT_TRUE(manager->Current().key.IsEmpty());
  int32_t edits = 0;
  manager->editRequested = [&] { ++edits; };
  OnPresetsMenu(*manager, zpresetbar::kMenuEdit);
  EXPECT_EQ(edits, 1);
  OnPresetsMenu(*manager, zpresetbar::kMenuPresets);
  EXPECT_TRUE(WindowShown());
}

// Goes the whole way from the button through the popup to the owner, with real mouse input on the
// row instead of a direct call to OnPresetsMenu.
TEST_F(PresetBarTest, MenuModeOpensTheMenuAndAChosenRowIsApplied) {
  Bind("<preset name='A' value='5'/><preset name='B' value='6'/>");
  CreatePresetButtons(*manager, host, 1, true, false, false);
  Press("Presets");
  auto* menu = dynamic_cast<ZPopupMenu*>(ZDialogRows::ContextMenu());
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->GetCount(), 4);  // A, B, Add, Presets: no Edit from the bar
  // A click on the second row (B).
  ZRect row = menu->GetItemRect(1);
  // Press and release hit the same point, a few pixels inside the row's top left corner. B holds 6
  // and A holds 5, so the value shows which row was taken.
  bed.Inject({{zmsg::kLeftDown, "Menu", {row.left + 4, row.top + 2}, zinput::kLeftButton, 0, true},
              {zmsg::kLeftUp, "Menu", {row.left + 4, row.top + 2}, 0, 0, true}});
  EXPECT_EQ(owner.value, 6);
}

TEST_F(PresetBarTest, AMenuOutlivingItsParentStillWorks) {
  Bind("<preset name='A' value='5'/>");
  ZControl* panel = new ZControl(host, ZString("panel"));
  ShowPresetsMenu(*manager, panel, false);
  // The menu was opened with this panel as its parent. The bar has to drop that pointer now,
  // because the Presets entry chosen below opens a window and would otherwise use a destroyed
  // control.
  ZControl::Destroy(panel);
  OnPresetsMenu(*manager, 0);
  EXPECT_EQ(owner.value, 5);
  OnPresetsMenu(*manager, zpresetbar::kMenuPresets);
  EXPECT_TRUE(WindowShown());
  // A popup still open when its owner window goes takes the owner down badly: closed first.
  ZDialogRows::ReplaceContextMenu(nullptr);
}

TEST_F(PresetBarTest, ClipboardCopyWithAndWithoutAltPastesTheSameSettings) {
  ZMemoryClipboard clipboard;
  // Puts the memory clipboard into the global slot until the test ends. It is declared after the
  // clipboard, so the slot is given back before the clipboard goes.
  ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, &clipboard};
  Bind("<preset name='A' value='1'/>");
  CreateClipboardButtons(*manager, host);
  int32_t loadedEvents = 0;
  manager->presetLoaded = [&](void* bound) {
    EXPECT_EQ(bound, host);
    ++loadedEvents;
  };
  // The first pass copies the compact form that starts with "$", the second, with Alt held, the
  // XML form. Paste gets no modifier in either pass and has to recognise the form by itself.
  for (uint8_t modifiers : {uint8_t(0), zinput::kAlt}) {
    SCOPED_TRACE(int(modifiers));
    owner.value = 1234;
    Press("Copy", modifiers);
    const std::string text = ClipboardGetText().ToUtf8();
    EXPECT_EQ(text.substr(0, 1), modifiers ? "<" : "$") << text;
    // Cleared between Copy and Paste, so 1234 can only come back from the clipboard.
    owner.value = 0;
    Press("Paste");
    EXPECT_EQ(owner.value, 1234);
  }
  // One event for each of the two pastes; the copies raise none.
  EXPECT_EQ(loadedEvents, 2);
  // A clipboard without settings loads nothing.
  ClipboardSetText(ZString("not settings"));
  owner.value = 3;
  // Called directly because a click would not show the returned false. The owner's value and the
  // event count must both stay as they were.
  EXPECT_FALSE(ClipboardPaste(*manager, host));
  EXPECT_EQ(owner.value, 3);
  EXPECT_EQ(loadedEvents, 2);
}

// However a preset gets applied, the bound control is measured and laid out anew.
TEST_F(PresetBarTest, AnAppliedPresetLaysTheBoundControlOutAgain) {
  ZMemoryClipboard clipboard;
  ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, &clipboard};
  // The values double as sizes through owner.sized. Both lie above the host's height of 200, and
  // the second above the first, so every load must make the window grow.
  Bind("<preset name='A' value='310'/><preset name='B' value='420'/>");
  CreatePresetButtons(*manager, host, 1, false, true, true);
  CreateClipboardButtons(*manager, host);
  // The baseline is measured before the owner is told to size the host, so it holds only what the
  // frame and buttons need.
  host->RelayoutWindow();
  owner.sized = host;
  const ZPoint before = host->placement.minimalSize;
  // If the host already needed 310, the checks below would pass without any new layout.
  ASSERT_LT(before.y, 310);
  // Nothing is current yet, so the first Next loads the first preset, A.
  Press("Next");
  EXPECT_EQ(owner.value, 310);
  EXPECT_GE(host->placement.minimalSize.y, 310);
  EXPECT_GE(host->placement.size.y, 310);
  Press("Next");
  EXPECT_EQ(owner.value, 420);
  EXPECT_GE(host->placement.minimalSize.y, 420);
  EXPECT_GE(host->placement.size.y, 420);
  // The paste did it before; it still does.
  owner.value = 250;
  Press("Copy");
  // The last load left a demand of 420, which would satisfy the check for 250 on its own. It is
  // removed and the size measured again, so only the paste can bring the height back up.
  host->minClientSize = {0, 0};
  host->ComputeMinimalSize();
  ASSERT_LT(host->placement.minimalSize.y, 250);
  Press("Paste");
  EXPECT_GE(host->placement.minimalSize.y, 250);
}

TEST_F(PresetBarTest, ManagerOrButtonsMayGoFirst) {
  Bind("<preset name='A' value='1'/><preset name='B' value='2'/>");
  // The manager goes while its buttons stay: they do nothing any more.
  CreatePresetButtons(*manager, host, 1, false, true, true);
  Press("Presets");
  ASSERT_TRUE(WindowShown());
  // The manager owns the presets window, so the open window has to go with it.
  manager.reset();
  EXPECT_EQ(PresetsWindow(), nullptr);
  // The buttons are still in the header but their manager is gone. These clicks must neither reach
  // it nor open a window.
  Press("Next");
  Press("Presets");
  EXPECT_EQ(PresetsWindow(), nullptr);
  // The buttons go while the manager stays: a load no longer reaches them.
  manager = std::make_unique<ZPresetManager>();
  manager->SetSource(&owner, ZString("test"), nullptr, ZString());
  ZControl* panel = new ZControl(host, ZString("panel"));
  CreatePresetButtons(*manager, panel, 1, false, true, true);
  CreateClipboardButtons(*manager, panel);
  // Takes all the buttons of this bar while the manager lives on. Each one leaves the bar as it
  // goes, which the empty list confirms.
  ZControl::Destroy(panel);
  EXPECT_TRUE(PresetBarOf(*manager).buttons.empty());
  // A load normally updates the face of the Presets button. With that button gone the step must
  // still succeed.
  EXPECT_TRUE(manager->StepPreset(nullptr, 1));
}

TEST_F(PresetBarTest, RebindingClosesTheWindowUnlessTheNameIsTheSame) {
  Bind("<preset name='A' value='1'/>");
  manager->windowTitle = ZString("Colours");
  CreatePresetButtons(*manager, host, 1, false, false, false);
  Press("Presets");
  ASSERT_TRUE(WindowShown());
  EXPECT_EQ(PresetsWindow()->Caption().ToUtf8(), "Colours");
  // Source names are compared without regard to case, so "TEST" counts as the same source and the
  // window stays open. A different name closes it.
  manager->SetSource(&owner, ZString("TEST"), host, ZString());
  EXPECT_TRUE(WindowShown()) << "the same name in other letters";
  manager->SetSource(&owner, ZString("other"), host, ZString());
  EXPECT_EQ(PresetsWindow(), nullptr);
}

TEST_F(PresetBarTest, TheWindowsOwnCloseLeavesNoDanglingWindow) {
  Bind("<preset name='A' value='1'/>");
  CreatePresetButtons(*manager, host, 1, false, false, false);
  Press("Presets");
  ZControl* w = PresetsWindow();
  ASSERT_TRUE(w);
  // Its Close button ends it; one more click on Presets opens it again.
  ASSERT_TRUE(bed.Click("Presets_test/Close"));
  // The bar must notice that the window was closed from its own side. Otherwise the next click on
  // Presets would count as the closing half of the toggle and show nothing.
  EXPECT_FALSE(bed.ws->IsNativeWindowVisible(w));
  Press("Presets");
  w = PresetsWindow();
  ASSERT_TRUE(w);
  EXPECT_TRUE(bed.ws->IsNativeWindowVisible(w));
  // Destroyed from outside, without the bar being asked: it has to clear its window pointer, or
  // the next click would work on a destroyed control.
  ZControl::Destroy(w);
  EXPECT_EQ(PresetBarOf(*manager).window, nullptr);
  Press("Presets");
  EXPECT_TRUE(WindowShown());
}

// Counts the change events of the colour editor, so the test can tell one notice per load from
// none or several.
struct ChangeCount : ZEventReceiver {
  int32_t count = 0;
  void OnChange(ZEventArgs24*) { ++count; }
};

TEST_F(PresetBarTest, TheColourEditorGetsItsBarThroughItsHook) {
  // Fills a global hook, so it has to run before the editor is made; the end of the test empties
  // the slot again.
  RegisterPresetGui();
  std::string path = ZModuleDataPaths::GetDataPath_File_User(ZString("zcolor.presets"), false).ToUtf8();
  FILE* f = std::fopen(path.c_str(), "wb");
  // The stored text has the alpha in its last two digits, while the editor's colour has it in the
  // top byte: FF0000FF is loaded as 0xFFFF0000, opaque red.
  const std::string xml = Quoted("<p><preset name='red' value='FF0000FF'/><preset name='half' value='00FF0080'/></p>");
  std::fwrite(xml.data(), 1, xml.size(), f);
  std::fclose(f);
  auto* editor = new ZColorEditor(host, ZString("ed"), ZBinding<uint32_t>(0xFF000000u));
  FrameWithCaption(editor);  // as the colour dialog frames it
  host->SetClientControl(editor);
  host->RelayoutWindow();
  ChangeCount changes;
  editor->changeEvent.Connect(&changes, &ChangeCount::OnChange);
  std::vector<std::string> names;
  for (ZHeaderButton* b : editor->HeaderButtons()) names.push_back(b->name.ToUtf8());
  // The first two are the editor's own buttons and the rest come through the hook. Random
  // therefore appears twice, and Save is absent because the secret features are off.
  EXPECT_EQ(names, (std::vector<std::string>{"Random", "RandomizeWithAlpha", "Presets", "Previous", "Next", "Random",
                                             "Create", "Copy", "Paste"}));
  // Next loads the first preset into the editor, which tells its listeners.
  ClickHeaderButton(bed, editor, "Next");
  bed.DrainPending();
  EXPECT_EQ(editor->Colour(), 0xFFFF0000u);
  EXPECT_EQ(changes.count, 1);
  // The editor goes while the change listener, a local of this test, still exists.
  ZControl::Destroy(editor);
  g_colorEditorPresetBarSlot.Set(nullptr);
}

}  // namespace
