#include "manager/actions/tile_grid.h"

#include <algorithm>
#include <cstring>

#include "core/content_ref.h"
#include "gui/factory/grid_layout.h"
#include "gui/factory/object_layout.h"
#include "gui/window/style.h"
#include "gui/window/window_painter.h"

ManagerTileGrid::ManagerTileGrid(ZControl* parent, const ZString& id, int32_t minimumColumns, int32_t maximumColumns)
    : ZScrollerContainer(parent, id, ZScrollerContainer::kVertical, 5),
      minimumColumns(minimumColumns),
      maximumColumns(maximumColumns) {
  wheelWithoutModifier = true;
}

void ManagerTileGrid::AddGroup(ZControl* header, int32_t columns) {
  groups_.push_back({header, std::max(1, columns)});
}

void ManagerTileGrid::AddTile(ZControl* tile) {
  tiles_.push_back({tile, static_cast<int32_t>(groups_.size()) - 1});
}

bool ManagerTileGrid::IsShown(const ZControl* tile) {
  return tile->IsVisibleInTree(false);
}

namespace {

struct KeyMix {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  void Add(uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xFF51AFD7ED558CCDull;
  }
  void Add(ZPoint p) {
    Add(static_cast<uint64_t>(static_cast<uint32_t>(p.x)) << 32 | static_cast<uint32_t>(p.y));
  }
};

// The tile's own layout fields (its parts report their changes; see MeasureChanged).
uint64_t TileFieldsKey(const ZControl* c, uint64_t styleKey) {
  KeyMix key;
  key.Add(styleKey);
  key.Add(static_cast<uint64_t>(static_cast<uint32_t>(c->fontIndex)) << 8 | (c->plastic ? 1 : 0) |
          (c->plasticAdaptSize ? 2 : 0) | (c->minimalSizeFixed ? 4 : 0));
  key.Add(c->minClientSize);
  key.Add(c->maximalSize);
  key.Add(c->layoutBorder);
  key.Add(c->layoutRatio);
  uint32_t scaleBits = 0;
  static_assert(sizeof(scaleBits) == sizeof(c->scale));
  std::memcpy(&scaleBits, &c->scale, sizeof(scaleBits));
  key.Add(scaleBits);
  return key.h | 1;
}

}  // namespace

void ManagerTileGrid::MeasurePanel() {
  // Every layout of the page measures the panel, and most tiles are as they were: a
  // keystroke in the search hides and shows tiles but changes none of them.
  measuredKeys_.resize(tiles_.size(), 0);
  KeyMix style;
  ZStyleWindowPainter* painter = nullptr;
  if (ZStyle* s = Style()) painter = s->GetWindowPainter(Window());
  style.Add(reinterpret_cast<uintptr_t>(Style()));
  style.Add(reinterpret_cast<uintptr_t>(painter));
  if (painter != nullptr)
    style.Add({painter->ScaleValue(this, 10000, false), painter->ScaleValue(this, 10000, true)});
  for (size_t i = 0; i < tiles_.size(); ++i) {
    ZControl* tile = tiles_[i].control;
    if (tile->Parent() != Panel()) continue;
    const uint64_t key = TileFieldsKey(tile, style.h);
    tile->placement.measureKept = keepTileMeasures && !tile->placement.measureStale && key == measuredKeys_[i];
    measuredKeys_[i] = key;
    // A tile measured again is placed again; one kept and in the same cell is not.
    tile->placement.keepsUnchangedPlacement = keepTileMeasures;
    if (!tile->placement.measureKept && !tile->placement.placementStale) {
      // The window's reset of managed sizes passed over it, as it was to be kept.
      tile->placement.placementStale = true;
      for (ZControl* part : tile->Children()) part->ResetManagedSizes();
    }
  }
  ZScrollerContainer::MeasurePanel();
  for (const Tile& t : tiles_) t.control->placement.measureKept = false;
}

int32_t ManagerTileGrid::Spacing() const {
  ZStyle* style = Style();
  ZStyleWindowPainter* painter = style != nullptr ? style->GetWindowPainter(Window()) : nullptr;
  return painter != nullptr ? std::max(0, painter->GetMetric(5)) : 0;
}

int32_t ManagerTileGrid::WidestCell() {
  int32_t widest = 0;
  for (const Tile& t : tiles_) {
    // The measuring pass that asks this has just measured the panel's children; only a
    // tile kept elsewhere needs measuring here (a second measure of every tile doubled
    // the cost of a layout).
    if (t.control->Parent() != Panel() && !t.control->placement.minimalSizeValid) t.control->ComputeMinimalSize();
    widest = std::max(widest, t.control->placement.minimalSize.x + 2 * t.control->layoutBorder.x);
  }
  return widest;
}

