// kvtool download end to end against the HTTPS test server: one table of partial files, each
// checked by the MD5 of what is on the disk at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "io/hash_stream.h"
#include "io/http.h"
#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"

// Each test runs the built kvtool as a child process and judges it from outside, by its exit code,
// its printed text, the requests the server recorded and the bytes left on disk. The fixture fills
// a temporary folder with two random files and their MD5 lists, one digest per MiB, and serves the
// files over HTTPS. Download builds the command line from that state, and Spawn runs it and
// collects the output.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr size_t kMiB = 1 << 20;

struct ToolRun {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// Blocks until the child ends. An exitCode of -1 means that it could not be started or was killed
// by a signal. args[0] must be a path, as posix_spawn does not search PATH.
ToolRun Spawn(const kvtest::TempDir& dir, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string log = dir / "tool.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in order, so descriptor 1 must already be the log here. Sharing one open file
  // gives both streams one offset, and neither overwrites the other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ToolRun run;
  if (rc != 0) return run;
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.output = dir.Read("tool.log");
  return run;
}

std::string Tool() {
  return std::string(KV_BINARY_DIR) + "/tools/kvtool";
}

std::string Md5(const std::string& data) {
  return Md5Hex(data.data(), static_cast<int64_t>(data.size())).ToUtf8();
}

// A fixed seed gives the same bytes on every run, so a failure can be repeated.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class DownloadToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(Tool())) GTEST_SKIP() << "kvtool is not built";
    files_["4m.bin"] = RandomBytes(4 * kMiB, 4);
    files_["2.5m.bin"] = RandomBytes(5 * kMiB / 2, 25);
    for (const auto& [name, data] : files_) {
      dir_.Write("files/" + name, data);
      std::string list;
      // substr clips at the end: 2.5 MiB gives three digests, the last over 524288 bytes.
      for (size_t at = 0; at < data.size(); at += kMiB) list += Md5(data.substr(at, kMiB)) + "\n";
      dir_.Write(name + ".md5", list);
    }
    server_ = std::make_unique<kvtest::HttpsServer>(dir_ / "files");
  }

  ToolRun Download(const std::string& path, const std::string& out, const std::string& list) {
    std::vector<std::string> args = {Tool(), "download", server_->Url(path), out, "--ca", server_->CaFile()};
    if (!list.empty()) args.insert(args.end(), {"--md5list", dir_ / list});
    return Spawn(dir_, args);
  }

  kvtest::TempDir dir_;
  std::map<std::string, std::string> files_;
  // Declared after dir_ and so destroyed before it: the server goes before the folder it serves.
  std::unique_ptr<kvtest::HttpsServer> server_;
};

// A resume starts where the leading blocks stop matching the list: two good blocks plus "stale"
// ask for byte 2097152 onwards. A file whose listed blocks all match needs no request, and the
// final MD5 shows that ten surplus bytes were cut off.
TEST_F(DownloadToolTest, PartialFilesEndAsTheWholeFile) {
  const std::string& four = files_["4m.bin"];
  const std::string& twoFive = files_["2.5m.bin"];
  std::string corrupt = four;
  // Flips one bit of byte 2097159, inside the third block, so the first two still match.
  corrupt[2 * kMiB + 7] ^= 1;
  struct Case {
    const char* what;
    const char* file;
    bool present;
    std::string partial;
    const char* faults;  // the server's
    std::string output;  // a piece of the tool's output
    // In order; "" is a request without a Range header, and an empty vector means that the server
    // was never asked.
    std::vector<std::string> ranges;  // the requests the tool made
  } cases[] = {
      {"none", "4m.bin", false, "", "", "4194304 bytes verified", {""}},
      {"valid prefix and a stale tail", "4m.bin", true, four.substr(0, 2 * kMiB) + "stale", "", "verified",
       {"bytes=2097152-"}},
      {"corrupt third block", "4m.bin", true, corrupt, "", "verified", {"bytes=2097152-"}},
      {"complete", "4m.bin", true, four, "", "already complete", {}},
      {"too big: ten bytes after a whole file", "4m.bin", true, four + "0123456789", "", "already complete", {}},
      {"complete, short last block, server without Range", "2.5m.bin", true, twoFive, "norange/",
       "already complete", {}},
      {"valid prefix, server without Range", "4m.bin", true, four.substr(0, kMiB), "norange/",
       "restarting from scratch", {"bytes=1048576-", ""}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string out = dir_ / "out.bin";
    // The cases share one output path, so the previous result must go before a case that starts
    // without a file.
    fs::remove(out);
    if (k.present) dir_.Write("out.bin", k.partial);
    server_->ClearRequests();
    std::string path = std::string(*k.faults ? "/fault/" : "/") + k.faults + "download/" + k.file;
    ToolRun run = Download(path, out, std::string(k.file) + ".md5");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find(k.output), std::string::npos) << run.output;
    EXPECT_EQ(Md5(dir_.Read("out.bin")), Md5(files_[k.file]));
    std::vector<std::string> ranges;
    for (const auto& r : server_->Requests()) ranges.push_back(r.range);
    EXPECT_EQ(ranges, k.ranges);
  }
}

TEST_F(DownloadToolTest, RetriesAreAnnouncedOnlyWhenTheyHappen) {
  // Every answer has a bad second block: each attempt resumes after the first and fails again.
  ToolRun run = Download("/fault/corrupt=1/download/4m.bin", dir_ / "out.bin", "4m.bin.md5");
  EXPECT_EQ(run.exitCode, 1);
  // Three attempts have two gaps between them; the last failure must not announce another try.
  EXPECT_EQ(Count(run.output, kHttpMd5MismatchRetrying), 2u) << run.output;
  EXPECT_NE(run.output.find("gave up after 3 attempts"), std::string::npos) << run.output;
  EXPECT_EQ(server_->Requests().size(), 3u);
  // Only the verified first block stays on disk. Comparing inside EXPECT_TRUE keeps a mismatch
  // from printing a megabyte of binary.
  EXPECT_TRUE(dir_.Read("out.bin") == files_["4m.bin"].substr(0, kMiB));
}

TEST_F(DownloadToolTest, WithoutAListTheFileIsUnverifiedAndReplacedWhole) {
  const std::string out = dir_ / "sub/out.bin";
  ToolRun run = Download("/download/2.5m.bin", out, "");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("not verified"), std::string::npos) << run.output;
  EXPECT_EQ(Md5(dir_.Read("sub/out.bin")), Md5(files_["2.5m.bin"]));

  // A failed download leaves the old file as it was.
  dir_.Write("sub/out.bin", "old");
  for (const char* path : {"/fault/drop=1500000/download/2.5m.bin", "/fault/status=404/download/2.5m.bin"}) {
    SCOPED_TRACE(path);
    run = Download(path, out, "");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(dir_.Read("sub/out.bin"), "old");
    // The suffix is ZFile::kTemporaryEnding written out, so the two must change together.
    EXPECT_FALSE(fs::exists(out + ".kiverno.~tmp"));
  }
}

TEST_F(DownloadToolTest, FailedConnectionsSayWhy) {
  server_->Stop();  // nothing listens on its port any more
  ToolRun run = Download("/download/4m.bin", dir_ / "out.bin", "4m.bin.md5");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output.find("status 0"), std::string::npos) << run.output;
  // Leaving out the first letter matches both "Connect" and "connect".
  EXPECT_NE(run.output.find("onnect"), std::string::npos) << run.output;
}

}  // namespace
