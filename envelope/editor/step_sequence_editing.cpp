/*
 * Defines the one shared slot and holds no editor logic.
 */
#include "envelope/editor/step_sequence_editing.h"

ZSlot<ZStepSequenceEditing> g_stepSequenceEditingSlot;
