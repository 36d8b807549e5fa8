// The download loop of one item (a package or an addon) and what ends each attempt:
// the retry and give-up policy, the skip of a file verified earlier in the run, and the
// hand-over to the installation or to the offline-data bookkeeping.
//
//   ZPackageEngine::DownloadItem(item)   // the worker step's call; one call, one attempt
//
// Pitfalls:
//  - The resume point of a partial file comes from VerifyFileMd5 (io's verified-prefix
//    walk); only whole confirmed blocks are kept.
//  - A transfer is verified only when the file ends at the listed size: the HTTP client
//    checks every block it writes, this loop checks that nothing is missing.
//  - Every stop request is cleared when a transfer starts, so a stale one never fails the
//    next transfer; a stop of the worker itself is seen by its terminate counter.
//  - Packages are installed together once none of the run still needs its download.
#pragma once

#include "core/string.h"

struct ZRunContext;

class ZFileStream;
class ZInstallItem;
class ZPackageEngine;
class ZPackage;

void RunDownloadItem(ZPackageEngine& engine, ZInstallItem& item);

// A transfer slower than this over the low-speed window fails and takes the retry rule.
// The window in seconds: 15 for a package, 30 for an addon, unless the run's settings
// give one for both (ZRunContext::lowSpeedSeconds).
constexpr uint32_t kDownloadLowSpeedBytesPerSecond = 1024;

void RetryPackageDownload(ZPackageEngine& engine, ZPackage& package, const ZString& message, bool countAttempt);
// Counts a failed attempt of an addon (a package's request is only reset); after the third
// the addon is given up for this run, and a silent run fails, naming it and `reason`.
void GiveUpAddonDownload(ZPackageEngine& engine, ZInstallItem& item, const ZString& reason);
bool SkipVerifiedFile(ZRunContext& runContext, ZInstallItem& item, const ZString& path);
void InstallDownloadedPackage(ZPackageEngine& engine, ZPackage& package);
// held: the open handle of a file checked by the caller, or null (then checked here).
void InstallFromLocalFile(ZPackageEngine& engine, ZInstallItem& item, const ZString& path, ZFileStream* held);
void AdvanceOfflineAddonDownload(ZPackageEngine& engine, ZInstallItem& item);
void LeaveAddonOutOfOfflineData(ZPackageEngine& engine, ZInstallItem& item);
