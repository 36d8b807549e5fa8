// The plug-in page. Sections: what shows / building the page / tiles and pictures /
// selection and filters / platform and version mode.
#include <algorithm>
#include <memory>

#include "app/questions.h"
#include "core/content_ref.h"
#include "core/exception.h"
#include "core/number_text.h"
#include "core/path.h"
#include "data/data_item.h"
#include "data/xml_entities.h"
#include "graphics/core/image_files.h"
#include "gui/content/content.h"
#include "gui/content/name_tables.h"
#include "gui/content/rich_text.h"
#include "gui/controls/button.h"
#include "gui/controls/check_box.h"
#include "gui/controls/edit.h"
#include "gui/controls/scroller_container.h"
#include "gui/controls/static_controls.h"
#include "gui/factory/corner_layout.h"
#include "gui/factory/object_layout.h"
#include "gui/window/control.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "manager/actions/tabbed_panel.h"
#include "manager/actions/tile_grid.h"
#include "manager/actions/version_mode_control.h"
#include "manager/engine/package_engine.h"
#include "manager/engine/self_update.h"
#include "manager/engine/startup.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/addon_actions.h"
#include "manager/packages/addon_row.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "manager/packages/plugin_formats.h"
#include "manager/packages/version_mode.h"
#include "manager/window/event_handlers_p.h"
#include "manager/window/plugins_page.h"
#include "manager/window/tile_picture.h"
#include "text/formatter.h"
#include "text/search_filter.h"

using kv::window_internal::HandlerSet;

namespace {

// Passed as the alignment argument of FromText. Text uses it unless told otherwise, and
// CentredText passes it too before it changes the definition's alignment.
constexpr uint8_t kLabel = 24;
// Values for fontIndex. Here kFontLarge1 goes to the filter row's texts and boxes, kFontLarge2 to
// the selected count and the plugin version, kFontLarge3 to the category headings and the install
// button.
constexpr int32_t kFontNormal = 0, kFontLarge1 = 4, kFontLarge2 = 5, kFontLarge3 = 6;
constexpr int32_t kDisplayType = 5;

// For plain text. Words that should carry tags such as <l1> or <i> go through Markup instead.
ZContentRef Text(const ZString& text, uint8_t alignment = kLabel) {
  ZContentRef content;
  ZContentRef::FromText(content, text, alignment);
  return content;
}

// A label's text, vertically and horizontally centred in its place.
ZContentRef CentredText(const ZString& text) {
  ZContentRef content;
  ZContentRef::FromText(content, text, kLabel);
  // Set after FromText has filled the content, so the zero replaces whatever alignment came with
  // the definition.
  content.MakeWritable().definitionAlignment = 0;
  return content;
}

// The string is parsed as markup, so names from the data must pass through EscapeMarkup before
// they are joined into it. Otherwise a "<" in a name would be read as a tag.
ZContentRef Markup(const ZString& markup) {
  ZContentRef content;
  SetRichText(content.MakeWritable(), markup);
  return content;
}

// A missing attribute and an empty one both give an empty string. Callers that must tell them
// apart use RequiredText.
ZString Attribute(const ZDataItem& item, const char* key) {
  return item.GetAttributeText(ZHashedKey(key), ZString());
}

// Throws the data tree's error for a missing attribute.
ZString RequiredText(const ZDataItem& item, const char* key) {
  // The test is for presence, not content: an attribute that is there but empty passes and comes
  // back as an empty string. Only a missing one throws, which ends the building of the page at
  // that point.
  if (item.FindAttribute(ZHashedKey(key)) == nullptr) {
    ZString message;
    AssignFromFormatter(message, ZFormatter("Could not find required attribute ({0}).").ArgString(ZString(key)));
    ZException::Throw(message);
  }
  return Attribute(item, key);
}

// RequiredText is called just for its throw and its result is dropped. The default of 0 below
// therefore never stands in for a missing attribute.
int32_t RequiredInt(const ZDataItem& item, const char* key) {
  RequiredText(item, key);
  return item.GetAttributeInt(ZHashedKey(key), 0);
}

// A spacer of the bundles column.
ZControl* Spacer(ZControl* parent) {
  auto* spacer = new ZControl(parent, ZString("Spacer"));
  spacer->SetControlType(ZControlType::kEmpty);
  spacer->minClientSize = {8, 8};
  spacer->layoutRatio = {0, 0};
  // Nothing to act on and nothing painted: Tab passes it by.
  spacer->flags.tabStop = false;
  return spacer;
}

// The tag shown after a plug-in's name.
ZString CaptionTag(const ZString& postfix, const ZString& category) {
  // The postfix comes from the data, so it is escaped before it is put between tags. The
  // comparisons below use the raw text, where the brackets and letters are still as written.
  const ZString escaped = EscapeMarkup(postfix);
  if (postfix.EqualsNoCase(ZString("(new)"))) return ZString("<cgreen>").Append(escaped).Append("</cgreen>");
  if (postfix.EqualsNoCase(ZString("(alpha)")) || postfix.EqualsNoCase(ZString("(beta)")))
    return ZString("<cblue>").Append(escaped).Append("</cblue>");
  // Reached when the postfix is none of the three above, so a new plug-in of this category shows
  // its "(new)" tag and not FREE. For the others FREE takes the place of the postfix, which is
  // then not shown.
  if (category == ZString("Free effects")) return ZString("<cred>FREE</cred>");
  return escaped;
}

// A name the picture cache may take as a file name: one plain component.
bool IsPlainName(const ZString& name) {
  // An empty name is refused first, since adding an ending to it would still give a valid file
  // name. Separators are refused below even where the path check would allow a subfolder: "a/b" is
  // a relative path but not one component.
  if (name.IsEmpty() || !IsSafeRelativePath(name)) return false;
  for (int32_t i = 0; i < name.Length(); ++i)
    if (name[i] == u'/' || name[i] == u'\\' || name[i] < 32) return false;
  return true;
}

// Many tiles shown or hidden at once: each change alone would place the whole grid
// again. While the batch lasts the changes only flip the flags (the tiles hidden get
// their notice, the others keep their paint resources); the page is laid out once
// afterwards.
class TileBatch {
 public:
  // A null grid gives a null window, and both the constructor and the destructor then do nothing.
  // The hold sits on the whole window, so other placement in it waits as well while the batch
  // lives.
  explicit TileBatch(ManagerTileGrid* grid) : window_(grid != nullptr ? grid->Window() : nullptr) {
    // A counter and not a flag, so batches may nest: the hold ends when the outermost one has
    // counted back to zero.
    if (window_ != nullptr) ++window_->placement.placementHolds;
  }
  ~TileBatch() {
    // This only releases the hold and places nothing. The owner of the batch must lay the page out
    // after the batch has gone out of scope, as ApplyVisibility does with its inner block.
    if (window_ != nullptr) --window_->placement.placementHolds;
  }
  // A copy would count down a second time for one count up and leave the counter unbalanced.
  TileBatch(const TileBatch&) = delete;
  TileBatch& operator=(const TileBatch&) = delete;

 private:
  ZControl* window_;
};

// Writes the tile's state directly and does not call its selectHandler. Records and the selected
// count are therefore stale until OnPluginTileToggled runs, which callers changing many tiles do
// once at the end.
void SetTileLook(ZTilePanel* tile, bool selected) {
  tile->selected = selected;
  tile->fillColourIndex = selected ? 3 : 1;
  tile->fillAlpha = selected ? 55 : 16;
  tile->Invalidate();
}

}  // namespace

