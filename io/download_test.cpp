#include "io/download.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <system_error>
#include <thread>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/exception.h"
#include "io/file_testing.h"
#include "io/hash_stream.h"
#include "io/memory_stream.h"
#include "tests/support/https_server.h"
#include "tests/support/https_suite.h"
#include "tests/support/program_child.h"
#include "tests/support/stream_helpers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;

constexpr size_t kMiB = 1 << 20;


using kvtest::RandomBytes;

std::string Md5(std::string_view data) {
  return Md5Hex(data.data(), static_cast<int64_t>(data.size())).ToUtf8();
}

ZStringArray Arr(const std::vector<ZString>& items) {
  ZStringArray a;
  for (const ZString& s : items) a.Add(s);
  return a;
}

ZStringArray Md5List(const std::string& data) {
  ZStringArray list;
  for (size_t at = 0; at < data.size(); at += kMiB) list.Add(U(Md5(std::string_view(data).substr(at, kMiB))));
  return list;
}

// The status words as a test writes them: the figures the client passes, kept for checking.
class FigureWords final : public ZDownloadStatusWords {
 public:
  ZString StatusLine(const DownloadProgress& p, double speed, int32_t downloadedMiB,
                     int32_t remainingSeconds) override {
    ++calls;
    lastSpeed = speed;
    lastDownloaded = downloadedMiB;
    lastRemaining = remainingSeconds;
    char line[160];
    std::snprintf(line, sizeof line, "%s %s %.2f MB/s %d MB %d s", p.isPackage ? "package" : "addon",
                  p.itemName.ToUtf8().c_str(), speed, downloadedMiB, remainingSeconds);
    return ZString::FromUtf8(line);
  }
  int calls = 0;
  double lastSpeed = 0;
  int32_t lastDownloaded = -1, lastRemaining = -1;
};

class DownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (auto [name, size] : std::vector<std::pair<std::string, size_t>>{{"2.5m.bin", 5 * kMiB / 2},
                                                                         {"2m.bin", 2 * kMiB},
                                                                         {"empty.bin", 0},
                                                                         {"small.bin", 1000},
                                                                         {"1.5m.bin", 3 * kMiB / 2},
                                                                         {"4m.bin", 4 * kMiB},
                                                                         {"8m.bin", 8 * kMiB}}) {
      (*files_)[name] = RandomBytes(size, static_cast<unsigned>(size));
    }
    // Packages are XML: a file that begins as one, and a page that is XML too.
    (*files_)["package.pkgm"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pkg name=\"Plugins\">" + RandomBytes(2 * kMiB, 7);
    (*files_)["xhtml.pkgm"] =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- maintenance -->\n<HTML><body>Back soon</body></HTML>";
    suite_ = new kvtest::HttpsSuite(*files_);
    server_ = &suite_->Server();
  }
  static void TearDownTestSuite() { delete suite_; }
  void SetUp() override { server_->ClearRequests(); }

  static const std::string& File(const std::string& name) { return (*files_)[name]; }
  std::string Out(const std::string& name = "out.bin") const { return out_ / name; }

  // Downloads and returns the thrown message, "" when it succeeded.
  static std::string Download(ZHttpClient& c, const std::string& path, const std::string& to,
                              int64_t resumeFrom, const ZStringArray& list,
                              DownloadProgress* progress = nullptr) {
    try {
      c.DownloadToFile(U(server_->Url(path)), U(to), resumeFrom, list, progress);
      EXPECT_TRUE(c.Perform(5));
    } catch (const ZException& e) {
      EXPECT_EQ(e.code, 513);
      return e.message.ToUtf8();
    }
    return "";
  }

  kvtest::TempDir out_;
  static inline kvtest::HttpsSuite* suite_ = nullptr;
  static inline kvtest::HttpsServer* server_ = nullptr;
  static inline std::map<std::string, std::string>* files_ = new std::map<std::string, std::string>();
};


TEST_F(DownloadTest, VerifiedDownloads) {
  for (std::string name : {"2.5m.bin", "2m.bin", "empty.bin", "small.bin"}) {
    ZHttpClient c;
    std::string to = Out("sub/folder/" + name);  // the folders are made on the way
    EXPECT_EQ(Download(c, "/download/" + name, to, 0, Md5List(File(name))), "") << name;
    EXPECT_EQ(c.BytesWritten(), File(name).size()) << name;
    EXPECT_TRUE(out_.Read("sub/folder/" + name) == File(name)) << name;
  }
}

