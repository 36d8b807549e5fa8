#include "io/http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/clock.h"
#include "core/exception.h"
#include "core/number_text.h"
#include "io/download.h"
#include "io/file.h"
#include "io/file_p.h"
#include "io/http_p.h"
#include "io/outside_file.h"
#include "text/formatter.h"

namespace {

std::mutex& SettingsMutex() {
  static std::mutex m;
  return m;
}

ZString& CaBundle() {
  static ZString path;
  return path;
}

ZString& ConnectTo() {
  static ZString rule;
  return rule;
}

bool g_libraryStarted = false;

// Far above any system's bundle (a few hundred KB).
constexpr int64_t kMaxCaBundleBytes = int64_t(8) << 20;

// The bundle's bytes, read as the other outside files are: OpenSSL's own load of a
// path waits for ever on a FIFO and reads a device without end.
std::vector<uint8_t> ReadCaBundle(const ZString& path) {
  std::vector<uint8_t> bytes;
  try {
    ReadOutsideFile(path, kMaxCaBundleBytes, bytes, ZLinks::kFollowed);
  } catch (const ZException& e) {
    kv::io_internal::Throw(ZString("Certificate bundle: ").Append(e.message));
  }
  if (bytes.empty())
    kv::io_internal::Throw(ZString("Certificate bundle: \"").Append(MarkLabelData(path)).Append("\" holds no certificates."));
  return bytes;
}

// Easy handles outlive their clients, so that the next client's request goes over the
// connection (and TLS session) the last one left open: a run's requests to its server
// share one connection instead of a handshake each. Every client sets its whole option set
// anew on the handle it takes; the library reuses a connection only for a request with the
// same host, port and TLS settings (certificate checks included), and opens a new one when
// the server has closed the old one. Guarded by SettingsMutex; emptied when the library stops.
constexpr size_t kMostIdleHandles = 4;
std::vector<CURL*>& IdleHandles() {
  // Never destroyed: a process that ends without stopping the library keeps them to the end.
  static auto* handles = new std::vector<CURL*>;
  return *handles;
}

CURL* TakeHandle() {
  {
    std::lock_guard<std::mutex> lock(SettingsMutex());
    std::vector<CURL*>& idle = IdleHandles();
    if (!idle.empty()) {
      CURL* handle = idle.back();
      idle.pop_back();
      return handle;
    }
  }
  return curl_easy_init();
}

void GiveBackHandle(CURL* handle) {
  // The options go, the connections stay.
  curl_easy_reset(handle);
  {
    std::lock_guard<std::mutex> lock(SettingsMutex());
    if (g_libraryStarted && IdleHandles().size() < kMostIdleHandles) {
      IdleHandles().push_back(handle);
      return;
    }
  }
  curl_easy_cleanup(handle);
}

constexpr const char* kUserAgent = "Vantrosk plugin manager.";
// Debian's libcurl follows redirects without limit by default; newer ones stop at 30.
constexpr long kDefaultMaxRedirects = 30;

}  // namespace

namespace kv::io_internal {

ZString Latin1(std::string_view bytes) {
  size_t zero = bytes.find('\0');
  if (zero != std::string_view::npos) bytes = bytes.substr(0, zero);
  return ZString::FromLatin1(bytes.data(), static_cast<int32_t>(bytes.size()));
}

[[noreturn]] void Throw(const ZString& message) {
  ZException::Throw(message, zexception_code::kHttpError);
}

[[noreturn]] void Throw(const std::string& message) {
  Throw(ZString::FromUtf8(message));
}

}  // namespace kv::io_internal

using kv::io_internal::Throw;

const char kHttpMd5MismatchRetrying[] = "MD5 mismatch detected, retrying.";
const char kHttpAnsweredPage[] = "The server answered with a web page instead of the file.";
const char kHttpCertificateRefused[] = "The server's certificate did not verify";
const char kHttpAnsweredNothing[] = "The server answered with nothing instead of the file.";
const char kHttpRangeRefused[] =
    "Server refused partial download (Range Error). Temporary file deleted, restarting from scratch.";

void InitHttpLibrary() {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  if (g_libraryStarted) return;
  curl_global_init(CURL_GLOBAL_ALL);
  g_libraryStarted = true;
}

void StopHttpLibrary() {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  if (!g_libraryStarted) return;
  for (CURL* handle : IdleHandles()) curl_easy_cleanup(handle);
  IdleHandles().clear();
  curl_global_cleanup();
  g_libraryStarted = false;
}

