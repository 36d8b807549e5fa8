// A style settings file on arbitrary bytes: loading never leaves an exception
// other than the loader's, the settings apply to a textured style (whose file is
// then one of the style folder's) and compare without failing.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/exception.h"
#include "data/data_item.h"
#include "data/standard_folders.h"
#include "gui/styles/style_creation.h"
#include "gui/styles/style_file.h"
#include "gui/styles/textured_style.h"
#include "io/memory_stream.h"
#include "platform/temp_folder.h"

namespace {

// Every folder in a scratch place, and one style in the style folder.
std::string Setup() {
  static const std::string root = [] {
    // Removed when the run ends.
    static const kvplatform::TempFolder scratch("kv_style_settings_fuzz");
    if (!scratch.ok()) std::abort();
    const std::string& r = scratch.path();
    std::filesystem::create_directories(r + "/styles");
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "KIVERNO_MACHINE_ROOT"})
      setenv(name, r.c_str(), 1);
    ResetStandardFoldersForTesting();
    ZDataItem definition(ZString("style"));
    definition.GetOrAddSubItem(ZString("fonts"));
    ZMemoryStream out;
    WriteStyleFile(definition, {}, out);
    for (const char* file : {"/styles/Onyx.zstyle", "/styles/Slate.zstyle18"})
      std::ofstream(r + file, std::ios::binary)
          .write(reinterpret_cast<const char*>(out.Data()), std::streamsize(out.GetSize()));
    return r;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string root = Setup();
  ZDataItem settings(ZString("StyleConfiguration"));
  try {
    ZMemoryStream in;
    in.Attach(data, int64_t(size));
    LoadStyleSettingsTree(settings, in);
  } catch (const ZException&) {
    // Broken settings: the defaults stay.
    if (settings.Attributes().Count() != 0 || settings.SubItemCount() != 0) std::abort();
  }
  ZTexturedStyle style;
  style.SetStyleFolder(ZString::FromUtf8(root + "/styles"));
  try {
    style.ApplySettings(&settings);
  } catch (const ZException&) {
    std::abort();  // the folder's "Onyx" always loads
  }
  const std::string name = style.StyleName().ToUtf8();
  if (name != "Onyx" && name != "Slate") std::abort();
  style.MatchesSettings(&settings);
  return 0;
}
