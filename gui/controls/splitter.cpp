/*
 * Arranges child controls in a grid whose columns and rows are separated by draggable bands. Each
 * layout pass derives minimum sizes from the cells, fits the line sizes to the client area and
 * then places the controls; lines without a visible cell are left out together with their band.
 * Painting and hit testing walk the same shown lines with the same truncated sizes, so all three
 * must change together. A drag moves pixels between two neighbouring lines and lays out again.
 * Line sizes are reached through pointers that refer either to the line's own storage or to
 * storage outside it.
 */
#include "gui/controls/splitter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

#include "data/data_item.h"
#include "data/variant.h"
#include "gui/window/style.h"
#include "gui/window/window_p.h"

// --- lines ----------------------------------------------------------------------

ZSplitterLine& ZSplitterLine::operator=(const ZSplitterLine& other) {
  if (this == &other) return *this;
  ownSize = other.ownSize;
  // A pointer to the other line's own storage must become a pointer to this line's own storage.
  // Copied as it is, it would tie the two lines together and dangle once the other is destroyed,
  // as happens when the array grows. A pointer to outside storage is copied, so both lines then
  // share it.
  size = other.size == &other.ownSize ? &ownSize : other.size;
  sizeWritten = other.sizeWritten;
  ownCommitted = other.ownCommitted;
  committed = other.committed == &other.ownCommitted ? &ownCommitted : other.committed;
  committedWritten = other.committedWritten;
  minimum = other.minimum;
  flexible = other.flexible;
  shown = other.shown;
  return *this;
}

ZSplitterPartArray::~ZSplitterPartArray() {
  // The lines were built with placement new in raw memory, so they are destroyed by hand before
  // the block is freed. Only the first count_ places hold objects; the spare capacity does not.
  for (int32_t i = 0; i < count_; ++i) items_[i].~ZSplitterLine();
  std::free(items_);
}

// Moves the lines to a new block. The capacity must be at least count_, or the copy loop would
// write past the end.
void ZSplitterPartArray::Reserve(int32_t capacity) {
  // aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes would be rounded
  // up to 128.
  const size_t bytes = (sizeof(ZSplitterLine) * size_t(capacity) + 31) / 32 * 32;
  auto* fresh = static_cast<ZSplitterLine*>(std::aligned_alloc(32, bytes));
  // Thrown before anything has been touched, so the old array stays intact.
  if (!fresh) throw std::bad_alloc();
  // Copying moves the own-storage pointers to the new places.
  for (int32_t i = 0; i < count_; ++i) {
    new (&fresh[i]) ZSplitterLine(items_[i]);
    items_[i].~ZSplitterLine();
  }
  std::free(items_);
  items_ = fresh;
  capacity_ = capacity;
}

void ZSplitterPartArray::Append(int32_t count, const ZSplitterLine& part) {
  if (count <= 0) return;
  const int64_t wanted = int64_t{count_} + count;
  // This limit also keeps the doubling below within int32_t, because no capacity above 2^30 can be
  // reached.
  if (wanted > int64_t{1} << 30) throw std::bad_alloc();
  if (wanted > capacity_) {
    int32_t capacity = int32_t(wanted);
    // One or two lines get exactly the room they need; beyond that the capacity is the next power
    // of two, so 5 lines reserve 8.
    if (wanted > 2) {
      capacity = 1;
      while (capacity < wanted) capacity *= 2;
    }
    // The part may live in this array: copy it before the storage moves.
    const ZSplitterLine copy(part);
    Reserve(capacity);
    for (int32_t i = 0; i < count; ++i) new (&items_[count_++]) ZSplitterLine(copy);
    return;
  }
  for (int32_t i = 0; i < count; ++i) new (&items_[count_++]) ZSplitterLine(part);
}

void ZSplitterPartArray::Resize(int32_t count) {
  // A negative count empties the array. Lines that remain keep their sizes, and added ones start
  // as default lines.
  count = std::max(0, count);
  while (count_ > count) items_[--count_].~ZSplitterLine();
  if (count > count_) Append(count - count_, ZSplitterLine());
}

// --- the splitter ---------------------------------------------------------------

namespace {

// Builds the state attribute names, such as "row0" or "columns2". SaveState and LoadState must use
// the same stems, or stored sizes are no longer found.
ZHashedKey LineKey(const char* stem, int32_t index) {
  return ZHashedKey(ZString::FromUtf8((std::string(stem) + std::to_string(index)).c_str()));
}

}  // namespace

