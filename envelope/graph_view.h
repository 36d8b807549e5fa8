// ZGraphEditorView: the visible part of a graph editor (fractions of the layers' ranges)
// as presets keep it. SerializeView reads or writes it as the attributes of one subitem.
//
//   ZGraphEditorView view;
//   SerializeView(ZSerializer{kSerializeWrite, preset}, view, ZString("Zoom"));
//
// Pitfall: the subitem is removed again when it ends up empty, so the default view
// leaves no trace in the parent.
#pragma once

#include <cstdint>

#include "envelope/serializer.h"

struct ZGraphEditorView {
  double minX = 0, maxX = 1, minY = 0, maxY = 1;
  bool lx = false, ly = false;  // the zoomers' locks
};

// Reading keeps each axis non-empty (min below 1, max above min, max at most 1); a
// value that is not finite reads as its default.
void SerializeView(const ZSerializer& serializer, ZGraphEditorView& view, const ZString& name);
