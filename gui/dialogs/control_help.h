// F1 help: the help page of a control, composed from the help its control and
// ancestors supply, shown in the help window with the documentation and the
// window's tour on offer; and the documentation tools of a window's frame.
//
//   RegisterControlHelp();                  // once, at start-up
//   ShowControlHelp(control, true);         // "Sorry, ..." when it has none
//
// Pitfall: GUI thread only; the help window runs a nested modal loop.
#pragma once

#include <functional>

#include "core/string.h"

class ZControl;

// reportWhenNone shows a message when the control has no help; F1 passes false.
void ShowControlHelp(ZControl* control, bool reportWhenNone);
// The page markup ShowControlHelp shows; empty when there is nothing to show.
// walkEnd receives the control where the walk up stopped.
ZString ComposeControlHelpPage(ZControl* control, ZControl** walkEnd);
// The click of a Help button: F1 help of the control, or with Ctrl+Alt+Shift in
// documentation mode its PDF documentation.
void OnHelpButton(ZControl* control);
// A mouse record on the control's caption: with Ctrl+Shift a screenshot of its
// window, with Ctrl+Alt+Shift the window's control structure.
void OnCaptionMouse(ZControl* control);
// "ControlStructure_<id>.xml" in the program's temporary folder.
void ExportControlStructure(ZControl* window);
// Fills the control base's help slot and the help window's documentation writer.
void RegisterControlHelp();

// Told of every page shown (markup, and whether the tour was offered); for tools
// and tests that watch the help.
extern std::function<void(const ZString& page, bool tourOffered)> g_helpPageWatcher;
