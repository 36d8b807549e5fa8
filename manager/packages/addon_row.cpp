/*
 * Turns an addon's flags into the status text, button and menu entries of its row, and downloads
 * addon pictures into a cache on disk. UpdateRow and ShowAddonMenu read the same item state (being
 * installed, requested, download, installed), but each ranks it in its own order. FetchAddonImage
 * wraps FetchPictureFile with the model's flags, so one failed connection stops later fetches;
 * FetchPictureFile alone needs no model and reports that verdict as its result.
 */
#include "manager/packages/addon_row.h"

#include <string>

#include "core/exception.h"
#include "core/path.h"
#include "data/standard_folders.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/hash_stream.h"
#include "io/http.h"
#include "io/memory_stream.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/packages/addon_actions.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "text/formatter.h"

namespace {

// 16 MiB (16,777,216 bytes). It bounds both what the client may hold in memory and what is copied
// out of the response.
constexpr int64_t kMaxPictureBytes = 16 << 20;

struct MenuRow {
  const char* caption;
  const char* help;
  int32_t icon;
  int32_t id;
};

// Looked up by id, so the order here does not matter; the order of the AddEntry calls is the order
// in the menu.
const MenuRow kMenuRows[] = {
    {"Reinstall addon", "Downloads and installs the addon again, i.e. when some of its files were deleted.", 71,
     kAddonReinstall},
    {"Mark not installed",
     "Forgets that the addon is installed, without touching its files. Download & Install then installs it again.",
     46, kAddonMarkNotInstalled},
    {"Uninstall addon", "Deletes the files the addon installed, together with its updates.", 13, kAddonUninstall},
    {"Download & Install",
     "Puts the addon into the download queue, it is installed as soon as it has been downloaded.", 38,
     kAddonDownloadAndInstall},
    {"Stop download", "Stops downloading the addon. Download & Install resumes it later.", 70, kAddonStopDownload},
    {"Web page", "Opens the addon's web page with more information about it.", 95, kAddonWebPage},
};

void AddEntry(ZAddonMenu& menu, int32_t id) {
  for (const MenuRow& row : kMenuRows) {
    if (row.id != id) continue;
    ZAddonMenuEntry entry;
    entry.caption = ZString(row.caption);
    entry.help = ZString(row.help);
    entry.icon = row.icon;
    entry.id = row.id;
    menu.entries.push_back(entry);
  }
}

// The kind of failure is known only from its text, so the message built in FetchPictureFile has to
// keep these words.
bool ContainsHttpError(const ZString& text) {
  return text.FindNoCase(ZString("HTTP error")) >= 0;
}

// A slash is added only when neither side has one: "host/download" with "pics/a.jpg" or with
// "/pics/a.jpg" gives "host/download/pics/a.jpg". A leading slash therefore does not mean the root
// of the host.
ZString PictureAddress(const ZString& serverAddress, const ZString& url) {
  if (url.Find(ZString("://")) >= 0) return ForceHttpsUrl(url);
  ZString address = serverAddress;
  if (!(url.Length() > 0 && url[0] == u'/') &&
      !(address.Length() > 0 && address[address.Length() - 1] == u'/'))
    address.Append("/");
  address.Append(url);
  return address;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Row

void ZInstallItem::UpdateRow() {
  if (row == nullptr) return;
  // Compares identity with the item the worker has in hand; an item without a window is never
  // busy.
  const bool busy = window != nullptr && window->itemBeingInstalled.load() == this;
  ZString status;
  bool finished = false;
  if (install && installed) {
    if (busy)
      status = "Installing update...";
    else if (requested)
      status = "Downloading update...";
    else if (!download || itemVersion >= highestUpdate) {
      // Also reached when a newer update exists but is not wanted: version 2 of 3 reads "Installed
      // version 2" with download clear and "Update queued" with it set.
      status = ZFormatter("Installed version {0}").ArgInt(itemVersion).Result();
      finished = true;
    } else {
      status = "Update queued";
    }
  } else if (install) {
    // An addon that is neither installed nor wanted matches no branch here; its empty status hides
    // the label further down.
    if (busy) {
      status = "Installing...";
    } else if (requested) {
      status = "Downloading...";
      row->SetButtonCaption(ZString("Stop download"));
    } else if (download) {
      status = "Queued";
      row->SetButtonCaption(ZString("Stop download"));
    }
  } else {
    status = requested ? "Downloading ..." : "Queued";
  }

  const bool hasLabel = row->HasStatusLabel();
  const bool hasButton = row->HasActionButton();
  if (hasLabel) {
    row->ShowStatusLabel(!status.IsEmpty());
    if (!status.IsEmpty()) row->SetStatusText(status, finished);
  }
  // An installed addon has no button, even while an update is fetched; stopping that is left to
  // the menu.
  if (hasButton) row->ShowActionButton(!installed && !busy);
  if (hasLabel && hasButton) {
    // Asked after both Show calls, because the answer depends on the visibility they have just
    // set.
    if (row->BothShownWithSize()) {
      row->SetLayoutRatios(50, 30);
    } else {
      row->SetLayoutRatios(80, 80);
      // An idle addon that is not installed has a hidden label and so ends up here, which puts
      // back the caption that "Stop download" replaced.
      if (!requested && !download) row->SetButtonCaption(ZString("Download & Install"));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Menu

bool ZAddonActions::ShowAddonMenu(int32_t index, ZAddonMenu& menu) {
  if (index < 0 || index >= model.addonItems.Count()) return false;
  // Set after the range check, so a bad index leaves the previous menu row in place.
  menuIndex = index;
  const ZInstallItem& item = *model.addonItems[index];
  menu = ZAddonMenu();
  menu.caption = item.GetVisualName();
  menu.heading = "Addon";
  const bool offersInstalled = item.installed;
  auto installedEntries = [&menu] {
    AddEntry(menu, kAddonReinstall);
    AddEntry(menu, kAddonUninstall);
    AddEntry(menu, kAddonMarkNotInstalled);
  };
  // Nothing can be started or stopped while the addon is being installed, so this case adds no
  // entry and the menu holds just the web page.
  if (model.itemBeingInstalled.load() == &item) {
  } else if (item.requested) {
    AddEntry(menu, kAddonStopDownload);
  } else if (item.download) {
    // download may still be set with nothing left to fetch: version 1 of 2 offers the stop entry,
    // version 2 of 2 the entries of an installed addon.
    if (!item.installed || item.itemVersion < item.highestUpdate)
      AddEntry(menu, kAddonStopDownload);
    else
      installedEntries();
  } else if (offersInstalled) {
    installedEntries();
  } else {
    AddEntry(menu, kAddonDownloadAndInstall);
  }
  AddEntry(menu, kAddonWebPage);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Pictures

ZString AddonPictureCachePath(const ZString& imageName) {
  static const char* const kPictureExtensions[] = {"jpg", "jpeg", "png", "gif", "bmp", "webp"};
  ZString extension("jpg");
  const ZString own = ExtractFileExtension(imageName);
  // The extension is copied from the table, not from the name, so "x.PNG" is cached as ".png" and
  // "x.sh" as ".jpg".
  for (const char* known : kPictureExtensions)
    if (own.EqualsNoCase(ZString(known))) extension = known;
  // The digest covers the whole name with its folders, so equal file names in different folders
  // get different cache files.
  const std::string bytes = imageName.ToUtf8();
  ZString name = Md5Hex(bytes.data(), static_cast<int64_t>(bytes.size()));
  name.Append(".");
  name.Append(extension);
  return JoinPath(ZModuleDataPaths::GetDataPath_User(ZString("AddonPictures"), false), name);
}

void FetchAddonImage(ZManagerModel& model, const ZString& url, const ZString& localPath) {
  // Nothing here clears picturesUnavailable; once set, it holds even if the server address
  // changes.
  if (model.offlineMode || model.picturesUnavailable) return;
  if (FetchPictureFile(model.serverAddress, url, localPath)) model.picturesUnavailable = true;
}

bool FetchPictureFile(const ZString& serverAddress, const ZString& url, const ZString& localPath) {
  ZMemoryStream picture;
  ZString error;
  try {
    ZHttpClient client;
    client.SetProtocols();
    client.SetMemoryLimit(kMaxPictureBytes);
    client.DownloadToMemory(PictureAddress(serverAddress, url));
    if (client.Perform(5)) {
      client.GetResponseBytes(picture, kMaxPictureBytes);
    } else if (!client.errorText.IsEmpty()) {
      error = client.errorText;
    } else {
      // Contains the phrase ContainsHttpError looks for, so a bad status ends in false and the
      // pictures after it are still tried.
      error = ZFormatter("The server returned HTTP error {0}.").ArgInt(client.responseCode).Result();
    }
  } catch (const ZException& e) {
    // A text is supplied when the exception has none, since an empty error with bytes already in
    // the picture would pass for success.
    error = e.message.IsEmpty() ? ZString("The picture could not be downloaded.") : e.message;
  }
  // An empty body without an error text counts as a failure too, and returns true because it does
  // not mention an HTTP error.
  if (!error.IsEmpty() || picture.GetSize() == 0) {
    // A missing picture is the server's answer; anything else (no connection)
    // would fail the same way for every picture after it.
    return !ContainsHttpError(error);
  }
  // A failed write is swallowed and still returns false: a problem with the local disk says
  // nothing about the server.
  try {
    ZFile::CreatePathRecursive(ExtractFilePath(localPath));
    ZFile::WriteFileSafely(localPath, [&picture](ZFileStream& out) { out.Write(picture.Data(), picture.GetSize()); });
  } catch (const ZException&) {
  }
  return false;
}
