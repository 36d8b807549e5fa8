/*
 * Signs installer files and checks them before they are run. A signature is a detached CMS
 * structure in a file beside the installer, and it also covers a small text block naming the
 * product and version. Each check opens the installer once and verifies the bytes behind that
 * descriptor, then the signer's chain and subject; only after that does the version block count.
 * The checks return a message, where an empty one means accepted, while launching and signing
 * throw. The maker's certificate path in the run context is shared state: it must be loaded before
 * a check for that file to be among the anchors.
 */
#include "manager/engine/installer_signature.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "core/exception.h"
#include "core/path.h"
#include "data/data_file.h"
#include "data/data_item.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/outside_file.h"
#include "manager/helpers/run_context.h"

// Both constants must match the signer's subject exactly, so a renewed certificate with another
// spelling of the organisation is refused until they are changed here.
const char kExpectedSignerOrganisation[] = "Vantrosk Audio Limited";
const char kExpectedSignerCountry[] = "GB";
// A UUID-based identifier (2.25 arc): needs no registration and clashes with nothing.
const char kVersionBlockOid[] = "2.25.192261084415113915120619826287572504273";


namespace kv::engine_internal {
namespace {

// The free function is a template argument, so the deleter has no state and the owning pointer is
// as small as a plain one. unique_ptr does not call it for null.
template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Freer<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Store = std::unique_ptr<X509_STORE, Freer<X509_STORE, X509_STORE_free>>;
using StoreCtx = std::unique_ptr<X509_STORE_CTX, Freer<X509_STORE_CTX, X509_STORE_CTX_free>>;
using Cert = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Object = std::unique_ptr<ASN1_OBJECT, Freer<ASN1_OBJECT, ASN1_OBJECT_free>>;

// Drops a reference on each certificate and then frees the stack, so it fits only stacks that own
// their certificates. OpenSSL's pop_free takes two arguments, hence this wrapper with one.
void FreeCertStack(STACK_OF(X509) * s) {
  sk_X509_pop_free(s, X509_free);
}
using CertStack = std::unique_ptr<STACK_OF(X509), Freer<STACK_OF(X509), FreeCertStack>>;

// No prefix and no leading zeros: 27 gives "1B". Sixteen digits and the terminator, the most a
// 64-bit value needs, fit the buffer.
ZString Hex(unsigned long code) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%lX", code);
  return ZString::FromUtf8(buffer);
}

// The last OpenSSL error as a code (1 when the queue is empty), the queue emptied.
unsigned long TakeOpenSslError() {
  // The queue must be emptied after reading, or a later failure that queues nothing would be
  // reported with this code.
  unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  return code != 0 ? code : 1;
}

// The code may be an errno value, an X509_V_ERR value or a packed OpenSSL error, and the text does
// not say which. So 0x2 can be ENOENT from opening the installer or a missing issuer certificate
// from the chain check.
ZString NoValidSignature(const ZString& path, unsigned long code) {
  ZString text("The installer ");
  return text.Append(path).Append(" has no valid signature (error 0x").Append(Hex(code)).Append(").");
}

// Gives the first subject entry of that kind, or an empty text when there is none or it cannot be
// converted. Empty never equals the expected organisation or country, so such a certificate is
// refused.
ZString SubjectEntry(X509* cert, int nid) {
  if (cert == nullptr) return ZString();
  X509_NAME* name = X509_get_subject_name(cert);
  const int at = X509_NAME_get_index_by_NID(name, nid, -1);
  if (at < 0) return ZString();
  unsigned char* utf8 = nullptr;
  // The entry may be stored in any of several ASN.1 string types, so it is converted to UTF-8 in a
  // new buffer. A negative length means that no buffer was made, so that return has nothing to
  // free.
  const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
  if (n < 0) return ZString();
  ZString text = ZString::FromUtf8(std::string_view(reinterpret_cast<const char*>(utf8), static_cast<size_t>(n)));
  OPENSSL_free(utf8);
  return text;
}

// The lengths must agree as well, so a field that was missing and reads as empty cannot match a
// non-empty expectation.
bool SameTextCaseSensitive(const ZString& a, const ZString& b) {
  return a.Length() == b.Length() && a.CompareRangeNoAccent(0, b, 0) == 0;
}

// The trusted certificates: the system's store and the maker's file (its CRLs too).
Store MakeTrustStore(ZRunContext& runContext) {
  Store store(X509_STORE_new());
  if (!store) return store;
  X509_STORE_set_default_paths(store.get());
  if (!runContext.makerCertificatePath.IsEmpty()) {
    // The path is a setting: a FIFO or a device there must not hold the check, so the
    // file is read as other outside files are and handed to OpenSSL from memory.
    constexpr int64_t kMakerCertificateLimit = 8 << 20;
    std::vector<uint8_t> bytes;
    ZString why;
    try {
      ReadOutsideFile(runContext.makerCertificatePath, kMakerCertificateLimit, bytes, ZLinks::kFollowed);
    } catch (const ZException& e) {
      why = e.message;
    }
    int added = 0;
    if (why.IsEmpty() && !bytes.empty()) {
      // The BIO reads the vector in place without a copy, so bytes must outlive it. A size within
      // the limit of 8 << 20, or 8388608, fits the int.
      Bio in(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
      // Reads certificates and CRLs mixed in one PEM file; an entry may hold either, so both
      // pointers are tested below. The store takes its own references, which is why the whole list
      // can be freed after the loop.
      STACK_OF(X509_INFO)* infos = in ? PEM_X509_INFO_read_bio(in.get(), nullptr, nullptr, nullptr) : nullptr;
      for (int i = 0; infos != nullptr && i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO* info = sk_X509_INFO_value(infos, i);
        if (info->x509 != nullptr && X509_STORE_add_cert(store.get(), info->x509) == 1) ++added;
        if (info->crl != nullptr && X509_STORE_add_crl(store.get(), info->crl) == 1) ++added;
      }
      sk_X509_INFO_pop_free(infos, X509_INFO_free);
    }
    // An unreadable or empty file is only logged: the system's store may still vouch for the
    // signer, and if it does not, the chain check refuses.
    if (added == 0) {
      ZString line = ZString("Cannot read the maker's certificate file ").Append(runContext.makerCertificatePath);
      if (!why.IsEmpty()) line.Append(": ").Append(why);
      runContext.log.Write(line);
    }
  }
  // Parsing may leave errors queued even when certificates were added; they must not turn up as
  // the reason for a later failure.
  ERR_clear_error();
  return store;
}

// Returns X509_V_OK or the reason for refusal. The untrusted certificates only help to build the
// path to an anchor in the store; they are not anchors themselves.
int VerifyChain(X509_STORE* store, X509* signer, STACK_OF(X509) * untrusted, bool withRevocation) {
  StoreCtx ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store, signer, untrusted) != 1) return X509_V_ERR_UNSPECIFIED;
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  // The parameters may inherit flags from the store, so both are cleared first and withRevocation
  // alone decides. CRL_CHECK by itself covers only the signer's certificate; CRL_CHECK_ALL extends
  // it to the whole chain.
  X509_VERIFY_PARAM_clear_flags(param, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
  if (withRevocation) X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
  const int ok = X509_verify_cert(ctx.get());
  const int error = X509_STORE_CTX_get_error(ctx.get());
  ERR_clear_error();
  if (ok == 1) return X509_V_OK;
  // Verification can fail without setting an error, for instance on an internal failure. Passing
  // that on would return X509_V_OK for a failed check.
  return error != X509_V_OK ? error : X509_V_ERR_UNSPECIFIED;
}

// An empty error means the signature was accepted. The block may be empty even then, when the
// signed attribute is absent; CheckVersionBlock refuses that, since the description it expects
// holds at least " Setup".
struct SignatureCheck {
  ZString error;
  std::string versionBlock;  // only when error is empty
};

// The signature of the file's data (read from fd at its start) with the signer's
// chain, subject and the signed version block.
SignatureCheck CheckSignature(ZRunContext& runContext, const ZString& path, int fd) {
  SignatureCheck result;
  // Old errors from other OpenSSL use on this thread would otherwise be taken for the reason of a
  // failure here.
  ERR_clear_error();
  const ZString sigPath = InstallerSignaturePath(path);
  // A signature is a few KB; anything far larger is refused before it is read whole.
  constexpr off_t kSignatureLimit = 4 << 20;
  struct stat sigInfo;
  // Opening a FIFO would wait for a writer, so anything but a regular file ends here. A missing
  // signature passes this test and fails at the open below, which supplies the error code.
  if (::stat(sigPath.ToUtf8().c_str(), &sigInfo) == 0 && (!S_ISREG(sigInfo.st_mode) || sigInfo.st_size > kSignatureLimit)) {
    result.error = NoValidSignature(path, static_cast<unsigned long>(EFBIG));
    return result;
  }
  Bio sigIn(BIO_new_file(sigPath.ToUtf8().c_str(), "rb"));
  Cms cms(sigIn ? d2i_CMS_bio(sigIn.get(), nullptr) : nullptr);
  if (!cms) {
    result.error = NoValidSignature(path, TakeOpenSslError());
    return result;
  }
  // The caller may have read from the descriptor already, and the signature covers the file from
  // byte 0. A descriptor that cannot seek is refused with its errno.
  if (lseek(fd, 0, SEEK_SET) != 0) {
    result.error = NoValidSignature(path, static_cast<unsigned long>(errno));
    return result;
  }
  // BIO_NOCLOSE leaves the descriptor to the caller, who may still need it, as the launch does for
  // its lock and its fstat.
  Bio content(BIO_new_fd(fd, BIO_NOCLOSE));
  // The content digest and the signed attributes; the chain is checked below, where
  // the two revocation passes and the exact reason are ours.
  Store empty(X509_STORE_new());
  if (!content || !empty ||
      CMS_verify(cms.get(), nullptr, empty.get(), content.get(), nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
    result.error = NoValidSignature(path, TakeOpenSslError());
    return result;
  }
  STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms.get());
  // Must come after CMS_verify, which matches the signers with their certificates; before it there
  // are none to return.
  CertStack signers(CMS_get0_signers(cms.get()));
  // get0: the stack's certificates belong to the CMS structure.
  X509* signer = signers && sk_X509_num(signers.get()) > 0 ? sk_X509_value(signers.get(), 0) : nullptr;
  if (signers) {
    // Only the stack itself is freed. The CertStack deleter would also drop references that the
    // CMS structure holds, and signer, used to the end of this function, would dangle.
    sk_X509_free(signers.release());
  }
  // With exactly one signer, the certificate checked below and the entry the version block is read
  // from belong together.
  if (infos == nullptr || sk_CMS_SignerInfo_num(infos) != 1 || signer == nullptr) {
    result.error = NoValidSignature(path, static_cast<unsigned long>(X509_V_ERR_UNSPECIFIED));
    return result;
  }
  // A code-signing certificate, nothing else the chain allows.
  if ((X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) == 0 ||
      (X509_get_extended_key_usage(signer) & XKU_CODE_SIGN) == 0) {
    // A certificate without the extended key usage extension is refused here too, though by X.509
    // rules its use would be unrestricted.
    result.error = NoValidSignature(path, static_cast<unsigned long>(X509_V_ERR_INVALID_PURPOSE));
    return result;
  }

  Store store = MakeTrustStore(runContext);
  // Unlike the signers above, a get1 call hands over references of its own, so here the full
  // CertStack deleter is right.
  CertStack carried(CMS_get1_certs(cms.get()));
  int verdict = VerifyChain(store.get(), signer, carried.get(), true);
  // Only a CRL that cannot be found leads to the second pass. A revoked certificate or an expired
  // CRL gives another code and stays a refusal.
  if (verdict == X509_V_ERR_UNABLE_TO_GET_CRL) {
    ZString line("The revocation of the certificate of ");
    runContext.log.Write(line.Append(path)
                             .Append(" cannot be checked (error 0x")
                             .Append(Hex(static_cast<unsigned long>(verdict)))
                             .Append("), checking the signature without it."));
    // The whole chain is verified again, because the first pass stopped at the missing CRL and may
    // not have reached other faults, such as an expired certificate.
    verdict = VerifyChain(store.get(), signer, carried.get(), false);
  }
  if (verdict != X509_V_OK) {
    result.error = NoValidSignature(path, static_cast<unsigned long>(verdict));
    return result;
  }

  // The subject's names mean something only once the chain has been verified, so this comparison
  // must stay below it.
  const ZString organisation = SubjectEntry(signer, NID_organizationName);
  const ZString country = SubjectEntry(signer, NID_countryName);
  const ZString expectedOrganisation(kExpectedSignerOrganisation);
  const ZString expectedCountry(kExpectedSignerCountry);
  if (!SameTextCaseSensitive(organisation, expectedOrganisation) || !SameTextCaseSensitive(country, expectedCountry)) {
    ZString text("The installer ");
    result.error = text.Append(path)
                       .Append(" is signed by \"")
                       .Append(organisation)
                       .Append(", ")
                       .Append(country)
                       .Append("\", not by ")
                       .Append(expectedOrganisation)
                       .Append(", ")
                       .Append(expectedCountry)
                       .Append(".");
    return result;
  }

  Object oid(OBJ_txt2obj(kVersionBlockOid, 1));
  CMS_SignerInfo* info = sk_CMS_SignerInfo_value(infos, 0);
  if (oid) {
    // The -3 asks for an attribute that occurs once and has a single value; otherwise the result
    // is null, as it is for another string type. The value belongs to the CMS structure, so it is
    // copied out before that is freed.
    auto* value = static_cast<ASN1_STRING*>(CMS_signed_get0_data_by_OBJ(info, oid.get(), -3, V_ASN1_UTF8STRING));
    if (value != nullptr)
      result.versionBlock.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                 static_cast<size_t>(ASN1_STRING_length(value)));
  }
  ERR_clear_error();
  return result;
}