// Works on its arguments alone and touches no control, so the result depends on nothing but the
// records, the filter and the tile count. Tiles are indexed by pluginIndex and labels by
// categoryIndex, each holding 1 for shown and 0 for hidden.
PluginVisibility DecidePluginVisibility(const ZPtrArray<ZPluginRecord>& records, const PluginFilter& filter,
                                        size_t tileCount) {
  const size_t categories = filter.categoryChecked.size();
  // For a category index outside the filter the answer is no. A hidden category ignores its check
  // box and follows the reveal, a normal one follows its box. The hidden list may be shorter than
  // the checked list; entries past its end count as not hidden.
  auto categoryShows = [&](int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= categories) return false;
    const bool hidden = index < static_cast<int32_t>(filter.categoryHidden.size()) && filter.categoryHidden[index] != 0;
    return hidden ? filter.hiddenRevealed : filter.categoryChecked[index] != 0;
  };
  PluginVisibility shown;
  shown.tiles.assign(tileCount, 0);
  shown.labels.assign(categories, 0);
  // Accents and case do not count ("östrix" finds Ostrix), nor blanks at the ends;
  // those between words do, as typed.
  ZString words = filter.search;
  words.TrimLeft();
  words.TrimRight();
  // Decided after trimming, so a search of blanks alone counts as no search and the headings
  // follow the category boxes.
  const bool searching = !words.IsEmpty();
  ZSearchFilter search;
  if (searching) search.SetText(words);
  // Without a search a heading shows whenever its category does, even if no tile stands below it.
  // During a search this leaves all headings off, and the loop below turns on those with a match.
  for (size_t i = 0; i < categories; ++i) shown.labels[i] = !searching && categoryShows(static_cast<int32_t>(i));
  for (const ZPluginRecord* record : records) {
    // Records without a tile or with an index outside the tile list are passed over, so the write
    // to shown.tiles below stays in range.
    if (!record->hasTile || record->pluginIndex < 0 || static_cast<size_t>(record->pluginIndex) >= tileCount) continue;
    // A hidden category's tiles are exempt from the boxes: only the reveal brings them out.
    const bool category = record->filterExempt ? filter.hiddenRevealed : categoryShows(record->categoryIndex);
    // A search narrows what the category boxes allow and does not override them: a plug-in whose
    // name matches stays hidden while its category is unticked. The match is against the record's
    // name, not its displayName.
    if (!category || (searching && !search.Matches(record->name))) continue;
    shown.tiles[record->pluginIndex] = 1;
    // Example: three categories, all ticked, and a search that matches one plug-in of the second.
    // Labels start as 0 0 0 and end as 0 1 0, so the empty headings vanish with their tiles.
    if (searching && record->categoryIndex >= 0 && static_cast<size_t>(record->categoryIndex) < categories)
      shown.labels[record->categoryIndex] = 1;
  }
  return shown;
}

// ---- building the page ---------------------------------------------------------------------------

PluginsPage::PluginsPage(ZRunContext& run, ZManagerModel& model, ZPackageEngine& engine, ZManagerStartUp& startUp,
                       ZPluginFormats& formats, ZVersionModes& modes, ZPanel* page)
    : run(run),
      model(model),
      engine(engine),
      startUp(startUp),
      formats(formats),
      modes(modes),
      page(page),
      handlers_(std::make_unique<HandlerSet>()) {}

// The hooks set in Build capture this page, while the engine and the version modes are held by
// reference and may live on. Without the resets, a later call from them would run on a destroyed
// page.
PluginsPage::~PluginsPage() {
  // The models' hooks reach the page no longer.
  engine.updateTile = nullptr;
  modes.refreshSelector = nullptr;
  modes.updatePlatformText = nullptr;
  modes.showTileUnselected = nullptr;
  // Destroyed in the body, while handlers_ and the other members still exist, because the popup's
  // destroyEvent handler reads versionModePopup of this page.
  if (versionModePopup != nullptr) ZControl::Destroy(versionModePopup);
  versionModePopup = nullptr;
}

void PluginsPage::Build() {
  // Made in the order the page reads, which is the Tab order: the filter row, the
  // tiles, the bundles at the right, the operation buttons; the right column's layout
  // still comes first, so that it takes the page's full height.
  auto* rightColumn = new ZSideLayout(page, ZSideLayout::kRight);
  auto* filterRow = new ZSideLayout(page, ZSideLayout::kTop);
  auto* filter = new ZStatic(page, ZString("FilterLabel"), Text(ZString("Filter plugins: ")), false);
  filter->fontIndex = kFontLarge1;
  filter->layoutBorder = {8, 8};
  filterRow->AddControlAndResetPlacement(filter);
  filterLabel = filter;

  // Without a loaded definition the page is still built in full, but with no category boxes, no
  // tiles and no bundle buttons. The later methods cope with this because their loops run over
  // empty lists.
  const bool loaded = ZManagerModel::CountsAsLoaded(model.installationDefinition);
  if (loaded) {
    // Must come before the boxes: these bind to flags which CollectCategories creates.
    // BuildCategories follows further down, once the tile grid it fills exists.
    CollectCategories();
    BuildCategoryBoxes(filterRow);
  }

  auto* spacer = new ZPanel(page, ZString("ToppSpacer"), false);
  filterRow->AddControlAndResetPlacement(spacer);
  auto* searchLabel = new ZStatic(page, ZString("SearchLabel"), Text(ZString("Search : ")), false);
  searchLabel->fontIndex = kFontLarge1;
  filterRow->AddControlAndResetPlacement(searchLabel);
  searchEdit = new ZEdit(page, ZString("Search"), ZString(), false);
  searchEdit->options |= ZEdit::kClearOnEscape;
  searchEdit->minClientSize.x = 160;
  searchEdit->SetHelp(ZString("<name>Search</name> filters the list of available plugins to those containing the "
                              "keywords in their name."));
  // Each start shows every plug-in: a search the last run left would hide them with no
  // word why. A search kept in an older state file is passed over.
  searchEdit->enableSaveState = false;
  filterRow->AddControlAndResetPlacement(searchEdit);
  // Runs on each change of the text, so the tiles follow the typing without a button.
  handlers_->Connect(searchEdit->changeEvent, [this](ZEventArgs24*) { OnPluginSearchChange(); });
  clearButton = new ZButton(page, ZString("Clear"), Text(ZString("Clear")));
  clearButton->layoutRatio.x = 0;
  clearButton->layoutBorder = {8, 8};
  clearButton->SetHelp(ZString("<name>Clear</name> button deletes all text in the search field."));
  filterRow->AddControlAndResetPlacement(clearButton);
  handlers_->Connect(clearButton->buttonClickEvent, [this](ZEventArgs32*) { OnPluginSearchClear(); });
  // Kept so that MeasureFilterRowForOpening can reach the row later. Before this assignment that
  // method does nothing.
  filterRow_ = filterRow;
  MeasureFilterRowForOpening(false);

  auto* noticeRow = new ZSideLayout(page, ZSideLayout::kTop);
  // Starts empty and hidden. ApplyVisibility fills it when a search leaves no tile and hides it
  // again otherwise.
  noMatchNotice = new ZStatic(page, ZString("NoMatch"), Text(ZString()), false);
  noMatchNotice->layoutBorder = {8, 8};
  noMatchNotice->SetVisible(false);
  noticeRow->AddControlAndResetPlacement(noMatchNotice);

  // Made after the filter and notice rows have taken their strips at the top. As the page's client
  // control it is then given the space the side layouts leave.
  tileGrid = new ManagerTileGrid(page, ZString("AddOns"), 3, 5);
  tileGrid->SetControlType(kDisplayType);
  tileGrid->shrinkable = true;
  tileGrid->openingHeight = 250;
  page->SetClientControl(tileGrid);
  // The labels and tiles become children of the grid's panel, so the grid must exist by now.
  if (loaded) BuildCategories();

  bundlesPanel = new ZPanel(page, ZString("PluginBundlesPanel"), true);
  bundlesPanel->SetCaption(ZString("Bundles"), 2);
  rightColumn->AddControlAndResetPlacement(bundlesPanel);
  auto* bundlesScroller = new ZScrollerContainer(bundlesPanel, ZString("BundlesScroller"), ZScrollerContainer::kVertical, 1);
  bundlesPanel->SetClientControl(bundlesScroller);
  bundlesColumn = new ZControl(bundlesScroller->Panel(), ZString("Bundles"));
  bundlesColumn->SetControlType(kDisplayType);
  bundlesColumn->layoutPlacement = 0;
  bundlesColumn->flags.tabStop = false;
  (new ZSideLayout(bundlesScroller->Panel(), ZSideLayout::kTop))->AddControlAndResetPlacement(bundlesColumn);
  // The caption's help lists the help of the column's controls.
  bundlesPanel->help.collectsHelp = true;
  // Marks the whole chain from the scroller through its panel to the column, so that the help of
  // the innermost controls is collected up to the bundles panel through each level.
  for (ZControl* group : {static_cast<ZControl*>(bundlesScroller), static_cast<ZControl*>(bundlesScroller->Panel()),
                          bundlesColumn}) {
    group->help.helpGroup = true;
    group->help.collectsHelp = true;
  }

  BuildBundlesColumn();
  BuildOperationButtons();

  // The models' hooks: the engine and the version modes change tiles and texts.
  engine.updateTile = [this](ZPluginRecord& record) { UpdateTile(record); };
  // A lambda that may be called at any time after Build, so it checks for the control first. The
  // refresh alone is not enough, hence the layout of the page behind it.
  modes.refreshSelector = [this] {
    if (versionModeControl == nullptr) return;
    versionModeControl->Refresh();
    // Its own relayout leaves it without a size until the page is laid out again.
    RelayoutPage();
  };
  modes.updatePlatformText = [this] { UpdatePlatformText(); };
  // Sets both the tile and the record. Changing the record alone would not last, as
  // OnPluginTileToggled copies the tile's state back over it.
  modes.showTileUnselected = [this](ZPluginRecord& record) {
    if (ZTilePanel* tile = TileOf(record)) SetTileLook(tile, false);
    record.selected = false;
  };
  // Called for its side effect, the result is unused: it stores supported in the tile's entry and
  // sets pressedLook, so tiles look right before the first click. Skipped in silent mode.
  for (ZPluginRecord* record : model.pluginRecords)
    if (!run.silentMode) IsSupportedByKernel(*record);
  // Needed even though UpdateTile counts as well: with no installed or requested plug-in, nothing
  // has counted yet. Both this and the platform text need the labels made by BuildBundlesColumn.
  UpdateSelectedCount();
  UpdatePlatformText();
}

