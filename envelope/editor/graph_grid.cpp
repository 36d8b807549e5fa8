/*
 * Fills a grid with the lines of a graph axis and lays out their labels for a zoom. A fill empties
 * lines_ and refills it under lock_; GetSubdivisions splits the step into three finer ones, and
 * LevelOf grades a whole value by the coarsest that divides it. ComputeLines, under the same lock,
 * writes widths and pixel positions back into those lines, places the two end labels first and
 * then works from coarse to fine. Labels that find room are copied into the caller's list, which
 * InsertSorted keeps in order, while inner lines that collide go to its minor list.
 */
#include "envelope/editor/graph_grid.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/content/content.h"
#include "text/units.h"

namespace {

// One tolerance for three uses: whole milliseconds, equal pixel positions and a view span too
// close to zero to divide by.
constexpr double kEps = 1e-10;

ZContentRef LabelFrom(const ZString& text) {
  ZContentRef ref;
  ZContentRef::FromText(ref, text, 24);
  return ref;
}

ZString Decimal(int64_t v) { return ZString::FromUtf8(std::to_string(v)); }

// Halves away from zero, as the time labels count whole milliseconds.
double RoundHalfAway(double v) { return std::round(v); }

}  // namespace

ZGraphGrid::~ZGraphGrid() { lines_.DeleteAll(); }

// Outside the fixed cases, three stages each divide the last result by the first fitting divisor
// in the list, or by 2 if it is even. 200 gives 40, 8, 1; 15 gives 3 and 1, then stays at 1; 11
// fits nothing and gives 11 three times. Division is exact throughout, so a positive n gives three
// values of at least 1, each a divisor of the one before. Fills rely on that to advance.
ZGraphGrid::Subdivisions ZGraphGrid::GetSubdivisions(int32_t n) {
  if (n < 10) return {1, 1, 1};
  switch (n) {
    case 10:
    case 12:
      return {2, 1, 1};
    case 20:
    case 25:
      return {5, 1, 1};
    case 50:
      return {10, 2, 1};
    case 60:
    case 100:
      return {20, 5, 1};
    case 180:
      return {60, 10, 2};
    default:
      break;
  }
  int32_t out[3];
  int32_t m = n;
  bool stuck = false;
  for (int32_t stage = 0; stage < 3; ++stage) {
    if (!stuck) {
      int32_t divisor = 0;
      for (int32_t d : {5, 6, 8, 4, 9, 3})
        if (m % d == 0) {
          divisor = d;
          break;
        }
      if (divisor == 0) {
        if (m % 2 != 0)
          stuck = true;  // an odd value no divisor fits stays as it is
        else
          divisor = 2;
      }
      if (!stuck) m /= divisor;
    }
    out[stage] = m;
  }
  return {out[0], out[1], out[2]};
}

// Tests run from coarse to fine, so a value gets the lowest level that fits: with step 20 and {5,
// 1, 1}, 40 is level 0, 15 is level 1 and 7 is level 2. A negative value works too, because only a
// remainder of zero counts.
uint8_t ZGraphGrid::LevelOf(int64_t v, int32_t n, const Subdivisions& s) {
  if (n != 0 && v % n == 0) return 0;
  if (s.s1 != 0 && v % s.s1 == 0) return 1;
  if (s.s2 != 0 && v % s.s2 == 0) return 2;
  return 3;
}

void ZGraphGrid::SetIntegerLines(int32_t a, int32_t b, int32_t n, IntLabels kind) {
  ZLockGuard guard(lock_);
  lines_.DeleteAll();
  if (n < 1 || a == b) return;
  const Subdivisions s = GetSubdivisions(n);
  // Widened before the subtraction, so that a range wider than 32 bits does not overflow.
  const double span = static_cast<double>(b) - a;
  // The 64-bit counter can pass b even when b is the largest int32_t. Levels come from the value
  // itself, not from its distance to a, so a range starting at 3 with step 10 has its first level
  // 0 line at 10.
  for (int64_t v = a; kind == IntLabels::kStep ? v < b : v <= b; v += s.s3) {
    ZString text = Decimal(v);
    if (kind == IntLabels::kPercent) text = ZString::FromUtf8(std::to_string(v) + "%");
    lines_.Add(new ZGraphGridLine((static_cast<double>(v) - a) / span, LabelFrom(text), LevelOf(v, n, s)));
  }
  // The loop stops short of b for steps, so the line that closes the last step is added here, at
  // 1.
  if (kind == IntLabels::kStep) lines_.Add(new ZGraphGridLine(1.0, LabelFrom(ZString()), 0));
}