TEST_F(DownloadTest, EntriesCompareWithoutCase) {
  ZStringArray lower;
  for (const ZString& e : Md5List(File("2.5m.bin"))) {
    std::string s = e.ToUtf8();
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    lower.Add(U(s));
  }
  ZHttpClient c;
  EXPECT_EQ(Download(c, "/download/2.5m.bin", Out(), 0, lower), "");
}

TEST_F(DownloadTest, ListsThatDoNotCoverTheFileFail) {
  ZStringArray twoFiveList = Md5List(File("2.5m.bin"));
  ZStringArray twoList = Md5List(File("2m.bin"));
  struct Case {
    std::string file;
    std::vector<ZString> list;  // becomes the MD5 list
    std::string message;
    size_t kept;  // bytes in the file afterwards
  } cases[] = {
      // The short last block has no entry.
      {"1.5m.bin", {Md5List(File("1.5m.bin"))[0]}, "MD5 mismatch detected after retries.", kMiB},
      // A whole block has no entry: the transfer stops at it.
      {"2m.bin", {twoList[0]}, "MD5 mismatch detected, retrying.", kMiB},
      // The list names more than arrived: a short file, or nothing at all, is no success.
      {"2m.bin", {twoList[0], twoList[1], twoFiveList[2]}, "MD5 mismatch detected after retries.", 2 * kMiB},
      {"empty.bin", {twoFiveList[0]}, "The server answered with nothing instead of the file.", 0},
      // A wrong entry for the last block.
      {"2.5m.bin",
       {twoFiveList[0], twoFiveList[1], twoFiveList[0]},
       "MD5 mismatch detected after retries.",
       2 * kMiB},
  };
  for (const Case& k : cases) {
    ZHttpClient c;
    EXPECT_EQ(Download(c, "/download/" + k.file, Out(), 0, Arr(k.list)), k.message) << k.file;
    EXPECT_EQ(std::filesystem::file_size(Out()), k.kept) << k.file;
  }
}

// Blocks are checked on several threads and written in order: the good blocks before
// the corrupt one are all written, none after it, wherever it falls among the runs of
// blocks that are checked together.
TEST_F(DownloadTest, CorruptBlockStopsTheTransfer) {
  for (size_t corrupt : {1, 5, 7}) {
    SCOPED_TRACE(corrupt);
    ZHttpClient c;
    EXPECT_EQ(Download(c, "/fault/corrupt=" + std::to_string(corrupt) + "/download/8m.bin", Out(), 0,
                       Md5List(File("8m.bin"))),
              "MD5 mismatch detected, retrying.");
    EXPECT_EQ(c.BytesWritten(), corrupt * kMiB);
    EXPECT_TRUE(out_.Read("out.bin") == File("8m.bin").substr(0, corrupt * kMiB));
  }
}

// Only an HTML answer is called a web page: a package is XML too, and a damaged first
// block of one is an MD5 mismatch.
TEST_F(DownloadTest, OnlyAnHtmlAnswerCountsAsAWebPage) {
  const std::string& package = File("package.pkgm");
  const std::string page = "The server answered with a web page instead of the file.";
  struct Case {
    const char* what;
    std::string path;
    std::string listed;  // what the MD5 list describes
    std::string message;
  } cases[] = {
      {"an HTML page", "/fault/html/download/2.5m.bin", File("2.5m.bin"), page},
      {"an XHTML page", "/download/xhtml.pkgm", package, page},
      {"a package with its first block damaged", "/fault/corrupt=0/download/package.pkgm", package,
       "MD5 mismatch detected, retrying."},
      {"a package answered for another one", "/download/package.pkgm", File("2.5m.bin"),
       "MD5 mismatch detected, retrying."},
  };
  for (const Case& k : cases) {
    ZHttpClient c;
    EXPECT_EQ(Download(c, k.path, Out(), 0, Md5List(k.listed)), k.message) << k.what;
  }
}

