// Proof that a downloaded manager installer is the maker's, of the expected version,
// and its start. The proof lies beside the installer: a detached CMS signature in DER,
// installer path + ".p7s", whose signer certificate must chain to the trusted
// certificates (the system's store and the maker's certificate file of the settings)
// and name the maker's organisation and country. The version block is a signed
// attribute of that signature: "Key=Value" lines (ProductName, FileDescription,
// ProductVersion), so it is covered by the same signature as the file.
//
//   ZString error = VerifyInstallerFile(runContext, path, ZString("03.06"));
//   if (error.IsEmpty()) LaunchSelfUpdateInstaller(runContext, path, ZString("03.06"));  // throws
//
// Pitfalls:
//  - Revocation: the first pass checks the CRLs of the whole chain. When no CRL is
//    to be had, the fact is logged and a second pass without CRLs decides; a revoked
//    certificate or a CRL that is bad or out of date fails.
//  - The launch holds the file open from the checks to the start and refuses a file
//    that was replaced in between.
#pragma once

#include <string>

#include "core/string.h"

struct ZRunContext;

// The maker's code-signing subject, as its certificate names it.
extern const char kExpectedSignerOrganisation[];
extern const char kExpectedSignerCountry[];
// The object identifier of the signed version-block attribute.
extern const char kVersionBlockOid[];

// Sets the run's makerCertificatePath: the setting "MakerCertificatePath" of
// "Settings.xml", overridden by KIVERNO_MAKER_CERTIFICATE.
void LoadSignatureSettings(ZRunContext& runContext);

// installer + ".p7s"
ZString InstallerSignaturePath(const ZString& installerPath);

ZString VerifyInstallerFile(ZRunContext& runContext, const ZString& path, const ZString& expectedVersion);
// fd: an open descriptor of the same file, or -1 (the file is opened by path).
ZString CheckInstallerSignature(ZRunContext& runContext, const ZString& path, int fd = -1);
ZString CheckInstallerVersionInfo(ZRunContext& runContext, const ZString& path,
                                  const ZString& expectedVersion);
// The value of the key in a version block, trimmed of characters up to 32; empty when
// the block has no such key.
ZString GetVersionInfoString(const std::string& block, const ZString& key);
// Starts the verified installer with "/silent" "/run", not waiting; throws the failing
// check's text or "Cannot open the installer " + path + ".".
void LaunchSelfUpdateInstaller(ZRunContext& runContext, ZString path, const ZString& expectedVersion);

// Writes installer + ".p7s": signed with the PEM key and certificate, with the PEM
// chain file (may be empty) carried along, and the version block of productName,
// productName + " Setup" and productVersion as signed attribute. Throws on failure.
void SignInstallerFile(const ZString& installerPath, const ZString& keyPem, const ZString& certPem,
                       const ZString& chainPem, const ZString& productName, const ZString& productVersion);
