// Addon pictures fetched from the project's HTTPS test server into the cache.
#include "manager/packages/addon_row.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "tests/support/https_suite.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;

namespace fs = std::filesystem;


// A loopback port that nothing listens on.
int ClosedPort() {
  // The zeroed address leaves the port at 0, which lets the system choose a free one. The socket
  // is bound but never listens, and is closed before the port is used, so a connection to it is
  // refused.
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // bind does not write the chosen port back into addr; it has to be asked for.
  getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  close(sock);
  return ntohs(addr.sin_port);
}

// One HTTPS server serves the whole suite, while the folders and the model are made anew for each
// test, so a picturesUnavailable set by one test does not reach the next.
class AddonPictureTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    suite_ = new kvtest::HttpsSuite({{"pics/a.jpg", "JPEG-A"}, {"pics/b.png", "PNG-B"}});
  }
  static void TearDownTestSuite() {
    delete suite_;
    suite_ = nullptr;
  }
  void SetUp() override {
    // The server outlives each test, so its request list would otherwise still hold those of
    // earlier tests.
    suite_->Server().ClearRequests();
    model_.serverAddress = U(suite_->Server().Url("/download"));
  }

  static kvtest::HttpsSuite* suite_;
  // Members are built in this order: the folders come before the context and the model, and the
  // context before the model constructed from it.
  kvtest::IsolatedFolders isolated_;
  ZRunContext runContext;
  ZManagerModel model_{runContext};
};

kvtest::HttpsSuite* AddonPictureTest::suite_ = nullptr;

TEST_F(AddonPictureTest, CacheNamesAreOurOwn) {
  const std::string a = AddonPictureCachePath(U("pics/a.jpg")).ToUtf8();
  EXPECT_EQ(fs::path(a).parent_path(), isolated_.dir / "data/Vantrosk/AddonPictures");
  EXPECT_EQ(fs::path(a).extension(), ".jpg");
  // An MD5 digest has 16 bytes, which makes 32 hexadecimal digits.
  EXPECT_EQ(fs::path(a).stem().string().size(), 32u);
  EXPECT_EQ(fs::path(AddonPictureCachePath(U("../../x.PNG")).ToUtf8()).extension(), ".png");
  EXPECT_EQ(fs::path(AddonPictureCachePath(U("evil.sh")).ToUtf8()).extension(), ".jpg");
  // The upward steps in the name went into the digest only, so the file stays in the cache folder.
  EXPECT_EQ(fs::path(AddonPictureCachePath(U("../../x.PNG")).ToUtf8()).parent_path(), fs::path(a).parent_path());
  EXPECT_NE(AddonPictureCachePath(U("pics/a.jpg")), AddonPictureCachePath(U("pics/b.jpg")));
}

TEST_F(AddonPictureTest, AMissingPictureKeepsTheOthersNoConnectionStopsThem) {
  const ZString a = AddonPictureCachePath(U("pics/a.jpg"));
  const ZString missing = AddonPictureCachePath(U("pics/missing.jpg"));
  const ZString b = AddonPictureCachePath(U("pics/b.png"));
  FetchAddonImage(model_, U("pics/a.jpg"), a);
  FetchAddonImage(model_, U("pics/missing.jpg"), missing);
  // The leading slash covers the case in which PictureAddress adds none of its own.
  FetchAddonImage(model_, U("/pics/b.png"), b);
  // The missing picture was answered with an HTTP error, which must not set the flag.
  EXPECT_FALSE(model_.picturesUnavailable);
  EXPECT_EQ(isolated_.dir.Read(fs::relative(a.ToUtf8(), isolated_.dir.path())), "JPEG-A");
  EXPECT_EQ(isolated_.dir.Read(fs::relative(b.ToUtf8(), isolated_.dir.path())), "PNG-B");
  EXPECT_FALSE(fs::exists(missing.ToUtf8()));
  // Three requests show that the picture after the missing one was still asked for.
  EXPECT_EQ(suite_->Server().Requests().size(), 3u);

  // A server that cannot be reached: no picture after it is tried.
  model_.serverAddress = U("https://127.0.0.1:" + std::to_string(ClosedPort()));
  const ZString c = AddonPictureCachePath(U("pics/c.jpg"));
  FetchAddonImage(model_, U("pics/c.jpg"), c);
  EXPECT_TRUE(model_.picturesUnavailable);
  // The address works again, so the absence of requests below can come only from the flag.
  model_.serverAddress = U(suite_->Server().Url("/download"));
  suite_->Server().ClearRequests();
  // Asks for a picture the server does have, but with the path of c, so a file there would prove
  // that a download took place.
  FetchAddonImage(model_, U("pics/a.jpg"), c);
  EXPECT_TRUE(suite_->Server().Requests().empty());
  EXPECT_FALSE(fs::exists(c.ToUtf8()));
}

TEST_F(AddonPictureTest, OfflineFetchesNothing) {
  model_.offlineMode = true;
  FetchAddonImage(model_, U("pics/a.jpg"), AddonPictureCachePath(U("pics/a.jpg")));
  EXPECT_TRUE(suite_->Server().Requests().empty());
  // Being offline is a setting and not a failed connection, so pictures can be fetched once it is
  // switched off.
  EXPECT_FALSE(model_.picturesUnavailable);
}

}  // namespace