TEST_F(DownloadTest, ResumeAsksForTheRestAndChecksTheNextEntry) {
  const std::string& data = File("8m.bin");
  out_.Write("out.bin", data.substr(0, 3 * kMiB));
  ZHttpClient c;
  EXPECT_EQ(Download(c, "/download/8m.bin", Out(), 3 * kMiB, Md5List(data)), "");
  ASSERT_EQ(server_->Requests().size(), 1u);
  EXPECT_EQ(server_->Requests()[0].range, "bytes=3145728-");
  EXPECT_EQ(server_->Requests()[0].status, 206);
  EXPECT_TRUE(out_.Read("out.bin") == data);

  // A stale tail beyond the verified part does not survive the resume.
  out_.Write("out.bin", data.substr(0, 3 * kMiB) + std::string(6 * kMiB, 'x'));
  ZHttpClient tooBig;
  EXPECT_EQ(Download(tooBig, "/download/8m.bin", Out(), 3 * kMiB, Md5List(data)), "");
  EXPECT_TRUE(out_.Read("out.bin") == data);

  // The first arriving block is compared with entry 3: a corrupt block 3 is caught.
  out_.Write("out.bin", data.substr(0, 3 * kMiB));
  ZHttpClient bad;
  EXPECT_EQ(Download(bad, "/fault/corrupt=3/download/8m.bin", Out(), 3 * kMiB, Md5List(data)),
            "MD5 mismatch detected, retrying.");
  EXPECT_EQ(std::filesystem::file_size(Out()), 3 * kMiB);
}

TEST_F(DownloadTest, IgnoredRangeDeletesThePartialFileAndAFreshStartWorks) {
  const std::string& data = File("8m.bin");
  out_.Write("out.bin", data.substr(0, 2 * kMiB));
  ZHttpClient c;
  EXPECT_EQ(
      Download(c, "/fault/norange/download/8m.bin", Out(), 2 * kMiB, Md5List(data)),
      "Server refused partial download (Range Error). Temporary file deleted, restarting from scratch.");
  EXPECT_FALSE(std::filesystem::exists(Out()));
  ZHttpClient again;
  EXPECT_EQ(Download(again, "/fault/norange/download/8m.bin", Out(), 0, Md5List(data)), "");
  EXPECT_TRUE(out_.Read("out.bin") == data);
}

TEST_F(DownloadTest, IgnoredRangeKeepsAFileThatVerifiesWhole) {
  // The caller asked for the short last block again; the server sends everything instead.
  const std::string& data = File("2.5m.bin");
  out_.Write("out.bin", data);
  ZHttpClient c;
  EXPECT_EQ(Download(c, "/fault/norange/download/2.5m.bin", Out(), 2 * kMiB, Md5List(data)), "");
  EXPECT_EQ(c.BytesWritten(), data.size());
  EXPECT_TRUE(out_.Read("out.bin") == data);
}

