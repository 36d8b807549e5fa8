// ZExpressionWindow: the "Expression evaluator" of the envelope graph menu. The user
// types a formula in x; every change of the text or of "Number of points" replaces the
// envelope's points by samples of the formula spread evenly over its x range.
//
//   auto* w = new ZExpressionWindow(menu, layer);
//   ZTopLevel::ShowModal(w);      // closing keeps the last result; there is no Cancel
//   ZControl::Destroy(w);
//
// Pitfalls:
//  - A formula that does not parse (yet), or gives a value that is no number, leaves
//    the envelope as it was: the graph keeps its points while the user types.
//  - Evaluate fires none of the envelope's events; it posts the window's change event,
//    which the menu turns into its own.
#pragma once

#include <cstdint>
#include <memory>

#include "envelope/editor/envelope_graph.h"
#include "gui/dialogs/text_dialogs.h"
#include "param/param_value.h"

class ZKnob;

class ZExpressionWindow : public ZTextEditorWindow {
 public:
  ZExpressionWindow(ZControl* parent, ZEnvelopeGraph& target);
  ~ZExpressionWindow() override;

  // Rewrites the target's envelope from the current text and count.
  void Evaluate();

  ZIntParamValue& CountValue() { return *countValue_; }
  ZKnob* CountKnob() const { return countKnob_; }

 private:
  void OnTextChanged(ZEventArgs24* arg);
  void OnAccepted(ZTextResult* result);

  ZEnvelopeGraph& target_;
  int32_t count_ = 16;
  std::unique_ptr<ZIntParamValue> countValue_;
  ZKnob* countKnob_ = nullptr;
};
