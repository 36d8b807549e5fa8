/*
 * Places children in a grid whose cells lie row by row in one array, with an insertion point that
 * says where the next child goes. Adding a child fills one cell and moves that point on; spans are
 * kept in the child's own layout parameter and do not fill further cells. Measure derives the
 * least size from the children's wishes, and ArrangeInRect computes the columns and rows again
 * from the placements and the given rectangle. The two passes share the row heights and
 * plastic-only marks in rows_, which plastic children need because one of their extents depends on
 * the other.
 */
#include "gui/factory/grid_layout.h"

#include <algorithm>
#include <vector>

#include "data/data_item.h"
#include "gui/factory/layout_p.h"
#include "gui/window/control.h"

using kv::gui_internal::Clamp32;
using kv::gui_internal::ClampExtent;
using kv::gui_internal::CellOf;
using kv::gui_internal::MulDiv;
using kv::gui_internal::NonInverted;
using kv::gui_internal::PainterOf;
using kv::gui_internal::PlasticHeightFor;
using kv::gui_internal::PlasticWidthFor;
using kv::gui_internal::RatioX;
using kv::gui_internal::RatioY;

namespace {

// Takes 64 bits so that a huge number is held before it is narrowed: 2147483648 becomes 32767 and
// -4 becomes 1. The upper limit also keeps a row span shifted by 16 bits positive in 32.
int32_t ClampSpan(int64_t n) { return static_cast<int32_t>(std::clamp<int64_t>(n, 1, ZGridLayout::kMaxSpan)); }

// A work array of the passes: on the stack for small grids, on the heap for large ones.
template <class T>
struct Work {
  ZInlineArrayT<T, 64, false> items;
  explicit Work(int32_t n) {
    items.SetCapacity(n);
    // The passes build sums and maxima in these items, so each one must start at zero.
    for (int32_t i = 0; i < n; ++i) items.Add(T{});
  }
  T& operator[](int32_t i) { return items[i]; }
};

}  // namespace

// The first row exists from the start, so the insertion point 0, 0 names a real cell.
ZGridLayout::ZGridLayout(ZControl* owner, int32_t columns) : ZLayout(owner), columns_(ClampSpan(columns)) {
  AppendRow();
}

ZGridLayout::~ZGridLayout() {
  FreeCells(cells_);
  FreeCells(rows_);
}

// A half that is 0 counts as a span of one. A parameter of 0x00020003 means three columns and two
// rows.
int32_t ZGridLayout::ColumnSpanOf(const ZControl* c) { return std::max(1, c->layoutParameter & 0xffff); }
// The mask after the shift removes the sign bits that a negative parameter would bring down.
int32_t ZGridLayout::RowSpanOf(const ZControl* c) { return std::max(1, (c->layoutParameter >> 16) & 0xffff); }

// Rows and cells grow together, so cells_ holds exactly rows × columns entries and row r, column c
// is at r * columns_ + c.
void ZGridLayout::AppendRow() {
  rows_.Add(Row{});
  for (int32_t c = 0; c < columns_; ++c) cells_.Add(nullptr);
}

// When the last row is full, the insertion point already names a row that does not exist yet; that
// row is the one appended here, so no empty row comes between.
void ZGridLayout::AddRow() {
  AppendRow();
  insertRow_ = rows_.Count() - 1;
  insertColumn_ = 0;
}

// An index into cells_ depends on the column count, so the old cells cannot be kept. Children
// added earlier stay in controls_ without a cell, and the passes skip them.
void ZGridLayout::SetColumns(int32_t columns) {
  columns_ = ClampSpan(columns);
  FreeCells(cells_);
  for (int64_t i = 0; i < int64_t{columns_} * rows_.Count(); ++i) cells_.Add(nullptr);
  // An insertion column beyond the new width wraps to the next row: column 3 with two columns left
  // becomes column 0 one row down.
  if (insertColumn_ >= columns_) {
    insertColumn_ = 0;
    ++insertRow_;
  }
}

