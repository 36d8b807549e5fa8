/*
 * Builds the addon page: a grid with a tile per addon, filter check boxes by type, and buttons to
 * install all, install from files and uninstall. Build creates the controls from the model's addon
 * list, and tile events are turned by IndexOf into an entry index for handlers or actions.
 * entries_ keeps the order of model.addonItems, so one index serves tile, item and decoded
 * picture. Pictures are queued on a decoder and put in later by ApplyDecodedPictures, while row
 * changes are announced through the model's itemRowsChanged flag and applied by
 * RefreshRowsIfChanged.
 */
#include "manager/window/addons_page.h"

#include <thread>
#include <vector>

#include "app/questions.h"
#include "core/content_ref.h"
#include "core/exception.h"
#include "core/file_filter.h"
#include "core/hash_map.h"
#include "core/path.h"
#include "data/data_item.h"
#include "data/xml_entities.h"
#include "graphics/core/bitmap.h"
#include "gui/content/content.h"
#include "gui/content/name_tables.h"
#include "gui/controls/button.h"
#include "gui/controls/check_box.h"
#include "gui/lists/popup_menu.h"
#include "gui/controls/scroller_container.h"
#include "gui/controls/static_controls.h"
#include "gui/controls/tab_set.h"
#include "gui/factory/corner_layout.h"
#include "gui/factory/object_layout.h"
#include "gui/lists/file_list_box.h"
#include "gui/dialogs/file_selector.h"
#include "gui/lists/list_box.h"
#include "gui/lists/list_item.h"
#include "gui/lists/list_model.h"
#include "gui/dialogs/selection_windows.h"
#include "gui/window/top_level_window.h"
#include "io/file.h"
#include "manager/actions/manager_button.h"
#include "manager/actions/tile_grid.h"
#include "manager/actions/tabbed_panel.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/addon_row.h"
#include "manager/packages/install_item.h"
#include "manager/packages/pack_installer.h"
#include "manager/window/addon_list_window.h"
#include "manager/actions/tabbed_panel.h"
#include "gui/controls/tab_set.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/pack_installer.h"
#include "manager/window/manager_window.h"
#include "text/formatter.h"

namespace kv::window_internal {

// One addon's tile and the controls its row refresh changes.
class AddonEntry final : public ZAddonRowControls {
 public:
  // Callers must ask these two before using the setters, which dereference status and download
  // without a null check.
  bool HasStatusLabel() const override { return status != nullptr; }
  bool HasActionButton() const override { return download != nullptr; }
  void SetStatusText(const ZString& text, bool finished) override {
    ZContentRef content;
    ZContentRef::FromText(content, text, 24);
    // Finished states read in the normal colour, pending ones stand out.
    content.MakeWritable().textColourIndex = finished ? 0 : 3;
    status->SetContent(content);
  }
  void ShowStatusLabel(bool shown) override { status->SetVisible(shown); }
  void ShowActionButton(bool shown) override { download->SetVisible(shown); }
  void EnableActionButton(bool enabled) override { download->SetEnabled(enabled); }
  void SetButtonCaption(const ZString& caption) override {
    ZContentRef content;
    ZContentRef::FromText(content, caption, 24);
    download->SetContent(content);
  }
  bool BothShownWithSize() const override { return status->IsShowing() && download->IsShowing(); }
  void SetLayoutRatios(int32_t button, int32_t label) override {
    download->layoutRatio.x = button;
    status->layoutRatio.x = label;
  }

  // Points to an item of the model's addon list; the item points back through its row member,
  // which ~AddonsPage clears.
  ZInstallItem* item = nullptr;
  ZTilePanel* tile = nullptr;
  ZStatic* picture = nullptr;
  ZStatic* size = nullptr;
  ZStatic* text = nullptr;
  ZStatic* status = nullptr;
  ZButton* download = nullptr;
  ZButton* www = nullptr;
  // Null until the picture is decoded (or when there is none).
  std::shared_ptr<const TilePictureForms> image;
};

}  // namespace kv::window_internal

using kv::window_internal::AddonEntry;