void ZGraphGrid::SetPercentLines(int32_t a, int32_t b, int32_t step) {
  SetIntegerLines(a, b, step, IntLabels::kPercent);
}

void ZGraphGrid::SetNumberLines(int32_t a, int32_t b, int32_t step) { SetIntegerLines(a, b, step, IntLabels::kNumber); }

void ZGraphGrid::SetStepLines(int32_t a, int32_t b, int32_t step) { SetIntegerLines(a, b, step, IntLabels::kStep); }

void ZGraphGrid::SetFormattedLines(double a, double b, double step, double end) {
  ZLockGuard guard(lock_);
  lines_.DeleteAll();
  // Written as negated comparisons so that NaN fails them as well. The lines are already gone by
  // now, so refused arguments leave an empty grid.
  if (!(a < b) || !(step > 0) || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(step)) return;
  const bool hasEnd = end < 1.7e308;
  // Milliseconds are labelled in 32 bits; beyond that there is nothing to label.
  const double limit = 2.0e9;
  const double e = hasEnd ? end : b;
  if (std::fabs(a) * 1000 > limit || std::fabs(b) * 1000 > limit || std::fabs(e) * 1000 > limit ||
      !std::isfinite(e))
    return;
  const double A = RoundHalfAway(a * 1000), B = RoundHalfAway(b * 1000), S = RoundHalfAway(step * 1000);
  // True only if a, b and step all lie on whole milliseconds, which lets the loop below count in
  // integers. A step of 0.0005 s is half a millisecond and takes the other branch.
  const bool whole = std::fabs(a * 1000 - A) < kEps && std::fabs(b * 1000 - B) < kEps &&
                     std::fabs(step * 1000 - S) < kEps && S >= 1;
  if (whole) {
    // The step has no upper bound of its own, so it is capped before the cast to 32 bits.
    const int32_t n = static_cast<int32_t>(std::min(S, limit));
    const Subdivisions s = GetSubdivisions(n);
    const bool withMs = B <= 10000;
    const int64_t first = static_cast<int64_t>(A);
    const int64_t last = static_cast<int64_t>(RoundHalfAway(e * 1000));
    // Positions are relative to e, so a given end stretches the grid up to it rather than to b.
    const double denominator = e * 1000 - A;
    // The finest level whose lines stay within the cap; a level 0 that alone exceeds it
    // is thinned to every k-th line.
    int64_t by = 0;
    // With 60 s by 0.1 s, n is 100 and the subdivisions are 20, 5 and 1: 1 ms would give 60001
    // lines, 5 ms gives 12001 and is taken. If last is before first, the finest is taken and the
    // loop below adds nothing.
    for (int64_t candidate : {int64_t{s.s3}, int64_t{s.s2}, int64_t{s.s1}, int64_t{n}}) {
      if (candidate < 1) continue;
      if (last < first || (last - first) / candidate + 1 <= kMaxGridLines) {
        by = candidate;
        break;
      }
    }
    if (by == 0) {
      // An hour by 0.1 s has 36001 level 0 lines; rounding 36001 / 20000 up gives 2, so a line is
      // kept every 200 ms, 18001 in all.
      const int64_t count = (last - first) / n + 1;
      by = int64_t{n} * ((count + kMaxGridLines - 1) / kMaxGridLines);
    }
    for (int64_t m = first; m <= last; m += by) {
      const double position = std::fabs(denominator) < kEps ? 0.0 : (static_cast<double>(m) - A) / denominator;
      lines_.Add(new ZGraphGridLine(position, LabelFrom(FormatMilliseconds(static_cast<int32_t>(m), withMs)),
                                    LevelOf(m, n, s)));
    }
    return;
  }
  // Steps off the millisecond raster: level-0 lines only, thinned to the cap.
  const double count = std::floor((b - a) / step) + 1;
  const int64_t every = count > kMaxGridLines ? static_cast<int64_t>(std::ceil(count / kMaxGridLines)) : 1;
  const double by = step * static_cast<double>(every);
  for (int64_t i = 0;; ++i) {
    // Computed from i rather than summed up, so that rounding errors do not build up over
    // thousands of lines.
    const double w = a + by * static_cast<double>(i);
    if (!(w <= b)) break;
    lines_.Add(new ZGraphGridLine((w - a) / (b - a),
                                  LabelFrom(FormatMilliseconds(static_cast<int32_t>(RoundHalfAway(w * 1000)), true)),
                                  0));
  }
}

