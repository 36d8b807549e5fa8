// A package made by `kvtool pack --definition` installed and removed by the package
// engine through the registered component code, into temporary plug-in folders.
#include "manager/engine/definition_components.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/run_state.h"
#include "core/path.h"
#include "data/data_item.h"
#include "io/hash_stream.h"
#include "manager/engine/engine_testing.h"
#include "manager/engine/package_engine.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "tests/support/program_child.h"

namespace {

namespace fs = std::filesystem;
using kv::engine_internal::EngineFolders;

ZString Z(const std::string& s) {
  return ZString::FromUtf8(s);
}

// Packs with the real kvtool program, then drives one engine through an install and an uninstall
// of the same package. The single source file Eq.so must arrive twice: as t/vst/Eq.so under the
// engine's VST folder, and as t/vst3/Eq.vst3 through the copy rule of the definition, which
// changes the extension.
TEST(DefinitionComponents, APackageInstallsAndUninstallsThroughTheRegisteredCode) {
  EngineFolders f;
  f.dir.Write("src/Eq.so", "equaliser");
  f.dir.Write("effects.xml",
              "<pkg name=\"Effects Plugins\">"
              "<copy name=\"Effects (VST3)\" destination=\"{vst3plugins64}\"><extension src=\"so\" dst=\"vst3\"/></copy>"
              "</pkg>");
  const std::string file = f.dir / "downloads/Effects_x64_18.00.00.pkgm";
  // An exit code other than 0 ends the test here, since the later steps all need the packed file.
  ASSERT_EQ(kvtest::RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "pack", f.dir / "src", file,
                                "--definition", f.dir / "effects.xml"}),
            0);

  ZDefinitionComponents code;
  // The override must be in place before the engine is constructed, as the engine gets its
  // components during construction. It is declared after the object it points to, so it is
  // destroyed first.
  ZSlot<ZPackageComponents>::Override registered(g_packageComponentsSlot, &code);
  ZManagerModel model;
  model.packageSettings.SetName(ZString("Settings"));
  model.currentPluginVersion = ZString("18.00.00");
  // Gives the {vst3plugins64} destination of the definition a folder inside the temporary
  // directory.
  model.AddPathPlaceholder(ZString("vst3plugins64"), Z(f.dir / "t/vst3"));
  ZPackageEngine engine(model);
  ASSERT_NE(engine.components, nullptr);
  ASSERT_NE(engine.components, &code);  // bound to the engine, not the registered object
  engine.vstEnabled = engine.vst3Enabled = true;
  engine.vstFolder = Z(f.dir / "t/vst");

  ZDataItem definitions("Definition");
  ZDataItem* def = definitions.AddSubItem(ZString("files"));
  ZDataItem* state = model.packageSettings.AddSubItem(ZString("item"));
  state->SetAttribute(ZHashedString("name"), ZVariant(Z("Effects_x64")));
  // The package starts as not installed.
  state->SetAttribute(ZHashedString("Installed"), ZVariant(int32_t(0)));
  auto* package = new ZPackage(&model, def, state, nullptr, Z("Effects_x64"), Z("Effects/x64"), Z("global"));
  model.packages.Add(package);
  // One digest over the whole file, together with its byte count, forms the MD5 list, so the list
  // describes exactly the file just packed.
  const std::string bytes = f.dir.Read("downloads/Effects_x64_18.00.00.pkgm");
  package->localFilePath = Z(file);
  package->fileName = Z("Effects_x64_18.00.00.pkgm");
  package->md5List.Add(Md5Hex(bytes.data(), static_cast<int64_t>(bytes.size())));
  package->md5ListSize = static_cast<int64_t>(bytes.size());

  // The first argument chooses the direction: false installs, true uninstalls.
  engine.InstallOrUninstallPackage(false, *package, false, 0.0f);
  EXPECT_EQ(f.dir.Read("t/vst/Eq.so"), "equaliser");
  EXPECT_EQ(f.dir.Read("t/vst3/Eq.vst3"), "equaliser");
  // The uninstall definition names both targets.
  std::ifstream in(engine.components->GetUninstallDefinitionPath(Z("Effects_x64"), false).ToUtf8());
  // The extra parentheses around the first iterator are needed: without them C++ reads this line
  // as the declaration of a function.
  const std::string definition((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The search is for the expanded folder, not for the placeholder's name.
  EXPECT_NE(definition.find(f.dir / "t/vst3"), std::string::npos);

  // Without VST3 in this run the uninstall still removes the VST3 files it installed.
  engine.vst3Enabled = false;
  engine.InstallOrUninstallPackage(true, *package, false, 0.0f);
  EXPECT_FALSE(fs::exists(f.dir / "t/vst/Eq.so"));
  EXPECT_FALSE(fs::exists(f.dir / "t/vst3/Eq.vst3"));
  // Looked at once, after both runs, so a file recorded as failed and still listed from either one
  // shows up here.
  EXPECT_TRUE(engine.fileOperations.filesNotInstalled.IsEmpty());
  EXPECT_TRUE(engine.fileOperations.filesNotRemoved.IsEmpty());
}

}  // namespace
