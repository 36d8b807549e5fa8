// Placeholder until the generator writes the tables.
#include "gui/styles/base_style.h"
const ZStyleImageData g_smallStdIcons[kStdIconCount] = {};
const ZStyleImageData g_largeStdIcons[kStdIconCount] = {};
const ZStyleCursorData g_stdCursors[kStdCursorCount] = {};