ZSplitter::ZSplitter(ZControl* parent, const ZString& id, bool withBackground) : ZControl(parent, id) {
  flags.tabStop = false;
  flags.hoverHighlight = true;
  sizeToChildren = false;
  SetControlType(withBackground ? 3 : 1);
  if (!withBackground) help.useParentHelp = true;
}

ZSplitter::~ZSplitter() = default;

int32_t ZSplitter::ColumnBand() const {
  ZStyleWindowPainter* p = kv::gui_internal::PainterOf(this);
  // The band is the painted bar plus a gap on each side: a bar of 4 with a gap of 1 takes 6
  // pixels. Without a painter only the gaps remain.
  return (p ? p->GetMetric(23) : 0) + 2 * gap_;
}

int32_t ZSplitter::RowBand() const {
  ZStyleWindowPainter* p = kv::gui_internal::PainterOf(this);
  return (p ? p->GetMetric(22) : 0) + 2 * gap_;
}

void ZSplitter::Relayout() {
  ZControl* w = Window();
  // Until the window has had its first layout there is nothing to redo, so grid and visibility
  // changes made during setup only store their data.
  if (!w || !w->placement.laidOut) return;
  if (IsWindow()) {
    RelayoutWindow();
  } else if (IsVisible()) {
    Invalidate();
    UpdatePlacementTree();
  }
}

void ZSplitter::SetGridSize(int32_t columns, int32_t rows) {
  columns = std::clamp(columns, 0, kMaxLines);
  rows = std::clamp(rows, 0, kMaxLines);
  // The cells are resized together with both line arrays because every loop here indexes cells_ by
  // the line counts. Cells inside the new bounds keep their control.
  cells_.resize(size_t(rows));
  for (auto& row : cells_) row.resize(size_t(columns));
  rows_.Resize(rows);
  columns_.Resize(columns);
  Relayout();
}

void ZSplitter::SetCell(int32_t column, int32_t row, ZControl* control) {
  if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount()) return;
  cells_[size_t(row)][size_t(column)].control = control;
  if (!control) return;
  // A line that has no size yet takes the control's layout ratio as its starting weight. A later
  // control in the same line changes nothing once that size is above zero.
  if (columns_[column].Size() <= 1e-10) columns_[column].SetSize(control->layoutRatio.x);
  if (rows_[row].Size() <= 1e-10) rows_[row].SetSize(control->layoutRatio.y);
}

ZControl* ZSplitter::CellControl(int32_t column, int32_t row) const {
  if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount()) return nullptr;
  return cells_[size_t(row)][size_t(column)].control;
}

void ZSplitter::ReadAttributes(ZDataItem& node) {
  ZControl::ReadAttributes(node);
  const ZHashedKey background("background");
  // Without the attribute, the type chosen by the constructor stays.
  if (node.HasAttribute(background)) SetControlType(node.GetAttributeFlag(background, false) ? 4 : 1);
  const int32_t columns = std::clamp(node.GetAttributeInt(ZHashedKey("columns"), 1), 0, kMaxLines);
  const int32_t rows = std::clamp(node.GetAttributeInt(ZHashedKey("rows"), 1), 0, kMaxLines);
  SetGridSize(columns, rows);
  // The loop below divides by columns, so an empty grid has to leave here.
  if (columns <= 0 || rows <= 0) return;
  int32_t k = 0;
  const std::vector<ZControl*> children = Children();
  for (ZControl* child : children) {
    if (k >= columns * rows) break;
    // Children fill the grid row by row: with three columns, child 4 goes to column 1 of row 1.
    // Children beyond the last cell get none.
    SetCell(k % columns, k / columns, child);
    ++k;
  }
}

// --- sizes ----------------------------------------------------------------------