void PluginsPage::MeasureFilterRowForOpening(bool on) {
  // The sense is reversed: on means the row does not shrink to its minimal size. Build leaves it
  // off, so the row may shrink until a caller asks for the measurement.
  if (filterRow_ != nullptr) filterRow_->shrinksToMinimal = !on;
}

void PluginsPage::BuildOperationButtons() {
  auto* bottom = new ZSideLayout(page, ZSideLayout::kBottom);
  auto* install = new ZButton(page, ZString("INSTALL / CHANGE"), Text(ZString("INSTALL / CHANGE")));
  install->fontIndex = kFontLarge3;
  // The install button has a ratio of 100 while the other two have 0, so it takes the spare width
  // of the row and they keep to their minimum of 120.
  install->layoutRatio.x = 100;
  install->minClientSize.y = 40;
  install->layoutBorder = {8, 8};
  install->SetHelp(ZString(
      "<name>Install / Change</name> installs all selected plugins and instruments.<p>If you deselect an installed "
      "plugin or instrument and click this button, it is uninstalled. This way you can install and uninstall plugins "
      "at the same time. Note for macOS: AU plugins need to integrate with the core audio system of macOS. "
      "Restarting the computer ensures that all system components are properly loaded and the plugins are correctly "
      "registered with the system."));
  auto* repair = new ZButton(page, ZString("Repair installation"), Text(ZString("Repair installation")));
  repair->layoutRatio.x = 0;
  repair->minClientSize = {120, 40};
  repair->layoutBorder = {8, 8};
  repair->SetHelp(ZString(
      "<name>Repair installation</name> reinstalls (repairs) all installed plugin and instrument packages. This may "
      "be useful, e.g. if you accidentally deleted some of the installed files, or if your computer restarted during "
      "the installation.<p>You can repair the installation using the already downloaded installation packages "
      "(faster), or download the packages again, which is slower, but recommended if the installation is "
      "malfunctioning. Note that if you have selected new plugins or deselected installed ones, the repair takes "
      "this into account as well and installs or uninstalls them accordingly. Note for macOS: AU plugins need to "
      "integrate with the core audio system of macOS. Restarting the computer ensures that all system components "
      "are properly loaded and the plugins are correctly registered with the system."));
  auto* uninstall = new ZButton(page, ZString("Uninstall all"), Text(ZString("Uninstall all")));
  uninstall->layoutRatio.x = 0;
  uninstall->minClientSize = {120, 40};
  uninstall->layoutBorder = {8, 8};
  uninstall->SetHelp(ZString(
      "<name>Uninstall all</name> uninstalls all installed plugins and instruments.<p>If you want to uninstall just "
      "one plugin or instrument, deselect it and use the <reference>Install / Change</reference> button instead."));
  // The order of the list is the order in the row, and it matches the order of creation, so the
  // Tab key moves as the eye does.
  for (ZButton* b : {install, repair, uninstall}) bottom->AddControlAndResetPlacement(b);
  installChangeButton = install;
  repairButton = repair;
  uninstallAllButton = uninstall;
}

// Null when the record has no tile index or its index lies past the list. A slot within the list
// may hold null too, so callers test the result either way.
ZTilePanel* PluginsPage::TileOf(const ZPluginRecord& record) const {
  if (record.pluginIndex < 0 || record.pluginIndex >= static_cast<int32_t>(pluginTiles.size())) return nullptr;
  return pluginTiles[record.pluginIndex].tile;
}

// Fills two pairs of lists. categoryNames and categoryHidden_ have one entry per category of the
// data; categoryShownNames_ and categoryShown_ have one per distinct name that is not hidden.
// Example: Effects, Instruments, effects gives three names but two flags, as case does not count.
void PluginsPage::CollectCategories() {
  for (ZDataItem* category = model.installationDefinition.FirstSubItem(); category != nullptr;
       category = category->Next()) {
    // The definition also holds other entries, such as bundles. BuildCategories walks the same
    // list with the same test, so its categoryIndex equals the position in categoryNames. A change
    // to the test in one place must be made in both.
    if (!category->Name().EqualsNoCase(ZString("category"))) continue;
    const bool hidden = category->FindAttribute(ZHashedKey("hidden")) != nullptr;
    const ZString name = RequiredText(*category, "name");
    categoryNames.push_back(name);
    categoryHidden_.push_back(hidden ? 1 : 0);
    if (hidden) continue;
    bool known = false;
    for (const ZString& shown : categoryShownNames_) known = known || shown.EqualsNoCase(name);
    if (!known) {
      categoryShownNames_.push_back(name);
      // Each flag has its own allocation because a check box binds to its address. Stored directly
      // in the vector, the flags would move when it grows and leave the boxes pointing at freed
      // memory. They start at 1: ticked.
      categoryShown_.push_back(std::make_unique<uint8_t>(1));
    }
  }
}

void PluginsPage::BuildCategoryBoxes(ZSideLayout* filterRow) {
  // The shown categories' boxes; a repeated name shares its flag with the first.
  for (size_t i = 0; i < categoryNames.size(); ++i) {
    uint8_t* flag = nullptr;
    for (size_t k = 0; k < categoryShownNames_.size(); ++k)
      if (categoryShownNames_[k].EqualsNoCase(categoryNames[i])) flag = categoryShown_[k].get();
    // No shown category has this name, as with a hidden one, so there is no box for it.
    if (flag == nullptr) continue;
    auto* box = new ZCheckBox(page, ZString("Category").Append(IntToString(static_cast<int64_t>(i))),
                              Text(categoryNames[i]), ZBoolSource::Bind(flag));
    box->fontIndex = kFontLarge1;
    box->layoutRatio.x = 0;
    box->SetHelp(ZString("Shows or hides the plugins of this category."));
    filterRow->AddControlAndResetPlacement(box);
    categoryBoxes.push_back(box);
    // Captured by value together with the page; the loop's own counter would be gone when the box
    // is clicked.
    const int32_t index = static_cast<int32_t>(i);
    handlers_->Connect(box->changeEvent, [this, index](ZEventArgs24*) { OnCategoryFilterChange(index); });
  }
  // Gives formats its first copy of the flags, so it holds the categories even if no box is ever
  // clicked.
  SyncCategoryFilter();
}