void SetHttpCaBundle(const ZString& path) {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  CaBundle() = ZString::FromUtf8(path.ToUtf8());  // a private copy: the caller's literal may go
}

void SetHttpConnectTo(const ZString& rule) {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  ConnectTo() = ZString::FromUtf8(rule.ToUtf8());
}

ZString GetHttpCaBundle() {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  return ZString::FromUtf8(CaBundle().ToUtf8());
}

// ---------------------------------------------------------------------------------------------
// Free functions

ZString UrlEncode(const ZString& text, std::string_view kept) {
  std::string in = text.ToUtf8();
  std::string out;
  out.reserve(in.size() * 3);
  for (unsigned char c : in) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        (c != 0 && kept.find(static_cast<char>(c)) != std::string_view::npos)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 15]);
    }
  }
  return ZString::FromLatin1(out.data(), static_cast<int32_t>(out.size()));
}

void SplitUrl(ZString url, ZString& host, ZString& path, int16_t& port) {
  int32_t scheme = url.FindNoCase("://");
  if (scheme >= 0) url = url.Mid(scheme + 3, url.Length());
  int32_t slash = url.Find("/");
  if (slash >= 0) {
    host = url.Mid(0, slash);
    path = url.Mid(slash, url.Length());
  } else {
    host = url;
    path = "/";
  }
  port = 443;
  int32_t colon = host.Find(":");
  if (colon < 0) return;
  int32_t i = colon + 1;
  bool negative = i < host.Length() && host[i] == u'-';
  if (negative) ++i;
  uint16_t value = 0;
  for (; i < host.Length() && host[i] >= u'0' && host[i] <= u'9'; ++i)
    value = static_cast<uint16_t>(value * 10 + (host[i] - u'0'));
  if (negative) value = static_cast<uint16_t>(-value);
  port = static_cast<int16_t>(value);
  if (port == 0) port = 443;
  host = host.Mid(0, colon);
}

// ---------------------------------------------------------------------------------------------
// Construction

ZHttpClient::ZHttpClient() {
  // Read before the handle exists, so that a bundle that cannot be used fails the
  // client whole.
  const ZString caPath = GetHttpCaBundle();
  std::vector<uint8_t> caBundle;
  if (!caPath.IsEmpty()) caBundle = ReadCaBundle(caPath);
  handle = TakeHandle();
  if (!handle) Throw(ZString("Failed to initialize libcurl"));
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  isSchannel = info->ssl_version && strcasecmp(info->ssl_version, "Schannel") == 0;
  // Only https, for the request and for every redirect: set before anything can be performed.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  if (!caPath.IsEmpty()) {
    // In place of the default bundle file, as a path would be; the default folder stays.
    curl_blob blob{caBundle.data(), caBundle.size(), CURL_BLOB_COPY};
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
  }
  std::string route;
  {
    std::lock_guard<std::mutex> lock(SettingsMutex());
    route = ConnectTo().ToUtf8();
  }
  if (!route.empty()) {
    connectTo = curl_slist_append(nullptr, route.c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo);
  }

  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
  if (info->features & CURL_VERSION_SSL) hasTls = true;
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  if (info->features & CURL_VERSION_HTTP2) {
    hasHttp2 = true;
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2_0));
  }
  if (info->features & CURL_VERSION_HTTP3) {
    hasHttp3 = true;
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_3));
  }
  curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS,
                   static_cast<long>(CURLSSLOPT_NO_REVOKE | CURLSSLOPT_NATIVE_CA));
  curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
  requestHeaders = curl_slist_append(requestHeaders, "Accept: */*");
  requestHeaders = curl_slist_append(requestHeaders, "Accept-Language: en-US,en;q=0.9");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, requestHeaders);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &ZHttpClient::OnHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kDefaultMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
  curl_easy_setopt(handle, CURLOPT_AUTOREFERER, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 600L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 0L);
  curl_easy_setopt(handle, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "identity");
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, 60L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, 30L);
#if LIBCURL_VERSION_NUM >= 0x080900  // older libraries leave the probe count to the system
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPCNT, 3L);
#endif
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 100L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 30L);
  static_assert(sizeof transferError >= CURL_ERROR_SIZE);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transferError);
}

ZHttpClient::~ZHttpClient() {
  if (abandonHandle)
    handle = nullptr;  // a handle that failed name resolution may hang in cleanup
  else if (handle)
    GiveBackHandle(handle);
  curl_slist_free_all(requestHeaders);
  curl_slist_free_all(connectTo);
  // Perform drains the writer; this only ends a thread that an interrupted one left.
  if (writer) {
    writer->stopped.store(true);
    writer->Close();
  }
  fileStream.Close();
}