// Returns an empty text when all three fields match. For an application "Demo" and version "2.1"
// they must read "Demo", "Demo Setup" and "2.1". Versions are compared as text, so "2.1.0" is
// refused there.
ZString CheckVersionBlock(ZRunContext& runContext, const ZString& path, const std::string& block,
                          const ZString& expectedVersion) {
  const ZString productName = GetVersionInfoString(block, ZString("ProductName"));
  const ZString description = GetVersionInfoString(block, ZString("FileDescription"));
  const ZString productVersion = GetVersionInfoString(block, ZString("ProductVersion"));
  ZString setup = runContext.applicationName;
  setup.Append(" Setup");
  if (SameTextCaseSensitive(productName, runContext.applicationName) &&
      SameTextCaseSensitive(description, setup) && SameTextCaseSensitive(productVersion, expectedVersion))
    return ZString();
  ZString text("The installer ");
  return text.Append(path)
      .Append(" is \"")
      .Append(description)
      .Append("\" version ")
      .Append(productVersion)
      .Append(", not the ")
      .Append(runContext.applicationName)
      .Append(" Setup version ")
      .Append(expectedVersion)
      .Append(".");
}

// Sole owner of a descriptor: copying is deleted, since two owners would close the same number
// twice. It may hold -1 from a failed open, which get() hands on for the caller to test.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The installer comes from a folder the user brought: no link, no wait, a plain file only.
int OpenForReading(const ZString& path) {
  // O_NOFOLLOW makes a link as the last part of the path fail, and O_NONBLOCK lets the open of a
  // FIFO return at once, so that the type test below can refuse it.
  const int fd = open(path.ToUtf8().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    // Set after close, which may change errno itself; the callers put this value into their
    // message.
    errno = EINVAL;
    return -1;
  }
  // Non-blocking mode was needed only for the open. The other status flags are read back and kept.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace
}  // namespace kv::engine_internal

