// What the two download benchmarks share: the 256 MiB file they fetch (xorshift
// noise, so no layer can compress it), its MD5 per MiB, the tests' HTTPS server with
// the HTTP library pointed at its certificate authority, and the peer, the curl
// command-line tool writing the same file.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/hash_stream.h"
#include "io/http.h"
#include "tests/support/https_server.h"

extern char** environ;

namespace kvbench {

constexpr size_t kDownloadSize = 256u << 20;
constexpr size_t kDownloadBlock = 1u << 20;

inline std::string DownloadBytes() {
  std::string data(kDownloadSize, '\0');
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i + 8 <= kDownloadSize; i += 8) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    std::memcpy(&data[i], &x, 8);
  }
  return data;
}

// One MD5 (hex) per MiB of the data, as an MD5 list holds them.
inline std::vector<ZString> DownloadBlockMd5s(const std::string& data) {
  std::vector<ZString> md5s;
  for (size_t at = 0; at < data.size(); at += kDownloadBlock)
    md5s.push_back(Md5Hex(data.data() + at, kDownloadBlock));
  return md5s;
}

// The server over `root`, with the HTTP library set up to trust it.
inline std::unique_ptr<kvtest::HttpsServer> StartDownloadServer(const std::string& root) {
  auto server = std::make_unique<kvtest::HttpsServer>(root);
  InitHttpLibrary();
  SetHttpCaBundle(ZString::FromUtf8(server->CaFile()));
  return server;
}

enum class CurlResult { kDone, kNotStarted, kFailed };

// The peer: curl fetching url into out, checking the server by the CA file; usage
// gets the child's resource usage.
inline CurlResult RunCurl(const std::string& ca, const std::string& url, const std::string& out,
                          rusage* usage) {
  std::vector<std::string> args = {"curl", "-s", "-f", "--proto", "=https", "--cacert", ca, "-o", out, url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return CurlResult::kNotStarted;
  int status = 0;
  rusage ignored{};
  wait4(pid, &status, 0, usage ? usage : &ignored);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? CurlResult::kDone : CurlResult::kFailed;
}

}  // namespace kvbench
