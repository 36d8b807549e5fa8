// A detached installer signature as a download could bring it: any bytes are checked as
// the self-update checks them, against the authority of the seeds (make_signature_seeds.sh),
// and either verify or are refused with a text naming the installer, never a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/string.h"
#include "manager/engine/installer_signature.h"
#include "manager/helpers/run_context.h"
#include "platform/temp_folder.h"
#include "fuzz/installer_signature_ca.inc"

namespace {

std::string g_authority;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The stand-in installer the seeds (fuzz/make_signature_seeds.sh) are signatures of.
  static std::string installer = [] {
    // One folder for the whole run, removed at exit: a run leaves no file behind.
    static const kvplatform::TempFolder folder("kv_signature_fuzz");
    if (!folder.ok()) std::abort();
    const std::string path = folder / "setup.sh";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite("#!/bin/sh\n", 1, 10, f) != 10) std::abort();
    std::fclose(f);
    // The seeds' authority is trusted, so that a signature can pass the chain.
    const std::string authority = folder / "authority.pem";
    FILE* a = std::fopen(authority.c_str(), "wb");
    const size_t length = sizeof kSeedAuthority - 1;
    if (a == nullptr || std::fwrite(kSeedAuthority, 1, length, a) != length) std::abort();
    std::fclose(a);
    g_authority = authority;
    return path;
  }();
  const std::string signature = installer + ".p7s";
  FILE* f = std::fopen(signature.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  const ZString path = ZString::FromUtf8(installer);
  ZRunContext runContext;
  runContext.makerCertificatePath = ZString::FromUtf8(g_authority);
  const std::string error = VerifyInstallerFile(runContext, path, ZString("03.06")).ToUtf8();
  // Either verified (empty), or refused with a text that names the installer.
  if (!error.empty() && error.rfind("The installer " + installer, 0) != 0) std::abort();
  std::remove(signature.c_str());
  return 0;
}
