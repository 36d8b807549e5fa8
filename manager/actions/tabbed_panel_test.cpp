// The manager's own controls on the headless backend: the tabbed panel over its
// pages, and the button that takes dropped files.
#include "manager/actions/tabbed_panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/core/font_testing.h"
#include "gui/controls/tab_set.h"
#include "gui/factory/object_layout.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"
#include "core/number_text.h"
#include "manager/actions/labels.h"
#include "manager/actions/manager_button.h"
#include "manager/actions/tile_grid.h"

namespace {

struct Heard : ZEventReceiver {
  int32_t changes = 0;
  std::vector<std::string> files;
  void OnChange(ZEventArgs24*) { ++changes; }
  void OnFiles(ZEventArgs32* a) {
    const auto* list = reinterpret_cast<const ZStringArray*>(static_cast<intptr_t>(a->value2));
    for (int32_t i = 0; i < list->Count(); ++i) files.push_back((*list)[i].ToUtf8());
  }
};

struct ManagerControls : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {500, 400});
  ManagerTabbedPanel* tabs = nullptr;
  ManagerControls() {
    w->SetStyle(&style);
    tabs = new ManagerTabbedPanel(w, ZString("KivernoTabs"));
    w->SetClientControl(tabs);
  }
  ~ManagerControls() override { bed.Delete(w); }
  void Show() {
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
};

// Clicking a tab shows its page alone, and the panel's own change event hears the
// tab set's; the container is as large as its largest page, hidden or not.
TEST_F(ManagerControls, TabsShowOnePageForwardTheirChangesAndMeasureTheLargest) {
  ZPanel* small = tabs->AddPage(ZString("Plugins"), ZString("Plugin installation"));
  ZPanel* large = tabs->AddPage(ZString("Settings"), ZString("Settings"));
  small->minClientSize = {50, 40};
  large->minClientSize = {300, 200};
  Heard heard;
  tabs->changeEvent.Connect(&heard, &Heard::OnChange);
  Show();
  EXPECT_EQ(tabs->Pages()->Id().ToUtf8(), "KivernoTabsPanel");
  EXPECT_EQ(bed.Find("w/KivernoTabs/KivernoTabsPanel/Settings"), large);
  EXPECT_TRUE(small->IsVisible());
  EXPECT_FALSE(large->IsVisible());
  EXPECT_GE(tabs->Pages()->placement.size.x, 300);
  EXPECT_GE(tabs->Pages()->placement.size.y, 200);

  ZTabSet* set = tabs->TabSet();
  const ZRect second = set->GetTabRect(1);
  bed.Inject({{zmsg::kLeftDown, "w/KivernoTabs/KivernoTabs", {}, zinput::kLeftButton, 0, true},
              {zmsg::kLeftUp, "w/KivernoTabs/KivernoTabs", {}, 0, 0, true}});
  EXPECT_EQ(set->Selection(), 0);  // the first tab's corner: nothing changes
  const ZPoint at{(second.left + second.right) / 2 - set->placement.visibleRect.left,
                  (second.top + second.bottom) / 2 - set->placement.visibleRect.top};
  bed.Inject({{zmsg::kLeftDown, "w/KivernoTabs/KivernoTabs", at, zinput::kLeftButton, 0, true},
              {zmsg::kLeftUp, "w/KivernoTabs/KivernoTabs", at, 0, 0, true}});
  EXPECT_EQ(set->Selection(), 1);
  EXPECT_FALSE(small->IsVisible());
  EXPECT_TRUE(large->IsVisible());
  EXPECT_GE(heard.changes, 1);
}

