// A detached installer signature as a download could bring it: any bytes are refused
// with the signature text (nothing here is trusted), never a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/string.h"
#include "manager/engine/installer_signature.h"
#include "manager/helpers/run_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string installer = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kv_signature_fuzz.XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    if (write(fd, "#!/bin/sh\n", 10) != 10) std::abort();
    close(fd);
    return pattern;
  }();
  const std::string signature = installer + ".p7s";
  FILE* f = std::fopen(signature.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  const ZString path = ZString::FromUtf8(installer);
  ZRunContext runContext;
  const std::string error = VerifyInstallerFile(runContext, path, ZString("03.06")).ToUtf8();
  if (error.rfind("The installer " + installer, 0) != 0) std::abort();
  std::remove(signature.c_str());
  return 0;
}
