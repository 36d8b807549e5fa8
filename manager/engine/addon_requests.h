// The addon request file: a plug-in that misses addons writes "AddonsInstall.xml"
// into the manager's user data folder, its root attribute "Requirements" naming the
// addons separated by ";". ZPackageEngine::ProcessAddonsInstallFile reads it, deletes
// it and marks the named addons for download and installation; the worker fetches
// them at its next steps. These are its two halves, for the engine and the fuzz
// target.
//
// Pitfalls:
//  - A name marks at most one addon, and an addon is marked at most once; a name given
//    twice can mark two addons that share it (one by "name", one by "name2").
//  - Only addons the window lists (with a row) and that the current plug-in version
//    can use are marked; the others are passed over.
#pragma once

#include <functional>

#include "core/array.h"
#include "core/string.h"

class ZManagerModel;
class ZStream;

extern const char kAddonRequestFileName[];

// The root's "Requirements" of a data file (any form ZDataItem::Load reads), unsplit;
// empty when missing. Throws the data tree's error for a file it cannot read.
ZString ReadAddonRequirements(ZStream& in);

// Marks the addons the names ask for (the list is split at every ";", empty pieces
// kept) and removes each used name; log receives "Requesting install for: " lines.
// Returns how many addons were marked.
int32_t MarkRequestedAddons(ZManagerModel& model, const ZString& requirements,
                            const std::function<void(const ZString&)>& log);