// Files dropped on a manager button inside a tab page reach its files event; a
// drop beside it reaches nothing.
TEST_F(ManagerControls, FilesDroppedOnAManagerButtonInAPageReachItsEvent) {
  ZPanel* page = tabs->AddPage(ZString("Addons"), ZString("QNVRabbeckInstallation"));
  auto* button = new ManagerButton(page, ZString("InstallManually"));
  button->minClientSize = {120, 30};
  auto* rows = new ZSideLayout(page, ZSideLayout::kTop);
  rows->AddControlAndResetPlacement(button);
  Heard heard;
  button->filesEvent.Connect(&heard, &Heard::OnFiles);
  Show();
  EXPECT_TRUE(w->flags.acceptsFiles);
  ZStringArray files;
  files.Add(ZString("/home/u/Pack A.zip"));
  files.Add(ZString("/home/u/b.zip"));

  ASSERT_TRUE(bed.ws->SetCursorWindowPosition(w, ZGuiTestBed::CenterOf(button)));
  EXPECT_TRUE(ZControl::AcceptDroppedFiles(w, files));
  EXPECT_EQ(heard.files, (std::vector<std::string>{"/home/u/Pack A.zip", "/home/u/b.zip"}));

  heard.files.clear();
  const ZPoint below{ZGuiTestBed::CenterOf(button).x, button->placement.origin.y + button->placement.size.y + 40};
  ASSERT_TRUE(bed.ws->SetCursorWindowPosition(w, below));
  EXPECT_FALSE(ZControl::AcceptDroppedFiles(w, files));
  EXPECT_TRUE(heard.files.empty());
}

}  // namespace

