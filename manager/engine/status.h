// The status record the worker posts into and the GUI side reads: every value under
// StatusLock, which is held only while a few values are copied.
#pragma once

#include <cstdint>

#include "core/lock.h"
#include "core/string.h"

class ZInstallItem;

extern ZLock StatusLock;
extern ZString StatusText;
extern double StatusProgress;  // 0 to 1
// A stop of the running transfer or MD5 check; the one that honours it clears it.
extern bool AbortRequested;
extern ZInstallItem* CurrentDownloadItem;
// Bytes of the running transfer; the silent run's stall watch reads them.
extern int64_t TransferReceivedBytes;

// Puts the record back to its start (tests).
void ResetStatusRecord();
