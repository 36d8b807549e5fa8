// PluginsPage: the plug-in page of the main window. The filter row (one box per
// category, the search and Clear), the tile grid with a tile per released plug-in
// under its category's label, the bundles column on the right (the selected count,
// Select all / none, a button per bundle, the versions, the platform and the version
// mode) and the operation buttons along the bottom, whose clicks are InstallActions'.
//
//   PluginsPage page(run, model, engine, startUp, formats, modes, pages->pluginPage);
//   page.Build();              // once the definition and the records are read
//
// Pitfalls:
//  - GUI thread only. What shows is decided by DecidePluginVisibility from the records,
//    the boxes' flags and the search text; the tiles and labels only take the result.
//  - Names and postfixes come from the server and are escaped before they become markup.
//  - Ctrl+Shift+Alt on Select all brings out the hidden categories for the page's life.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/array.h"
#include "core/string.h"
#include "graphics/core/bitmap.h"
#include "manager/window/tile_picture.h"

class ManagerStatusLabel;
class ManagerTileGrid;
class VersionModePopup;
class VersionModeSwitcher;
class ZButton;
class ZCheckBox;
class ZControl;
class ZDataItem;
class ZEdit;
class ZManagerModel;
class ZManagerStartUp;
class ZPackageEngine;
class ZPanel;
class ZPluginFormats;
class ZPluginRecord;
class ZSideLayout;
class ZStatic;
class ZTilePanel;
class ZVersionModes;
struct ZRunContext;

namespace kv::window_internal {
class HandlerSet;
}

// What the plug-in page shows: a flag per tile (by plug-in index) and per category label
// (by category index).
struct PluginVisibility {
  std::vector<uint8_t> tiles;
  std::vector<uint8_t> labels;
};

// The category filter and the search as the page stands: categoryChecked and
// categoryHidden hold one flag per category label.
struct PluginFilter {
  std::vector<uint8_t> categoryChecked;
  std::vector<uint8_t> categoryHidden;
  // The hidden categories brought out (Ctrl+Shift+Alt on Select all).
  bool hiddenRevealed = false;
  ZString search;
};

// A record's tile shows when its category does (a checked one, or a hidden one once
// revealed) and its name holds the search text, in any case; a label shows when its
// category does and, while there is a search text, one of its tiles shows. Records
// without a tile or outside tileCount are left out.
PluginVisibility DecidePluginVisibility(const ZPtrArray<ZPluginRecord>& records, const PluginFilter& filter,
                                        size_t tileCount);

class PluginsPage final {
 public:
  PluginsPage(ZRunContext& run, ZManagerModel& model, ZPackageEngine& engine, ZManagerStartUp& startUp,
             ZPluginFormats& formats, ZVersionModes& modes, ZPanel* page);
  ~PluginsPage();
  PluginsPage(const PluginsPage&) = delete;
  PluginsPage& operator=(const PluginsPage&) = delete;

  void Build();

  // The tile's look and state line from the record's flags (which go into its state item).
  void UpdateTile(ZPluginRecord& record);
  // Selects the record's tile as a click does (the removals' No puts them back).
  void SelectTile(ZPluginRecord& record);
  void UpdateSelectedCount();
  void UpdatePlatformText();
  // The major part of the chosen version; empty unless the list names a specific one.
  ZString GetSelectedMajorVersion() const;
  // The version label: "Plugin v" and version; empty for an empty version.
  void ShowPluginVersion(const ZString& version);
  // The kernel version the engine installed (or the major version it would install).
  ZString InstalledPluginVersion() const;
  // The engine's stand-in for the installed version once nothing is installed.
  void NoteSelectedMajorVersion();
  // Whether the record may be selected now; stored in its tile.
  bool IsSupportedByKernel(ZPluginRecord& record);
  // The operation buttons and the version mode enabled or not (the version mode stays
  // off offline).
  void EnableOperations(bool enable);
  // INSTALL / CHANGE, Repair installation and Uninstall all alone.
  void EnableRunButtons(bool enable);
  // The picture of a plug-in from the cache, fetched once from the server; an empty
  // bitmap when there is none (or the name is not a plain file name). Made for double
  // resolution: its pixel scale is 2.
  void FetchPluginPicture(const ZString& name, ZBitmap& picture);
  // The cached picture file of a plug-in, fetched from the server when missing; empty
  // when there is none (or the name is not a plain file name).
  ZString PluginPictureFile(const ZString& name);
  // Where it is cached, whether it is there or not; empty for a name that is no plain
  // file name. The server's path of it.
  ZString PluginPicturePath(const ZString& name);
  static ZString PluginPictureUrl(const ZString& name);
  // The tick: the pictures decoded since the last one go into their tiles (a tile
  // shows none until then); a file that is no picture is deleted, to be fetched again
  // at the next start.
  void ApplyDecodedPictures();
  TilePictureDecoder& PictureDecoder() { return *decoder_; }
  // The filter and the search as they stand now.
  PluginFilter CurrentFilter() const;
  // The visibility decided for the filter and the search, taken by tiles and labels in
  // one batch; the page is laid out once.
  void ApplyVisibility();

