/*
 * Starts a Python script as a child process and talks to it over two pipes and through files in a
 * temporary work folder. The constructor blocks until the child prints its port on stdout, so a
 * constructed object has a port to build URLs from. The stdin pipe stays open for as long as the
 * child should run. The request and connection queries keep no state here: they read the child's
 * log files anew at each call.
 */
#include "tests/support/https_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace kvtest {

namespace {

// Long enough for openssl to make the certificates on a loaded machine.
constexpr int kStartTimeoutMs = 60000;

// The timeout applies to each wait, not to the whole read. On timeout, end of file or error the
// text so far is returned, and the caller judges it.
std::string ReadPortLine(int fd) {
  std::string got;
  char buf[256];
  while (got.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kStartTimeoutMs) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

}  // namespace

HttpsServer::HttpsServer(const std::string& root, const std::string& certificateHost) {
  int in[2], out[2];
  // Close-on-exec keeps the parent's ends out of the child; holding the write end of its own
  // stdin, it would never see end of file there.
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::string script = SourceDir() + "/tests/https_server.py";
  std::string work = work_.str();
  std::vector<std::string> args = {"python3", script, "--root", root, "--workdir", work};
  if (!certificateHost.empty()) args.insert(args.end(), {"--cert-host", certificateHost});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawnp(&pid_, "python3", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  // With this copy open, a child that dies early would give no end of file, and the read would
  // wait out its timeout.
  close(out[1]);
  stdin_fd_ = in[1];
  if (rc != 0) {
    pid_ = -1;
    close(out[0]);
    Stop();
    throw std::runtime_error("could not start python3");
  }
  std::string line = ReadPortLine(out[0]);
  close(out[0]);
  unsigned port = 0;
  // "PORT 8443\n" parses from offset 5 and stops at the newline, giving 8443; anything unparsable
  // leaves 0.
  if (line.rfind("PORT ", 0) == 0) {
    const char* b = line.data() + 5;
    std::from_chars(b, line.data() + line.size(), port);
  }
  if (port == 0 || port > 65535) {
    // A throwing constructor runs no destructor, so the child is ended here.
    Stop();
    throw std::runtime_error("HTTPS test server did not start: " + line);
  }
  port_ = static_cast<uint16_t>(port);
}

HttpsServer::~HttpsServer() {
  Stop();
}

// Resetting both members makes a second call harmless, as when the destructor follows an explicit
// stop.
void HttpsServer::Stop() {
  if (stdin_fd_ >= 0) {
    close(stdin_fd_);
    stdin_fd_ = -1;
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
}

std::string HttpsServer::BaseUrl() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

std::vector<HttpsServer::Request> HttpsServer::Requests() const {
  std::vector<Request> all;
  std::ifstream in(work_ / "requests.log");
  std::string line;
  while (std::getline(in, line)) {
    Request r;
    // For "GET\t/a\t-\t200" the tabs are at 3, 6 and 8, and the status starts at 9.
    size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
    if (c == std::string::npos) continue;
    r.method = line.substr(0, a);
    r.path = line.substr(a + 1, b - a - 1);
    r.range = line.substr(b + 1, c - b - 1);
    if (r.range == "-") r.range.clear();
    std::from_chars(line.data() + c + 1, line.data() + line.size(), r.status);
    size_t d = line.find('\t', c + 1);
    if (d != std::string::npos) {
      // The optional fifth field names a file, so a body may itself hold tabs and newlines.
      std::ifstream body(work_ / line.substr(d + 1), std::ios::binary);
      r.body.assign(std::istreambuf_iterator<char>(body), std::istreambuf_iterator<char>());
    }
    all.push_back(r);
  }
  return all;
}

int HttpsServer::Connections() const {
  std::ifstream in(work_ / "connections.log");
  std::string line;
  int n = 0;
  while (std::getline(in, line)) ++n;
  return n;
}

void HttpsServer::ClearRequests() const {
  // Only the request log is emptied; the connection count runs on.
  std::ofstream(work_ / "requests.log", std::ios::trunc);
}

}  // namespace kvtest