void ZSplitter::UpdateCellMinima() {
  // Column minima are gathered as maxima across all rows, so they must be reset before the loop; a
  // row's minimum is assigned outright once its cells have been seen.
  for (int32_t i = 0; i < ColumnCount(); ++i) columns_[i].minimum = 1;
  for (int32_t j = 0; j < RowCount(); ++j) {
    int32_t tallest = 0;
    for (int32_t i = 0; i < ColumnCount(); ++i) {
      Cell& c = cells_[size_t(j)][size_t(i)];
      if (c.control && c.visible) {
        const ZPoint m = c.control->placement.minimalSize;
        // The border counts on both sides: a control 40 wide with a border of 5 needs 50, and its
        // column's minimum becomes at least 51.
        c.minimalWidth = m.x + 2 * c.control->layoutBorder.x;
        c.minimalHeight = m.y + 2 * c.control->layoutBorder.y;
      } else {
        c.minimalWidth = c.minimalHeight = 1;
      }
      tallest = std::max(tallest, c.minimalHeight);
      columns_[i].minimum = std::max(columns_[i].minimum, 1 + c.minimalWidth);
    }
    rows_[j].minimum = 1 + tallest;
  }
}

// Fits the shown lines into the available pixels, starting from their current sizes. Minima must
// be up to date beforehand. With no room or no shown line, the sizes are left alone.
void ZSplitter::DistributeSizes(int32_t available, ZSplitterPartArray& lines) {
  const int32_t n = lines.Count();
  int32_t shown = 0;
  for (int32_t k = 0; k < n; ++k) shown += lines[k].shown;
  if (available <= 0 || shown == 0) return;
  double fixed = 0, flexible = 0;
  for (int32_t k = 0; k < n; ++k) {
    ZSplitterLine& l = lines[k];
    if (!l.shown) continue;
    double s = std::max(l.Size(), double(l.minimum));
    // A NaN passes through std::max and an infinity wins it, so both are caught here and replaced
    // by the minimum.
    if (!std::isfinite(s)) s = l.minimum;
    if (!l.flexible) {
      s = l.minimum;
      fixed += std::max(s, 1.0);
    } else if (additiveSharing) {
      // With additive sharing, flexible counts the lines and their sizes are already spent;
      // otherwise it sums the sizes, which then act as weights.
      flexible += 1;
      fixed += s;
    } else {
      flexible += std::max(s, 1.0);
    }
    l.SetSize(s);
  }
  // Under additive sharing this may be negative, and the lines then shrink: 60 and 80 in 100
  // pixels give -40, so each loses 20.
  double spare = available - fixed;
  if (!additiveSharing) spare = std::max(spare, 0.0);
  if (flexible < 1) {
    int32_t remaining = available, left = shown;
    for (int32_t k = 0; k < n; ++k) {
      if (!lines[k].shown) continue;
      // Dividing what is left by the lines still to come uses up every pixel: 100 over three lines
      // gives 33, 33 and 34.
      const int32_t share = remaining / left--;
      remaining -= share;
      lines[k].SetSize(share);
    }
  } else if (flexible != spare) {
    for (int32_t k = 0; k < n; ++k) {
      ZSplitterLine& l = lines[k];
      if (!l.flexible || !l.shown) continue;
      // Proportional sharing keeps the ratio between the lines: sizes 100 and 300 with 200 to
      // spare become 50 and 150.
      double s = additiveSharing ? l.Size() + spare / flexible
                                 : std::max(1.0, std::min(spare, l.Size() * spare / flexible));
      l.SetSize(std::max(s, 0.0));
    }
  }
  double excess = 0, deficit = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (!lines[k].shown) continue;
    const double d = lines[k].Size() - lines[k].minimum;
    if (d > 0) excess += std::trunc(d);
    if (d < 0) deficit += -d;
  }
  // Sharing can push a line under its minimum. If the others have enough above theirs, they pay
  // for it: sizes 30 and 170 with minima of 50 become 50 and 150. If not, the sizes stay as
  // shared.
  if (deficit > 0 && excess >= deficit) {
    double owed = deficit;
    for (int32_t k = 0; k < n; ++k)
      if (lines[k].shown && lines[k].Size() < lines[k].minimum) lines[k].SetSize(lines[k].minimum);
    // Flexible lines pay in order, each down to its minimum at most, until the debt is settled.
    for (int32_t k = 0; k < n && owed > 0; ++k) {
      ZSplitterLine& l = lines[k];
      if (!l.flexible || !l.shown || l.Size() <= l.minimum) continue;
      const double give = std::min(owed, l.Size() - l.minimum);
      l.SetSize(l.Size() - give);
      owed -= give;
    }
  }
}

