// The installation of one addon file that lies on the local disk: the addon item it
// belongs to (by its URL's file name or an update's), the pack installer by the file's
// extension, and the item's state, the settings file and the status line afterwards.
//
//   RunInstallAddon(engine, nullptr, droppedPath, false);   // a queued file
//
// Pitfalls:
//  - A failure of the installation is reported on the status line and absorbed; only a
//    failure of the item look-up (an update without "url") leaves, before any flag is set.
#pragma once

#include "core/string.h"

class ZInstallItem;
class ZPackageEngine;

void RunInstallAddon(ZPackageEngine& engine, ZInstallItem* item, const ZString& path, bool verified);
