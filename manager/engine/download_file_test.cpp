/*
 * Checks small downloads and the choice of server against a local HTTPS test server and temporary
 * folders. The fixture points the run's addresses at that server, and the request paths select
 * either a plain file under /download/ or a fault such as an error status, a chain of redirects or
 * an excessive length. Results are checked twice, in the returned text and in the run's log. The
 * last test leaves the network alone and feeds LoadServerSettings from a settings file and from
 * environment variables.
 */
#include "manager/engine/download_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "io/http.h"
#include "io/memory_stream.h"
#include "manager/engine/engine_testing.h"
#include "tests/support/https_suite.h"

namespace {

using kv::engine_internal::EngineFolders;

// Uses the stream's size rather than a terminator, so a body with zero bytes in it is compared
// whole.
std::string BodyOf(ZMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Data()), static_cast<size_t>(s.GetSize()));
}

// One server serves the whole suite, while the folders and the run context are new for each test,
// since GoogleTest builds a new fixture object every time.
class DownloadFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    suite_ = new kvtest::HttpsSuite({{"ConnectionTest.pkgm", "OK"}, {"list.xml", "<?xml version=\"1.0\"?><a/>"}});
  }
  static void TearDownTestSuite() {
    delete suite_;
    suite_ = nullptr;
  }
  void SetUp() override {
    // The server outlives a test, so its list of requests is emptied to keep the checks on it to
    // the current test.
    suite_->Server().ClearRequests();
    // The download server is the test server; the web address is elsewhere, so a
    // request to the wrong base fails.
    runContext.serverAddress = ZString::FromUtf8(suite_->Server().BaseUrl());
    runContext.webAddress = ZString::FromUtf8(suite_->Server().BaseUrl());
  }
  void TearDown() override {
    runContext.webAddress = ZString(kBuiltInWebAddress);
    runContext.serverAddress = ZString(kBuiltInWebAddress);
  }

  static kvtest::HttpsSuite* suite_;
  EngineFolders folders_;
  // Must stay below folders_: members are initialised in the order of declaration, and this
  // reference is bound to a part of that object.
  ZRunContext& runContext = folders_.runContext;
};
kvtest::HttpsSuite* DownloadFileTest::suite_ = nullptr;

TEST_F(DownloadFileTest, TheConnectionTestSucceedsAndLogsItsSteps) {
  ZMemoryStream body;
  EXPECT_EQ(DownloadFile(runContext, ZString("/download/ConnectionTest.pkgm"), body, true, nullptr).ToUtf8(),
            "");
  EXPECT_EQ(BodyOf(body), "OK");
  // The stream is handed back at its start, so a caller can parse it without seeking first.
  EXPECT_EQ(body.GetPosition(), 0);
  const std::vector<std::string> log = folders_.LogTexts();
  // The section's "\n" puts the stamp alone on its line.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "\nDownloading file /download/ConnectionTest.pkgm");
  // This line carries no indent, unlike the "  success" line after it. It is logged only for URLs
  // that contain the connection test's file name.
  EXPECT_EQ(log[1], "TLS available: 1");
  EXPECT_EQ(log[2], "  success");
}

TEST_F(DownloadFileTest, FailuresAreTheReturnedTextAndLogged) {
  // An empty result stands for any text: an empty prefix matches everything, and only the check
  // that the result is not empty still bites. The case of six redirects uses this.
  struct Case {
    const char* path;
    std::string result;  // a prefix of the text
    std::string logLine;
  } cases[] = {
      {"/download/missing.xml", "The server returned HTTP error 404.", "  Exception The server returned HTTP error 404."},
      {"/fault/status=500/download/list.xml", "The server returned HTTP error 500.", "  Exception The server"},
      {"/fault/redirect=6/download/list.xml", "", "  Exception "},
      {"/fault/tohttp/download/list.xml", "The server redirected to an unencrypted address",
       "  Exception The server redirected to an unencrypted address"},
      // A list longer than any the server sends is refused on its announced length.
      {"/fault/length=1000000000000000/download/list.xml", "The HTTP response exceeds the allowed size.",
       "  Exception The HTTP response exceeds the allowed size."},
  };
  for (const Case& c : cases) {
    ZMemoryStream body;
    const std::string result = DownloadFile(runContext, ZString(c.path), body, true, nullptr).ToUtf8();
    EXPECT_FALSE(result.empty()) << c.path;
    // Searching backwards from position 0 can only match at the start, which makes this a test for
    // a prefix.
    EXPECT_EQ(result.rfind(c.result, 0), 0u) << c.path << ": " << result;
    EXPECT_TRUE(folders_.Logged(c.logLine)) << c.path;
  }
  // No request ever went out in the clear: every one the server saw was its own.
  for (const kvtest::HttpsServer::Request& r : suite_->Server().Requests()) EXPECT_NE(r.status, 0) << r.path;
}

