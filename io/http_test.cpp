/*
 * Checks the HTTP client over real TLS connections to one local server, and the URL helpers and
 * the header callback by direct calls. The server, its files and its connection count last for the
 * whole suite, while the request log is emptied before each fixture test. The connect-to route and
 * the certificate bundle are process-wide settings that a client takes up when it is constructed.
 * Tests therefore set one, build the client and put the setting back at once, before the client
 * performs its request.
 */
#include "io/http.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "core/clock.h"
#include "core/exception.h"
#include "io/memory_stream.h"
#include "tests/support/https_server.h"
#include "tests/support/https_suite.h"
#include "tests/support/temp_dir.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;


// One server for the suite: it costs a certificate run of openssl to start.
class HttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // zero.bin is built with an explicit length of 7, because a string made from the bare literal
    // would end at its zero byte.
    suite_ = new kvtest::HttpsSuite({{"lines.txt", "OK\nsecond"},
                                     {"crlf.txt", "OK\r\n"},
                                     {"zero.bin", std::string("abc\0def", 7)},
                                     {"five.bin", "12345"}});
    server_ = &suite_->Server();
    dir_ = &suite_->Folder();
  }
  // server_ and dir_ point into the suite object, so they are dangling once it is deleted.
  static void TearDownTestSuite() { delete suite_; }
  // Tests compare the log's exact size, so requests of an earlier test must not be counted.
  void SetUp() override { server_->ClearRequests(); }

  static std::string Url(const std::string& path) { return server_->Url(path); }

  // Runs a request and returns the thrown message, or "" when it did not throw.
  static std::string PerformError(ZHttpClient& c, int maxRedirects = 5) {
    try {
      c.Perform(maxRedirects);
    } catch (const ZException& e) {
      // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not
      // compile in a function that returns a string.
      EXPECT_EQ(e.code, 513);
      return WithoutLabelMarks(e.message).ToUtf8();
    }
    // A Perform that returns false also ends here, so "" means no exception, not success.
    return "";
  }

  static inline kvtest::HttpsSuite* suite_ = nullptr;
  static inline kvtest::TempDir* dir_ = nullptr;
  static inline kvtest::HttpsServer* server_ = nullptr;
};


TEST(UrlTest, SplitUrl) {
  struct Case {
    const char* url;
    const char* host;
    const char* path;
    // Signed 16 bits, as SplitUrl takes it by reference. In the last case 70000 wraps to 70000 -
    // 65536 = 4464.
    int16_t port;
  } cases[] = {
      {"https://server:8443/a/b", "server", "/a/b", 8443},
      {"server", "server", "/", 443},
      {"HTTPS://server/x", "server", "/x", 443},
      {"server:0/p", "server", "/p", 443},
      {"server:70000", "server", "/", 4464},  // digits accumulate in 16 bits
  };
  for (const Case& c : cases) {
    ZString host, path;
    // Starts at 0 so that the expected 443 can only come from SplitUrl, both for a URL without a
    // port and for one that gives port 0.
    int16_t port = 0;
    SplitUrl(ZString(c.url), host, path, port);
    EXPECT_EQ(host.ToUtf8(), c.host) << c.url;
    EXPECT_EQ(path.ToUtf8(), c.path) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
  }
}