  // ---- what the controls' events run ----
  void OnPluginTileClick(int32_t index);
  void OnPluginWebPage(int32_t index);
  void OnPluginTileToggled();
  void OnCategoryFilterChange(int32_t index);
  void OnPluginSearchChange();
  void OnPluginSearchClear();
  void OnSelectAllPlugins();
  void OnSelectNoPlugins();
  void SelectBundlePlugins(int32_t id);
  void OnVersionModeChanged();
  void ShowVersionModeDialog();

  ZRunContext& run;
  ZManagerModel& model;
  ZPackageEngine& engine;
  ZManagerStartUp& startUp;
  ZPluginFormats& formats;
  ZVersionModes& modes;
  ZPanel* page;

  ZPanel* bundlesPanel = nullptr;
  // "Bundles": the right-hand column.
  ZControl* bundlesColumn = nullptr;
  ZControl* filterLabel = nullptr;
  // "AddOns": the category rows and the plug-in tiles.
  ManagerTileGrid* tileGrid = nullptr;
  // One label and name per category item, in definition order, hidden ones included.
  std::vector<ZControl*> categoryLabels;
  std::vector<ZString> categoryNames;
  std::vector<ZCheckBox*> categoryBoxes;
  // Display names of plug-ins seen for the first time (" (beta)" appended for betas).
  std::vector<ZString> newPluginNames;
  ZEdit* searchEdit = nullptr;
  ZButton* clearButton = nullptr;
  // Shown above the tiles while a search matches none of them.
  ZStatic* noMatchNotice = nullptr;
  struct Bundle {
    int32_t id = 0;
    ZString name;
  };
  std::vector<Bundle> bundles;
  ZControl* selectedCountLabel = nullptr;
  ZControl* pluginVersionLabel = nullptr;
  ZControl* platformLabel = nullptr;
  ZControl* managerVersionLabel = nullptr;
  VersionModeSwitcher* versionModeControl = nullptr;
  ZButton* installChangeButton = nullptr;
  ZButton* repairButton = nullptr;
  ZButton* uninstallAllButton = nullptr;
  // A plug-in record's tile and state line, by plug-in index.
  struct PluginTile {
    ZTilePanel* tile = nullptr;
    ManagerStatusLabel* state = nullptr;
    ZStatic* picture = nullptr;
    // Null until the picture is decoded (or when there is none).
    std::shared_ptr<const TilePictureForms> pictureForms;
    bool supported = true;
  };
  std::vector<PluginTile> pluginTiles;
  // The filter row measured as the window opens (on), with a share of the row for
  // each of its labels, the spacer and the search, which makes it as wide as four
  // searches; or as narrow as it may be made (off), no narrower than its controls.
  void MeasureFilterRowForOpening(bool on);
  // The open version-mode popup (at most one), null when none.
  VersionModePopup* versionModePopup = nullptr;

 private:
  // The categories' names and flags, then their boxes in the filter row, then their
  // labels and tiles in the grid: the boxes come first in the Tab order as on the page.
  void CollectCategories();
  void BuildCategoryBoxes(ZSideLayout* filterRow);
  void BuildCategories();
  void BuildPluginTile(ZPluginRecord& record, const ZDataItem& item, const ZString& categoryName);
  void BuildBundlesColumn();
  void BuildVersionMode(ZControl* column);
  void BuildOperationButtons();
  void SyncCategoryFilter();
  void RelayoutPage();
  ZTilePanel* TileOf(const ZPluginRecord& record) const;

  std::unique_ptr<kv::window_internal::HandlerSet> handlers_;
  std::unique_ptr<TilePictureDecoder> decoder_ = std::make_unique<TilePictureDecoder>();
  // The category boxes' flags, one per shown category name (stable addresses).
  std::vector<std::unique_ptr<uint8_t>> categoryShown_;
  std::vector<ZString> categoryShownNames_;
  std::vector<uint8_t> categoryHidden_;
  bool hiddenRevealed_ = false;
  ZSideLayout* filterRow_ = nullptr;
};