void PluginsPage::BuildCategories() {
  // Stays false unless the settings already hold at least one item. On a first run, when they hold
  // none, every plug-in would otherwise be reported as new. In silent mode nothing is reported.
  bool reportNew = false;
  for (ZDataItem* state = model.pluginSettings.FirstSubItem(); state != nullptr; state = state->Next())
    if (state->Name().EqualsNoCase(ZString("item"))) reportNew = !run.silentMode;
  int32_t categoryIndex = 0;
  int32_t pluginIndex = 0;
  for (ZDataItem* category = model.installationDefinition.FirstSubItem(); category != nullptr;
       category = category->Next()) {
    // Hidden categories are counted and get a label, a group and tiles like the rest. They are
    // just made invisible, so a reveal has no more to do than show them.
    if (!category->Name().EqualsNoCase(ZString("category"))) continue;
    const bool hidden = category->FindAttribute(ZHashedKey("hidden")) != nullptr;
    const ZString name = RequiredText(*category, "name");
    auto* label = new ZStatic(tileGrid->Panel(), ZString("Category"), Text(name), true);
    label->fontIndex = kFontLarge3;
    label->layoutBorder = {8, 4};
    categoryLabels.push_back(label);
    // The attribute must be present or the building stops with an error. Any value below 2, so
    // also 0 or a negative one, becomes a single column.
    int32_t columns = RequiredInt(*category, "columns");
    if (columns < 2) columns = 1;
    tileGrid->AddGroup(label, columns);
    // Not listed normally: Ctrl+Shift+Alt on Select all brings them out.
    if (hidden) label->SetVisible(false);
    for (ZDataItem* item = category->FirstSubItem(); item != nullptr; item = item->Next()) {
      if (!item->Name().EqualsNoCase(ZString("item"))) continue;
      // An item without the attribute counts as released. One marked 0 is left out before
      // pluginIndex moves on, so the indexes have no gaps and stay in step with the records.
      if (item->GetAttributeInt(ZHashedKey("released"), 1) == 0) continue;
      const ZString pluginName = RequiredText(*item, "name");
      // The visual name is optional and is for show. State items, web pages and pictures are
      // looked up by the plain name.
      ZString display = Attribute(*item, "namevisual");
      if (display.IsEmpty()) display = pluginName;
      ZDataItem* stateItem = nullptr;
      {
        // The settings tree is shared, so the search and the possible insertion happen under one
        // hold. Released between the two, another thread could change the tree after the search
        // had found nothing.
        ZLockGuard hold(model.stateLock);
        for (ZDataItem* state = model.pluginSettings.FirstSubItem(); state != nullptr; state = state->Next())
          if (state->Name().EqualsNoCase(ZString("item")) && Attribute(*state, "name") == pluginName) {
            stateItem = state;
            break;
          }
        if (stateItem == nullptr) {
          // Only a plug-in without a state item is new. It gets one just below, so if the settings
          // are kept, the next start finds it and does not report it again.
          if (reportNew) {
            ZString shown = display;
            if (item->GetAttributeInt(ZHashedKey("beta"), 0) != 0) shown.Append(" (beta)");
            newPluginNames.push_back(shown);
          }
          stateItem = model.pluginSettings.AddSubItem(ZString("item"));
          stateItem->SetAttribute(ZHashedKey("name"), ZVariant(pluginName));
        }
      }
      // The start-up made the records in this same order.
      if (pluginIndex >= model.pluginRecords.Count()) model.pluginRecords.Add(new ZPluginRecord(item));
      // The record's place in the list equals its pluginIndex. OnPluginTileClick and
      // OnPluginWebPage rely on this and use one index for both records and tiles.
      ZPluginRecord& record = *model.pluginRecords[pluginIndex];
      record.stateItem = stateItem;
      // These three flags must be read before BuildPluginTile. That ends in UpdateTile, which
      // writes the record's flags back into the state item, so the stored state would be
      // overwritten with whatever the record held.
      record.installed = stateItem->GetAttributeInt(ZHashedKey("Installed"), 0) != 0;
      record.installRequested = stateItem->GetAttributeInt(ZHashedKey("Install"), 0) != 0;
      record.uninstallRequested = stateItem->GetAttributeInt(ZHashedKey("Uninstall"), 0) != 0;
      record.displayName = display;
      record.category = name;
      record.categoryIndex = categoryIndex;
      record.pluginIndex = pluginIndex;
      record.instrument = name.EqualsNoCase(ZString("Instruments"));
      record.customGui = item->FindAttribute(ZHashedKey("customgui")) != nullptr;
      record.filterExempt = hidden;
      // A slash is added only if the address is not empty and does not end in one. With an empty
      // address the web page is the bare plug-in name.
      ZString web(run.webAddress);
      if (!web.IsEmpty() && web[web.Length() - 1] != u'/') web.Append("/");
      record.webPage = web.Append(pluginName);
      BuildPluginTile(record, *item, name);
      // Possible only after BuildPluginTile has filled the slot. The record's filterExempt set
      // above keeps later filter changes from bringing the tile out without the reveal.
      if (hidden) pluginTiles[pluginIndex].tile->SetVisible(false);
      ++pluginIndex;
    }
    ++categoryIndex;
  }
}

void PluginsPage::BuildPluginTile(ZPluginRecord& record, const ZDataItem& item, const ZString& categoryName) {
  const int32_t index = record.pluginIndex;
  // Grows to the index needed, so slots stay in pluginIndex order. The size is also what other
  // methods test against: a record without a slot yet is skipped by them.
  if (static_cast<int32_t>(pluginTiles.size()) <= index) pluginTiles.resize(index + 1);
  auto* tile = new ZMainWindowTile(tileGrid->Panel(), record.displayName, false);
  tileGrid->AddTile(tile);
  tile->flags.pressedLook = true;
  tile->flags.tabStop = true;  // Space toggles it as a click does
  tile->minClientSize.x = 210;
  tile->keyText = record.name;
  // Runs when the tile toggles itself, as through Press or the keyboard, and carries the new state
  // into the records and the count.
  tile->selectHandler = [this](ZTilePanel*, bool) { OnPluginTileToggled(); };
  tile->activateHandler = [this](const ZString& name) { model.ReportIncompatiblePlugin(name); };
  tile->SetHelp(ZString("Click a plugin to select or deselect it for installation. The tile shows whether the plugin "
                        "is installed or being installed. To learn more about the plugin, click the <img icon=www> "
                        "button to visit its web page."));
  // Starts unselected. The UpdateTile at the end selects it if the plug-in is installed or
  // requested.
  SetTileLook(tile, false);
  new ZRectLayout(tile, 8, 8, 8, 8);
  pluginTiles[index].tile = tile;
  record.hasTile = true;

  // Empty until the picture is decoded: the window does not wait for its pictures.
  auto* picture = new ZStatic(tile, ZString("Picture"), ZContentRef(), true);
  picture->layoutPlacement = 4;
  (new ZSideLayout(tile, ZSideLayout::kTop))->AddControlAndResetPlacement(picture);
  pluginTiles[index].picture = picture;
  if (!run.silentMode) {
    // Fetched on the decoder's thread when it is not cached yet.
    const ZString file = PluginPicturePath(record.name);
    // A cached file is decoded without its address. An uncached one is queued with address and
    // server, unless the manager is offline or an earlier fetch lost the connection; the tile then
    // keeps its empty picture.
    if (!file.IsEmpty() && ZFile::Exists(file))
      decoder_->Add(index, file);
    else if (!file.IsEmpty() && !model.offlineMode && !model.picturesUnavailable)
      decoder_->Add(index, file, PluginPictureUrl(record.name), model.serverAddress);
  }

  // Names and postfixes come from the server: escaped, so they stay text.
  ZString captionMarkup("<center><l1>");
  // The tag from CaptionTag is added as it is, because it may contain colour tags and has already
  // escaped the text inside.
  captionMarkup.Append(EscapeMarkup(record.displayName))
      .Append("</l1><spacer><spacer><i>")
      .Append(CaptionTag(Attribute(item, "postfix"), categoryName))
      .Append("</i>");
  auto* caption = new ZStatic(tile, ZString("Caption"), Markup(captionMarkup), true);
  caption->layoutPlacement = 0;
  (new ZSideLayout(tile, ZSideLayout::kTop))->AddControlAndResetPlacement(caption);

  auto* stateRow = new ZSideLayout(tile, ZSideLayout::kTop);
  auto* state = new ManagerStatusLabel(tile, ZString("State"), Text(ZString()));
  // Takes the spare width of the row, which pushes the web button with its ratio of 0 to the right
  // edge.
  state->layoutRatio.x = 100;
  stateRow->AddControlAndResetPlacement(state);
  pluginTiles[index].state = state;
  ZContentRef wwwIcon;
  ZContentRef::FromIcon(wwwIcon, StdIconNames().Find(ZString("www")), 0);
  auto* www = new ZButton(tile, ZString("www"), wwwIcon);
  www->layoutRatio.x = 0;
  stateRow->AddControlAndResetPlacement(www);
  // The button has its own handler and is not in the list below, so a click on it opens the page
  // and leaves the selection alone.
  handlers_->Connect(www->buttonClickEvent, [this, index](ZEventArgs32*) { OnPluginWebPage(index); });
  // These controls cover much of the tile and would take the clicks themselves. Each passes them
  // on, so picture, caption and state act like the tile's own surface.
  for (ZControl* part : {static_cast<ZControl*>(picture), static_cast<ZControl*>(caption), static_cast<ZControl*>(state)})
    handlers_->Connect(part->clickEvent, [this, index](ZEventArgs32*) { OnPluginTileClick(index); });
  // Last, because it writes into the state label and needs the slot's tile and state to be set.
  UpdateTile(record);
}