using namespace kv::engine_internal;

void LoadSignatureSettings(ZRunContext& runContext) {
  ZString path;
  // The environment variable goes before Settings.xml, and a variable set to an empty text counts
  // as not set.
  if (const char* value = std::getenv("KIVERNO_MAKER_CERTIFICATE"); value != nullptr && *value != 0) {
    path = ZString::FromUtf8(value);
  } else {
    try {
      const ZString file = JoinPath(runContext.userDataFolder, ZString("Settings.xml"));
      ZDataItem settings;
      if (ZFile::PathExists(file)) LoadXmlFromFile(settings, file);
      // The assignment comes last in the block, so an exception from loading leaves path empty,
      // and the checks then use the system's store alone.
      path = settings.GetAttributeText(ZHashedKey("MakerCertificatePath"), ZString());
    } catch (const ZException&) {
    }
  }
  path.TrimLeft();
  path.TrimRight();
  runContext.makerCertificatePath = path;
}

// Signing and checking both take the name from here. The ending is added to the whole name:
// "setup.run" becomes "setup.run.p7s".
ZString InstallerSignaturePath(const ZString& installerPath) {
  ZString path = installerPath;
  return path.Append(".p7s");
}

// Checks the signature only, not the version. A given descriptor supplies the bytes, while path
// serves to find the signature file and to word the message; the descriptor stays open, but its
// position has moved.
ZString CheckInstallerSignature(ZRunContext& runContext, const ZString& path, int fd) {
  if (fd >= 0) return CheckSignature(runContext, path, fd).error;
  Descriptor own(OpenForReading(path));
  if (own.get() < 0) return NoValidSignature(path, static_cast<unsigned long>(errno));
  return CheckSignature(runContext, path, own.get()).error;
}

