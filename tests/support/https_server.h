// The project's HTTPS test server (tests/https_server.py) as a real child process.
//
//   kvtest::TempDir dir;
//   dir.Write("files/pkg.bin", bytes);
//   kvtest::HttpsServer server(dir / "files");
//   client-under-test.Download(server.Url("/download/pkg.bin"), CA file: server.CaFile());
//   server.Requests()  -> what the server was asked, in order
//
// Faults are chosen by the URL: server.Url("/fault/drop=1000,times=1/download/pkg.bin"); the
// script's header lists them. The server trusts nothing but loopback and stops with this object
// (or by itself when the test process dies, since it watches its stdin).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kvtest {

class HttpsServer {
 public:
  struct Request {
    std::string method;
    std::string path;   // as sent, query included
    std::string range;  // the Range header, empty when none
    int status = 0;
    std::string body;  // a POST's body as sent
  };

  // Serves the folder `root` as "/download/..."; throws std::runtime_error when the server
  // does not come up. A certificateHost gives the server a certificate for that host only.
  explicit HttpsServer(const std::string& root, const std::string& certificateHost = std::string());
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  uint16_t Port() const { return port_; }
  // "https://127.0.0.1:<port>"
  std::string BaseUrl() const;
  std::string Url(const std::string& path) const { return BaseUrl() + path; }
  // PEM file of the test CA that signed the server's certificate.
  std::string CaFile() const { return work_ / "ca.pem"; }

  // Every request so far, in arrival order.
  std::vector<Request> Requests() const;
  void ClearRequests() const;
  // The connections accepted so far.
  int Connections() const;

  void Stop();

 private:
  TempDir work_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace kvtest