namespace {

// The lines that hold a visible cell, in order; the others take no room.
std::vector<int32_t> ShownLines(const ZSplitterPartArray& lines) {
  std::vector<int32_t> shown;
  for (int32_t k = 0; k < lines.Count(); ++k)
    if (lines[k].shown) shown.push_back(k);
  return shown;
}

// Returns the next shown line after k, skipping hidden ones, or -1 when k is the last. Callers use
// the -1 to tell that no divider follows the line.
int32_t NextShown(const ZSplitterPartArray& lines, int32_t k) {
  for (++k; k < lines.Count(); ++k)
    if (lines[k].shown) return k;
  return -1;
}

}  // namespace

void ZSplitter::SetCellVisible(int32_t column, int32_t row, bool visible) {
  if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount()) return;
  cells_[size_t(row)][size_t(column)].visible = visible;
  // A line is shown while at least one of its cells is marked visible, even if that cell holds no
  // control. Both directions are recomputed, as one cell can hide or reveal its column and its
  // row.
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    bool any = false;
    for (int32_t j = 0; j < RowCount() && !any; ++j) any = cells_[size_t(j)][size_t(i)].visible;
    columns_[i].shown = any;
  }
  for (int32_t j = 0; j < RowCount(); ++j) {
    bool any = false;
    for (int32_t i = 0; i < ColumnCount() && !any; ++i) any = cells_[size_t(j)][size_t(i)].visible;
    rows_[j].shown = any;
  }
  Relayout();
}

bool ZSplitter::IsCellVisible(int32_t column, int32_t row) const {
  if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount()) return false;
  return cells_[size_t(row)][size_t(column)].visible;
}

void ZSplitter::GetContentSize(int32_t& width, int32_t& height) {
  UpdateCellMinima();
  int64_t w = 0, h = 0;
  const std::vector<int32_t> columns = ShownLines(columns_), rows = ShownLines(rows_);
  for (int32_t i : columns) w += columns_[i].minimum;
  for (int32_t j : rows) h += rows_[j].minimum;
  // Bands lie only between lines. The test also keeps the unsigned size() - 1 from wrapping when
  // no line is shown.
  if (columns.size() > 1) w += int64_t(columns.size() - 1) * ColumnBand();
  if (rows.size() > 1) h += int64_t(rows.size() - 1) * RowBand();
  // The sum is built in 64 bits and capped at half the int32_t range, so adding two such sizes
  // still does not overflow.
  width = int32_t(std::min<int64_t>(w, INT32_MAX / 2));
  height = int32_t(std::min<int64_t>(h, INT32_MAX / 2));
}

int32_t ZSplitter::GetResizability() {
  // Bit 1 stands for width and bit 2 for height; one visible control with a positive ratio in that
  // direction is enough to set it.
  int32_t bits = 0;
  for (const auto& row : cells_)
    for (const Cell& c : row) {
      if (!c.visible || !c.control || !c.control->IsVisible()) continue;
      if (c.control->layoutRatio.x > 0) bits |= 1;
      if (c.control->layoutRatio.y > 0) bits |= 2;
    }
  return bits;
}

void ZSplitter::UpdatePlacement() {
  ZControl::UpdatePlacement();
  // DistributeSizes reads these minima, so they must be refreshed first.
  UpdateCellMinima();
  const ZRect& c = placement.clientRect;
  const int32_t colBand = ColumnBand(), rowBand = RowBand();
  const std::vector<int32_t> columns = ShownLines(columns_), rows = ShownLines(rows_);
  DistributeSizes(c.right - c.left + 1 - std::max(0, int32_t(columns.size()) - 1) * colBand, columns_);
  DistributeSizes(c.bottom - c.top + 1 - std::max(0, int32_t(rows.size()) - 1) * rowBand, rows_);
  // Cells out of sight take no room and paint nothing.
  for (int32_t j = 0; j < RowCount(); ++j)
    for (int32_t i = 0; i < ColumnCount(); ++i) {
      const Cell& cell = cells_[size_t(j)][size_t(i)];
      if (cell.control && (!cell.visible || !rows_[j].shown || !columns_[i].shown)) cell.control->placement.size = {0, 0};
    }
  int64_t y = 0;
  for (int32_t j : rows) {
    // Sizes may hold fractions and are cut to whole pixels here. A row of 20.7 covers 0 to 19, and
    // with a band of 6 the next one starts at 26.
    const int64_t bottom = y + int64_t(rows_[j].Size()) - 1;
    int64_t x = 0;
    for (int32_t i : columns) {
      const int64_t right = x + int64_t(columns_[i].Size()) - 1;
      const Cell& cell = cells_[size_t(j)][size_t(i)];
      if (cell.control && cell.visible)
        cell.control->PlaceClientControl({int32_t(x), int32_t(y), int32_t(right), int32_t(bottom)});
      x = right + colBand + 1;
    }
    y = bottom + rowBand + 1;
  }
}