TEST(UrlTest, UrlEncode) {
  struct Case {
    const char* in;
    // The characters besides letters and digits that stay as they are. All others are escaped byte
    // by byte in UTF-8 with upper-case hex digits, so one é (C3 A9) becomes the two escapes
    // %C3%A9.
    const char* kept;
    const char* out;
  } cases[] = {
      // Form fields: letters and digits only.
      {"a b", "", "a%20b"},
      {"-", "", "%2D"},
      {"\xC3\xA9", "", "%C3%A9"},
      {"", "", ""},
      {"Az09._~", "", "Az09%2E%5F%7E"},
      // A mail address and a mail subject.
      {"a.b-c_d~e+f@x.org", "-._~@+", "a.b-c_d~e+f@x.org"},
      {"a b?c=d&e%\n", "-._~@+", "a%20b%3Fc%3Dd%26e%25%0A"},
      {"Re: a+b@c", "-._~", "Re%3A%20a%2Bb%40c"},
      // A package's path (its "/" between segments kept), name and version.
      {"pkgs/A b/\xC3\xA9", "-._~/", "pkgs/A%20b/%C3%A9"},
      {"../x~y", "-._~/", "../x~y"},
      {"a/b.c_d~e", "-._~", "a%2Fb.c_d~e"},
      {"1.2 beta?", "-._~", "1.2%20beta%3F"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UrlEncode(U(c.in), c.kept).ToUtf8(), c.out) << c.in << " | " << c.kept;
}

TEST_F(HttpTest, PostSendsBodyAndFixedHeaders) {
  // In curl's form host:port:connect-host:connect-port. Post is given a host without a port and so
  // goes to 443; the route leads that connection to the port the test server really listens on.
  std::string route = "127.0.0.1:443:127.0.0.1:" + std::to_string(server_->Port());
  SetHttpConnectTo(U(route));
  ZHttpClient c;
  // The client already holds the route; clearing it here keeps it from the clients made later.
  SetHttpConnectTo(ZString());
  std::vector<ZHttpField> params = {{"cmd", "submit"}, {"id", "7"}, {"name", U("a b&c")}};
  c.Post("https://127.0.0.1", "/echo", &params);  // the scheme in front of the host goes
  ASSERT_TRUE(c.Perform(5));
  EXPECT_EQ(c.responseCode, 200);
  // This reader gives one line of the echo, the request line; the headers and the body are checked
  // on the whole text below.
  EXPECT_EQ(c.GetResponseText().ToUtf8(), "POST /echo");
  std::string all = c.GetWholeResponseText().ToUtf8();
  // The newline on both sides makes each search match a complete header line, not a part of a
  // longer one.
  EXPECT_NE(all.find("\nUser-Agent: Vantrosk plugin manager.\n"), std::string::npos) << all;
  EXPECT_NE(all.find("\nAccept: */*\n"), std::string::npos) << all;
  EXPECT_NE(all.find("\nAccept-Language: en-US,en;q=0.9\n"), std::string::npos) << all;
  EXPECT_NE(all.find("\nAccept-Encoding: identity\n"), std::string::npos) << all;
  // The echoed body follows the first blank line. Names and values are encoded one by one, so the
  // "&" inside "a b&c" becomes %26 and cannot be taken for a separator.
  EXPECT_EQ(all.substr(all.find("\n\n") + 2), "cmd=submit&id=7&name=a%20b%26c");
}

TEST_F(HttpTest, PostWithoutParametersHasEmptyBody) {
  SetHttpConnectTo(U("127.0.0.1:443:127.0.0.1:" + std::to_string(server_->Port())));
  ZHttpClient c;
  SetHttpConnectTo(ZString());
  c.Post("127.0.0.1", "/echo");
  ASSERT_TRUE(c.Perform(1));
  std::string all = c.GetWholeResponseText().ToUtf8();
  // A POST without parameters must still announce its empty body.
  EXPECT_NE(all.find("\nContent-Length: 0\n"), std::string::npos) << all;
  EXPECT_EQ(all.substr(all.find("\n\n") + 2), "");
}

TEST_F(HttpTest, GetWithQueryAndAddedHeader) {
  ZHttpClient c;
  // The é leaves as the bytes C3 A9. The response text turns each byte into a character of its
  // own, U+00C3 and U+00A9, and ToUtf8 writes these as C3 83 C2 A9, the sequence expected at the
  // end.
  c.AddHeader("X-Test", U("v\xC3\xA9"));
  std::vector<ZHttpField> params = {{"name", "a b"}, {"k", "1"}};
  c.Get(U(server_->BaseUrl()), "/echo", &params);
  ASSERT_TRUE(c.Perform(5));
  EXPECT_EQ(c.GetResponseText().ToUtf8(), "GET /echo?name=a%20b&k=1");
  ASSERT_EQ(server_->Requests().size(), 1u);
  EXPECT_EQ(server_->Requests()[0].path, "/echo?name=a%20b&k=1");
  // The header goes out as UTF-8; the echo reads it back byte by byte.
  EXPECT_NE(c.GetWholeResponseText().ToUtf8().find("X-Test: v\xC3\x83\xC2\xA9\n"), std::string::npos);
}

TEST_F(HttpTest, ResponseHeadersOfTheLastResponseOnly) {
  ZHttpClient c;
  c.DownloadToMemory(U(Url("/fault/redirect=2/download/five.bin")));
  ASSERT_TRUE(c.Perform(5));
  EXPECT_EQ(c.GetWholeResponseText().ToUtf8(), "12345");
  // Without this flag the loop would also pass on an empty header list.
  bool length = false;
  for (const ZHttpHeader& h : c.responseHeaders) {
    EXPECT_FALSE(h.key == ZHashedKey("location")) << "headers of the redirect were kept";
    if (h.key == ZHashedKey("content-length")) {
      length = true;
      EXPECT_EQ(h.value.ToUtf8(), "5");
    }
  }
  EXPECT_TRUE(length);
}

TEST(HttpHeaderTest, OnHeaderKeepsOnlyFields) {
  // This test does not use the fixture, so it sets the library up itself.
  InitHttpLibrary();
  ZHttpClient c;
  auto feed = [&](std::string line) {
    // curl takes a return value other than the number of bytes passed as an error and aborts the
    // transfer, so even lines that are ignored must report their full size.
    EXPECT_EQ(ZHttpClient::OnHeader(line.data(), 1, line.size(), &c), line.size());
  };
  feed("HTTP/1.1 200 OK\r\n");
  feed("Content-Length:  12 \r\n");
  feed("no colon here\r\n");
  feed(": starts with colon\r\n");
  feed("\r\n");
  ASSERT_EQ(c.responseHeaders.size(), 1u);
  EXPECT_EQ(c.responseHeaders[0].key.text.ToUtf8(), "Content-Length");
  // The blanks after the colon and the line end are dropped, but the blank behind the value stays:
  // "  12 \r\n" becomes "12 ".
  EXPECT_EQ(c.responseHeaders[0].value.ToUtf8(), "12 ");
  feed("X-Raw: \xE9\r\n");  // a byte is one character of the same value
  EXPECT_EQ(c.responseHeaders[1].value.ToU16(), std::u16string(1, u'\u00E9'));
  // A status line starts a new response and empties the list. This is how the headers of a
  // redirect disappear before those of the final answer arrive.
  feed("HTTP/1.1 302 Found\r\n");
  EXPECT_TRUE(c.responseHeaders.empty());
}

TEST_F(HttpTest, ResponseReaders) {
  ZHttpClient lines;
  lines.DownloadToMemory(U(Url("/download/lines.txt")));
  ASSERT_TRUE(lines.Perform(0));
  EXPECT_EQ(lines.GetResponseText().ToUtf8(), "OK");
  EXPECT_EQ(lines.GetResponseText().ToUtf8(), "second");
  // Each call takes the next line. Past the end the reader keeps returning "" and does not throw,
  // so an empty line and the end look the same to a caller.
  EXPECT_EQ(lines.GetResponseText().ToUtf8(), "");
  EXPECT_EQ(lines.GetResponseText().ToUtf8(), "");

  ZHttpClient crlf;
  crlf.DownloadToMemory(U(Url("/download/crlf.txt")));
  ASSERT_TRUE(crlf.Perform(0));
  // Only the line feed ends a line; the carriage return stays in the text.
  EXPECT_EQ(crlf.GetResponseText().ToUtf8(), "OK\r");

  ZHttpClient bytes;
  bytes.DownloadToMemory(U(Url("/download/five.bin")));
  ASSERT_TRUE(bytes.Perform(0));
  ZMemoryStream two;
  // Longer than the two bytes read next, so the size check shows that the old content is replaced
  // and not just overwritten at its start.
  two.Write("old content", 11);
  bytes.GetResponseBytes(two, 2);
  EXPECT_EQ(two.GetSize(), 2);
  // The stream is left rewound, ready to be read by the caller.
  EXPECT_EQ(two.GetPosition(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(two.Data()), 2), "12");

  ZHttpClient zero;
  zero.DownloadToMemory(U(Url("/download/zero.bin")));
  ASSERT_TRUE(zero.Perform(0));
  // The file has 7 bytes, but as text it ends at its zero byte. Binary content has to be fetched
  // with GetResponseBytes.
  EXPECT_EQ(zero.GetWholeResponseText().ToUtf8(), "abc");
}

// A bounded range gets those bytes only; an open one the rest of the file.
TEST_F(HttpTest, ARangeRequestGetsThosePartsOfTheFile) {
  const struct {
    // Both ends are inclusive, so 1 to 3 of "12345" is "234" and 0 to 0 is one byte. A last of -1
    // leaves the range open.
    int64_t first, last;
    const char* header;
    const char* body;
  } cases[] = {{1, 3, "bytes=1-3", "234"}, {0, 0, "bytes=0-0", "1"}, {2, -1, "bytes=2-", "345"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    // Each pass expects exactly one logged request.
    server_->ClearRequests();
    ZHttpClient client;
    client.SetRange(c.first, c.last);
    client.DownloadToMemory(U(Url("/download/five.bin")));
    ASSERT_TRUE(client.Perform(0));
    EXPECT_EQ(client.responseCode, 206);
    EXPECT_EQ(client.GetWholeResponseText().ToUtf8(), c.body);
    ASSERT_EQ(server_->Requests().size(), 1u);
    EXPECT_EQ(server_->Requests()[0].range, c.header);
  }
}

TEST_F(HttpTest, AMemoryAnswerOverTheLimitFails) {
  ZHttpClient whole;
  // The limit is inclusive: five bytes pass with a limit of 5 and fail with a limit of 4.
  whole.SetMemoryLimit(5);
  whole.DownloadToMemory(U(Url("/download/five.bin")));
  ASSERT_TRUE(whole.Perform(0));
  EXPECT_EQ(whole.GetWholeResponseText().ToUtf8(), "12345");

  ZHttpClient over;
  over.SetMemoryLimit(4);
  over.DownloadToMemory(U(Url("/download/five.bin")));
  EXPECT_EQ(PerformError(over), "The HTTP response exceeds the allowed size.");

  // Refused on the announced length, before any of the body is kept.
  ZHttpClient announced;
  // Far more than the five real bytes, so only the announced length can cause the refusal.
  announced.SetMemoryLimit(1 << 20);
  announced.DownloadToMemory(U(Url("/fault/length=1000000000000000/download/five.bin")));
  EXPECT_EQ(PerformError(announced), "The HTTP response exceeds the allowed size.");
  // The client still counts as a memory download after the failure, so this reader returns an
  // empty text instead of throwing.
  EXPECT_TRUE(announced.GetWholeResponseText().IsEmpty());
}

TEST_F(HttpTest, ReadersNeedAMemoryResponse) {
  ZHttpClient none;
  for (int i = 0; i < 2; ++i) {
    try {
      if (i == 0)
        none.GetResponseText();
      else
        none.GetWholeResponseText();
      ADD_FAILURE() << "no exception";
    } catch (const ZException& e) {
      EXPECT_EQ(WithoutLabelMarks(e.message).ToUtf8(), "The HTTP response was not downloaded into memory.");
      EXPECT_EQ(e.code, 513);
    }
  }
  // Never performed: choosing a file as the target is enough to make the memory readers throw.
  ZHttpClient file;
  file.DownloadToFile(U(Url("/download/five.bin")), U(*dir_ / "out/five.bin"), 0, ZStringArray(), nullptr);
  EXPECT_THROW(file.GetWholeResponseText(), ZException);
}

TEST_F(HttpTest, FailuresThrowTheirTexts) {
  struct Case {
    std::string path;
    int maxRedirects;
    std::string message;
  } cases[] = {
      {"/download/missing.bin", 5, "The server returned HTTP error 404."},
      {"/fault/status=500/download/five.bin", 5, "The server returned HTTP error 500."},
      {"/fault/tohttp/download/five.bin", 5,
       "The server redirected to an unencrypted address (http://127.0.0.1:" + std::to_string(server_->Port()) +
           "/download/five.bin), which is refused."},
      {"/fault/redirect=6/download/five.bin", 5, curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)},
  };
  // No case asks for /download/five.bin directly, and the chain of six redirects is cut off after
  // five. A logged request for that path would therefore mean that a refused redirect was
  // followed.
  for (const Case& k : cases) {
    ZHttpClient c;
    c.DownloadToMemory(U(Url(k.path)));
    EXPECT_EQ(PerformError(c, k.maxRedirects), k.message) << k.path;
    if (k.message.find("HTTP error") != std::string::npos) {
      // The status stays readable after the exception, so a caller can tell a 404 from a 500
      // without parsing the message.
      EXPECT_NE(c.responseCode, 200);
    }
  }
  // The http redirect is refused before anything is sent in the clear.
  for (const auto& r : server_->Requests()) EXPECT_NE(r.path, "/download/five.bin");
}

TEST_F(HttpTest, RedirectChainWithinTheLimit) {
  ZHttpClient c;
  c.DownloadToMemory(U(Url("/fault/redirect=5/download/five.bin")));
  // Exactly as many redirects as allowed; one more is the failing case of the test above.
  EXPECT_TRUE(c.Perform(5));
  EXPECT_EQ(c.GetWholeResponseText().ToUtf8(), "12345");
}

// A bundle that is no regular file, or one far larger than any, fails the client at
// once: OpenSSL's own load would wait for a FIFO's writer for ever.
TEST_F(HttpTest, CaBundleThatIsNoFileIsRefused) {
  const std::string d = dir_->path().string();
  // No writer ever opens this FIFO, so an opening that waits for one would hang the test.
  ASSERT_EQ(::mkfifo((d + "/ca-fifo.pem").c_str(), 0600), 0);
  // The link is followed, and its target is a device that never ends, so reading it to the end
  // would not return.
  ASSERT_EQ(::symlink("/dev/zero", (d + "/ca-zero.pem").c_str()), 0);
  std::filesystem::create_directory(d + "/ca-folder.pem");
  dir_->Write("ca-huge.pem", "");
  // 9 << 20 is 9437184 bytes, just over the limit of 8388608 (8 << 20).
  std::filesystem::resize_file(d + "/ca-huge.pem", 9 << 20);
  dir_->Write("ca-empty.pem", "");
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"ca-fifo.pem", "\" is not a file."},
      {"ca-zero.pem", "\" is not a file."},
      {"ca-folder.pem", "\" is not a file."},
      {"ca-huge.pem", "\" is larger than 8388608 bytes."},
      {"ca-empty.pem", "\" holds no certificates."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetHttpCaBundle(U(d + "/" + c.name));
    try {
      // The bundle is checked in the constructor, so the error comes before any URL is set.
      ZHttpClient client;
      ADD_FAILURE() << "the client was made";
    } catch (const ZException& e) {
      EXPECT_EQ(e.code, 513);
      EXPECT_EQ(WithoutLabelMarks(e.message).ToUtf8(), "Certificate bundle: \"" + d + "/" + c.name + c.error);
    }
  }
  // Puts back the setting the other tests rely on, and shows that a refused bundle leaves nothing
  // behind that would spoil the next client.
  SetHttpCaBundle(U(server_->CaFile()));
  ZHttpClient trusted;
  trusted.DownloadToMemory(U(Url("/download/five.bin")));
  EXPECT_TRUE(trusted.Perform(5));
}