// What the list confirms of a partial file, and what is left of the file afterwards.
TEST_F(DownloadTest, VerifiedPartOfPartialFiles) {
  const std::string& four = File("4m.bin");
  const std::string& twoFive = File("2.5m.bin");
  std::string corrupt = four;
  corrupt[kMiB + 5] ^= 1;
  struct Case {
    const char* what;
    const std::string* file;  // whose list is used
    bool present;
    std::string content;
    int64_t totalSize;
    int64_t bytes;
    bool complete;
  } cases[] = {
      {"none", &four, false, "", -1, 0, false},
      {"empty", &four, true, "", -1, 0, false},
      {"valid prefix with a partial block", &four, true, four.substr(0, 2 * kMiB + 1000), -1, 2 * kMiB, false},
      {"corrupt second block", &four, true, corrupt, -1, kMiB, false},
      {"complete", &four, true, four, -1, 4 * kMiB, true},
      {"too big: a tail after a whole file", &four, true, four + "0123456789", -1, 4 * kMiB, true},
      {"complete with a short last block", &twoFive, true, twoFive, -1, twoFive.size(), true},
      {"too big after a short last block, size unknown", &twoFive, true, twoFive + "0123456789", -1, 2 * kMiB,
       false},
      {"too big after a short last block, size known", &twoFive, true, twoFive + "0123456789",
       static_cast<int64_t>(twoFive.size()), static_cast<int64_t>(twoFive.size()), true},
      {"known size shorter than the list", &four, true, four, 3 * kMiB, 3 * kMiB, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::filesystem::remove(Out());
    if (k.present) out_.Write("out.bin", k.content);
    ZVerifiedPart part = VerifyPartialDownload(U(Out()), Md5List(*k.file), k.totalSize);
    EXPECT_EQ(part.bytes, k.bytes);
    EXPECT_EQ(part.complete, k.complete);
    EXPECT_EQ(std::filesystem::exists(Out()), k.present);
    if (k.present) EXPECT_TRUE(out_.Read("out.bin") == k.content.substr(0, static_cast<size_t>(k.bytes)));
  }
  EXPECT_FALSE(VerifyPartialDownload(U(Out()), ZStringArray()).complete);
  // A list short of entries for the known size never confirms the whole file.
  out_.Write("out.bin", four);
  ZStringArray three = Md5List(four);
  three.RemoveAt(3);
  ZVerifiedPart part = VerifyPartialDownload(U(Out()), three, 4 * kMiB);
  EXPECT_FALSE(part.complete);
  EXPECT_EQ(part.bytes, 3 * kMiB);
}

// A file of many blocks (more than the threads that hash them side by side): a wrong
// byte in any block confirms exactly the blocks before it, read-only or cutting, and the
// check is told of each block in order before it counts, as a stop it throws ends it.
TEST(VerifyManyBlocks, AWrongByteAnywhereConfirmsTheBlocksBeforeItInOrder) {
  kvtest::TempDir dir;
  const std::string file = RandomBytes(19 * kMiB + 12345, 7);
  const ZStringArray list = Md5List(file);
  const int64_t blocks = list.Count();
  for (const int64_t bad : {int64_t(-1), int64_t(0), int64_t(1), int64_t(7), int64_t(8), int64_t(9),
                            int64_t(15), int64_t(16), int64_t(18), blocks - 1}) {
    for (const bool cut : {false, true}) {
      SCOPED_TRACE("wrong block " + std::to_string(bad) + (cut ? ", cutting" : ", read-only"));
      std::string content = file;
      if (bad >= 0) content[static_cast<size_t>(bad) * kMiB + 77] ^= 0x20;
      dir.Write("f.bin", content);
      ZVerifyOptions options;
      options.cutTail = cut;
      std::vector<int64_t> told;
      options.beforeBlock = [&](int64_t confirmed, int64_t total) {
        EXPECT_EQ(total, int64_t(file.size()));
        told.push_back(confirmed);
      };
      const ZVerifiedPart part = VerifyPartialDownload(U(dir / "f.bin"), list, int64_t(file.size()), options);
      const int64_t good = bad < 0 ? int64_t(file.size()) : bad * int64_t(kMiB);
      EXPECT_EQ(part.bytes, good);
      EXPECT_EQ(part.complete, bad < 0);
      std::vector<int64_t> expected;
      for (int64_t b = 0; b <= (bad < 0 ? blocks - 1 : bad); ++b) expected.push_back(b * int64_t(kMiB));
      EXPECT_EQ(told, expected);
      EXPECT_TRUE(dir.Read("f.bin") == (cut ? content.substr(0, size_t(good)) : content));
    }
  }
  // A stop thrown before block 11 passes through and leaves the file as it is.
  dir.Write("f.bin", file);
  ZVerifyOptions options;
  options.cutTail = false;
  options.beforeBlock = [&](int64_t confirmed, int64_t) {
    if (confirmed == 11 * int64_t(kMiB)) ZException::Throw("stopped");
  };
  EXPECT_THROW(VerifyPartialDownload(U(dir / "f.bin"), list, int64_t(file.size()), options), ZException);
  EXPECT_TRUE(dir.Read("f.bin") == file);
}

// Where the system refuses every new thread, the check hashes each block itself: the
// same answer, told of each block in order, and a stop before a block ends it there. The
// child runs under strace, which refuses the threads.
TEST(VerifyManyBlocks, WithoutThreadsTheCallerHashesEveryBlock) {
  if (kvtest::IsSelfChild("KV_NO_THREADS_CHILD")) {
    EXPECT_THROW(std::thread([] {}).join(), std::system_error) << "threads are not refused here";
    kvtest::TempDir dir;
    const std::string file = RandomBytes(11 * kMiB + 77, 5);
    const ZStringArray list = Md5List(file);
    std::string content = file;
    content[9 * kMiB + 3] ^= 1;
    dir.Write("f.bin", content);
    ZVerifyOptions options;
    options.cutTail = false;
    std::vector<int64_t> told;
    options.beforeBlock = [&](int64_t confirmed, int64_t) { told.push_back(confirmed); };
    const ZVerifiedPart part = VerifyPartialDownload(U(dir / "f.bin"), list, int64_t(file.size()), options);
    EXPECT_EQ(part.bytes, 9 * kMiB);
    EXPECT_FALSE(part.complete);
    std::vector<int64_t> expected;
    for (int64_t b = 0; b <= 9; ++b) expected.push_back(b * kMiB);
    EXPECT_EQ(told, expected);
    dir.Write("f.bin", file);
    told.clear();
    options.beforeBlock = [&](int64_t confirmed, int64_t) {
      told.push_back(confirmed);
      if (confirmed == 3 * kMiB) ZException::Throw("stopped");
    };
    EXPECT_THROW(VerifyPartialDownload(U(dir / "f.bin"), list, int64_t(file.size()), options), ZException);
    EXPECT_EQ(told, (std::vector<int64_t>{0, kMiB, 2 * kMiB, 3 * kMiB}));
    return;
  }
  if (!kvtest::HaveProgram("strace")) GTEST_SKIP() << "no strace to refuse the threads";
#if defined(__SANITIZE_THREAD__)
  const char* const from = "2+";  // the sanitizer's own thread is the first
#else
  const char* const from = "1+";
#endif
  kvtest::TempDir out;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const char* asan = std::getenv("ASAN_OPTIONS");
  const kvtest::ChildResult r = kvtest::RunProgram(
      "/usr/bin/strace",
      {"-f", "-qq", "-o", "/dev/null", "-e", "trace=clone,clone3", "-e",
       std::string("inject=clone,clone3:error=EAGAIN:when=") + from, self,
       "--gtest_filter=VerifyManyBlocks.WithoutThreadsTheCallerHashesEveryBlock"},
      {{"KV_NO_THREADS_CHILD", "1"}, {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}},
      out / "child.txt");
  EXPECT_TRUE(r.exited && r.exitCode == 0) << r.output;
  EXPECT_NE(r.output.find("[  PASSED  ] 1 test."), std::string::npos) << r.output;
}

// The lines a client hands to its download log, in order.
struct HandedLines {
  explicit HandedLines(ZHttpClient& c) {
    c.downloadLog = [this](const ZString& text) { lines.push_back(text.ToUtf8()); };
  }
  std::string Joined() const {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }
  std::vector<std::string> lines;
};

TEST_F(DownloadTest, TimeoutRetryResumesAfterTheLastVerifiedBlock) {
  const std::string& data = File("8m.bin");
  ZHttpClient c;
  c.SetTimeout(1);  // the first answer stalls after 5.5 MiB; the retry gets the rest
  HandedLines log(c);
  EXPECT_EQ(Download(c, "/fault/stall=5767168,times=1/download/8m.bin", Out(), 0, Md5List(data)), "");
  const std::string logged = log.Joined();
  EXPECT_NE(logged.find("; resuming at 5242880 bytes."), std::string::npos) << "the stall is in the log";
  auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].range, "");
  EXPECT_EQ(requests[1].range, "bytes=5242880-");
  EXPECT_TRUE(out_.Read("out.bin") == data);
}