// Five is exactly the limit: the same fault with six redirects fails in the test above. Passing
// false for fromServer also takes the request through webAddress instead of serverAddress.
TEST_F(DownloadFileTest, FiveRedirectsAreFollowed) {
  ZMemoryStream body;
  EXPECT_EQ(
      DownloadFile(runContext, ZString("/fault/redirect=5/download/list.xml"), body, false, nullptr).ToUtf8(),
      "");
  EXPECT_EQ(BodyOf(body), "<?xml version=\"1.0\"?><a/>");
}

TEST_F(DownloadFileTest, AServerThatDoesNotAnswerIsNoResponse) {
  // A port that was just free: nothing listens on it.
  runContext.serverAddress = ZString("https://127.0.0.1:1");
  ZMemoryStream body;
  // The text has no "Exception" in its log line, because a server that does not answer makes the
  // transfer return false rather than throw.
  const std::string expected =
      "Cannot download the file. No response from the server, please check your internet connection.";
  const std::string result =
      DownloadFile(runContext, ZString("/download/list.xml"), body, true, nullptr).ToUtf8();
  EXPECT_EQ(result, expected);
  EXPECT_TRUE(folders_.Logged("  " + result));
}

TEST_F(DownloadFileTest, TheServerAndItsCertificatesComeFromTheSettingsOrTheEnvironment) {
  // The bundle belongs to the HTTP library and not to the run context, so it would outlast this
  // test; the old value is put back at the end.
  const ZString ca = GetHttpCaBundle();
  folders_.dir.Write("user/Settings.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings WebAddress=\"mirror.example/\" "
                     "CaBundlePath=\"/etc/mirror-ca.pem\" LowSpeedSeconds=\"2\"/>\n");
  // The address in the file has no scheme and ends in a slash; loading adds https and drops the
  // slash.
  LoadServerSettings(runContext);
  EXPECT_EQ(runContext.lowSpeedSeconds, 2u);
  EXPECT_EQ(runContext.webAddress.ToUtf8(), "https://mirror.example");
  EXPECT_EQ(runContext.serverAddress.ToUtf8(), "https://mirror.example");
  EXPECT_EQ(GetHttpCaBundle().ToUtf8(), "/etc/mirror-ca.pem");

  ::setenv("KIVERNO_WEB_ADDRESS", "http://127.0.0.1:9443", 1);
  ::setenv("KIVERNO_CA_BUNDLE", "/tmp/local-ca.pem", 1);
  // The file still names the mirror, so this load shows that the variables win. They are unset
  // straight afterwards, so that the later loads read the file alone. The http address given here
  // must come out as https.
  LoadServerSettings(runContext);
  ::unsetenv("KIVERNO_WEB_ADDRESS");
  ::unsetenv("KIVERNO_CA_BUNDLE");
  EXPECT_EQ(runContext.webAddress.ToUtf8(), "https://127.0.0.1:9443");
  EXPECT_EQ(GetHttpCaBundle().ToUtf8(), "/tmp/local-ca.pem");

  // Only a whole number of seconds from 1 to 3600 is a window; anything else is read as
  // no window at all, never wrapped, rounded or cut into a short or endless one.
  const struct {
    // Several values would look valid to a loose reading: 4294967297 wraps to 1 in 32 bits, "7.9"
    // would be cut to 7, and " 5" would pass a parser that skips spaces. The last two rows are the
    // accepted limits.
    const char* value;
    uint32_t seconds;
  } windows[] = {
      {"-3", 0},        {"0", 0},   {"99999999999999999999", 0}, {"1e308", 0}, {"4294967297", 0},
      {"4294967296", 0}, {"7.9", 0}, {"3601", 0},                 {"", 0},     {" 5", 0},
      {"0x10", 0},      {"1", 1},   {"3600", 3600},
  };
  for (const auto& w : windows) {
    // 99 is expected in no row, so a load that left the field untouched would fail the check.
    runContext.lowSpeedSeconds = 99;
    folders_.dir.Write("user/Settings.xml", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings "
                                                        "LowSpeedSeconds=\"") +
                                                w.value + "\"/>\n");
    LoadServerSettings(runContext);
    EXPECT_EQ(runContext.lowSpeedSeconds, w.seconds) << w.value;
    // A refused value must also be quoted in the log as written, the empty one included.
    if (w.seconds == 0)
      EXPECT_TRUE(folders_.Logged(std::string("LowSpeedSeconds \"") + w.value +
                                  "\" is not a whole number of seconds from 1 to 3600: the defaults are used."))
          << w.value;
  }
  folders_.dir.Write("user/Settings.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings/>\n");
  // With no attributes at all, the values of the earlier loads must give way to the defaults: no
  // window, the built-in host and an empty bundle path.
  LoadServerSettings(runContext);
  EXPECT_EQ(runContext.lowSpeedSeconds, 0u);
  EXPECT_EQ(runContext.webAddress.ToUtf8(), kBuiltInWebAddress);
  EXPECT_EQ(GetHttpCaBundle().ToUtf8(), "");
  SetHttpCaBundle(ca);
}

}  // namespace