void PluginsPage::BuildBundlesColumn() {
  ZControl* column = bundlesColumn;
  // Each control in its own top strip: they stack from the top in creation order.
  auto add = [column](ZControl* c) {
    (new ZSideLayout(column, ZSideLayout::kTop))->AddControlAndResetPlacement(c);
    return c;
  };
  auto* selected = new ZStatic(column, ZString("SelectedCaption"), CentredText(ZString("Selected")), true);
  selected->layoutRatio.x = 100;
  add(selected);
  add(Spacer(column));
  auto* count = new ZStatic(column, ZString("SelectedCount"), CentredText(ZString("0")), true);
  count->fontIndex = kFontLarge2;
  count->layoutRatio.x = 100;
  count->SetHelp(ZString("<name>Selected plugin count</name> shows the number of selected plugins."));
  // Kept for UpdateSelectedCount, which replaces the 0 shown at first.
  selectedCountLabel = add(count);
  add(Spacer(column));
  auto* all = new ZButton(column, ZString("SelectAll"), Text(ZString("Select all")));
  all->SetHelp(ZString("<name>Select all</name> selects all plugins for installation with <reference>Install / "
                       "Change</reference>."));
  add(all);
  handlers_->Connect(all->buttonClickEvent, [this](ZEventArgs32*) { OnSelectAllPlugins(); });
  auto* none = new ZButton(column, ZString("SelectNone"), Text(ZString("Select none")));
  none->SetHelp(ZString("<name>Select none</name> de-selects all plugins."));
  add(none);
  handlers_->Connect(none->buttonClickEvent, [this](ZEventArgs32*) { OnSelectNoPlugins(); });
  add(Spacer(column));
  add(Spacer(column));
  if (ZManagerModel::CountsAsLoaded(model.installationDefinition))
    for (ZDataItem* item = model.installationDefinition.FirstSubItem(); item != nullptr; item = item->Next()) {
      if (!item->Name().EqualsNoCase(ZString("bundle"))) continue;
      const ZString name = Attribute(*item, "name");
      // The id is required and ties the button to the records through IsInBundle. The name may be
      // missing, which gives a button without text.
      const int32_t id = RequiredInt(*item, "id");
      bundles.push_back({id, name});
      ZContentRef caption = Text(name);
      const bool highlight = item->GetAttributeInt(ZHashedKey("highlight"), 0) != 0;
      if (highlight) {
        // Both colours are changed on this caption before the button is made from it. Highlighted
        // bundles also get a taller button, 39 instead of 27.
        ZContent& c = caption.MakeWritable();
        c.textColourIndex = 3;
        c.iconColourIndex = 3;
      }
      auto* button = new ZButton(column, ZString("Select").Append(name), caption);
      button->minClientSize.y = highlight ? 39 : 27;
      ZString help;
      AssignFromFormatter(help, ZFormatter("<name>{0}</name> button selects all plugins included in this bundle.")
                                    .ArgString(EscapeMarkup(name)));
      button->SetHelp(help);
      add(button);
      // The id is captured and not a position in the list, so the button does not depend on the
      // order of bundles.
      handlers_->Connect(button->buttonClickEvent, [this, id](ZEventArgs32*) { SelectBundlePlugins(id); });
    }
  add(Spacer(column));
  // The version follows once the start-up knows it (ShowPluginVersion).
  auto* version = new ZStatic(column, ZString("PluginVersion"), CentredText(ZString("Plugin v")), true);
  version->fontIndex = kFontLarge2;
  version->layoutRatio.x = 100;
  version->SetHelp(ZString("<name>Plugin version number</name> shows the version of the Vantrosk plugins currently "
                           "installed. If no version is installed, it shows the major version that the "
                           "<reference>Version mode</reference> would install."));
  pluginVersionLabel = add(version);
  auto* platform = new ZStatic(column, ZString("Platform"), CentredText(ZString()), true);
  platform->fontIndex = kFontNormal;
  platform->layoutRatio.x = 100;
  platformLabel = add(platform);
  auto* manager = new ZStatic(column, ZString("ManagerVersion"),
                              CentredText(ZString("Installer v").Append(ZString(kManagerVersion))), true);
  manager->layoutRatio.x = 100;
  manager->SetHelp(ZString("<name>")
                       .Append(run.applicationName)
                       .Append(" version number</name> shows the version of this installer."));
  managerVersionLabel = add(manager);
  add(Spacer(column));
  BuildVersionMode(column);
}

void PluginsPage::BuildVersionMode(ZControl* column) {
  auto add = [column](ZControl* c) { (new ZSideLayout(column, ZSideLayout::kTop))->AddControlAndResetPlacement(c); };
  auto* label = new ZStatic(column, ZString("VersionModeLabel"), CentredText(ZString("Version mode")), true);
  label->layoutRatio.x = 100;
  label->SetHelp(ZString("<name>Version mode</name> shows which version of the plugins Kiverno installs. Use the "
                         "switcher below to change it."));
  add(label);
  // The list is filled before the stored mode is read and before the switcher is made, so the
  // selected index has entries to point at when the control first shows.
  modes.FillVersionModeList();
  modes.ReadStoredMode(model.packageSettings);
  // The switcher gets pointers to the list and the index, not copies. A change in modes is seen by
  // it after Refresh, and modes must outlive the control.
  versionModeControl = new VersionModeSwitcher(column, ZString("VersionMode"), &modes.list, &modes.selectedIndex);
  versionModeControl->layoutBorder.x = 28;
  versionModeControl->SetHelp(ZString(
      "<name>Version mode</name> selects which version of the plugins Kiverno installs. When you change it, Kiverno "
      "reinstalls all plugins to match the selected version.<p>Click it to select the mode. The menu lists the "
      "specific versions in one column per major version (v17, v18, ...) and the automatic modes in a column of "
      "their own.<p>The available modes are:<p><value>Specific version number</value> (e.g. 17.05) keeps that "
      "version installed until you change the mode again. No updates are performed in this mode.<p><value>Latest"
      "</value> uses only the most recent stable plugin packages. Beta packages are not used.<p><value>Latest + beta"
      "</value> uses the latest stable packages and also newer beta packages, if they are available.<p>In the "
      "<value>Latest</value> and <value>Latest + beta</value> modes, Kiverno checks for updates. If updates are "
      "available, they are installed automatically when <reference>Auto plugin updates</reference> is enabled in the "
      "Settings tab. Otherwise you are asked whether to proceed with the update."));
  versionModeControl->openPopup = [this] { ShowVersionModeDialog(); };
  add(versionModeControl);
  handlers_->Connect(versionModeControl->changeEvent, [this](ZEventArgs24*) { OnVersionModeChanged(); });
  // Without a connection there is nothing to change the version with. EnableOperations respects
  // the offline case later and does not turn the switcher on again.
  if (!startUp.connectionError.IsEmpty() || model.offlineMode) versionModeControl->SetEnabled(false);
}

// ---- tiles and pictures -----------------------------------------------------------------------------

