/*
 * Wires an envelope, a graph layer, a graph editor and a preset manager into one control, nearly
 * all of it in the constructor. Edits to a lent envelope come back through its changed event and
 * leave at once as the control's changeEvent, while its posted event only repaints the graph. The
 * factory function builds on the constructor's case without an envelope, then enables the control
 * and resets the curve.
 */
#include "envelope/editor/envelope_editor.h"

#include <cmath>

#include "gui/presetgui/preset_bar.h"

ZEnvelopeEditor::ZEnvelopeEditor(ZControl* parent, const ZString& name, ZEnvelope* envelope, const ZString& caption,
                                 int32_t size, uint32_t presetBarOptions)
    : ZControl(parent, name) {
  SetControlType(ZControlType::kDisplay);
  // Rounds to whole percents: limits of 0 and 1 give lines from 0 to 100, and a minimum of -0.5
  // gives -50.
  auto percent = [](double v) { return static_cast<int32_t>(std::lround(100 * v)); };
  if (envelope) {
    xPercentGrid_.SetPercentLines(percent(envelope->minX), percent(envelope->maxX), 20);
    yPercentGrid_.SetPercentLines(percent(envelope->minY), percent(envelope->maxY), 20);
  } else {
    xPercentGrid_.SetPercentLines(0, 100, 20);
    yPercentGrid_.SetPercentLines(0, 100, 20);
  }
  if (caption.Length() > 0) SetCaption(caption, 1);
  graphEditor_ = new ZGraphEditor(this, ZString("EnvelopeEditorGraph"));
  SetClientControl(graphEditor_);
  graphEditor_->SetControlType(ZControlType::kNoBackground);
  if (size > 0) graphEditor_->minClientSize = {size, size};
  if (envelope) {
    graphEditor_->xGrid = &xPercentGrid_;
    graphEditor_->yGrid = &yPercentGrid_;
  }
  // The layer already made its own envelope when it was constructed, so null differs from it too
  // and takes this branch: the layer gets a fresh envelope and the control is disabled.
  if (envelope != layer_.Envelope()) {
    if (ZEnvelope* old = layer_.Envelope()) old->posted.RemoveReceiver(this);
    if (envelope)
      layer_.SetEnvelope(envelope, false);
    else
      layer_.CreateOwnEnvelope();
    SetEnabled(envelope != nullptr);
    layer_.Envelope()->posted.Connect(this, &ZEnvelopeEditor::OnEnvelopePosted);
  }
  if (envelope) envelope->changed.ConnectOnce(this, &ZEnvelopeEditor::OnEnvelopeChanged);
  graphEditor_->AddLayer(&layer_, true);
  presets_.SetEnvelopeSource(&layer_, this);
  CreatePresetButtons(presets_, this, static_cast<int32_t>(presetBarOptions), false, true, true);
}

ZEnvelopeEditor::~ZEnvelopeEditor() {
  // The layer outlives the editor control in this order otherwise; let it go first.
  DisconnectAll();
}

void ZEnvelopeEditor::OnEnvelopePosted(ZEventArgs24*) {
  if (graphEditor_) graphEditor_->Invalidate();
}

// Runs inside the envelope's changed event, so receivers of changeEvent run before the edit's
// notification returns. The point index is not passed on.
void ZEnvelopeEditor::OnEnvelopeChanged(ZEventArgs32B*) {
  ZEventArgs24 arg{nullptr, this, 0};
  changeEvent.ExecuteImmediately(&arg);
}

ZEnvelopeEditor* CreateEnvelopeEditor(ZControl* parent, const ZString& name, int32_t size, uint32_t presetBarOptions) {
  auto* editor = new ZEnvelopeEditor(parent, name, nullptr, ZString(), size, presetBarOptions);
  // The constructor disabled the control because it was given no envelope.
  editor->SetEnabled(true);
  if (ZEnvelope* e = editor->Layer().Envelope()) {
    ZLockGuard guard(e->lock, true, ZLockable::kExclusive);
    e->ResetToLine(0, 1);
  }
  return editor;
}