TEST_F(DownloadTest, StallHitsTheLowSpeedLimit) {
  ZHttpClient c;
  c.SetTimeouts(16);  // no second attempt
  c.SetLowSpeedTime(1);
  c.DownloadToFile(U(server_->Url("/fault/stall=0/download/2m.bin")), U(Out()), 0, Md5List(File("2m.bin")),
                   nullptr);
  EXPECT_FALSE(c.Perform(5));
  EXPECT_EQ(c.responseCode, 0);
  EXPECT_EQ(server_->Requests().size(), 1u);
  // The transfer's own words are kept for the caller's message.
  EXPECT_NE(c.errorText.ToUtf8().find("Operation too slow"), std::string::npos) << c.errorText.ToUtf8();
}

TEST_F(DownloadTest, RefusedConnectionKeepsTheTransferError) {
  // A port held bound but not listening: connections to it are refused, and no server
  // of a test running beside this one can take it meanwhile.
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ZHttpClient c;
  c.DownloadToMemory(U("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/download/2m.bin"));
  EXPECT_FALSE(c.Perform(5));  // after the one retry
  close(sock);
  EXPECT_EQ(c.responseCode, 0);
  EXPECT_NE(c.errorText.ToUtf8().find("onnect"), std::string::npos) << c.errorText.ToUtf8();
}