// In one step: rows come only when a child takes a cell in them.
void ZGridLayout::Advance(int64_t cells) {
  // The point becomes one running cell number, in 64 bits because row times columns can exceed 32.
  // With four columns, cell 1 plus 32766 is 32767, which is row 8191, column 3.
  int64_t at = int64_t{insertRow_} * columns_ + insertColumn_ + std::max<int64_t>(0, cells);
  insertRow_ = Clamp32(at / columns_);
  insertColumn_ = static_cast<int32_t>(at % columns_);
}

void ZGridLayout::ReadAttributes(ZDataItem& node) {
  ZLayout::ReadAttributes(node);
  // GetCachedAttribute takes no key and refers to the lookup just before it, so each test and its
  // read must stay together.
  if (node.HasAttribute(ZHashedKey("columns"))) SetColumns(node.GetCachedAttribute().AsInt());
  if (node.HasAttribute(ZHashedKey("verticalfill"))) verticalFill = node.GetCachedAttribute().AsBool();
}

// Call it after the child was added: adding resets both spans to one and has already passed the
// first cell, which is why only n - 1 cells are passed here.
void ZGridLayout::ReadChildAttributes(ZControl* control, ZDataItem& node) {
  if (node.HasAttribute(ZHashedKey("hspan"))) {
    int32_t n = ClampSpan(node.GetCachedAttribute().AsInt64());
    SetSpan(control, n, false);
    if (n >= 2) Advance(n - 1);
  }
  if (node.HasAttribute(ZHashedKey("vspan"))) SetRowSpan(control, ClampSpan(node.GetCachedAttribute().AsInt64()));
}

void ZGridLayout::SetSpan(ZControl* control, int32_t columnSpan, bool advance) {
  int32_t n = ClampSpan(columnSpan);
  // Only the low half changes, so a row span set before is kept.
  control->layoutParameter = (control->layoutParameter & ~0xffff) | n;
  if (advance && n >= 2) Advance(n - 1);
}

void ZGridLayout::SetRowSpan(ZControl* control, int32_t rowSpan) {
  control->layoutParameter = (control->layoutParameter & 0xffff) | (ClampSpan(rowSpan) << 16);
}

void ZGridLayout::AddControlAndResetPlacement(ZControl* control) {
  // Detaching comes before the cell is looked up, because the child may already sit in this very
  // grid.
  if (control->ownerLayout) control->ownerLayout->DetachControl(control);
  while (insertRow_ >= rows_.Count()) AppendRow();
  // The reference is taken after the rows were appended, since appending can move the array's
  // storage.
  ZControl*& cell = cells_[insertRow_ * columns_ + insertColumn_];
  // The earlier occupant leaves while its cell still points to it, which is how RemoveControl
  // finds the cell.
  if (cell) RemoveControl(cell);
  cell = control;
  ZLayout::AddControl(control);
  control->layoutParameter = (1 << 16) | 1;
  Advance(1);
}

// The cell stays as a gap: other children do not move up and the insertion point does not go back.
// One match is enough, as even a spanning child is stored in its first cell only.
void ZGridLayout::RemoveControl(ZControl* control) {
  ZLayout::RemoveControl(control);
  for (ZControl*& cell : cells_)
    if (cell == control) {
      cell = nullptr;
      break;
    }
}

// The spacing comes from the style of the first child, so an empty grid has none. A negative
// layoutSpace can reduce it to 0 but not below.
int32_t ZGridLayout::ColumnSpacing() const {
  if (controls_.Count() == 0) return 0;
  ZStyleWindowPainter* p = PainterOf(controls_[0]);
  int64_t metric = p ? p->GetMetric(ZStyleWindowPainter::kDefGridLayoutSpace) : 0;
  return Clamp32(std::max<int64_t>(0, metric + layoutSpace));
}