// A file that cannot be opened or verified leaves the block empty, so the message speaks of a
// wrong product or version and not of the signature. VerifyInstallerFile gives the actual reason.
ZString CheckInstallerVersionInfo(ZRunContext& runContext, const ZString& path,
                                  const ZString& expectedVersion) {
  // The block counts only as the signature covers it: an unverified one reads as none.
  Descriptor own(OpenForReading(path));
  std::string block;
  if (own.get() >= 0) {
    SignatureCheck check = CheckSignature(runContext, path, own.get());
    if (check.error.IsEmpty()) block = check.versionBlock;
  }
  return CheckVersionBlock(runContext, path, block, expectedVersion);
}

// Runs both checks on one open descriptor and turns a ZException into its message, so callers need
// to look only at the returned text.
ZString VerifyInstallerFile(ZRunContext& runContext, const ZString& path, const ZString& expectedVersion) {
  try {
    Descriptor own(OpenForReading(path));
    if (own.get() < 0) return NoValidSignature(path, static_cast<unsigned long>(errno));
    SignatureCheck check = CheckSignature(runContext, path, own.get());
    if (!check.error.IsEmpty()) return check.error;
    return CheckVersionBlock(runContext, path, check.versionBlock, expectedVersion);
  } catch (const ZException& e) {
    return e.message;
  }
}