namespace {

constexpr int32_t kFontLarge1 = 4;
constexpr int32_t kDisplayType = 5;
constexpr uint8_t kOneLine = 24;

ZContentRef Text(const ZString& text) {
  ZContentRef content;
  ZContentRef::FromText(content, text, kOneLine);
  return content;
}

// Tags are taken as tags here, so text from the data must go through EscapeMarkup first.
ZContentRef Markup(const ZString& markup) {
  ZContentRef content;
  SetRichText(content.MakeWritable(), markup);
  return content;
}

ZContentRef TextAndIcon(const char* text, const char* icon) {
  ZContentRef content;
  ZContentRef::FromTextAndIcon(content, text, StdIconNames().Find(ZString(icon)), kOneLine);
  return content;
}

// The page's side layout from the top, each control in its own strip.
void AddOnTop(ZControl* owner, ZControl* control) {
  (new ZSideLayout(owner, ZSideLayout::kTop))->AddControlAndResetPlacement(control);
}

}  // namespace

// An essential addon shows "Essential!" in place of its price, even when the definition has one.
// For other addons a missing price attribute gives FREE. An addon named Kit that is not beta and
// has no price thus gets the heading Kit, an empty second field and a red FREE above the
// description.
ZString AddonEntryMarkup(const ZInstallItem& item) {
  const ZDataItem& definition = ZDataItem::OrEmpty(item.definition);
  const ZString beta = item.IsBeta() ? ZString("<cblue> (beta) </cblue>") : ZString();
  ZString price;
  if (item.IsEssential())
    price = ZString("<cgreen>Essential!</cgreen>");
  else
    price = ZString("<cred>")
                .Append(EscapeMarkup(definition.GetAttributeText(ZHashedKey("price"), ZString("FREE"))))
                .Append("</cred>");
  // Escaped first, so only our own "<p>" is markup.
  ZString description = EscapeMarkup(definition.Value().AsString());
  // A description "One[p]Two" is shown as two paragraphs, while a tag typed into the description
  // itself stays visible as text.
  description.ReplaceAll(ZString("[p]"), ZString("<p>"), true);
  return ZFormatter("<center singleline=1><l1>{0}</l1><i>{1}</i><spacer><spacer><i>{2}</i><p>{3}")
      .ArgString(EscapeMarkup(item.GetVisualName()))
      .ArgString(beta)
      .ArgString(price)
      .ArgString(description)
      .Result();
}

AddonsPage::AddonsPage(ZManagerModel& owner, ZPackageEngine& packageEngine, ZPanel* pagePanel)
    : model(owner), engine(packageEngine), page(pagePanel), actions(owner), handlers(owner, actions, packageEngine) {
  // The callbacks capture this, so the page must stay at one address for as long as handlers can
  // call them.
  handlers.enableRow = [this](ZInstallItem& item, bool enabled) {
    for (const auto& entry : entries_)
      if (entry->item == &item) {
        entry->tile->SetEnabled(enabled);
        // A filter change lists every addon, beta ones included.
        entry->tile->SetVisible(true);
      }
  };
  handlers.relayout = [this] {
    if (page->Window() != nullptr) page->Window()->RelayoutWindow();
  };
  handlers.chooseFiles = [this](ZStringArray& chosen) { return ChooseAddonFiles(chosen); };
  handlers.chooseAddons = [this](const ZStringArray& rows, std::vector<int32_t>& chosen) {
    return ChooseAddonsToUninstall(rows, chosen);
  };
}

AddonsPage::~AddonsPage() {
  // The items are the model's, and their row pointers would dangle once entries_ is gone. The row
  // is compared first, because it may have been pointed at another entry since.
  for (const auto& entry : entries_)
    if (entry->item != nullptr && entry->item->row == entry.get()) entry->item->row = nullptr;
  model.rowRefresher = nullptr;
  if (menu != nullptr) ZControl::Destroy(menu);
}

// Turns an event's sender into the index shared by entries_ and model.addonItems, or -1 when no
// entry holds the control. Each candidate is cast to its ZControl base before the comparison,
// because a void pointer carries no type by which the compiler could adjust the address. The
// bottom strip is not among the candidates.
int32_t AddonsPage::IndexOf(const void* control) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    const AddonEntry& e = *entries_[i];
    for (const ZControl* c : {static_cast<ZControl*>(e.tile), static_cast<ZControl*>(e.picture),
                              static_cast<ZControl*>(e.size), static_cast<ZControl*>(e.text),
                              static_cast<ZControl*>(e.status), static_cast<ZControl*>(e.download),
                              static_cast<ZControl*>(e.www)})
      if (c != nullptr && c == control) return static_cast<int32_t>(i);
  }
  return -1;
}