// The order follows from plastic children. Row heights come first, then column widths from the
// rows that hold an ordinary child, then spanning children, then ratios, and last the heights of
// plastic-only rows, which need finished column widths.
void ZGridLayout::Measure(ZControl* owner, ZSizeAccumulators& sizes, const ZLayoutExtents& query) {
  (void)owner;
  const int32_t nRows = rows_.Count(), nCols = columns_;
  const int32_t rowS = Spacing(), colS = ColumnSpacing();
  // A span counts only up to the last column: 6 at column 0 of 4 is treated as 4.
  auto clippedSpan = [&](const ZControl* k, int32_t c) { return std::min(ColumnSpanOf(k), nCols - c); };
  for (int32_t r = 0; r < nRows; ++r) {
    Row& row = rows_[r];
    // The mark starts set and the first visible ordinary child clears it. Empty rows, hidden rows
    // and rows with only multi-row children keep it and give no widths below.
    row = Row{0, 1};
    for (int32_t c = 0; c < nCols; ++c) {
      ZControl* k = cells_[r * nCols + c];
      if (!k || !k->IsVisible() || RowSpanOf(k) > 1) continue;
      row.height = std::max(row.height, query.GetHeight(k));
      if (!k->plastic) row.plasticOnly = 0;
    }
  }
  Work<int64_t> colW(nCols), colR(nCols);
  Work<uint8_t> used(nCols);
  int64_t n = 0;
  struct Spanning {
    int32_t span, column, row;
  };
  std::vector<Spanning> spanning;
  for (int32_t r = 0; r < nRows; ++r) {
    if (rows_[r].plasticOnly) continue;
    for (int32_t c = 0; c < nCols; ++c) {
      ZControl* k = cells_[r * nCols + c];
      if (!k || !k->IsVisible()) continue;
      ++n;
      used[c] = 1;
      int32_t s = clippedSpan(k, c);
      if (s > 1) {
        spanning.push_back({s, c, r});
      } else if (k->plastic) {
        colW[c] = std::max<int64_t>(colW[c], PlasticWidthFor(k, rows_[r].height));
      } else {
        colW[c] = std::max<int64_t>(colW[c], query.GetWidth(k));
        colR[c] = std::max(colR[c], RatioX(k));
      }
    }
  }
  // Without an ordinary child in some row there is nothing to report, and the accumulators stay as
  // they were given.
  if (n == 0) return;
  // Shorter spans first, then by column and row.
  std::stable_sort(spanning.begin(), spanning.end(), [](const Spanning& a, const Spanning& b) {
    // Rows need no comparison: the list was filled row by row and the sort is stable.
    return a.span != b.span ? a.span < b.span : a.column < b.column;
  });
  for (const Spanning& sp : spanning) {
    ZControl* k = cells_[sp.row * nCols + sp.column];
    int64_t need = query.GetWidth(k);
    int64_t partial = 0;
    bool ratioMet = false;
    for (int32_t j = sp.column; j < sp.column + sp.span; ++j) {
      partial += colW[j];
      if (colR[j] > 0) {
        ratioMet = true;
        break;
      }
    }
    if (!ratioMet) {
      int64_t extra = need - partial;
      if (extra <= 0) continue;
      // The covered columns have no width to share by, so the first one takes the whole need and
      // the child's ratio.
      if (partial == 0) {
        colW[sp.column] = need;
        colR[sp.column] = std::max(colR[sp.column], RatioX(k));
        continue;
      }
      // Sharing against what is left loses nothing to truncation. For widths 10 and 30 and 40
      // missing, the shares are 10 × 40 / 40 = 10 and then 30 × 30 / 30 = 30.
      int64_t sum = partial;
      for (int32_t j = sp.column; j < sp.column + sp.span && sum > 0; ++j) {
        int64_t w = colW[j];
        int64_t share = MulDiv(w, extra, sum);
        colW[j] += share;
        sum -= w;
        extra -= share;
      }
    } else if (need > partial) {
      // Fixed columns keep their width and the ratio columns carry the rest: a need of 100 with 20
      // fixed and ratios 1 and 3 asks for 20 and 60.
      int64_t needRatio = need, sumR = 0;
      for (int32_t j = sp.column; j < sp.column + sp.span; ++j) {
        if (colR[j] == 0) needRatio -= colW[j];
        sumR += colR[j];
      }
      for (int32_t j = sp.column; j < sp.column + sp.span; ++j)
        if (colR[j] > 0) colW[j] = std::max(colW[j], MulDiv(colR[j], needRatio, sumR));
    }
  }
  // Finds the total at which each ratio column gets at least its own need. Widths 10 and 30 at
  // equal ratios ask for totals of 20 and 60; the larger wins and both become 30.
  int64_t totalR = 0, proportional = 0;
  for (int32_t c = 0; c < nCols; ++c) totalR += colR[c];
  for (int32_t c = 0; c < nCols; ++c)
    if (colR[c] > 0) proportional = std::max(proportional, MulDiv(colW[c], totalR, colR[c]));
  for (int32_t c = 0; c < nCols; ++c)
    if (colR[c] > 0) colW[c] = MulDiv(colR[c], proportional, totalR);
  for (int32_t r = 0; r < nRows; ++r) {
    Row& row = rows_[r];
    if (!row.plasticOnly) continue;
    int32_t h = 0;
    for (int32_t c = 0; c < nCols; ++c) {
      ZControl* k = cells_[r * nCols + c];
      if (k && k->IsVisible() && RowSpanOf(k) <= 1 && k->plastic)
        h = std::max(h, PlasticHeightFor(k, Clamp32(colW[c])));
    }
    row.height = h;
  }
  int64_t usedCount = 0, width = 0, height = 0;
  for (int32_t c = 0; c < nCols; ++c) {
    usedCount += used[c];
    width += colW[c];
  }
  width += (usedCount - 1) * colS;
  for (int32_t r = 0; r < nRows; ++r)
    if (rows_[r].height > 0) height += int64_t{rows_[r].height} + rowS;
  // The loop added a spacing after each row, so the last one is taken off; with no visible height
  // the result is held at 0.
  height = std::max<int64_t>(0, height - rowS);
  // One spacing below the last row belongs to the grid's share: rows of 12 and 5 with spacing 4
  // take 25.
  int64_t taken = height + rowS;
  sizes.consumedHeight = ClampExtent(sizes.consumedHeight + taken);
  int64_t inner = sizes.innerHeight - taken;
  sizes.gapLeft = sizes.gapRight = 0;
  // A shortfall of inner height becomes the top gap, up to one spacing. With 23 available, 25
  // taken and a spacing of 4, the gap is 2.
  sizes.gapTop = ClampExtent(std::max<int64_t>(0, std::min<int64_t>(rowS, -inner)));
  sizes.innerHeight = ClampExtent(std::max<int64_t>(0, inner));
  sizes.innerWidth = ClampExtent(std::max<int64_t>(sizes.innerWidth, width));
}