TEST_F(HttpTest, PlainHttpAndUntrustedCertificatesAreRefused) {
  ZHttpClient http;
  http.DownloadToMemory(U("http://127.0.0.1:" + std::to_string(server_->Port()) + "/download/five.bin"));
  EXPECT_EQ(PerformError(http), curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));

  SetHttpCaBundle(ZString());  // the system's store does not know the test CA
  ZHttpClient untrusted;
  // Put back before the request runs; the client keeps the store it was constructed with, so the
  // check still fails.
  SetHttpCaBundle(U(server_->CaFile()));
  untrusted.DownloadToMemory(U(Url("/download/five.bin")));
  EXPECT_EQ(PerformError(untrusted),
            "The server's certificate did not verify (unable to get local issuer certificate).");

  // The certificate names 127.0.0.1; another name for the same address must not pass.
  SetHttpConnectTo(U("wrong.example:" + std::to_string(server_->Port()) +
                     ":127.0.0.1:" + std::to_string(server_->Port())));
  ZHttpClient wrongName;
  SetHttpConnectTo(ZString());
  wrongName.DownloadToMemory(
      U("https://wrong.example:" + std::to_string(server_->Port()) + "/download/five.bin"));
  const std::string misnamed = PerformError(wrongName);
  // Tests only the beginning, as the reason in the brackets is worded by the TLS library.
  EXPECT_EQ(misnamed.rfind("The server's certificate did not verify (", 0), 0u) << misnamed;
  // All three refusals must come before a request is sent, so the server has logged nothing.
  EXPECT_TRUE(server_->Requests().empty());
}

