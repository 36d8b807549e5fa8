// ZGraphGrid: the grid lines of one axis of a graph editor, at positions 0..1 along
// the axis, each with a shared label and a level 0 (major) to 3 (finest).
// ComputeLines decides, for a zoom, which lines are shown, which get a label and
// where the labels go.
//
//   ZGraphGrid grid;
//   grid.SetPercentLines(0, 100, 20);   // 101 lines, level 0 every 20 %
//   ZGraphLabelList labels;
//   grid.ComputeLines(drawer, strip, 1, labels, {4, true}, 0.0, 1.0, 3);
//
// Pitfalls:
//  - The owner keeps the grid; an editor holds only its address, so the grid must
//    outlive the editor's use of it.
//  - A fill with b equal to a, a step below 1 or a time step of 0 or less leaves the
//    grid empty; time lines stop at kMaxGridLines by dropping their finest levels.
#pragma once

#include <cstdint>
#include <vector>

#include "core/array.h"
#include "core/content_ref.h"
#include "core/lock.h"
#include "graphics/core/drawer.h"
#include "graphics/core/geometry.h"

struct ZGraphGridLine {
  ZGraphGridLine(double position, const ZContentRef& label, uint8_t level)
      : label(label), position(position), level(level) {}
  ZContentRef label;
  double pixelPosition = 0;
  double position = 0;
  double viewPosition = 0;
  int32_t labelWidth = 0;
  ZRect labelRect;
  uint8_t level = 0;
};

// A placed label: shares the line's label content.
struct ZGraphLabel {
  ZContentRef label;
  double pixelPosition = 0;
  double position = 0;
  double viewPosition = 0;
  int32_t labelWidth = 0;
  ZRect labelRect;
};

// An unlabelled line the layout showed: its pixel and its place on the grid (0..1).
struct ZGraphMinorLine {
  double pixelPosition = 0;
  double position = 0;
};

class ZGraphLabelList {
 public:
  ZGraphLabelList() = default;
  ZGraphLabelList(const ZGraphLabelList&) = delete;
  ZGraphLabelList& operator=(const ZGraphLabelList&) = delete;
  ~ZGraphLabelList() { Clear(false, true); }

  // Takes the label; an equal pixel position (within 1e-10) goes before. Returns
  // the index it was put at.
  int32_t InsertSorted(ZGraphLabel* label);
  void Append(ZGraphLabel* label) { labels.Add(label); }
  void Clear(bool onlyForget, bool freeStorage);

  ZPtrArray<ZGraphLabel> labels;  // sorted by pixel position
  std::vector<ZGraphMinorLine> minor;
};

struct ZGraphAxisOptions {
  int32_t gap = 4;          // least free space between two labels, in pixels
  bool labelsShown = true;  // measure and place labels at all
};

// The one conversion of a double pixel position to an integer: no number gives 0,
// far-off points are held at +-2^30, which leaves room for arithmetic on them.
inline int32_t GraphPixel(double v) {
  constexpr double kBound = 1 << 30;
  if (!(v == v)) return 0;
  if (v >= kBound) return 1 << 30;
  if (v <= -kBound) return -(1 << 30);
  return static_cast<int32_t>(v);
}

// Lines of one fill operation beyond this drop their finest levels.
constexpr int32_t kMaxGridLines = 20000;

class ZGraphGrid {
 public:
  ZGraphGrid() = default;
  ZGraphGrid(const ZGraphGrid&) = delete;
  ZGraphGrid& operator=(const ZGraphGrid&) = delete;
  virtual ~ZGraphGrid();

  // Lines for every value a..b by the finest subdivision of step, labelled "v%".
  void SetPercentLines(int32_t a, int32_t b, int32_t step);
  void SetNumberLines(int32_t a, int32_t b, int32_t step);
  // Lines a up to b (excluded), then an unlabelled closing line at 1.
  void SetStepLines(int32_t a, int32_t b, int32_t step);
  // Time lines in seconds; end 1.7e308 (or more) means that no end is given.
  void SetFormattedLines(double a, double b, double step, double end = 1.7e308);
  // Four bars of four beats: 17 lines.
  void InitBarBeats();

  struct Subdivisions {
    int32_t s1, s2, s3;
    bool operator==(const Subdivisions&) const = default;
  };
  static Subdivisions GetSubdivisions(int32_t step);
  static uint8_t LevelOf(int64_t value, int32_t step, const Subdivisions& s);

  // Lays out the labels of the lines for an axis rectangle. direction 1: labels
  // along x; otherwise along y, positions growing upwards from the bottom.
  // labelColour: a colour index given to every measured label, -1 leaves them.
  // The result must be empty. True when the view spans at least 0.2 or at least
  // four labels fall within the axis.
  virtual bool ComputeLines(ZDrawer& drawer, const ZRect& axis, int32_t direction, ZGraphLabelList& result,
                            const ZGraphAxisOptions& options, double viewStart, double viewEnd,
                            int32_t labelColour);

  ZLock& Lock() { return lock_; }
  // Read under Lock().
  const ZPtrArray<ZGraphGridLine>& Lines() const { return lines_; }
  void AddLine(ZGraphGridLine* line) { lines_.Add(line); }
  void ClearLines() { lines_.DeleteAll(); }

 private:
  enum class IntLabels { kPercent, kNumber, kStep };
  void SetIntegerLines(int32_t a, int32_t b, int32_t step, IntLabels kind);

  ZLock lock_;
  ZPtrArray<ZGraphGridLine> lines_;
};
