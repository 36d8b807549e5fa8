// Definition documents: a file read into a data tree, and a tree built onto a
// control.
//
//   ZDataItem root;
//   LoadDefinitionFile(path, root);       // "line N" errors name the file too
//   BuildDefinition(*window, root);       // root's attributes go to the window
//
// Pitfalls: a file that does not parse leaves root as it was and builds nothing; an
// error while building leaves what was built so far on the control (deleted with
// it) and reaches the caller.
#pragma once

#include <string>

#include "core/string.h"

class ZControl;
class ZDataItem;

// Throws the reader's message with the context "PATH, line N" (just the path when
// the file cannot be opened).
void LoadDefinitionFile(const ZString& path, ZDataItem& root);
// As LoadDefinitionFile from text in memory, named `name` in messages.
void ReadDefinitionText(const std::string& utf8, const ZString& name, ZDataItem& root);
// The root node is the control's own: its attributes are read and its sub-items
// become the control's children and layouts.
void BuildDefinition(ZControl& control, ZDataItem& root);
