// The engine's words for a running download's status line, which the HTTP client
// shows and logs while it transfers a package or an addon:
//   "Downloading package Ostrix_Data ... 1.50 MB/s, downloaded 3 MB, remaining 1 min, 5 sec"
#pragma once

#include <cstdint>

#include "core/string.h"

struct DownloadProgress;

ZString DownloadStatusLine(const DownloadProgress& progress, double speed, int32_t downloadedMiB,
                           int32_t remainingSeconds);

// Fills g_downloadStatusSlot (io/download.h) with these words.
void RegisterDownloadStatusWords();
