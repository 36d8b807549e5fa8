#include "manager/engine/download_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/exception.h"
#include "core/string.h"
#include "data/data_item.h"
#include "io/download.h"
#include "io/hash_stream.h"
#include "io/file_lease.h"
#include "io/http.h"
#include "manager/engine/download_file.h"
#include "manager/engine/engine_testing.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "tests/support/https_suite.h"
#include "tests/support/program_child.h"
#include "tests/support/self_child.h"

namespace {

using kv::engine_internal::EngineFolders;
using kv::engine_internal::PackedPlugin;
namespace fs = std::filesystem;

constexpr int64_t kMiB = 1048576;

std::string Bytes(int64_t n, uint32_t seed) {
  std::string s(static_cast<size_t>(n), 0);
  uint32_t x = seed * 2654435761u + 1;
  for (int64_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[size_t(i)] = static_cast<char>(x);
  }
  return s;
}

// The list the server keeps beside a file: size on line 2, one digest per MiB from line 4.
std::string Md5List(const std::string& bytes, int64_t listedSize = -1) {
  const int64_t size = listedSize >= 0 ? listedSize : static_cast<int64_t>(bytes.size());
  std::string text = "md5\n" + std::to_string(size) + "\nblocks\n";
  for (int64_t at = 0; at < static_cast<int64_t>(bytes.size()); at += kMiB) {
    const int64_t n = std::min<int64_t>(kMiB, static_cast<int64_t>(bytes.size()) - at);
    text += Md5Hex(bytes.data() + at, n).ToUtf8() + "\n";
  }
  return text;
}

const std::string& Alpha() {
  static const std::string bytes = Bytes(10 * kMiB, 1);
  return bytes;
}
// Real packages: the binaries install Effects.vst3, Beta beside them Beta.vst3.
const std::string& Binaries() {
  static const std::string bytes = PackedPlugin("Effects", Bytes(3 * kMiB + 1000, 2));
  return bytes;
}
const std::string& Beta() {
  static const std::string bytes = PackedPlugin("Beta", Bytes(2 * kMiB + kMiB / 2, 4));
  return bytes;
}
const std::string& PackBytes() {
  static const std::string bytes = Bytes(2 * kMiB + 17, 3);
  return bytes;
}
// Served 4 MiB long while its list expects the 10 MiB of Alpha's first blocks and more.
const std::string& ShortBytes() {
  static const std::string bytes = Alpha().substr(0, 4 * kMiB);
  return bytes;
}

// Counts the ends of package runs.
class RunEnds final : public ZEngineObserver {
 public:
  void OnPackageRunFinished() override { ++finished; }
  int finished = 0;
};

class DownloadLoopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    suite_ = new kvtest::HttpsSuite({
        {"pkgs/Alpha_1.pkgm", Alpha()},
        {"pkgs/Alpha_1.pkgm.md5", Md5List(Alpha())},
        {"pkgs/BINEffects_binx64_1.pkgm", Binaries()},
        {"pkgs/BINEffects_binx64_1.pkgm.md5", Md5List(Binaries())},
        {"pkgs/Beta_1.pkgm", Beta()},
        {"pkgs/Beta_1.pkgm.md5", Md5List(Beta())},
        {"pkgs/Short_1.pkgm", ShortBytes()},
        {"pkgs/Short_1.pkgm.md5", Md5List(Alpha())},
        {"pkgs/Empty_1.pkgm.md5", "md5\n0\nblocks\n"},
        {"pkgs/Extra_1.pkgm", Alpha()},
        {"pkgs/Extra_1.pkgm.md5", Md5List(Alpha()) + Md5Hex("x", 1).ToUtf8() + "\n"},
        {"pkgs/Huge_1.pkgm", Alpha()},
        {"pkgs/Huge_1.pkgm.md5", Md5List(Alpha(), 1000000000000000)},
        {"addons/Pack.rabbeckpack", PackBytes()},
        {"addons/Pack.rabbeckpack.md5", Md5List(PackBytes())},
    });
  }
  static void TearDownTestSuite() {
    delete suite_;
    suite_ = nullptr;
  }

  DownloadLoopTest() : engine_(runContext, model_, &ends_) {
    suite_->Server().ClearRequests();
    runContext.serverAddress = ZString::FromUtf8(suite_->Server().BaseUrl());
    // Installations go to the VST3 folder of the test.
    model_.instructionSetLevel = 7;
    model_.runningOnArm = false;
    model_.packageSettings.SetName(ZString("Settings"));
    model_.AddPathPlaceholder(ZString("vst3plugins64"), ZString::FromUtf8(folders_.dir / "vst3"));
    engine_.selection.formats.vst3 = true;
  }
  ~DownloadLoopTest() override {
    engine_.StopWorker();
    model_.packages.Clear(false, true);
    model_.addonItems.Clear(false, true);
    runContext.serverAddress.Clear();
    runContext.silentMode = false;
  }

  // Routes every request through the server's faults.
  void WithFaults(const std::string& faults) {
    runContext.serverAddress = ZString::FromUtf8(suite_->Server().Url("/fault/" + faults));
  }

  ZPackage& AddPackage(const char* name, const char* folder = "pkgs") {
    auto* definition = new ZDataItem("files");
    owned_.emplace_back(definition);
    auto* state = new ZDataItem("item");
    state->SetAttribute(ZHashedKey("Version"), ZVariant(ZString("1")));
    state->SetAttribute(ZHashedKey("Download"), ZVariant(int32_t(1)));
    state->SetAttribute(ZHashedKey("Install"), ZVariant(int32_t(1)));
    owned_.emplace_back(state);
    auto* p = new ZPackage(&model_, definition, state, nullptr, ZString(name), ZString(folder), ZString());
    model_.packages.Add(p);
    engine_.runPackageCount = static_cast<float>(model_.packages.Count());
    return *p;
  }
  ZInstallItem& AddAddon(const char* name, const char* url) {
    auto* definition = new ZDataItem("item");
    definition->SetAttribute(ZHashedKey("name"), ZVariant(ZString(name)));
    definition->SetAttribute(ZHashedKey("url"), ZVariant(ZString(url)));
    owned_.emplace_back(definition);
    auto* state = new ZDataItem("state");
    owned_.emplace_back(state);
    auto* item = new ZInstallItem(&model_, definition, state);
    item->download = true;
    model_.addonItems.Add(item);
    return *item;
  }

  std::string PackagePath(const char* file) const { return folders_.dir / ("user/pkgs/" + std::string(file)); }
  static std::string ReadFile(const std::string& path) {
    kvtest::TempDir none;
    (void)none;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return std::string();
    std::string s;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
    fclose(f);
    return s;
  }
  static void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  // The Range headers of the requests for the file itself (not its list), in order.
  std::vector<std::string> FileRanges(const std::string& file) const {
    std::vector<std::string> ranges;
    for (const auto& r : suite_->Server().Requests()) {
      const std::string& p = r.path;
      if (p.size() >= file.size() && p.compare(p.size() - file.size(), file.size(), file) == 0)
        ranges.push_back(r.range.empty() ? "-" : r.range);
    }
    return ranges;
  }
  // What the engine installed, in order, from the log: "install " + package name for a
  // package, "addon " + file name for an addon file.
  std::vector<std::string> Installed() const {
    std::vector<std::string> done;
    for (std::string line : folders_.LogTexts()) {
      if (!line.empty() && line[0] == '\n') line.erase(0, 1);
      if (line.rfind("  INSTALLING package ", 0) == 0) {
        const std::string file = fs::path(line.substr(21)).filename().string();
        done.push_back("install " + file.substr(0, file.rfind("_1.pkgm")));
      } else if (line.rfind("INSTALLING ", 0) == 0) {
        done.push_back("addon " + fs::path(line.substr(11)).filename().string());
      }
    }
    return done;
  }
  // The package operations the run aborted, from the log.
  std::vector<std::string> Aborts() const {
    std::vector<std::string> aborts;
    for (const std::string& line : folders_.LogTexts())
      if (line.rfind("  Package operation aborted: ", 0) == 0) aborts.push_back(line.substr(29));
    return aborts;
  }
  // Calls the loop until the package needs nothing more (at most `attempts` times).
  int Drive(ZInstallItem& item, int attempts) {
    int calls = 0;
    while (item.NeedsDownload() && calls < attempts) {
      engine_.DownloadItem(item);
      ++calls;
    }
    return calls;
  }

  // Whether the test's file system gives write leases (the download keeps one where it does).
  bool LeasesWork() {
    const std::string probe = folders_.dir / "probe";
    const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    const bool leases = TakeWriteLease(fd);
    ::close(fd);
    return leases;
  }
  // The VST3 folder's files and their bytes.
  std::map<std::string, std::string> Vst3Tree() {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folders_.dir / "vst3"))
      files[e.path().string()] = e.is_regular_file() ? ReadFile(e.path().string()) : "/";
    return files;
  }

  static kvtest::HttpsSuite* suite_;
  EngineFolders folders_;
  ZRunContext& runContext = folders_.runContext;
  ZManagerModel model_{runContext};
  RunEnds ends_;
  ZPackageEngine engine_;
  std::vector<std::unique_ptr<ZDataItem>> owned_;
};