void ZHttpClient::SetProtocols() {
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
}

void ZHttpClient::SetTimeouts(int32_t seconds) {
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(seconds / 2));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(seconds));
  noRetry = true;
}

void ZHttpClient::SetTimeout(uint32_t seconds) {
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(seconds));
}

void ZHttpClient::SetLowSpeedTime(uint32_t seconds) {
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(seconds));
}

void ZHttpClient::SetLowSpeedLimit(uint32_t bytesPerSecond) {
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(bytesPerSecond));
}

void ZHttpClient::AddHeader(const ZString& name, const ZString& value) {
  ZString line;
  AssignFromFormatter(line, ZFormatter("{0}: {1}").ArgString(name).ArgString(value));
  headerLines.push_back(line.ToUtf8());
  requestHeaders = curl_slist_append(requestHeaders, headerLines.back().c_str());
}

void ZHttpClient::SetRange(int64_t first, int64_t last) {
  ZString range;
  if (last < 0)
    AssignFromFormatter(range, ZFormatter("bytes={0}-").ArgInt(first));
  else
    AssignFromFormatter(range, ZFormatter("bytes={0}-{1}").ArgInt(first).ArgInt(last));
  AddHeader(ZString("Range"), range);
}

// ---------------------------------------------------------------------------------------------
// Requests answered into memory

void ZHttpClient::PrepareMemoryTarget() {
  filePath.Clear();
  memory.clear();
  lineReadPosition = 0;
  target = Target::kMemory;
}

namespace {

std::string EncodeParams(const std::vector<ZHttpField>& params) {
  std::string text;
  for (size_t i = 0; i < params.size(); ++i) {
    if (i > 0) text.push_back('&');
    text += params[i].key.ToUtf8();
    text.push_back('=');
    text += UrlEncode(params[i].value, "").ToUtf8();
  }
  return text;
}

}  // namespace

void ZHttpClient::Post(const ZString& host_, const ZString& path_, const std::vector<ZHttpField>* params) {
  responseCode = -1;
  host = host_;
  int32_t slashes = host.FindNoCase("//");
  if (slashes > 0) host.Remove(0, slashes + 2);
  path = path_;
  port = 443;
  PrepareMemoryTarget();
  AssignFromFormatter(url, ZFormatter("https://{0}:{1}{2}").ArgString(host).ArgInt(port).ArgString(path));
  curl_easy_setopt(handle, CURLOPT_URL, url.ToUtf8().c_str());
  curl_easy_setopt(handle, CURLOPT_POST, 1L);
  postBody.Clear();
  if (params) {
    std::string body = EncodeParams(*params);
    postBody.Write(body.data(), static_cast<int64_t>(body.size()));
  }
  // The library keeps its own copy of the body.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody.GetSize()));
  curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS,
                   postBody.GetSize() > 0 ? reinterpret_cast<const char*>(postBody.Data()) : "");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &ZHttpClient::OnWrite);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
}

void ZHttpClient::Get(const ZString& server, const ZString& path_, const std::vector<ZHttpField>* params) {
  responseCode = -1;
  postBody.Clear();
  host = server;
  path = path_;
  port = 443;
  query.Clear();
  if (params && !params->empty()) {
    std::string q(1, '?');
    q += EncodeParams(*params);
    query = ZString::FromUtf8(q);
  }
  ZString full = server;
  full.Append(path);
  full.Append(query);
  url = full;
  PrepareMemoryTarget();
  curl_easy_setopt(handle, CURLOPT_URL, url.ToUtf8().c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &ZHttpClient::OnWrite);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
}

// ---------------------------------------------------------------------------------------------
// Callbacks