void PluginsPage::UpdateTile(ZPluginRecord& record) {
  // The record is written to the settings first, even when it has no tile: this part does not
  // depend on the page. The lock covers the three writes, so a reader holding it sees them
  // together.
  if (record.stateItem != nullptr) {
    ZLockGuard hold(model.stateLock);
    record.stateItem->SetAttribute(ZHashedKey("Install"), ZVariant(int32_t(record.installRequested ? 1 : 0)));
    record.stateItem->SetAttribute(ZHashedKey("Installed"), ZVariant(int32_t(record.installed ? 1 : 0)));
    record.stateItem->SetAttribute(ZHashedKey("Uninstall"), ZVariant(int32_t(record.uninstallRequested ? 1 : 0)));
  }
  if (record.pluginIndex < 0 || record.pluginIndex >= static_cast<int32_t>(pluginTiles.size())) return;
  PluginTile& shown = pluginTiles[record.pluginIndex];
  if (shown.tile == nullptr) return;
  // The first argument means waiting to be installed: requested but not there yet. A reinstall of
  // an installed plug-in has both flags set and counts as installed here.
  ZContentRef text = Text(FormatPluginStatusText(record.installRequested && !record.installed, record.installed));
  ZContent& c = text.MakeWritable();
  c.textColourIndex = 4;
  c.definitionAlignment = 0;
  shown.state->SetContent(text);
  // The tile is changed before OnPluginTileToggled, which copies the tile's state into the
  // records. In the other order the old state would be copied back over the record.
  if (record.installed || record.installRequested) {
    SetTileLook(shown.tile, true);
    record.selected = true;
    OnPluginTileToggled();
  }
  // Comes second so that it wins: an installed plug-in with a pending uninstall is first selected
  // by the block above and then deselected here. If none of the flags is set, the user's selection
  // stays as it is.
  if (record.uninstallRequested) {
    SetTileLook(shown.tile, false);
    record.selected = false;
    OnPluginTileToggled();
  }
}

// The single source of the cache's file names. For a plug-in named "Delay" the file is
// "Delay00.png" in PluginPictures below the user data folder. A name that is not one plain
// component is logged and gives an empty string, which callers take as no picture.
ZString PluginsPage::PluginPicturePath(const ZString& name) {
  if (!IsPlainName(name)) {
    run.log.Write(ZString("The plugin name \"").Append(name).Append("\" is no file name: no picture."));
    return ZString();
  }
  ZString fileName(name);
  fileName.Append("00.png");
  return JoinPath(JoinPath(run.userDataFolder, ZString("PluginPictures")), fileName);
}

// Builds the path with no check of its own. BuildPluginTile and PluginPictureFile call it only
// after PluginPicturePath has accepted the name.
ZString PluginsPage::PluginPictureUrl(const ZString& name) {
  return ZString("/download/PluginPictures/").Append(name).Append("00.png");
}

// The waiting way to a picture: it downloads on the calling thread if the file is not cached. The
// tiles use the decoder instead, so that the window does not stand still.
ZString PluginsPage::PluginPictureFile(const ZString& name) {
  const ZString file = PluginPicturePath(name);
  if (file.IsEmpty()) return file;
  if (!ZFile::Exists(file)) {
    try {
      ZFile::CreatePathRecursive(ExtractFilePath(file));
    } catch (const ZException&) {
      // The download below fails quietly as well.
    }
    FetchAddonImage(model, PluginPictureUrl(name), file);
  }
  // The file itself decides about success, not the result of the download. Any failure above ends
  // here as an empty string.
  return ZFile::Exists(file) ? file : ZString();
}

namespace {

// Fetched again at the next start.
void DeleteBrokenPicture(const ZString& file) {
  // A file left in place would pass the Exists test at the next start and be tried again instead
  // of being downloaded. If it cannot be deleted, the error is swallowed, as a missing picture
  // must not stop the page.
  try {
    ZFile::DeleteFile(file);
  } catch (const ZException&) {
  }
}

}  // namespace

void PluginsPage::FetchPluginPicture(const ZString& name, ZBitmap& picture) {
  // Cleared first, so the caller gets an empty picture on each way out without a result, and never
  // the one it passed in.
  picture = ZBitmap();
  const ZString file = PluginPictureFile(name);
  if (file.IsEmpty()) return;
  try {
    ReadTilePicture(file, picture);
  } catch (const ZException&) {
    // The read may have filled part of the picture before it threw. Emptying it leads both kinds
    // of failure, a throw and an empty result, into the same clean-up below.
    picture = ZBitmap();
  }
  if (picture.IsEmpty()) {
    DeleteBrokenPicture(file);
    return;
  }
  // The pictures are made for double resolution.
  picture.SetPixelScale(2);
}

// Takes over what the decoder has finished so far and puts it into the tiles. It may be called
// repeatedly; a call with nothing ready changes nothing and lays nothing out.
void PluginsPage::ApplyDecodedPictures() {
  bool shown = false;
  for (TilePictureDecoder::Decoded& d : decoder_->Take()) {
    // The pictures after it would fail the same way.
    if (d.connectionFailed) model.picturesUnavailable = true;
    // Missing means that there is no file, so there is nothing to delete. A null picture below
    // means that a file is there but could not be decoded.
    if (d.missing) continue;
    if (d.picture == nullptr) {
      DeleteBrokenPicture(d.file);
      continue;
    }
    // A tile gone by now takes nothing.
    if (d.index < 0 || d.index >= static_cast<int32_t>(pluginTiles.size()) || pluginTiles[d.index].picture == nullptr)
      continue;
    // The content is made from the picture before the next statement moves it into the slot; after
    // the move d.picture is empty.
    pluginTiles[d.index].picture->SetContent(TilePictureContent(d.picture));
    pluginTiles[d.index].pictureForms = std::move(d.picture);
    shown = true;
  }
  // One layout for the whole batch. A layout per picture would place the grid again for each of
  // them.
  if (shown) RelayoutPage();
}

void PluginsPage::UpdateSelectedCount() {
  if (selectedCountLabel == nullptr) return;
  // Counts from the tiles, not the records, and includes tiles the filter hides. The number is
  // therefore what an install would cover and not what is in view.
  int32_t count = 0;
  for (const PluginTile& t : pluginTiles)
    if (t.tile != nullptr && t.tile->selected) ++count;
  static_cast<ZStatic*>(selectedCountLabel)->SetContent(CentredText(IntToString(count)));
}

// ---- selection and filters ------------------------------------------------------------------------

void PluginsPage::SelectTile(ZPluginRecord& record) {
  // For a record that has no tile, only its selected flag is set, and it stays set because
  // OnPluginTileToggled skips records without one.
  ZTilePanel* tile = TileOf(record);
  // Press toggles, so it is called just for a tile that is not selected yet; on a selected one it
  // would undo the selection.
  if (tile != nullptr && !tile->selected) tile->Press(false);
  record.selected = true;
  OnPluginTileToggled();
}

void PluginsPage::EnableRunButtons(bool enable) {
  // The buttons are null until BuildOperationButtons has run, so an early call does nothing.
  for (ZControl* c : {installChangeButton, repairButton, uninstallAllButton})
    if (c != nullptr) c->SetEnabled(enable);
}

void PluginsPage::EnableOperations(bool enable) {
  EnableRunButtons(enable);
  // The version mode needs the server, so it stays disabled offline even when the operations are
  // enabled again after a run.
  if (versionModeControl != nullptr && !model.offlineMode) versionModeControl->SetEnabled(enable);
}

bool PluginsPage::IsSupportedByKernel(ZPluginRecord& record) {
  // Depends on the current plug-in version and on whether a beta mode is selected. The answer
  // changes with either, so callers ask again instead of reading the stored supported flag.
  const bool supported = record.IsSupportedByKernel(model.currentPluginVersion,
                                                    modes.IsBetaIndex(modes.selectedIndex));
  if (record.pluginIndex >= 0 && record.pluginIndex < static_cast<int32_t>(pluginTiles.size())) {
    PluginTile& t = pluginTiles[record.pluginIndex];
    t.supported = supported;
    // An unsupported tile loses its pressed look, which shows that a click will explain and not
    // select.
    if (t.tile != nullptr) t.tile->flags.pressedLook = supported;
  }
  return supported;
}

void PluginsPage::OnPluginTileClick(int32_t index) {
  // The index was captured when the tile was built, so it is checked against both lists before
  // use.
  if (index < 0 || index >= model.pluginRecords.Count() || index >= static_cast<int32_t>(pluginTiles.size())) return;
  ZPluginRecord& record = *model.pluginRecords[index];
  ZTilePanel* tile = pluginTiles[index].tile;
  if (IsSupportedByKernel(record)) {
    // For a supported plug-in a click is a plain toggle. The record is then read back from the
    // tile, which has the final word on what is selected.
    tile->Press(false);
    record.selected = tile->selected;
    return;
  }
  // From here on the plug-in is not supported and the selection stays unchanged. The wording
  // follows what the click would have done: an installed plug-in would be uninstalled, another one
  // installed.
  const ZString action(record.installed ? "uninstallation" : "installation");
  const ZString verb(record.installed ? "uninstall" : "install");
  ZString text("The ");
  // Beta is asked first, because the cure is another version mode and a minimum version would tell
  // the user nothing useful.
  if (record.beta) {
    text.Append(record.name)
        .Append(" plugin is currently in beta, and its ")
        .Append(action)
        .Append(" requires the ")
        .Append(run.applicationName)
        .Append(" version mode to be set to 'Latest + Beta'!");
  } else {
    // A version is always named in the sentence, so an unknown one is replaced by this fixed text.
    // It is used for the message and not for the check.
    const ZString version = model.currentPluginVersion.IsEmpty() ? ZString("17.00.00") : model.currentPluginVersion;
    text.Append(record.name)
        .Append(" plugin is not compatible with current version: ")
        .Append(version)
        .Append(". It requires minimum version: ")
        .Append(record.GetMinKernel())
        .Append(".\n\nTo ")
        .Append(verb)
        .Append(" this plugin, update your plugins to a newer version by setting the version mode to 'Latest' or "
                "'Latest + beta'.");
  }
  ShowInformationOk(text);
}