ZTilePanel* AddonsPage::Tile(int32_t index) const {
  // An index out of range, including the -1 of IndexOf, gives null.
  return index >= 0 && index < static_cast<int32_t>(entries_.size()) ? entries_[index]->tile : nullptr;
}
ZStatic* AddonsPage::StatusText(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(entries_.size()) ? entries_[index]->status : nullptr;
}
ZButton* AddonsPage::DownloadButton(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(entries_.size()) ? entries_[index]->download : nullptr;
}

// Meant to run once per page, since entries_ and filterBoxes are appended to without being
// cleared. The calling thread is recorded as the GUI thread, so the call has to come from that
// one.
void AddonsPage::Build() {
  model.guiThread = std::this_thread::get_id();
  model.rowRefresher = [](ZInstallItem& item) { item.UpdateRow(); };

  auto* filterLabel = new ZStatic(page, ZString(), Text(ZString("Filter addons by plugin: ")), false);
  filterLabel->fontIndex = kFontLarge1;
  AddOnTop(page, filterLabel);

  // As many columns as the width holds: a window too narrow for the fewest scrolls,
  // one that is wide enough shows no scroll bar over the tiles' buttons.
  scroller = new ManagerTileGrid(page, ZString("AddOnsScroller"), 3, 4);
  scroller->SetControlType(kDisplayType);
  scroller->shrinkable = true;
  page->SetClientControl(scroller);
  grid_ = scroller->Panel();
  // The grid's help page lists the controls of an entry, which the first entry adds.
  grid_->help.useParentHelp = false;
  grid_->help.collectsHelp = true;

  // The types in the order the filter map keeps them: buckets in index order, keys
  // sorted within a bucket.
  ZHashMap types;
  // Without a loaded product list there are no tiles and no filter boxes, but the filter label and
  // the buttons below are still built.
  if (ZManagerModel::CountsAsLoaded(model.productList)) {
    scroller->openingHeight = 200;
    scroller->AddGroup(nullptr, scroller->maximumColumns);
    for (int32_t i = 0; i < model.addonItems.Count(); ++i) {
      const ZString type = model.addonItems[i]->GetType();
      // One filter per type: addons of types A, B and A give two boxes.
      if (!types.Contains(type)) types.Insert(type, 1);
      BuildEntry(i);
    }
  }
  actions.filters.clear();
  for (int32_t b = 0; b < types.BucketCount(); ++b) {
    const auto& bucket = types.BucketAt(b);
    for (int32_t i = 0; i < bucket.Count(); ++i) actions.filters.emplace_back(bucket.At(i).key, true);
  }
  // Each box is bound to the address of its byte, so the array is made at full size before the
  // first box and not resized afterwards. The one extra byte keeps it from being empty when there
  // are no types.
  filterStates_ = std::make_unique<uint8_t[]>(actions.filters.size() + 1);
  for (size_t i = 0; i < actions.filters.size(); ++i) {
    filterStates_[i] = 1;
    auto* box = new ZCheckBox(page, actions.filters[i].first, Text(actions.filters[i].first),
                              ZBoolSource::Bind(&filterStates_[i]));
    box->fontIndex = kFontLarge1;
    box->layoutRatio.x = 0;
    box->changeEvent.Connect(this, &AddonsPage::OnFilterBox);
    AddOnTop(page, box);
    filterBoxes.push_back(box);
  }

  auto* spacer = new ZPanel(page, ZString("QNVSpacer"), false);
  AddOnTop(page, spacer);

  installAllButton = new ZButton(page, ZString("InstallAll"), Text(ZString("Install all")));
  installAllButton->fontIndex = kFontLarge1;
  installAllButton->layoutRatio.x = 0;
  installAllButton->minClientSize = {80, 24};
  installAllButton->layoutBorder = {8, 8};
  installAllButton->SetHelp(ZString("<name>Install all</name> button installs all Quenvar and Rabbeck addons shown by "
                                    "the current filter at once. They are put into the download queue and each is "
                                    "installed after it has been downloaded."));
  installAllButton->buttonClickEvent.Connect(this, &AddonsPage::OnInstallAll);
  AddOnTop(page, installAllButton);

  manualButton = new ManagerButton(page, ZString("InstallManually"));
  manualButton->SetContent(TextAndIcon("Install manually/3rd party addons", "import"));
  manualButton->fontIndex = kFontLarge1;
  manualButton->layoutRatio.x = 0;
  manualButton->minClientSize = {260, 24};
  manualButton->layoutBorder = {8, 8};
  manualButton->SetHelp(ZString("<name>Install manually/3rd party addons</name> lets you install multiple Quenvar or "
                                "Rabbeck addons you have already downloaded. Select the addon files in the window "
                                "that opens, or drag and drop them onto this button."));
  manualButton->buttonClickEvent.Connect(this, &AddonsPage::OnManualInstall);
  manualButton->filesEvent.Connect(this, &AddonsPage::OnFilesDropped);
  AddOnTop(page, manualButton);

  uninstallButton = new ZButton(page, ZString("UninstallAddons"), Text(ZString("Uninstall addons")));
  uninstallButton->layoutRatio.x = 0;
  uninstallButton->minClientSize = {100, 24};
  uninstallButton->layoutBorder = {8, 8};
  uninstallButton->SetHelp(ZString("<name>Uninstall addons</name> button shows a list of all installed addons, "
                                   "including 3rd party ones, and lets you uninstall them."));
  uninstallButton->buttonClickEvent.Connect(this, &AddonsPage::OnUninstall);
  AddOnTop(page, uninstallButton);
}