// Sixteenths are exact in binary, so the running sum has no rounding error. Beat 1 of a bar
// carries the bar number alone, the others read like "2.3".
void ZGraphGrid::InitBarBeats() {
  ZLockGuard guard(lock_);
  lines_.DeleteAll();
  double x = 0;
  for (int32_t bar = 1; bar <= 4; ++bar) {
    lines_.Add(new ZGraphGridLine(x, LabelFrom(Decimal(bar)), 0));
    for (int32_t beat = 2; beat <= 4; ++beat) {
      x += 1.0 / 16;
      lines_.Add(new ZGraphGridLine(x, LabelFrom(ZString::FromUtf8(std::to_string(bar) + "." + std::to_string(beat))), 1));
    }
    x += 1.0 / 16;
  }
  lines_.Add(new ZGraphGridLine(1.0, LabelFrom(ZString()), 0));
}

// --- ZGraphLabelList ---

int32_t ZGraphLabelList::InsertSorted(ZGraphLabel* label) {
  const double p = label->pixelPosition;
  const int32_t n = labels.Count();
  // Short lists, the empty one included, are searched in line; the code after this may therefore
  // read the first and last label.
  if (n < 8) {
    int32_t at = 0;
    while (at < n && labels[at]->pixelPosition < p - kEps) ++at;
    return labels.InsertAt(at, label);
  }
  if (labels[0]->pixelPosition >= p - kEps) return labels.InsertAt(0, label);
  if (labels[n - 1]->pixelPosition <= p + kEps) return labels.InsertAt(n, label);
  // labels[lo] is below p, labels[hi] is not.
  int32_t lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    const double q = labels[mid]->pixelPosition;
    if (std::fabs(q - p) <= kEps) {
      // Equal: before the first equal one.
      int32_t at = mid;
      while (at > 0 && std::fabs(labels[at - 1]->pixelPosition - p) <= kEps) --at;
      return labels.InsertAt(at, label);
    }
    if (q < p)
      lo = mid;
    else
      hi = mid;
  }
  return labels.InsertAt(hi, label);
}

void ZGraphLabelList::Clear(bool onlyForget, bool freeStorage) {
  labels.Clear(onlyForget, freeStorage);
  if (freeStorage) {
    minor.clear();
    minor.shrink_to_fit();
  }
}

// --- label layout ---

namespace {

struct Placed {
  double pixel;
  int32_t start, end;
};

ZGraphLabel* CopyOf(const ZGraphGridLine& line, int32_t start, int32_t end) {
  auto* l = new ZGraphLabel;
  l->label = line.label;
  l->pixelPosition = line.pixelPosition;
  l->position = line.position;
  l->viewPosition = line.viewPosition;
  l->labelWidth = line.labelWidth;
  l->labelRect = {start, 0, end, 0};  // the extent along the axis until the rectangles are made
  return l;
}

}  // namespace

