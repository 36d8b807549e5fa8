/*
 * Tracks how far an item has come from wanted to installed and tells the worker what to fetch
 * next. The constructor reads the saved state and gathers the definition's update entries; later
 * changes are made on the flags, and SaveState writes download, installed and version back to the
 * state node. RequestDownload chooses currentUpdateNode, on which GetUrl, GetMd5ListUrl and
 * MarkInstalled depend, so it has to run before them.
 */
#include "manager/packages/install_item.h"

#include <algorithm>

#include "core/compare.h"
#include "core/lock.h"
#include "core/path.h"
#include "data/data_item.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/tree_access_p.h"

using namespace kv::packages_internal;

ZInstallItem::ZInstallItem(ZManagerModel* owner, ZDataItem* definitionNode, ZDataItem* stateNode)
    : window(owner), definition(definitionNode), state(stateNode) {
  const ZDataItem& stored = ZDataItem::OrEmpty(state);
  // Without stored attributes the item starts as not wanted, not installed and at version 1.
  download = stored.GetAttributeInt(ZHashedKey("Download"), 0) != 0;
  installed = stored.GetAttributeInt(ZHashedKey("Installed"), 0) != 0;
  itemVersion = stored.GetAttributeInt(ZHashedKey("Version"), 1);
  if (definition != nullptr) {
    for (ZDataItem* child = definition->FirstSubItem(); child != nullptr; child = child->Next()) {
      if (!child->Name().EqualsNoCase(ZString("update"))) continue;
      updateNodes.push_back(child);
      // An update without a version counts as 1. Versions 2, 4 and 3 give 4, while updateNodes
      // keeps the order of the document.
      highestUpdate = std::max(highestUpdate, child->GetAttributeInt(ZHashedKey("version"), 1));
    }
  }
}

ZInstallItem::~ZInstallItem() = default;

ZString ZInstallItem::GetName() const {
  return definition->GetRequiredAttribute(ZHashedKey("name")).AsString();
}

ZDataItem* ZInstallItem::GetUpdateNode() const {
  // Takes the first newer entry in document order, not the newest. From version 1, entries 2 and 3
  // are installed one after the other; listed as 3 and 2, entry 2 would be skipped.
  for (ZDataItem* node : updateNodes)
    if (node->GetAttributeInt(ZHashedKey("version"), 1) > itemVersion) return node;
  return nullptr;
}

bool ZInstallItem::NeedsDownload() {
  // Three failures end the retries until MarkDownloaded resets the count.
  if (failedAttempts >= 3) return false;
  if (!install) return true;
  // An installed item with a newer update needs a download even when its download flag is clear.
  if (installed && itemVersion < highestUpdate && !installFailed) {
    if (ZDataItem* update = GetUpdateNode()) {
      const ZString minimum = update->GetAttributeText(ZHashedKey("minversion"), ZString("17.00"));
      ZString current = window->currentPluginVersion;
      if (current.IsEmpty()) current = "17.00.00";
      // An update held back by its minversion falls through to the checks below, which yield false
      // for an installed item.
      if (!CompareVersions(minimum, current)) return true;
    }
  }
  if (!download || window->installing) return false;
  return !installed;
}

void ZInstallItem::RequestDownload() {
  // Cleared first, so that a first installation uses the definition's own url and not that of an
  // earlier update.
  currentUpdateNode = nullptr;
  if (installed && install) {
    currentUpdateNode = GetUpdateNode();
    // Nothing newer to fetch: the item is left unrequested and nothing is saved.
    if (currentUpdateNode == nullptr) return;
  }
  requested = true;
  // requested is not among the saved values; the call still tells the model that the item has
  // changed.
  SaveState();
}

bool ZInstallItem::IsDownloaded() {
  return downloaded;
}

ZString ZInstallItem::GetUrl() const {
  const ZDataItem* node = offlineUpdateNode ? offlineUpdateNode : currentUpdateNode ? currentUpdateNode : definition;
  return node->GetRequiredAttribute(ZHashedKey("url")).AsString();
}

ZString ZInstallItem::GetLocalFolder(bool withMaker) const {
  return withMaker ? ZString("Vantrosk") : ZString();
}

ZString ZInstallItem::GetMd5ListUrl() const {
  const ZDataItem* node = currentUpdateNode ? currentUpdateNode : definition;
  return node->GetAttributeText(ZHashedKey("md5"), ZString(GetUrl()).Append(".md5"));
}

void ZInstallItem::MarkDownloaded() {
  download = false;
  requested = false;
  failedAttempts = 0;
  downloaded = true;
  changeRequested = false;
  SaveState();
}

void ZInstallItem::CancelRequest() {
  download = false;
  install = false;
  SaveState();
}

void ZInstallItem::MarkNotInstalled() {
  installed = false;
  // Back to 1, so that after a new installation the updates above it count as newer again.
  itemVersion = 1;
  download = false;
  SaveState();
}

void ZInstallItem::MarkInstalled() {
  installed = true;
  // A first installation is version 1, whatever updates exist; they follow one by one.
  // currentUpdateNode must still be the node whose download was installed.
  itemVersion = currentUpdateNode ? currentUpdateNode->GetAttributeInt(ZHashedKey("version"), 1) : 1;
  download = false;
  changeRequested = false;
  installFailed = false;
}

void ZInstallItem::SaveState() {
  {
    // The lock ends with this block, so ItemStateChanged runs without this guard holding it.
    ZLockGuard guard(window->stateLock);
    state->SetAttribute(ZHashedKey("Download"), Int8(download));
    state->SetAttribute(ZHashedKey("Installed"), Int8(installed));
    state->SetAttribute(ZHashedKey("Version"), ZVariant(int32_t(itemVersion)));
  }
  window->ItemStateChanged(*this);
}

ZString ZInstallItem::GetType() const {
  return ZDataItem::OrEmpty(definition).GetAttributeText(ZHashedKey("type"), ZString("Quenvar"));
}

bool ZInstallItem::IsEssential() const {
  return ZDataItem::OrEmpty(definition).GetAttributeInt(ZHashedKey("essential"), 0) != 0;
}

ZString ZInstallItem::GetImageName() const {
  // Without an "image" attribute the picture is expected beside the download: "packs/x.zip" gives
  // "packs/x.jpg".
  return definition->GetAttributeText(ZHashedKey("image"), ChangeFileExtension(GetUrl(), ZString("jpg")));
}

ZString ZInstallItem::GetSize() const {
  return ZDataItem::OrEmpty(definition).GetAttributeText(ZHashedKey("size"), ZString());
}

ZString ZInstallItem::GetPriceText() const {
  if (IsEssential()) return ZString("Essential!");
  return ZDataItem::OrEmpty(definition).GetAttributeText(ZHashedKey("price"), ZString("FREE"));
}

bool ZInstallItem::IsBeta() const {
  return ZDataItem::OrEmpty(definition).GetAttributeInt(ZHashedKey("beta"), 0) != 0;
}

ZString ZInstallItem::GetVisualName() const {
  return definition->GetAttributeText(ZHashedKey("namevisual"), GetName());
}