// Builds the tile of model.addonItems[index]. The index must equal the size of entries_ at the
// call, as it does in Build's loop, because ApplyDecodedPictures and the event handlers treat the
// two lists as parallel.
void AddonsPage::BuildEntry(int32_t index) {
  ZInstallItem& item = *model.addonItems[index];
  auto entry = std::make_unique<AddonEntry>();
  entry->item = &item;
  AddonEntry& e = *entry;
  // The entry lives on the heap, so e stays valid after the move and when a later push_back makes
  // the vector grow; item.row relies on the same.
  entries_.push_back(std::move(entry));

  e.tile = new ZMainWindowTile(grid_, item.GetName(), false);
  e.tile->minClientSize.y = 200;
  scroller->AddTile(e.tile);
  e.tile->SetHelp(ZString("Right click an addon for its menu: download & install it, reinstall or uninstall it, mark "
                          "it not installed, or open its web page."));
  e.tile->rightClickEvent.Connect(this, &AddonsPage::OnRightClick);
  if (item.IsEssential()) {
    e.tile->customFill = 0xFF7F0000u;
    e.tile->fillAlpha = 40;
    e.tile->frameColourIndex = 1;
    e.tile->frameAlpha = 140;
  } else {
    e.tile->fillColourIndex = 1;
    e.tile->fillAlpha = 16;
    e.tile->frameAlpha = 0;
  }
  new ZRectLayout(e.tile, 8, 8, 8, 8);

  // Empty until the picture is decoded: the window does not wait for its pictures.
  e.picture = new ZStatic(e.tile, ZString(), ZContentRef(), false);
  e.picture->minClientSize.x = 280;
  AddOnTop(e.tile, e.picture);
  e.size = new ZStatic(e.tile, ZString(), Text(item.GetSize()), false);
  e.size->fontIndex = kFontLarge1;
  e.size->minClientSize.x = 64;
  AddOnTop(e.tile, e.size);

  e.text = new ZStatic(e.tile, ZString(), Markup(AddonEntryMarkup(item)), true);
  e.text->layoutRatio.x = 100;
  // The whole tile opens the menu: its children pass no click on.
  for (ZControl* c : {static_cast<ZControl*>(e.picture), static_cast<ZControl*>(e.size), static_cast<ZControl*>(e.text)})
    c->rightClickEvent.Connect(this, &AddonsPage::OnRightClick);
  e.tile->SetClientControl(e.text);

  // The bottom strip: status, Download & Install and WWW side by side.
  auto* strip = new ZPanel(e.tile, ZString(), false);
  (new ZSideLayout(e.tile, ZSideLayout::kBottom))->AddControlAndResetPlacement(strip);
  auto* bottom = new ZObjectLayout(strip, ZObjectLayout::kHorizontal);
  e.status = new ZStatic(strip, ZString(), Text(ZString("Status")), true);
  // Status and download start with equal ratios of 80; a row refresh can change both through
  // SetLayoutRatios.
  e.status->layoutRatio.x = 80;
  e.status->SetHelp(ZString("<name>Status</name> shows the installed version of the addon. Right click the addon for "
                            "its menu."));
  e.status->doubleClickEvent.Connect(this, &AddonsPage::OnStatusDoubleClick);
  // The status text sits on the strip and needs its own connection, or a right click on it would
  // not open the menu.
  e.status->rightClickEvent.Connect(this, &AddonsPage::OnRightClick);
  e.download = new ZButton(strip, ZString("DownloadInstall"), Text(ZString("Download & Install")));
  e.download->minClientSize.y = 20;
  e.download->layoutRatio.x = 80;
  e.download->layoutBorder.x = 4;
  e.download->SetHelp(ZString("<name>Download & Install</name> button puts the addon into the download queue. The "
                              "addons are downloaded one by one and each is installed immediately after it has been "
                              "downloaded.<p>Click the button again to pause the download if you need to, and once "
                              "more to resume it."));
  e.download->buttonClickEvent.Connect(this, &AddonsPage::OnDownloadClick);
  ZContentRef wwwIcon;
  ZContentRef::FromIcon(wwwIcon, StdIconNames().Find(ZString("www")), 0);
  e.www = new ZButton(strip, ZString("Addonwww"), wwwIcon);
  e.www->minClientSize.y = 20;
  e.www->layoutRatio.x = 0;
  e.www->SetHelp(ZString("<name><img icon=www> WWW</name> button opens the addon's web page with more information "
                         "about it."));
  e.www->buttonClickEvent.Connect(this, &AddonsPage::OnWebClick);
  bottom->AddControlAndResetPlacement(e.status);
  bottom->AddControlAndResetPlacement(e.download);
  bottom->AddControlAndResetPlacement(e.www);
  new ZRectLayout(e.tile, 0, 0, 0, 8);
  // Every entry carries the same help texts; only the first adds them to the grid's
  // page, so each kind of control is listed there once.
  if (index == 0) {
    for (ZControl* group : {static_cast<ZControl*>(e.tile), static_cast<ZControl*>(strip)}) {
      group->help.helpGroup = true;
      group->help.collectsHelp = true;
    }
  } else {
    for (ZControl* c : {static_cast<ZControl*>(e.tile), static_cast<ZControl*>(e.picture),
                        static_cast<ZControl*>(e.size), static_cast<ZControl*>(e.text), static_cast<ZControl*>(strip),
                        static_cast<ZControl*>(e.status), static_cast<ZControl*>(e.download),
                        static_cast<ZControl*>(e.www)})
      c->help.showsHelp = false;
  }

  LoadPicture(index, e);
  // Set after all the controls exist, because a row refresh works on status and download through
  // this pointer.
  item.row = &e;
  item.SaveState();
}

