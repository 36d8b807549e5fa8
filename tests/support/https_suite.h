// One HTTPS test server for a whole test suite (starting one costs a certificate
// run of openssl), with the HTTP library started and the server's CA trusted by
// every client while it lives:
//
//   static void SetUpTestSuite() { suite_ = new kvtest::HttpsSuite({{"a.bin", bytes}}); }
//   static void TearDownTestSuite() { delete suite_; }
//   void SetUp() override { suite_->Server().ClearRequests(); }
//
// Header-only, for the tests of io and above (they link the HTTP client).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "io/http.h"
#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"

namespace kvtest {

class HttpsSuite {
 public:
  // Serves `files` (name -> bytes) as "/download/<name>".
  explicit HttpsSuite(const std::map<std::string, std::string>& files) {
    InitHttpLibrary();
    for (const auto& [name, bytes] : files) dir_.Write("files/" + name, bytes);
    server_ = std::make_unique<HttpsServer>(dir_ / "files");
    SetHttpCaBundle(ZString::FromUtf8(server_->CaFile()));
  }
  ~HttpsSuite() { SetHttpCaBundle(ZString()); }
  HttpsSuite(const HttpsSuite&) = delete;
  HttpsSuite& operator=(const HttpsSuite&) = delete;

  HttpsServer& Server() { return *server_; }
  // The served files are below Folder() / "files".
  TempDir& Folder() { return dir_; }

 private:
  TempDir dir_;
  std::unique_ptr<HttpsServer> server_;
};

}  // namespace kvtest
