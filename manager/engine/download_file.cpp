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

ZString SettingOrEnvironment(const ZDataItem& settings, const char* key, const char* variable) {
  if (const char* value = std::getenv(variable); value != nullptr && *value != 0) return ZString::FromUtf8(value);
  return settings.GetAttributeText(ZHashedKey(key), ZString());
}

}  // namespace

void LoadServerSettings(ZRunContext& runContext) {
  ZDataItem settings;
  const ZString path = JoinPath(runContext.userDataFolder, ZString("Settings.xml"));
  try {
    if (ZFile::PathExists(path)) LoadXmlFromFile(settings, path);
  } catch (const ZException& e) {
    // The start-up reports a damaged file; the run goes on with the defaults.
    settings.Clear();
    runContext.log.Write(ZString("The server settings could not be read: ").Append(e.message));
  }
  // No settings: the built-in host and the system's certificate store.
  ZString address = SettingOrEnvironment(settings, "WebAddress", "KIVERNO_WEB_ADDRESS");
  address.TrimLeft();
  address.TrimRight();
  while (!address.IsEmpty() && address[address.Length() - 1] == u'/') address.Remove(address.Length() - 1, 1);
  runContext.webAddress = address.IsEmpty() ? ZString(kBuiltInWebAddress) : ForceHttpsUrl(address);
  runContext.serverAddress = runContext.webAddress;
  ZString ca = SettingOrEnvironment(settings, "CaBundlePath", "KIVERNO_CA_BUNDLE");
  ca.TrimLeft();
  ca.TrimRight();
  SetHttpCaBundle(ca);
  // Tests shorten the wait before a trickling transfer counts as stalled.
  const int32_t lowSpeed = settings.GetAttributeInt(ZHashedKey("LowSpeedSeconds"), 0);
  runContext.lowSpeedSeconds = lowSpeed > 0 ? static_cast<uint32_t>(lowSpeed) : 0;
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
    try {
      client.DownloadToMemory(url, progressWindow);
    } catch (const ZException& e) {
      const ZString result = ZString("Cannot contact the server. ").Append(e.message);
      runContext.log.Write(ZString("  ").Append(result));
      return result;
    }
    if (!client.Perform(5)) {
      const ZString result = ZString("Cannot download the file. ")
                                 .Append("No response from the server, please check your internet connection.");
      runContext.log.Write(ZString("  ").Append(result));
      return result;
    }
    client.GetResponseBytes(target, kDownloadFileMaxBytes);
  } catch (const ZException& e) {
    runContext.log.Write(ZString("  Exception ").Append(e.message));
    return e.message;
  }
  runContext.log.Write(ZString("  success"));
  return ZString();
}
