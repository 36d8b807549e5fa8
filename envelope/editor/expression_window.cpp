/*
 * Turns a formula typed into a text dialog into the points of an envelope. A change of the text, a
 * change of the count knob and accepting the dialog all lead to Evaluate, which samples the
 * formula first and swaps the points in under the envelope's lock afterwards. The knob and
 * Evaluate share count_.
 */
#include "envelope/editor/expression_window.h"

#include <vector>

#include "core/exception.h"
#include "envelope/envelope_commands.h"
#include "gui/controls/edit.h"
#include "gui/controls/value_controls.h"
#include "gui/factory/object_layout.h"

ZExpressionWindow::ZExpressionWindow(ZControl* parent, ZEnvelopeGraph& target)
    : ZTextEditorWindow(parent, ZString("GraphExpression"), ZString("Expression evaluator"), ZString(), false,
                        nullptr, false, kOneLine, false),
      target_(target) {
  // Works on count_ through its address, so Evaluate can read the plain member.
  countValue_ = std::make_unique<ZIntParamValue>(&count_, 2, 256);
  countValue_->defaultValue = 16;
  countValue_->increment = 1;
  countValue_->maxIncrement = 10;
  ZContentRef label;
  ZContentRef::FromText(label, ZString("Number of points"), 24);
  // The knob's own strip above the Ok row: the base's panel takes no height.
  ZLayout* buttons = Layouts().front();
  auto* strip = new ZSideLayout(this, ZSideLayout::kBottom);
  // The later move wins the front: the buttons end up first and the strip second.
  MoveLayoutToFront(strip);
  MoveLayoutToFront(buttons);
  auto* row = new ZControl(this, ZString("Points"));
  row->flags.tabStop = false;
  countKnob_ = CreateKnob(row, label, ZString("Count"), countValue_.get(), false);
  strip->AddControlAndResetPlacement(row);
  countKnob_->changeEvent.Connect(this, &ZExpressionWindow::OnTextChanged);
  edit->changeEvent.Connect(this, &ZExpressionWindow::OnTextChanged);
  resultEvent.Connect(this, &ZExpressionWindow::OnAccepted);
}

// Handlers are cut off before the members and the base go, so a late change event cannot reach
// Evaluate.
ZExpressionWindow::~ZExpressionWindow() { DisconnectAll(); }

void ZExpressionWindow::OnTextChanged(ZEventArgs24*) { Evaluate(); }

void ZExpressionWindow::OnAccepted(ZTextResult*) { Evaluate(); }

void ZExpressionWindow::Evaluate() {
  ZEnvelope* env = target_.Envelope();
  if (!env) return;
  try {
    ZString text;
    edit->GetText(text);
    // Every value is computed before the lock is taken: readers never wait on the parser.
    std::vector<ZEnvelopePoint> points;
    if (!SampleExpression(text, count_, env->minX, env->maxX, env->minY, env->maxY, points)) return;
    {
      ZLockGuard guard(env->lock, true, ZLockable::kExclusive);
      ReplacePoints(*env, points);
    }
  } catch (const ZException&) {
    return;
  }
  // Posted only after a real replacement and outside the lock, so listeners can take the lock
  // themselves.
  ZEventArgs24 arg{nullptr, this, 0};
  changeEvent.Post(&g_mainEventQueue, arg);
}
