#include "manager/engine/download_file.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "app/run_state.h"
#include "core/exception.h"
#include "core/path.h"
#include "data/data_item.h"
#include "io/file_stream.h"
#include "io/http.h"
#include "io/memory_stream.h"
#include "manager/helpers/engine_helpers.h"

const char kBuiltInWebAddress[] = "https://www.vantrosk.com";
ZString ServerAddress(kBuiltInWebAddress);

namespace {

ZString SettingOrEnvironment(const ZDataItem& settings, const char* key, const char* variable) {
  if (const char* value = std::getenv(variable); value != nullptr && *value != 0) return ZString::FromUtf8(value);
  return settings.GetAttributeText(ZHashedString(key), ZString());
}

}  // namespace

void LoadServerSettings() {
  ZDataItem settings;
  try {
    ZFileStream in(JoinPath(UserDataFolder, ZString("Settings.xml")), ZFileStream::ModeRead);
    settings.ReadXml(in, false);
  } catch (const ZException&) {
    // No settings yet: the built-in host and the system's certificate store.
  }
  ZString address = SettingOrEnvironment(settings, "WebAddress", "KIVERNO_WEB_ADDRESS");
  address.TrimLeft();
  address.TrimRight();
  while (!address.IsEmpty() && address[address.Length() - 1] == u'/') address.Remove(address.Length() - 1, 1);
  WebAddress = address.IsEmpty() ? ZString(kBuiltInWebAddress) : ForceHttpsUrl(address);
  ServerAddress = WebAddress;
  ZString ca = SettingOrEnvironment(settings, "CaBundlePath", "KIVERNO_CA_BUNDLE");
  ca.TrimLeft();
  ca.TrimRight();
  SetHttpCaBundle(ca);
  WriteToLog(ZString("Server: ").Append(WebAddress).Append(ca.IsEmpty() ? ", system certificates" : ", certificates ")
                 .Append(ca));
}

ZString DownloadFile(ZString urlPath, ZMemoryStream& target, bool fromServer, ZHttpProgressDisplay* progressWindow) {
  WriteToLog(ZString("\nDownloading file ").Append(urlPath));
  ZString url = fromServer ? ServerAddress : WebAddress;
  url.Append(urlPath);
  try {
    ZHttpClient client;
    client.SetProtocols();
    if (url.FindNoCase(ZString("ConnectionTest.pkgm")) >= 0) {
      WriteToLog(ZString("TLS available: ").Append(client.hasTls ? "1" : "0"));
      client.SetTimeouts(16);
    }
    try {
      client.DownloadToMemory(url, progressWindow);
    } catch (const ZException& e) {
      const ZString result = ZString("Cannot contact the server. ").Append(e.message);
      WriteToLog(ZString("  ").Append(result));
      return result;
    }
    if (!client.Perform(5)) {
      const ZString result = ZString("Cannot download the file. ")
                                 .Append("No response from the server, please check your internet connection.");
      WriteToLog(ZString("  ").Append(result));
      return result;
    }
    client.GetResponseBytes(target, std::numeric_limits<int64_t>::max());
  } catch (const ZException& e) {
    WriteToLog(ZString("  Exception ").Append(e.message));
    return e.message;
  }
  WriteToLog(ZString("  success"));
  return ZString();
}
