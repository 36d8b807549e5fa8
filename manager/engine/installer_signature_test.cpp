// The installer proof with certificates made at run time: a good signature passes and
// the installer really starts; each kind of bad file is refused with its text.
#include "manager/engine/installer_signature.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "core/clock.h"
#include "core/exception.h"
#include "manager/engine/engine_testing.h"
#include "manager/engine/signature_testing.h"
#include "manager/helpers/run_context.h"

namespace kv::engine_internal {
namespace {

// A stand-in installer: records its arguments beside itself.
const char kStandIn[] = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n";

// Each test gets its own folders, certificate authority and a current signer with serial number
// 10. The trust file starts with the authority's certificate alone, so there is no revocation list
// until a test appends one.
class InstallerSignatureTest : public ::testing::Test {
 public:
  InstallerSignatureTest() {
    trust_ = folders_.dir / "trust.pem";
    TestPki::WriteCert(trust_, pki_.Ca().cert);
    runContext.makerCertificatePath = ZString::FromUtf8(trust_);
    Use(pki_.Signer(kExpectedSignerOrganisation, kExpectedSignerCountry, 10), "good");
  }
  ~InstallerSignatureTest() override { runContext.makerCertificatePath.Clear(); }

  // The identity's key and certificate as files named after it.
  void Use(const TestPki::Identity& id, const std::string& name) {
    // The files written here stay current for every later Installer call, so a test that wants
    // another signer calls Use first and then signs again.
    key_ = folders_.dir / (name + ".key");
    cert_ = folders_.dir / (name + ".pem");
    TestPki::WriteKey(key_, id.key);
    TestPki::WriteCert(cert_, id.cert);
  }
  // The stand-in, signed as the given version.
  ZString Installer(const std::string& version, const std::string& product = "Kiverno") {
    folders_.dir.Write("Kiverno_setup.sh", kStandIn);
    const ZString path = ZString::FromUtf8(folders_.dir / "Kiverno_setup.sh");
    // The empty argument is the chain file: no further certificates travel with the signature, so
    // the signer's issuer has to be found among the trusted certificates.
    SignInstallerFile(path, ZString::FromUtf8(key_), ZString::FromUtf8(cert_), ZString(), ZString::FromUtf8(product),
                      ZString::FromUtf8(version));
    return path;
  }

  // Declared before runContext, which is a reference into it; members are initialised in the order
  // of declaration.
  EngineFolders folders_;

