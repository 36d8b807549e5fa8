// Small downloads from the maker's server into memory, and where the server is.
//
//   ZMemoryStream body;
//   ZString error = DownloadFile(runContext, ZString("/download/KIVERNODATABASE.xml"), body, false, nullptr);
//   if (error.IsEmpty() && !LooksLikeHtml(body)) ...   // body holds the whole response
//
// Pitfalls:
//  - Every failure is the returned text (already logged); nothing is thrown.
//  - An empty body with an empty text is a success: callers that need data test the size.
//  - Only small files: the whole body is held in memory, and an answer longer than
//    kDownloadFileMaxBytes fails with "The HTTP response exceeds the allowed size.".
#pragma once

#include "core/string.h"

struct ZRunContext;

// Far above the largest list the server sends (the database is some tens of MB).
constexpr int64_t kDownloadFileMaxBytes = int64_t(128) << 20;

class ZMemoryStream;
struct ZHttpProgressDisplay;

// Takes the server and the certificate authorities of this run: the settings
// "WebAddress" and "CaBundlePath" of "Settings.xml" in the user data folder, each
// overridden for one run by KIVERNO_WEB_ADDRESS and KIVERNO_CA_BUNDLE. The address
// is always made an https one; an empty CA bundle keeps the system's store. Sets
// the run's webAddress and serverAddress and the HTTP library's CA bundle, and the
// run's low-speed window from "LowSpeedSeconds" (none: the defaults; anything but a whole number from 1
// to 3600: the defaults and a line in the log).
void LoadServerSettings(ZRunContext& runContext);

// GETs the base (the run's serverAddress when fromServer, else its webAddress) followed by the path
// into target, following at most 5 redirects over https only. Returns "" on success,
// else the error text. Once the run's engineStopRequested is set the transfer stops
// within about a second, with an error.
ZString DownloadFile(ZRunContext& runContext, ZString urlPath, ZMemoryStream& target, bool fromServer,
                     ZHttpProgressDisplay* progressWindow);
