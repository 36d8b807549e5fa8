// AddonsPage: the addons page of the main window. It fills the page panel with the
// filter label, one check box per addon type, "Install all", "Install
// manually/3rd party addons" (which also takes dropped files), "Uninstall addons"
// and the scrolling grid of addon tiles, one per product-list item: picture, size,
// the entry text, the status text, "Download & Install" and the WWW button. The
// tiles are the rows ZInstallItem::UpdateRow refreshes; every handler goes to
// ZAddonHandlers and ZAddonActions.
//
//   AddonsPage page(model, engine, pages->addonsPage);
//   page.Build();                      // once the product list and the settings are read
//
// Pitfalls:
//  - GUI thread only; the worker's changes reach the rows through the model's
//    rows-changed flag, which RefreshRowsIfChanged takes.
//  - Texts of the product list are escaped before they become markup.
//  - The items' rows point at the page's entries: the page clears them when it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/event.h"
#include "core/string.h"
#include "manager/packages/addon_actions.h"
#include "manager/window/addon_handlers.h"
#include "manager/window/tile_picture.h"

class ManagerButton;
class ManagerTileGrid;
class ZButton;
class ZCheckBox;
class ZControl;
class ZInstallItem;
class ZManagerModel;
class ZPackageEngine;
class ZPanel;
class ZPopupMenu;
class ZStatic;
class ZTilePanel;

namespace kv::window_internal {
class AddonEntry;
}

// The entry text of an addon: name, beta mark, price mark and the item's text, with
// every product-list text escaped and "[p]" made a paragraph.
ZString AddonEntryMarkup(const ZInstallItem& item);

class AddonsPage final : public ZEventReceiver {
 public:
  AddonsPage(ZManagerModel& model, ZPackageEngine& engine, ZPanel* page);
  ~AddonsPage() override;
  AddonsPage(const AddonsPage&) = delete;
  AddonsPage& operator=(const AddonsPage&) = delete;

  void Build();
  // Applies the filter to every row (the window calls it once when it is built).
  void ApplyAddonFilter();
  // The rows of items whose flags the worker changed.
  void RefreshRowsIfChanged();
  // The tick: the pictures decoded since the last one go into their entries (an entry
  // shows none until then).
  void ApplyDecodedPictures();
  TilePictureDecoder& PictureDecoder() { return *decoder_; }

  // Index of the addon whose control this is (the tile or one of its children); -1.
  int32_t IndexOf(const void* control) const;
  ZTilePanel* Tile(int32_t index) const;
  ZStatic* StatusText(int32_t index) const;
  ZButton* DownloadButton(int32_t index) const;

  ZManagerModel& model;
  ZPackageEngine& engine;
  ZPanel* page;
  ZAddonActions actions;
  ZAddonHandlers handlers;

  ManagerTileGrid* scroller = nullptr;
  std::vector<ZCheckBox*> filterBoxes;
  ZButton* installAllButton = nullptr;
  ManagerButton* manualButton = nullptr;
  ZButton* uninstallButton = nullptr;
  // Beta addons are listed while set.
  bool betaAddonsShown = true;
  // The menu of the last right click (the page's popup).
  ZPopupMenu* menu = nullptr;

 private:
  void BuildEntry(int32_t index);
  // Asks for the entry's picture, fetched first when it is not cached.
  void LoadPicture(int32_t index, kv::window_internal::AddonEntry& entry);
  bool ChooseAddonFiles(ZStringArray& chosen);
  bool ChooseAddonsToUninstall(const ZStringArray& rows, std::vector<int32_t>& chosen);

  void OnFilterBox(ZEventArgs24* args);
  void OnStatusDoubleClick(ZEventArgs32* args);
  void OnDownloadClick(ZEventArgs32* args);
  void OnWebClick(ZEventArgs32* args);
  void OnRightClick(ZEventArgs32* args);
  void OnInstallAll(ZEventArgs32* args);
  void OnManualInstall(ZEventArgs32* args);
  void OnFilesDropped(ZEventArgs32* args);
  void OnUninstall(ZEventArgs32* args);

  std::vector<std::unique_ptr<kv::window_internal::AddonEntry>> entries_;
  // The filter boxes' states (stable storage the boxes are bound to), in box order.
  std::unique_ptr<uint8_t[]> filterStates_;
  ZPanel* grid_ = nullptr;
  // The last member, so the first to go: its thread ends before the rest does.
  std::unique_ptr<TilePictureDecoder> decoder_ = std::make_unique<TilePictureDecoder>(false);
};
