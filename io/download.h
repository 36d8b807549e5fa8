// The installation engine's progress record of the file being downloaded, shared between the
// downloading thread and the GUI thread. Every member is read and written under `lock`.
//
// Before ZHttpClient::DownloadToFile the engine sets bytesPresent, totalBytes, itemName,
// isPackage and the range, and clears lastRefreshBytes, bytesReceived and abortRequested. The
// client fills statusText, fraction, lastRefreshBytes and bytesReceived; setting abortRequested
// stops the transfer at the next progress call. The record must outlive the client.
#pragma once

#include <cstdint>

#include "core/lock.h"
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