ZString GetVersionInfoString(const std::string& block, const ZString& key) {
  const std::string wanted = key.ToUtf8();
  size_t at = 0;
  while (at < block.size()) {
    size_t end = block.find('\n', at);
    // A last line without a newline ends at the block's end; at then becomes size + 1, which ends
    // the loop.
    if (end == std::string::npos) end = block.size();
    const std::string line = block.substr(at, end - at);
    at = end + 1;
    const size_t equals = line.find('=');
    // The whole key must match, in case too, and the first matching line wins. For
    // "ProductVersion=2.1" equals is 14, the key's length, and the value starts at 15. Further
    // equals signs belong to the value.
    if (equals == std::string::npos || line.compare(0, equals, wanted) != 0 || equals != wanted.size()) continue;
    // Blanks and control characters, a carriage return among them, are trimmed at both ends. The
    // casts to unsigned char keep UTF-8 bytes from 0x80 up from reading as negative and being
    // trimmed too.
    size_t first = equals + 1;
    size_t last = line.size();
    while (first < last && static_cast<unsigned char>(line[first]) <= 32) ++first;
    while (last > first && static_cast<unsigned char>(line[last - 1]) <= 32) --last;
    return ZString::FromUtf8(std::string_view(line).substr(first, last - first));
  }
  return ZString();
}

void LaunchSelfUpdateInstaller(ZRunContext& runContext, ZString path, const ZString& expectedVersion) {
  int fd = -1;
  // Ten attempts with nine pauses of 200 ms wait about 1.8 seconds in all. Any failure to open is
  // retried, a missing file included.
  for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
    if (attempt > 0) ZSleepMs(200);
    fd = OpenForReading(path);
    // Another writer holds the file: as a sharing violation, try again.
    if (fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) != 0) {
      close(fd);
      fd = -1;
    }
  }
  if (fd < 0) ZException::Throw(ZString("Cannot open the installer ").Append(path).Append("."));
  // Keeps the descriptor, and with it the shared lock, until the function ends, by a throw as
  // well. Closing it earlier would give up the lock before the launch.
  Descriptor held(fd);
  SignatureCheck check = CheckSignature(runContext, path, fd);
  if (!check.error.IsEmpty()) ZException::Throw(check.error);
  const ZString versionError = CheckVersionBlock(runContext, path, check.versionBlock, expectedVersion);
  if (!versionError.IsEmpty()) ZException::Throw(versionError);
  // The path must still name the file that was checked.
  struct stat heldInfo {};
  struct stat pathInfo {};
  // The checks read the descriptor but the launch goes by path, so both must name one file. Inode
  // numbers are unique only within a device, hence the two comparisons, and lstat makes a link put
  // in its place show its own inode.
  if (fstat(fd, &heldInfo) != 0 || lstat(path.ToUtf8().c_str(), &pathInfo) != 0 ||
      heldInfo.st_dev != pathInfo.st_dev || heldInfo.st_ino != pathInfo.st_ino)
    ZException::Throw(ZString("Cannot open the installer ").Append(path).Append("."));
  // A download is saved without the execute bit; the checked file may now run.
  if (fchmod(fd, heldInfo.st_mode | S_IXUSR) != 0)
    ZException::Throw(ZString("Cannot open the installer ").Append(path).Append("."));
  runContext.log.Write(ZString("Launching new Kiverno setup for update."));
  ZStringArray arguments;
  arguments.Add(ZString("/silent"));
  arguments.Add(ZString("/run"));
  ZFile::Execute(path, &arguments, ZString(), false, false);
  runContext.log.Write(ZString("Launched new Kiverno setup for update."));
}

