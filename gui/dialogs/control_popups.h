// The popups the controls below open (gui/controls/control_popups.h): the edit's
// context menu, the value controls' menus and value entry.
#pragma once

// Fills g_controlPopupsSlot; RegisterDialogControls calls it.
void RegisterControlPopups();