void PluginsPage::OnPluginWebPage(int32_t index) {
  if (index < 0 || index >= model.pluginRecords.Count()) return;
  OpenWebAddress(run, model.pluginRecords[index]->webPage);
}

void PluginsPage::OnPluginTileToggled() {
  // The tiles hold the selection and the records follow them. Any code that sets a record without
  // its tile loses the change here. While the page is being built, records whose tiles do not
  // exist yet are skipped.
  for (ZPluginRecord* record : model.pluginRecords)
    if (record->pluginIndex >= 0 && record->pluginIndex < static_cast<int32_t>(pluginTiles.size()))
      if (ZTilePanel* tile = pluginTiles[record->pluginIndex].tile) record->selected = tile->selected;
  UpdateSelectedCount();
}

void PluginsPage::SyncCategoryFilter() {
  // Rebuilt as a whole from the flags, so it needs no knowledge of which box changed. It holds
  // distinct names, not one entry per category of the data.
  formats.categoryFilter.clear();
  for (size_t k = 0; k < categoryShownNames_.size(); ++k)
    formats.categoryFilter.push_back({categoryShownNames_[k], *categoryShown_[k] != 0});
}

void PluginsPage::RelayoutPage() {
  // Starts from the window and not from the page, so changes in size reach everything around the
  // page too.
  ZControl::UpdateLayout(page->Window());
}

// Gathers the state of boxes, search field and reveal into one value for DecidePluginVisibility.
// The lists have one entry per category of the data, in the order of categoryIndex.
PluginFilter PluginsPage::CurrentFilter() const {
  PluginFilter filter;
  // Categories without a flag of their own stay at 0, which is right for hidden ones: they are
  // decided by the reveal.
  filter.categoryChecked.assign(categoryNames.size(), 0);
  // A repeated name shares the flag of the first box of that name.
  for (size_t i = 0; i < categoryNames.size(); ++i)
    for (size_t k = 0; k < categoryShownNames_.size(); ++k)
      if (categoryShownNames_[k].EqualsNoCase(categoryNames[i])) filter.categoryChecked[i] = *categoryShown_[k] != 0;
  filter.categoryHidden = categoryHidden_;
  filter.categoryHidden.resize(categoryNames.size(), 0);
  filter.hiddenRevealed = hiddenRevealed_;
  if (searchEdit != nullptr) searchEdit->GetText(filter.search);
  return filter;
}

// The one way from the filter to the screen. Boxes, search, Clear and the reveal change their own
// state and then call this, so no handler shows or hides a tile by itself.
void PluginsPage::ApplyVisibility() {
  const PluginFilter filter = CurrentFilter();
  const PluginVisibility shown = DecidePluginVisibility(model.pluginRecords, filter, pluginTiles.size());
  {
    TileBatch batch(tileGrid);
    // Bounded by both sizes, and slots without a tile are skipped. SetVisible changes the view
    // alone: a selected tile that gets filtered out stays selected.
    for (size_t i = 0; i < shown.tiles.size() && i < pluginTiles.size(); ++i)
      if (ZTilePanel* tile = pluginTiles[i].tile) tile->SetVisible(shown.tiles[i] != 0);
    for (size_t i = 0; i < shown.labels.size() && i < categoryLabels.size(); ++i)
      categoryLabels[i]->SetVisible(shown.labels[i] != 0);
  }
  if (noMatchNotice != nullptr) {
    // Trimmed as in DecidePluginVisibility, so that a field of blanks counts as no search here
    // too. The notice quotes the trimmed words.
    ZString words = filter.search;
    words.TrimLeft();
    words.TrimRight();
    // Looks for any shown tile. Unticked boxes that leave the page empty without a search do not
    // bring up the notice, since its advice to clear the field would not help.
    const bool none = !words.IsEmpty() && std::find(shown.tiles.begin(), shown.tiles.end(), 1) == shown.tiles.end();
    if (none) {
      ZString text;
      AssignFromFormatter(text, ZFormatter("No plugin matches \"{0}\". Click Clear, or press Escape in the search "
                                           "field, to show all plugins.")
                                    .ArgString(MarkLabelData(words)));
      noMatchNotice->SetContent(Text(text));
    }
    noMatchNotice->SetVisible(none);
  }
  // After the inner block, when the batch has released its hold. Within it, this layout would be
  // held back.
  RelayoutPage();
}

void PluginsPage::OnCategoryFilterChange(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(categoryLabels.size())) return;
  // Before the tiles are changed, so formats has the new choice by the time the page shows it.
  SyncCategoryFilter();
  ApplyVisibility();
}

void PluginsPage::OnPluginSearchChange() {
  ApplyVisibility();
  // The results of a new search from their first heading, wherever the list was.
  if (ZScrollBar* bar = tileGrid != nullptr ? tileGrid->VerticalBar() : nullptr) bar->GoToStart(true);
}

void PluginsPage::OnPluginSearchClear() {
  if (searchEdit != nullptr) searchEdit->SetText(ZString());
  // Called directly, so the tiles come back whether or not setting the text raises the change
  // event.
  ApplyVisibility();
}

void PluginsPage::OnSelectAllPlugins() {
  constexpr uint8_t kAll = zinput::kCtrl | zinput::kShift | zinput::kAlt;
  // All three keys must be down; the comparison with the full mask refuses one or two of them.
  // Further modifiers do not matter.
  if ((page->Window()->GetKeyModifiers() & kAll) == kAll) {
    // The hidden categories' tiles come out; nothing is selected.
    hiddenRevealed_ = true;
    ApplyVisibility();
    return;
  }
  for (ZPluginRecord* record : model.pluginRecords) {
    if (record->pluginIndex < 0 || record->pluginIndex >= static_cast<int32_t>(pluginTiles.size())) continue;
    ZTilePanel* tile = pluginTiles[record->pluginIndex].tile;
    // Takes what the user can see: tiles hidden by the filter or the search are left out. With a
    // search for one plug-in, Select all selects that one and keeps earlier selections.
    if (tile == nullptr || !tile->IsEnabled() || !ManagerTileGrid::IsShown(tile) || !tile->IsVisible()) continue;
    if (!IsSupportedByKernel(*record)) continue;
    // Sets the look directly instead of pressing the tile, so records and count are brought up to
    // date once after the loop and not per tile.
    SetTileLook(tile, true);
  }
  OnPluginTileToggled();
  RelayoutPage();
}

void PluginsPage::OnSelectNoPlugins() {
  // Hidden tiles too: nothing stays selected out of sight.
  for (ZPluginRecord* record : model.pluginRecords) {
    if (record->pluginIndex < 0 || record->pluginIndex >= static_cast<int32_t>(pluginTiles.size())) continue;
    ZTilePanel* tile = pluginTiles[record->pluginIndex].tile;
    // Disabled and unsupported tiles keep their state. An installed plug-in that the current
    // version does not support thus stays selected and is not marked for removal by this button.
    if (tile == nullptr || !tile->IsEnabled() || !IsSupportedByKernel(*record)) continue;
    SetTileLook(tile, false);
  }
  OnPluginTileToggled();
  RelayoutPage();
}

