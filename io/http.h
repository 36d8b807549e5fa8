// ZHttpClient: the one HTTPS client. One client, one easy handle, one request:
//
//   ZHttpClient client;
//   client.SetProtocols();
//   client.Post("server.example", "/api", &params);   // or Get / DownloadToMemory / DownloadToFile
//   bool ok = client.Perform(5);                        // throws ZException (code 513) on failure
//   ZString first = client.GetResponseText();
//
// A client's easy handle goes back to a small pool when the client ends, with its open
// connections: the next client to the same server reuses the connection (and its TLS
// session) with the same checks, and a connection the server closed is opened anew.
//
// HTTPS only: request and redirects are limited to https from construction on, certificates
// are always verified (against the CA bundle set with SetHttpCaBundle, else the system's), TLS
// 1.2 or newer. A client is used by one thread; the library calls its callbacks on that thread
// inside Perform. After an exception, destroy the client and build a new one.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/array.h"
#include "core/slot.h"
#include "core/string.h"
#include "io/file_lease.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"

class ZStream;
struct DownloadProgress;
struct curl_slist;
typedef void CURL;

// The bytes each entry of a download's MD5 list covers; the last block is the shorter rest.
constexpr uint32_t kMd5BlockSize = 0x100000;

// The failures of a file download after which the caller is to try again: resume after the
// verified blocks, or (the partial file gone) start from nothing.
extern const char kHttpMd5MismatchRetrying[];
extern const char kHttpRangeRefused[];
// The failures of a file download whose answer held no file at all.
extern const char kHttpAnsweredPage[];
extern const char kHttpAnsweredNothing[];
// The start of the failure of a server whose certificate did not verify.
extern const char kHttpCertificateRefused[];

// Process-wide set-up of the HTTP library, once per process, before the first client and after
// the last (the library start and stop call these).
void InitHttpLibrary();
void StopHttpLibrary();

// PEM file of the certificate authorities that every client trusts; empty: the system's store.
void SetHttpCaBundle(const ZString& path);
ZString GetHttpCaBundle();

// Routes the connections of every new client, as "HOST:PORT:CONNECT-HOST:CONNECT-PORT" (empty:
// none). Lets tests send the fixed port 443 of a POST to a local server; the certificate is
// still checked against the URL's host.
void SetHttpConnectTo(const ZString& rule);

// One parameter of a POST or of a GET with a query; the value is sent percent-encoded.
struct ZHttpField {
  ZString key;
  ZString value;
};

// One header field of a response: the name as a hashed key, the text byte by byte.
struct ZHttpHeader {
  ZHashedKey key;
  ZString value;
};

// What a memory download drives while it runs (not owned by the client). The progress window
// and bar live above this library, which holds them only as addresses for the mover below.
struct ZHttpProgressDisplay {
  void* window = nullptr;
  void* bar = nullptr;
};

// Moves a display's window and bar; registered by their owner. A call may throw (a cancelled
// window): the transfer stops and Perform rethrows it.
class ZHttpProgressMover {
 public:
  virtual ~ZHttpProgressMover() = default;
  virtual void SetWindowProgress(void* window, double share, int bar) = 0;
  virtual void SetBarPosition(void* bar, double share, bool force) = 0;
};
extern ZSlot<ZHttpProgressMover> g_httpProgressSlot;

// Parts of a URL: "https://server:8443/a/b" gives server, /a/b, 8443.
void SplitUrl(ZString url, ZString& host, ZString& path, int16_t& port);
// The text as UTF-8 with every byte percent-encoded ("%2F", upper case) but ASCII
// letters and digits and the characters of `kept` (each caller's own set, such as
// "-._~" for the unreserved characters).
ZString UrlEncode(const ZString& text, std::string_view kept);

// Hands one line to the client's download log, if it has one.
class ZHttpClient;
void WriteDownloadLog(ZHttpClient* client, const ZString& text);
namespace kv::io_internal {
struct BlockWriter;
}

class ZHttpClient {
 public:
  struct ProgressContext {
    ZHttpProgressDisplay* display = nullptr;
    DownloadProgress* progress = nullptr;
    CURL* handle = nullptr;
    ZHttpClient* client = nullptr;
  };

  ZHttpClient();
  ~ZHttpClient();
  ZHttpClient(const ZHttpClient&) = delete;
  ZHttpClient& operator=(const ZHttpClient&) = delete;

  void SetProtocols();
  void SetTimeouts(int32_t seconds);
  void SetTimeout(uint32_t seconds);
  void SetLowSpeedTime(uint32_t seconds);
  // A transfer below bytesPerSecond for the low-speed time fails as timed out.
  void SetLowSpeedLimit(uint32_t bytesPerSecond);
  void AddHeader(const ZString& name, const ZString& value);
  // Asks for the bytes first to last of the resource ("Range: bytes=first-last"), or
  // from first to its end when last is below 0. Not together with DownloadToFile's
  // resumeFrom, which asks for a range of its own.
  void SetRange(int64_t first, int64_t last);
  // An answer kept in memory longer than maxBytes fails the transfer with
  // "The HTTP response exceeds the allowed size."; below 0, no limit.
  void SetMemoryLimit(int64_t maxBytes) { memoryLimit = maxBytes; }

