// A detached installer signature as a download could bring it: any bytes are refused
// with the signature text (nothing here is trusted), never a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/string.h"
#include "manager/engine/installer_signature.h"

namespace {

// One folder for the whole run, removed at exit: a run leaves no file behind.
std::string g_folder;

void RemoveFolder() {
  if (g_folder.empty()) return;
  std::remove((g_folder + "/setup.sh.p7s").c_str());
  std::remove((g_folder + "/setup.sh").c_str());
  rmdir(g_folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The stand-in installer the seeds (fuzz/make_signature_seeds.sh) are signatures of.
  static std::string installer = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kv_signature_fuzz.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    g_folder = pattern;
    std::atexit(RemoveFolder);
    const std::string path = pattern + "/setup.sh";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite("#!/bin/sh\n", 1, 10, f) != 10) std::abort();
    std::fclose(f);
    return path;
  }();
  const std::string signature = installer + ".p7s";
  FILE* f = std::fopen(signature.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  const ZString path = ZString::FromUtf8(installer);
  const std::string error = VerifyInstallerFile(path, ZString("03.06")).ToUtf8();
  if (error.rfind("The installer " + installer, 0) != 0) std::abort();
  std::remove(signature.c_str());
  return 0;
}