// Queues the addon's picture under the entry's index and returns without waiting for it;
// ApplyDecodedPictures puts the result into the tile. An image name that cannot be had or is
// rejected costs the addon its picture, and Build goes on.
void AddonsPage::LoadPicture(int32_t index, AddonEntry& e) {
  const ZInstallItem& item = *e.item;
  ZString imageName;
  try {
    imageName = item.GetImageName();
  } catch (const ZException&) {
    return;
  }
  const ZString fileName = ExtractFileName(imageName);
  // Only the last part of the name is tested: for pics/kit.png that is kit.png. A name that fails
  // is logged and not queued.
  if (!IsNormalizedRelativePath(fileName)) {
    model.Log(ZString("Invalid image name of ").Append(item.GetName()).Append(": ").Append(imageName));
    return;
  }
  // Fetched on the decoder's thread when it is not cached yet.
  const ZString local = AddonPictureCachePath(imageName);
  // A cached picture is queued even in offline mode. One that is not cached is queued with the
  // server address, unless the program is offline or an earlier fetch has already failed to
  // connect.
  if (ZFile::Exists(local))
    decoder_->Add(index, local);
  else if (!model.offlineMode && !model.picturesUnavailable)
    decoder_->Add(index, local, imageName, model.serverAddress);
}

// Takes over what the decoder has finished. It changes controls, so it belongs on the GUI thread,
// while fetching runs on the decoder's.
void AddonsPage::ApplyDecodedPictures() {
  bool shown = false;
  for (TilePictureDecoder::Decoded& d : decoder_->Take()) {
    // The pictures after it would fail the same way.
    if (d.connectionFailed) model.picturesUnavailable = true;
    // A damaged picture leaves the tile without one; an entry gone by now takes nothing.
    if (d.picture == nullptr || d.index < 0 || d.index >= static_cast<int32_t>(entries_.size())) continue;
    AddonEntry& e = *entries_[size_t(d.index)];
    if (e.picture == nullptr) continue;
    ZContentRef content;
    ZContentRef::FromBitmap(content, const_cast<ZBitmap*>(&d.picture->full), 0);
    e.picture->SetContent(content);
    // Moving the pointer leaves the bitmap where it is, so the address given to the content stays
    // good while the entry holds the image. The entry lets go of an earlier picture here, after
    // SetContent has replaced the content made from it.
    e.image = std::move(d.picture);
    shown = true;
  }
  if (shown && page->Window() != nullptr) ZControl::UpdateLayout(page->Window());
}