// Adds to the selection and deselects nothing, so several bundles can be clicked one after another
// and their plug-ins add up.
void PluginsPage::SelectBundlePlugins(int32_t id) {
  for (ZPluginRecord* record : model.pluginRecords) {
    if (record->pluginIndex < 0 || record->pluginIndex >= static_cast<int32_t>(pluginTiles.size())) continue;
    ZTilePanel* tile = pluginTiles[record->pluginIndex].tile;
    if (tile == nullptr || !tile->IsEnabled() || !record->IsInBundle(id)) continue;
    // As with Select all, plug-ins of the bundle that are filtered out of view or not supported
    // are left as they are.
    if (IsSupportedByKernel(*record) && tile->IsVisible() && ManagerTileGrid::IsShown(tile)) SetTileLook(tile, true);
  }
  // Carries the looks set in the loop into the records and the count.
  OnPluginTileToggled();
  RelayoutPage();
}

// ---- platform and version mode -----------------------------------------------------------------------

void PluginsPage::ShowPluginVersion(const ZString& version) {
  // May be called before the label exists, and then does nothing.
  if (pluginVersionLabel == nullptr) return;
  // No version known (offline before any list): nothing, rather than a made-up one.
  static_cast<ZStatic*>(pluginVersionLabel)
      ->SetContent(CentredText(version.IsEmpty() ? ZString() : ZString("Plugin v").Append(version)));
}

ZString PluginsPage::InstalledPluginVersion() const {
  // The version is shared with the engine, so it is copied out under the lock. The copy is made
  // before the guard lets go, and the caller may use it freely.
  ZLockGuard hold(run.status.lock);
  return engine.installedVersion;
}

void PluginsPage::NoteSelectedMajorVersion() {
  // Worked out before the lock is taken, so the lock covers just the assignment.
  const ZString major = GetSelectedMajorVersion();
  ZLockGuard hold(run.status.lock);
  engine.selectedMajorVersion = major;
}

// Gives the part before the first dot of the chosen version. It relies on the last two entries of
// the list being the automatic modes and the ones before them being version numbers.
ZString PluginsPage::GetSelectedMajorVersion() const {
  const ZStringArray& list = modes.list;
  // Only "Latest" and "Latest + beta": the data name no version.
  if (list.Count() <= 2) return ZString();
  // An automatic mode falls back to the last specific version. With five entries the numbers are 0
  // to 2, so index 3 or 4 becomes 2, and a negative index becomes 0. An entry "17.05" there gives
  // "17".
  const int32_t index = std::min(std::max(0, modes.selectedIndex), list.Count() - 3);
  const ZString& text = list[index];
  const int32_t dot = text.Find(ZString("."), 0);
  // Without a dot, or with one at the very start, there is no major part to cut off and the whole
  // text is returned.
  if (dot <= 0) return text;
  return text.Mid(0, dot);
}

void PluginsPage::UpdatePlatformText() {
  if (platformLabel == nullptr) return;
  ZString help("<name>Platform</name> shows which build of the plugins is installed on this computer. If no "
               "plugins are installed, it shows the one the <reference>Version mode</reference> would install.");
  bool avx2 = false;
  bool anyInstalled = false;
  bool nativeInstalled = false;
  {
    // Held for the walk through the packages only. The results go into the local flags, so the
    // texts are built and shown without the lock.
    ZLockGuard hold(model.packageListLock);
    for (ZPackage* package : model.packages) {
      // One package used by the kernel and marked for AVX2 is enough to choose the AVX2 note
      // below.
      if (package->IsUsedByKernel() &&
          ZDataItem::OrEmpty(package->definition).GetAttributeText(ZHashedKey("archmin"), ZString()).EqualsNoCase(ZString("avx2")))
        avx2 = true;
      const bool armBuild = ZDataItem::OrEmpty(package->definition).FindAttribute(ZHashedKey("windowsarm")) != nullptr ||
                            package->IsPluginBinariesPackage() ||
                            package->name.EqualsNoCase(ZString("BINEffects_binarm64x"));
      // Being available does not count here: an ARM build must be installed before the page calls
      // the installation native.
      if (armBuild && package->installed) nativeInstalled = true;
    }
  }
  for (const ZPluginRecord* record : model.pluginRecords) anyInstalled = anyInstalled || record->installed;
  const ZString kernelNote(avx2 ? "<p>The plugins use the kernel optimized for AVX2."
                                : "<p>The plugins use the basic kernel, as this processor has no AVX2.");
  ZString field;
  // On a computer that is not ARM there is nothing to decide: the name is fixed and only the
  // kernel note varies.
  if (!model.runningOnArm) {
    field = ZString("Linux x64");
    help.Append(kernelNote);
  } else {
    const ZString& kernel = model.currentPluginVersion;
    const ZString limit("18.00.00");
    bool native;
    // What is installed outranks what could be. With nothing installed, the text foretells what
    // the version mode would bring: emulated if no native packages are in use, native if no
    // version is known yet, otherwise by comparison with the limit.
    if (anyInstalled)
      native = nativeInstalled;
    else if (!model.nativeArmPackagesUsed)
      native = false;
    else if (kernel.IsEmpty())
      native = true;
    else
      native = !limit.CompareVersions(kernel);
    if (native) {
      field = ZString("Linux ARM64 (native)");
      help.Append("<p>The VST, VST3 and CLAP plugins are native ARM64X: hosts for ARM64 load them with the ARM64 "
                  "kernel, hosts for x64 with the x64 one. The AAX plugins are x64, Pro Tools runs them emulated.");
    } else {
      field = ZString("Linux x64 (emulated)");
      help.Append("<p>The plugins are x64, they work in hosts for x64, which run emulated on this ARM64 computer.");
      // Names the reason for emulation, the most specific first. Kernel 17.05.00 is older than the
      // limit, so the note asks for "18.00", the first five characters of it. Otherwise the native
      // packages are either in use but not installed, or not in use.
      if (!kernel.IsEmpty() && limit.CompareVersions(kernel)) {
        ZString note;
        AssignFromFormatter(note, ZFormatter(" Native ARM64 plugins require version {0} or newer.").ArgString(limit.Mid(0, 5)));
        help.Append(note);
      } else if (model.nativeArmPackagesUsed) {
        help.Append(" The native ARM64 plugins are not installed.");
      } else {
        help.Append(" Native ARM64 plugins are not available for download yet.");
      }
    }
  }
  static_cast<ZStatic*>(platformLabel)->SetContent(CentredText(field));
  platformLabel->SetHelp(help);
}

void PluginsPage::OnVersionModeChanged() {
  // The mode is changed first, because the two calls after it read the new index and the versions
  // that follow from it.
  modes.ChangePluginVersionMode();
  NoteSelectedMajorVersion();
  UpdatePlatformText();
}

void PluginsPage::ShowVersionModeDialog() {
  if (versionModeControl == nullptr) return;
  // The member is emptied before the old popup is closed, so its destroyEvent handler finds no
  // match and the popup is destroyed here once.
  if (versionModePopup != nullptr) {
    VersionModePopup* old = versionModePopup;
    versionModePopup = nullptr;
    old->CloseIfOpen();
    ZControl::Destroy(old);
  }
  // Stays empty unless a plug-in is installed or requested, so the popup is not given an installed
  // version when there is none.
  ZString installed;
  for (const ZPluginRecord* record : model.pluginRecords)
    if (record->installed || record->installRequested) installed = InstalledPluginVersion();
  auto* popup = new VersionModePopup(versionModeControl,
                                     BuildVersionModePopup(modes.list, modes.selectedIndex, installed));
  versionModePopup = popup;
  handlers_->Connect(popup->resultEvent, [this, popup](ZEventArgs24* args) {
    // Values below kChosen mean that no mode was picked. From there on the distance is the index
    // in the list: kChosen + 3 stands for entry 3.
    if (args->value < VersionModePopup::kChosen) return;
    modes.OnVersionModeChosen(static_cast<int32_t>(args->value - VersionModePopup::kChosen));
    // The same follow-up as in OnVersionModeChanged, plus a layout, because the popup sets the
    // mode without going through the switcher's own change event.
    NoteSelectedMajorVersion();
    UpdatePlatformText();
    RelayoutPage();
    (void)popup;
  });
  // It may go by its own hand (a click outside it).
  handlers_->Connect(popup->destroyEvent, [this, popup](ZEventArgs24*) {
    // Compared with its own popup, as a newer one may have been opened by then and must not be
    // forgotten.
    if (versionModePopup == popup) versionModePopup = nullptr;
  });
  // Being modeless, the popup does not hold up the code here. The choice arrives later through
  // resultEvent, which is why both handlers are connected before Show.
  popup->modeless = true;
  popup->PlaceNear(versionModeControl, true);
  popup->Show();
}