// --- painting and input ---------------------------------------------------------

void ZSplitter::PaintContent(ZDrawer& drawer) {
  ZStyleWindowPainter* p = kv::gui_internal::PainterOf(this);
  if (!p) return;
  const ZRect& c = placement.clientRect;
  const int32_t vs = p->GetMetric(23), hs = p->GetMetric(22);
  int64_t x = c.left;
  for (int32_t i : ShownLines(columns_)) {
    // The last shown line has no divider after it.
    if (NextShown(columns_, i) < 0) break;
    // The same truncation as in UpdatePlacement keeps the bars aligned with the cells.
    x += int64_t(columns_[i].Size());
    p->PaintSplitter(this, drawer, {int32_t(x + gap_), c.top, int32_t(x + gap_ + vs - 1), c.bottom}, 2,
                     i == draggedColumn_);
    x += vs + 2 * gap_;
  }
  int64_t y = c.top;
  for (int32_t j : ShownLines(rows_)) {
    if (NextShown(rows_, j) < 0) break;
    y += int64_t(rows_[j].Size());
    p->PaintSplitter(this, drawer, {c.left, int32_t(y + gap_), c.right, int32_t(y + gap_ + hs - 1)}, 1,
                     j == draggedRow_);
    y += hs + 2 * gap_;
  }
}

// Finds the divider under the point, counting the gaps beside the bar as part of it. Both results
// can be set where two dividers cross, and both are -1 on a miss.
void ZSplitter::HitTestDivider(ZPoint pt, int32_t& column, int32_t& row, bool remember) {
  column = row = -1;
  const ZRect& c = placement.clientRect;
  if (pt.x < c.left || pt.x > c.right || pt.y < c.top || pt.y > c.bottom) return;
  const int32_t colBand = ColumnBand(), rowBand = RowBand();
  int64_t d = c.left;
  for (int32_t i : ShownLines(columns_)) {
    if (NextShown(columns_, i) < 0) break;
    d += int64_t(columns_[i].Size());
    if (d <= pt.x && pt.x < d + colBand) {
      column = i;
      // Keeps how far into the band the press was, so the divider does not jump to the pointer: a
      // band starting at 100 and pressed at 103 stores 3.
      if (remember) grabX_ = int32_t(pt.x - d);
      break;
    }
    d += colBand;
  }
  d = c.top;
  for (int32_t j : ShownLines(rows_)) {
    if (NextShown(rows_, j) < 0) break;
    d += int64_t(rows_[j].Size());
    if (d <= pt.y && pt.y < d + rowBand) {
      row = j;
      if (remember) grabY_ = int32_t(pt.y - d);
      break;
    }
    d += rowBand;
  }
}

void ZSplitter::EndDrag() {
  draggedColumn_ = draggedRow_ = -1;
  // Writes each column's current size through its committed pointer, which may lead to outside
  // storage. This runs on every left release, whether or not a divider was held.
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    ZSplitterLine& l = columns_[i];
    *l.committed = l.Size();
    l.committedWritten = 1;
  }
  Invalidate();
}

void ZSplitter::DragLine(ZSplitterPartArray& lines, int32_t i, int32_t wanted) {
  // The line after the divider gives or takes the pixels, so the sum of the two stays the same
  // apart from a dropped fraction.
  const int32_t next = NextShown(lines, i);
  if (next < 0) return;
  const double total = std::trunc(lines[i].Size() + lines[next].Size());
  // Both lines keep at least a pixel, whatever the minima say.
  if (total < 2) return;
  // Sizes 100 and 60 with minima 20 and 30 and a wanted size of 150 give 130 and 30. If both
  // minima cannot fit, the first line's wins, within the limits set next.
  double first = std::max(double(lines[i].minimum), std::min(double(wanted), total - lines[next].minimum));
  first = std::clamp(first, 1.0, total - 1);
  lines[i].SetSize(first);
  lines[next].SetSize(total - first);
}