kvtest::HttpsSuite* DownloadLoopTest::suite_ = nullptr;

// What a partial file of the package ends with: always the whole verified file, fetched
// from the point the check confirmed.
TEST_F(DownloadLoopTest, PartialFilesEndVerifiedAndResumeAtTheConfirmedBlocks) {
  std::string corrupt = Alpha().substr(0, 5 * kMiB);
  corrupt[size_t(kMiB + 10)] ^= 0x40;
  struct Case {
    const char* name;
    bool present;
    std::string partial;
    const char* faults;  // "" none
    std::vector<std::string> ranges;
    std::vector<std::string> logged;
  } cases[] = {
      {"no partial file", false, "", "", {"-"}, {}},
      {"valid 3.5 MiB",
       true,
       Alpha().substr(0, 3 * kMiB + kMiB / 2),
       "",
       {"bytes=3145728-"},
       {"  already exists, 3670016 bytes", "  only 3145728 bytes match the MD5 list, the rest is downloaded again"}},
      {"corrupt second block", true, corrupt, "", {"bytes=1048576-"}, {"  only 1048576 bytes match the MD5 list"}},
      {"complete", true, Alpha(), "", {}, {"  finished!"}},
      {"larger than the file",
       true,
       Alpha() + "trailing",
       "",
       {},
       {"  only 10485760 bytes match the MD5 list, the rest is downloaded again", "  finished!"}},
      {"stale from an older version", true, Bytes(10 * kMiB, 99), "", {"-"}, {"  only 0 bytes match the MD5 list"}},
      {"empty file", true, "", "", {"-"}, {"  already exists, 0 bytes"}},
      {"server without Range",
       true,
       Alpha().substr(0, 3 * kMiB + kMiB / 2),
       "norange,times=1",
       {"bytes=3145728-", "-"},
       {"Server refused partial download"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    suite_->Server().ClearRequests();
    fs::remove_all(folders_.dir / "user/pkgs");
    if (c.present) WriteFile(PackagePath("Alpha_1.pkgm"), c.partial);
    if (*c.faults) WithFaults(c.faults);
    model_.packages.Clear(false, true);
    ZPackage& alpha = AddPackage("Alpha");
    Drive(alpha, 3);
    runContext.serverAddress = ZString::FromUtf8(suite_->Server().BaseUrl());
    EXPECT_FALSE(alpha.NeedsDownload());
    EXPECT_TRUE(alpha.downloaded);
    EXPECT_TRUE(ReadFile(PackagePath("Alpha_1.pkgm")) == Alpha()) << "the file is the served one";
    EXPECT_EQ(alpha.verifiedFilePath.ToUtf8(), PackagePath("Alpha_1.pkgm"));
    EXPECT_EQ(FileRanges("Alpha_1.pkgm"), c.ranges);
    for (const std::string& line : c.logged) EXPECT_TRUE(folders_.Logged(line)) << line;
    EXPECT_EQ(ReadFile(PackagePath("Alpha_1.pkgm.md5")), Md5List(Alpha())) << "the list is kept beside the file";
  }
  EXPECT_TRUE(Aborts().empty());
}

// A package file the user keeps as a link to the verified file elsewhere is that file:
// it is sized as its target, not fetched again, and the link stays.
TEST_F(DownloadLoopTest, ALinkToTheVerifiedFileIsTakenAsItIs) {
  WriteFile(folders_.dir / "elsewhere/Alpha_1.pkgm", Alpha());
  fs::create_directories(fs::path(PackagePath("Alpha_1.pkgm")).parent_path());
  fs::create_symlink(folders_.dir / "elsewhere/Alpha_1.pkgm", PackagePath("Alpha_1.pkgm"));
  ZPackage& alpha = AddPackage("Alpha");
  Drive(alpha, 1);
  EXPECT_TRUE(alpha.downloaded);
  EXPECT_EQ(FileRanges("Alpha_1.pkgm"), std::vector<std::string>{});
  EXPECT_TRUE(folders_.Logged("  already exists, 10485760 bytes"));
  EXPECT_TRUE(fs::is_symlink(PackagePath("Alpha_1.pkgm")));
  EXPECT_TRUE(ReadFile(folders_.dir / "elsewhere/Alpha_1.pkgm") == Alpha());
  EXPECT_TRUE(Aborts().empty());
}

// The transfer's own lines and those of another thread go to the log through its one
// writer: every record whole and dated, the label's marks taken out.
TEST_F(DownloadLoopTest, TheTransfersLinesGoThroughTheLogsWriter) {
  struct Words final : ZDownloadStatusWords {
    ZString StatusLine(const DownloadProgress&, double, int32_t, int32_t) override {
      return ZString("fetching ").Append(MarkLabelData(ZString("Alpha")));
    }
  } words;
  ZSlot<ZDownloadStatusWords>::Override use(g_downloadStatusSlot, &words);
  std::atomic<bool> done{false};
  std::thread other([&] {
    for (int i = 0; i < 100000 && !done.load(); ++i) {
      runContext.log.Write(ZString("another thread's line"));
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  ZPackage& alpha = AddPackage("Alpha");
  Drive(alpha, 1);
  done = true;
  other.join();
  EXPECT_TRUE(alpha.downloaded);
  const std::string all = folders_.dir.Read("user/log.txt");
  const std::regex stamp("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ");
  int fetching = 0;
  for (size_t at = 0, end; at < all.size(); at = end + 2) {
    end = all.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << all.substr(at);
    const std::string record = all.substr(at, end - at);
    ASSERT_GE(record.size(), 20u) << record;
    EXPECT_TRUE(std::regex_match(record.substr(0, 20), stamp)) << record;
    fetching += record.substr(20) == "fetching Alpha";
    EXPECT_EQ(record.find_first_of("\x02\x03"), std::string::npos) << record;
  }
  EXPECT_GT(fetching, 0) << all;
}

TEST_F(DownloadLoopTest, AFileVerifiedInThisRunIsNotHashedAgainUntilItChanges) {
  ZPackage& alpha = AddPackage("Alpha");
  Drive(alpha, 1);
  ASSERT_TRUE(alpha.downloaded);
  alpha.download = true;
  engine_.DownloadItem(alpha);
  const std::string skipped = PackagePath("Alpha_1.pkgm") + " was verified in this run, not checked again.";
  EXPECT_TRUE(folders_.Logged(skipped));
  EXPECT_FALSE(SkipVerifiedFile(runContext, alpha, ZString("/elsewhere")));
  fs::resize_file(PackagePath("Alpha_1.pkgm"), 5 * kMiB);
  EXPECT_FALSE(SkipVerifiedFile(runContext, alpha, ZString::FromUtf8(PackagePath("Alpha_1.pkgm"))))
      << "a file cut since is checked again";
}

TEST_F(DownloadLoopTest, ATransferShortOfTheListedSizeIsAFailedAttempt) {
  ZPackage& shortOne = AddPackage("Short");
  engine_.DownloadItem(shortOne);
  EXPECT_FALSE(shortOne.downloaded);
  EXPECT_TRUE(shortOne.verifiedFilePath.IsEmpty());
  EXPECT_TRUE(shortOne.NeedsDownload()) << "retried later";
  EXPECT_EQ(engine_.packageRetryCount.load(), 1) << "the growth resets the count, the failure counts once";
  EXPECT_TRUE(Installed().empty()) << "nothing installed";
  const int64_t kept = static_cast<int64_t>(fs::file_size(PackagePath("Short_1.pkgm")));
  EXPECT_LE(kept, 4 * kMiB);
  EXPECT_TRUE(ReadFile(PackagePath("Short_1.pkgm")) == Alpha().substr(0, size_t(kept))) << "only good blocks kept";
}

TEST_F(DownloadLoopTest, ABlockThatStaysCorruptAbortsTheRunAfterFiveAttempts) {
  runContext.silentMode = true;
  WithFaults("corrupt=4");
  ZPackage& alpha = AddPackage("Alpha");
  const int calls = Drive(alpha, 10);
  EXPECT_EQ(calls, 5);
  const std::vector<std::string> aborts = Aborts();
  ASSERT_EQ(aborts.size(), 1u);
  EXPECT_EQ(aborts[0], "MD5 mismatch detected, gave up after 5 attempts.");
  EXPECT_FALSE(alpha.download);
  EXPECT_FALSE(alpha.requested);
  EXPECT_FALSE(alpha.downloaded);
  EXPECT_EQ(runContext.exitCode.load(), 1);
  EXPECT_TRUE(folders_.Logged("  Package Alpha failed, retrying (attempt 2 of 5)."));
  EXPECT_TRUE(folders_.Logged("  Package Alpha failed, retrying (attempt 5 of 5)."));
  EXPECT_TRUE(folders_.Logged("Retrying, attempt 3 of 5..."));
  EXPECT_TRUE(folders_.Logged("  The transfer of Alpha made progress, it is not counted as a failed attempt."));
  const std::string kept = ReadFile(PackagePath("Alpha_1.pkgm"));
  EXPECT_EQ(static_cast<int64_t>(kept.size()), 4 * kMiB) << "the good blocks before the corrupt one stay";
  EXPECT_TRUE(kept == Alpha().substr(0, kept.size()));
  EXPECT_TRUE(Installed().empty());
}

// Servers that hand out the same bytes again and again, and lists that cannot confirm
// their file: each run ends, after the retries of attempts that reached nothing new, or
// at once where asking again cannot help.
struct RetryCase {
  const char* package;
  const char* faults;  // "" none
  int calls;           // attempts until the run gave up
  const char* abort;   // a prefix of the abort's text
};

class RetriesEnd : public DownloadLoopTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetriesEnd, AfterTheAttemptsThatReachedNothingNew) {
  const RetryCase& c = GetParam();
  ZFakeClock clock;
  runContext.silentMode = true;
  if (*c.faults) WithFaults(c.faults);
  ZPackage& p = AddPackage(c.package);
  EXPECT_EQ(Drive(p, 20), c.calls);
  EXPECT_FALSE(p.NeedsDownload());
  EXPECT_FALSE(p.downloaded);
  const std::vector<std::string> aborts = Aborts();
  ASSERT_EQ(aborts.size(), 1u);
  EXPECT_EQ(aborts[0].rfind(c.abort, 0), 0u) << aborts[0];
  EXPECT_EQ(runContext.exitCode.load(), 1);
  EXPECT_EQ(folders_.Logged("  Package " + std::string(c.package) + " failed, retrying (attempt 2 of 5)."),
            c.calls > 1);
  EXPECT_TRUE(Installed().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RetriesEnd,
    ::testing::Values(
        // Cut at 2 MB, Range ignored: every answer brings the first block again.
        RetryCase{"Alpha", "drop=2000000,norange", 5, ""},
        // The list's size line is larger than the file the server has.
        RetryCase{"Short", "", 5, "The server returned HTTP error 416."},
        // A huge Content-Length while Range is ignored: the short last block never arrives.
        RetryCase{"Beta", "length=1000000000000000,norange,only=.pkgm", 5, ""},
        // A size of 10^15 with ten digests, and a list with a digest more than its size needs.
        RetryCase{"Huge", "", 1, "The security info for Huge is damaged: 10 digests for 1000000000000000 bytes."},
        RetryCase{"Extra", "", 1, "The security info for Extra is damaged: 11 digests for 10485760 bytes."}),
    [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.package); });

TEST_F(DownloadLoopTest, PackagesAreInstalledOnceNoneOfTheRunNeedsItsDownload) {
  ZPackage& binaries = AddPackage("BINEffects_binx64");
  ZPackage& beta = AddPackage("Beta");
  // Beta's first transfer breaks: the binaries package arrives first.
  WithFaults("drop=2000000,times=1");
  engine_.DownloadItem(beta);
  runContext.serverAddress = ZString::FromUtf8(suite_->Server().BaseUrl());
  EXPECT_TRUE(beta.NeedsDownload());
  engine_.DownloadItem(binaries);
  EXPECT_TRUE(binaries.downloaded);
  EXPECT_TRUE(Installed().empty()) << "Beta is still missing";
  engine_.DownloadItem(beta);
  const std::vector<std::string> expected = {"install BINEffects_binx64", "install Beta"};
  EXPECT_EQ(Installed(), expected);
  EXPECT_TRUE(binaries.installed && beta.installed);
  EXPECT_TRUE(fs::exists(folders_.dir / "vst3/Effects.vst3") && fs::exists(folders_.dir / "vst3/Beta.vst3"));
  EXPECT_TRUE(engine_.posts.packageRunFinished.load());
  EXPECT_EQ(ends_.finished, 0) << "the GUI side ends the run";
  EXPECT_EQ(FileRanges("Beta_1.pkgm").back(), "bytes=1048576-") << "the broken transfer resumed";
}

// A downloaded package that another process changed before its installation is refused
// and leaves the user's folder as it was; an untouched one, where the file system proves
// it untouched, is installed without reading it again; one only touched (its lease
// broken, its bytes the same) is installed, hashed as it is read.
TEST_F(DownloadLoopTest, APackageChangedAfterItsDownloadIsRefusedAndAnUntouchedOneNotReadAgain) {
  const bool leases = LeasesWork();
  struct Case {
    const char* name;
    const char* script;  // run on the downloaded file ($1); empty: untouched
    bool installed;
  } cases[] = {
      {"untouched", "", true},
      // As a backup or indexing tool does: opened for writing, its times set, no byte changed.
      {"touched", "touch \"$1\"", true},
      // Same size, other bytes, within the same second.
      {"overwritten in place", "printf XYZ | dd of=\"$1\" bs=1 seek=1048600 conv=notrunc status=none", false},
      {"replaced by a rename",
       "cp \"$1\" \"$1.new\" && printf XYZ | dd of=\"$1.new\" bs=1 seek=10 conv=notrunc status=none && "
       "mv \"$1.new\" \"$1\"",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.packages.Clear(false, true);
    fs::remove_all(folders_.dir / "user/pkgs");
    fs::remove_all(folders_.dir / "vst3");
    WriteFile(folders_.dir / "vst3/Users.vst3/own.txt", "the user's");
    ZPackage& binaries = AddPackage("BINEffects_binx64");
    binaries.install = false;
    Drive(binaries, 3);
    ASSERT_TRUE(binaries.downloaded);
    EXPECT_EQ(binaries.downloadLease.Holds(), leases);
    const std::string file = PackagePath("BINEffects_binx64_1.pkgm");
    const auto before = Vst3Tree();
    const size_t logBefore = folders_.LogTexts().size();
    // The writer is not held for the lease-break time: it comes back.
    if (*c.script) ASSERT_EQ(kvtest::RunProgram({"/bin/sh", "-c", c.script, "sh", file}), 0);
    binaries.install = true;
    if (!c.installed) {
      try {
        engine_.InstallOrUninstallPackage(false, binaries, false, 0.0f);
        ADD_FAILURE() << "installed";
      } catch (const ZException& e) {
        EXPECT_NE(e.message.ToUtf8().find("does not match its security info"), std::string::npos) << e.message.ToUtf8();
      }
      EXPECT_TRUE(Vst3Tree() == before);
      EXPECT_FALSE(binaries.installed);
    } else {
      engine_.InstallOrUninstallPackage(false, binaries, false, 0.0f);
      EXPECT_TRUE(binaries.installed);
      EXPECT_TRUE(fs::exists(folders_.dir / "vst3/Effects.vst3"));
      EXPECT_EQ(ReadFile(folders_.dir / "vst3/Users.vst3/own.txt"), "the user's");
      bool read = false, confirmed = false;
      const std::vector<std::string> lines = folders_.LogTexts();
      for (size_t i = logBefore; i < lines.size(); ++i) {
        read = read || lines[i].rfind("  MD5 check of " + file, 0) == 0;
        confirmed = confirmed || lines[i] == "  " + file + " is unchanged since its blocks were checked as they arrived, not read again.";
      }
      const bool proven = leases && !*c.script;
      EXPECT_EQ(read, !proven) << "the second pass reads the file only without a lease";
      EXPECT_EQ(confirmed, proven);
    }
    EXPECT_FALSE(binaries.downloadLease.Holds()) << "released after the check";
  }
}

// A package written to after it was opened for its installation, before its extraction
// reads it, is never installed when its bytes changed: with the download's lease (broken
// by the writer) as without it (the blocks hashed as the extraction reads them). One
// whose lease only broke (touched, its bytes the same) is installed, hashed as it is
// read; an untouched one is read and hashed once.
TEST_F(DownloadLoopTest, APackageChangedBetweenItsCheckAndItsExtractionIsNotInstalled) {
  const bool leases = LeasesWork();
  struct Change {
    const char* name;
    const char* script;  // run on the package ($1) once it is opened; empty: untouched
    bool installed;
  } changes[] = {
      {"untouched", "", true},
      {"touched", "touch \"$1\"", true},
      // The same size, other bytes, in the middle of the package.
      {"changed", "printf XYZ | dd of=\"$1\" bs=1 seek=1048600 conv=notrunc status=none", false},
  };
  for (const bool keepLease : {true, false}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(keepLease ? "with the download's lease, " : "without a lease, ") + change.name);
      model_.packages.Clear(false, true);
      fs::remove_all(folders_.dir / "user/pkgs");
      fs::remove_all(folders_.dir / "vst3");
      WriteFile(folders_.dir / "vst3/Users.vst3/own.txt", "the user's");
      ZPackage& binaries = AddPackage("BINEffects_binx64");
      binaries.install = false;
      Drive(binaries, 3);
      ASSERT_TRUE(binaries.downloaded);
      if (!keepLease) binaries.downloadLease.Release();
      const std::string file = PackagePath("BINEffects_binx64_1.pkgm");
      const auto before = Vst3Tree();
      const size_t logBefore = folders_.LogTexts().size();
      int calls = 0;
      engine_.packageOpened = [&](const ZString& path) {
        ++calls;
        EXPECT_EQ(path.ToUtf8(), file);
        if (*change.script) EXPECT_EQ(kvtest::RunProgram({"/bin/sh", "-c", change.script, "sh", file}), 0);
      };
      binaries.install = true;
      if (!change.installed) {
        try {
          engine_.InstallOrUninstallPackage(false, binaries, false, 0.0f);
          ADD_FAILURE() << "installed";
        } catch (const ZException& e) {
          EXPECT_NE(e.message.ToUtf8().find("does not match its security info"), std::string::npos)
              << e.message.ToUtf8();
        }
        EXPECT_TRUE(Vst3Tree() == before);
        EXPECT_FALSE(binaries.installed);
        EXPECT_TRUE(folders_.Logged("  " + file + " does not match its MD5 list, not installed."));
      } else {
        engine_.InstallOrUninstallPackage(false, binaries, false, 0.0f);
        EXPECT_TRUE(binaries.installed);
        EXPECT_TRUE(fs::exists(folders_.dir / "vst3/Effects.vst3"));
      }
      // The check made is logged with its times, a refused one too; none under a lease that held.
      int checks = 0;
      const std::vector<std::string> lines = folders_.LogTexts();
      for (size_t i = logBefore; i < lines.size(); ++i) checks += lines[i].rfind("  MD5 check of " + file, 0) == 0;
      EXPECT_EQ(checks, keepLease && leases && !*change.script ? 0 : 1) << "the package is read once";
      EXPECT_EQ(calls, 1);
      engine_.packageOpened = nullptr;
    }
  }
}

// Where byte `at` of the open file lies on its file system's device (its image), or -1.
int64_t DiskOffset(int fd, int64_t at) {
  alignas(struct fiemap) char buffer[sizeof(struct fiemap) + 32 * sizeof(struct fiemap_extent)] = {};
  auto* map = reinterpret_cast<struct fiemap*>(buffer);
  map->fm_length = ~uint64_t(0);
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = 32;
  if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) return -1;
  for (uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
    const struct fiemap_extent& e = map->fm_extents[i];
    if (uint64_t(at) >= e.fe_logical && uint64_t(at) < e.fe_logical + e.fe_length)
      return int64_t(e.fe_physical + (uint64_t(at) - e.fe_logical));
  }
  return -1;
}

// The download folder on ext4 or XFS over a loop device, as a disk image a user mounted:
// a byte changed in the image file beneath it is a write the file system never sees, so
// no lease may stand for the hashing. A package downloaded in the run and one already on
// the disk, changed so after their check, are refused. As root, in a mount namespace of
// its own.
TEST_F(DownloadLoopTest, APackageChangedBeneathItsFileSystemIsRefused) {
  constexpr char kChild[] = "KV_LOOP_DISK_CHILD";
  if (!kvtest::IsSelfChild(kChild)) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a disk image needs root";
    for (const char* tool : {"mkfs.ext4", "losetup", "mount", "umount"})
      if (!kvtest::HaveProgram(tool)) GTEST_SKIP() << "no " << tool;
    const kvtest::ChildResult r =
        kvtest::RunSelfChild("DownloadLoopTest.APackageChangedBeneathItsFileSystemIsRefused", kChild);
    if (r.output.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << r.output;
    EXPECT_TRUE(r.exited && r.exitCode == 0) << r.output;
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
    return;
  }
  // The disk goes with the child's namespace however it ends.
  ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
  ASSERT_EQ(::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
  struct FileSystem {
    const char* name;
    std::vector<std::string> make;  // the image's path is added
    uintmax_t megabytes;
  } fileSystems[] = {
      {"ext4", {"mkfs.ext4", "-q", "-F"}, 32},
      {"XFS", {"mkfs.xfs", "-q", "-f"}, 320},
  };
  const std::string image = folders_.dir / "disk.img";
  const std::string downloads = folders_.dir / "user/pkgs";
  const std::string file = PackagePath("BINEffects_binx64_1.pkgm");
  constexpr int64_t kChanged = 1048600;
  for (const FileSystem& system : fileSystems) {
    if (!kvtest::HaveProgram(system.make[0])) {
      std::printf("[ skipped ] %s: no %s\n", system.name, system.make[0].c_str());
      continue;
    }
    fs::remove(image);
    { std::ofstream create(image); }
    fs::resize_file(image, system.megabytes << 20);
    std::vector<std::string> make = system.make;
    make.push_back(image);
    ASSERT_EQ(kvtest::RunProgram(make), 0) << system.name;
    fs::create_directories(downloads);
    if (kvtest::RunProgram({"mount", "-o", "loop", image, downloads}) != 0) GTEST_SKIP() << "no loop device here";
    struct Unmount {
      std::string at;
      ~Unmount() { kvtest::RunProgram({"umount", at}); }
    } unmount{downloads};
    for (const bool onTheDisk : {false, true}) {
      SCOPED_TRACE(std::string(system.name) + (onTheDisk ? ", already on the disk" : ", downloaded in the run"));
      model_.packages.Clear(false, true);
      for (const auto& e : fs::directory_iterator(downloads))
        if (e.path().filename() != "lost+found") fs::remove_all(e.path());
      fs::remove_all(folders_.dir / "vst3");
      WriteFile(folders_.dir / "vst3/Users.vst3/own.txt", "the user's");
      ZPackage* binaries = &AddPackage("BINEffects_binx64");
      binaries->install = false;
      Drive(*binaries, 3);
      ASSERT_TRUE(binaries->downloaded);
      if (onTheDisk) {
        model_.packages.Clear(false, true);
        binaries = &AddPackage("BINEffects_binx64");
        binaries->install = false;
        Drive(*binaries, 3);
        ASSERT_TRUE(binaries->downloaded);
      }
      EXPECT_FALSE(binaries->downloadLease.Holds()) << "a lease over a loop device";
      {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const int64_t at = DiskOffset(fd, kChanged);
        const int disk = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
        char byte = 0;
        ASSERT_TRUE(at >= 0 && disk >= 0 && ::pread(disk, &byte, 1, at) == 1);
        const char changed = char(byte ^ 0x5A);
        ASSERT_EQ(::pwrite(disk, &changed, 1, at), 1);
        ::close(disk);
        // The file's pages were written back (the map synced them): dropped, they are read
        // again from the device, which reads the image.
        ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
        char seen = 0;
        ASSERT_EQ(::pread(fd, &seen, 1, kChanged), 1);
        ::close(fd);
        ASSERT_EQ(seen, changed) << "the change beneath is not seen through the file system";
      }
      const auto before = Vst3Tree();
      binaries->install = true;
      try {
        engine_.InstallOrUninstallPackage(false, *binaries, false, 0.0f);
        ADD_FAILURE() << "installed";
      } catch (const ZException& e) {
        EXPECT_NE(e.message.ToUtf8().find("does not match its security info"), std::string::npos) << e.message.ToUtf8();
      }
      EXPECT_TRUE(Vst3Tree() == before);
      EXPECT_FALSE(binaries->installed);
    }
  }
}

// A package already on the disk is hashed once in a run: the download loop's check, under
// a lease where the file system's leases see every writer, stands for the installation's.
TEST_F(DownloadLoopTest, APackageOnTheDiskIsHashedOnceInARun) {
  const bool leases = LeasesWork();
  ZPackage& first = AddPackage("BINEffects_binx64");
  first.install = false;
  Drive(first, 3);
  ASSERT_TRUE(first.downloaded);
  first.downloadLease.Release();
  model_.packages.Clear(false, true);
  const std::string file = PackagePath("BINEffects_binx64_1.pkgm");
  const size_t logBefore = folders_.LogTexts().size();
  ZPackage& again = AddPackage("BINEffects_binx64");
  again.install = false;
  Drive(again, 3);
  ASSERT_TRUE(again.downloaded);
  again.install = true;
  engine_.InstallOrUninstallPackage(false, again, false, 0.0f);
  EXPECT_TRUE(fs::exists(folders_.dir / "vst3/Effects.vst3"));
  int checks = 0;
  const std::vector<std::string> lines = folders_.LogTexts();
  for (size_t i = logBefore; i < lines.size(); ++i) checks += lines[i].rfind("  MD5 check of " + file, 0) == 0;
  EXPECT_EQ(checks, leases ? 1 : 2);
  EXPECT_FALSE(again.downloadLease.Holds()) << "released with the commit";
}

TEST_F(DownloadLoopTest, ASilentRunIsEndedOnceAndDirectly) {
  runContext.silentMode = true;
  ZPackage& binaries = AddPackage("BINEffects_binx64");
  ZPackage& beta = AddPackage("Beta");
  Drive(binaries, 3);
  Drive(beta, 3);
  const std::vector<std::string> expected = {"install BINEffects_binx64", "install Beta"};
  EXPECT_EQ(Installed(), expected);
  EXPECT_TRUE(binaries.installed && beta.installed);
  EXPECT_EQ(ends_.finished, 1);
  EXPECT_FALSE(engine_.posts.packageRunFinished.load()) << "a post would end it a second time";
}

// A silent run whose second package is refused during its extraction still commits the
// first, and says so; the refused one is not said to be installed.
TEST_F(DownloadLoopTest, ASilentRunSaysEachCommittedPackageInstalledWhenAnotherFails) {
  runContext.silentMode = true;
  ZPackage& binaries = AddPackage("BINEffects_binx64");
  ZPackage& beta = AddPackage("Beta");
  const std::string binariesFile = PackagePath("BINEffects_binx64_1.pkgm"), betaFile = PackagePath("Beta_1.pkgm");
  int changed = 0;
  engine_.packageOpened = [&](const ZString& path) {
    if (path.ToUtf8() != betaFile || changed++ > 0) return;
    EXPECT_EQ(kvtest::RunProgram({"/bin/sh", "-c", "printf XYZ | dd of=\"$1\" bs=1 seek=1048600 conv=notrunc status=none",
                                  "sh", betaFile}),
              0);
  };
  Drive(binaries, 3);
  engine_.DownloadItem(beta);
  engine_.packageOpened = nullptr;
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(binaries.installed);
  EXPECT_FALSE(beta.installed);
  EXPECT_TRUE(fs::exists(folders_.dir / "vst3/Effects.vst3"));
  EXPECT_FALSE(fs::exists(folders_.dir / "vst3/Beta.vst3"));
  EXPECT_TRUE(folders_.Logged("  info : Package " + binariesFile + " installed."));
  EXPECT_FALSE(folders_.Logged("  info : Package " + betaFile + " installed."));
  EXPECT_TRUE(folders_.Logged("  " + betaFile + " does not match its MD5 list, not installed."));
  int checks = 0;
  for (const std::string& line : folders_.LogTexts()) checks += line.rfind("  MD5 check of " + betaFile, 0) == 0;
  EXPECT_EQ(checks, 1) << "the refused package's check is logged";
}

TEST_F(DownloadLoopTest, UnsafeNamesFromTheServerAreRefusedBeforeAnythingIsWritten) {
  ZPackage& escape = AddPackage("Alpha", "../outside");
  engine_.DownloadItem(escape);
  EXPECT_FALSE(fs::exists(folders_.dir / "outside"));
  EXPECT_TRUE(folders_.Logged("  Exception Invalid folder of the file to download: ../outside"));
  ZPackage& deeper = AddPackage("Alpha", "pkgs/../../outside");
  engine_.DownloadItem(deeper);
  EXPECT_FALSE(fs::exists(folders_.dir / "outside"));
  EXPECT_TRUE(folders_.Logged("  Exception Invalid folder of the file to download: pkgs/../../outside"));
  ZInstallItem& addon = AddAddon("Bad", "/download/addons/..");
  engine_.DownloadItem(addon);
  EXPECT_TRUE(folders_.Logged("Invalid name of the file to download: "));
  EXPECT_EQ(addon.failedAttempts.load(), 1);
}

TEST_F(DownloadLoopTest, AStaleStopDoesNotFailTheNextTransfer) {
  {
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(engine_.runContext.status.lock);
    engine_.runContext.status.abortRequested = true;
  }
  {
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(engine_.transfer.lock);
    engine_.transfer.abortRequested = true;
  }
  // A partial file: its check runs before the transfer and must not see the old stop.
  WriteFile(folders_.dir / "downloads/Pack.rabbeckpack", PackBytes().substr(0, kMiB + 5));
  ZInstallItem& pack = AddAddon("Pack", "/download/addons/Pack.rabbeckpack");
  engine_.DownloadItem(pack);
  EXPECT_TRUE(pack.downloaded);
  EXPECT_EQ(FileRanges("Pack.rabbeckpack"), std::vector<std::string>{"bytes=1048576-"});
  EXPECT_EQ(Installed(), std::vector<std::string>{"addon Pack.rabbeckpack"});
  // Handed to the installation whole, from the download folder.
  EXPECT_TRUE(folders_.Logged("INSTALLING " + folders_.dir / "downloads/Pack.rabbeckpack\r\n"));
  EXPECT_TRUE(folders_.Logged("  name Pack\r\n")) << "as the item's file";
  EXPECT_TRUE(ReadFile(folders_.dir / "downloads/Pack.rabbeckpack") == PackBytes());
}

TEST_F(DownloadLoopTest, AnAddonIsGivenUpAtItsThirdFailure) {
  ZInstallItem& missing = AddAddon("Gone", "/download/addons/Gone.rabbeckpack");
  for (int i = 0; i < 6; ++i) engine_.WorkerStep();
  EXPECT_EQ(missing.failedAttempts.load(), 3);
  EXPECT_FALSE(missing.download);
  EXPECT_FALSE(missing.NeedsDownload());
  EXPECT_TRUE(folders_.Logged("  Addon Gone failed 3 times, giving up."));
  EXPECT_TRUE(folders_.Logged("Cannot download security info for Gone ("));
  EXPECT_EQ(engine_.offlineLeftOutFiles.Count(), 0) << "a normal addon is not offline data";
  // Fetched for the offline data, its files are recorded as left out.
  ZInstallItem& offline = AddAddon("Off", "/download/addons/Off.rabbeckpack");
  offline.install = false;
  auto* update = new ZDataItem("update");
  update->SetAttribute(ZHashedKey("url"), ZVariant(ZString("/download/addons/Off_Update1.rabbeckpack")));
  owned_.emplace_back(update);
  offline.updateNodes.push_back(update);
  for (int i = 0; i < 3; ++i) engine_.DownloadItem(offline);
  ASSERT_EQ(engine_.offlineLeftOutFiles.Count(), 2);
  EXPECT_EQ(engine_.offlineLeftOutFiles[0].ToUtf8(), "Off.rabbeckpack");
  EXPECT_EQ(engine_.offlineLeftOutFiles[1].ToUtf8(), "Off_Update1.rabbeckpack");
  EXPECT_TRUE(offline.install);
}

TEST_F(DownloadLoopTest, OfflineDataWalksTheUpdatesInRisingVersion) {
  struct Case {
    std::vector<int> versions;
    std::vector<int> fetched;  // the update versions fetched after the base file
  } cases[] = {{{2, 3, 5}, {2, 3, 5}}, {{5, 2, 3}, {5}}};
  for (const Case& c : cases) {
    ZInstallItem& item = AddAddon("Walk", "/download/addons/Walk.rabbeckpack");
    item.install = false;
    for (int v : c.versions) {
      auto* node = new ZDataItem("update");
      node->SetAttribute(ZHashedKey("version"), ZVariant(int32_t(v)));
      owned_.emplace_back(node);
      item.updateNodes.push_back(node);
    }
    std::vector<int> fetched;
    for (int step = 0; step < 10 && !item.install; ++step) {
      AdvanceOfflineAddonDownload(engine_, item);
      if (item.offlineUpdateNode) fetched.push_back(item.offlineUpdateNode->FindAttribute(ZHashedKey("version"))->AsInt());
    }
    EXPECT_EQ(fetched, c.fetched);
    EXPECT_TRUE(item.install);
    EXPECT_EQ(item.offlineUpdateNode, nullptr);
  }
}

TEST_F(DownloadLoopTest, TheEmptyOrMissingListOfAPackageIsRetried) {
  ZPackage& empty = AddPackage("Empty");
  engine_.DownloadItem(empty);
  EXPECT_TRUE(folders_.Logged("   Corrupt security info for Empty."));
  EXPECT_EQ(engine_.packageRetryCount.load(), 1);
  EXPECT_TRUE(empty.NeedsDownload());
  EXPECT_TRUE(folders_.Logged("  Package Empty failed, retrying (attempt 2 of 5)."));
}

// A download killed at a random point and started again always ends with the verified file.
TEST_F(DownloadLoopTest, AKilledDownloadRestartedEndsWithTheVerifiedFile) {
  std::mt19937 random(24);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const int delayMs = std::uniform_int_distribution<int>(0, 120)(random);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child's own engine over the same folders.
      ZManagerModel model{runContext};
      ZPackageEngine engine(runContext, model);
      auto* state = new ZDataItem("item");
      state->SetAttribute(ZHashedKey("Version"), ZVariant(ZString("1")));
      state->SetAttribute(ZHashedKey("Download"), ZVariant(int32_t(1)));
      ZDataItem definition("files");
      ZPackage p(&model, &definition, state, nullptr, ZString("Alpha"), ZString("pkgs"), ZString());
      p.install = false;
      for (int i = 0; i < 3 && p.NeedsDownload(); ++i) engine.DownloadItem(p);
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    model_.packages.Clear(false, true);
    ZPackage& alpha = AddPackage("Alpha");
    alpha.install = false;
    Drive(alpha, 3);
    EXPECT_TRUE(alpha.downloaded);
    EXPECT_TRUE(ReadFile(PackagePath("Alpha_1.pkgm")) == Alpha());
    if (round % 2 == 1) fs::remove_all(folders_.dir / "user/pkgs");
  }
}

}  // namespace
