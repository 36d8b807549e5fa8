// The three loaders of the package model on arbitrary bytes: the first byte picks
// the installation definition, the product list or the installer database; the
// other two documents are small fixed ones. A document that loads goes on through
// the package records, the kernel choice and the version rules, which must not
// fail except with the data tree's own errors.
#include <cstdint>
#include <cstring>

#include "core/exception.h"
#include "io/memory_stream.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"

namespace {

const char kDefinition[] =
    "<D><files path=\"BINEffects/binx64\"/><files name=\"Kernel\" path=\"K/b\" archmax=\"AVX2\"/>"
    "<files name=\"Kernel\" path=\"K/a\" archmin=\"AVX2\"/><files path=\"A/arm\" windowsarm=\"1\"/></D>";
const char kDatabase[] =
    "<DB><packages name=\"BINEffects_binx64\"><package version=\"18.01.00\" time=\"2024-01-01 00:00:00\"/>"
    "<package version=\"18.02.00\" beta=\"1\" time=\"2024-02-01 00:00:00\"/></packages></DB>";

void ReadText(ZDataItem& tree, const char* xml) {
  ZMemoryStream in;
  in.Attach(xml, static_cast<int64_t>(std::strlen(xml)));
  tree.ReadXml(in, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ZRunContext runContext;
  ZManagerModel model{runContext};
  model.logSink = [](const ZString&) {};
  model.instructionSetLevel = data[0] & 7;
  model.runningOnArm = (data[0] & 8) != 0;
  ReadText(model.installationDefinition, kDefinition);
  ReadText(model.installerDatabase, kDatabase);
  ZMemoryStream in;
  in.Attach(data + 1, static_cast<int64_t>(size - 1));
  try {
    switch ((data[0] >> 4) % 3) {
      case 0: model.ReadInstallationDefinition(in); break;
      case 1:
        model.ReadProductList(in);
        model.CreateAddonItems();
        for (ZInstallItem* item : model.addonItems) {
          item->NeedsDownload();
          item->GetUrl();
        }
        break;
      default: model.ReadInstallerDatabase(in); break;
    }
  } catch (const ZException&) {
    return 0;
  }
  try {
    model.LoadPackageDatabase();
    for (ZPackage* package : model.packages) {
      package->ReadUpdateVersion(true);
      package->ApplyAutomaticVersion(true);
      package->ApplyManualVersion(ZString("18.01.00"));
      package->GetUrl();
      package->MapProgress(1, 0);
    }
    model.UsesAvx2Kernel();
  } catch (const ZException&) {
  }
  return 0;
}