// ---- the filter and the rows ----------------------------------------------------------------

void AddonsPage::ApplyAddonFilter() {
  // The bound bytes are copied first, since the filter test goes by actions.filters. The filter
  // enables or disables a tile and the beta setting shows or hides it: with betaAddonsShown false,
  // a beta addon that passes the filter is enabled but hidden.
  for (size_t i = 0; i < actions.filters.size(); ++i) actions.filters[i].second = filterStates_[i] != 0;
  for (const auto& entry : entries_) {
    entry->tile->SetEnabled(actions.AddonPassesFilter(*entry->item));
    entry->tile->SetVisible(betaAddonsShown || !entry->item->IsBeta());
  }
  if (page->Window() != nullptr) page->Window()->RelayoutWindow();
}

void AddonsPage::RefreshRowsIfChanged() {
  // Reads and clears the flag in one step, before the rows are updated. A change reported during
  // the loop sets it again and is picked up by the next call; clearing it afterwards would lose
  // that change.
  if (!model.itemRowsChanged.exchange(false)) return;
  for (const auto& entry : entries_) entry->item->UpdateRow();
}

void AddonsPage::OnFilterBox(ZEventArgs24*) {
  // The handler must find the new state in actions.filters, so the bytes written by the boxes are
  // copied before it is called.
  for (size_t i = 0; i < actions.filters.size(); ++i) actions.filters[i].second = filterStates_[i] != 0;
  handlers.OnAddonFilterChange();
}

// ---- the handlers ---------------------------------------------------------------------------

void AddonsPage::OnStatusDoubleClick(ZEventArgs32* args) {
  handlers.OnAddonStatusDoubleClick(IndexOf(args->sender));
}

void AddonsPage::OnDownloadClick(ZEventArgs32* args) {
  handlers.OnAddonDownloadInstall(IndexOf(args->sender));
}

void AddonsPage::OnWebClick(ZEventArgs32* args) {
  handlers.OnAddonWebPage(IndexOf(args->sender));
}

void AddonsPage::OnInstallAll(ZEventArgs32*) {
  handlers.OnInstallAllAddons();
}

void AddonsPage::OnManualInstall(ZEventArgs32*) {
  handlers.OnInstallAddonFiles();
}

void AddonsPage::OnFilesDropped(ZEventArgs32* args) {
  // For this event value2 carries the address of the dropped paths, and the cast relies on that.
  // Null means no list, and nothing is done.
  const auto* files = reinterpret_cast<const ZStringArray*>(args->value2);
  if (files != nullptr) handlers.OnAddonFilesDropped(*files);
}

void AddonsPage::OnUninstall(ZEventArgs32*) {
  handlers.OnUninstallAddons();
}