// Settles the column widths first, then row heights, then the shares of free space, and places the
// children last. Plastic rows wait for the final widths, and plastic widths use the heights a
// former pass left in rows_.
void ZGridLayout::ArrangeInRect(const ZRect& given, ZControl* owner, ZRect& rest) {
  const ZRect rect = NonInverted(given);
  (void)owner;
  const int32_t nRows = rows_.Count(), nCols = columns_;
  const int32_t rowS = Spacing(), colS = ColumnSpacing();
  auto clippedSpan = [&](const ZControl* k, int32_t c) { return std::min(ColumnSpanOf(k), nCols - c); };
  Work<int64_t> colW(nCols), colR(nCols), count(nCols);
  for (int32_t r = 0; r < nRows; ++r) {
    // This is still the mark of the former pass; it is renewed further down, after the widths have
    // used it.
    if (rows_[r].plasticOnly) continue;
    for (int32_t c = 0; c < nCols; ++c) {
      ZControl* k = cells_[r * nCols + c];
      if (!k || !k->IsVisible()) continue;
      int32_t s = clippedSpan(k, c);
      // Each covered column counts as used, so it gets spacing even if no child starts in it.
      for (int32_t j = c; j < c + s; ++j) ++count[j];
      if (s > 1) continue;
      if (k->plastic) {
        colW[c] = std::max<int64_t>(colW[c], PlasticWidthFor(k, rows_[r].height));
      } else if (RatioX(k) > 0) {
        // A ratio child gives no width here; its column is sized from the free space.
        colR[c] = std::max(colR[c], RatioX(k));
      } else {
        int32_t w = k->IsCollapsed() ? std::max(k->placement.size.x, k->collapse.collapsedSize.x) : k->placement.size.x;
        colW[c] = std::max(colW[c], int64_t{w} + 2 * int64_t{k->placement.effectiveBorder.x});
      }
    }
  }
  // Going column by column lets a span see what spans starting further left have already widened.
  for (int32_t c = 0; c < nCols; ++c)
    for (int32_t r = 0; r < nRows; ++r) {
      ZControl* k = cells_[r * nCols + c];
      if (rows_[r].plasticOnly || !k || !k->IsVisible()) continue;
      int32_t s = clippedSpan(k, c);
      if (s < 2) continue;
      int64_t need = k->plastic ? PlasticWidthFor(k, rows_[r].height) : k->placement.minimalSize.x;
      int64_t sumW = 0, maxR = 0, sumR = 0;
      for (int32_t j = c; j < c + s; ++j) {
        sumW += colW[j];
        maxR = std::max(maxR, colR[j]);
        sumR += colR[j];
      }
      if (RatioX(k) > 0) {
        // A spanning child with a larger ratio than its columns hands it to its first column, so
        // that the span can grow.
        if (RatioX(k) > maxR) colR[c] = RatioX(k);
        continue;
      }
      int64_t extra = need - sumW;
      if (extra <= 0) continue;
      if (maxR > 0) {
        int64_t needRatio = need;
        for (int32_t j = c; j < c + s; ++j)
          if (colR[j] == 0) needRatio -= colW[j];
        for (int32_t j = c; j < c + s; ++j)
          if (colR[j] > 0) colW[j] = std::max(colW[j], MulDiv(colR[j], needRatio, sumR));
      } else {
        int64_t share = extra / s;
        for (int32_t j = c; j < c + s; ++j) colW[j] += share;
        // The first column takes the remainder of the even split: 41 over two columns gives 21 and
        // 20.
        colW[c] += extra - s * share;
      }
    }
  int64_t usedColumns = 0;
  for (int32_t c = 0; c < nCols; ++c) usedColumns += count[c] > 0;
  int64_t spacingTotal = (std::max<int64_t>(1, usedColumns) - 1) * colS;
  Work<int64_t> rowH(nRows), rowR(nRows);
  for (int32_t r = 0; r < nRows; ++r) {
    uint8_t plasticOnly = 1;
    for (int32_t c = 0; c < nCols; ++c) {
      ZControl* k = cells_[r * nCols + c];
      if (!k || !k->IsVisible() || RowSpanOf(k) > 1) continue;
      if (!k->plastic) plasticOnly = 0;
      int32_t h = k->IsCollapsed() ? k->collapse.collapsedSize.y : k->placement.size.y;
      rowH[r] = std::max(rowH[r], int64_t{h} + 2 * int64_t{k->placement.effectiveBorder.y});
      rowR[r] = std::max(rowR[r], RatioY(k));
    }
    rows_[r].plasticOnly = plasticOnly;
  }
  if (verticalFill) {
    // Edges are inclusive, hence the + 1. Here k counts the rows that will take space, for the
    // spacings between them.
    int64_t free = int64_t{rect.bottom} - rect.top + 1, k = 0, remaining = 0;
    for (int32_t r = 0; r < nRows; ++r) {
      if (rowR[r] > 0) {
        ++k;
        remaining += rowR[r];
      } else if (rowH[r] > 0) {
        ++k;
        free -= rowH[r];
      }
    }
    free = std::max<int64_t>(0, free - std::max<int64_t>(0, k - 1) * rowS);
    for (int32_t r = 0; r < nRows; ++r) {
      if (rowR[r] <= 0) continue;
      // Dividing the remainder among the remaining ratios uses up the height exactly: 100 at
      // ratios 100 and 300 gives 25, then 75.
      rowH[r] = MulDiv(rowR[r], free, remaining);
      free -= rowH[r];
      remaining -= rowR[r];
    }
  }
  {
    int64_t free = int64_t{rect.right} - rect.left + 1 - spacingTotal, remaining = 0;
    for (int32_t c = 0; c < nCols; ++c) {
      if (colR[c] == 0) free -= colW[c];
      remaining += colR[c];
    }
    for (int32_t c = 0; c < nCols; ++c) {
      if (colR[c] <= 0) continue;
      // A width forced by a spanning child is kept. Free space may be negative in a narrow
      // rectangle, and the maximum then leaves the width unchanged.
      colW[c] = std::max(colW[c], MulDiv(colR[c], free, remaining));
      free -= colW[c];
      remaining -= colR[c];
    }
  }
  for (int32_t r = 0; r < nRows; ++r) {
    if (!rows_[r].plasticOnly) continue;
    int64_t h = 0;
    for (int32_t c = 0; c < nCols; ++c) {
      ZControl* k = cells_[r * nCols + c];
      if (k && k->IsVisible() && RowSpanOf(k) <= 1 && k->plastic)
        h = std::max<int64_t>(h, PlasticHeightFor(k, Clamp32(colW[c])));
    }
    rowH[r] = h;
  }
  Work<int64_t> end(nCols);
  int64_t x = rect.left;
  for (int32_t c = 0; c < nCols; ++c) {
    // Each end includes the spacing after the column and so is the left edge of the next: widths
    // 20 and 30 with spacing 3 end at 23 and 56.
    x += colW[c] + (count[c] > 0 ? colS : 0);
    end[c] = x;
  }
  int64_t y = rect.top;
  for (int32_t r = 0; r < nRows; ++r) {
    // Kept for the next pass, which asks plastic children for their width at this height.
    rows_[r].height = Clamp32(rowH[r]);
    // A row without height places no child and adds no spacing.
    if (rowH[r] <= 0) continue;
    for (int32_t c = 0; c < nCols; ++c) {
      ZControl* k = cells_[r * nCols + c];
      if (!k || !k->IsVisible()) continue;
      int32_t s = clippedSpan(k, c);
      int32_t v = std::min(RowSpanOf(k), nRows - r);
      // The bottom edge is inclusive and takes in the spacings between the spanned rows: from y 0,
      // rows of 10 and 12 with spacing 4 end at 25.
      int64_t bottom = y - 1 + int64_t{v - 1} * rowS;
      for (int32_t j = r; j < r + v; ++j) bottom += rowH[j];
      // A column without a counted child adds no spacing; its cell never turns inside out.
      int64_t left = c == 0 ? rect.left : end[c - 1];
      k->PlaceClientControl(CellOf(left, y, std::max(left - 1, end[c + s - 1] - colS - 1), std::max(y - 1, bottom)));
    }
    y += rowH[r] + rowS;
  }
  // Only the top moves. It may pass the bottom when the rows used up the rectangle, which leaves
  // an empty rest.
  rest = rect;
  rest.top = Clamp32(y);
}

// Bit 1 stands for width and bit 2 for height. A child's own bit counts only if it has a ratio on
// that axis, and height also needs verticalFill, since rows do not grow without it.
uint8_t ZGridLayout::GetResizability() {
  uint8_t bits = 0;
  for (ZControl* k : controls_) {
    if (!k->IsVisible()) continue;
    int32_t own = k->GetResizability();
    if (RatioX(k) > 0) bits |= own & 1;
    if (verticalFill && RatioY(k) > 0) bits |= own & 2;
  }
  return bits;
}
