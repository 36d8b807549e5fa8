#include "manager/engine/status.h"

ZLock StatusLock;
ZString StatusText;
double StatusProgress = 0.0;
bool AbortRequested = false;
ZInstallItem* CurrentDownloadItem = nullptr;
int64_t TransferReceivedBytes = 0;

void ResetStatusRecord() {
  StatusLock.Lock(true);
  StatusText.Clear();
  StatusProgress = 0.0;
  AbortRequested = false;
  CurrentDownloadItem = nullptr;
  TransferReceivedBytes = 0;
  StatusLock.Unlock();
}
