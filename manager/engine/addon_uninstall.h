// The removal of installed addons from their installation logs
// ("InstalledProducts/<addon file>.xml", written by the pack installers): every logged
// file, then the logged folders with their emptied parents, then the log; the addon
// items are marked not installed and every problem is collected into the worker's
// report (addonUninstallErrors), never thrown.
//
//   RunUninstallAddons(engine, roots, fileNames);   // the worker step's request
//
// Pitfalls:
//  - Logs are outside input: only safe relative paths are acted on, and every delete is
//    confined to the section's base folder.
#pragma once

#include <cstdint>

#include "core/array.h"
#include "core/string.h"

struct ZRunContext;

class ZDataItem;
class ZPackageEngine;

struct AddonUninstallContext {
  ZString& errors;
  double& progress;
  double& step;
  ZPackageEngine& engine;
  ZString& name;
};

void RunUninstallAddons(ZPackageEngine& engine, ZPtrArray<ZDataItem>& roots, ZStringArray& fileNames);
void UninstallLogSection(AddonUninstallContext& context, const ZString& baseFolder, const ZDataItem& section);
// Deletes the bundle when no file lies anywhere below it; counts the deletion.
void RemoveEmptyAaxBundle(ZRunContext& runContext, int32_t* counter, const ZString& bundlePath);
bool ContainsFiles(const ZString& path);