int32_t ZSplitter::OnEvent(ZInputEvent& e) {
  const ZPoint pt{e.x - placement.origin.x, e.y - placement.origin.y};
  switch (e.type) {
    case zinput::kLeftDown: {
      int32_t column = -1, row = -1;
      HitTestDivider(pt, column, row, true);
      if (column >= 0 || row >= 0) {
        draggedColumn_ = column;
        draggedRow_ = row;
        Invalidate();
      }
      return 1;
    }
    case zinput::kLeftUp:
      EndDrag();
      return 1;
    case zinput::kMouseMove: {
      const bool dragging = draggedColumn_ >= 0 || draggedRow_ >= 0;
      // A move with no button held means the release went unnoticed here, so the drag ends now.
      if (dragging && (e.modifiers & (zinput::kLeftButton | zinput::kMiddleButton | zinput::kRightButton)) == 0)
        EndDrag();
      if (!leftPressed) return 1;
      const ZRect& c = placement.clientRect;
      bool moved = false;
      // The grid may have been resized since the press, so the stored index is checked again.
      if (draggedColumn_ >= 0 && draggedColumn_ < ColumnCount()) {
        int64_t before = 0;
        for (int32_t k : ShownLines(columns_))
          if (k < draggedColumn_) before += int64_t(columns_[k].Size()) + ColumnBand();
        // Subtracting the grab offset and everything before the line leaves its wanted size:
        // pointer 153, grab 3, client left 0 and 46 pixels before give 104.
        DragLine(columns_, draggedColumn_, int32_t(pt.x - grabX_ - c.left - before));
        moved = true;
      }
      if (draggedRow_ >= 0 && draggedRow_ < RowCount()) {
        int64_t before = 0;
        for (int32_t k : ShownLines(rows_))
          if (k < draggedRow_) before += int64_t(rows_[k].Size()) + RowBand();
        DragLine(rows_, draggedRow_, int32_t(pt.y - grabY_ - c.top - before));
        moved = true;
      }
      if (moved) Relayout();
      return 1;
    }
    default:
      return ZControl::OnEvent(e);
  }
}

int32_t ZSplitter::GetCursorAt(ZPoint point, ZCursorImage*& custom) {
  int32_t column = draggedColumn_, row = draggedRow_;
  // During a drag the held divider decides the cursor, even when the pointer has left its band.
  // Passing false keeps a mere hover from overwriting the grab offset.
  if (column < 0 && row < 0) HitTestDivider(point, column, row, false);
  if (column >= 0 && row >= 0) return 10;
  if (column >= 0) return 12;
  if (row >= 0) return 11;
  return ZControl::GetCursorAt(point, custom);
}

void ZSplitter::OnCollapsedChanged(const ZCollapsedState& command) {
  (void)command;
  // The event carries only this splitter, not the state that changed.
  ZEventArgs24 args{nullptr, this, 0};
  changeEvent.Post(&g_mainEventQueue, args);
}

// --- state ----------------------------------------------------------------------

bool ZSplitter::SaveState(ZDataItem& item) {
  ZControl::SaveState(item);
  for (int32_t j = 0; j < RowCount(); ++j) item.SetAttribute(LineKey("row", j), ZVariant(rows_[j].Size()));
  for (int32_t i = 0; i < ColumnCount(); ++i) item.SetAttribute(LineKey("columns", i), ZVariant(columns_[i].Size()));
  return true;
}

void ZSplitter::LoadState(ZDataItem& item) {
  ZControl::LoadState(item);
  auto load = [&](ZSplitterPartArray& lines, const char* stem) {
    // The present line count decides what is read, so the grid must have its size before loading.
    // Lines without an entry keep their size, and surplus entries are ignored. No layout is
    // triggered here; the loaded sizes are fitted at the next one.
    for (int32_t k = 0; k < lines.Count(); ++k) {
      const ZVariant* v = item.FindAttribute(LineKey(stem, k));
      if (!v) continue;
      const double size = v->AsDouble();
      // A damaged state file must not give a line a size layout cannot use.
      if (!std::isfinite(size) || size < 0) continue;
      lines[k].SetSize(size);
    }
  };
  load(rows_, "row");
  load(columns_, "columns");
}
