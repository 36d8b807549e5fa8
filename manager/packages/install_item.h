// ZInstallItem: one thing the manager's worker can download, install, update and
// uninstall. Addon items of the instrument products are plain ZInstallItem objects;
// packages derive from it (manager/packages/package.h). The item refers to nodes
// it does not own: its definition (a product list "item" or a definition "files"
// entry) and its state node (an "item" of a state document), into which every
// state change is written back under the model's state lock.
//
// Pitfalls:
//  - The request flags are shared by the worker and the GUI thread; each is written
//    by one thread at a time (the engine's protocol), so they are atomics, not
//    locked.
//  - MarkInstalled of an addon does not save; the caller saves.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/array.h"
#include "core/string.h"
#include "io/file_lease.h"

class ZAddonRowControls;
class ZDataItem;
class ZManagerModel;

class ZInstallItem {
 public:
  ZInstallItem(ZManagerModel* window, ZDataItem* definition, ZDataItem* state);
  virtual ~ZInstallItem();
  ZInstallItem(const ZInstallItem&) = delete;
  ZInstallItem& operator=(const ZInstallItem&) = delete;

  // --- the operations the worker calls ----------------------------------------------
  virtual ZString GetName() const;
  virtual bool IsPluginBinariesPackage() const { return false; }
  virtual bool IsPackage() const { return false; }
  virtual bool IsSpecialPackage() const { return false; }
  virtual void ReceiveText(const ZString&) {}
  virtual bool NeedsDownload();
  virtual void RequestDownload();
  virtual bool IsDownloaded();
  // Relative to the server address: the download client puts the server in front.
  virtual ZString GetUrl() const;
  virtual ZString GetLocalFolder(bool withMaker) const;
  virtual ZString GetMd5ListUrl() const;
  virtual void MarkDownloaded();
  virtual void CancelRequest();
  virtual void MarkNotInstalled();
  virtual void MarkInstalled();
  virtual void SetUninstall(bool) {}
  virtual bool IsUninstallRequested() const { return false; }
  virtual void SaveState();
  virtual double MapProgress(double, double) const { return 0.0; }
  virtual double GetProgressStart() const { return 0.0; }
  virtual double GetProgressEnd() const { return 1.0; }

  // --- definition accessors ----------------------------------------------------------
  ZString GetType() const;
  bool IsEssential() const;
  ZString GetImageName() const;
  ZString GetSize() const;
  ZString GetPriceText() const;
  bool IsBeta() const;
  ZString GetVisualName() const;
  // The first update node newer than the installed version, or null.
  ZDataItem* GetUpdateNode() const;

  // --- addon rules (addon_actions.cpp) and the addon row (addon_row.cpp) -----------
  bool IsCompatibleWithPluginVersion() const;
  // "minversion", "15.00" when absent.
  ZString GetMinPluginVersionText() const;
  int32_t GetMinPluginVersionNumber() const;
  ZString GetWebPage() const;
  // The definition's attribute as an integer, 0 when absent.
  int32_t GetFlagAttribute(const ZString& name) const;
  // GUI thread only; nothing without row controls.
  void UpdateRow();
  ZAddonRowControls* row = nullptr;

  ZManagerModel* window;
  ZDataItem* definition;
  ZDataItem* state;
  ZStringArray workList1;
  std::atomic<bool> download{false};
  // Put into the download queue or being fetched.
  std::atomic<bool> requested{false};
  std::atomic<bool> installed{false};
  // Install after the download; false for download-only requests.
  std::atomic<bool> install{true};
  std::atomic<bool> downloaded{false};
  // Set by a change request of the engine; cleared by MarkInstalled and MarkDownloaded.
  std::atomic<bool> changeRequested{false};
  // Re-queued by the offline-data download; the worker restores the flags after.
  std::atomic<bool> offlineSetAside{false};
  // The installed version number (state key "Version").
  std::atomic<int32_t> itemVersion{1};
  int32_t highestUpdate = 1;
  std::atomic<int32_t> failedAttempts{0};
  std::atomic<bool> installFailed{false};
  ZString localFilePath;
  ZString fileName;
  ZString verifiedFilePath;
  // The longest verified part of the file a transfer of this run has reached: only growth
  // past it is progress, so a server that cuts the file back cannot keep the retries going.
  int64_t bestVerifiedBytes = 0;
  // The MD5 list the download loop last established: one digest per 1 MiB block, and the
  // file's size.
  ZStringArray md5List;
  int64_t md5ListSize = 0;
  // Taken when a download of this run wrote the file afresh and every block matched
  // leaseDigests as it arrived: while it holds, the file is unchanged since.
  ZReadLease downloadLease;
  ZStringArray leaseDigests;
  ZStringArray workList2;
  std::vector<ZDataItem*> updateNodes;
  ZDataItem* currentUpdateNode = nullptr;
  // When set, its "url" stands for all others.
  ZDataItem* offlineUpdateNode = nullptr;
};
