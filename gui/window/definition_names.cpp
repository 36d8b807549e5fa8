/*
 * Defines the keyword tables that turn definition names into numbers and back, a name's number
 * being its position in its list.
 */
#include "gui/window/definition_names.h"

// The count must equal the table size in the header. Inserting a name renumbers those after it:
// "left" is 4 because four corners precede it.
KV_KEYWORD_TABLE(CornerTargetNames, 8, "corner0", "corner1", "corner2", "corner3", "left", "top", "right",
                 "bottom")
KV_KEYWORD_TABLE(CheckStateNames, 3, "off", "on", "grayed")
KV_KEYWORD_TABLE(ModalValueNames, 5, "none", "ok", "cancel", "yes", "no")
KV_KEYWORD_TABLE(StdCursorNames, 16, "arrow", "wait", "cross", "ibeam", "link", "no", "pen", "eraser",
                 "selection", "move", "size", "arrowud", "arrowlr", "hollow", "", "")
KV_KEYWORD_TABLE(ControlTypeNames, 25, "empty", "nobackground", "window", "panel", "control", "display", "editor",
                 "static", "button", "captionbutton", "checkbox", "tracker", "vtracker", "rotator", "knob",
                 "hscrollbar", "vscrollbar", "edit", "switcher", "value", "selector", "progressbar", "tabset", "menu",
                 "menubar")
KV_KEYWORD_TABLE(CaptionTypeNames, 4, "none", "small", "normal", "large")
