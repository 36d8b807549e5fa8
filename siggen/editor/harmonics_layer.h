// ZHarmonicsGraphLayer: a harmonic spectrum in a graph editor, one bar per harmonic,
// edited with the pointer (ZParameterGraphLayer). The fundamental and its octaves
// (harmonics 1, 2, 4, 8 ... counted from 1) get a highlight band and a label:
// "Fundamental", "+1 oct", "+2 oct" ...
//
//   ZHarmonicsGraphLayer magnitudes;
//   magnitudes.levels = generator.pendingHarmonics.magnitudes;
//   magnitudes.count = &generator.harmonicCount;
//   editor->AddLayer(&magnitudes, true);
//
// The layer writes the owner's array in place; editEvent tells the owner.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "core/string.h"
#include "graphics/core/alpha_mask.h"
#include "siggen/editor/parameter_graph_layer.h"

// A rotated label mask and the text it was rendered from.
struct ZHarmonicLabel {
  ZAlphaMask mask;
  ZString text;
};

class ZHarmonicsGraphLayer : public ZParameterGraphLayer {
 public:
  // Bits of options.
  static constexpr uint8_t kColumns = 0x01;       // harmonics along x (else rows, the first at the top)
  static constexpr uint8_t kUniformShade = 0x02;  // no alternating opacity

  void Paint(ZGraphEditor& editor, ZDrawer& drawer) override;
  int32_t GetCursorAt(ZGraphEditor& editor, ZPoint windowPoint, ZCursorImage*& custom) override;

  // The label of a harmonic: "Fundamental", "+k oct" for an octave, else empty.
  static ZString LabelOf(int32_t index);
  // The cached label of a harmonic, or null while it has not been drawn.
  const ZHarmonicLabel* CachedLabel(int32_t index) const;

  float* levels = nullptr;
  int32_t* count = nullptr;
  int32_t barColour = 1;        // the style's standard colour of the bars ("shape")
  int32_t highlightColour = 4;  // of the octave bands ("blue")
  uint8_t barOpacity = 220;
  uint8_t options = kColumns | kUniformShade;

 protected:
  int32_t ItemCount() const override { return levels && count ? *count : 0; }
  double ItemValue(int32_t index) const override { return levels[index]; }
  void StoreValue(int32_t index, double value) override { levels[index] = static_cast<float>(value); }
  bool AlongX() const override { return (options & kColumns) != 0; }

 private:
  std::map<int32_t, std::unique_ptr<ZHarmonicLabel>> labels_;
};
