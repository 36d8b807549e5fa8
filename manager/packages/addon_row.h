// The logic of one addon row of the addons tab: the status text, button and layout
// that ZInstallItem::UpdateRow gives the row's controls, the entries of the addon
// menu (ZAddonActions::ShowAddonMenu), and the addon pictures fetched into the
// picture cache. The drawing belongs to the window; it implements the controls.
//
// Pitfalls:
//  - UpdateRow runs on the GUI thread only; the worker raises the model's
//    rows-changed flag instead.
//  - Picture names come from the server: the cached file is named by us (a digest
//    of the name and an image extension), never by the server's text.
#pragma once

#include <cstdint>

#include "core/string.h"

class ZManagerModel;

// The row's status label and action button, as the window system gives them.
class ZAddonRowControls {
 public:
  virtual ~ZAddonRowControls() = default;
  virtual bool HasStatusLabel() const = 0;
  virtual bool HasActionButton() const = 0;
  // finished: the text tells a finished state ("Installed version ..."), shown
  // differently from pending ones.
  virtual void SetStatusText(const ZString& text, bool finished) = 0;
  virtual void ShowStatusLabel(bool shown) = 0;
  virtual void ShowActionButton(bool shown) = 0;
  virtual void EnableActionButton(bool) {}
  virtual void SetButtonCaption(const ZString& caption) = 0;
  // Both shown with all their ancestors and of positive size.
  virtual bool BothShownWithSize() const = 0;
  // The horizontal layout ratios ("layoutratiox") of button and label.
  virtual void SetLayoutRatios(int32_t button, int32_t label) = 0;
};

// Where the picture of an image name is cached: "AddonPictures" in the user data
// folder, a name of 32 hexadecimal digits and the image's extension ("jpg" for
// anything that is not a known picture extension).
ZString AddonPictureCachePath(const ZString& imageName);

// Fetches one picture from the server (url relative to the model's server address,
// or a whole address) into localPath, replacing it safely. A failure other than an
// HTTP error status sets the model's pictures-unavailable flag, which stops the
// pictures that follow; nothing is written on a failure.
void FetchAddonImage(ZManagerModel& model, const ZString& url, const ZString& localPath);
// The same from the server at serverAddress, without the model: true when the download
// failed otherwise than by an HTTP error status (the pictures after it would fail the
// same way). Safe on any thread.
bool FetchPictureFile(const ZString& serverAddress, const ZString& url, const ZString& localPath);
