/*
 * Formats the status line of a running download and puts an object that answers with the same
 * function into g_downloadStatusSlot, so a caller through the slot gets the text a direct call
 * gives.
 */
#include "manager/engine/download_words.h"

#include "io/download.h"
#include "text/formatter.h"
#include "text/units.h"

namespace {

class ZEngineDownloadWords final : public ZDownloadStatusWords {
 public:
  ZString StatusLine(const DownloadProgress& progress, double speed, int32_t downloadedMiB,
                     int32_t remainingSeconds) override {
    return DownloadStatusLine(progress, speed, downloadedMiB, remainingSeconds);
  }
};

// Registration hands out this object's address, so it has to last as long as the slot may use it.
ZEngineDownloadWords g_engineDownloadWords;

}  // namespace

ZString DownloadStatusLine(const DownloadProgress& progress, double speed, int32_t downloadedMiB,
                           int32_t remainingSeconds) {
  ZFormatter text("Downloading {0} {1} ... {2.2} MB/s, downloaded {3.1} MB, remaining {4}");
  text.ArgString(progress.isPackage ? ZString("package") : ZString("addon"))
      .ArgString(progress.itemName)
      .ArgDouble(speed)
      .ArgInt(downloadedMiB)
      .ArgString(FormatDuration(remainingSeconds));
  ZString line;
  AssignFromFormatter(line, text);
  return line;
}

void RegisterDownloadStatusWords() { g_downloadStatusSlot.Set(&g_engineDownloadWords); }