void AddonsPage::OnRightClick(ZEventArgs32* args) {
  const int32_t index = IndexOf(args->sender);
  ZAddonMenu content;
  if (!actions.ShowAddonMenu(index, content)) return;
  // The previous popup goes first: the page keeps one.
  if (menu != nullptr) {
    // The popup of the last click stays alive after its run, until the next menu replaces it or
    // the page is destroyed.
    ZControl::Destroy(menu);
    menu = nullptr;
  }
  menu = new ZPopupMenu(page, ZString("AddonMenu"));
  menu->SetCaption(content.caption);
  // The heading row is disabled: neither the keys nor a click choose it.
  ZContentRef heading;
  // The heading is parsed as markup, so the addon's text is escaped while the tags around it are
  // not.
  SetRichText(heading.MakeWritable(),
              ZString("<center><b>").Append(EscapeMarkup(content.heading)).Append("</b></center>"));
  auto* headingRow = new ZListItem(heading, 0);
  headingRow->SetEnabled(false);
  menu->AddItem(headingRow);
  for (const ZAddonMenuEntry& entry : content.entries) {
    menu->AddItem(entry.caption, entry.icon, entry.id);
  }
  menu->Position(page);
  const int32_t result = ZTopLevel::ShowModal(menu);
  const int64_t chosen = menu->chosenValue;
  if (result == 1 && chosen > 0) {
    actions.OnAddonMenuChoice(static_cast<int32_t>(chosen));
    // A pause chosen in the menu reaches the running transfer as the button's does.
    bool interrupt = false;
    {
      // The request is read and cleared under one lock, so a single pause is passed on once. The
      // inner block frees transferLock before the engine's lock is taken; the two are not held
      // together here, so this code sets no order in which others must take them.
      ZLockGuard guard(actions.transferLock);
      interrupt = actions.interruptTransfer;
      actions.interruptTransfer = false;
    }
    if (interrupt) {
      ZLockGuard hold = ZLockGuard::AcquireOrThrow(engine.transfer.lock);
      engine.transfer.abortRequested = true;
    }
  } else {
    // No entry was chosen, so menuIndex goes back to -1, the value IndexOf gives for no addon.
    actions.menuIndex = -1;
  }
}

// ---- the two windows --------------------------------------------------------------------------

bool AddonsPage::ChooseAddonFiles(ZStringArray& chosen) {
  ZFileFilterList filters;
  filters.Add(ZString("Addon files"), ZString("zproduct;rabbeckpack"));
  auto* window = new ZFileSelectionWindow(page->Window(), ZString("Install addons"), false,
                                          ZString("Install addon(s)"), &filters, ZString(),
                                          ZFileSelector::kWindowFlags);
  window->selector->list->listFlags |= ZListBox::kMultiSelect;
  // Downloaded addons wait in the download folder: the window starts there.
  if (ZFile::DirectoryExists(model.runContext.downloadFolder)) window->GoToPath(model.runContext.downloadFolder, 0);
  const bool ok = window->ShowModal() == zmodal::kOk;
  // The paths must be read before Destroy, which ends the selector along with its window.
  if (ok) window->selector->GetSelectedPaths(chosen);
  ZControl::Destroy(window);
  // Ok with no file selected counts as a cancel.
  return ok && !chosen.IsEmpty();
}

bool AddonsPage::ChooseAddonsToUninstall(const ZStringArray& rows, std::vector<int32_t>& chosen) {
  // Declared before window and so destroyed after it, because the rows write these bytes until the
  // window is gone. The size is fixed here: growing the vector later could move the bytes away
  // from under the rows' pointers.
  std::vector<uint8_t> marked(static_cast<size_t>(rows.Count()), 0);
  AddonListWindow window(page->Window(), ZString("Uninstall"), ZString("Uninstall addons"), true);
  window.list->listFlags |= ZListBox::kMultiSelect;
  // Rows are added in order, because the loop after the run takes list position i for rows[i].
  // With three rows, the second checked and the third selected, chosen receives 1 and 2; a row
  // that is both is added once.
  for (int32_t i = 0; i < rows.Count(); ++i) window.AddItem(rows[i], &marked[static_cast<size_t>(i)]);
  const bool confirmed = window.ShowModal() == zmodal::kOk;
  // A checked row counts, and so does a selected one.
  if (confirmed)
    for (int32_t i = 0; i < window.list->GetCount(); ++i)
      if (marked[static_cast<size_t>(i)] != 0 || window.list->GetItem(i)->GetSelected()) chosen.push_back(i);
  // Ok with no row marked still returns true, with nothing added to chosen; false means the dialog
  // was not confirmed.
  return confirmed;
}