namespace {

// The tile grid alone: between its minimum and maximum columns over the width, a
// group's own maximum kept, a group without shown tiles left with its header, and
// no rebuild when neither the width nor the shown tiles changed.
TEST_F(ManagerControls, TheTileGridKeepsItsColumnBoundsAndRebuildsOnlyOnChange) {
  auto* grid = new ManagerTileGrid(w, ZString("AddOns"), 3, 5);
  w->SetClientControl(nullptr);
  tabs->SetVisible(false);
  w->SetClientControl(grid);
  auto* header = new ZStatic(grid->Panel(), ZString("Header"), ZContentRef(), true);
  header->minClientSize = {40, 10};
  grid->AddGroup(header, 5);
  std::vector<ZControl*> tiles;
  for (int i = 0; i < 6; ++i) {
    auto* tile = new ZPanel(grid->Panel(), ZString("T").Append(IntToString(i)), false);
    tile->minClientSize = {100, 30};
    grid->AddTile(tile);
    tiles.push_back(tile);
  }
  auto* narrowGroup = new ZStatic(grid->Panel(), ZString("Narrow"), ZContentRef(), true);
  narrowGroup->minClientSize = {40, 10};
  grid->AddGroup(narrowGroup, 2);
  for (int i = 0; i < 3; ++i) {
    auto* tile = new ZPanel(grid->Panel(), ZString("N").Append(IntToString(i)), false);
    tile->minClientSize = {100, 30};
    grid->AddTile(tile);
    tiles.push_back(tile);
  }
  Show();
  struct Row {
    int32_t width;
    int32_t columns;
  } rows[] = {{100, 3}, {450, 4}, {1200, 5}, {560, 5}, {300, 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.width);
    w->ResizeTo({row.width, 400});
    w->RelayoutWindow();
    bed.DrainPending();
    EXPECT_EQ(grid->CurrentColumns(), row.columns);
    int32_t firstRow = 0, narrowRow = 0;
    for (int i = 0; i < 6; ++i) firstRow += tiles[i]->placement.position.y == tiles[0]->placement.position.y;
    for (int i = 6; i < 9; ++i) narrowRow += tiles[i]->placement.position.y == tiles[6]->placement.position.y;
    EXPECT_EQ(firstRow, row.columns);
    EXPECT_EQ(narrowRow, 2);
  }
  const int32_t rebuilds = grid->RebuildCount();
  w->RelayoutWindow();
  bed.DrainPending();
  EXPECT_EQ(grid->RebuildCount(), rebuilds);
  for (int i = 6; i < 9; ++i) tiles[i]->SetVisible(false);
  w->RelayoutWindow();
  bed.DrainPending();
  EXPECT_EQ(grid->RebuildCount(), rebuilds + 1);
  EXPECT_TRUE(narrowGroup->IsShowing());
  EXPECT_EQ(narrowGroup->ownerLayout != nullptr, true);
  EXPECT_EQ(tiles[6]->ownerLayout, nullptr);
}

// The state line measures for its widest state, whatever it shows.
TEST_F(ManagerControls, TheStatusLabelIsAsWideAsItsWidestState) {
  ZContentRef empty;
  ZContentRef::FromText(empty, FormatPluginStatusText(false, false), 24);
  auto* label = new ManagerStatusLabel(w, ZString("State"), empty);
  ZContentRef wide;
  ZContentRef::FromText(wide, FormatPluginStatusText(true, false), 24);
  auto* plain = new ZStatic(w, ZString("Plain"), wide, true);
  int32_t labelWidth = 0, labelHeight = 0, plainWidth = 0, plainHeight = 0;
  label->GetContentSize(labelWidth, labelHeight);
  plain->GetContentSize(plainWidth, plainHeight);
  EXPECT_GT(plainWidth, 0);
  EXPECT_EQ(labelWidth, plainWidth);
  EXPECT_EQ(FormatPluginStatusText(true, true), ZString("         Installing"));
  EXPECT_EQ(FormatPluginStatusText(false, true), ZString("         Installed"));
  EXPECT_EQ(FormatPluginStatusText(false, false), ZString("        "));
}

// Four captions in two panels with one group: every label has the width of the
// longest. A label deleted leaves the group; a group gone first leaves its labels
// measuring alone.
TEST_F(ManagerControls, AlignedLabelsShareTheWidestWidthAndOutliveTheirGroup) {
  w->SetClientControl(nullptr);
  tabs->SetVisible(false);
  auto group = std::make_unique<ZLabelGroup>();
  auto text = [](const char* caption) {
    ZContentRef content;
    ZContentRef::FromText(content, ZString(caption), 24);
    return content;
  };
  const char* const captions[] = {"A", "Folder", "Download offline installation data to", "Mode"};
  std::vector<ZAlignedLabel*> labels;
  std::vector<ZControl*> fields;
  for (int p = 0; p < 2; ++p) {
    auto* panel = new ZPanel(w, ZString("P").Append(IntToString(p)), false);
    (new ZSideLayout(w, ZSideLayout::kTop))->AddControlAndResetPlacement(panel);
    for (int i = 0; i < 2; ++i) {
      auto* field = new ZPanel(panel, ZString("F").Append(IntToString(2 * p + i)), false);
      field->minClientSize = {40, 16};
      labels.push_back(AddCaptionLabel(panel, text(captions[2 * p + i]), field, *group));
      fields.push_back(field);
    }
  }
  Show();
  EXPECT_EQ(group->Labels().size(), 4u);
  EXPECT_EQ(labels[0]->Id().ToUtf8(), "F0Label");
  int32_t alone = 0, h = 0;
  labels[2]->ZLabel::GetContentSize(alone, h);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(captions[i]);
    int32_t width = 0;
    labels[i]->GetContentSize(width, h);
    EXPECT_EQ(width, alone);
    EXPECT_EQ(fields[i]->placement.origin.x, fields[0]->placement.origin.x);
  }
  ZControl::Destroy(labels[2]);
  EXPECT_EQ(group->Labels().size(), 3u);
  int32_t narrower = 0;
  labels[0]->GetContentSize(narrower, h);
  EXPECT_LT(narrower, alone);
  group.reset();
  int32_t own = 0, mine = 0;
  labels[0]->GetContentSize(own, h);
  labels[0]->ZLabel::GetContentSize(mine, h);
  EXPECT_EQ(own, mine);
}

}  // namespace
