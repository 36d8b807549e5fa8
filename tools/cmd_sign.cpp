// kvtool sign-installer / verify-installer: the detached signature that a manager
// installer carries beside it (INSTALLER.p7s), made with a given key and certificate,
// and the check the manager runs on it before starting it.
#include <cstdio>
#include <vector>

#include "manager/engine/installer_signature.h"
#include "manager/helpers/run_context.h"
#include "tools/kvtool.h"

namespace {

int Sign(const std::vector<std::string>& args) {
  const ZRunContext runContext;
  const char* usage = "sign-installer KEY.pem CERT.pem INSTALLER VERSION [CHAIN.pem]";
  if (args.size() != 4 && args.size() != 5) return kvtool::Usage(usage);
  SignInstallerFile(ZString::FromUtf8(args[2]), ZString::FromUtf8(args[0]), ZString::FromUtf8(args[1]),
                    args.size() == 5 ? ZString::FromUtf8(args[4]) : ZString(), runContext.applicationName,
                    ZString::FromUtf8(args[3]));
  std::printf("%s\n", InstallerSignaturePath(ZString::FromUtf8(args[2])).ToUtf8().c_str());
  return 0;
}

int Verify(const std::vector<std::string>& args) {
  if (args.size() != 3) return kvtool::Usage("verify-installer INSTALLER VERSION TRUSTED.pem");
  ZRunContext runContext;
  runContext.makerCertificatePath = ZString::FromUtf8(args[2]);
  const ZString error =
      VerifyInstallerFile(runContext, ZString::FromUtf8(args[0]), ZString::FromUtf8(args[1]));
  if (!error.IsEmpty()) return kvtool::Fail(error.ToUtf8());
  std::printf("verified\n");
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(sign_installer, "sign-installer KEY.pem CERT.pem INSTALLER VERSION [CHAIN.pem]",
                "write INSTALLER.p7s: the manager installer's signature with its version", Sign);
KV_TOOL_COMMAND(verify_installer, "verify-installer INSTALLER VERSION TRUSTED.pem",
                "check an installer's signature, signer and version as the manager does", Verify);
