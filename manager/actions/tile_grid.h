// ManagerTileGrid: a scroller whose content is a column of groups, each an optional
// header above a grid of tiles, in as many columns as the width allows between a
// minimum and a maximum (a group may allow fewer). ManagerStatusLabel: the state line
// of a plug-in tile, never narrower than its widest state.
//
//   auto* grid = new ManagerTileGrid(page, ZString("AddOns"), 3, 5);
//   grid->AddGroup(header, 4);
//   grid->AddTile(tile);            // in the last group added
//
// Pitfalls:
//  - The layouts are rebuilt only when the column count or the set of shown tiles
//    changed since the last rebuild; whoever hides or shows a tile re-lays out the
//    window, which runs the placement.
//  - A tile is shown when it and its ancestors below the window are visible; only
//    shown tiles take a cell.
//  - A tile is measured and placed again only when it was marked changed (a part got
//    a new content, was shown or hidden, added or deleted: ZControl::MeasureChanged),
//    its own layout fields, the style or its scale changed, or its cell moved. A
//    part's layout field written in place (fontIndex, minClientSize) or a size that
//    changes some other way (a content painted by a callback, a bitmap by pointer)
//    needs part->MeasureChanged() before the relayout. A content set from another
//    thread counts once the GUI thread has taken the update.
#pragma once

#include <cstdint>
#include <vector>

#include "core/string.h"
#include "gui/controls/scroller_container.h"
#include "gui/controls/static_controls.h"

class ManagerTileGrid : public ZScrollerContainer {
 public:
  ManagerTileGrid(ZControl* parent, const ZString& id, int32_t minimumColumns, int32_t maximumColumns);

  struct Group {
    ZControl* header = nullptr;
    int32_t maximumColumns = 1;
  };
  struct Tile {
    ZControl* control = nullptr;
    int32_t group = 0;
  };
  // header may be null; maximumColumns below 1 counts as 1.
  void AddGroup(ZControl* header, int32_t maximumColumns);
  // The control joins the last group added.
  void AddTile(ZControl* tile);
  // Requested columns, 0 to keep the current ones; true when the layouts were rebuilt.
  bool Rebuild(int32_t requestedColumns);
  static bool IsShown(const ZControl* tile);

  const std::vector<Group>& Groups() const { return groups_; }
  const std::vector<Tile>& Tiles() const { return tiles_; }
  int32_t CurrentColumns() const { return currentColumns_; }
  // How many times the layouts were rebuilt.
  int32_t RebuildCount() const { return rebuilds_; }

  void GetContentSize(int32_t& width, int32_t& height) override;
  void PrepareForLayout() override;
  void UpdatePlacement() override;

  int32_t minimumColumns;
  int32_t maximumColumns;
  // On: the grid may be made smaller than it opens, down to one column and one row of
  // tiles, and scrolls to the rest; it measures minimumColumns columns and
  // openingHeight (style units) only while measuringOpening is on, as its window works
  // out the size it opens at. Off: never smaller than those (minClientSize as set).
  bool shrinkable = false;
  bool measuringOpening = false;
  int32_t openingHeight = 0;
  // Off: every layout measures every tile again, as the kept measures must agree with.
  bool keepTileMeasures = true;

 protected:
  void MeasurePanel() override;

 private:
  int32_t Spacing() const;
  int32_t WidestCell();
  int32_t TallestCell() const;
  bool Shrunk() const { return shrinkable && !measuringOpening; }
  std::vector<Group> groups_;
  std::vector<Tile> tiles_;
  std::vector<uint8_t> shown_;
  // Per tile: what its last measure rested on (0: measure it again).
  std::vector<uint64_t> measuredKeys_;
  int32_t currentColumns_ = 0;
  int32_t firstTileWidth_ = 0;
  int32_t rebuilds_ = 0;
};

// The three state texts of a plug-in tile: installing, installed, or neither.
ZString FormatPluginStatusText(bool installing, bool installed);

class ManagerStatusLabel : public ZStatic {
 public:
  ManagerStatusLabel(ZControl* parent, const ZString& id, const ZContentRef& content);
  void GetContentSize(int32_t& width, int32_t& height) override;

 private:
  ZContentRef states_[3];
};