TEST_F(DownloadTest, DroppedConnectionKeepsOnlyVerifiedBlocks) {
  ZHttpClient c;
  std::string message = Download(c, "/fault/drop=2621440/download/8m.bin", Out(), 0, Md5List(File("8m.bin")));
  EXPECT_EQ(message, curl_easy_strerror(CURLE_PARTIAL_FILE));
  EXPECT_TRUE(out_.Read("out.bin") == File("8m.bin").substr(0, 2 * kMiB));
}

TEST_F(DownloadTest, FileThatCannotBeOpened) {
  out_.Write("folder/x", "");
  struct Case {
    std::string path;
    int64_t resumeFrom;
  } cases[] = {{out_ / "folder", 0}, {out_ / "missing.bin", kMiB}, {"", 0}};
  for (const Case& k : cases) {
    ZHttpClient c;
    try {
      c.DownloadToFile(U(server_->Url("/download/2m.bin")), U(k.path), k.resumeFrom, ZStringArray(), nullptr);
      ADD_FAILURE() << k.path;
    } catch (const ZException& e) {
      EXPECT_EQ(e.message.ToUtf8(), "Failed to open file " + k.path + " for writing.");
    }
  }
  EXPECT_TRUE(server_->Requests().empty());
}

// Writes fail beyond a file-size limit, which a child takes so that the test process keeps
// its own; works without root, unlike a full disk.
TEST_F(DownloadTest, FailedWriteFailsTheDownload) {
  struct Case {
    int64_t limit;
    const char* what;
  } cases[] = {
      {kMiB + kMiB / 2, "a block during the transfer"},
      {2 * kMiB + 100, "the short tail, written after the transfer"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ExitCodeUnderFileSizeLimit(k.limit, [&] {
                ZHttpClient c;
                std::string message = Download(c, "/download/2.5m.bin", Out(), 0, Md5List(File("2.5m.bin")));
                return message.rfind("Failed to write file " + Out() + ".", 0) == 0 &&
                               message.find("File too large") != std::string::npos
                           ? 0
                           : 1;
              }),
              0)
        << k.what;
  }
}

TEST_F(DownloadTest, AbortRequest) {
  for (double fraction : {0.0, 0.25}) {
    DownloadProgress p;
    p.totalBytes = 2.0 * kMiB;
    p.fraction = fraction;
    p.abortRequested = true;
    ZHttpClient c;
    // An abort at fraction 0 throws an empty message: only the throw tells it from success.
    bool threw = false;
    try {
      c.DownloadToFile(U(server_->Url("/download/2m.bin")), U(Out()), 0, Md5List(File("2m.bin")), &p);
      c.Perform(5);
    } catch (const ZException& e) {
      threw = true;
      EXPECT_EQ(e.code, 513);
      EXPECT_EQ(e.message.ToUtf8(), fraction == 0.0 ? "" : "Current download has been aborted.");
    }
    EXPECT_TRUE(threw) << "the download finished instead of aborting, fraction " << fraction;
    EXPECT_LT(c.BytesWritten(), 2 * kMiB);
    EXPECT_FALSE(p.abortRequested);
  }
}

