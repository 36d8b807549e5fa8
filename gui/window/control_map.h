// The control map a window publishes for tools outside the process (`kvtool xclick`
// finds a control of a running program by its id path and clicks where it is shown):
// one line per showing control that has an id,
//
//   ID/PATH \t LEFT TOP RIGHT BOTTOM \t e|-[c] \t TEXT
//
// the ids of it and of its ancestors that have one from the window down (parted by
// the unit separator, 0x1F, since an id may hold a slash), its visible
// rectangle in the window's coordinates (inclusive), "e" when it is enabled in the
// tree ("-" when not) and "c" after it when only a part of it shows, and its text
// on one line. Controls of other windows are not in it.
#pragma once

#include <string>

class ZControl;

std::string DescribeShowingControls(ZControl* window);
