/*
 * Defines the three name tables; a name's place in its list is its index, so the order matters.
 */
#include "envelope/envelope_names.h"

KV_KEYWORD_TABLE(EnvelopeSegmentTypeNames, 13, "Mode 1", "Mode 2", "Mode 3", "Free 1", "Double 1", "Double 2",
                 "Smooth 1", "Smooth 2", "Stairs", "Pulses", "Saw", "Triangles", "Sines")
KV_KEYWORD_TABLE(EnvelopeSmoothingTypeNames, 2, "Mode 1", "Mode 2")
KV_KEYWORD_TABLE(EnvelopeModeNames, 3, "Normal", "Drawing", "Bells")
