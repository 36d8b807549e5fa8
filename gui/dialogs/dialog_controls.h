// The definition keys of gui/dialogs and the controls' popups.
#pragma once

// Gives the definition factory the keys "fileselector", "vector2deditor",
// "coloreditor" and "colorselectbutton", and fills the controls' popup slot; the
// program calls it once at start-up, after RegisterListAndMenuControls.
void RegisterDialogControls();