// The key, certificate and chain arguments are paths of PEM files, not their contents. The
// installer itself is not changed; the result goes into the signature file beside it, and any
// failure throws.
void SignInstallerFile(const ZString& installerPath, const ZString& keyPem, const ZString& certPem,
                       const ZString& chainPem, const ZString& productName, const ZString& productVersion) {
  ERR_clear_error();
  auto fail = [](const char* what) {
    const unsigned long code = TakeOpenSslError();
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    ZException::Throw(ZString(what).Append(": ").Append(ZString::FromUtf8(reason)));
  };
  Bio keyIn(BIO_new_file(keyPem.ToUtf8().c_str(), "rb"));
  Key key(keyIn ? PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) fail("Cannot read the signing key");
  Bio certIn(BIO_new_file(certPem.ToUtf8().c_str(), "rb"));
  Cert cert(certIn ? PEM_read_bio_X509(certIn.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!cert) fail("Cannot read the signing certificate");
  CertStack chain(sk_X509_new_null());
  // The chain is optional. The check passes the certificates carried in the signature to the chain
  // building, so intermediates given here need not be installed where the installer is checked.
  if (!chainPem.IsEmpty()) {
    Bio chainIn(BIO_new_file(chainPem.ToUtf8().c_str(), "rb"));
    if (!chainIn) fail("Cannot read the certificate chain");
    while (X509* extra = PEM_read_bio_X509(chainIn.get(), nullptr, nullptr, nullptr)) sk_X509_push(chain.get(), extra);
    // The loop above ends on a failed read, at the end of the file too, which leaves an error
    // queued that a later fail would report as its own reason.
    ERR_clear_error();
  }
  Bio data(BIO_new_file(installerPath.ToUtf8().c_str(), "rb"));
  if (!data) fail("Cannot read the installer");
  // CMS_PARTIAL puts off the signing until CMS_final, so that the version block can still join the
  // signed attributes. CMS_DETACHED keeps the installer's bytes out of the signature, and
  // CMS_BINARY, which the check uses too, keeps line ends as they are.
  const unsigned flags = CMS_BINARY | CMS_DETACHED | CMS_PARTIAL;
  Cms cms(CMS_sign(nullptr, nullptr, chain.get(), nullptr, flags));
  if (!cms) fail("Cannot start the signature");
  CMS_SignerInfo* info = CMS_add1_signer(cms.get(), cert.get(), key.get(), EVP_sha256(), flags);
  if (info == nullptr) fail("Cannot add the signer");
  ZString block("ProductName=");
  // These lines are what GetVersionInfoString reads back. With "Demo" the description becomes
  // "Demo Setup", so productName must equal the application name that the check expects.
  block.Append(productName).Append("\nFileDescription=").Append(productName).Append(" Setup\nProductVersion=");
  block.Append(productVersion).Append("\n");
  const std::string text = block.ToUtf8();
  Object oid(OBJ_txt2obj(kVersionBlockOid, 1));
  // The attribute must be of the UTF8String type, as the reader asks for that type and gets
  // nothing for another.
  if (!oid || CMS_signed_add1_attr_by_OBJ(info, oid.get(), V_ASN1_UTF8STRING, text.data(),
                                          static_cast<int>(text.size())) != 1)
    fail("Cannot add the version block");
  // Digests the installer and signs the attributes, so nothing signed can be added after this
  // call.
  if (CMS_final(cms.get(), data.get(), nullptr, flags) != 1) fail("Cannot sign the installer");
  // Opened only once the signature is complete, so a failure before this leaves an existing
  // signature file as it was.
  Bio out(BIO_new_file(InstallerSignaturePath(installerPath).ToUtf8().c_str(), "wb"));
  if (!out || i2d_CMS_bio(out.get(), cms.get()) != 1) fail("Cannot write the signature");
}
