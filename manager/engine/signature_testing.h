// Test certificates made at run time: a CA, signers below it and CRLs, written as PEM
// files into a test folder. Nothing secret is kept anywhere but that folder. And the
// test server's offer of a newer manager, signed below such a CA.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "manager/engine/installer_signature.h"
#include "tests/support/temp_dir.h"

namespace kv::engine_internal {

class TestPki {
 public:
  struct Identity {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
  };

  TestPki() { ca_ = Make("Test Root CA", "Test CA", "GB", nullptr, true, false, 1, 3650); }
  ~TestPki() {
    for (Identity& id : made_) {
      X509_free(id.cert);
      EVP_PKEY_free(id.key);
    }
  }
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  const Identity& Ca() const { return ca_; }

  // A code-signing certificate issued by the CA (or self-signed when selfSigned).
  Identity Signer(const std::string& organisation, const std::string& country, long serial,
                  bool codeSigning = true, bool selfSigned = false) {
    return Make("Signer", organisation, country, selfSigned ? nullptr : &ca_, false, codeSigning, serial, 30);
  }

  static void WriteCert(const std::string& path, X509* cert, const char* mode = "w") {
    FILE* f = std::fopen(path.c_str(), mode);
    if (f == nullptr || PEM_write_X509(f, cert) != 1) throw std::runtime_error("cannot write " + path);
    std::fclose(f);
  }
  static void WriteKey(const std::string& path, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr || PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
      throw std::runtime_error("cannot write " + path);
    std::fclose(f);
  }
  // Appends the CA's CRL revoking the serials, valid from now for days (negative: expired).
  void AppendCrl(const std::string& path, const std::vector<long>& revoked, int days) {
    X509_CRL* crl = X509_CRL_new();
    X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(ca_.cert));
    ASN1_TIME* last = ASN1_TIME_adj(nullptr, time(nullptr), days < 0 ? days * 2 : 0, 0);
    ASN1_TIME* next = ASN1_TIME_adj(nullptr, time(nullptr), days, 0);
    X509_CRL_set1_lastUpdate(crl, last);
    X509_CRL_set1_nextUpdate(crl, next);
    for (long serial : revoked) {
      X509_REVOKED* entry = X509_REVOKED_new();
      ASN1_INTEGER* number = ASN1_INTEGER_new();
      ASN1_INTEGER_set(number, serial);
      X509_REVOKED_set_serialNumber(entry, number);
      X509_REVOKED_set_revocationDate(entry, last);
      X509_CRL_add0_revoked(crl, entry);
      ASN1_INTEGER_free(number);
    }
    X509_CRL_sort(crl);
    X509_CRL_sign(crl, ca_.key, EVP_sha256());
    FILE* f = std::fopen(path.c_str(), "a");
    if (f == nullptr || PEM_write_X509_CRL(f, crl) != 1) throw std::runtime_error("cannot write " + path);
    std::fclose(f);
    ASN1_TIME_free(last);
    ASN1_TIME_free(next);
    X509_CRL_free(crl);
  }

 private:
  Identity Make(const std::string& cn, const std::string& organisation, const std::string& country,
                const Identity* issuer, bool ca, bool codeSigning, long serial, int days) {
    Identity id;
    id.key = EVP_EC_gen("P-256");
    id.cert = X509_new();
    X509_set_version(id.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(id.cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(id.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(id.cert), static_cast<long>(days) * 86400);
    X509_set_pubkey(id.cert, id.key);
    X509_NAME* name = X509_get_subject_name(id.cert);
    auto add = [&](const char* field, const std::string& value) {
      if (!value.empty())
        X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()),
                                   -1, -1, 0);
    };
    add("C", country);
    add("O", organisation);
    add("CN", cn);
    X509_set_issuer_name(id.cert, issuer ? X509_get_subject_name(issuer->cert) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer->cert : id.cert, id.cert, nullptr, nullptr, 0);
    auto extend = [&](int nid, const char* value) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      X509_add_ext(id.cert, ext, -1);
      X509_EXTENSION_free(ext);
    };
    extend(NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    extend(NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    if (!ca) extend(NID_ext_key_usage, codeSigning ? "codeSigning" : "serverAuth");
    X509_sign(id.cert, issuer ? issuer->key : id.key, EVP_sha256());
    made_.push_back(id);
    return id;
  }

  Identity ca_;
  std::vector<Identity> made_;
};

// The maker's code signer below pki's CA in folder: "signer.key", "signer.pem", and
// the CA's certificate as "trust.pem", the authority a run is to trust.
inline void WriteMakerSigner(TestPki& pki, const std::string& folder) {
  const TestPki::Identity signer = pki.Signer(kExpectedSignerOrganisation, kExpectedSignerCountry, 31);
  TestPki::WriteKey(folder + "/signer.key", signer.key);
  TestPki::WriteCert(folder + "/signer.pem", signer.cert);
  TestPki::WriteCert(folder + "/trust.pem", pki.Ca().cert);
}

// The test server serving folder's "files" offers manager 09.50, its installer signed
// by the maker's signer below a fresh CA (whose certificate is folder's "trust.pem");
// returns the version list it served before, to be written back.
inline std::string ServeNewerManager(const kvtest::TempDir& folder) {
  TestPki pki;
  WriteMakerSigner(pki, folder.str());
  const std::string setup = "Kiverno_09_50_setup.sh";
  folder.Write("files/kiverno/" + setup, "#!/bin/sh\n");
  SignInstallerFile(ZString::FromUtf8(folder / ("files/kiverno/" + setup)), ZString::FromUtf8(folder / "signer.key"),
                    ZString::FromUtf8(folder / "signer.pem"), ZString(), ZString("Kiverno"), ZString("09.50"));
  const std::string current = folder.Read("files/KIVERNODATABASE.xml");
  folder.Write("files/KIVERNODATABASE.xml", "<kiverno><kiverno_installers name=\"AVAILABLE_VERSIONS_PC\">"
                                            "<kiverno version=\"09.50\" setupname=\"" + setup +
                                                "\"/></kiverno_installers></kiverno>");
  return current;
}

}  // namespace kv::engine_internal