TEST_F(DownloadTest, AbortDuringTheTransfer) {
  DownloadProgress p;
  p.totalBytes = 8.0 * kMiB;
  ZHttpClient c;
  c.DownloadToFile(U(server_->Url("/fault/stall=3145728/download/8m.bin")), U(Out()), 0,
                   Md5List(File("8m.bin")), &p);
  std::thread engine([&] {
    // The GUI side: waits for data to arrive, then asks the transfer to stop.
    for (int i = 0; i < 2000; ++i) {
      {
        ZLockGuard guard(p.lock);
        if (p.bytesReceived >= 2 * kMiB) {
          p.fraction = 0.25;
          p.abortRequested = true;
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::string message;
  try {
    c.Perform(5);
  } catch (const ZException& e) {
    message = e.message.ToUtf8();
  }
  engine.join();
  EXPECT_EQ(message, "Current download has been aborted.");
  EXPECT_FALSE(p.abortRequested);
  EXPECT_GE(c.BytesWritten(), 2 * kMiB);
  EXPECT_TRUE(out_.Read("out.bin") == File("8m.bin").substr(0, c.BytesWritten()));
}

TEST_F(DownloadTest, ProgressTextsAndLogLines) {
  FigureWords words;
  ZSlot<ZDownloadStatusWords>::Override use(g_downloadStatusSlot, &words);
  DownloadProgress p;
  p.totalBytes = 8.0 * kMiB;
  p.itemName = "Big Pack";
  p.isPackage = true;
  p.rangeStart = 0.2f;
  p.rangeEnd = 0.4f;
  ZHttpClient c;
  HandedLines log(c);
  EXPECT_EQ(Download(c, "/download/8m.bin", Out(), 0, Md5List(File("8m.bin")), &p), "");
  EXPECT_EQ(p.bytesReceived, 8 * kMiB);
  const std::regex line(R"(package Big Pack \d+\.\d\d MB/s \d MB -?\d+ s)");
  for (const std::string& handed : log.lines) EXPECT_TRUE(std::regex_match(handed, line)) << handed;
  // The speed is measured once bytes have arrived, so the refresh at 1 MiB always has text.
  EXPECT_GE(p.lastRefreshBytes, kMiB);
  std::string text = p.statusText.ToUtf8();
  ASSERT_FALSE(text.empty());
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines.back(), text);
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(package Big Pack \d+\.\d\d MB/s \d MB -?\d+ s)"))) << text;
  EXPECT_GT(p.fraction, 0.2);
  EXPECT_LE(p.fraction, 0.4f);

  // Without words the transfer still moves its share of the bar, but writes no text.
  ZSlot<ZDownloadStatusWords>::Override none(g_downloadStatusSlot, nullptr);
  DownloadProgress quiet;
  quiet.totalBytes = 8.0 * kMiB;
  quiet.isPackage = true;
  quiet.rangeStart = 0.2f;
  quiet.rangeEnd = 0.4f;
  ZHttpClient silent;
  HandedLines noLog(silent);
  EXPECT_EQ(Download(silent, "/download/8m.bin", Out("quiet.bin"), 0, Md5List(File("8m.bin")), &quiet), "");
  EXPECT_TRUE(quiet.statusText.IsEmpty());
  EXPECT_TRUE(noLog.lines.empty());
  EXPECT_GT(quiet.fraction, 0.2);
}

// The texts from known inputs: the speed a real transfer measured on its own handle, a
// download resumed at 3 MiB, and 5 MiB of 8 received.
TEST_F(DownloadTest, ProgressTextFromMeasuredSpeed) {
  CURL* measured = curl_easy_init();
  ASSERT_NE(measured, nullptr);
  std::string url = server_->Url("/download/2m.bin"), ca = server_->CaFile();
  curl_easy_setopt(measured, CURLOPT_URL, url.c_str());
  curl_easy_setopt(measured, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(
      measured, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
  ASSERT_EQ(curl_easy_perform(measured), CURLE_OK);
  curl_off_t bytesPerSecond = 0;
  curl_easy_getinfo(measured, CURLINFO_SPEED_DOWNLOAD_T, &bytesPerSecond);
  ASSERT_GT(bytesPerSecond, 0);
  const double speed = static_cast<double>(bytesPerSecond) / kMiB;

  out_.Write("part.bin", File("8m.bin").substr(0, 3 * kMiB));
  struct Case {
    bool isPackage;
    float rangeStart, rangeEnd;
    int64_t total;
    double fraction;
    double totalMiB = 8;
  } cases[] = {
      {true, 0.2f, 0.4f, 5 * kMiB, 0.2f + 0.2f * 1.0f},            // all of this transfer received
      {true, 0.2f, 0.4f, 10 * kMiB, 0.2f + (0.4f - 0.2f) * 0.5f},  // single precision
      {true, 0.2f, 0.4f, 0, 0.4f},                                 // unknown total: the range's end
      {true, 0.5f, 0.5f, 0, 0.5f},                                 // ... of an empty range
      {false, 0.0f, 1.0f, 10 * kMiB, (3.0 + 5.0) / 8.0},           // resume offset counted
      {false, 0.0f, 1.0f, 10 * kMiB, 1.0, 3.5},                    // held at 1; under 1 MiB left
  };
  ZDateTime::Clock system = ZDateTime::SetClock(+[]() -> int64_t { return 1715072703250; });
  FigureWords words;
  ZSlot<ZDownloadStatusWords>::Override use(g_downloadStatusSlot, &words);
  for (const Case& k : cases) {
    ZFakeClock clock;
    DownloadProgress p;
    p.bytesPresent = 3.0 * kMiB;
    p.totalBytes = k.totalMiB * kMiB;
    p.itemName = "Big Pack";
    p.isPackage = k.isPackage;
    p.rangeStart = k.rangeStart;
    p.rangeEnd = k.rangeEnd;
    ZHttpClient c;
    HandedLines log(c);
    c.DownloadToFile(U(url), U(Out("part.bin")), 3 * kMiB, Md5List(File("8m.bin")), &p);
    ZHttpClient::ProgressContext ctx{nullptr, &p, measured, &c};
    ASSERT_EQ(ZHttpClient::OnProgress(&ctx, k.total, 5 * kMiB, 0, 0), 0);
    EXPECT_EQ(p.fraction, k.fraction) << k.total << " " << k.rangeStart;

    // Whole MiB left after the 3 MiB verified before the transfer.
    int32_t remaining = static_cast<int32_t>(std::nearbyint(static_cast<int32_t>(k.totalMiB - 3) / speed));
    EXPECT_EQ(words.lastSpeed, speed);
    EXPECT_EQ(words.lastDownloaded, 3);
    EXPECT_EQ(words.lastRemaining, remaining);
    const std::string text = p.statusText.ToUtf8();
    EXPECT_EQ(text.rfind(k.isPackage ? "package Big Pack " : "addon Big Pack ", 0), 0u) << text;
    EXPECT_EQ(log.lines, std::vector<std::string>{text});
  }
  ZDateTime::SetClock(system);
  curl_easy_cleanup(measured);
}

TEST(DownloadProgressTest, RefreshOncePerMebibyte) {
  InitHttpLibrary();
  ZHttpClient c;
  DownloadProgress p;
  p.statusText = "before";
  p.fraction = 0.5;
  ZHttpClient::ProgressContext ctx{nullptr, &p, nullptr, &c};
  struct Step {
    int64_t received;
    uint64_t refreshed;
  } steps[] = {{kMiB / 2, 0}, {kMiB, kMiB}, {kMiB * 8 / 5, kMiB}, {2 * kMiB, 2 * kMiB}};
  for (const Step& s : steps) {
    EXPECT_EQ(ZHttpClient::OnProgress(&ctx, 1024, s.received, 0, 0), 0);
    EXPECT_EQ(p.bytesReceived, static_cast<uint64_t>(s.received));
    EXPECT_EQ(p.lastRefreshBytes, s.refreshed);
  }
  // Nothing measured yet (no transfer on this handle): text and fraction stay.
  EXPECT_EQ(p.statusText.ToUtf8(), "before");
  EXPECT_EQ(p.fraction, 0.5);
}

class RecordingMover : public ZHttpProgressMover {
 public:
  void SetWindowProgress(void* w, double share, int bar) override {
    EXPECT_EQ(w, &windowObject);
    EXPECT_EQ(bar, 0);
    window.push_back(share);
    if (cancel) throw ZException(ZString(), "cancelled", 7);
  }
  void SetBarPosition(void* b, double share, bool force) override {
    EXPECT_EQ(b, &barObject);
    EXPECT_FALSE(force);
    bar.push_back(share);
  }
  int windowObject = 0, barObject = 0;
  std::vector<double> window, bar;
  bool cancel = false;
};

TEST_F(DownloadTest, MemoryDownloadDrivesTheDisplay) {
  RecordingMover mover;
  ZSlot<ZHttpProgressMover>::Override use(g_httpProgressSlot, &mover);
  ZHttpProgressDisplay display{&mover.windowObject, &mover.barObject};
  ZHttpClient c;
  c.DownloadToMemory(U(server_->Url("/download/2m.bin")), &display);
  EXPECT_TRUE(c.Perform(5));
  EXPECT_TRUE(c.GetWholeResponseText().Length() > 0);
  ASSERT_FALSE(mover.window.empty());
  EXPECT_EQ(mover.window.size(), mover.bar.size());
  EXPECT_EQ(mover.window.back(), 1.0);

  // A cancelled window ends the transfer; its own exception comes out of Perform.
  mover.cancel = true;
  ZHttpClient cancelled;
  cancelled.DownloadToMemory(U(server_->Url("/download/2m.bin")), &display);
  try {
    cancelled.Perform(5);
    ADD_FAILURE() << "no exception";
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "cancelled");
    EXPECT_EQ(e.code, 7);
  }
}

}  // namespace