// Clients one after another go over the connection the last one left open, each with
// the whole certificate check; when the server has closed it, the next opens a new one.
TEST_F(HttpTest, ClientsInTurnShareTheirConnectionWithTheSameChecks) {
  auto fetch = [](const std::string& path) {
    ZHttpClient c;
    c.DownloadToMemory(U(Url(path)));
    EXPECT_TRUE(c.Perform(5)) << path;
    return c.GetWholeResponseText().ToUtf8();
  };
  EXPECT_EQ(fetch("/download/five.bin"), "12345");
  // Counted after the first fetch, because that one may either open a connection or reuse one left
  // by an earlier test.
  const int opened = server_->Connections();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fetch("/download/lines.txt"), "OK\nsecond");
  EXPECT_EQ(server_->Connections(), opened) << "one connection for all four";

  // An open connection to the server does not spare a request its certificate check.
  SetHttpCaBundle(ZString());
  ZHttpClient untrusted;
  SetHttpCaBundle(U(server_->CaFile()));
  untrusted.DownloadToMemory(U(Url("/download/five.bin")));
  EXPECT_EQ(PerformError(untrusted),
            "The server's certificate did not verify (unable to get local issuer certificate).");

  // The refused client must not disturb the trusted ones. This fetch also leaves an open
  // connection for the count that follows.
  EXPECT_EQ(fetch("/download/five.bin"), "12345");

  // The server hangs up after each answer without saying so.
  const int before = server_->Connections();
  // The first of these goes over the connection still open. The second, the third and the plain
  // fetch after them each find theirs closed, which makes the three new connections.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fetch("/fault/hangup/download/five.bin"), "12345");
  EXPECT_EQ(fetch("/download/five.bin"), "12345");
  EXPECT_EQ(server_->Connections() - before, 3) << "each request after a hang-up on a new connection";
  // 1 + 3 + 1 + 3 + 1 fetches. The untrusted client adds none, and no request reaches the server
  // twice when a closed connection is replaced.
  EXPECT_EQ(server_->Requests().size(), 9u);
}

TEST_F(HttpTest, UnreachableServerGivesFalse) {
  kvtest::TempDir d;
  // A server of its own, so that stopping it leaves the suite's server running for the other
  // tests.
  kvtest::HttpsServer gone(d.str());
  std::string url = gone.Url("/download/x");
  gone.Stop();  // nothing listens on the port now
  for (bool once : {true, false}) {
    // A fresh clock in each pass, so the slept time counts from zero; the pause is recorded rather
    // than waited for.
    ZFakeClock clock;
    ZHttpClient c;
    // With this call the client makes a single attempt; without it, a failed connection is tried a
    // second time.
    if (once) c.SetTimeouts(16);
    c.DownloadToMemory(U(url));
    // No connection at all is reported by false, not by an exception, and the response code stays
    // 0.
    EXPECT_FALSE(c.Perform(5));
    EXPECT_EQ(c.responseCode, 0);
    EXPECT_EQ(clock.SleptMs(), once ? 0 : 100);  // the pause before the second attempt
  }
}

}  // namespace
