// The definition keys of gui/lists and the dialog toolkit.
#pragma once

// Gives the definition factory the keys "comboedit", "listbox", "treecontrol",
// "directorytree", "filelistbox" and "menubar", and fills the dialog toolkit slot;
// the program calls it once at start-up, after RegisterContentControls.
void RegisterListAndMenuControls();
