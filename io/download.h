// The installation engine's progress record of the file being downloaded, shared between the
// downloading thread and the GUI thread. Every member is read and written under `lock`.
//
// Before ZHttpClient::DownloadToFile the engine sets bytesPresent, totalBytes, itemName,
// isPackage and the range, and clears lastRefreshBytes, bytesReceived and abortRequested. The
// client fills statusText (in the words of g_downloadStatusSlot), fraction, lastRefreshBytes and
// bytesReceived; setting abortRequested stops the transfer at the next progress call. The record
// must outlive the client.
#pragma once

#include <cstdint>
#include <functional>

#include "core/array.h"
#include "core/lock.h"
#include "core/slot.h"
#include "core/string.h"
#include "io/http.h"

struct DownloadProgress {
  ZLock lock;
  ZString statusText;
  double fraction = 0.0;
  double bytesPresent = 0.0;  // the resume offset
  uint64_t lastRefreshBytes = 0;
  double totalBytes = 0.0;  // the whole file
  bool abortRequested = false;
  uint64_t bytesReceived = 0;  // by the current transfer
  ZString itemName;
  bool isPackage = false;
  float rangeStart = 0.0f;  // the part of the overall bar this download covers
  float rangeEnd = 1.0f;
};

// The status line of a running download, in the words of the record's owner (the
// installation engine registers its own). With none registered the record gets no text and
// the download log no line.
class ZDownloadStatusWords {
 public:
  virtual ~ZDownloadStatusWords() = default;
  // Called under the record's lock. speed: MiB/s; downloadedMiB: whole MiB written to the
  // file; remainingSeconds: the estimate at that speed.
  virtual ZString StatusLine(const DownloadProgress& progress, double speed, int32_t downloadedMiB,
                             int32_t remainingSeconds) = 0;
};
extern ZSlot<ZDownloadStatusWords> g_downloadStatusSlot;

// How much of a partial download at a path its MD5 list confirms (one entry per
// kMd5BlockSize bytes, the last one for the shorter rest).
struct ZVerifiedPart {
  int64_t bytes = 0;      // the confirmed length: where a download resumes
  bool complete = false;  // every entry matched: the file is whole, nothing is left to fetch
};

// Checks the file block by block from its start and cuts off whatever follows the confirmed
// part, so that afterwards the file holds exactly `bytes`. An incomplete result is a whole
// number of blocks. totalSize is the file's size when the caller knows it (else -1: the list
// bounds the size to its entries times the block size, and the file's own end may end the
// last block). A missing file gives 0; the file is never deleted. Throws ZException when the
// file cannot be read or cut.
ZVerifiedPart VerifyPartialDownload(const ZString& path, const ZStringArray& md5List, int64_t totalSize = -1);

// What a check of a finished file adds to the same walk: a read-only form that cuts nothing,
// a call before each block (it may throw to stop the check; the exception passes through),
// and the time spent reading and hashing.
struct ZVerifyOptions {
  bool cutTail = true;
  // confirmed: the bytes confirmed so far; total: the smaller of the file's size and the
  // size being checked.
  std::function<void(int64_t confirmed, int64_t total)> beforeBlock;
  // Out: summed over the threads that read and hash side by side.
  int64_t readNs = 0;
  int64_t md5Ns = 0;
};
// The threads a check reads and hashes on: the processors, at most 8.
size_t Md5CheckThreads();
// With a known totalSize, the part is complete only when it also reaches totalSize: a list
// with fewer entries than the file has blocks never confirms the file.
ZVerifiedPart VerifyPartialDownload(const ZString& path, const ZStringArray& md5List, int64_t totalSize,
                                    ZVerifyOptions& options);