  ZRunContext& runContext = folders_.runContext;
  TestPki pki_;
  std::string trust_, key_, cert_;
};

TEST_F(InstallerSignatureTest, ASignedInstallerOfTheVersionStartsWithTheSilentArguments) {
  const ZString path = Installer("03.06");
  EXPECT_EQ(VerifyInstallerFile(runContext, path, ZString("03.06")).ToUtf8(), "");
  LaunchSelfUpdateInstaller(runContext, path, ZString("03.06"));
  const std::string record = path.ToUtf8() + ".args";
  // The launch does not wait for the installer, so the record is polled for up to 500 x 10 ms = 5
  // seconds.
  for (int i = 0; i < 500 && !std::ifstream(record).good(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The shell creates the record when it sets up the redirection, before printf has written to it.
  // A file that exists can still be empty, hence the extra pause before reading.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(folders_.dir.Read("Kiverno_setup.sh.args"), "/silent\n/run\n");
  EXPECT_TRUE(folders_.Logged("Launching new Kiverno setup for update."));
  EXPECT_TRUE(folders_.Logged("Launched new Kiverno setup for update."));
  // No CRL in the trust: said so, and decided without one.
  EXPECT_TRUE(folders_.Logged("cannot be checked (error 0x3), checking the signature without it."));
}

TEST_F(InstallerSignatureTest, BadInstallersAreRefusedWithTheirTextsAndNeverStart) {
  struct Case {
    const char* what;
    // The fixture comes in as a parameter because the lambdas capture nothing. The path is a
    // reference so that a row can sign again and hand back the new result.
    std::function<void(InstallerSignatureTest&, ZString&)> spoil;
    std::string expected;  // the text after "The installer <path>"
  };
  const Case cases[] = {
      {"unsigned", [](InstallerSignatureTest&, ZString& p) { ZFile::DeleteFile(InstallerSignaturePath(p)); },
       " has no valid signature (error 0x"},
      {"tampered",
       [](InstallerSignatureTest& t, ZString&) { t.folders_.dir.Write("Kiverno_setup.sh", std::string(kStandIn) + "#"); },
       " has no valid signature (error 0x"},
      {"another organisation",
       [](InstallerSignatureTest& t, ZString& p) {
         // Issued by the same authority as the good signer, so the signature itself holds and only
         // the name in the certificate differs.
         t.Use(t.pki_.Signer("Vantrosk Audio Limitee", "GB", 11), "other");
         p = t.Installer("03.06");
       },
       " is signed by \"Vantrosk Audio Limitee, GB\", not by Vantrosk Audio Limited, GB."},
      {"another country",
       [](InstallerSignatureTest& t, ZString& p) {
         t.Use(t.pki_.Signer(kExpectedSignerOrganisation, "CZ", 12), "country");
         p = t.Installer("03.06");
       },
       " is signed by \"Vantrosk Audio Limited, CZ\", not by Vantrosk Audio Limited, GB."},
      {"self-signed with the right name",
       [](InstallerSignatureTest& t, ZString& p) {
         // The last argument makes the certificate its own issuer. Organisation and country are
         // right, but it chains to nothing in the trust file, so the name alone must not be
         // enough.
         t.Use(t.pki_.Signer(kExpectedSignerOrganisation, kExpectedSignerCountry, 13, true, true), "self");
         p = t.Installer("03.06");
       },
       " has no valid signature (error 0x"},
      {"not a code-signing certificate",
       [](InstallerSignatureTest& t, ZString& p) {
         t.Use(t.pki_.Signer(kExpectedSignerOrganisation, kExpectedSignerCountry, 14, false), "server");
         p = t.Installer("03.06");
       },
       " has no valid signature (error 0x1A)."},
      {"revoked",
       [](InstallerSignatureTest& t, ZString&) { t.pki_.AppendCrl(t.trust_, {10}, 7); },
       " has no valid signature (error 0x17)."},
      {"out-of-date CRL",
       [](InstallerSignatureTest& t, ZString&) { t.pki_.AppendCrl(t.trust_, {}, -1); },
       " has no valid signature (error 0xC)."},
      {"signature grown to 1.5 GiB (sparse)",
       [](InstallerSignatureTest&, ZString& p) {
         // 3 x 2^29 bytes are 1.5 GiB. Growing a file with truncate leaves a hole, so hardly any
         // disk space is used. A failed ASSERT leaves only this lambda, not the test.
         ASSERT_EQ(::truncate(InstallerSignaturePath(p).ToUtf8().c_str(), off_t(3) << 29), 0);
       },
       " has no valid signature (error 0x1B)."},
      {"older version", [](InstallerSignatureTest& t, ZString& p) { p = t.Installer("03.05"); },
       " is \"Kiverno Setup\" version 03.05, not the Kiverno Setup version 03.06."},
      {"shorter version text", [](InstallerSignatureTest& t, ZString& p) { p = t.Installer("03.06"); },
       ""},  // checked against 03.06.0 below
      {"another product", [](InstallerSignatureTest& t, ZString& p) { p = t.Installer("03.06", "Kivernox"); },
       " is \"Kivernox Setup\" version 03.06, not the Kiverno Setup version 03.06."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row starts again from the good signer. Its serial number 10 is the one the "revoked"
    // row puts on its list.
    Use(pki_.Signer(kExpectedSignerOrganisation, kExpectedSignerCountry, 10), "good");
    // Writes the trust file anew, without the revocation list a previous row appended. Otherwise
    // the rows after "revoked" would fail on their signature and never reach the version check.
    TestPki::WriteCert(trust_, pki_.Ca().cert);
    ZString path = Installer("03.06");
    c.spoil(*this, path);
    // This row leaves the installer good and changes the expectation instead: signed as 03.06,
    // asked for as 03.06.0. A version that is merely the beginning of the expected one must be
    // refused.
    const bool shorter = std::string(c.what) == "shorter version text";
    const ZString expected(shorter ? "03.06.0" : "03.06");
    const std::string want = "The installer " + path.ToUtf8() +
                             (shorter ? " is \"Kiverno Setup\" version 03.06, not the Kiverno Setup version 03.06.0."
                                      : c.expected);
    const std::string got = VerifyInstallerFile(runContext, path, expected).ToUtf8();
    // Only the beginning is compared. Rows ending in "(error 0x" accept any code, while rows that
    // spell out the code and the closing full stop pin it.
    EXPECT_EQ(got.substr(0, want.size()), want);
    try {
      // The launch makes the checks itself and does not rely on the call above, so it has to throw
      // exactly the text that VerifyInstallerFile returned.
      LaunchSelfUpdateInstaller(runContext, path, expected);
      ADD_FAILURE() << "started";
    } catch (const ZException& e) {
      EXPECT_EQ(e.message.ToUtf8(), got);
    }
    // The folder is shared by all rows, so a record left by an earlier row's installer would show
    // up here too.
    EXPECT_EQ(folders_.dir.Read("Kiverno_setup.sh.args"), "");
  }
}

// Another writer holds the file: the launch tries again every 200 ms, ten times.
class LockReleasingClock final : public ZClock {
 public:
  int64_t NowMs() override { return now; }
  void SleepMs(int64_t ms) override {
    // Time only advances on paper: the retries take no real time, and slept adds up what was asked
    // for.
    now += ms;
    slept += ms;
    // Closing the only descriptor of that open file releases its flock. The count is raised before
    // it is compared, so it starts at 1 and a releaseAfter of 0 never matches: the lock then stays
    // for the whole run.
    if (++sleeps == releaseAfter && lockFd >= 0) {
      close(lockFd);
      lockFd = -1;
    }
  }
  int64_t now = 0, slept = 0;
  int sleeps = 0, releaseAfter = 0;
  int lockFd = -1;
  // Declared last, so the counters and the descriptor above are initialised before this clock is
  // put into the slot.
  ZSlot<ZClock>::Override use{g_clockSlot, this};
};

TEST_F(InstallerSignatureTest, AnInstallerHeldByAWriterIsOpenedOnceItIsFreeOrRefusedAfterTenAttempts) {
  const ZString path = Installer("03.06");
  // With 2 the lock goes during the second wait and the launch succeeds; with 0 it is never
  // released and the launch gives up.
  for (int releaseAfter : {2, 0}) {
    SCOPED_TRACE(releaseAfter);
    LockReleasingClock clock;
    clock.releaseAfter = releaseAfter;
    // A flock belongs to the open file, not to the process, so this separate open conflicts with
    // the launch's own although both happen in one process. O_CLOEXEC keeps a started installer
    // from inheriting the descriptor and with it the lock.
    clock.lockFd = open(path.ToUtf8().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(flock(clock.lockFd, LOCK_EX), 0);
    if (releaseAfter > 0) {
      LaunchSelfUpdateInstaller(runContext, path, ZString("03.06"));
      // Two waits of 200 ms; the third attempt finds the file free.
      EXPECT_EQ(clock.slept, 400);
      // The started installer writes its arguments on its own time: waited for, or the
      // file can land while the test's folder is being removed, and the folder stays.
      for (int i = 0; i < 500 && folders_.dir.Read("Kiverno_setup.sh.args") != "/silent\n/run\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(folders_.dir.Read("Kiverno_setup.sh.args"), "/silent\n/run\n");
    } else {
      try {
        LaunchSelfUpdateInstaller(runContext, path, ZString("03.06"));
        ADD_FAILURE() << "started";
      } catch (const ZException& e) {
        EXPECT_EQ(e.message.ToUtf8(), "Cannot open the installer " + path.ToUtf8() + ".");
      }
      // Ten attempts have nine waits between them, 9 x 200 ms = 1800 ms; there is no wait after
      // the last one.
      EXPECT_EQ(clock.slept, 1800);
      // Here the clock never closed the descriptor, so the test does. In the other branch it is
      // already closed.
      close(clock.lockFd);
    }
  }
}

TEST_F(InstallerSignatureTest, AValidCrlWithoutTheSignerPassesWithoutTheSecondPass) {
  // The list is in date and names serial number 99, while the signer has 10.
  pki_.AppendCrl(trust_, {99}, 7);
  const ZString path = Installer("03.06");
  EXPECT_EQ(VerifyInstallerFile(runContext, path, ZString("03.06")).ToUtf8(), "");
  // The message belongs to the fallback without revocation lists, so its absence shows that the
  // first pass decided.
  EXPECT_FALSE(folders_.Logged("cannot be checked"));
}

TEST_F(InstallerSignatureTest, AMakerCertificateThatIsNoFileIsRefusedAtOnce) {
  const ZString path = Installer("03.06");
  const std::string fifo = folders_.dir / "maker.pem";
  // Opening a FIFO for reading normally blocks until a writer comes, so a check that simply opened
  // the path would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  runContext.makerCertificatePath = ZString::FromUtf8(fifo);
  // Runs on a second thread so that the test can limit the wait.
  auto check = std::async(std::launch::async, [&] { return VerifyInstallerFile(runContext, path, ZString("03.06")); });
  // The future of std::async waits for its thread when destroyed. Leaving through FAIL with the
  // reader still blocked would hang the test, so the reader is released first.
  if (check.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets a blocked reader go
    FAIL() << "the check waited for a writer of the FIFO";
  }
  EXPECT_NE(check.get().ToUtf8(), "") << "without the maker's certificate the signer chains to nothing";
  EXPECT_TRUE(folders_.Logged("Cannot read the maker's certificate file " + fifo + ": \"" + fifo + "\" is not a file."));
}

TEST_F(InstallerSignatureTest, TheVersionBlockIsReadByKeyAndTrimmed) {
  // Covers blanks on both sides of a value, a carriage return before the line end, and a key that
  // merely begins with ProductVersion.
  const std::string block = "ProductName=  Kiverno \nFileDescription=Kiverno Setup\r\nProductVersionX=1\n";
  EXPECT_EQ(GetVersionInfoString(block, ZString("ProductName")).ToUtf8(), "Kiverno");
  EXPECT_EQ(GetVersionInfoString(block, ZString("FileDescription")).ToUtf8(), "Kiverno Setup");
  // ProductVersionX must not answer for ProductVersion: the whole key up to the equals sign
  // counts.
  EXPECT_EQ(GetVersionInfoString(block, ZString("ProductVersion")).ToUtf8(), "");
  EXPECT_EQ(GetVersionInfoString(std::string(), ZString("ProductName")).ToUtf8(), "");
}

}  // namespace
}  // namespace kv::engine_internal