  void Post(const ZString& host, const ZString& path, const std::vector<ZHttpField>* params = nullptr);
  void Get(const ZString& server, const ZString& path, const std::vector<ZHttpField>* params = nullptr);
  void DownloadToMemory(const ZString& url, ZHttpProgressDisplay* display = nullptr);
  // resumeFrom: bytes already in the file that match the list, a multiple of the block size
  // (VerifyPartialDownload in io/download.h finds it). The bytes after it are cut when the
  // first verified block arrives; a server that refuses the range of a file that the list
  // confirms whole leaves the file and succeeds.
  void DownloadToFile(const ZString& url, const ZString& path, int64_t resumeFrom,
                      const ZStringArray& md5List, DownloadProgress* progress = nullptr);

  // True when the status is 2xx. maxRedirects below 2 keeps the library's own limit.
  bool Perform(int32_t maxRedirects);
  // After a file download from its start that Perform completed: a read lease on the file
  // when the system proves that no one else opened or cut it since it was created, so its
  // blocks are still the ones checked as they arrived (else none held).
  ZReadLease TakeDownloadLease() { return std::move(downloadLease); }

  ZString GetResponseText();
  ZString GetWholeResponseText() const;
  void GetResponseBytes(ZMemoryStream& out, int64_t maxBytes) const;

  bool CheckBlockMd5(uint64_t index, const uint8_t* block, size_t size) const;
  void CheckMd5();

  static size_t OnHeader(char* bytes, size_t size, size_t count, void* client);
  static size_t OnWrite(char* bytes, size_t size, size_t count, void* client);
  static size_t OnWriteVerified(char* bytes, size_t size, size_t count, void* client);
  static int OnProgress(void* context, int64_t total, int64_t received, int64_t, int64_t);

  // Read by callers after Perform.
  bool hasTls = false;
  bool hasHttp2 = false;
  bool hasHttp3 = false;
  bool isSchannel = false;
  // Where the download's own lines go (the progress lines, a resumed transfer), set by
  // callers: the writer of their log, which dates and ends each line under its own lock.
  std::function<void(const ZString&)> downloadLog;
  // Set by callers before DownloadToMemory: once it holds true, the transfer stops at
  // the library's next progress call (at least once a second, also while connecting).
  const std::atomic<bool>* stopRequested = nullptr;
  int32_t responseCode = -1;
  ZString errorText;
  std::vector<ZHttpHeader> responseHeaders;
  uint64_t BytesWritten() const { return bytesWritten.load(); }

 private:
  enum class Target { kNone, kMemory, kFile };

  void PrepareMemoryTarget();
  void CloseFile();
  void ThrowIfKept();
  void ThrowIfFileFailed();
  bool WriteTarget(const uint8_t* data, size_t size);
  bool CutStaleTail();
  // The text of a failed MD5 check: otherwise, or what the server answered instead of a file.
  ZString MismatchText(const char* otherwise) const;
  bool SeekFile(int64_t offset);
  // The verified download's checks and writes run on a thread of their own (see
  // BlockWriter): QueueBlocks hands it the first bytes of pendingData, whole blocks;
  // WriteQueuedBlocks is that thread; DrainBlocks hands over the whole blocks left, waits
  // until all are checked and written, and stops the thread, so that after it the state
  // is the one a check and write of each block on arrival would have left.
  bool QueueBlocks(size_t bytes);
  // untilEmpty: on the caller's thread, when no writer thread could be started.
  void WriteQueuedBlocks(bool untilEmpty);
  void DrainBlocks();
  // The failed transfer's own words: the library's error buffer, else its text for the code.
  ZString TransferErrorText(int code) const;
  friend void WriteDownloadLog(ZHttpClient* client, const ZString& text);

  CURL* handle = nullptr;
  bool abandonHandle = false;
  curl_slist* requestHeaders = nullptr;
  curl_slist* connectTo = nullptr;
  std::vector<std::string> headerLines;
  Target target = Target::kNone;
  std::string memory;  // the in-memory target
  int64_t memoryLimit = -1;
  ZFileStream fileStream;
  // A write lease on fileStream taken before its first byte; the read lease it became.
  bool writeLeased = false;
  ZReadLease downloadLease;
  // A resumed file keeps its bytes past the resume point until the first verified block
  // arrives: a server that refuses the range must not have cost a whole file.
  bool staleTail = false;
  ZString fileError;  // the file layer's message of the first failed write
  char transferError[256] = {};  // the library's error buffer (CURL_ERROR_SIZE)
  ZString filePath;
  size_t lineReadPosition = 0;
  uint32_t blockSize = kMd5BlockSize;
  std::atomic<uint64_t> bytesWritten{0};
  ZStringArray md5List;
  std::vector<uint8_t> pendingData;
  bool md5Mismatch = false;
  std::unique_ptr<kv::io_internal::BlockWriter> writer;
  bool noRetry = false;
  ProgressContext progressContext;
  ZString host, path, query, url;
  uint16_t port = 0;
  ZMemoryStream postBody;
  std::exception_ptr kept;  // thrown by a callback; rethrown by Perform
};
