// The manager's status, log and message texts made from a pattern with one "{0}".
//
//   SetStatusInfo(Format1("Installing package {0}...", name), false, 0.0);
#pragma once

#include "core/string.h"

ZString Format1(const char* pattern, const ZString& arg);
