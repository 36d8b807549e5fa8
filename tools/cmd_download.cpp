// kvtool download URL OUT [--md5list FILE] [--ca FILE]
// With a list (one MD5 per MiB block, a line each) the file is checked block by block and a
// partial OUT is resumed after its last block that matches; a failed block or a server that
// refuses the range is tried again (a few times) from what the list still confirms. Without a
// list the file is fetched as is, replacing OUT only once it has arrived whole.
#include <cstdio>
#include <fstream>

#include "core/exception.h"
#include "core/path.h"
#include "io/download.h"
#include "io/file.h"
#include "io/http.h"
#include "io/memory_stream.h"
#include "tools/kvtool.h"

namespace {

constexpr int kAttempts = 3;

bool ReadList(const std::string& path, ZStringArray& list) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    if (!line.empty()) list.Add(ZString::FromUtf8(line));
  }
  return true;
}

// Why Perform returned false: the transfer's own error when there was one, else the status.
std::string FailureText(const ZHttpClient& client) {
  if (!client.errorText.IsEmpty()) return client.errorText.ToUtf8();
  return "the server answered with status " + std::to_string(client.responseCode);
}

int DownloadUnverified(ZHttpClient& client, const ZString& url, const std::string& out) {
  client.DownloadToMemory(url);
  if (!client.Perform(5)) return kvtool::Fail(FailureText(client));
  ZMemoryStream body;
  client.GetResponseBytes(body, INT64_MAX);
  const ZString path = ZString::FromUtf8(out);
  ZString folder = ExtractFilePath(path);
  if (!folder.IsEmpty() && !ZFile::PathExists(folder)) ZFile::CreatePathRecursive(folder);
  ZFile::SaveStreamSafely(path, body);
  std::printf("%s: %lld bytes, not verified (no MD5 list)\n", out.c_str(),
              static_cast<long long>(body.GetSize()));
  return 0;
}

int DownloadVerified(const ZString& url, const std::string& out, const ZStringArray& list) {
  const ZString path = ZString::FromUtf8(out);
  for (int attempt = 1;; ++attempt) {
    ZVerifiedPart part = VerifyPartialDownload(path, list);
    if (part.complete) {
      std::printf("%s already complete\n", out.c_str());
      return 0;
    }
    ZHttpClient client;
    client.SetProtocols();
    try {
      client.DownloadToFile(url, path, part.bytes, list, nullptr);
      if (!client.Perform(5)) return kvtool::Fail(FailureText(client));
    } catch (const ZException& e) {
      const bool mismatch = e.message == kHttpMd5MismatchRetrying;
      const bool refused = e.message == kHttpRangeRefused;
      if (!mismatch && !refused) throw;
      // The messages promise another attempt: print them only when one follows.
      if (attempt < kAttempts) {
        std::fprintf(stderr, "kvtool: %s\n", WithoutLabelMarks(e.message).ToUtf8().c_str());
        continue;
      }
      return kvtool::Fail(mismatch ? "MD5 mismatch detected; gave up after " + std::to_string(kAttempts) +
                                         " attempts"
                                   : "the server refused the partial download; the partial file was deleted");
    }
    std::printf("%s: %llu bytes verified\n", out.c_str(), static_cast<unsigned long long>(client.BytesWritten()));
    return 0;
  }
}

int Download(const std::vector<std::string>& args) {
  static const char* kUsage = "download URL OUT [--md5list FILE] [--ca FILE]";
  std::vector<std::string> pos;
  std::string listFile, ca;
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--md5list" || args[i] == "--ca") && i + 1 < args.size()) {
      (args[i] == "--ca" ? ca : listFile) = args[i + 1];
      ++i;
    } else if (args[i].rfind("--", 0) == 0) {
      return kvtool::Usage(kUsage);
    } else {
      pos.push_back(args[i]);
    }
  }
  if (pos.size() != 2) return kvtool::Usage(kUsage);
  InitHttpLibrary();
  if (!ca.empty()) SetHttpCaBundle(ZString::FromUtf8(ca));
  const ZString url = ZString::FromUtf8(pos[0]);
  const std::string& out = pos[1];
  try {
    if (listFile.empty()) {
      ZHttpClient client;
      client.SetProtocols();
      return DownloadUnverified(client, url, out);
    }
    ZStringArray list;
    if (!ReadList(listFile, list)) return kvtool::Fail("cannot read " + listFile);
    return DownloadVerified(url, out, list);
  } catch (const ZException& e) {
    return kvtool::Fail(e.message.ToUtf8());
  }
}

}  // namespace

KV_TOOL_COMMAND(download, "download URL OUT [--md5list FILE] [--ca FILE]",
                "download over HTTPS, checking and resuming by an MD5 list", Download);
