/*
 * Settles which server a run talks to and fetches small files from it into memory.
 * LoadServerSettings has to run first when the settings are to count, because it stores the base
 * addresses in the run context and the certificate bundle in the HTTP library, and DownloadFile
 * builds its URLs from those addresses. DownloadFile turns the ZExceptions of its transfer into a
 * returned text, where an empty text means success. The low-speed window stored with the addresses
 * is not applied by DownloadFile; the larger transfers to disk read it.
 */
#include "manager/engine/download_file.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "core/exception.h"
#include "core/path.h"
#include "data/data_file.h"
#include "data/data_item.h"
#include "io/file.h"
#include "io/http.h"
#include "io/memory_stream.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"


namespace {

// Both bounds are inclusive: 1 and 3600 are accepted, 0 and 3601 are not.
constexpr uint32_t kLowSpeedSecondsMin = 1;
constexpr uint32_t kLowSpeedSecondsMax = 3600;

// The environment variable wins over the setting, but one that is set to nothing counts as not
// set, so it cannot blank out a value from the file.
ZString SettingOrEnvironment(const ZDataItem& settings, const char* key, const char* variable) {
  if (const char* value = std::getenv(variable); value != nullptr && *value != 0) return ZString::FromUtf8(value);
  return settings.GetAttributeText(ZHashedKey(key), ZString());
}

}  // namespace

void LoadServerSettings(ZRunContext& runContext) {
  ZDataItem settings;
  const ZString path = JoinPath(runContext.userDataFolder, ZString("Settings.xml"));
  // A missing file is no error and leaves the settings empty. A read that throws may have filled
  // in a part, which the handler drops so that no half-read settings apply; the environment
  // variables still count afterwards.
  try {
    if (ZFile::PathExists(path)) LoadXmlFromFile(settings, path);
  } catch (const ZException& e) {
    // The start-up reports a damaged file; the run goes on with the defaults.
    settings.Clear();
    runContext.log.Write(ZString("The server settings could not be read: ").Append(e.message));
  }
  // No settings: the built-in host and the system's certificate store.
  ZString address = SettingOrEnvironment(settings, "WebAddress", "KIVERNO_WEB_ADDRESS");
  // Spaces go before the slashes, otherwise a trailing space would hide the slash: "
  // mirror.example/ " becomes "mirror.example". Trailing slashes must go because DownloadFile
  // appends paths that begin with one.
  address.TrimLeft();
  address.TrimRight();
  while (!address.IsEmpty() && address[address.Length() - 1] == u'/') address.Remove(address.Length() - 1, 1);
  // An address made only of slashes is empty by now and also selects the built-in host.
  runContext.webAddress = address.IsEmpty() ? ZString(kBuiltInWebAddress) : ForceHttpsUrl(address);
  runContext.serverAddress = runContext.webAddress;
  ZString ca = SettingOrEnvironment(settings, "CaBundlePath", "KIVERNO_CA_BUNDLE");
  ca.TrimLeft();
  ca.TrimRight();
  // Called for an empty path too, which resets a bundle set by an earlier load.
  SetHttpCaBundle(ca);
  // Tests shorten the wait before a trickling transfer counts as stalled.
  runContext.lowSpeedSeconds = 0;
  // Looks for the attribute itself, so that a missing one stays silent while an empty one is
  // logged as invalid.
  if (settings.FindAttribute(ZHashedKey("LowSpeedSeconds")) != nullptr) {
    const ZString lowSpeed = settings.GetAttributeText(ZHashedKey("LowSpeedSeconds"), ZString());
    // Read strictly: a number the integer reading would wrap, round or cut could keep a
    // trickle alive for ever or end a sound transfer at once.
    const std::string text = lowSpeed.ToUtf8();
    uint32_t seconds = 0;
    // At most four digits keep the value at 9999 or below, so the conversion cannot overflow.
    // "3601" passes here and fails the range check; " 5" and "7.9" fail on a character that is no
    // digit.
    bool whole = !text.empty() && text.size() <= 4;
    for (const char c : text) whole = whole && c >= '0' && c <= '9';
    if (whole) seconds = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    if (whole && seconds >= kLowSpeedSecondsMin && seconds <= kLowSpeedSecondsMax)
      runContext.lowSpeedSeconds = seconds;
    else
      runContext.log.Write(ZString("LowSpeedSeconds \"")
                               .Append(lowSpeed)
                               .Append("\" is not a whole number of seconds from 1 to 3600: the defaults are used."));
  }
  runContext.log.Write(ZString("Server: ")
                           .Append(runContext.webAddress)
                           .Append(ca.IsEmpty() ? ", system certificates" : ", certificates ")
                           .Append(ca));
}

ZString DownloadFile(ZRunContext& runContext, ZString urlPath, ZMemoryStream& target, bool fromServer,
                     ZHttpProgressDisplay* progressWindow) {
  runContext.log.Write(ZString("\nDownloading file ").Append(urlPath));
  ZString url = fromServer ? runContext.serverAddress : runContext.webAddress;
  url.Append(urlPath);
  try {
    ZHttpClient client;
    client.SetProtocols();
    client.SetMemoryLimit(kDownloadFileMaxBytes);
    // A run that is ending waits for no server.
    client.stopRequested = &runContext.engineStopRequested;
    if (url.FindNoCase(ZString("ConnectionTest.pkgm")) >= 0) {
      runContext.log.Write(ZString("TLS available: ").Append(client.hasTls ? "1" : "0"));
      client.SetTimeouts(16);
    }
    // Only errors thrown while the request is set up get the "Cannot contact the server." prefix.
    // Those from the transfer or from reading the response reach the outer handler, which returns
    // their message unchanged, as for an HTTP 404.
    try {
      client.DownloadToMemory(url, progressWindow);
    } catch (const ZException& e) {
      const ZString result = ZString("Cannot contact the server. ").Append(e.message);
      runContext.log.Write(ZString("  ").Append(result));
      return result;
    }
    // A false result means that no server answered; an HTTP error status arrives as an exception
    // instead. The argument is the redirect limit.
    if (!client.Perform(5)) {
      const ZString result = ZString("Cannot download the file. ")
                                 .Append("No response from the server, please check your internet connection.");
      runContext.log.Write(ZString("  ").Append(result));
      return result;
    }
    // The target is first touched here, so a failure in the steps before leaves it as the caller
    // passed it.
    client.GetResponseBytes(target, kDownloadFileMaxBytes);
  } catch (const ZException& e) {
    runContext.log.Write(ZString("  Exception ").Append(e.message));
    return e.message;
  }
  runContext.log.Write(ZString("  success"));
  return ZString();
}
