// ZSampleLevelAnalyzer: the window "Convert audio level into graph". The user loads an
// audio file, selects a part of it with the Start and End markers and chooses the
// Detail; the window replaces the envelope's points by one point per Detail-long slice,
// the slice's peak scaled so the loudest reaches the top of the y range. It converts
// again whenever Detail or a marker changes.
//
//   auto* w = new ZSampleLevelAnalyzer(menu, layer);
//   ZTopLevel::ShowModal(w);
//   ZControl::Destroy(w);
//
// Pitfalls:
//  - The new points are built before the envelope's lock is taken; a file without
//    frames, or with a rate that is no positive number, converts to nothing and leaves
//    the envelope as it was. At most the layer's maxPoints points are made.
//  - Cancelling the file window keeps the sample loaded before.
#pragma once

#include <cstdint>

#include "audio/sample_buffer.h"
#include "envelope/editor/envelope_graph.h"
#include "envelope/editor/graph_editor.h"
#include "envelope/editor/graph_grid.h"
#include "envelope/editor/marker_layer.h"
#include "envelope/editor/sample_layer.h"
#include "gui/window/control.h"
#include "param/param_value.h"

class ZKnob;

class ZSampleLevelAnalyzer : public ZControl {
 public:
  ZSampleLevelAnalyzer(ZControl* owner, ZEnvelopeGraph& target);
  ~ZSampleLevelAnalyzer() override;

  void OnLoadFile();
  void OnSettingChanged();
  void ConvertLevel();
  void UpdateView();

  ZSampleBuffer& Sample() { return sample_; }
  ZGraphEditor* Graph() const { return graph_; }
  ZCurvedTimeParamValue& Detail() { return detail_; }
  ZKnob* DetailKnob() const { return detailKnob_; }
  const ZString& FileName() const { return fileName_; }
  ZGraphGrid& TimeGrid() { return timeGrid_; }

  double start = 0, end = 1;

 private:
  void OnLoadClicked(ZEventArgs32* arg);
  void OnChanged(ZEventArgs24* arg);

  ZEnvelopeGraph& target_;
  ZSampleGraphLayer sampleLayer_;
  ZGraphEditor* graph_ = nullptr;
  ZSampleBuffer sample_;
  ZMarkerGraphLayer startMarker_, endMarker_;
  ZGraphGrid timeGrid_, levelGrid_;
  ZString fileName_;
  double detailSeconds_ = 0.01;
  ZCurvedTimeParamValue detail_{&detailSeconds_, 0.0001, 1.0};
  ZKnob* detailKnob_ = nullptr;
};
