// A file name inside the program's own temporary folder ("!temp" of the maker's
// folder in the user's data, created when missing).
//
//   ZString path = GetTempFilePath(ZString("ControlStructure_main.xml"));
//
// Pitfall: the name is one bare name. One holding a separator or "..", which a
// join would resolve out of the folder, is refused with a ZException.
#pragma once

#include "core/string.h"

ZString GetTempFilePath(const ZString& fileName);