size_t ZHttpClient::OnHeader(char* bytes, size_t size, size_t count, void* client) {
  size_t n = size * count;
  auto* self = static_cast<ZHttpClient*>(client);
  if (!self) return n;
  try {
    std::string_view line(bytes, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
      self->responseHeaders.clear();  // a redirect or an interim answer starts a new set
      return n;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return n;
    size_t v = colon + 1;
    while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
    ZHttpHeader h;
    h.key.Assign(ZString::FromLatin1(line.data(), static_cast<int32_t>(colon)));
    h.value = ZString::FromLatin1(line.data() + v, static_cast<int32_t>(line.size() - v));
    self->responseHeaders.push_back(std::move(h));
  } catch (...) {
  }
  return n;
}

size_t ZHttpClient::OnWrite(char* bytes, size_t size, size_t count, void* client) {
  size_t n = size * count;
  auto* self = static_cast<ZHttpClient*>(client);
  if (self && self->target == Target::kMemory) {
    // An announced length over the limit is refused before its first bytes are kept.
    curl_off_t announced = -1;
    if (self->memoryLimit >= 0 && self->memory.empty())
      curl_easy_getinfo(self->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (self->memoryLimit >= 0 && (self->memory.size() + n > static_cast<uint64_t>(self->memoryLimit) ||
                                   announced > static_cast<curl_off_t>(self->memoryLimit))) {
      if (!self->kept)
        self->kept = std::make_exception_ptr(ZException(ZString(), ZString("The HTTP response exceeds the allowed size."), zexception_code::kHttpError));
      return 0;
    }
    try {
      self->memory.append(bytes, n);
    } catch (...) {
      return 0;  // out of memory: losing bytes silently would corrupt the answer
    }
  }
  return n;
}

// ---------------------------------------------------------------------------------------------
// Perform

void ZHttpClient::ThrowIfKept() {
  if (!kept) return;
  std::exception_ptr e = kept;
  kept = nullptr;
  CloseFile();
  std::rethrow_exception(e);
}

void ZHttpClient::ThrowIfFileFailed() {
  if (fileError.IsEmpty()) return;
  fileStream.Close();
  Throw("Failed to write file " + filePath.ToUtf8() + ". " + fileError.ToUtf8());
}

void ZHttpClient::CloseFile() {
  if (fileStream.IsOpen()) fileStream.Close();
}

bool ZHttpClient::CutStaleTail() {
  if (!staleTail) return true;
  try {
    fileStream.Truncate();  // at the resume point, where the stream stands
  } catch (const ZException& e) {
    if (fileError.IsEmpty()) fileError = e.message;
    return false;
  }
  staleTail = false;
  return true;
}

bool ZHttpClient::SeekFile(int64_t offset) {
  try {
    fileStream.Seek(offset, 0);
  } catch (const ZException& e) {
    if (fileError.IsEmpty()) fileError = e.message;
    return false;
  }
  return true;
}

ZString ZHttpClient::TransferErrorText(int code) const {
  if (transferError[0]) return kv::io_internal::Latin1(transferError);
  return ZString::FromUtf8(curl_easy_strerror(static_cast<CURLcode>(code)));
}

bool ZHttpClient::Perform(int32_t maxRedirects) {
  if (!handle) Throw(ZString("cURL not initialized"));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, requestHeaders);
  if (maxRedirects >= 2) curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(maxRedirects));
  responseHeaders.clear();
  errorText.Clear();
  transferError[0] = 0;

  auto afterPerform = [this]() {
    ThrowIfKept();
    if (md5Mismatch) Throw(MismatchText(kHttpMd5MismatchRetrying));
    ThrowIfFileFailed();
  };
  CURLcode rc = curl_easy_perform(handle);
  DrainBlocks();
  afterPerform();
  long code = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
  responseCode = static_cast<int32_t>(code);

  switch (rc) {
    case CURLE_OK:
      CheckMd5();
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
      if (!noRetry) {
        ZSleepMs(100);
        if (target == Target::kFile) {
          pendingData.clear();
          uint64_t good = bytesWritten.load();
          WriteDownloadLog(this, ZString::FromUtf8(TransferErrorText(rc).ToUtf8() + "; resuming at " +
                                                   std::to_string(good) + " bytes."));
          if (!SeekFile(static_cast<int64_t>(good))) ThrowIfFileFailed();
          curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(good));
        } else if (target == Target::kMemory) {
          memory.clear();
        }
        transferError[0] = 0;
        rc = curl_easy_perform(handle);
        DrainBlocks();
        afterPerform();
        if (rc == CURLE_OK) CheckMd5();
      }
      if (rc == CURLE_COULDNT_RESOLVE_HOST) abandonHandle = true;
      // Not thrown, so the caller's message needs the transfer's own words.
      if (rc != CURLE_OK) errorText = TransferErrorText(rc);
      code = 0;
      if (rc == CURLE_OK) curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
      responseCode = static_cast<int32_t>(code);
      break;
    case CURLE_RANGE_ERROR: {
      CloseFile();
      // Nothing was written yet: a file that the list confirms whole is the download.
      if (!filePath.IsEmpty() && md5List.Count() > 0) {
        ZVerifiedPart part;
        try {
          part = VerifyPartialDownload(filePath, md5List);
        } catch (const ZException&) {
        }
        if (part.complete) {
          bytesWritten.exchange(static_cast<uint64_t>(part.bytes));
          return static_cast<uint32_t>(responseCode - 200) < 100;
        }
      }
      if (!filePath.IsEmpty() && ZFile::PathExists(filePath)) {
        try {
          ZFile::DeleteTreeRecursive(filePath);
        } catch (const ZException&) {
        }
      }
      Throw(ZString(kHttpRangeRefused));
    }
    case CURLE_ABORTED_BY_CALLBACK:
      CloseFile();
      if (progressContext.progress && kv::io_internal::ProgressFraction(progressContext.progress) == 0.0)
        Throw(ZString());
      Throw(ZString("Current download has been aborted."));
    case CURLE_HTTP_RETURNED_ERROR:
      CloseFile();
      throw ZExceptionFromFormatter(ZString(),
                                    ZFormatter("The server returned HTTP error {0}.").ArgInt(responseCode),
                                    zexception_code::kHttpError);
    default: {
      CloseFile();
      if (rc == CURLE_UNSUPPORTED_PROTOCOL) {
        long redirects = 0;
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects);
        for (CURLINFO info : {CURLINFO_REDIRECT_URL, CURLINFO_EFFECTIVE_URL}) {
          if (info == CURLINFO_EFFECTIVE_URL && redirects == 0) continue;  // the caller's own address
          char* next = nullptr;
          if (curl_easy_getinfo(handle, info, &next) == CURLE_OK && next != nullptr &&
              std::string_view(next).substr(0, 5) == "http:")
            Throw(ZString("The server redirected to an unencrypted address (")
                      .Append(MarkLabelData(ZString::FromUtf8(next)))
                      .Append("), which is refused."));
        }
      }
      if (rc == CURLE_PEER_FAILED_VERIFICATION) {
        // The verifier's own reason, which says what a user can act on.
        std::string reason = transferError;
        const std::string prefix = "SSL certificate problem: ";
        if (reason.rfind(prefix, 0) == 0) reason.erase(0, prefix.size());
        if (reason.empty()) reason = curl_easy_strerror(rc);
        Throw(std::string(kHttpCertificateRefused) + " (" + reason + ").");
      }
      Throw(std::string(curl_easy_strerror(rc)));
    }
  }
  if (fileStream.IsOpen()) {
    try {
      fileStream.Flush();
    } catch (const ZException& e) {
      if (fileError.IsEmpty()) fileError = e.message;
    }
    bool closed = true;
    std::string sys;
    if (writeLeased && fileError.IsEmpty() && kv::io_internal::ToSystemPath(filePath, &sys))
      downloadLease.TakeOver(sys, fileStream.Descriptor(), [&] { return closed = fileStream.Close(); });
    if (fileStream.IsOpen()) closed = fileStream.Close();
    if (!closed && fileError.IsEmpty()) fileError = ZString("closing the file failed.");
    if (!fileError.IsEmpty()) downloadLease.Release();
    ThrowIfFileFailed();
  }
  return static_cast<uint32_t>(responseCode - 200) < 100;
}