int32_t ManagerTileGrid::TallestCell() const {
  int32_t tallest = 0;
  for (size_t i = 0; i < tiles_.size(); ++i) {
    const ZControl* tile = tiles_[i].control;
    if (tile->Parent() == Panel() && IsShown(tile))
      tallest = std::max(tallest, tile->placement.minimalSize.y + 2 * tile->layoutBorder.y);
  }
  return tallest;
}

void ManagerTileGrid::GetContentSize(int32_t& width, int32_t& height) {
  ZScrollerContainer::GetContentSize(width, height);
  const int32_t columns = Shrunk() ? 1 : minimumColumns;
  width = std::max(0, columns * (WidestCell() + Spacing()) - Spacing());
  // Shrunk, one whole row still shows, so that the bar scrolls from tile to tile.
  if (Shrunk()) height = std::max(height, TallestCell());
}

void ManagerTileGrid::PrepareForLayout() {
  ZScrollerContainer::PrepareForLayout();
  if (shrinkable) minClientSize.y = measuringOpening ? openingHeight : 0;
}

bool ManagerTileGrid::Rebuild(int32_t requestedColumns) {
  // A hidden content (a batch of changes under way) shows nothing to arrange.
  if (!Panel()->IsVisible()) return false;
  const int32_t columns = requestedColumns > 0 ? requestedColumns
                          : currentColumns_ > 0 ? currentColumns_
                                                : maximumColumns;
  std::vector<uint8_t> shown(tiles_.size());
  for (size_t i = 0; i < tiles_.size(); ++i) shown[i] = IsShown(tiles_[i].control) ? 1 : 0;
  if (columns == currentColumns_ && shown == shown_) return false;
  currentColumns_ = columns;
  shown_ = std::move(shown);
  ZPanel* content = Panel();
  content->DeleteLayouts();
  for (size_t g = 0; g < groups_.size(); ++g) {
    if (groups_[g].header != nullptr)
      (new ZSideLayout(content, ZSideLayout::kTop))->AddControlAndResetPlacement(groups_[g].header);
    ZGridLayout* grid = nullptr;
    for (size_t i = 0; i < tiles_.size(); ++i) {
      if (tiles_[i].group != static_cast<int32_t>(g) || !shown_[i]) continue;
      if (grid == nullptr) grid = new ZGridLayout(content, std::min(columns, groups_[g].maximumColumns));
      grid->AddControlAndResetPlacement(tiles_[i].control);
    }
  }
  ++rebuilds_;
  return true;
}

void ManagerTileGrid::UpdatePlacement() {
  Rebuild(0);
  ZScrollerContainer::UpdatePlacement();
  const int32_t spacing = Spacing();
  const int32_t available = Panel()->placement.size.x + spacing + 1;
  int32_t step = WidestCell() + spacing;
  if (step < 2) step = 1;
  // Narrower than it opens, a shrinkable grid takes fewer columns and scrolls further.
  const int32_t columns = std::max(shrinkable ? 1 : minimumColumns, std::min(maximumColumns, available / step));
  if (Rebuild(columns)) ZScrollerContainer::UpdatePlacement();
  int32_t first = 0;
  for (size_t i = 0; i < tiles_.size(); ++i)
    if (shown_[i]) {
      first = tiles_[i].control->placement.size.x;
      break;
    }
  if (first != firstTileWidth_) {
    firstTileWidth_ = first;
    ZScrollerContainer::UpdatePlacement();
  }
}

// ---- the status label ------------------------------------------------------------------------

ZString FormatPluginStatusText(bool installing, bool installed) {
  if (installing) return ZString("         Installing");
  if (installed) return ZString("         Installed");
  return ZString("        ");
}

ManagerStatusLabel::ManagerStatusLabel(ZControl* parent, const ZString& id, const ZContentRef& content)
    : ZStatic(parent, id, content, true) {
  const ZString states[] = {FormatPluginStatusText(true, false), FormatPluginStatusText(false, true),
                            FormatPluginStatusText(false, false)};
  for (size_t i = 0; i < 3; ++i) ZContentRef::FromText(states_[i], states[i], 24);
}

void ManagerStatusLabel::GetContentSize(int32_t& width, int32_t& height) {
  ZStatic::GetContentSize(width, height);
  // Room for the longest state, so the tile keeps its width when the state changes.
  // Kept between layouts: every tile asks this on every layout of the page.
  for (size_t i = 0; i < 3; ++i) width = std::max(width, MeasureOtherContent(i, states_[i]).x);
}