bool ZGraphGrid::ComputeLines(ZDrawer& drawer, const ZRect& axis, int32_t direction, ZGraphLabelList& result,
                              const ZGraphAxisOptions& options, double viewStart, double viewEnd,
                              int32_t labelColour) {
  ZLockGuard guard(lock_);
  const int32_t count = lines_.Count();
  if (count == 0) return false;
  const bool horizontal = direction == 1;
  const double spanArg = viewEnd - viewStart;

  int32_t threshold = 0;
  double offset = 0, scale = 1;
  bool zoomed = false;
  if (!(std::fabs(viewStart) < kEps && std::fabs(viewEnd - 1) < kEps)) {
    const double span = spanArg;
    // The narrower the view, the more levels get labels: a span of 0.3 gives levels 0 and 1. A
    // negative or NaN span fails the comparisons and ends at 3.
    threshold = span > 0.5 ? 0 : span > 0.25 ? 1 : span > 0.1 ? 2 : 3;
    offset = -viewStart;
    // A span of 0 is taken as 1e-10, which keeps the scale finite; a negative span keeps its sign
    // and mirrors the view.
    scale = 1 / std::max(std::fabs(span), kEps) * (span < 0 ? -1 : 1);
    zoomed = true;
  }

  auto measure = [&](ZGraphGridLine& line) {
    if (!options.labelsShown) {
      line.labelWidth = 0;
      return;
    }
    // This writes to the grid's own line, so the colour stays there after the layout.
    if (labelColour != -1) line.label.MakeWritable().textColourIndex = labelColour;
    if (line.label.IsEmpty()) {
      line.labelWidth = 0;
      return;
    }
    const ZPoint size = GetContentSize(line.label, drawer);
    line.labelWidth = horizontal ? size.x : size.y;
  };
  for (int32_t i = 0; i < count; ++i) {
    ZGraphGridLine& line = *lines_[i];
    // The end lines are labelled whatever their level, so they are measured too.
    if (line.level <= threshold || i == 0 || i == count - 1) measure(line);
  }

  const int32_t axisStart = horizontal ? axis.left : 0;
  const int32_t axisEnd = horizontal ? axis.right : axis.bottom - axis.top;
  auto locate = [&](ZGraphGridLine& line) {
    // For a view of 0.3 to 0.6, position 0.45 becomes 0.15 / 0.3 = 0.5, the middle of the axis.
    // Values outside 0..1 lie off the view.
    line.viewPosition = (line.position + offset) * scale;
    line.pixelPosition = line.viewPosition * (static_cast<double>(axisEnd) - axisStart) + axisStart;
    return GraphPixel(line.pixelPosition);
  };
  auto mirrored = [&](double pixel) { return horizontal ? pixel : axis.bottom - pixel; };

  // Extents of the labels placed so far, kept sorted by pixel so that the neighbours of a new
  // label stand side by side.
  std::vector<Placed> placed;
  int32_t visible = 0;
  auto place = [&](ZGraphGridLine& line, int32_t start, int32_t end, bool insert) {
    line.labelRect = {start, 0, end, 0};
    Placed entry{line.pixelPosition, start, end};
    auto it = std::find_if(placed.begin(), placed.end(),
                           [&](const Placed& q) { return !(q.pixel < entry.pixel - kEps); });
    placed.insert(it, entry);
    ZGraphLabel* copy = CopyOf(line, start, end);
    if (insert)
      result.InsertSorted(copy);
    else
      result.Append(copy);
  };

  {  // End lines, whatever their level.
    ZGraphGridLine& first = *lines_[0];
    const int32_t p = locate(first);
    // Extents include both ends, so a label of width 0 ends one pixel before it starts.
    const int32_t end = p + first.labelWidth - 1;
    if (end >= axisStart && p <= axisEnd) ++visible;
    place(first, p, end, false);
    if (count >= 2) {
      ZGraphGridLine& last = *lines_[count - 1];
      const int32_t q = locate(last);
      const int32_t start = q - last.labelWidth + 1;
      if (q >= axisStart && start <= axisEnd) ++visible;
      place(last, start, q, true);
    }
  }

  auto unlabelled = [&](ZGraphGridLine& line) {
    if (zoomed && !(line.viewPosition >= 0 && line.viewPosition < 1)) return;
    result.minor.push_back({mirrored(line.pixelPosition), line.position});
  };

  // Coarse levels go first and claim their room, so a finer label never displaces a coarser one.
  for (int32_t level = 0; level <= threshold; ++level) {
    for (int32_t i = 1; i < count - 1; ++i) {
      ZGraphGridLine& line = *lines_[i];
      if (line.level != level) continue;
      const int32_t p = locate(line);
      const int32_t start = p - line.labelWidth / 2;
      const int32_t end = start + line.labelWidth - 1;
      if (end < axisStart || start > axisEnd) continue;
      ++visible;
      int32_t left = 0;
      for (int32_t k = 0; k < static_cast<int32_t>(placed.size()); ++k)
        if (placed[k].pixel < line.pixelPosition - kEps) left = k;
      // Both end labels are in placed whenever an inner line exists, so there are at least two
      // entries; the clamp keeps left + 1 inside the vector.
      left = std::min(left, static_cast<int32_t>(placed.size()) - 2);
      const Placed& l = placed[left];
      const Placed& r = placed[left + 1];
      const int64_t gap = options.gap;
      // With a gap of 4 and a left neighbour ending at 5, a label may start at 9 but not at 8. The
      // sums are done in 64 bits because gap is the caller's and may be large.
      if (start < int64_t{l.end} + gap || end > int64_t{r.start} - gap)
        unlabelled(line);
      else
        place(line, start, end, true);
    }
  }
  // One level finer than the labelled ones is shown as bare lines; still finer levels are left
  // out.
  for (int32_t i = 1; i < count - 1; ++i) {
    ZGraphGridLine& line = *lines_[i];
    if (line.level != threshold + 1) continue;
    locate(line);
    unlabelled(line);
  }

  for (ZGraphLabel* label : result.labels) {
    const int32_t start = label->labelRect.left, end = label->labelRect.right;
    if (horizontal) {
      label->labelRect = {start, axis.top, end, axis.bottom};
    } else {
      // Mirrored only now, since InsertSorted and the collision test need positions growing along
      // the axis. Swapping start and end keeps top above bottom.
      label->pixelPosition = axis.bottom - label->pixelPosition;
      label->labelRect = {axis.left, axis.bottom - end, axis.right, axis.bottom - start};
    }
  }
  return spanArg >= 0.2 || visible >= 4;
}