// ---------------------------------------------------------------------------------------------
// Readers

namespace {

[[noreturn]] void ThrowNotInMemory() {
  Throw(ZString("The HTTP response was not downloaded into memory."));
}

}  // namespace

ZString ZHttpClient::GetResponseText() {
  if (target != Target::kMemory) ThrowNotInMemory();
  if (lineReadPosition >= memory.size()) return ZString();
  size_t end = memory.find('\n', lineReadPosition);
  size_t next = end == std::string::npos ? memory.size() : end + 1;
  if (end == std::string::npos) end = memory.size();
  ZString line =
      kv::io_internal::Latin1(std::string_view(memory).substr(lineReadPosition, end - lineReadPosition));
  lineReadPosition = next;
  return line;
}

ZString ZHttpClient::GetWholeResponseText() const {
  if (target != Target::kMemory) ThrowNotInMemory();
  return kv::io_internal::Latin1(memory);
}

void ZHttpClient::GetResponseBytes(ZMemoryStream& out, int64_t maxBytes) const {
  if (target != Target::kMemory) ThrowNotInMemory();
  out.Clear();
  int64_t n = std::min<int64_t>(static_cast<int64_t>(memory.size()), std::max<int64_t>(maxBytes, 0));
  if (n > 0) out.Write(memory.data(), n);
  out.Seek(0, 0);
}
