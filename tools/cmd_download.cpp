// kvtool download URL OUT [--md5list FILE] [--ca FILE]
// With a list (one MD5 per MiB block, a line each) the file is checked block by block and a
// partial OUT is resumed after its last block that matches; without one it is fetched as is.
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/exception.h"
#include "io/download.h"
#include "io/http.h"
#include "io/memory_stream.h"
#include "tools/kvtool.h"

namespace {

constexpr size_t kBlock = 1 << 20;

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

std::string Md5Hex(const char* data, size_t size) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(data, size, d, &len, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned i = 0; i < len; ++i) hex += {kHex[d[i] >> 4], kHex[d[i] & 15]};
  return hex;
}

// Whole blocks at the start of the file that match the list.
size_t MatchingBlocks(const std::string& path, const ZStringArray& list) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buf(kBlock);
  size_t k = 0;
  while (k < static_cast<size_t>(list.Count()) && in.read(buf.data(), kBlock) &&
         in.gcount() == static_cast<std::streamsize>(kBlock)) {
    std::string hex = Md5Hex(buf.data(), kBlock);
    if (!list[static_cast<int32_t>(k)].EqualsNoCase(
            ZString::FromLatin1(hex.data(), static_cast<int32_t>(hex.size()))))
      break;
    ++k;
  }
  return k;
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

  ZHttpClient client;
  client.SetProtocols();
  if (listFile.empty()) {
    client.DownloadToMemory(url);
    if (!client.Perform(5))
      return kvtool::Fail("the server answered with status " + std::to_string(client.responseCode));
    ZMemoryStream body;
    client.GetResponseBytes(body, INT64_MAX);
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(out).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(body.Data()), body.GetSize());
    file.close();
    if (!file) return kvtool::Fail("cannot write " + out);
    std::printf("%s: %lld bytes\n", out.c_str(), static_cast<long long>(body.GetSize()));
    return 0;
  }
  ZStringArray list;
  if (!ReadList(listFile, list)) return kvtool::Fail("cannot read " + listFile);
  size_t done = MatchingBlocks(out, list);
  if (done == static_cast<size_t>(list.Count()) && done > 0) {
    std::printf("%s already complete\n", out.c_str());
    return 0;
  }
  client.DownloadToFile(url, ZString::FromUtf8(out), static_cast<int64_t>(done * kBlock), list, nullptr);
  if (!client.Perform(5))
    return kvtool::Fail("the server answered with status " + std::to_string(client.responseCode));
  std::printf("%s: %llu bytes verified\n", out.c_str(),
              static_cast<unsigned long long>(client.BytesWritten()));
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(download, "download URL OUT [--md5list FILE] [--ca FILE]",
                "download over HTTPS, checking and resuming by an MD5 list", Download);
