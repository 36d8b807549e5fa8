// The package model on fixture files:
//   kvtool packages DEFINITION DATABASE [PRODUCTS] [--level N] [--arm] [--mode MODE] [--log]
// loads the installation definition (ZBX), the installer database and the product
// list (XML or ZBX), builds the package records for the machine given (usable
// instruction-set level 0-8, ARM or not) and prints one line per package: name,
// stored path, address for the version the mode gives ("Latest", "Latest + beta"
// or a version) and whether the kernel choice enables it on this machine.
#include <cstdio>
#include <string>
#include <vector>

#include "core/exception.h"
#include "io/file_stream.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "tools/kvtool.h"

namespace {

const char kUsage[] = "packages DEFINITION DATABASE [PRODUCTS] [--level N] [--arm] [--mode MODE] [--log]";

ZString P(const std::string& s) {
  return ZString::FromUtf8(s);
}

std::string Attr(const ZDataItem* node, const char* key) {
  const ZVariant* v = node->FindAttribute(ZHashedKey(key));
  return v ? v->AsString().ToUtf8() : std::string();
}

std::string ArchText(const ZPackage& package) {
  const ZDataItem* entry = package.definition;
  std::string text = "arch=";
  if (entry->FindAttribute(ZHashedKey("archenabled")) == nullptr)
    text += "all";
  else
    text += entry->FindAttribute(ZHashedKey("archenabled"))->AsInt() != 0 ? "yes" : "no";
  for (const char* key : {"archmin", "archmax", "windowsarm", "mac"})
    if (entry->FindAttribute(ZHashedKey(key)) != nullptr) text += std::string(" ") + key + "=" + Attr(entry, key);
  if (package.IsUsedByKernel()) text += " kernel";
  return text;
}

int Packages(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  int32_t level = -1;
  bool arm = false;
  bool log = false;
  std::string mode = "Latest";
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--level" && i + 1 < args.size()) {
      level = std::stoi(args[++i]);
    } else if (args[i] == "--arm") {
      arm = true;
    } else if (args[i] == "--log") {
      log = true;
    } else if (args[i] == "--mode" && i + 1 < args.size()) {
      mode = args[++i];
    } else if (args[i].rfind("--", 0) == 0) {
      return kvtool::Usage(kUsage);
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() < 2 || files.size() > 3 || level > 8) return kvtool::Usage(kUsage);

  ZRunContext runContext;
  ZManagerModel model(runContext);
  if (level >= 0) model.instructionSetLevel = level;
  model.runningOnArm = arm;
  model.logSink = [log](const ZString& text) {
    if (log) std::fprintf(stderr, "%s\n", WithoutLabelMarks(text).ToUtf8().c_str());
  };
  {
    ZFileStream in(P(files[0]), ZFileStream::ModeRead);
    model.ReadInstallationDefinition(in);
  }
  {
    ZFileStream in(P(files[1]), ZFileStream::ModeRead);
    model.ReadInstallerDatabase(in);
  }
  if (files.size() == 3) {
    ZFileStream in(P(files[2]), ZFileStream::ModeRead);
    model.ReadProductList(in);
    std::printf("server %s\n", model.serverAddress.ToUtf8().c_str());
    model.CreateAddonItems();
    for (const ZInstallItem* item : model.addonItems)
      std::printf("addon %s\turl=%s\n", item->GetName().ToUtf8().c_str(), item->GetUrl().ToUtf8().c_str());
  }
  model.LoadPackageDatabase();
  const bool beta = mode == "Latest + beta";
  const ZString manual = beta || mode == "Latest" ? ZString() : P(mode);
  for (ZPackage* package : model.packages) {
    package->ReadUpdateVersion(beta);
    package->version = package->GetVersionForMode(manual, beta);
    std::printf("%s\tpath=%s\turl=%s\t%s\n", package->name.ToUtf8().c_str(), package->path.ToUtf8().c_str(),
                package->GetUrl().ToUtf8().c_str(), ArchText(*package).c_str());
  }
  std::printf("kernel %s, native ARM packages %s\n", model.UsesAvx2Kernel() ? "avx2" : "basic",
              model.nativeArmPackagesUsed ? "used" : "not used");
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(packages, kUsage, "list the package records of a definition and a database", Packages);
