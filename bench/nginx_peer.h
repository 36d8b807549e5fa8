// nginx as the benches' server peer: the test server's certificate, one worker, a copy of
// the catalogue that kvtool makes for its address, and every path nginx would otherwise
// take from its build (/var/lib/nginx, /var/log/nginx, /run) in the bench's folder.
//
//   std::unique_ptr<kvtest::ProgramChild> nginx;
//   const std::string base = kvbench::StartNginxPeer(dir, catalogue, *server, kvtool, &nginx);
//   if (base.empty()) ...  // not started: serve from the test server
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/https_server.h"
#include "tests/support/program_child.h"

namespace kvbench {

// A loopback port no one listens on now; 0 when none was found.
inline int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// Starts nginx serving `catalogue` (with the test server's "KIVERNODATABASE.xml" from
// dir/server) under /download/; its base address once it answers, else "".
inline std::string StartNginxPeer(const std::filesystem::path& dir, const std::string& catalogue,
                                  const kvtest::HttpsServer& server, const std::string& kvtool,
                                  std::unique_ptr<kvtest::ProgramChild>* child) {
  namespace fs = std::filesystem;
  const int port = FreePort();
  if (port == 0) return {};
  const std::string url = "https://127.0.0.1:" + std::to_string(port);
  const std::string root = dir / "nginx-root";
  fs::create_directories(root);
  if (kvtest::RunProgram({kvtool, "catalogue", catalogue, root, "--server", url}) != 0) return {};
  fs::copy_file(dir / "server/KIVERNODATABASE.xml", root + "/KIVERNODATABASE.xml");
  const std::string tls = fs::path(server.CaFile()).parent_path();
  const std::string conf = dir / "nginx.conf";
  // -e names the error log nginx opens before it reads its configuration.
  const std::string prefix = dir / "nginx";
  fs::create_directories(prefix + "/logs");
  std::ofstream(conf) << "daemon off;\nmaster_process off;\nuser root;\nworker_processes 1;\n"
                      << "pid " << prefix << "/nginx.pid;\nerror_log " << prefix << "/logs/error.log;\n"
                      << "events { worker_connections 64; }\nhttp {\n  access_log off;\n"
                      << "  client_body_temp_path " << prefix << "/client_body;\n"
                      << "  proxy_temp_path " << prefix << "/proxy;\n"
                      << "  fastcgi_temp_path " << prefix << "/fastcgi;\n"
                      << "  uwsgi_temp_path " << prefix << "/uwsgi;\n"
                      << "  scgi_temp_path " << prefix << "/scgi;\n"
                      << "  server {\n    listen 127.0.0.1:" << port << " ssl;\n"
                      << "    ssl_certificate " << tls << "/server.pem;\n"
                      << "    ssl_certificate_key " << tls << "/server.key;\n"
                      << "    location /download/ { alias " << root << "/; }\n  }\n}\n";
  *child = std::make_unique<kvtest::ProgramChild>(
      "/usr/sbin/nginx", std::vector<std::string>{"-p", prefix, "-e", prefix + "/logs/error.log", "-c", conf},
      kvtest::EnvList{}, dir / "nginx-out.txt");
  for (int i = 0; i < 200; ++i) {
    if (kvtest::RunProgram({"curl", "-s", "-f", "-o", "/dev/null", "--cacert", server.CaFile(),
                            url + "/download/PRODUCTSX.xml"}) == 0)
      return url;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

}  // namespace kvbench
